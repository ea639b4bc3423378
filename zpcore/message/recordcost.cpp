#include "recordcost_p.h"

#include <zpcore/model/pbmessage.h>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <climits>
#include <string>

namespace ZPModel {

namespace {

const qint64 costLimitFactor = 16;
// Some 30,000 entries, whatever their size on the wire: a reply within it is
// of modest cost on any host, while a million empty entries (a 2 MB frame
// that becomes a gigabyte) stay far beyond it.
const qint64 costLimitRoom = 32 << 20;

// protobuf's reader: the bytes it reads past the end (as zeros) before it
// sees that it has passed it, and the most it reserves for a text whose
// length runs past what is left.
const qint64 slopBytes = 16;
const qint64 safeStringSize = 50000000;

// The most protobuf's containers hold for n elements: a pointer or number
// array grows to twice what it holds behind a header, the unknown fields'
// vector doubles, a text's string object may hold 15 bytes more than the text.
qint64 pointerArraySize(qint64 n)
{
    return n ? 16 * n + 16 : 0;
}

qint64 numberArraySize(qint64 n, qint64 width)
{
    return n ? 2 * width * n + 16 : 0;
}

qint64 unknownFieldsSize(qint64 n)
{
    return 2 * qint64(sizeof(google::protobuf::UnknownField)) * n;
}

const qint64 stringObjectSize = sizeof(std::string);
const qint64 stringRoom = 16;

qint64 messageSize(RecordKind kind)
{
    switch (kind) {
    case RecordKind::Generic:
        return sizeof(___generic);
    case RecordKind::GenericList:
        return sizeof(___genericlist);
    case RecordKind::Text:
        return sizeof(___string);
    case RecordKind::Number:
    case RecordKind::UnknownGroup:
        break;
    }
    return std::max({sizeof(___int32), sizeof(___int64), sizeof(___bool)});
}

// Walks the wire form of one record as protobuf's parser reads it (tags of
// up to 5 bytes cut to 32 bits, lengths of up to 5, varints of up to 10, the
// bytes past the end read as zeros, a nested length free to run past the
// data or its parent), adding up what each field becomes, without making
// anything. Where protobuf's parse fails, what it made so far is counted
// and the walk ends there too, since protobuf reads nothing after it.
class CostCounter
{
public:
    CostCounter(const char *data, int size, qint64 limit)
        : m_data(reinterpret_cast<const quint8 *>(data)),
          m_size(qMax(size, 0)),
          m_limit(limit)
    {
    }

    RecordCost count(RecordKind kind)
    {
        const bool plain = kind == RecordKind::Text || kind == RecordKind::Number;
        if (add(messageSize(kind), plain ? textCost : nestedRecordCost))
            message(kind, 0, m_size);
        return m_cost;
    }

private:
    enum WireType { Varint = 0, Fixed64 = 1, Delimited = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

    // How a message's fields end: at its limit, at a tag that closes it (0
    // or an end of group), or by a failure: the data ending before its
    // limit, or the cost limit.
    enum class Ending { Limit, Tag, Failed };

    quint8 byte(qint64 at) const
    {
        return at < m_size ? m_data[at] : 0;
    }

    bool varint(int maxBytes, quint64 *value)
    {
        if (m_at < m_size && m_data[m_at] < 0x80) {
            *value = m_data[m_at++];
            return true;
        }
        *value = 0;
        for (int i = 0; i < maxBytes; ++i) {
            const quint8 b = byte(m_at++);
            *value |= quint64(b & 0x7f) << (7 * i);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

    bool skipVarint()
    {
        quint64 value = 0;
        return varint(10, &value);
    }

    bool length(quint64 *value)
    {
        return varint(5, value) && *value <= quint64(INT_MAX - slopBytes);
    }

    bool add(qint64 parsed, qint64 objects = 0)
    {
        m_cost.parsed += parsed;
        m_cost.made += parsed + objects;
        return m_cost.made <= m_limit;
    }

    // Between two fields: false while the message goes on.
    bool ended(qint64 limit, Ending *ending) const
    {
        if (m_at < limit && m_at < m_size)
            return false;
        *ending = m_at == limit && m_at <= m_size ? Ending::Limit : Ending::Failed;
        return true;
    }

    // The fields of a message up to limit, which may lie past the data, or
    // of a group (with the enclosing limit) up to its end tag; then the
    // arrays the fields went into, as the parse leaves them however it ends.
    Ending message(RecordKind kind, int depth, qint64 limit)
    {
        qint64 counts[9] = {}; // elements of the known fields 1 to 8; unknown fields at 0
        const Ending ending = fields(kind, depth, limit, counts);
        m_cost.unknownFields += counts[0];
        qint64 arrays = unknownFieldsSize(counts[0]);
        if (kind == RecordKind::Generic)
            arrays += pointerArraySize(counts[1]) + numberArraySize(counts[2], sizeof(bool))
                + numberArraySize(counts[3], sizeof(qint32)) + numberArraySize(counts[4], sizeof(qint64))
                + numberArraySize(counts[5], sizeof(double)) + numberArraySize(counts[6], sizeof(float))
                + pointerArraySize(counts[7]) + pointerArraySize(counts[8]);
        else if (kind == RecordKind::GenericList)
            arrays += pointerArraySize(counts[1]);
        return add(arrays) ? ending : Ending::Failed;
    }

    Ending fields(RecordKind kind, int depth, qint64 limit, qint64 *counts)
    {
        Ending ending = Ending::Failed;
        while (!ended(limit, &ending)) {
            quint64 value = 0;
            if (!varint(5, &value))
                return Ending::Failed;
            const quint32 tag = quint32(value);
            if (tag == 0 || (tag & 7) == EndGroup) {
                m_endTag = tag;
                return Ending::Tag;
            }
            bool more = false;
            if (kind == RecordKind::Generic) {
                more = genericField(depth, limit, tag, counts);
            } else if (kind == RecordKind::GenericList && tag == 0x0a) {
                ++counts[1];
                more = nested(RecordKind::Generic, depth);
            } else if (kind == RecordKind::Text && tag == 0x0a) {
                more = text(limit, true);
            } else if (kind == RecordKind::Number && tag == 0x08) {
                more = add(0, numberCost) && skipVarint();
            } else {
                more = unknownField(depth, limit, tag, counts);
            }
            if (!more)
                return Ending::Failed;
        }
        return ending;
    }

    // The fields of a generic record with the tags its parser takes; any
    // other tag, a known field in another wire type too, is an unknown field.
    bool genericField(int depth, qint64 limit, quint32 tag, qint64 *counts)
    {
        switch (tag) {
        case 0x0a:
            ++counts[1];
            return text(limit, true);
        case 0x10:
        case 0x18:
        case 0x20:
            ++counts[tag >> 3];
            return add(0, numberCost) && skipVarint();
        case 0x12:
        case 0x1a:
        case 0x22:
            return packedVarints(&counts[tag >> 3]);
        case 0x29:
        case 0x35:
            ++counts[tag >> 3];
            m_at += (tag & 7) == Fixed64 ? 8 : 4;
            return add(0, numberCost);
        case 0x2a:
            return packedFixed(&counts[5], sizeof(double));
        case 0x32:
            return packedFixed(&counts[6], sizeof(float));
        case 0x3a:
        case 0x42:
            ++counts[tag >> 3];
            return nested(tag == 0x3a ? RecordKind::Generic : RecordKind::GenericList, depth);
        }
        return unknownField(depth, limit, tag, counts);
    }

    // A nested message of a known field: the element is added before its
    // length is read; the parse goes on only where it ends at its limit.
    bool nested(RecordKind kind, int depth)
    {
        quint64 size = 0;
        if (!add(messageSize(kind), nestedRecordCost) || !length(&size) || depth + 1 > recursionLimit())
            return false;
        return message(kind, depth + 1, m_at + qint64(size)) == Ending::Limit;
    }

    bool unknownField(int depth, qint64 limit, quint32 tag, qint64 *counts)
    {
        if ((tag >> 3) == 0)
            return false;
        switch (tag & 7) {
        case Varint:
            ++counts[0];
            return skipVarint();
        case Fixed64:
        case Fixed32:
            ++counts[0];
            m_at += (tag & 7) == Fixed64 ? 8 : 4;
            return true;
        case Delimited:
            ++counts[0];
            return text(limit, false);
        case StartGroup:
            ++counts[0];
            if (!add(sizeof(google::protobuf::UnknownFieldSet)) || depth + 1 > recursionLimit())
                return false;
            return message(RecordKind::UnknownGroup, depth + 1, limit) == Ending::Tag && m_endTag == tag + 1;
        }
        return false;
    }

    // A text, or an unknown field's bytes: the string object is made before
    // the length is read. A length past the data makes protobuf reserve room
    // for it (when the message's limit allows it), take what there is and
    // fail.
    bool text(qint64 limit, bool madeText)
    {
        quint64 size = 0;
        if (!length(&size)) {
            add(stringObjectSize);
            return false;
        }
        const qint64 left = m_size - m_at;
        if (qint64(size) <= left) {
            m_at += qint64(size);
            return add(stringObjectSize + qint64(size) + stringRoom, madeText ? textCost + 2 * qint64(size) : 0);
        }
        add(stringObjectSize);
        const qint64 taken = qMax<qint64>(left, 0) + slopBytes;
        const qint64 reserved = qint64(size) <= limit - m_at ? qMin<qint64>(qint64(size), safeStringSize) : 0;
        add(reserved + 2 * taken + stringRoom, madeText ? textCost + 2 * taken : 0);
        return false;
    }

    // Numbers packed as varints: each one finished within the field, one
    // that runs past it, and, for a field that runs past the data, the zeros
    // read there. A varint of more than 10 bytes ends the parse.
    bool packedVarints(qint64 *count)
    {
        quint64 size = 0;
        if (!length(&size))
            return false;
        const qint64 end = m_at + qint64(size);
        const qint64 available = qMin(end, m_size);
        qint64 numbers = 0;
        int run = 0;
        bool malformed = false;
        for (qint64 at = m_at; at < available && !malformed; ++at) {
            if (!(m_data[at] & 0x80)) {
                ++numbers;
                run = 0;
            } else {
                malformed = ++run == 10;
            }
        }
        const bool cut = end > m_size;
        numbers += (run > 0 ? 1 : 0) + (cut ? slopBytes : 0);
        *count += numbers;
        m_at = end;
        return add(0, numbers * numberCost) && !malformed && run == 0 && !cut;
    }

    // Fixed-width numbers packed: as many as the field holds, or, past the
    // data, as many as the bytes left and the zeros read after them hold.
    bool packedFixed(qint64 *count, qint64 width)
    {
        quint64 size = 0;
        if (!length(&size))
            return false;
        const qint64 left = qMax<qint64>(m_size - m_at, 0);
        const bool whole = qint64(size) <= left;
        const qint64 numbers = (whole ? qint64(size) : left + 2 * slopBytes) / width;
        *count += numbers;
        m_at += qint64(size);
        return add(0, numbers * numberCost) && whole && qint64(size) % width == 0;
    }

    static int recursionLimit()
    {
        return google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit();
    }

    const quint8 *m_data;
    qint64 m_size;
    qint64 m_limit;
    qint64 m_at = 0;
    quint32 m_endTag = 0;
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
