/*
 * Tests a menu with a painted shadow, the blur behind that shadow, and helpers that change a list
 * of widgets at once. The blur is held against a slow second implementation: shape() builds an
 * input, shadowed() runs either blur on it with a painter open, and the results must agree byte
 * for byte. Qt Test runs the slots in order of declaration and feeds a test from the slot of the
 * same name ending in _data. The order matters, because creating a ZPMenu changes a window class
 * style that plain menus share. The menu and widget tests look at real windows, partly through
 * rendered pixels.
 */
#include "widgettest.h"

#include <zpcore/controls/bulkaction.h>
#include <zpcore/controls/guifunc.h>
#include <zpcore/controls/stylesheets.h>
#include <zpcore/controls/zpmenu.h>
#include <zpcore/platform/windowclass.h>

#include <QtCore/QRandomGenerator>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <functional>
#include <vector>

using ZPControl::ZPMenu;
using ZPCore::GuiFunc;

namespace {

// The blur as a direct sum over each window, one pass at a time through the
// image's bytes (alpha to blue to green to alpha), rows first, then columns.
void directSumShadow(QImage &image, int radius, QPainter &painter, const QColor &color)
{
    // Radii are limited to 0..128. A window reaches dmin or dmax pixels to either side of a pixel:
    // radius 6 gives dmax 3 and dmin 2, hence windows of 6, 6 and 7 pixels; radius 5 gives 2 and
    // 2, hence 5 pixels each time. Radius 0 or 1 leaves a window of one pixel, which changes
    // nothing.
    const int d = std::min(std::max(radius, 0), 128);
    const int dmax = d >> 1;
    const int dmin = std::max(0, dmax - 1 + d % 2);
    // A pass reads byte chain[pass] of each pixel and writes byte chain[pass + 1]. Blue and green
    // serve as scratch space, and the third pass puts the result back into alpha. The old colours
    // are lost on the way.
    const int chain[4] = {3, 0, 1, 3};
    uchar *bits = image.bits();
    const int bpl = image.bytesPerLine();
    // The second stage works on the alpha the first one left. step moves along a line and lineStep
    // to the next line, so the same loops serve rows and columns.
    for (int stage = 0; stage < 2; ++stage) {
        const int lines = stage == 0 ? image.height() : image.width();
        const int dim = stage == 0 ? image.width() : image.height();
        const int step = stage == 0 ? 4 : bpl;
        const int lineStep = stage == 0 ? bpl : 4;
        for (int line = 0; line < lines; ++line) {
            uchar *base = bits + line * lineStep;
            for (int pass = 0; pass < 3; ++pass) {
                // With an even radius the first window reaches one pixel further right and the
                // second one pixel further left, so the two shifts cancel and the shadow stays
                // centred on the shape.
                const int left = pass == 0 ? dmin : dmax;
                const int right = pass == 1 ? dmin : dmax;
                const int n = left + 1 + right;
                // This is 1024 / n rounded up, so that a window full of 255 does not drop below
                // 255: for n = 5 the factor is 205, and 1275 * 205 >> 10 is 255. It can overshoot:
                // for n = 129 the factor is 8, and 32895 * 8 >> 10 is 256. Hence the cap at 255
                // below, without which uchar would wrap 256 to 0.
                const int reciprocal = (1024 + n - 1) / n;
                std::vector<int> s(dim);
                for (int i = 0; i < dim; ++i)
                    s[i] = base[i * step + chain[pass]];
                for (int i = 0; i < dim; ++i) {
                    int sum = 0;
                    // Positions beyond either end of the line repeat its first or last value, so
                    // an opaque image does not fade at its borders.
                    for (int k = i - left; k <= i + right; ++k)
                        sum += s[std::min(std::max(k, 0), dim - 1)];
                    base[i * step + chain[pass + 1]] = uchar(std::min(255, (sum * reciprocal) >> 10));
                }
            }
        }
    }
    // Source-in keeps the blurred alpha, multiplied by that of the colour, and replaces the
    // scratch values in the colour bytes. The mode stays set on the painter afterwards.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
}

// Shapes in a 32-bit image; colours vary so that only the alpha carries the
// shape.
QImage shape(const QString &name, QVector<uchar> *storage)
{
    // The fixed seed makes two calls with the same name return equal images, which the comparison
    // needs because each blur gets an image from its own call.
    QRandomGenerator random(42);
    const auto noise = [&](QImage &image, bool randomAlpha) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                image.setPixel(x, y, qRgba(random.bounded(256), random.bounded(256), random.bounded(256),
                                           randomAlpha ? random.bounded(256) : qAlpha(p)));
            }
        }
    };
    if (name == QLatin1String("padded rows")) {
        // Rows further apart than the pixels need.
        const int w = 23, h = 17, bpl = 23 * 4 + 12;
        // This image uses the bytes of storage without owning them, so the caller's vector must
        // outlive it. A row holds 23 * 4 = 92 bytes of pixels and 12 of padding, 104 in all. The
        // other shapes do not touch storage.
        storage->fill(0, bpl * h);
        QImage image(storage->data(), w, h, bpl, QImage::Format_ARGB32);
        noise(image, true);
        return image;
    }
    const QSize size = name == QLatin1String("wider than the window") ? QSize(600, 12)
                     : name == QLatin1String("large noise") ? QSize(133, 71)
                                                            : QSize(41, 29);
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the partial shapes need transparent surroundings.
    image.fill(Qt::transparent);
    if (name == QLatin1String("opaque")) {
        image.fill(Qt::white);
    } else if (name == QLatin1String("edge")) {
        // The painter ends with this branch, before noise() writes to the same image.
        QPainter p(&image);
        p.fillRect(0, 0, 15, 12, Qt::black);
    } else if (name == QLatin1String("single pixel")) {
        image.setPixel(20, 14, qRgba(0, 0, 0, 255));
    } else if (name == QLatin1String("wider than the window")) {
        QPainter p(&image);
        // Opaque from x = 5 to x = 594 over the full height, so that only the horizontal stage
        // meets an edge.
        p.fillRect(5, 0, 590, 12, Qt::black);
    } else if (name.endsWith(QLatin1String("noise"))) {
        noise(image, true);
        return image;
    } else if (name == QLatin1String("rounded")) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(5, 5, 31, 19), 5, 5);
    }
    noise(image, false);
    return image;
}

// The image is taken by value: QImage shares its data until someone writes, so the caller's pixels
// survive. The painter is open during the blur because the blur fills through it, and it is ended
// before the return so that the image is not handed over with a painter still attached.
QImage shadowed(QImage image, int radius, const QColor &color,
                const std::function<void(QImage &, int, QPainter &, const QColor &)> &blur)
{
    QPainter painter(&image);
    blur(image, radius, painter, color);
    painter.end();
    return image;
}

} // namespace

// windowClassShadow() has to see a plain menu before any ZPMenu exists; popupSixPixelsHigher() and
// menuLook() both create one and so have to come later.
class tst_ZPMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First: the class style is shared by every menu.
    void windowClassShadow();
    void shadowMatchesTheDirectSum_data();
    void shadowMatchesTheDirectSum();
    void shadowEdgeCases();
    void shadowOutsideItsDomain();
    void popupSixPixelsHigher();
    void menuLook();
    void bulkActions_data();
    void bulkActions();
};

// Eight shapes times six radii give 48 rows, plus two with other colours. The radii cover the
// window of one pixel (0 and 1), an even and an odd width (2 and 5), the upper limit (128) and a
// value beyond it (300).
void tst_ZPMenu::shadowMatchesTheDirectSum_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QColor>("color");
    const QStringList shapes = {"opaque", "edge", "single pixel", "wider than the window", "noise", "large noise",
                                "rounded", "padded rows"};
    for (const QString &name : shapes) {
        for (const int radius : {0, 1, 2, 5, 128, 300}) {
            QTest::addRow("%s, radius %d", qPrintable(name), radius) << name << radius << QColor(Qt::black);
        }
    }
    QTest::newRow("rounded, radius 6, translucent red") << "rounded" << 6 << QColor(255, 0, 0, 128);
    QTest::newRow("noise, radius 3, blue") << "noise" << 3 << QColor(0, 0, 255);
}

void tst_ZPMenu::shadowMatchesTheDirectSum()
{
    QFETCH(QString, shape);
    QFETCH(int, radius);
    QFETCH(QColor, color);
    // Each image gets its own vector; with a shared one the second call would refill the bytes
    // under the first image.
    QVector<uchar> a, b;
    // The leading :: is needed because QFETCH has declared a local variable named shape, which
    // hides the function.
    const QImage source = shape.isEmpty() ? QImage() : ::shape(shape, &a);
    QImage expectedInput = ::shape(shape, &b);
    const QImage actual = shadowed(source, radius, color, GuiFunc::shadow);
    const QImage expected = shadowed(expectedInput, radius, color, directSumShadow);
    QCOMPARE(actual.size(), expected.size());
    for (int y = 0; y < actual.height(); ++y) {
        // Only width * 4 bytes of a row are compared, as padding at its end carries no pixels.
        QVERIFY2(memcmp(actual.constScanLine(y), expected.constScanLine(y), size_t(actual.width()) * 4) == 0,
                 qPrintable(QStringLiteral("row %1").arg(y)));
    }
}

void tst_ZPMenu::shadowEdgeCases()
{
    QVector<uchar> storage;
    // Radius 0 keeps the alpha.
    const QImage noise = shape(QStringLiteral("noise"), &storage);
    const QImage unblurred = shadowed(noise, 0, Qt::black, GuiFunc::shadow);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            QCOMPARE(qAlpha(unblurred.pixel(x, y)), qAlpha(noise.pixel(x, y)));
    }
    // An opaque image stays opaque, edges included.
    const QImage opaque = shadowed(shape(QStringLiteral("opaque"), &storage), 64, Qt::black, GuiFunc::shadow);
    // With radius 64 the last window is 65 pixels wide and its factor is 16: 255 * 65 * 16 >> 10
    // is 258, so opacity here depends on the cap at 255 as well as on the repeated border values.
    for (int y = 0; y < opaque.height(); ++y) {
        for (int x = 0; x < opaque.width(); ++x)
            QCOMPARE(opaque.pixel(x, y), qRgba(0, 0, 0, 255));
    }
    // Inside an opaque area wider than the three windows together the alpha
    // stays 255.
    for (const int radius : {1, 5, 64, 128, 300}) {
        // At radius 128 the three windows reach 63 + 64 + 64 = 191 pixels to the left and as many
        // to the right. From x = 300 that is 109 to 491, well inside the opaque stretch from 5 to
        // 594.
        const QImage wide = shadowed(shape(QStringLiteral("wider than the window"), &storage), radius, Qt::black,
                                     GuiFunc::shadow);
        QCOMPARE(qAlpha(wide.pixel(300, 6)), 255);
    }
    // Above 128 blurs as 128.
    const QImage single = shape(QStringLiteral("single pixel"), &storage);
    QCOMPARE(shadowed(single, 300, Qt::black, GuiFunc::shadow), shadowed(single, 128, Qt::black, GuiFunc::shadow));
    // The painter stays in source-in mode.
    QImage image = single;
    // A caller that goes on drawing with the same painter has to set its own composition mode
    // first.
    QPainter painter(&image);
    GuiFunc::shadow(image, 3, painter, Qt::black);
    QCOMPARE(painter.compositionMode(), QPainter::CompositionMode_SourceIn);
}

// Negative radii blur as 0; images without pixels or of another depth are
// left alone.
void tst_ZPMenu::shadowOutsideItsDomain()
{
    QVector<uchar> storage;
    const QImage noise = shape(QStringLiteral("noise"), &storage);
    QCOMPARE(shadowed(noise, -7, Qt::black, GuiFunc::shadow), shadowed(noise, 0, Qt::black, GuiFunc::shadow));

    // A width of 0 yields a null image, and the painter is never begun, so there is nothing to
    // blur and nothing to fill.
    QImage empty(0, 10, QImage::Format_ARGB32);
    QPainter nowhere;
    GuiFunc::shadow(empty, 5, nowhere, Qt::black);
    QVERIFY(empty.isNull());

    // This format has one byte per pixel. Stepping through its rows of 20 pixels four bytes at a
    // time would run past their ends, and the closing fill would turn the 77s black.
    QImage grey(20, 10, QImage::Format_Grayscale8);
    grey.fill(77);
    const QImage before = grey;
    QPainter greyPainter(&grey);
    GuiFunc::shadow(grey, 5, greyPainter, Qt::black);
    greyPainter.end();
    QCOMPARE(grey, before);
}

// A popup asked for at y = 100 lands at 94 while x is unchanged. The opacity is compared with a
// margin because 0.95 * 255 is 242.25, and 242 / 255 reads back as about 0.949.
void tst_ZPMenu::popupSixPixelsHigher()
{
    ZPMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.addAction(QStringLiteral("Close"));
    QCOMPARE(menu.contentsMargins(), QMargins(3, 3, 2, 3));
    QVERIFY(menu.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(menu.windowFlags() & Qt::Popup);
    QVERIFY(menu.testAttribute(Qt::WA_TranslucentBackground));
    // Kept in 8 bits.
    QVERIFY(qAbs(menu.windowOpacity() - 0.95) < 0.005);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QCOMPARE(menu.pos(), QPoint(100, 94));
    menu.close();
}

void tst_ZPMenu::windowClassShadow()
{
    // The classes live below the test's platform root: start from none.
    const QString classes = qEnvironmentVariable("ZPCORE_PLATFORM_ROOT") + QStringLiteral("/WindowClasses");
    QVERIFY(QDir(classes).removeRecursively());

    // winId() creates the native window without showing it, which is enough to query its class.
    QMenu plain;
    const HWND plainWindow = reinterpret_cast<HWND>(plain.winId());
    // This has to be read before the ZPMenu below is created, since that clears the bit for plain
    // menus too.
    QVERIFY(GetClassLongW(plainWindow, GCL_STYLE) & CS_DROPSHADOW);
    QWidget window;
    const HWND topLevel = reinterpret_cast<HWND>(window.winId());
    const DWORD windowStyle = GetClassLongW(topLevel, GCL_STYLE);

    ZPMenu menu;
    const HWND menuWindow = reinterpret_cast<HWND>(menu.winId());
    QCOMPARE(GetClassLongW(menuWindow, GCL_STYLE) & CS_DROPSHADOW, DWORD(0));
    QVERIFY(GetClassLongW(menuWindow, GCL_STYLE) & CS_SAVEBITS);
    // Shared by every window of the class, and only by them.
    QCOMPARE(GetClassLongW(plainWindow, GCL_STYLE) & CS_DROPSHADOW, DWORD(0));
    QCOMPARE(GetClassLongW(topLevel, GCL_STYLE), windowStyle);
    // The style is also kept in a file named after the class, as decimal text.
    QFile stored(classes + QStringLiteral("/popup"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll().toUInt() & CS_DROPSHADOW, 0u);

    // Unknown windows and indexes have no class long.
    QCOMPARE(GetClassLongW(nullptr, GCL_STYLE), DWORD(0));
    QCOMPARE(GetClassLongW(menuWindow, -12), DWORD(0));
    QCOMPARE(SetClassLongW(reinterpret_cast<HWND>(quintptr(0xdead)), GCL_STYLE, 0), DWORD(0));
    // The call on the unknown handle tried to write 0; the menu's class must not have taken it.
    QCOMPARE(GetClassLongW(menuWindow, GCL_STYLE) & CS_SAVEBITS, DWORD(CS_SAVEBITS));
}

// Renders an open menu and samples the body, the shadow around it and a corner. The style sheet
// belongs to the whole application, so it is taken off again at the end for the tests that follow.
void tst_ZPMenu::menuLook()
{
    qApp->setStyleSheet(ZPCore::Stylesheets::initial);
    ZPMenu menu;
    QAction *first = menu.addAction(QIcon(QStringLiteral("://resources/images/button_refresh.png")), QStringLiteral("Refresh"));
    QAction *backUp = menu.addAction(QStringLiteral("Back up"));
    menu.addSeparator();
    QMenu *more = menu.addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("Exchange"));
    menu.addAction(QStringLiteral("Log in"))->setEnabled(false);
    menu.popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(first);

    const QImage look = ZPTest::render(&menu);
    ZPTest::saveScreenshot(look, QStringLiteral("menu"));
    const int w = look.width();
    const int h = look.height();
    // The samples are taken level with the second entry, because the first is the active one and
    // may be drawn highlighted.
    const int middle = menu.actionGeometry(backUp).center().y();
    // Body: light grey inside the rounded shape (5, 5, w - 10, h - 10).
    ZP_COMPARE_COLOR(QColor::fromRgba(look.pixel(6, middle)), QColor("#f3f3f3"), 0);
    // The body covers the columns 5 to w - 6, so 6 and w - 7 lie one pixel inside it on either
    // side.
    ZP_COMPARE_COLOR(QColor::fromRgba(look.pixel(w - 7, middle)), QColor("#f3f3f3"), 0);
    // Shadow: black, fading out towards the window's edge, reaching it.
    for (const QPoint &p : {QPoint(0, middle), QPoint(w - 1, middle), QPoint(w / 2, 0), QPoint(w / 2, h - 1)}) {
        const QColor c = QColor::fromRgba(look.pixel(p));
        QVERIFY2(c.alpha() > 0 && c.alpha() < 128, qPrintable(c.name(QColor::HexArgb)));
        // rgb() reports full alpha in its top byte, so that byte is masked off before the
        // comparison with black.
        QCOMPARE(c.rgb() & 0xffffff, QRgb(0));
    }
    QVERIFY(qAlpha(look.pixel(2, middle)) > qAlpha(look.pixel(0, middle)));
    QVERIFY(qAlpha(look.pixel(4, middle)) > qAlpha(look.pixel(2, middle)));
    // The corners are the shadow's weakest.
    QVERIFY(qAlpha(look.pixel(0, 0)) < qAlpha(look.pixel(0, middle)));
    menu.close();
    qApp->setStyleSheet(QString());
}

void tst_ZPMenu::bulkActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("count");
    for (const char *action : {"setEnabled", "setVisible", "setProperty", "polish"}) {
        QTest::addRow("%s, three widgets", action) << QString::fromLatin1(action) << 3;
        // An empty list must be accepted; the checks over the list then do nothing and those on
        // the bystander remain.
        QTest::addRow("%s, empty list", action) << QString::fromLatin1(action) << 0;
    }
}

void tst_ZPMenu::bulkActions()
{
    QFETCH(QString, action);
    QFETCH(int, count);

    QWidget window;
    window.setStyleSheet(QStringLiteral("QLineEdit[state='error'] {border:1px solid #e68585}"));
    QList<QWidget *> widgets;
    for (int i = 0; i < count; ++i)
        widgets << new QLineEdit(&window);
    // A sibling that is not in the list, to show that the helpers change the listed widgets and
    // not the children of the window at large.
    auto *bystander = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    if (action == QLatin1String("setEnabled")) {
        ZPCore::BulkAction::setEnabled(widgets, false);
        for (QWidget *w : widgets)
            QVERIFY(!w->isEnabled());
    } else if (action == QLatin1String("setVisible")) {
        ZPCore::BulkAction::setVisible(widgets, false);
        // isHidden() tells that the widget itself was hidden, whereas isVisible() would also be
        // false under a hidden parent.
        for (QWidget *w : widgets)
            QVERIFY(w->isHidden());
    } else if (action == QLatin1String("setProperty")) {
        ZPCore::BulkAction::setProperty(widgets, "state", QStringLiteral("error"));
        for (QWidget *w : widgets)
            QCOMPARE(w->property("state").toString(), QStringLiteral("error"));
    } else {
        // Setting a property does not make Qt match the style sheet's [state='error'] selector
        // anew. The red left border, sampled at half height, appears once the widgets are polished
        // again.
        for (QWidget *w : widgets)
            w->setProperty("state", QStringLiteral("error"));
        ZPCore::BulkAction::polish(widgets);
        for (QWidget *w : widgets)
            ZP_COMPARE_COLOR(QColor(ZPTest::render(w).pixel(0, w->height() / 2)), QColor("#e68585"), 0);
    }
    QVERIFY(bystander->isEnabled());
    QVERIFY(bystander->isVisible());
    QVERIFY(!bystander->property("state").isValid());
}

// The .moc file included next holds the meta-object code for the Q_OBJECT class, which is needed
// here because the class is declared in a .cpp file.
ZPTEST_WIDGET_MAIN(tst_ZPMenu)
#include "tst_zpmenu.moc"
