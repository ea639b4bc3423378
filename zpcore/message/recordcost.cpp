#include "recordcost_p.h"

#include <google/protobuf/io/coded_stream.h>

namespace ZPModel {

namespace {

const qint64 costLimitFactor = 16;
const qint64 costLimitRoom = 4 << 20;

// Walks the wire form of one record as protobuf reads it, adding up what
// each field becomes, without making anything. Stops where protobuf's parse
// would fail, since nothing after that point is made.
class CostCounter
{
public:
    CostCounter(const char *data, int size, qint64 limit)
        : m_at(reinterpret_cast<const quint8 *>(data)),
          m_end(m_at + size),
          m_limit(limit)
    {
    }

    RecordCost count(RecordKind kind)
    {
        message(kind, 0, m_end);
        return m_cost;
    }

private:
    enum WireType { Varint = 0, Fixed64 = 1, Delimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

    // A number read within end: a nested record's fields lie within it.
    bool varint(const quint8 *end, quint64 *value)
    {
        *value = 0;
        for (int shift = 0; shift < 64 && m_at < end; shift += 7) {
            const quint8 byte = *m_at++;
            *value |= quint64(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }

    bool add(qint64 made, qint64 parsed, qint64 count = 1)
    {
        m_cost.made += made * count;
        m_cost.parsed += parsed * count;
        return m_cost.made <= m_limit;
    }

    bool addNumberOrText(RecordKind kind, quint32 field)
    {
        return isNumber(kind, field) ? add(numberCost, parsedNumberSize) : add(textCost, parsedTextSize);
    }

    // Counts the fields of a message up to end, or up to the end of the group
    // that field opened when it is one. False when the walk is over.
    bool message(RecordKind kind, int depth, const quint8 *end, quint32 groupField = 0)
    {
        while (m_at < end) {
            quint64 tag = 0;
            if (!varint(end, &tag) || tag > 0xffffffffu || (tag >> 3) == 0)
                return false;
            const quint32 field = quint32(tag >> 3);
            bool more = true;
            switch (int(tag & 7)) {
            case Varint: {
                quint64 value = 0;
                more = varint(end, &value) && addNumberOrText(kind, field);
                break;
            }
            case Fixed64:
            case Fixed32: {
                const int width = (tag & 7) == Fixed64 ? 8 : 4;
                if (end - m_at < width)
                    return false;
                m_at += width;
                more = addNumberOrText(kind, field);
                break;
            }
            case Delimited: {
                quint64 length = 0;
                if (!varint(end, &length) || length > quint64(end - m_at))
                    return false;
                const quint8 *next = m_at + length;
                const RecordKind nested = nestedKind(kind, field);
                if (nested != RecordKind::Plain) {
                    if (depth + 1 >= google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit())
                        return false;
                    more = add(nestedRecordCost, parsedRecordSize) && message(nested, depth + 1, next);
                } else if (isNumber(kind, field)) {
                    more = add(numberCost, parsedNumberSize, packedCount(field, m_at, next));
                } else {
                    more = add(textCost, parsedTextSize);
                }
                m_at = next;
                break;
            }
            case StartGroup:
                if (depth + 1 >= google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit())
                    return false;
                more = add(nestedRecordCost, parsedRecordSize) && message(RecordKind::Plain, depth + 1, end, field);
                break;
            case EndGroup:
                return groupField == field;
            default:
                return false;
            }
            if (!more)
                return false;
        }
        return groupField == 0;
    }

    static bool isNumber(RecordKind kind, quint32 field)
    {
        return kind == RecordKind::Generic && field >= 2 && field <= 6;
    }

    // The records that hold records: a list's entries, a record's lists, and
    // its nested records (field 7, read as records of the same form).
    static RecordKind nestedKind(RecordKind kind, quint32 field)
    {
        if (kind == RecordKind::GenericList && field == 1)
            return RecordKind::Generic;
        if (kind == RecordKind::Generic && field == 7)
            return RecordKind::Generic;
        if (kind == RecordKind::Generic && field == 8)
            return RecordKind::GenericList;
        return RecordKind::Plain;
    }

    // The numbers of a packed field: bool, int32 and int64 as varints, a
    // double in 8 bytes, a float in 4.
    static qint64 packedCount(quint32 field, const quint8 *from, const quint8 *to)
    {
        if (field == 5)
            return (to - from) / 8;
        if (field == 6)
            return (to - from) / 4;
        qint64 count = 0;
        for (const quint8 *at = from; at < to; ++at)
            count += !(*at & 0x80);
        return count;
    }

    const quint8 *m_at;
    const quint8 *m_end;
    qint64 m_limit;
    RecordCost m_cost;
};

} // namespace

qint64 recordCostLimit(int size)
{
    return costLimitFactor * qMax(size, 0) + costLimitRoom;
}

RecordCost recordCost(RecordKind kind, const char *data, int size, qint64 limit)
{
    return CostCounter(data, size, limit).count(kind);
}

} // namespace ZPModel
