/*
 * Turns the catalogue reply into a tree of objects: fromGeneric() makes a category from each
 * record and readCategory() an application from each nested one. Both are built without a parent
 * and then handed to an adder that makes them children, so deleting the catalogue deletes the tree
 * read here.
 */
#include "appcategories.h"
#include "recordreader_p.h"

namespace ZPModel {

namespace {

// Values are found by position alone, numbers and texts counted separately, so the indices must
// follow the order in the reply.
App *readApp(const Generic &record)
{
    auto *app = new App;
    const QList<int> numbers = record.i32();
    readEntry(numbers, 0, app, &App::setId);
    readEntry(numbers, 1, app, &App::setCategoryId);
    const QStringList texts = record.s();
    readEntry(texts, 0, app, &App::setName);
    readEntry(texts, 1, app, &App::setDescription);
    readEntry(texts, 2, app, &App::setColor);
    readEntry(texts, 3, app, &App::setParams);
    return app;
}

AppCategory *readCategory(const Generic &record)
{
    auto *category = new AppCategory;
    readEntry(record.s(), 0, category, &AppCategory::setName);
    readEntry(record.i32(), 0, category, &AppCategory::setId);
    // Only the first nested list is read; with none, the category has no applications.
    const QList<GenericList *> nested = record.gl();
    if (!nested.isEmpty())
        forEachRecord(nested.at(0), [category](const Generic &app) { category->addApp(readApp(app)); });
    return category;
}

} // namespace

AppCategories::AppCategories(QObject *parent)
    : Base(parent)
{
}

AppCategories::~AppCategories() = default;

QList<AppCategory *> AppCategories::value() const { return m_value; }
void AppCategories::setValue(QList<AppCategory *> value) { m_value = std::move(value); }

void AppCategories::addAppCategory(Base *value)
{
    takeOver(this, m_value, qobject_cast<AppCategory *>(value));
}

AppCategories *AppCategories::fromGeneric(GenericList *genericList)
{
    auto *categories = new AppCategories;
    forEachRecord(genericList, [categories](const Generic &record) {
        categories->addAppCategory(readCategory(record));
    });
    return categories;
}

} // namespace ZPModel
