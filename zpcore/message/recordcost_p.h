#ifndef ZPMODEL_RECORDCOST_P_H
#define ZPMODEL_RECORDCOST_P_H

#include <QtCore/QtGlobal>

namespace ZPModel {

// How a record's fields are read: nested records are told apart from texts
// by the wire message the record is parsed into.
enum class RecordKind { Plain, Generic, GenericList };

// What parsing a record and making objects of it costs here, in bytes, long
// before the bytes on the wire say so: a nested record (an entry, a list, an
// unknown group) becomes a protobuf message, a model object and an entity,
// about 1 KiB together, out of 2 bytes on the wire.
const qint64 nestedRecordCost = 1024;
const qint64 textCost = 64;
const qint64 numberCost = 16;

// What the parsed wire message alone holds of them, which its memory keeps
// once it is cleared for the next record: a nested message with its fields,
// a text object, a number.
const qint64 parsedRecordSize = 256;
const qint64 parsedTextSize = 48;
const qint64 parsedNumberSize = 8;

struct RecordCost
{
    qint64 made = 0;   // the wire message, the objects and entities made of it
    qint64 parsed = 0; // the wire message alone, its texts' bytes left out
};

// The most a record may cost: a small multiple of its size, and room for a
// short list of small entries.
qint64 recordCostLimit(int size);

// The cost of the record up to where protobuf's parse of it would end; once
// what it makes passes limit, the count stops there.
RecordCost recordCost(RecordKind kind, const char *data, int size, qint64 limit);

} // namespace ZPModel

#endif // ZPMODEL_RECORDCOST_P_H
