#ifndef ZPPEER_PEERFRAME_H
#define ZPPEER_PEERFRAME_H

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace ZPPeer {

// One message as the server sees it: its type and its records, in order.
struct Frame
{
    qint32 type = 0;
    QList<QByteArray> records;
};

// The connection's table: the shared base table rotated by the client's offset.
QByteArray rotatedTable(const QByteArray &base, int offset);

// The frame on the wire: the length in clear, then type and records through
// the table. lengthField, when given, replaces the true length (a broken frame).
QByteArray encodeFrame(const Frame &frame, const QByteArray &table);
QByteArray encodeFrame(const Frame &frame, const QByteArray &table, qint32 lengthField);

// A frame whose body of length zero bytes (0 to 3) is too short to hold a type.
QByteArray encodeShortFrame(int length, const QByteArray &table);

// Cuts frames from a byte stream.
class FrameReader
{
public:
    enum Result { NeedMore, Complete, Invalid };

    // Frames longer than this are refused as invalid.
    static const qint32 maxFrameLength = 16 * 1024 * 1024;

    void append(const QByteArray &bytes) { m_buffer += bytes; }
    void clear() { m_buffer.clear(); }

    // Takes the next frame off the buffer when it is complete; raw, when
    // given, receives the frame's bytes as they came.
    Result next(const QByteArray &table, Frame *frame, QByteArray *raw);

private:
    QByteArray m_buffer;
};

} // namespace ZPPeer

#endif // ZPPEER_PEERFRAME_H
