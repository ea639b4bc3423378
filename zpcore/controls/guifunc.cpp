#include "guifunc.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ZPCore {

namespace {

QScreen *screenUnderPointer()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

// One pass of the box blur: the left and right lobes around each element.
struct Pass {
    int left;
    int right;
    int width() const { return left + 1 + right; }
    // 1024 / n rounded up: the sum times this, shifted by 10, is the mean.
    std::uint32_t reciprocal() const { return (1024 + width() - 1) / width(); }
};

#ifdef __SSE2__
// Transposes a 16 x 16 block of bytes: four rounds of interleaving row i
// with row i + 8 turn rows into columns.
inline void transposeBlock(const std::uint8_t *in, int inBytesPerLine, std::uint8_t *out, int outBytesPerLine)
{
    __m128i a[16], b[16];
    for (int i = 0; i < 16; ++i)
        a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + size_t(i) * inBytesPerLine));
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 8; ++i) {
            b[2 * i] = _mm_unpacklo_epi8(a[i], a[i + 8]);
            b[2 * i + 1] = _mm_unpackhi_epi8(a[i], a[i + 8]);
        }
        std::copy_n(b, 16, a);
    }
    for (int i = 0; i < 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + size_t(i) * outBytesPerLine), a[i]);
}
#endif

// Copies a w x h plane of bytes, element (x, y) to (y, x), in small tiles
// that keep both sides in the cache.
void transpose(const std::uint8_t *in, int inBytesPerLine, std::uint8_t *out, int outBytesPerLine, int w, int h)
{
    const int tile = 16;
    for (int y0 = 0; y0 < h; y0 += tile) {
        for (int x0 = 0; x0 < w; x0 += tile) {
            const std::uint8_t *from = in + size_t(y0) * inBytesPerLine + x0;
            std::uint8_t *to = out + size_t(x0) * outBytesPerLine + y0;
#ifdef __SSE2__
            if (y0 + tile <= h && x0 + tile <= w) {
                transposeBlock(from, inBytesPerLine, to, outBytesPerLine);
                continue;
            }
#endif
            for (int y = 0; y < std::min(tile, h - y0); ++y) {
                for (int x = 0; x < std::min(tile, w - x0); ++x)
                    to[size_t(x) * outBytesPerLine + y] = from[size_t(y) * inBytesPerLine + x];
            }
        }
    }
}

// The alpha bytes of the image's pixels, row after row.
void readAlpha(const QImage &image, std::uint8_t *plane)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        std::uint8_t *to = plane + size_t(y) * w;
        int x = 0;
#ifdef __SSE2__
        for (; x + 16 <= w; x += 16) {
            const __m128i *p = reinterpret_cast<const __m128i *>(pixels + x);
            const __m128i a0 = _mm_srli_epi32(_mm_loadu_si128(p), 24);
            const __m128i a1 = _mm_srli_epi32(_mm_loadu_si128(p + 1), 24);
            const __m128i a2 = _mm_srli_epi32(_mm_loadu_si128(p + 2), 24);
            const __m128i a3 = _mm_srli_epi32(_mm_loadu_si128(p + 3), 24);
            const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + x), bytes);
        }
#endif
        for (; x < w; ++x)
            to[x] = std::uint8_t(qAlpha(pixels[x]));
    }
}

// Writes the plane back as the pixels' alpha. The colour bytes are left
// zero: the colour fill that follows replaces them whatever they hold.
void writeAlpha(const std::uint8_t *plane, QImage &image)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        QRgb *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        const std::uint8_t *from = plane + size_t(y) * w;
        int x = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= w; x += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + x));
            const __m128i low = _mm_unpacklo_epi8(zero, bytes);
            const __m128i high = _mm_unpackhi_epi8(zero, bytes);
            __m128i *p = reinterpret_cast<__m128i *>(pixels + x);
            _mm_storeu_si128(p, _mm_unpacklo_epi16(zero, low));
            _mm_storeu_si128(p + 1, _mm_unpackhi_epi16(zero, low));
            _mm_storeu_si128(p + 2, _mm_unpacklo_epi16(zero, high));
            _mm_storeu_si128(p + 3, _mm_unpackhi_epi16(zero, high));
        }
#endif
        for (; x < w; ++x)
            pixels[x] = QRgb(from[x]) << 24;
    }
}

// One pass down every column of a w x h plane at once, row by row, so that
// the work runs along memory and eight columns share each instruction. The
// sums fit 16 bits (at most 255 x 129), and (sum * reciprocal) >> 10 is the
// high half of sum * (reciprocal << 6), which fits 16 bits for windows of
// two or more; saturating packs give the cap at 255.
void blurColumns(const std::uint8_t *in, std::uint8_t *out, int w, int h, const Pass &pass,
                 std::vector<std::uint16_t> &sums)
{
    const auto row = [&](int y) { return in + size_t(std::clamp(y, 0, h - 1)) * w; };
    if (pass.width() == 1) {
        std::copy_n(in, size_t(w) * h, out);
        return;
    }
    sums.assign(size_t(w), 0);
    std::uint16_t *s = sums.data();
    for (int k = -pass.left; k <= pass.right; ++k) {
        const std::uint8_t *r = row(k);
        for (int x = 0; x < w; ++x)
            s[x] = std::uint16_t(s[x] + r[x]);
    }
    const std::uint32_t reciprocal = pass.reciprocal();
#ifdef __SSE2__
    const __m128i factor = _mm_set1_epi16(short(reciprocal << 6));
    const __m128i zero = _mm_setzero_si128();
#endif
    for (int y = 0; y < h; ++y) {
        std::uint8_t *o = out + size_t(y) * w;
        const std::uint8_t *entering = row(y + pass.right + 1);
        const std::uint8_t *leaving = row(y - pass.left);
        int x = 0;
#ifdef __SSE2__
        for (; x + 8 <= w; x += 8) {
            __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
            const __m128i mean = _mm_mulhi_epu16(sum, factor);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + x), _mm_packus_epi16(mean, mean));
            const __m128i add = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(entering + x)), zero);
            const __m128i sub = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(leaving + x)), zero);
            sum = _mm_sub_epi16(_mm_add_epi16(sum, add), sub);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(s + x), sum);
        }
#endif
        for (; x < w; ++x) {
            o[x] = std::uint8_t(std::min<std::uint32_t>(255, (std::uint32_t(s[x]) * reciprocal) >> 10));
            s[x] = std::uint16_t(s[x] + entering[x] - leaving[x]);
        }
    }
}

// Three passes down the columns of a plane; the result ends in plane.
void blurStage(std::uint8_t *plane, std::uint8_t *other, int w, int h, const Pass (&passes)[3],
               std::vector<std::uint16_t> &sums)
{
    blurColumns(plane, other, w, h, passes[0], sums);
    blurColumns(other, plane, w, h, passes[1], sums);
    blurColumns(plane, other, w, h, passes[2], sums);
}

} // namespace

void GuiFunc::centerWindow(QDialog *dialog)
{
    const QRect area = desktopRect();
    const QRect frame = dialog->frameGeometry();
    dialog->move(area.x() + area.width() / 2 - frame.width() / 2,
                 area.y() + area.height() / 2 - frame.height() / 2);
}

QRect GuiFunc::desktopRect()
{
    QScreen *screen = screenUnderPointer();
    return screen ? screen->availableGeometry() : QRect();
}

// Each pass reads the result of the one before; the three passes of a stage
// use the lobes (dmin, dmax), (dmax, dmin) and (dmax, dmax), which centres
// the blur for even radii too. Work per pixel does not depend on the radius.
void GuiFunc::shadow(QImage &image, int radius, QPainter &painter, const QColor &color)
{
    if (image.width() <= 0 || image.height() <= 0 || image.depth() != 32)
        return;

    const int d = std::clamp(radius, 0, 128);
    const int dmax = d >> 1;
    const int dmin = std::max(0, dmax - 1 + (d & 1));
    const Pass passes[3] = {{dmin, dmax}, {dmax, dmin}, {dmax, dmax}};

    const int w = image.width();
    const int h = image.height();

    // The rows are blurred as the columns of the transposed alpha plane, so
    // that both stages run the same column pass. Each stage leaves its
    // result in the second buffer.
    const size_t pixelCount = size_t(w) * h;
    std::unique_ptr<std::uint8_t[]> plane(new std::uint8_t[pixelCount]);
    std::unique_ptr<std::uint8_t[]> other(new std::uint8_t[pixelCount]);
    std::vector<std::uint16_t> sums;

    readAlpha(image, other.get());
    transpose(other.get(), w, plane.get(), h, w, h);
    blurStage(plane.get(), other.get(), h, w, passes, sums);
    transpose(other.get(), h, plane.get(), w, h, w);
    blurStage(plane.get(), other.get(), w, h, passes, sums);
    writeAlpha(other.get(), image);

    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

} // namespace ZPCore
