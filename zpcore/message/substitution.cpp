#include "substitution_p.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZPMODEL_SUBSTITUTE_AVX2
#endif

namespace ZPModel {

namespace {

void substituteBytes(const unsigned char *table, const char *from, char *to, int size)
{
    const auto *in = reinterpret_cast<const unsigned char *>(from);
    auto *out = reinterpret_cast<unsigned char *>(to);
    int i = 0;
    // Eight at a time: all loads before the stores, so that an in-place
    // substitution does not serialise on possible aliasing.
    for (; i + 8 <= size; i += 8) {
        const unsigned char b0 = table[in[i]], b1 = table[in[i + 1]], b2 = table[in[i + 2]],
                            b3 = table[in[i + 3]], b4 = table[in[i + 4]], b5 = table[in[i + 5]],
                            b6 = table[in[i + 6]], b7 = table[in[i + 7]];
        out[i] = b0;
        out[i + 1] = b1;
        out[i + 2] = b2;
        out[i + 3] = b3;
        out[i + 4] = b4;
        out[i + 5] = b5;
        out[i + 6] = b6;
        out[i + 7] = b7;
    }
    for (; i < size; ++i)
        out[i] = table[in[i]];
}

int narrowAsciiBytes(const unsigned char *table, const ushort *from, char *to, int size)
{
    int i = 0;
    for (; i < size && from[i] < 0x80; ++i)
        to[i] = char(table[from[i]]);
    return i;
}

#ifdef ZPMODEL_SUBSTITUTE_AVX2

// 32 bytes a step, over twice the speed of table loads. A byte shuffle
// looks up 16 entries by the low four bits of each index and gives 0 where
// the index has its top bit set. Row h holds table[16h .. 16h + 15] XOR row
// h - 1 within each half of the table, so for a seven-bit index i with high
// nibble g, the lookups of rows 0 to 7 at i - 16h (saturating, so negative
// for every h > g) XOR to exactly table[i], and those of rows 8 to 15 to
// table[128 + i]. The byte's top bit picks one of the two.
struct Rows
{
    __m256i row[16];
};

__attribute__((target("avx2"))) inline void loadRows(const unsigned char *table, Rows &rows)
{
    for (int h = 0; h < 16; ++h) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * h));
        if (h % 8 != 0)
            row = _mm_xor_si128(row, _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * (h - 1))));
        rows.row[h] = _mm256_broadcastsi128_si256(row);
    }
}

// The lookups of rows first to first + 7, for seven-bit indices: the table's
// bytes at 16 * first plus each index. The steps are unrolled and do not wait
// on one another.
__attribute__((target("avx2"))) inline __m256i lookupHalf(const Rows &rows, int first, __m256i index)
{
    __m256i result = _mm256_shuffle_epi8(rows.row[first], index);
#pragma GCC unroll 7
    for (int h = 1; h < 8; ++h) {
        const __m256i shifted = _mm256_subs_epi8(index, _mm256_set1_epi8(char(16 * h)));
        result = _mm256_xor_si256(result, _mm256_shuffle_epi8(rows.row[first + h], shifted));
    }
    return result;
}

__attribute__((target("avx2"))) inline __m256i substitute32(const Rows &rows, __m256i bytes)
{
    const __m256i index = _mm256_and_si256(bytes, _mm256_set1_epi8(0x7f));
    return _mm256_blendv_epi8(lookupHalf(rows, 0, index), lookupHalf(rows, 8, index), bytes);
}

__attribute__((target("avx2"))) void substituteAvx2(const unsigned char *table, const char *from, char *to,
                                                    int size)
{
    Rows rows;
    loadRows(table, rows);
    int i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), substitute32(rows, bytes));
    }
    substituteBytes(table, from + i, to + i, size - i);
}

// 32 characters a step: packed to bytes, in order, then substituted through
// the table's first half, as all are below 128.
__attribute__((target("avx2"))) int narrowAsciiAvx2(const unsigned char *table, const ushort *from, char *to,
                                                    int size)
{
    Rows rows;
    loadRows(table, rows);
    const __m256i notAscii = _mm256_set1_epi16(short(0xff80));
    int i = 0;
    for (; i + 32 <= size; i += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(from + i + 16));
        if (!_mm256_testz_si256(_mm256_or_si256(first, second), notAscii))
            break;
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + i), lookupHalf(rows, 0, bytes));
    }
    return i + narrowAsciiBytes(table, from + i, to + i, size - i);
}

bool hasAvx2()
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }();
    return avx2;
}

#endif

} // namespace

void substitute(const unsigned char *table, const char *from, char *to, int size)
{
#ifdef ZPMODEL_SUBSTITUTE_AVX2
    if (hasAvx2()) {
        substituteAvx2(table, from, to, size);
        return;
    }
#endif
    substituteBytes(table, from, to, size);
}

int narrowAsciiSubstituted(const unsigned char *table, const ushort *from, char *to, int size)
{
#ifdef ZPMODEL_SUBSTITUTE_AVX2
    if (hasAvx2())
        return narrowAsciiAvx2(table, from, to, size);
#endif
    return narrowAsciiBytes(table, from, to, size);
}

} // namespace ZPModel
