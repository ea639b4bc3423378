/*
 * Drives ZPDialog through its setters, hand-made window messages and mouse events, then checks
 * widget geometry, rendered pixels and whether a message was taken as handled. Most tests use one
 * 320 by 200 dialog whose panel lies 5 pixels inside the window, so panel coordinates are written
 * as 5 plus an offset. The dialog takes deployment settings from a license file beside the
 * program, so a test writes its keys before it constructs the dialog, and they are cleared before
 * the next test. Several setters show in the picture only after a resize, hence the small size
 * changes before some renderings.
 */
#include "widgettest.h"

#include <zpcore/controls/zpdialog.h>
#include <zpcore/controls/zpshadowwindow.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/consts.h>
#include <zpcore/platform/windowmessages.h>

#include <QtGui/QCursor>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using ZPControl::ZPDialog;

namespace {

// Opens the window-message hook to the test.
class Dialog : public ZPDialog
{
public:
    using ZPDialog::ZPDialog;

    // The message holds nothing but its number, so the cursor is moved first to convey the point,
    // given in the dialog's own coordinates. The return value says whether the dialog handled the
    // message; result has a meaning only then.
    bool hitTest(const QPoint &pos, long *result)
    {
        QCursor::setPos(mapToGlobal(pos));
        MSG message{};
        message.message = WM_NCHITTEST;
        return nativeEvent(ZP_NATIVE_MSG_EVENT_TYPE, &message, result);
    }

    bool nativeEventFor(MSG *message)
    {
        long result = 0;
        return nativeEvent(ZP_NATIVE_MSG_EVENT_TYPE, message, &result);
    }
};

// Must run before the dialog is constructed. A failed QVERIFY returns from this helper alone: the
// test is marked as failed, but its caller carries on.
void writeLicense(const char *name, const QString &value)
{
    ZPCore::Configure license(QCoreApplication::applicationDirPath() + QStringLiteral("/license"));
    QVERIFY(license.set(QLatin1String(name), value));
}

// Removes the three keys that the tests write. A test that writes a further key needs it listed
// here, or the value stays in the file for later tests.
void clearLicense()
{
    ZPCore::Configure license(QCoreApplication::applicationDirPath() + QStringLiteral("/license"));
    license.remove(QList<QString>{QStringLiteral("program_name"), QStringLiteral("customer_alias"),
                                  QStringLiteral("customer_logos")});
}

QToolButton *closeButtonOf(ZPDialog *dialog)
{
    return dialog->findChild<QToolButton *>(QStringLiteral("closeButton"));
}

QToolButton *minimiseButtonOf(ZPDialog *dialog)
{
    return dialog->findChild<QToolButton *>(QStringLiteral("minimiseButton"));
}

// A shown dialog with a body widget, 320 x 200.
struct ShownDialog {
    Dialog dialog;
    // Created without a parent; adding it to the frame layout makes it a child of the dialog,
    // which then deletes it.
    QLabel *content = new QLabel(QStringLiteral("content"));

    explicit ShownDialog(const QString &title = QStringLiteral("Zepharo"))
    {
        dialog.setWindowTitle(title);
        dialog.frameLayout()->addWidget(content);
        dialog.resize(320, 200);
    }
    bool show()
    {
        dialog.show();
        return QTest::qWaitForWindowExposed(&dialog);
    }
};

void activate(QWidget *window)
{
    QApplication::setActiveWindow(window);
}

// Clearing the active window notifies a window that was active before. The event sent by hand
// reaches the dialog in either case, and is handled before sendEvent() returns.
void deactivate(QWidget *window)
{
    QApplication::setActiveWindow(nullptr);
    QEvent change(QEvent::ActivationChange);
    QApplication::sendEvent(window, &change);
}

} // namespace

class tst_ZPDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void defaultLayout();
    void headerColours_data();
    void headerColours();
    void shadowMargin();
    void hitTest_data();
    void hitTest();
    void dragMovesTheWindow_data();
    void dragMovesTheWindow();
    void withoutTitle();
    void showTitleAgain();
    void settersTakeEffectAtTheNextResize();
    void programNameFromTheDeployment();
    void logoTable_data();
    void logoTable();
    void minimise();
    void childWhenGivenAParent();
};

// Qt Test calls this before each test function and each data row, so keys written for one
// logoTable row do not reach the next.
void tst_ZPDialog::init()
{
    clearLicense();
}

void tst_ZPDialog::defaultLayout()
{
    ShownDialog shown;
    QVERIFY(shown.show());
    ZPDialog &dialog = shown.dialog;
    QCOMPARE(dialog.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
    QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));

    QToolButton *close = closeButtonOf(&dialog);
    QToolButton *minimise = minimiseButtonOf(&dialog);
    QVERIFY(close && minimise);
    QVERIFY(minimise->isHidden());
    QCOMPARE(close->size(), QSize(40, 20));
    QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);
    // 5 pixels from the panel's right edge, which lies 5 inside the window.
    QCOMPARE(dialog.width() - 5 - close->geometry().right() - 1, 5);
    // The button is 40 by 20 and its right() is 309, as 320 - 5 - 309 - 1 = 5, so it covers
    // columns 270 to 309 and rows 11 to 30 of the window.
    QCOMPARE(close->y(), 5 + 6);
    QCOMPARE(shown.content->y(), 5 + 32);

    const QImage look = ZPTest::render(&dialog);
    ZPTest::saveScreenshot(look, QStringLiteral("dialog-active"));
    const QPoint closeCentre = close->geometry().center();
    // Beside the glyph, inside the rounded corners.
    ZP_COMPARE_COLOR(QColor(look.pixel(close->x() + 4, closeCentre.y())), QColor("#c75050"), 0);
    // Body below the header.
    ZP_COMPARE_COLOR(QColor(look.pixel(160, 150)), QColor("#f7f7f7"), 0);
    QCOMPARE(shown.dialog.findChild<ZPControl::ZPShadowWindow *>()->geometry(), QRect(5, 5, 310, 190));
}

// The third row is inactive too but expects the active colours, which shows that switching the
// effect off keeps the header unchanged. An empty screenshot name means that none is saved.
void tst_ZPDialog::headerColours_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("focusOutEffect");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");
    QTest::addColumn<QColor>("close");
    QTest::addColumn<QString>("screenshot");
    QTest::newRow("active") << true << true << QColor("#078abb") << QColor("#69b5d1") << QColor("#c75050") << QString();
    QTest::newRow("inactive") << false << true << QColor("#bbb") << QColor("#ccc") << QColor("#888")
                              << QStringLiteral("dialog-inactive");
    QTest::newRow("inactive without the focus-out effect")
        << false << false << QColor("#078abb") << QColor("#69b5d1") << QColor("#c75050") << QString();
}

void tst_ZPDialog::headerColours()
{
    QFETCH(bool, active);
    QFETCH(bool, focusOutEffect);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    QFETCH(QColor, close);
    QFETCH(QString, screenshot);

    ShownDialog shown;
    shown.dialog.setFocusOutEffectEnabled(focusOutEffect);
    QVERIFY(shown.show());
    if (active)
        activate(&shown.dialog);
    else
        deactivate(&shown.dialog);
    QCOMPARE(shown.dialog.isActiveWindow(), active);

    const QImage look = ZPTest::render(&shown.dialog);
    if (!screenshot.isEmpty())
        ZPTest::saveScreenshot(look, screenshot);
    // Panel coordinates start at (5, 5). Row 0 is the 1-pixel edge in the
    // bottom colour; the gradient runs from 0 to the title height.
    const int x = 5 + 150;
    ZP_COMPARE_COLOR(QColor(look.pixel(x, 5)), bottom, 1);
    // A row is sampled at its centre, so row 16 lies 16.5 / 32, about 0.52, of the way from the
    // top colour to the bottom one. The 32 is the default title height.
    for (const int row : {1, 8, 16, 24, 31})
        ZP_COMPARE_COLOR(QColor(look.pixel(x, 5 + row)), ZPTest::mix(top, bottom, (row + 0.5) / 32.0), 2);
    QToolButton *button = closeButtonOf(&shown.dialog);
    ZP_COMPARE_COLOR(QColor(look.pixel(button->x() + 4, button->geometry().center().y())), close, 0);
}

void tst_ZPDialog::shadowMargin()
{
    ShownDialog shown;
    QVERIFY(shown.show());
    const QImage look = ZPTest::render(&shown.dialog);
    // One point on each side, within the 5-pixel margin: the panel covers columns 5 to 314 and
    // rows 5 to 194.
    const QList<QPoint> margin = {{160, 3}, {2, 100}, {317, 100}, {160, 197}};
    for (const QPoint &p : margin) {
        const QColor c = QColor::fromRgba(look.pixel(p));
        QVERIFY2(c.alpha() > 0 && c.alpha() < 255, qPrintable(QStringLiteral("(%1, %2) alpha %3").arg(p.x()).arg(p.y()).arg(c.alpha())));
        QVERIFY2(c.red() < 128 && c.red() == c.green() && c.green() == c.blue(), qPrintable(c.name(QColor::HexArgb)));
    }
    // Fades towards the window's edge.
    QVERIFY(qAlpha(look.pixel(160, 0)) < qAlpha(look.pixel(160, 4)));
    // The corners of the window stay clear.
    QVERIFY(qAlpha(look.pixel(0, 0)) < 40);
}

void tst_ZPDialog::hitTest_data()
{
    QTest::addColumn<int>("titleHeight");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("caption");
    // The limit between rows 34 and 35 is the same for each title height, so the caption area does
    // not follow setTitleHeight(). It does include the shadow margin, down to column 0 and row 0.
    for (const int height : {32, 20, 50}) {
        const QByteArray h = QByteArray::number(height);
        QTest::newRow("title " + h + ", row 0") << height << QPoint(100, 0) << true;
        QTest::newRow("title " + h + ", row 34") << height << QPoint(100, 34) << true;
        QTest::newRow("title " + h + ", row 35") << height << QPoint(100, 35) << false;
        QTest::newRow("title " + h + ", left margin") << height << QPoint(0, 20) << true;
        QTest::newRow("title " + h + ", last column") << height << QPoint(319, 10) << true;
    }
    QTest::newRow("on the close button") << 32 << QPoint(320 - 10 - 20, 20) << false;
    // (-1, -1) is a marker, not a position: hitTest() replaces it with the button's centre, which
    // is known only once the button has been laid out.
    QTest::newRow("on the shown minimise button") << 32 << QPoint(-1, -1) << false;
    // Where a hidden minimise button keeps its geometry.
    QTest::newRow("top-left corner") << 32 << QPoint(10, 10) << true;
}

void tst_ZPDialog::hitTest()
{
    QFETCH(int, titleHeight);
    QFETCH(QPoint, pos);
    QFETCH(bool, caption);

    ShownDialog shown;
    shown.dialog.setTitleHeight(titleHeight);
    QVERIFY(shown.show());
    if (pos == QPoint(-1, -1)) {
        QToolButton *minimise = minimiseButtonOf(&shown.dialog);
        minimise->show();
        // The layout moves the newly shown button later, from the event loop, so its position is
        // polled. Its centre must then lie in rows 0 to 34, where a point off the buttons counts
        // as caption; otherwise the refusal would prove nothing about the button.
        QTRY_VERIFY(minimise->x() > 200);
        pos = minimise->geometry().center();
        QVERIFY(pos.y() <= 34);
    }
    long result = 0;
    QCOMPARE(shown.dialog.hitTest(pos, &result), caption);
    if (caption)
        QCOMPARE(result, long(HTCAPTION));

    MSG other{};
    other.message = WM_NCHITTEST + 1;
    QVERIFY(!shown.dialog.nativeEventFor(&other));
}

void tst_ZPDialog::dragMovesTheWindow_data()
{
    QTest::addColumn<int>("titleHeight");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("moves");
    for (const int height : {32, 50}) {
        const QByteArray h = QByteArray::number(height);
        QTest::newRow("title " + h + ", row 34") << height << 34 << true;
        QTest::newRow("title " + h + ", row 35") << height << 35 << false;
        QTest::newRow("title " + h + ", row 5") << height << 5 << true;
    }
}

void tst_ZPDialog::dragMovesTheWindow()
{
    QFETCH(int, titleHeight);
    QFETCH(int, row);
    QFETCH(bool, moves);

    ShownDialog shown;
    shown.dialog.setTitleHeight(titleHeight);
    shown.dialog.move(100, 100);
    QVERIFY(shown.show());
    const QPoint start = shown.dialog.pos();
    const QPoint press(60, row);
    QTest::mousePress(&shown.dialog, Qt::LeftButton, Qt::NoModifier, press);
    // A move names no button of its own but carries the held left button in its buttons. The
    // global position is worked out before the window moves, 30 right of and 20 below the press,
    // which is the shift expected of the window.
    QMouseEvent move(QEvent::MouseMove, press + QPoint(30, 20), shown.dialog.mapToGlobal(press) + QPoint(30, 20),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&shown.dialog, &move);
    QTest::mouseRelease(&shown.dialog, Qt::LeftButton, Qt::NoModifier, press + QPoint(30, 20));
    QCOMPARE(shown.dialog.pos(), moves ? start + QPoint(30, 20) : start);
}

void tst_ZPDialog::withoutTitle()
{
    ShownDialog shown;
    QVERIFY(shown.show());
    shown.dialog.setShowTitle(false);
    // The content moves up from 37 to the panel's top edge once the layout has run again, so the
    // value is polled.
    QTRY_COMPARE(shown.content->y(), 5);
    QVERIFY(closeButtonOf(&shown.dialog)->isHidden());
    long result = 0;
    QVERIFY(!shown.dialog.hitTest(QPoint(100, 10), &result));

    shown.dialog.resize(321, 200);
    const QImage look = ZPTest::render(&shown.dialog);
    ZPTest::saveScreenshot(look, QStringLiteral("dialog-without-title"));
    // No header; the body starts half a title height down the panel.
    QCOMPARE(qAlpha(look.pixel(160, 5 + 10)), 0);
    ZP_COMPARE_COLOR(QColor(look.pixel(160, 5 + 20)), QColor("#f7f7f7"), 0);
}

void tst_ZPDialog::showTitleAgain()
{
    ShownDialog shown;
    QVERIFY(shown.show());
    shown.dialog.setShowTitle(false);
    shown.dialog.setShowTitle(true);
    // The repeated call must change nothing: the frame layout still holds 2 items, the content
    // being one of them.
    shown.dialog.setShowTitle(true);
    QTRY_COMPARE(shown.content->y(), 5 + 32);
    QVERIFY(closeButtonOf(&shown.dialog)->isVisible());
    QCOMPARE(shown.dialog.frameLayout()->count(), 2);
    long result = 0;
    QVERIFY(shown.dialog.hitTest(QPoint(100, 10), &result));
}

void tst_ZPDialog::settersTakeEffectAtTheNextResize()
{
    ShownDialog shown;
    QVERIFY(shown.show());
    // An inactive dialog would paint its header in greys, so it is activated before the colours
    // are compared. The first rendering still shows the default bottom colour in panel row 0; the
    // new one appears after the resize.
    activate(&shown.dialog);
    shown.dialog.setHeaderColor(QColor("#ff0000"));
    shown.dialog.setHightlightColor(QColor("#00ff00"));
    ZP_COMPARE_COLOR(QColor(ZPTest::render(&shown.dialog).pixel(155, 5)), QColor("#69b5d1"), 1);
    shown.dialog.resize(330, 200);
    const QImage look = ZPTest::render(&shown.dialog);
    ZP_COMPARE_COLOR(QColor(look.pixel(155, 5)), QColor("#00ff00"), 1);
    ZP_COMPARE_COLOR(QColor(look.pixel(155, 6)), ZPTest::mix(QColor("#ff0000"), QColor("#00ff00"), 1.5 / 32), 2);
}

void tst_ZPDialog::programNameFromTheDeployment()
{
    // The name is shared by the whole process, so it is kept here and put back at the end.
    // Constructing a dialog is enough to change it, and without the key it stays as it was.
    const QString before = ZPCore::Consts::programName;
    {
        Dialog dialog;
    }
    QCOMPARE(ZPCore::Consts::programName, before);
    writeLicense("program_name", QStringLiteral("Acme Desk"));
    {
        Dialog dialog;
    }
    QCOMPARE(ZPCore::Consts::programName, QStringLiteral("Acme Desk"));
    ZPCore::Consts::programName = before;
}

void tst_ZPDialog::logoTable_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("logo");
    // Entries are separated by semicolons, and the spaces around the second alias and its path
    // must be ignored. Aliases match by exact case: Acme gets the default logo although acme is
    // listed.
    const QString table = QStringLiteral("acme=://resources/images/logo_16.png; beta = ://resources/images/logo_16_grey.png");
    const QString defaultLogo = QStringLiteral("://resources/images/logo_16_white.png");
    QTest::newRow("no alias") << QString() << table << defaultLogo;
    QTest::newRow("no table") << QStringLiteral("acme") << QString() << defaultLogo;
    QTest::newRow("alias in the table") << QStringLiteral("acme") << table << QStringLiteral("://resources/images/logo_16.png");
    QTest::newRow("second entry") << QStringLiteral("beta") << table << QStringLiteral("://resources/images/logo_16_grey.png");
    QTest::newRow("other case") << QStringLiteral("Acme") << table << defaultLogo;
    // A listed image that cannot be loaded leaves the place empty; the default logo does not step
    // in.
    QTest::newRow("missing image") << QStringLiteral("gone") << QStringLiteral("gone=://nothing.png") << QString();
}

void tst_ZPDialog::logoTable()
{
    QFETCH(QString, alias);
    QFETCH(QString, table);
    QFETCH(QString, logo);
    if (!alias.isEmpty())
        writeLicense("customer_alias", alias);
    if (!table.isEmpty())
        writeLicense("customer_logos", table);

    ShownDialog shown;
    QVERIFY(shown.show());
    activate(&shown.dialog);
    const QImage look = ZPTest::render(&shown.dialog);
    // The same header without its logo serves as the background to compare with. The extra pixel
    // of height brings the setting into the picture and leaves the header rows where they were.
    shown.dialog.setShowLogo(false);
    shown.dialog.resize(320, 201);
    const QImage bare = ZPTest::render(&shown.dialog);

    // The logo's top-left corner lies at (8, 9) in the panel.
    const QImage expected = logo.isEmpty() ? QImage() : QImage(logo).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QPoint at(5 + 8 + x, 5 + 9 + y);
            // Where the logo is missing or fully transparent, the header must show through
            // unchanged; where it is opaque, its own colour must appear exactly. Pixels in between
            // are blended and are not checked.
            if (expected.isNull() || qAlpha(expected.pixel(x, y)) == 0) {
                QCOMPARE(look.pixel(at), bare.pixel(at));
            } else if (qAlpha(expected.pixel(x, y)) == 255) {
                ZP_COMPARE_COLOR(QColor(look.pixel(at)), QColor(expected.pixel(x, y)), 0);
            }
        }
    }
}

void tst_ZPDialog::minimise()
{
    ShownDialog shown;
    shown.dialog.setMinimiseButtonVisible(true);
    QVERIFY(shown.show());
    QToolButton *minimise = minimiseButtonOf(&shown.dialog);
    QVERIFY(minimise->isVisible());
    QCOMPARE(minimise->size(), QSize(30, 20));
    // right() is the last column inside the button, so this asks for a gap of 2 pixels: minimise
    // covers columns 238 to 267 and close starts at 270.
    QCOMPARE(minimise->geometry().right() + 1 + 2, closeButtonOf(&shown.dialog)->x());
    shown.dialog.setMinimiseButtonEnabled(false);
    shown.dialog.setCloseButtonEnabled(false);
    QVERIFY(!minimise->isEnabled());
    QVERIFY(!closeButtonOf(&shown.dialog)->isEnabled());
    ZPTest::saveScreenshot(ZPTest::render(&shown.dialog), QStringLiteral("dialog-buttons-disabled"));
    shown.dialog.setMinimiseButtonEnabled(true);
    QTest::mouseClick(minimise, Qt::LeftButton);
    QCOMPARE(shown.dialog.windowState(), Qt::WindowMinimized);
}

// With a parent the dialog is embedded as a plain child widget, unlike the top-level window that
// defaultLayout() finds. The parent deletes it.
void tst_ZPDialog::childWhenGivenAParent()
{
    QWidget parent;
    auto *dialog = new Dialog(&parent);
    QVERIFY(!dialog->isWindow());
}

ZPTEST_WIDGET_MAIN(tst_ZPDialog)
#include "tst_zpdialog.moc"
