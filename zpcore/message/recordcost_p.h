#ifndef ZPMODEL_RECORDCOST_P_H
#define ZPMODEL_RECORDCOST_P_H

#include <QtCore/QtGlobal>

namespace ZPModel {

// How a record's fields are read: the wire message the record is parsed
// into. Text and Number stand for the messages of one text or one number
// (field 1); UnknownGroup for a group of fields none of which is known.
enum class RecordKind { Text, Number, Generic, GenericList, UnknownGroup };

// What the objects made of a record cost here beyond the wire message: an
// entry or list becomes a model object and an entity, about 1 KiB together;
// a text, a string object and its characters twice over; a number, a slot.
const qint64 nestedRecordCost = 1024;
const qint64 textCost = 64;
const qint64 numberCost = 16;

struct RecordCost
{
    qint64 made = 0;   // the wire message, the objects and entities made of it
    qint64 parsed = 0; // the wire message alone: never less than protobuf's own figure for it
    qint64 unknownFields = 0; // fields the wire message does not know, which protobuf keeps apart
};

// The most a record may cost: a small multiple of its size, and an allowance
// that any reply of modest cost stays within.
qint64 recordCostLimit(int size);

// The cost of the record as protobuf's parse of it goes, up to where that
// parse ends (the record's end, or where protobuf fails and keeps what it
// has made so far); once what it makes passes limit, the count stops there.
RecordCost recordCost(RecordKind kind, const char *data, int size, qint64 limit);

} // namespace ZPModel

#endif // ZPMODEL_RECORDCOST_P_H
