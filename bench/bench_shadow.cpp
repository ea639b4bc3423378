// The menu's shadow blur on a full-HD image: GuiFunc::shadow (three box
// passes each way, then the colour fill) against Qt's own alpha blur,
// qt_blurImage from QtWidgets, drawing its result through a painter as a
// shadow is drawn. Both sides take the same image and run interleaved in
// turns, on the default heap.

#include <zpcore/controls/guifunc.h>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cstdio>
#include <string>

// Exported by QtWidgets for its blur and drop-shadow effects.
Q_DECL_IMPORT void qt_blurImage(QPainter *p, QImage &blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace {

// A window-sized shape: rounded panels and an outline, as a shadow source.
const QImage &source()
{
    static const QImage image = [] {
        QImage image(1920, 1080, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(100, 80, 900, 600), 5, 5);
        painter.drawRoundedRect(QRectF(1100, 300, 700, 700), 40, 40);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(300, 700, 500, 300));
        return image;
    }();
    return image;
}

void ZPCoreShadow(benchmark::State &state, int radius)
{
    for (auto _ : state) {
        QImage image = source().copy();
        QPainter painter(&image);
        ZPCore::GuiFunc::shadow(image, radius, painter, Qt::black);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * source().width() * source().height());
}

void QtBlurImage(benchmark::State &state, int radius)
{
    QImage target(source().size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QImage image = source().copy();
        target.fill(Qt::transparent);
        QPainter painter(&target);
        qt_blurImage(&painter, image, radius, false, true);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * source().width() * source().height());
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication::setAttribute(Qt::AA_Use96Dpi);
    benchmark::Initialize(&argc, argv);
    source();
    RatioReporter reporter;
    for (const int radius : {5, 64}) {
        const std::string arg = "/radius " + std::to_string(radius);
        reporter.addGoal("shadow-" + std::to_string(radius), "ZPCoreShadow" + arg, "QtBlurImage" + arg,
                         RatioReporter::AtLeast, 1.0);
    }
    for (int round = 0; round < rounds; ++round) {
        for (const int radius : {5, 64}) {
            const std::string arg = "/radius " + std::to_string(radius);
            reporter.add("ZPCoreShadow" + arg, ZPCoreShadow, radius)->Unit(benchmark::kMillisecond);
            reporter.add("QtBlurImage" + arg, QtBlurImage, radius)->Unit(benchmark::kMillisecond);
        }
    }
    reporter.run();
    benchmark::Shutdown();
    return 0;
}
