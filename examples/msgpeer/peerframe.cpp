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
    for (int j = 0; j < base.size(); ++j)
        table[j] = base.at((j + qMax(offset, 0)) % base.size());
    return table;
}

QByteArray encodeFrame(const Frame &frame, const QByteArray &table)
{
    int length = 4;
    for (const QByteArray &record : frame.records)
        length += 4 + record.size();
    return encodeFrame(frame, table, length);
}

QByteArray encodeFrame(const Frame &frame, const QByteArray &table, qint32 lengthField)
{
    QByteArray bytes;
    appendInt(bytes, lengthField);
    appendInt(bytes, frame.type);
    for (const QByteArray &record : frame.records) {
        appendInt(bytes, record.size());
        bytes += record;
    }
    for (int i = 4; i < bytes.size(); ++i)
        bytes[i] = table.at(quint8(bytes.at(i)));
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

    *raw = m_buffer.left(4 + length);
    m_buffer.remove(0, 4 + length);

    char inverse[256];
    for (int i = 255; i >= 0; --i)
        inverse[quint8(table.at(i))] = char(i);
    QByteArray body = raw->mid(4);
    for (char &byte : body)
        byte = inverse[quint8(byte)];

    frame->type = intAt(body, 0);
    frame->records.clear();
    int offset = 4;
    while (body.size() - offset >= 4) {
        const qint32 size = intAt(body, offset);
        offset += 4;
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
