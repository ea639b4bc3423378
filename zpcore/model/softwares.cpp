/*
 * Builds the package list from generic records: fromGeneric walks the records, readSoftware maps
 * positions to setters, and addSoftware makes each package a child of the list.
 */
#include "softwares.h"
#include "recordreader_p.h"

namespace ZPModel {

namespace {

// Positions within the i32 and i64 lists respectively.
const int bitPosition = 2;
const int fileSizePosition = 1;

Software *readSoftware(const Generic &record)
{
    auto *software = new Software;

    const QList<int> numbers = record.i32();
    readEntry(numbers, 0, software, &Software::setSoftID);
    readEntry(numbers, 1, software, &Software::setCategoryID);
    // Numbers {7, 3, 1} give softID 7, categoryID 3 and "32"; any third number other than 1 gives
    // "64", and {7, 3} leaves the text empty.
    if (numbers.size() > bitPosition)
        software->setBit(numbers.at(bitPosition) == 1 ? QStringLiteral("32") : QStringLiteral("64"));

    const QStringList texts = record.s();
    readEntry(texts, 0, software, &Software::setName);
    readEntry(texts, 1, software, &Software::setProductCode);
    readEntry(texts, 2, software, &Software::setDescription);
    readEntry(texts, 3, software, &Software::setVersion);
    readEntry(texts, 4, software, &Software::setFeature);
    readEntry(texts, 5, software, &Software::setFileUrl);
    readEntry(texts, 6, software, &Software::setWebsite);

    // A record with a single i64 entry leaves the size at 0.
    readEntry(record.i64(), fileSizePosition, software, &Software::setFileSize);
    return software;
}

} // namespace

Softwares::Softwares(QObject *parent)
    : Base(parent)
{
}

Softwares::~Softwares() = default;

QList<Software *> Softwares::value() const { return m_value; }
void Softwares::setValue(QList<Software *> value) { m_value = std::move(value); }

void Softwares::addSoftware(Base *software)
{
    // qobject_cast yields null for another class, which takeOver ignores.
    takeOver(this, m_value, qobject_cast<Software *>(software));
}

Softwares *Softwares::fromGeneric(GenericList *genericList)
{
    auto *softwares = new Softwares;
    forEachRecord(genericList, [softwares](const Generic &record) {
        softwares->addSoftware(readSoftware(record));
    });
    return softwares;
}

} // namespace ZPModel
