/*
 * Tests a modal message box and the push buttons in it. The static functions of the box block
 * until it is dismissed, so a test first creates a BoxDriver, whose timer fires inside the box's
 * own event loop and plays the user. What the driver's callback notes down is compared after the
 * call has returned. The box is deleted later rather than at once, so its result can still be read
 * until the deferred deletions are carried out. The button tests render a button in a given state
 * and compare single pixels with the expected colours.
 */
#include "widgettest.h"

#include <zpcore/controls/zpmessagebox.h>
#include <zpcore/controls/zppushbutton.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

#include <functional>

using ZPControl::ZPMessageBox;
using ZPControl::ZPPushButton;

namespace {

// Returns the buttons in layout order, so that a position in the list is the index the box
// reports. Layout items that are no widget, such as spacers, yield a null pointer, which the cast
// passes on and the check skips.
QList<ZPPushButton *> buttonsOf(ZPMessageBox *box)
{
    QList<ZPPushButton *> buttons;
    QHBoxLayout *row = box->actionLayout();
    for (int i = 0; i < row->count(); ++i) {
        if (auto *button = qobject_cast<ZPPushButton *>(row->itemAt(i)->widget()))
            buttons << button;
    }
    return buttons;
}

// Runs what the user does once the box is up; the box is remembered so that
// the test can see it deleted.
class BoxDriver
{
public:
    // The timer is queued before the box exists and fires once an event loop runs, which happens
    // within the blocking call. The lambda keeps a pointer to this object, so the driver must stay
    // in place until then; the tests keep it as a local variable beside the call.
    explicit BoxDriver(std::function<void(ZPMessageBox *)> act)
    {
        QTimer::singleShot(0, [this, act] {
            auto *box = qobject_cast<ZPMessageBox *>(QApplication::activeModalWidget());
            // Without a message box on screen seen stays null, and the checks of driver.seen in
            // the tests fail.
            if (!box)
                return;
            seen = box;
            QVERIFY(QTest::qWaitForWindowExposed(box));
            act(box);
        });
    }

    // QPointer turns null by itself when the box is deleted.
    QPointer<ZPMessageBox> seen;
};

// fromRgba() keeps the alpha, which the QColor constructor for a QRgb would replace by 255; the
// check for a missing shadow depends on it.
QColor at(const QImage &image, int x, int y)
{
    return QColor::fromRgba(image.pixel(x, y));
}

} // namespace

class tst_ZPMessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pressedButton_data();
    void pressedButton();
    void closedByTheTitleBar();
    void dismissedWithEscape();
    void withoutButtons();
    void iconLayouts_data();
    void iconLayouts();
    void buttonStates_data();
    void buttonStates();
    void buttonIcon();
    void buttonText();
    void letterSpacing();
};

// withIcon lists the positions at which an icon is expected: wherever the label is 确定, be it
// first, in the middle or twice. The row with two equal labels shows that the result is a position
// and not a search for the text.
void tst_ZPMessageBox::pressedButton_data()
{
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<int>("press");
    QTest::addColumn<QList<int>>("withIcon");
    QTest::newRow("OK first, press the second") << QStringList{"确定", "取消"} << 1 << QList<int>{0};
    QTest::newRow("OK first, press it") << QStringList{"确定", "取消"} << 0 << QList<int>{0};
    QTest::newRow("OK in the middle") << QStringList{"是", "确定", "否"} << 2 << QList<int>{1};
    QTest::newRow("no OK") << QStringList{"Yes", "No"} << 0 << QList<int>{};
    QTest::newRow("two OKs") << QStringList{"确定", "确定"} << 1 << QList<int>{0, 1};
}

void tst_ZPMessageBox::pressedButton()
{
    QFETCH(QStringList, labels);
    QFETCH(int, press);
    QFETCH(QList<int>, withIcon);

    // These are filled in by the callback and checked after the call, because a failing check
    // inside the lambda would return from the lambda alone and not from the test.
    QStringList texts;
    QList<int> iconAt;
    QWidget *focused = nullptr;
    QWidget *first = nullptr;
    BoxDriver driver([&](ZPMessageBox *box) {
        const QList<ZPPushButton *> buttons = buttonsOf(box);
        for (int i = 0; i < buttons.size(); ++i) {
            texts << buttons.at(i)->text();
            if (!buttons.at(i)->icon().isNull())
                iconAt << i;
        }
        // value() gives a null pointer for an empty list where at() would assert; the check of
        // first below then reports it.
        first = buttons.value(0);
        focused = box->focusWidget();
        if (labels.first() == QStringLiteral("确定") && press == 1)
            ZPTest::saveScreenshot(ZPTest::render(box), QStringLiteral("message-box"));
        QTest::mouseClick(buttons.at(press), Qt::LeftButton);
    });
    const int result = ZPMessageBox::information(QStringLiteral("提示"), QStringLiteral("Delete the backup?"), labels);
    QCOMPARE(result, press);
    QCOMPARE(texts, labels);
    QCOMPARE(iconAt, withIcon);
    QVERIFY(first);
    // The first button has the keyboard focus when the box comes up. Both pointers are still valid
    // here, as the box has not been deleted yet.
    QCOMPARE(focused, first);
    QVERIFY(driver.seen);
    QCOMPARE(driver.seen->buttonIndex(), press);
    // No event loop runs between here and the next check, so the deferred deletion has to be
    // delivered by hand. Before it the box is still there, which is why buttonIndex() could be
    // read above.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!driver.seen);
}

// Closing the box by its title bar gives -1, which cannot be mistaken for a button's position.
void tst_ZPMessageBox::closedByTheTitleBar()
{
    BoxDriver driver([](ZPMessageBox *box) {
        QTest::mouseClick(box->findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    });
    QCOMPARE(ZPMessageBox::information(QStringLiteral("t"), QStringLiteral("text"), {"确定", "取消"}), -1);
    QVERIFY(driver.seen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!driver.seen);
}

// Escape counts as no choice as well. This goes through information_shortString(), so the second
// entry point is shown to return -1 and to delete its box too.
void tst_ZPMessageBox::dismissedWithEscape()
{
    BoxDriver driver([](ZPMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(ZPMessageBox::information_shortString(QStringLiteral("t"), QStringLiteral("text"), {"确定"}), -1);
    QVERIFY(driver.seen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!driver.seen);
}

// An empty list of labels is allowed: the box comes up without buttons and can still be closed,
// with -1 as the result.
void tst_ZPMessageBox::withoutButtons()
{
    BoxDriver driver([](ZPMessageBox *box) {
        QVERIFY(buttonsOf(box).isEmpty());
        box->close();
    });
    QCOMPARE(ZPMessageBox::information(QStringLiteral("t"), QStringLiteral("text"), {}), -1);
    QVERIFY(driver.seen);
}

// indent is the left edge of the text in pixels. centred tells whether the icon sits at half the
// label's height or at its top.
void tst_ZPMessageBox::iconLayouts_data()
{
    QTest::addColumn<bool>("shortString");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("centred");
    QTest::newRow("information") << false << 55 << "://resources/images/warning_48.png" << true;
    QTest::newRow("information_shortString") << true << 20 << "://resources/images/message_infomation_grey.png" << false;
}

// Finds where the text starts by rendering the label twice, with and without its text, and taking
// the leftmost column that differs. That works without knowing the font or the colours, and the
// icon drops out because it is the same in both pictures.
void tst_ZPMessageBox::iconLayouts()
{
    QFETCH(bool, shortString);
    QFETCH(int, indent);
    QFETCH(QString, icon);
    QFETCH(bool, centred);

    QImage label;
    QImage withoutText;
    BoxDriver driver([&](ZPMessageBox *box) {
        QLabel *info = box->findChild<QLabel *>(QStringLiteral("infoLabel"));
        label = ZPTest::render(info);
        ZPTest::saveScreenshot(ZPTest::render(box), shortString ? QStringLiteral("message-box-short")
                                                                : QStringLiteral("message-box-warning"));
        box->setInfoText(QString());
        withoutText = ZPTest::render(info);
        box->close();
    });
    const QString text = QStringLiteral("A longer text\nover three\nlines");
    if (shortString)
        ZPMessageBox::information_shortString(QStringLiteral("t"), text, {"确定"});
    else
        ZPMessageBox::information(QStringLiteral("t"), text, {"确定"});

    // The pixel by pixel comparison relies on both pictures having the same size, so clearing the
    // text must not shrink the label.
    QCOMPARE(withoutText.size(), label.size());
    // If the two pictures do not differ, this stays at the full width of the label and fails the
    // upper bound below. For an indent of 55 the accepted columns are 55 to 61.
    int textLeft = label.width();
    for (int y = 0; y < label.height(); ++y) {
        for (int x = 0; x < label.width(); ++x) {
            if (label.pixel(x, y) != withoutText.pixel(x, y))
                textLeft = qMin(textLeft, x);
        }
    }
    // The first glyph starts a few pixels into the text rectangle.
    QVERIFY2(textLeft >= indent && textLeft <= indent + 6, qPrintable(QString::number(textLeft)));
    const QImage image = QImage(icon).convertToFormat(QImage::Format_ARGB32);
    const int top = centred ? (label.height() - image.height()) / 2 : 0;
    int compared = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Partly transparent pixels mix with the background, so only fully opaque ones can be
            // compared exactly.
            if (qAlpha(image.pixel(x, y)) == 255) {
                ZP_COMPARE_COLOR(at(label, x, top + y), QColor(image.pixel(x, y)), 0);
                ++compared;
            }
        }
    }
    // Makes sure that the loop has compared something; an icon that failed to load would otherwise
    // pass with no pixels at all.
    QVERIFY(compared > 20);
}

// top and bottom are the ends of the body's gradient. shadow stands for the light row under the
// button and highlight for the white row below its upper border; a pressed button has neither, a
// disabled one keeps the shadow.
void tst_ZPMessageBox::buttonStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("top");
    QTest::addColumn<QColor>("bottom");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<bool>("shadow");
    QTest::addColumn<bool>("highlight");
    QTest::newRow("normal") << "normal" << QColor("#f5f5f5") << QColor("#ededed") << QColor("#9b9b9b") << true << true;
    QTest::newRow("hovered") << "hovered" << QColor("#fbfbfb") << QColor("#e8e8e8") << QColor("#9b9b9b") << true << true;
    QTest::newRow("focused") << "focused" << QColor("#f5f5f5") << QColor("#ededed") << QColor("#007aa8") << true << true;
    QTest::newRow("pressed") << "pressed" << QColor("#c1c1c1") << QColor("#eee") << QColor("#9b9b9b") << false << false;
    QTest::newRow("disabled") << "disabled" << QColor("#eee") << QColor("#eee") << QColor("#9b9b9b") << true << false;
}

void tst_ZPMessageBox::buttonStates()
{
    QFETCH(QString, state);
    QFETCH(QColor, top);
    QFETCH(QColor, bottom);
    QFETCH(QColor, border);
    QFETCH(bool, shadow);
    QFETCH(bool, highlight);

    QWidget window;
    ZPPushButton button(QString(), &window);
    // Keeps the button from taking the focus when the window is shown, which would give the other
    // states the focus border. The button has no text either, so nothing covers the sampled
    // column.
    button.setFocusPolicy(Qt::NoFocus);
    button.resize(100, 40);
    window.resize(120, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (state == QLatin1String("hovered")) {
        // The events are sent straight to the button, so the test needs neither a real pointer nor
        // real keyboard focus.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
    } else if (state == QLatin1String("focused")) {
        QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&button, &focusIn);
    } else if (state == QLatin1String("pressed")) {
        button.setDown(true);
    } else if (state == QLatin1String("disabled")) {
        button.setEnabled(false);
    }

    const QImage look = ZPTest::render(&button);
    const int w = 100;
    const int h = 40;
    const int x = w / 2;
    // The body's gradient runs from 0 to h - 3.
    const qreal span = h - 3;
    if (state == QLatin1String("pressed")) {
        // The pressed gradient is over after 15 percent of the span, 37 * 0.15 = 5.55 pixels. The
        // centre of row 2 lies at 2.5, about 0.45 of the way from the dark to the light colour;
        // rows 8 and below are past the end and plain.
        ZP_COMPARE_COLOR(at(look, x, 2), ZPTest::mix(QColor("#c1c1c1"), QColor("#eee"), 2.5 / span / 0.15), 2);
        for (const int y : {8, 20, 34})
            ZP_COMPARE_COLOR(at(look, x, y), QColor("#eee"), 1);
    } else {
        // A row is sampled at its centre, hence the 0.5: row 20 lies at 20.5 / 37, about 0.55 of
        // the way from top to bottom.
        for (const int y : {3, 12, 20, 34})
            ZP_COMPARE_COLOR(at(look, x, y), ZPTest::mix(top, bottom, (y + 0.5) / span), 2);
    }
    ZP_COMPARE_COLOR(at(look, x, 0), border, 0);
    // The lower border is in row 38, because the last row, 39, belongs to the shadow.
    ZP_COMPARE_COLOR(at(look, x, h - 2), border, 0);
    if (highlight)
        ZP_COMPARE_COLOR(at(look, x, 1), QColor("#fff"), 0);
    else
        QVERIFY(at(look, x, 1) != QColor("#fff"));
    if (shadow)
        ZP_COMPARE_COLOR(at(look, x, h - 1), QColor("#eee"), 0);
    else
        QCOMPARE(at(look, x, h - 1).alpha(), 0);
}

// The icon is drawn at its own size, starting 20 pixels from the left and centred vertically: (30
// - 16) / 2 = 7. The icon size is checked first because the loops below compare pixels one to one.
void tst_ZPMessageBox::buttonIcon()
{
    QWidget window;
    auto *with = new ZPPushButton(QStringLiteral("确定"), &window);
    with->setIcon(QIcon(QStringLiteral("://resources/images/button_ok.png")));
    with->resize(120, 30);
    window.resize(140, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(with->iconSize(), QSize(16, 16));

    const QImage look = ZPTest::render(with);
    const QImage icon = QImage(QStringLiteral("://resources/images/button_ok.png")).convertToFormat(QImage::Format_ARGB32);
    const int top = (30 - 16) / 2;
    int compared = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ZP_COMPARE_COLOR(at(look, 20 + x, top + y), QColor(icon.pixel(x, y)), 0);
                ++compared;
            }
        }
    }
    QVERIFY(compared > 10);
}

// Without an icon the text is centred in the rectangle moved 3 pixels right.
void tst_ZPMessageBox::buttonText()
{
    // The text is a single narrow stroke, so the middle of its dark columns is the middle of the
    // text. Letter spacing is set to 0 because it widens the text after the glyph and would shift
    // that middle.
    QWidget window;
    auto *button = new ZPPushButton(QStringLiteral("I"), &window);
    button->setLetterSpacing(0);
    button->resize(101, 30);
    window.resize(140, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage look = ZPTest::render(button);
    int left = look.width();
    int right = -1;
    // The scan leaves out the edges of the button, so that a border cannot be taken for text.
    for (int y = 5; y < 25; ++y) {
        for (int x = 3; x < 97; ++x) {
            if (qGray(look.pixel(x, y)) < 120) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    QVERIFY(right >= left);
    // The stroke covers the area from left to right + 1, hence the added 1: columns 51 and 52 have
    // their centre at 52.0. The expected centre is 3 + 98 / 2 = 52, as the width of 101 less the
    // shift of 3 leaves 98.
    const qreal centre = (left + right + 1) / 2.0;
    QVERIFY2(qAbs(centre - (3 + 98 / 2.0)) <= 1.5, qPrintable(QString::number(centre)));
}

// By default the button spreads its text by 3 pixels per character, and its size hint follows the
// spacing. The second half compares nothing; it puts the five states side by side for a
// screenshot.
void tst_ZPMessageBox::letterSpacing()
{
    ZPPushButton button(QStringLiteral("确定"), nullptr);
    QCOMPARE(button.font().letterSpacingType(), QFont::AbsoluteSpacing);
    QCOMPARE(button.font().letterSpacing(), 3.0);
    const int spacedWidth = button.sizeHint().width();
    button.setLetterSpacing(0);
    QCOMPARE(button.font().letterSpacing(), 0.0);
    QVERIFY(button.sizeHint().width() < spacedWidth);

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    const QList<std::pair<QString, std::function<void(ZPPushButton *)>>> looks = {
        {QStringLiteral("normal"), [](ZPPushButton *) {}},
        {QStringLiteral("hovered"), [](ZPPushButton *b) { QEvent e(QEvent::Enter); QApplication::sendEvent(b, &e); }},
        {QStringLiteral("focused"), [](ZPPushButton *b) { QFocusEvent e(QEvent::FocusIn); QApplication::sendEvent(b, &e); }},
        {QStringLiteral("pressed"), [](ZPPushButton *b) { b->setDown(true); }},
        {QStringLiteral("disabled"), [](ZPPushButton *b) { b->setEnabled(false); }},
    };
    QList<std::pair<ZPPushButton *, std::function<void(ZPPushButton *)>>> made;
    for (const auto &look : looks) {
        auto *b = new ZPPushButton(look.first, &window);
        b->setFocusPolicy(Qt::NoFocus);
        if (look.first == QLatin1String("normal"))
            b->setIcon(QIcon(QStringLiteral("://resources/images/button_ok.png")));
        row->addWidget(b);
        made.append({b, look.second});
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The states are applied after the window is up, so that showing it cannot undo them.
    for (const auto &m : made)
        m.second(m.first);
    ZPTest::saveScreenshot(ZPTest::render(&window), QStringLiteral("push-button-states"));
}

ZPTEST_WIDGET_MAIN(tst_ZPMessageBox)
#include "tst_zpmessagebox.moc"
