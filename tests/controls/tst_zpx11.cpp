/*
 * Checks widgets and window helpers against a live X display by comparing positions, pointer
 * reactions and pixels read back from the screen. The window system answers asynchronously, so a
 * test shows its window, waits for exposure, triggers a change and then polls until the expected
 * state arrives. The two animation tests freeze the animation, take the opacity from the widget's
 * graphics effect, work out the blended colour and wait for that colour on screen. They share the
 * helpers for reading a pixel, blending over white and polling. The pointer and the screen are
 * shared by all tests, so each one sets the pointer position it depends on.
 */
#include "widgettest.h"

#include <zpcore/controls/guifunc.h>
#include <zpcore/controls/zpdialog.h>
#include <zpcore/controls/zploading2.h>
#include <zpcore/controls/zpmenu.h>
#include <zpcore/controls/zppagerollwidget.h>
#include <zpcore/controls/zppushbutton.h>
#include <zpcore/controls/zptablewidget.h>
#include <zpcore/platform/windowmessages.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>

namespace {

// The pixel the X server shows at a point of the widget.
QColor onScreen(QWidget *widget, const QPoint &pos)
{
    // Window id 0 stands for the whole screen, so the pixel includes whatever other widgets or
    // windows lie on top.
    const QPoint global = widget->mapToGlobal(pos);
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// colour drawn with opacity over white.
QColor overWhite(const QColor &colour, qreal opacity)
{
    // Blue at opacity 0.4 gives red and green 1 + (0 - 1) * 0.4 = 0.6, blue 1, that is (153, 153,
    // 255).
    return ZPTest::mix(Qt::white, colour, opacity);
}

// The widget must already carry a QGraphicsOpacityEffect: the cast is unchecked and the pointer is
// used at once.
qreal opacityOf(QWidget *widget)
{
    return static_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect())->opacity();
}

// Processes events until the condition holds; false when it did not within
// the time-out.
template<typename Condition>
bool waitFor(Condition condition, int timeout = 10000)
{
    const QDeadlineTimer deadline(timeout);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // waiting. qWait runs the event loop, which lets timers, animations and repaints go on between
    // two tests of the condition.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

} // namespace

// Runs on a real X server (Xvfb, one 1920 x 1040 screen, no window manager):
// screens, the pointer and window positions are the window system's.
class tst_ZPX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void desktopRect();
    void centerWindow_data();
    void centerWindow();
    void hitTestWithThePointer_data();
    void hitTestWithThePointer();
    void dragMovesTheWindow();
    void menuOpensSixPixelsHigher();
    void tableRowFollowsThePointer();
    void carouselFadeOnScreen();
    void loadingPulseOnScreen();
};

// QtTest runs this first and skips the other tests when it fails. The fixed coordinates below hold
// only for this platform and screen size.
void tst_ZPX11::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1040));
}

void tst_ZPX11::desktopRect()
{
    QCursor::setPos(300, 200);
    // The pointer move goes through the X server, so the new position is polled for.
    QTRY_COMPARE(QCursor::pos(), QPoint(300, 200));
    QCOMPARE(ZPCore::GuiFunc::desktopRect(), QRect(0, 0, 1920, 1040));
}

// Odd differences show the rounding: (1040 - 301) / 2 = 369.5 is expected as 370, and (1920 - 401)
// / 2 = 759.5 as 760. A window as large as the screen lands at the origin.
void tst_ZPX11::centerWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("400 x 301") << QSize(400, 301) << QPoint(760, 370);
    QTest::newRow("401 x 300") << QSize(401, 300) << QPoint(760, 370);
    QTest::newRow("1920 x 1040") << QSize(1920, 1040) << QPoint(0, 0);
}

void tst_ZPX11::centerWindow()
{
    QFETCH(QSize, size);
    QFETCH(QPoint, expected);
    QDialog dialog;
    dialog.setWindowFlags(Qt::FramelessWindowHint);
    dialog.setFixedSize(size);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With no frame around the dialog, the expected position follows from its size alone.
    QCOMPARE(dialog.frameGeometry().size(), size);
    ZPCore::GuiFunc::centerWindow(&dialog);
    QTRY_COMPARE(dialog.pos(), expected);
}

// These are the two rows on either side of the caption's lower edge: 34 still belongs to it, 35 no
// longer does, with the title height set to 50.
void tst_ZPX11::hitTestWithThePointer_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("caption");
    QTest::newRow("row 34") << 34 << true;
    QTest::newRow("row 35") << 35 << false;
}

void tst_ZPX11::hitTestWithThePointer()
{
    QFETCH(int, row);
    QFETCH(bool, caption);

    struct Dialog : ZPControl::ZPDialog {
        bool hitTest(long *result)
        {
            // The message is zeroed apart from its type and carries no coordinates, so the point
            // under test is given by the real pointer alone.
            MSG message{};
            message.message = WM_NCHITTEST;
            return nativeEvent(ZP_NATIVE_MSG_EVENT_TYPE, &message, result);
        }
    } dialog;
    dialog.setTitleHeight(50);
    dialog.setGeometry(200, 150, 320, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint global = dialog.mapToGlobal(QPoint(100, row));
    QCursor::setPos(global);
    QTRY_COMPARE(QCursor::pos(), global);
    long result = 0;
    QCOMPARE(dialog.hitTest(&result), caption);
    // The result code is checked only when the event was handled; otherwise the return value false
    // is the whole answer.
    if (caption)
        QCOMPARE(result, long(HTCAPTION));
}

// Without a window manager the window system offers no move of its own: the
// dialog follows the pointer.
void tst_ZPX11::dragMovesTheWindow()
{
    ZPControl::ZPDialog dialog;
    dialog.setGeometry(200, 150, 320, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();
    const QPoint press(80, 20);
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, press);
    // The move is built by hand so that it reports the left button as held and a global position
    // shifted by (40, 25). That position is worked out before the dialog moves, so the dialog
    // should go from (200, 150) to (240, 175).
    QMouseEvent move(QEvent::MouseMove, press + QPoint(40, 25), dialog.mapToGlobal(press) + QPoint(40, 25),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, press + QPoint(40, 25));
    QTRY_COMPARE(dialog.pos(), start + QPoint(40, 25));
    ZPTest::saveScreenshot(dialog.grab().toImage(), QStringLiteral("dialog-on-x11"));
}

void tst_ZPX11::menuOpensSixPixelsHigher()
{
    ZPControl::ZPMenu menu;
    menu.addAction(QStringLiteral("Open"));
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QTRY_COMPARE(menu.pos(), QPoint(100, 94));
    menu.close();
}

// Rows light up from the window system's own motion and leave events.
void tst_ZPX11::tableRowFollowsThePointer()
{
    ZPControl::ZPTableWidget table;
    table.setWindowFlags(Qt::FramelessWindowHint);
    table.setRowCount(6);
    table.setColumnCount(2);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 2; ++column)
            table.setItem(row, column, new QTableWidgetItem(QStringLiteral("%1/%2").arg(row).arg(column)));
    table.setLoadingVisible(false);
    table.setGeometry(200, 200, 400, 400);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Gives the first row whose column 0 item has the hover flag set, or -1 when no row is lit.
    auto litRow = [&table] {
        for (int row = 0; row < table.rowCount(); ++row)
            if (table.item(row, 0)->data(ZPControl::ZPTableWidget::hoverRole).toBool())
                return row;
        return -1;
    };
    // The order goes down and then back up. The y of row * 45 + 20 falls inside a row 45 pixels
    // high: row 4 gives 200, between 180 and 224.
    for (int row : {1, 4, 2}) {
        QCursor::setPos(table.viewport()->mapToGlobal(QPoint(50, row * 45 + 20)));
        QTRY_COMPARE(litRow(), row);
    }
    // This point is outside the table, which ends before 600 both ways, so the last lit row has to
    // go dark.
    QCursor::setPos(900, 900);
    QTRY_COMPARE(litRow(), -1);
}

// Each tick of a real fade reaches the X server as the picture blended over
// what lies under the carousel. The fade timer is held after each tick until
// the frame is on screen, then let run again.
void tst_ZPX11::carouselFadeOnScreen()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    auto picture = [&dir](const QString &name, const QColor &colour) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        image.save(path);
        return path;
    };
    ZPTest::WhiteWindow window;
    auto *roll = new ZPControl::ZPPageRollWidget(picture(QStringLiteral("red.png"), red), 120, 200, &window);
    roll->addPic(picture(QStringLiteral("blue.png"), blue));
    roll->move(50, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLabel *label = roll->findChild<QLabel *>();
    QTimer *fade = nullptr;
    // The fade timer is recognised by its 50 ms interval; a different interval in the widget makes
    // the check below fail.
    for (QTimer *timer : roll->findChildren<QTimer *>())
        if (timer->interval() == 50)
            fade = timer;
    QVERIFY(label && fade);
    // Reads the middle pixel of the picture the label currently holds as its background texture,
    // before any opacity is applied. This tells which picture a frame belongs to.
    auto shownPicture = [label] {
        const QImage image = label->palette().brush(QPalette::Window).texture().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    const QPoint centre(100, 60);
    QTRY_COMPARE(onScreen(roll, centre), red);

    ZPControl::ZPPushButton *next = nullptr;
    for (auto *button : roll->findChildren<ZPControl::ZPPushButton *>())
        if (button->text() == QLatin1String(">"))
            next = button;
    QVERIFY(next);
    // The buttons show above the picture, and a click at one of them steps.
    const QPoint inside(4, next->height() / 2);
    const QColor buttonColour = ZPTest::render(next).pixelColor(inside);
    QTRY_COMPARE(onScreen(next, inside), buttonColour);
    // The click goes to the window, not to the button, so Qt itself picks the widget under that
    // point. A button covered by the picture would not receive it.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      next->mapTo(&window, next->rect().center()));
    QVERIFY(fade->isActive());

    QList<qreal> opacities;
    QList<QColor> pictures;
    qreal last = opacityOf(label);
    while (fade->isActive()) {
        QVERIFY(waitFor([&] { return opacityOf(label) != last || !fade->isActive(); }));
        // The last tick stops the timer and leaves the opacity as it is.
        if (opacityOf(label) == last)
            break;
        // Remembered before the stop, because a tick may change the opacity and end the fade at
        // once. Starting the timer again then would begin ticks the carousel had finished with.
        const bool running = fade->isActive();
        fade->stop();
        last = opacityOf(label);
        const QColor expected = overWhite(shownPicture(), last);
        // The tolerance of 3 per channel absorbs rounding in the blend.
        QVERIFY2(waitFor([&] { return ZPTest::near(onScreen(roll, centre), expected, 3); }),
                 qPrintable(QStringLiteral("opacity %1: %2 on screen instead of %3")
                                .arg(last)
                                .arg(onScreen(roll, centre).name(), expected.name())));
        opacities << last;
        pictures << shownPicture();
        if (running)
            fade->start();
    }
    // Down with the red picture, the turn below 0.4, up with the blue one.
    QVERIFY(opacities.size() >= 2);
    // The first blue frame marks the turn. At least one red frame must come before it, and the
    // last red one directly before it, so the pictures swap once and never back.
    const int turn = pictures.indexOf(blue);
    QVERIFY(turn > 0);
    QCOMPARE(pictures.lastIndexOf(red), turn - 1);
    for (int i = 1; i < turn; ++i)
        QVERIFY(opacities[i] < opacities[i - 1]);
    for (int i = turn + 1; i < opacities.size(); ++i)
        QVERIFY(opacities[i] > opacities[i - 1]);
    // The first blue frame is the faintest point of the fade, and the sequence must end fully
    // opaque.
    QVERIFY(opacities[turn] > 0.29 && opacities[turn] < 0.4);
    QCOMPARE(opacities.last(), 1.0);
    QCOMPARE(onScreen(roll, centre), blue);
    ZPTest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage(),
                           QStringLiteral("carousel-on-x11"));
}

// The pulsing logo's frames reach the X server at the opacity of the moment,
// between 0.3 and 0.8 both ways; hiding fades it out and leaves the window
// behind it.
void tst_ZPX11::loadingPulseOnScreen()
{
    const QImage logo(QStringLiteral("://resources/images/logo_64.png"));
    // The same point serves as a pixel of the logo and as a position in the widget, which requires
    // the logo to be drawn unscaled from the widget's corner. A logo that fails to load gives (-1,
    // -1) and stops the test here.
    const QPoint opaque = ZPTest::opaqueDarkPoint(logo);
    QVERIFY(opaque.x() >= 0);
    const QColor logoColour = logo.pixelColor(opaque);

    ZPTest::WhiteWindow window;
    auto *loading = new ZPLoading2(&window);
    loading->setGeometry(100, 60, 64, 64);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    loading->setVisible(true);
    auto *pulse = loading->findChild<QPropertyAnimation *>();
    QVERIFY(pulse);

    QList<qreal> opacities;
    for (int sample = 0; sample < 12; ++sample) {
        QTest::qWait(45);
        // Pausing holds the opacity still while the matching frame travels to the screen; resuming
        // carries on from the same place, so the samples follow one continuous pulse.
        pulse->pause();
        const qreal opacity = opacityOf(loading);
        const QColor expected = overWhite(logoColour, opacity);
        QVERIFY2(waitFor([&] { return ZPTest::near(onScreen(loading, opaque), expected, 3); }),
                 qPrintable(QStringLiteral("opacity %1: %2 on screen instead of %3")
                                .arg(opacity)
                                .arg(onScreen(loading, opaque).name(), expected.name())));
        opacities << opacity;
        pulse->resume();
    }
    // The margin of 1e-6 allows for floating-point error at the two ends of the range.
    for (qreal opacity : opacities)
        QVERIFY2(opacity > 0.3 - 1e-6 && opacity < 0.8 + 1e-6, qPrintable(QString::number(opacity)));
    bool rose = false;
    bool fell = false;
    // Neighbouring samples are compared, and one rise and one fall are enough to show that the
    // pulse runs both ways.
    for (int i = 1; i < opacities.size(); ++i) {
        rose = rose || opacities[i] > opacities[i - 1];
        fell = fell || opacities[i] < opacities[i - 1];
    }
    QVERIFY(rose && fell);

    loading->setVisible(false);
    // The widget becomes hidden only once its fade-out has ended, so this is polled, with a limit
    // longer than the default five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(loading->isHidden(), 10000);
    QTRY_COMPARE(onScreen(&window, loading->geometry().topLeft() + opaque), QColor(Qt::white));
}

// The test class is defined in this source file, so the moc output must be included here for its
// Q_OBJECT code to be built.
ZPTEST_WIDGET_MAIN(tst_ZPX11)
#include "tst_zpx11.moc"
