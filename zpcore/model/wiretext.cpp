#include "wiretext_p.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cstring>

namespace ZPModel {

namespace {

// Widens the bytes at the start of in that are ASCII and not zero into out;
// returns how many there were.
int widenAscii(const char *in, ushort *out, int size)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // A byte from 0x80 on has its top bit set; a zero byte equals zero.
        if (_mm_movemask_epi8(_mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, zero))) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(in[i]);
        if (byte == 0 || byte >= 0x80)
            break;
        out[i] = byte;
    }
    return i;
}

} // namespace

QString textFromWire(const char *bytes, int size)
{
    // ASCII, by far the common case, is widened in the same pass that looks
    // for the end; anything else goes through Qt's conversion.
    QString text(size, Qt::Uninitialized);
    const int ascii = widenAscii(bytes, reinterpret_cast<ushort *>(text.data()), size);
    if (ascii == size)
        return text;
    if (bytes[ascii] == 0) {
        text.truncate(ascii);
        text.squeeze();
        return text;
    }
    const void *end = std::memchr(bytes + ascii, 0, size_t(size - ascii));
    return QString::fromUtf8(bytes, end ? int(static_cast<const char *>(end) - bytes) : size);
}

} // namespace ZPModel
