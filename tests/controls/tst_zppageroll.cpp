/*
 * Tests a carousel that fades from one picture to the next, by button, by timer or after
 * downloading its pictures. Each picture is a single colour, so the colour in the middle of the
 * label tells which one is shown. Most tests start a step, stop the fade's timer and call the fade
 * slot by hand, which makes the result independent of timing. A whole fade takes 15 such ticks:
 * seven down, seven up and one that stops the timer. The pictures and the local HTTP server are
 * set up once in initTestCase() and shared by the tests.
 */
#include "widgettest.h"

#include <support/httptestserver.h>
#include <support/nginxserver.h>

#include <zpcore/controls/zppagerollwidget.h>
#include <zpcore/controls/zppushbutton.h>

#include <QtCore/QBuffer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

using namespace ZPControl;
using ZPTest::HttpTestServer;

namespace {

// The three colours are far apart and are compared exactly, which works because PNG is lossless
// and scaling a plain area does not change its colour.
const QColor red(255, 0, 0);
const QColor green(0, 160, 0);
const QColor blue(0, 0, 255);

QByteArray pngOf(const QColor &colour)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The file is closed when the function returns, so the bytes are on disk before the caller uses
// the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

QLabel *pictureLabel(ZPPageRollWidget &roll)
{
    return roll.findChild<QLabel *>();
}

// The colour of the picture the label shows (its window brush), or an
// invalid colour when the brush carries no picture.
QColor shownColour(ZPPageRollWidget &roll)
{
    // texture() is null when the brush is a plain colour, which is how a missing picture is
    // recognised.
    const QPixmap pixmap = pictureLabel(roll)->palette().brush(QPalette::Active, QPalette::Window).texture();
    if (pixmap.isNull())
        return QColor();
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

qreal opacity(ZPPageRollWidget &roll)
{
    // The cast is unchecked: the label must carry an opacity effect, as it does in these tests
    // from construction on.
    return static_cast<QGraphicsOpacityEffect *>(pictureLabel(roll)->graphicsEffect())->opacity();
}

// The fade's timer is recognised by its interval of 50 ms, so no other timer of the widget may use
// that interval. The result is null when there is none.
QTimer *fadeTimer(ZPPageRollWidget &roll)
{
    for (QTimer *timer : roll.findChildren<QTimer *>())
        if (timer->interval() == 50)
            return timer;
    return nullptr;
}

ZPPushButton *button(ZPPageRollWidget &roll, const QString &text)
{
    for (ZPPushButton *b : roll.findChildren<ZPPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A left click where a person clicks: at a point of the window, received by
// whichever widget lies topmost there.
void clickInWindow(QWidget *widget, const QPoint &pos)
{
    // The event goes to the native window and not to the widget, so a widget lying on top of the
    // wanted one would receive the click and the test would notice.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(widget->window(), pos));
}

// Runs one tick of the fade by hand (the timer is stopped so that it
// cannot tick on its own in between).
void tick(ZPPageRollWidget &roll)
{
    // The slot is called by name and runs before invokeMethod() returns, as the widget lives in
    // the same thread. The check fails if there is no slot of that name.
    QVERIFY(QMetaObject::invokeMethod(&roll, "onfadeIn_fadeOut"));
}

} // namespace

class tst_ZPPageRoll : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void construction();
    void buttonPlaces_data();
    void buttonPlaces();
    void fadeSteps_data();
    void fadeSteps();
    void stepDuringFade();
    void realTimeFade();
    void automaticMode();
    void unreadablePictures();
    void clicked_data();
    void clicked();
    void downloads_data();
    void downloads();
    void downloadFromNginx();

private:
    QTemporaryDir m_dir;
    QString m_red, m_green, m_blue;
    HttpTestServer m_server;
};

void tst_ZPPageRoll::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_red = writeFile(m_dir, QStringLiteral("red.png"), pngOf(red));
    m_green = writeFile(m_dir, QStringLiteral("green.png"), pngOf(green));
    m_blue = writeFile(m_dir, QStringLiteral("blue.png"), pngOf(blue));
    QVERIFY(m_server.listen());
    HttpTestServer::Resource png;
    png.contentType = "image/png";
    png.body = pngOf(green);
    m_server.setResource("/green.png", png);
    png.body = pngOf(blue);
    m_server.setResource("/blue.png", png);
    png.body = QByteArray("this is no picture at all");
    m_server.setResource("/broken.png", png);
}

void tst_ZPPageRoll::construction()
{
    // The constructor takes the height before the width: 200, 400 makes a widget 400 wide and 200
    // high.
    ZPPageRollWidget roll(m_red, 200, 400, nullptr);
    QCOMPARE(roll.size(), QSize(400, 200));
    QCOMPARE(roll.minimumSize(), QSize(400, 200));
    QCOMPARE(roll.maximumSize(), QSize(400, 200));
    QCOMPARE(pictureLabel(roll)->minimumSize(), QSize(400, 200));
    QVERIFY(roll.testAttribute(Qt::WA_TranslucentBackground));
    QVERIFY(pictureLabel(roll)->autoFillBackground());
    QCOMPARE(opacity(roll), 1.0);
    QCOMPARE(shownColour(roll), red);
    QVERIFY(!button(roll, QStringLiteral("<"))->isHidden());
    QVERIFY(!button(roll, QStringLiteral(">"))->isHidden());
    QVERIFY(!fadeTimer(roll)->isActive());
    // The picture is scaled to the label once, ignoring its aspect ratio.
    const QPixmap pixmap = pictureLabel(roll)->palette().brush(QPalette::Window).texture();
    QCOMPARE(pixmap.size(), QSize(400, 200));
    QVERIFY(roll.setBackPic(m_green));
    QCOMPARE(shownColour(roll), green);
}

// The buttons are placed in fractions of the widget, rounded down: x at 1/20 or 3/4 of the width,
// y at 4/5 of the height, 1/5 wide and 1/10 high. For 333 x 177 that gives 16, 249, 141, 66 and 17
// from 16.65, 249.75, 141.6, 66.6 and 17.7.
void tst_ZPPageRoll::buttonPlaces_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("previous");
    QTest::addColumn<QRect>("next");
    QTest::newRow("400 x 200") << QSize(400, 200) << QRect(20, 160, 80, 20) << QRect(300, 160, 80, 20);
    QTest::newRow("333 x 177") << QSize(333, 177) << QRect(16, 141, 66, 17) << QRect(249, 141, 66, 17);
    QTest::newRow("250 x 150") << QSize(250, 150) << QRect(12, 120, 50, 15) << QRect(187, 120, 50, 15);
}

void tst_ZPPageRoll::buttonPlaces()
{
    QFETCH(QSize, size);
    QFETCH(QRect, previous);
    QFETCH(QRect, next);

    // Fixed size from the constructor.
    ZPPageRollWidget fixed(m_red, size.height(), size.width(), nullptr);
    fixed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fixed));
    QCOMPARE(button(fixed, QStringLiteral("<"))->geometry(), previous);
    QCOMPARE(button(fixed, QStringLiteral(">"))->geometry(), next);

    // Size left to the layout: the buttons follow each resize.
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // A height and width of -1 leave the size to the layout instead of fixing it.
    auto *roll = new ZPPageRollWidget(m_red, -1, -1, &window);
    layout->addWidget(roll);
    window.resize(600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(roll->size(), QSize(600, 300));
    QCOMPARE(button(*roll, QStringLiteral(">"))->geometry(), QRect(450, 240, 120, 30));
    // The minimum sizes are lifted first, as they would otherwise keep the widget from shrinking
    // below the size it has reached.
    roll->setMinimumSize(0, 0);
    window.setMinimumSize(0, 0);
    roll->resize(size);
    // No waiting is needed here: a visible widget gets its resize event within resize() itself.
    QCOMPARE(button(*roll, QStringLiteral("<"))->geometry(), previous);
    QCOMPARE(button(*roll, QStringLiteral(">"))->geometry(), next);
    QCOMPARE(pictureLabel(*roll)->minimumSize(), size);
}

// after is the picture expected once the fade has passed its darkest point. With a single picture
// the step leads back to the same one, and the fade runs all the same.
void tst_ZPPageRoll::fadeSteps_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("press");
    QTest::addColumn<QColor>("after");
    QTest::newRow("three pictures, next") << 3 << ">" << green;
    QTest::newRow("three pictures, previous wraps to the third") << 3 << "<" << blue;
    QTest::newRow("one picture, next runs a whole fade to it") << 1 << ">" << red;
    QTest::newRow("one picture, previous") << 1 << "<" << red;
}

void tst_ZPPageRoll::fadeSteps()
{
    QFETCH(int, pictures);
    QFETCH(QString, press);
    QFETCH(QColor, after);

    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    if (pictures == 3) {
        roll.addPic(m_green);
        roll.addPic(m_blue);
    }
    QCOMPARE(shownColour(roll), red);
    roll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&roll));
    ZPPushButton *b = button(roll, press);
    clickInWindow(b, b->rect().center());
    QTimer *timer = fadeTimer(roll);
    QVERIFY(timer->isActive());
    // From here on the fade advances only through tick(), so each value can be checked without a
    // race against the timer.
    timer->stop();

    // The values a 32-bit float takes when 0.1 is taken off and added back.
    const QList<double> expected{0.9, 0.8, 0.7, 0.6, 0.5, 0.39999992, 0.29999992,
                                 0.39999992, 0.49999991, 0.59999990, 0.69999993, 0.79999995, 0.89999998, 1.0};
    // Ticks 1 to 7 fade out and ticks 8 to 14 fade in. The picture is exchanged on tick 7, when
    // the opacity has come down to 0.3 and the change is least visible.
    for (int i = 0; i < expected.size(); ++i) {
        tick(roll);
        const QByteArray where = QByteArray::number(i + 1);
        QVERIFY2(qAbs(opacity(roll) - expected.at(i)) < 1e-6,
                 (where + " " + QByteArray::number(opacity(roll), 'g', 10)).constData());
        QVERIFY2(shownColour(roll) == (i + 1 >= 7 ? after : red) || pictures == 1, where.constData());
        if (i + 1 == 7 && pictures == 3) {
            const QImage between = ZPTest::render(&roll);
            ZPTest::saveScreenshot(between, QStringLiteral("carousel-between"));
        }
    }
    QVERIFY(opacity(roll) < 0.4 + 1e-6 || qFuzzyCompare(opacity(roll), 1.0));
    QCOMPARE(opacity(roll), 1.0);
    // The timer is started again because it was stopped by hand above; otherwise the check that
    // the last tick stops it would prove nothing.
    timer->start();
    tick(roll);
    QVERIFY(!timer->isActive());
    QCOMPARE(opacity(roll), 1.0);
    QCOMPARE(shownColour(roll), after);

    // The next step starts from full opacity again.
    clickInWindow(b, b->rect().center());
    fadeTimer(roll)->stop();
    tick(roll);
    QVERIFY(qAbs(opacity(roll) - 0.9) < 1e-6);
}

// Ten ticks are seven down to 0.3 and three up again, so the opacity is about 0.6 when the second
// step arrives. The next tick must give 0.5, not 0.9 and not 0.7: the fade turns round without a
// jump.
void tst_ZPPageRoll::stepDuringFade()
{
    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.addPic(m_green);
    roll.addPic(m_blue);
    QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
    fadeTimer(roll)->stop();
    for (int i = 0; i < 10; ++i)
        tick(roll);
    QCOMPARE(shownColour(roll), green);
    const qreal reached = opacity(roll);
    QVERIFY(reached > 0.5 && reached < 0.9);
    // A further step fades out again from where the fade had got to.
    QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
    fadeTimer(roll)->stop();
    tick(roll);
    QVERIFY(qAbs(opacity(roll) - (reached - 0.1)) < 1e-6);
    // The picture changes on the tick that takes the opacity below 0.3, so the loop stops just
    // after the change.
    while (opacity(roll) >= 0.3)
        tick(roll);
    QCOMPARE(shownColour(roll), blue);
}

// Here the timer itself drives the fade. Its 15 ticks of 50 ms take about 0.75 seconds, and the
// limits of 10 seconds leave room for a slow machine.
void tst_ZPPageRoll::realTimeFade()
{
    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.addPic(m_green);
    roll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&roll));
    QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(roll), green, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!fadeTimer(roll)->isActive(), 10000);
    QCOMPARE(opacity(roll), 1.0);
}

// Automatic mode hides the step buttons and moves on by itself, past the last picture back to the
// first. With a single picture it must not even start a fade.
void tst_ZPPageRoll::automaticMode()
{
    ZPPageRollWidget single(m_red, 120, 200, nullptr);
    single.setIsAuto(true, 30);
    QVERIFY(button(single, QStringLiteral("<"))->isHidden());
    QVERIFY(button(single, QStringLiteral(">"))->isHidden());
    QTest::qWait(150);
    // One picture: automatic mode does nothing.
    QVERIFY(!fadeTimer(single)->isActive());
    QCOMPARE(opacity(single), 1.0);

    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.addPic(m_green);
    roll.addPic(m_blue);
    roll.setIsAuto(true, 100);
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(roll), green, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(roll), blue, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownColour(roll), red, 10000);
    roll.setIsAuto(false, 100);
    QVERIFY(!button(roll, QStringLiteral("<"))->isHidden());
    QVERIFY(!button(roll, QStringLiteral(">"))->isHidden());
    // Switching the mode off may catch a fade under way, so the test lets it finish before it
    // notes the picture that has to stay.
    QTRY_VERIFY_WITH_TIMEOUT(!fadeTimer(roll)->isActive(), 10000);
    const QColor settled = shownColour(roll);
    QTest::qWait(300);
    QCOMPARE(shownColour(roll), settled);
}

// Pictures that cannot be read keep their place in the sequence and show the first picture
// instead. The order is red, missing, garbage, blue, so three steps show red, red and blue.
void tst_ZPPageRoll::unreadablePictures()
{
    const QString garbage = writeFile(m_dir, QStringLiteral("garbage.png"), QByteArray("not a picture"));
    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.addPic(m_dir.filePath(QStringLiteral("missing.png")));
    roll.addPic(garbage);
    roll.addPic(m_blue);
    for (const QColor &colour : {red, red, blue}) {
        QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
        fadeTimer(roll)->stop();
        for (int i = 0; i < 15; ++i)
            tick(roll);
        QCOMPARE(shownColour(roll), colour);
    }
    // Neither the picture nor the first one can be read: an empty background.
    ZPPageRollWidget nothing(garbage, 120, 200, nullptr);
    // setBackPic() returns true even though there is nothing to show; the brush then carries no
    // picture and shownColour() gives an invalid colour.
    QVERIFY(nothing.setBackPic(m_dir.filePath(QStringLiteral("missing.png"))));
    QCOMPARE(shownColour(nothing), QColor());
    nothing.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nothing));
    // Nothing is compared here; painting without a picture just has to work.
    ZPTest::render(&nothing);
}

void tst_ZPPageRoll::clicked_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<QColor>("after");
    QTest::newRow("on the picture") << QString() << true << red;
    QTest::newRow("on the previous button") << "<" << false << blue;
    QTest::newRow("on the next button") << ">" << false << green;
}

// A click on the picture is the carousel's click; the step buttons lie on
// top of the picture, are seen there and step.
void tst_ZPPageRoll::clicked()
{
    QFETCH(QString, target);
    QFETCH(bool, clicked);
    QFETCH(QColor, after);

    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.addPic(m_green);
    roll.addPic(m_blue);
    roll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&roll));
    QWidget *widget = target.isEmpty() ? static_cast<QWidget *>(pictureLabel(roll)) : button(roll, target);
    // The widget is 200 x 120, which puts the buttons at y = 96 to 107. The point (100, 30) is
    // therefore on the picture and clear of both.
    const QPoint centre = target.isEmpty() ? QPoint(100, 30) : widget->geometry().center();
    // childAt() returns the topmost child, so this fails if the picture lies over a button.
    QCOMPARE(roll.childAt(centre), widget);
    if (!target.isEmpty()) {
        const QImage image = ZPTest::render(&roll);
        ZPTest::saveScreenshot(image, QStringLiteral("carousel-buttons"));
        // Inside the button's border, beside its text.
        const QPoint inside = widget->geometry().topLeft() + QPoint(4, widget->height() / 2);
        // The pixel in the whole carousel must equal the one in the button rendered alone, which
        // shows that the picture does not cover the button.
        ZP_COMPARE_COLOR(image.pixelColor(inside), ZPTest::render(widget).pixelColor(4, widget->height() / 2), 0);
    }

    QSignalSpy spy(&roll, &ZPWidget::clicked);
    clickInWindow(&roll, centre);
    QCOMPARE(spy.count(), clicked ? 1 : 0);
    // A click does one thing or the other: it is reported by the signal, or it starts a fade.
    QCOMPARE(fadeTimer(roll)->isActive(), !clicked);
    if (!clicked) {
        fadeTimer(roll)->stop();
        for (int i = 0; i < 15; ++i)
            tick(roll);
    }
    QCOMPARE(shownColour(roll), after);
}

// steps lists the picture after each press of the next button, starting from red. A download that
// fails ends the chain, so /blue.png is not requested and red stays alone. A file that does not
// decode does not end it: the sequence is then red, broken, green, and the broken place shows red.
void tst_ZPPageRoll::downloads_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QList<QByteArray>>("requested");
    QTest::addColumn<QList<QColor>>("steps");
    QTest::newRow("two addresses") << QStringList{"/green.png", "/blue.png"} << QString()
                                   << QList<QByteArray>{"/green.png", "/blue.png"}
                                   << QList<QColor>{green, blue, red};
    // The line feed at the end must not count as a further, empty address.
    QTest::newRow("a trailing line feed") << QStringList{"/blue.png"} << "\n" << QList<QByteArray>{"/blue.png"}
                                          << QList<QColor>{blue, red};
    QTest::newRow("a missing picture ends the chain")
        << QStringList{"/missing.png", "/blue.png"} << QString() << QList<QByteArray>{"/missing.png"}
        << QList<QColor>{red};
    QTest::newRow("a picture that does not decode")
        << QStringList{"/broken.png", "/green.png"} << QString() << QList<QByteArray>{"/broken.png", "/green.png"}
        << QList<QColor>{red, green, red};
}

void tst_ZPPageRoll::downloads()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, tail);
    QFETCH(QList<QByteArray>, requested);
    QFETCH(QList<QColor>, steps);

    QDir cache(QCoreApplication::applicationDirPath() + QStringLiteral("/cache/icon"));
    // A file left by an earlier row would satisfy the wait for the cached file below before the
    // download had happened. The server's list of requests is shared by the rows and is emptied
    // for the same reason.
    cache.removeRecursively();
    m_server.clearRequests();
    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    QStringList urls;
    for (const QString &path : paths)
        urls << m_server.url(path);
    roll.setUrlDownList(urls.join(QLatin1Char('\n')) + tail);

    // The list is built anew at each call, so the repeated comparison below sees requests that
    // arrive while it waits.
    auto requestedPaths = [&] {
        QList<QByteArray> seen;
        for (const HttpTestServer::Request &r : m_server.requests())
            seen << r.target;
        return seen;
    };
    QTRY_COMPARE_WITH_TIMEOUT(requestedPaths(), requested, 20000);
    const QString lastFile = cache.filePath(QString::fromLatin1(requested.last().mid(1)));
    // A request is recorded before its answer has been stored, so the test also waits for the last
    // file; mid(1) drops the leading slash to get its name in the cache. The missing picture
    // leaves no file to wait for.
    if (requested.last() != "/missing.png")
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(lastFile), 20000);
    // Nothing more is asked for later.
    QTest::qWait(300);
    QCOMPARE(requestedPaths(), requested);

    for (const QColor &colour : steps) {
        QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
        fadeTimer(roll)->stop();
        for (int i = 0; i < 15; ++i)
            tick(roll);
        QCOMPARE(shownColour(roll), colour);
    }
}

// Takes the same path with a separate web server that serves two files from a directory, and
// expects them in the order of the address list.
void tst_ZPPageRoll::downloadFromNginx()
{
    // Declared before the server, and so destroyed after it: the directory outlasts the server
    // object that uses it.
    QTemporaryDir root;
    writeFile(root, QStringLiteral("first.png"), pngOf(green));
    writeFile(root, QStringLiteral("second.png"), pngOf(blue));
    ZPTest::NginxServer nginx;
    QVERIFY2(nginx.start(root.path()), qPrintable(nginx.errorString()));
    ZPPageRollWidget roll(m_red, 120, 200, nullptr);
    roll.setUrlDownList(nginx.url(QStringLiteral("/first.png")) + QLatin1Char('\n')
                        + nginx.url(QStringLiteral("/second.png")));
    const QString cache = QCoreApplication::applicationDirPath() + QStringLiteral("/cache/icon/");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cache + QStringLiteral("second.png")), 20000);
    for (const QColor &colour : {green, blue}) {
        QMetaObject::invokeMethod(&roll, "onNextBtn_clicked");
        fadeTimer(roll)->stop();
        for (int i = 0; i < 15; ++i)
            tick(roll);
        QCOMPARE(shownColour(roll), colour);
    }
}

ZPTEST_WIDGET_MAIN(tst_ZPPageRoll)

#include "tst_zppageroll.moc"
