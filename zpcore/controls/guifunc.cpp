#include "guifunc.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>

#include <algorithm>
#include <cstdint>
#include <vector>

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

inline std::uint8_t mean(std::uint32_t sum, std::uint32_t reciprocal)
{
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (sum * reciprocal) >> 10));
}

// A line whose elements lie side by side. padded holds the line with the
// first value repeated left + 1 times before it and the last right + 1 times
// after it, so that the running sum needs no bounds checks.
void blurLine(const std::uint8_t *in, std::uint8_t *out, int dim, const Pass &pass, std::vector<std::uint8_t> &padded)
{
    const int before = pass.left + 1;
    padded.resize(size_t(before) + dim + pass.right + 1);
    std::fill_n(padded.begin(), before, in[0]);
    std::copy_n(in, dim, padded.begin() + before);
    std::fill_n(padded.begin() + before + dim, pass.right + 1, in[dim - 1]);
    const std::uint8_t *p = padded.data() + before;

    std::uint32_t sum = 0;
    for (int k = -pass.left; k <= pass.right; ++k)
        sum += p[k];
    const std::uint32_t reciprocal = pass.reciprocal();
    for (int i = 0; i < dim; ++i) {
        out[i] = mean(sum, reciprocal);
        sum += p[i + pass.right + 1];
        sum -= p[i - pass.left];
    }
}

// All columns of a plane at once, row by row, so that the inner loop walks
// memory in order. outStride is 1 for a plane, 4 for the image's alpha bytes.
void blurColumns(const std::uint8_t *in, std::uint8_t *out, int outStride, int outBytesPerLine,
                 int w, int h, const Pass &pass, std::vector<std::uint32_t> &sums)
{
    sums.assign(size_t(w), 0);
    const auto row = [&](int y) { return in + size_t(std::clamp(y, 0, h - 1)) * w; };
    for (int k = -pass.left; k <= pass.right; ++k) {
        const std::uint8_t *r = row(k);
        for (int x = 0; x < w; ++x)
            sums[x] += r[x];
    }
    const std::uint32_t reciprocal = pass.reciprocal();
    std::uint32_t *s = sums.data();
    for (int y = 0; y < h; ++y) {
        std::uint8_t *o = out + size_t(y) * outBytesPerLine;
        const std::uint8_t *entering = row(y + pass.right + 1);
        const std::uint8_t *leaving = row(y - pass.left);
        if (outStride == 1) {
            for (int x = 0; x < w; ++x) {
                o[x] = mean(s[x], reciprocal);
                s[x] = s[x] + entering[x] - leaving[x];
            }
        } else {
            for (int x = 0; x < w; ++x) {
                o[size_t(x) * 4] = mean(s[x], reciprocal);
                s[x] = s[x] + entering[x] - leaving[x];
            }
        }
    }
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
    const int bytesPerLine = image.bytesPerLine();
    std::uint8_t *bits = image.bits();
    // Alpha is the fourth byte of a pixel in memory on a little-endian machine.
    const int alphaByte = 3;

    const size_t pixelCount = size_t(w) * h;
    std::vector<std::uint8_t> plane(pixelCount);
    std::vector<std::uint8_t> other(pixelCount);
    std::vector<std::uint8_t> line(static_cast<size_t>(w));
    std::vector<std::uint8_t> lineOut(static_cast<size_t>(w));
    std::vector<std::uint8_t> padded;
    std::vector<std::uint32_t> sums;

    for (int y = 0; y < h; ++y) {
        const std::uint8_t *pixels = bits + size_t(y) * bytesPerLine;
        for (int x = 0; x < w; ++x)
            line[x] = pixels[size_t(x) * 4 + alphaByte];
        blurLine(line.data(), lineOut.data(), w, passes[0], padded);
        blurLine(lineOut.data(), line.data(), w, passes[1], padded);
        blurLine(line.data(), plane.data() + size_t(y) * w, w, passes[2], padded);
    }

    blurColumns(plane.data(), other.data(), 1, w, w, h, passes[0], sums);
    blurColumns(other.data(), plane.data(), 1, w, w, h, passes[1], sums);
    blurColumns(plane.data(), bits + alphaByte, 4, bytesPerLine, w, h, passes[2], sums);

    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

} // namespace ZPCore
