/*
 * Turns a list message into a GenericList whose records are its children, each read by
 * Generic::toParameter, which comes back here for nested lists.
 */
#include "genericlist.h"
#include "pbmessage.h"
#include "recordreader_p.h"

namespace ZPModel {

GenericList::GenericList(QObject *parent)
    : Base(parent)
{
}

GenericList::~GenericList() = default;

QList<Generic *> GenericList::value() const
{
    return m_value;
}

void GenericList::setValue(QList<Generic *> value)
{
    m_value = std::move(value);
}

void GenericList::addGeneric(Generic *generic)
{
    takeOver(this, m_value, generic);
}

Base *GenericList::toParameter(const google::protobuf::Message *message, QObject *parent)
{
    // The cast is unchecked, so the caller must pass a ___genericlist and not null.
    const auto *record = static_cast<const ___genericlist *>(message);
    auto *list = new GenericList(parent);
    list->m_value.reserve(record->entry_size());
    for (const ___generic &entry : record->entry())
        list->m_value.append(static_cast<Generic *>(Generic::toParameter(&entry, list)));
    return list;
}

} // namespace ZPModel
