#ifndef ZPMODEL_RECORDREADER_P_H
#define ZPMODEL_RECORDREADER_P_H

#include "generic.h"
#include "genericlist.h"

#include <QtCore/QList>

namespace ZPModel {

// Entities are read from generic records by position. A record that carries
// fewer entries than its layout names leaves the missing properties as
// constructed instead of reading past the list.
template <typename T, typename Object, typename Value>
void readEntry(const QList<T> &list, int index, Object *object, void (Object::*set)(Value))
{
    if (index < list.size())
        (object->*set)(list.at(index));
}

// Hands each record of the list to read, in order; a null list has no
// records and a null entry reads as an empty record.
template <typename Read>
void forEachRecord(const GenericList *list, Read read)
{
    if (!list)
        return;
    const Generic empty;
    const QList<Generic *> records = list->value();
    for (const Generic *record : records)
        read(record ? *record : empty);
}

// A container's adder: the item becomes a child of the container and is
// appended to its list. Null, or an object of another class, is ignored.
template <typename T>
void takeOver(QObject *container, QList<T *> &list, T *item)
{
    if (!item)
        return;
    item->setParent(container);
    list.append(item);
}

} // namespace ZPModel

#endif // ZPMODEL_RECORDREADER_P_H
