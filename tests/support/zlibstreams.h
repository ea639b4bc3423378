#ifndef ZPTEST_ZLIBSTREAMS_H
#define ZPTEST_ZLIBSTREAMS_H

#include <QtCore/QByteArray>

#include <zlib.h>

namespace ZPTest {

// Data in a zlib stream, compressed a piece at a time: gzip (16 + MAX_WBITS),
// zlib-wrapped (MAX_WBITS) or raw deflate (-MAX_WBITS). The data is size
// bytes of NUL when data is null, so that a stream of gigabytes costs little.
inline QByteArray compressed(const QByteArray &data, int windowBits, qint64 size = -1)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    const QByteArray zeros = data.isNull() ? QByteArray(1024 * 1024, '\0') : QByteArray();
    const QByteArray &source = data.isNull() ? zeros : data;
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    for (qint64 left = data.isNull() ? qMax<qint64>(size, 0) : data.size(); result == Z_OK;) {
        const qint64 piece = qMin<qint64>(left, source.size());
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(source.constData()));
        stream.avail_in = uInt(piece);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, left > 0 ? Z_NO_FLUSH : Z_FINISH);
            out.append(buffer, int(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
        if (left == 0 && result != Z_STREAM_END)
            result = Z_BUF_ERROR;
    }
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

inline QByteArray gzip(const QByteArray &data)
{
    return compressed(data, 16 + MAX_WBITS);
}

} // namespace ZPTest

#endif // ZPTEST_ZLIBSTREAMS_H
