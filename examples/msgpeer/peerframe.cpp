/*
 * Turns a message into wire bytes and cuts messages back out of a received stream. On the wire a
 * little-endian length in clear is followed by the type and the length-prefixed records, with each
 * of their bytes replaced through a table. Both directions need the same table: encodeFrame looks
 * bytes up in it, and FrameReader::next builds its inverse.
 */
#include "peerframe.h"

#include <QtCore/QtEndian>

namespace ZPPeer {

namespace {

void appendInt(QByteArray &bytes, qint32 value)
{
    char le[4];
    qToLittleEndian<qint32>(value, le);
    bytes.append(le, 4);
}

qint32 intAt(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}

} // namespace

QByteArray rotatedTable(const QByteArray &base, int offset)
{
    QByteArray table(base.size(), Qt::Uninitialized);
    // With 256 entries and offset 3, entry 0 is base[3] and entry 253 wraps to base[0]; a negative
    // offset counts as 0.
    for (int j = 0; j < base.size(); ++j)
        table[j] = base.at((j + qMax(offset, 0)) % base.size());
    return table;
}

QByteArray encodeFrame(const Frame &frame, const QByteArray &table)
{
    // Counts the type but not the length field itself: records of 3 and 0 bytes give 4 + 7 + 4 =
    // 15.
    int length = 4;
    for (const QByteArray &record : frame.records)
        length += 4 + record.size();
    return encodeFrame(frame, table, length);
}

QByteArray encodeFrame(const Frame &frame, const QByteArray &table, qint32 lengthField)
{
    int size = 8;
    for (const QByteArray &record : frame.records)
        size += 4 + record.size();
    QByteArray bytes;
    bytes.reserve(size);
    appendInt(bytes, lengthField);
    appendInt(bytes, frame.type);
    for (const QByteArray &record : frame.records) {
        appendInt(bytes, record.size());
        bytes += record;
    }
    const char *codes = table.constData();
    char *data = bytes.data();
    for (int i = 4; i < bytes.size(); ++i)
        data[i] = codes[quint8(data[i])];
    return bytes;
}

QByteArray encodeShortFrame(int length, const QByteArray &table)
{
    QByteArray bytes;
    appendInt(bytes, length);
    bytes.append(length, table.at(0));
    return bytes;
}

FrameReader::Result FrameReader::next(const QByteArray &table, Frame *frame, QByteArray *raw)
{
    if (m_buffer.size() < 4)
        return NeedMore;
    const qint32 length = intAt(m_buffer, 0);
    if (length < 4 || length > maxFrameLength)
        return Invalid;
    if (m_buffer.size() - 4 < length)
        return NeedMore;

    char inverse[256];
    for (int i = 255; i >= 0; --i)
        inverse[quint8(table.at(i))] = char(i);
    QByteArray body(length, Qt::Uninitialized);
    const char *from = m_buffer.constData() + 4;
    char *to = body.data();
    for (int i = 0; i < length; ++i)
        to[i] = inverse[quint8(from[i])];
    if (raw)
        *raw = m_buffer.left(4 + length);
    // The frame leaves the buffer before its records are checked, so bad records consume it, while
    // a bad length above leaves the buffer as it was.
    if (m_buffer.size() == 4 + length)
        m_buffer.clear();
    else
        m_buffer.remove(0, 4 + length);

    frame->type = intAt(body, 0);
    frame->records.clear();
    int offset = 4;
    while (body.size() - offset >= 4) {
        const qint32 size = intAt(body, offset);
        offset += 4;
        // Comparing with what is left, rather than adding size to offset, cannot overflow.
        if (size < 0 || size > body.size() - offset)
            return Invalid;
        frame->records.append(body.mid(offset, size));
        offset += size;
    }
    if (offset != body.size())
        return Invalid;
    return Complete;
}

} // namespace ZPPeer
