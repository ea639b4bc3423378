#ifndef ZPTEST_WIDGETTEST_H
#define ZPTEST_WIDGETTEST_H

#include <support/programfolder.h>

#include <QtCore/QDir>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdlib>

namespace ZPTest {

// Writes a picture a person can look at into the build tree's screenshots
// folder.
inline void saveScreenshot(const QImage &image, const QString &name)
{
    QDir dir(QStringLiteral(ZPCORE_SCREENSHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    QVERIFY2(image.save(dir.filePath(name + QStringLiteral(".png"))), qPrintable(name));
}

// What the widget and its children paint, transparent where they paint
// nothing (no window background is filled in).
inline QImage render(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

inline bool near(const QColor &actual, const QColor &expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

// The colour at t of a two-stop vertical gradient.
inline QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A frameless white window at a fixed place, for widgets whose translucent
// frames are blended over it.
class WhiteWindow : public QWidget
{
public:
    WhiteWindow()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAutoFillBackground(true);
        setGeometry(100, 100, 300, 200);
    }
};

// A point where the image is opaque and dark; (-1, -1) when there is none.
inline QPoint opaqueDarkPoint(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255 && argb.pixelColor(x, y).lightness() < 200)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

} // namespace ZPTest

#define ZP_COMPARE_COLOR(actual, expected, tolerance)                                              \
    QVERIFY2(ZPTest::near((actual), (expected), (tolerance)),                                      \
             qPrintable(QStringLiteral("%1 instead of %2").arg((actual).name(QColor::HexArgb),     \
                                                               (expected).name(QColor::HexArgb))))

// A widget test run from a temporary program folder of its own, so that the
// settings stores the widgets read are the test's.
#define ZPTEST_WIDGET_MAIN(TestObject) ZPTEST_PROGRAM_FOLDER_MAIN_WITH(QApplication, TestObject)

#endif // ZPTEST_WIDGETTEST_H
