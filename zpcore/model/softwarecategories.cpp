#include "softwarecategories.h"
#include "recordreader_p.h"

namespace ZPModel {

namespace {

// Only a record of exactly two numbers and one text is read; any other
// shape gives a category as constructed, in its place in the list.
SoftwareCategory *readSoftwareCategory(const Generic &record)
{
    auto *category = new SoftwareCategory;
    const QList<int> numbers = record.i32();
    const QStringList texts = record.s();
    if (numbers.size() == 2 && texts.size() == 1) {
        category->setCategoryID(numbers.at(0));
        category->setCount(numbers.at(1));
        category->setName(texts.at(0));
    }
    return category;
}

} // namespace

SoftwareCategories::SoftwareCategories(QObject *parent)
    : Base(parent)
{
}

SoftwareCategories::~SoftwareCategories() = default;

QList<SoftwareCategory *> SoftwareCategories::value() const { return m_value; }
void SoftwareCategories::setValue(QList<SoftwareCategory *> value) { m_value = std::move(value); }

void SoftwareCategories::addSoftwareCategory(SoftwareCategory *softwareCategory)
{
    takeOver(this, m_value, softwareCategory);
}

SoftwareCategories *SoftwareCategories::fromGeneric(GenericList *genericList)
{
    auto *categories = new SoftwareCategories;
    forEachRecord(genericList, [categories](const Generic &record) {
        categories->addSoftwareCategory(readSoftwareCategory(record));
    });
    return categories;
}

} // namespace ZPModel
