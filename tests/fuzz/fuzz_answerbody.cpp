// libFuzzer target: the web client's answer body against a plain inflate of
// the whole body at once. The first byte picks the content coding, the
// second the size of the pieces the body arrives in, the third the limit;
// the rest is the body as it came. Whatever the pieces, the body taken is
// never longer than the limit, is refused as over it exactly when the whole
// inflates past it, and otherwise is what the whole inflates to, or damaged
// where that inflate fails.

#include "remoteanswer_p.h"

#include <QtCore/QByteArray>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Inflated
{
    QByteArray data;
    bool overLimit = false;
    bool damaged = false;
};

// The whole stream in one go: gzip members one after another, else one
// zlib-wrapped or raw stream with whatever follows it left alone.
Inflated inflateWhole(const QByteArray &in, qint64 limit)
{
    Inflated out;
    if (in.isEmpty())
        return out;
    if (in.size() < 2) {
        out.damaged = true;
        return out;
    }
    const uchar first = uchar(in.at(0));
    const uchar second = uchar(in.at(1));
    int bits = -MAX_WBITS;
    if (first == 0x1f && second == 0x8b)
        bits = 16 + MAX_WBITS;
    else if ((first & 0x0f) == Z_DEFLATED && (first >> 4) <= 7 && (first * 256 + second) % 31 == 0)
        bits = MAX_WBITS;

    z_stream stream = {};
    check(inflateInit2(&stream, bits) == Z_OK);
    QByteArray buffer(int(limit + 1), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
    stream.avail_out = uInt(buffer.size());
    for (;;) {
        const int result = inflate(&stream, Z_FINISH);
        if (stream.avail_out == 0) {
            out.overLimit = true;
            break;
        }
        if (result == Z_STREAM_END) {
            if (bits > MAX_WBITS && stream.avail_in > 0) {
                inflateReset(&stream);
                continue;
            }
            break;
        }
        out.damaged = true;
        break;
    }
    if (!out.overLimit && !out.damaged)
        out.data = buffer.left(int(buffer.size() - stream.avail_out));
    inflateEnd(&stream);
    return out;
}

const char *const codings[] = {"", "gzip", "deflate", "x-gzip"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const QByteArray coding(codings[data[0] % 4]);
    const int piece = data[1] % 64 + 1;
    const qint64 limit = qint64(data[2]) * 1024;
    const QByteArray in(reinterpret_cast<const char *>(data + 3), int(size - 3));

    ZPCore::AnswerBody body(coding, limit);
    bool taken = true;
    for (int offset = 0; offset < in.size() && taken; offset += piece) {
        taken = body.append(in.constData() + offset, qMin(piece, in.size() - offset));
        check(body.size() <= limit);
    }
    const bool whole = taken && body.finish();

    Inflated expected;
    if (coding.isEmpty())
        expected.overLimit = in.size() > limit;
    else
        expected = inflateWhole(in, limit);
    const QByteArray plain = coding.isEmpty() ? in : expected.data;
    check(body.overLimit() == expected.overLimit);
    check(body.damaged() == (expected.damaged && !expected.overLimit));
    check(whole == (!expected.overLimit && !expected.damaged));
    check(body.data() == (whole ? plain : QByteArray()));
    return 0;
}
