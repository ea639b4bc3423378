/*
 * Checks the check boxes and scroll bars of the library by what they paint and by the geometry
 * their style reports. The check box tests build a box by kind name with makeCheckBox(), show it
 * in a window, force a state on it with setLook() where needed, and compare rendered pixels with
 * resource images or expected colours. The scroll bar tests ask the style where buttons, groove
 * and handle lie and then sample pixels at those places. The style options are filled by hand, so
 * they must carry the same values as the widget they describe. Rendering comes after the window is
 * exposed.
 */
#include "widgettest.h"

#include <zpcore/controls/zpcheckbox.h>
#include <zpcore/controls/zpscrollbar.h>
#include <zpcore/controls/zpswitcher.h>
#include <zpcore/controls/zptextswitcher.h>
#include <zpcore/controls/zptransparentscrollbar.h>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QCommonStyle>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOption>

#include <functional>

using namespace ZPControl;

namespace {

// Any name other than the two switches gives a ZPCheckBox. The box has no parent yet; the callers
// hand it to a layout, which makes the window its owner.
QCheckBox *makeCheckBox(const QString &kind)
{
    if (kind == QLatin1String("switcher"))
        return new ZPSwitcher;
    if (kind == QLatin1String("textswitcher"))
        return new ZPTextSwitcher;
    return new ZPCheckBox;
}

// Leaves out DrawWindowBackground, so that whatever the box does not paint stays transparent. The
// pixels then keep their own alpha and can be compared with an image file that has transparent
// parts.
QImage renderPremultiplied(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Asks the style for the indicator's place, in the widget's coordinates. The widget is passed
// along with the option because a style sheet finds its rules through it.
QRect indicatorRect(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
}

// Forces a state without real mouse input. It adds to what is already set and does not undo an
// earlier look, so call it once on a fresh box. A look of "normal" changes nothing beyond the
// value.
void setLook(QCheckBox *box, const QString &value, const QString &look)
{
    if (value == QLatin1String("indeterminate")) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setChecked(value == QLatin1String("checked"));
    }
    // A style option takes its hover state from this attribute. Qt changes the attribute itself
    // when the cursor enters or leaves, so the callers apply the look after the window is exposed.
    // A pressed box counts as hovered too, as it would under a real cursor.
    if (look == QLatin1String("hover") || look == QLatin1String("pressed"))
        box->setAttribute(Qt::WA_UnderMouse, true);
    if (look == QLatin1String("pressed"))
        box->setDown(true);
    if (look == QLatin1String("disabled"))
        box->setEnabled(false);
    // Setting the attribute alone schedules no repaint.
    box->update();
}

// fromRgba() keeps the alpha of the pixel, which the plain QColor(QRgb) constructor would replace
// with opaque.
QColor at(const QImage &image, const QPoint &p)
{
    return QColor::fromRgba(image.pixel(p));
}

} // namespace

class tst_ZPSwitches : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void indicatorImages_data();
    void indicatorImages();
    void sizesAndCursors_data();
    void sizesAndCursors();
    void textSwitcherWords_data();
    void textSwitcherWords();
    void textSwitcherTextIsNotTheLabel();
    void statesSheet();
    void scrollBarLayout();
    void scrollBarStates_data();
    void scrollBarStates();
    void scrollBarHasNoContextMenu_data();
    void scrollBarHasNoContextMenu();
    void transparentScrollBar();
};

void tst_ZPSwitches::indicatorImages_data()
{
    // Qt Test stores the char literals streamed into these columns as QString, which is why QFETCH
    // can read them as such.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("image");
    // Builds image names from kind, value and look: a checked switcher under the cursor expects
    // "switcher_checked_hover". The two kinds with two values and four looks make 16 rows.
    for (const char *kind : {"switcher", "textswitcher"}) {
        for (const char *value : {"checked", "unchecked"}) {
            const QString base = QStringLiteral("%1_%2").arg(QLatin1String(kind), QLatin1String(value));
            QTest::addRow("%s %s", kind, value) << kind << value << "normal" << base;
            QTest::addRow("%s %s, hover", kind, value) << kind << value << "hover" << base + "_hover";
            QTest::addRow("%s %s, disabled", kind, value) << kind << value << "disabled" << base + "_disabled";
            // Pressed shows the plain image.
            QTest::addRow("%s %s, pressed", kind, value) << kind << value << "pressed" << base;
        }
    }
    // Unlike the switches, the check box has a third value and an image of its own for pressed.
    // This adds 12 rows.
    for (const char *value : {"checked", "unchecked", "indeterminate"}) {
        const QString base = QStringLiteral("checkbox_%1").arg(QLatin1String(value));
        QTest::addRow("checkbox %s", value) << "checkbox" << value << "normal" << base;
        QTest::addRow("checkbox %s, hover", value) << "checkbox" << value << "hover" << base + "_hover";
        QTest::addRow("checkbox %s, pressed", value) << "checkbox" << value << "pressed" << base + "_pressed";
        QTest::addRow("checkbox %s, disabled", value) << "checkbox" << value << "disabled" << base + "_disabled";
    }
}

void tst_ZPSwitches::indicatorImages()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, look);
    QFETCH(QString, image);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QCheckBox *box = makeCheckBox(kind);
    // Keeps the box from taking the focus when the window opens, since a focus frame could change
    // the pixels compared below.
    box->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    setLook(box, value, look);

    // Both sides need the same format, because QImage does not count images of different formats
    // as equal.
    const QImage expected = QImage(QStringLiteral("://resources/images/") + image + QStringLiteral(".png"))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect indicator = indicatorRect(box);
    // Comparing the sizes first gives a clear message. An image that failed to load has size 0x0
    // and is caught here too.
    QCOMPARE(indicator.size(), expected.size());
    QCOMPARE(renderPremultiplied(box).copy(indicator), expected);
}

void tst_ZPSwitches::sizesAndCursors_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("indicator");
    QTest::addColumn<bool>("pointingHand");
    // 0 means that the row makes no demand on the font size.
    QTest::addColumn<int>("fontSize");
    QTest::newRow("switcher") << "switcher" << QSize(31, 21) << true << 0;
    QTest::newRow("textswitcher") << "textswitcher" << QSize(58, 25) << true << 0;
    QTest::newRow("checkbox") << "checkbox" << QSize(15, 15) << false << 14;
}

void tst_ZPSwitches::sizesAndCursors()
{
    QFETCH(QString, kind);
    QFETCH(QSize, indicator);
    QFETCH(bool, pointingHand);
    QFETCH(int, fontSize);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QCheckBox *box = makeCheckBox(kind);
    box->setText(QStringLiteral("Label"));
    layout->addWidget(box);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(indicatorRect(box).size(), indicator);
    QCOMPARE(box->cursor().shape(), pointingHand ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (fontSize)
        QCOMPARE(QFontInfo(box->font()).pixelSize(), fontSize);
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // QRect::right() is the last column inside the rectangle, hence the extra 1. With an indicator
    // in columns 0 to 14 and the text starting at 20, the gap is 20 - 14 - 1 = 5.
    QCOMPARE(text.left() - indicatorRect(box).right() - 1, 5);
}

void tst_ZPSwitches::textSwitcherWords_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("pen");
    QTest::newRow("checked, enabled") << true << true << QColor("#fff");
    QTest::newRow("checked, disabled") << true << false << QColor("#aaa");
    QTest::newRow("unchecked, enabled") << false << true << QColor("#888");
    QTest::newRow("unchecked, disabled") << false << false << QColor("#aaa");
}

// Renders two switches that differ only in having words. Pixels that differ between the two
// pictures must belong to the word, which gives its extent and colour without knowing the font.
void tst_ZPSwitches::textSwitcherWords()
{
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(QColor, pen);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bare = new ZPTextSwitcher;
    auto *worded = new ZPTextSwitcher;
    for (ZPTextSwitcher *s : {bare, worded}) {
        // The size matches the bounds of the pixel loops below and the switch's indicator image.
        s->setFixedSize(58, 25);
        s->setChecked(checked);
        s->setEnabled(enabled);
        s->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(s);
    }
    worded->setText(QStringLiteral("开"), QStringLiteral("关"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage a = ZPTest::render(bare);
    const QImage b = ZPTest::render(worded);
    // The row name becomes part of the file name: "checked, enabled" gives
    // "text-switcher-checked-enabled".
    ZPTest::saveScreenshot(b, QStringLiteral("text-switcher-") + QString::fromLatin1(QTest::currentDataTag()).replace(", ", "-"));
    // Start values for an empty range. If no pixel differs, right stays below left and the check
    // after the loops fails.
    int left = 58, right = -1;
    QColor strongest;
    int strongestDistance = -1;
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 58; ++x) {
            if (a.pixel(x, y) == b.pixel(x, y))
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            const QColor bg(a.pixel(x, y));
            const QColor fg(b.pixel(x, y));
            // Smoothed glyph edges mix the pen with the background, so the pixel farthest from the
            // background is the best sample of the pen. On white, a full #888 pixel scores 3 * 119
            // = 357 and a half-covered one about half of that.
            const int distance = qAbs(bg.red() - fg.red()) + qAbs(bg.green() - fg.green()) + qAbs(bg.blue() - fg.blue());
            if (distance > strongestDistance) {
                strongestDistance = distance;
                strongest = fg;
            }
        }
    }
    QVERIFY2(right >= left, "the word is painted");
    // A checked switch must keep its word within columns 11 to 33, an unchecked one within 25 to
    // 42.
    if (checked) {
        QVERIFY2(left >= 11 && right < 34, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    } else {
        QVERIFY2(right <= 58 - 15 - 1 && left > 24, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
    }
    // The glyphs' solid cores take the pen.
    ZP_COMPARE_COLOR(strongest, pen, 40);
}

void tst_ZPSwitches::textSwitcherTextIsNotTheLabel()
{
    ZPTextSwitcher s;
    s.setText(QStringLiteral("ON"), QStringLiteral("OFF"));
    QCOMPARE(s.text(), QString());
    // setText() with two words hides the one-argument setText() of the base class, so the cast is
    // needed to reach it. The label set that way is kept apart from the two words.
    static_cast<QAbstractButton &>(s).setText(QStringLiteral("Sync"));
    QCOMPARE(s.text(), QStringLiteral("Sync"));
}

// One picture with every look of the three check boxes.
void tst_ZPSwitches::statesSheet()
{
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget#sheet {background:#fff}"));
    window.setObjectName(QStringLiteral("sheet"));
    // Asks for the style sheet background to be painted on this plain widget. The rule names the
    // object "sheet", so the white does not apply to the boxes.
    window.setAttribute(Qt::WA_StyledBackground);
    auto *grid = new QGridLayout(&window);
    const QStringList looks = {"normal", "hover", "pressed", "disabled"};
    for (int c = 0; c < looks.size(); ++c)
        grid->addWidget(new QLabel(looks.at(c)), 0, c + 1);
    // Row 0 holds the names of the looks and column 0 those of the kinds and values, so boxes
    // start at 1, 1.
    int row = 1;
    // The looks are collected here and applied after the window is exposed, so that opening it
    // cannot disturb a forced hover. The lambdas copy box, value and look, because the loop
    // variables are gone by then.
    QList<std::function<void()>> apply;
    for (const char *kind : {"switcher", "textswitcher", "checkbox"}) {
        QStringList values = {"checked", "unchecked"};
        if (qstrcmp(kind, "checkbox") == 0)
            values << QStringLiteral("indeterminate");
        for (const QString &value : values) {
            grid->addWidget(new QLabel(QStringLiteral("%1 %2").arg(QLatin1String(kind), value)), row, 0);
            for (int c = 0; c < looks.size(); ++c) {
                QCheckBox *box = makeCheckBox(QLatin1String(kind));
                box->setFocusPolicy(Qt::NoFocus);
                if (qstrcmp(kind, "checkbox") == 0)
                    box->setText(QStringLiteral("Remember me"));
                if (auto *t = qobject_cast<ZPTextSwitcher *>(box)) {
                    // As large as its image, so that the word sits on it.
                    t->setFixedSize(58, 25);
                    t->setText(QStringLiteral("ON"), QStringLiteral("OFF"));
                }
                grid->addWidget(box, row, c + 1);
                const QString look = looks.at(c);
                apply << [box, value, look] { setLook(box, value, look); };
            }
            ++row;
        }
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const auto &f : apply)
        f();
    ZPTest::saveScreenshot(ZPTest::render(&window), QStringLiteral("switches-and-check-boxes"));
}

void tst_ZPSwitches::scrollBarLayout()
{
    QWidget window;
    auto *bar = new ZPScrollBar(&window);
    bar->setRange(0, 100);
    bar->setPageStep(20);
    bar->resize(bar->sizeHint().width(), 200);
    window.resize(40, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->orientation(), Qt::Vertical);
    QCOMPARE(bar->sizeHint().width(), 17);

    // initStyleOption() is protected in QScrollBar, and initFrom() fills in just the general part.
    // Range, page step and position are therefore copied by hand; the style needs them to place
    // the handle.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    const QRect up = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar);
    const QRect down = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    // 14 pixels of button within a 2-pixel border: exactly the 18-pixel
    // margin at each end.
    QCOMPARE(up.top(), 0);
    // On a bar 200 pixels high the up button takes rows 0 to 17, the groove 18 to 181 and the down
    // button 182 to 199.
    QCOMPARE(up.height(), 18);
    QCOMPARE(down.bottom(), 199);
    QCOMPARE(down.height(), 18);
    QCOMPARE(groove.top(), 18);
    QCOMPARE(groove.bottom(), 200 - 18 - 1);

    // The arrow images sit in the middle of their buttons.
    const QImage look = ZPTest::render(bar);
    const QImage upArrow(QStringLiteral("://resources/images/scrollbar_up.png"));
    const QPoint upCentre = up.center();
    // Rows 0 to 17 have no exact middle. center() rounds down to 8, and the added 1 samples row 9,
    // the lower of the two middle rows.
    ZP_COMPARE_COLOR(at(look, QPoint(upCentre.x(), upCentre.y() + 1)), QColor(upArrow.pixel(3, 3)), 2);
    ZPTest::saveScreenshot(look, QStringLiteral("scroll-bar"));
}

void tst_ZPSwitches::scrollBarStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("left");
    QTest::addColumn<QColor>("right");
    QTest::newRow("normal") << "normal" << QColor("#e9f7fe") << QColor("#cde3f5");
    QTest::newRow("hover") << "hover" << QColor("#edf8ff") << QColor("#b8d7eb");
    QTest::newRow("pressed") << "pressed" << QColor("#ddf0ff") << QColor("#adcfea");
}

void tst_ZPSwitches::scrollBarStates()
{
    QFETCH(QString, state);
    QFETCH(QColor, left);
    QFETCH(QColor, right);

    QWidget window;
    auto *bar = new ZPScrollBar(&window);
    bar->setRange(0, 100);
    bar->setPageStep(20);
    bar->setGeometry(0, 0, 17, 200);
    window.resize(40, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 20;
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    // Makes sure that the row sampled below, 4 pixels under the top, stays clear of the handle's
    // middle: at a height of 21 the centre is already 10 pixels down.
    QVERIFY(handle.height() > 20);
    const QPoint grip = handle.center();
    if (state != QLatin1String("normal"))
        QTest::mouseMove(&window, bar->mapTo(&window, grip));
    if (state == QLatin1String("pressed"))
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    // The enter event arrives through the event loop, so wait until the bar itself reports the
    // cursor.
    if (state == QLatin1String("hover"))
        QTRY_VERIFY(bar->underMouse());

    const QImage look = ZPTest::render(bar);
    ZPTest::saveScreenshot(look, QStringLiteral("scroll-bar-") + state);
    // Inside the 2-pixel border, above the grip: the state's horizontal
    // gradient across the handle.
    const int y = handle.top() + 4;
    const int x0 = handle.left() + 2;
    const int x1 = handle.right() - 2;
    const qreal width = handle.width();
    // The 0.5 takes the colour at the centre of the pixel. For a handle 17 pixels wide, x0 lies at
    // 2.5 / 17, about 0.15 of the gradient, and x1 at 14.5 / 17, about 0.85.
    ZP_COMPARE_COLOR(at(look, QPoint(x0, y)), ZPTest::mix(left, right, (x0 - handle.left() + 0.5) / width), 6);
    ZP_COMPARE_COLOR(at(look, QPoint(x1, y)), ZPTest::mix(left, right, (x1 - handle.left() + 0.5) / width), 6);
    // The button has to stay down until the picture is taken. Releasing it here leaves no pressed
    // button behind for the next test.
    if (state == QLatin1String("pressed"))
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip);
}

void tst_ZPSwitches::scrollBarHasNoContextMenu_data()
{
    QTest::addColumn<bool>("library");
    QTest::newRow("ZPScrollBar") << true;
    // Shows that the test sees a menu when there is one.
    QTest::newRow("plain QScrollBar") << false;
}

void tst_ZPSwitches::scrollBarHasNoContextMenu()
{
    QFETCH(bool, library);
    QWidget window;
    QScrollBar *bar = library ? new ZPScrollBar(&window) : new QScrollBar(&window);
    bar->setGeometry(0, 0, 17, 200);
    window.resize(40, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(bar->contextMenuPolicy(), library ? Qt::NoContextMenu : Qt::DefaultContextMenu);

    bool menuShown = false;
    QTimer closer;
    // Looks for an open popup every 20 ms, notes whether it is a menu and closes it. The timer
    // also fires if the menu runs its own event loop inside sendEvent(), which would otherwise not
    // return. Once set, menuShown stays true, even if another popup follows.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuShown = menuShown || qobject_cast<QMenu *>(popup);
            popup->close();
        }
    });
    closer.start(20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(8, 100), bar->mapToGlobal(QPoint(8, 100)));
    QApplication::sendEvent(bar, &event);
    // Leaves time for several timer shots, so that a menu that opens late is still seen and
    // closed.
    QTest::qWait(100);
    QCOMPARE(menuShown, !library);
}

void tst_ZPSwitches::transparentScrollBar()
{
    QWidget window;
    auto *first = new ZPTransparentScrollBar(&window);
    auto *second = new ZPTransparentScrollBar(&window);
    first->setRange(0, 100);
    first->setGeometry(0, 0, 10, 200);
    second->setGeometry(20, 0, 10, 200);
    window.resize(40, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The style is a child of its scroll bar, and each bar must have its own. QPointer turns null
    // when the object dies, so after deleting the first bar it shows whether the style went with
    // it.
    QPointer<QCommonStyle> style = first->findChild<QCommonStyle *>();
    QVERIFY(style);
    QVERIFY(second->findChild<QCommonStyle *>());
    QVERIFY(second->findChild<QCommonStyle *>() != style);
    QCOMPARE(first->sizeHint().width(), 10);
    QCOMPARE(first->contextMenuPolicy(), Qt::DefaultContextMenu);
    const QImage look = ZPTest::render(first);
    ZPTest::saveScreenshot(look, QStringLiteral("transparent-scroll-bar"));
    // The groove's gradient: "#ddd" at the edges, "#eef2f5" in the middle,
    // below the handle.
    ZP_COMPARE_COLOR(at(look, QPoint(5, 190)), QColor("#eef2f5"), 3);
    // Deleting a child also takes it out of its parent's list, so the window will not delete it a
    // second time.
    delete first;
    QVERIFY(!style);
}

ZPTEST_WIDGET_MAIN(tst_ZPSwitches)
#include "tst_zpswitches.moc"
