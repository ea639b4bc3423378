/*
 * Tests a scrolling list, its scroll area, a clickable label and a pulsing indicator by object
 * tree, geometry, signals and pixels. Items are named labels handed over to the list, and helpers
 * read their order back both from the frame's layout and from their positions on screen. Removal
 * is checked through guarded pointers, which show whether an item is destroyed within the call.
 * The indicator is tested twice: once with its animation clock moved by hand, to check the exact
 * sequence of sweeps, and once in real time, to check what reaches the screen.
 */
#include "widgettest.h"

#include <zpcore/controls/zplinklabel.h>
#include <zpcore/controls/zplistwidget.h>
#include <zpcore/controls/zploading2.h>
#include <zpcore/controls/zpscrollarea.h>

#include <QtCore/QPointer>
#include <QtCore/QPropertyAnimation>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

using namespace ZPControl;

namespace {

// The label has no parent, so the caller owns it until a list takes it over. The object name
// equals the text and is what the order helpers read; the fixed height keeps the column's total
// height predictable.
QLabel *makeItem(const QString &name, int height = 30)
{
    auto *label = new QLabel(name);
    label->setObjectName(name);
    label->setFixedHeight(height);
    return label;
}

// The item names from the top of the column down.
QStringList columnOrder(ZPListWidget &list)
{
    // The frame is found by its object name, so renaming it breaks this lookup. Each layout entry
    // must hold a widget, because a spacer would yield null in the loop below.
    auto *frame = list.findChild<QFrame *>(QStringLiteral("scrollAreaFrame"));
    QStringList names;
    for (int i = 0; i < frame->layout()->count(); ++i)
        names << frame->layout()->itemAt(i)->widget()->objectName();
    return names;
}

// Sorts a copy of the items by their y position. The positions mean something only after the
// layout has run, so the list must be shown first.
QStringList onScreenOrder(ZPListWidget &list)
{
    QList<QWidget *> items = list.getAllItem();
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList names;
    for (QWidget *item : items)
        names << item->objectName();
    return names;
}

int countColour(const QImage &image, const QColor &colour, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ZPTest::near(QColor::fromRgba(image.pixel(x, y)), colour, tolerance))
                ++count;
    return count;
}

void mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, const QPoint &pos)
{
    // The event is sent straight to the widget and handled before the call returns, so the widget
    // need not be shown and pos may lie outside it. The held buttons follow Qt's convention: a
    // press includes its own button, a release no longer does.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, and the others
// just once.
class tst_ZPListWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnOrder_data();
    void columnOrder();
    void itemByIndex_data();
    void itemByIndex();
    void removeFromLast_data();
    void removeFromLast();
    void removeItem();
    void clearAll();
    void scrolling();
    void scrollAreaMargins();
    void linkLabelClicks_data();
    void linkLabelClicks();
    void linkLabelEffect();
    void pulseSweeps_data();
    void pulseSweeps();
    void pulseInRealTime();
    void hiddenAtOnceWithoutSweep();
};

void tst_ZPListWidget::columnOrder_data()
{
    // The first item stays at the bottom and each later one goes in just above it. Adding A, B, C
    // gives A, then B A, then B C A.
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("one item") << QStringList{"A"} << QStringList{"A"};
    QTest::newRow("two items") << QStringList{"A", "B"} << QStringList{"B", "A"};
    QTest::newRow("three items") << QStringList{"A", "B", "C"} << QStringList{"B", "C", "A"};
    QTest::newRow("five items") << QStringList{"A", "B", "C", "D", "E"} << QStringList{"B", "C", "D", "E", "A"};
}

void tst_ZPListWidget::columnOrder()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    ZPListWidget list;
    list.resize(200, 400);
    for (const QString &name : added)
        list.addItem(makeItem(name));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // The leading :: picks the helper; inside the class the plain name means this test method.
    QCOMPARE(::columnOrder(list), shown);
    QCOMPARE(onScreenOrder(list), shown);
    QCOMPARE(list.getItemCount(), added.size());
    // Indexes follow the order of adding, not the column: index 0 is A even though A is shown
    // last.
    QCOMPARE(list.getItemByIndex(0)->objectName(), added.first());
    for (QWidget *item : list.getAllItem())
        QCOMPARE(item->parentWidget()->objectName(), QStringLiteral("scrollAreaFrame"));
}

void tst_ZPListWidget::itemByIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // An index below 0 or from the item count upwards yields a null pointer, which itemByIndex()
    // turns into an empty name.
    QTest::newRow("minus one") << -1 << QString();
    QTest::newRow("first") << 0 << "A";
    QTest::newRow("last") << 2 << "C";
    QTest::newRow("item count") << 3 << QString();
    QTest::newRow("far beyond") << 1000 << QString();
}

void tst_ZPListWidget::itemByIndex()
{
    QFETCH(int, index);
    QFETCH(QString, expected);
    ZPListWidget list;
    for (const char *name : {"A", "B", "C"})
        list.addItem(makeItem(QLatin1String(name)));
    QWidget *item = list.getItemByIndex(index);
    QCOMPARE(item ? item->objectName() : QString(), expected);
}

void tst_ZPListWidget::removeFromLast_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("left");
    // Last means added last, not lowest in the column: removing two from A, B, C leaves A, the
    // bottom row. A count above the number of items empties the list, and zero or a negative count
    // changes nothing.
    QTest::newRow("one") << 1 << QStringList{"A", "B"};
    QTest::newRow("two") << 2 << QStringList{"A"};
    QTest::newRow("all") << 3 << QStringList{};
    QTest::newRow("more than there are") << 7 << QStringList{};
    QTest::newRow("zero") << 0 << QStringList{"A", "B", "C"};
    QTest::newRow("negative") << -2 << QStringList{"A", "B", "C"};
}

void tst_ZPListWidget::removeFromLast()
{
    QFETCH(int, count);
    QFETCH(QStringList, left);
    ZPListWidget list;
    // A QPointer turns null when its widget is destroyed. With A and B left, entry 2 must be null
    // and entries 0 and 1 must not.
    QList<QPointer<QWidget>> items;
    for (const char *name : {"A", "B", "C"}) {
        items << makeItem(QLatin1String(name));
        list.addItem(items.last());
    }
    list.removeItemFromLast(count);
    QStringList names;
    for (QWidget *item : list.getAllItem())
        names << item->objectName();
    QCOMPARE(names, left);
    // Taken items are deleted at once, not later.
    for (int i = 0; i < items.size(); ++i)
        QCOMPARE(items.at(i).isNull(), i >= left.size());
    // The layout must shrink along with the item list, or empty places would remain in the column.
    QCOMPARE(::columnOrder(list).size(), left.size());
}

void tst_ZPListWidget::removeItem()
{
    ZPListWidget list;
    QPointer<QWidget> a = makeItem("A");
    QPointer<QWidget> b = makeItem("B");
    list.addItem(a);
    list.addItem(b);
    QPointer<QWidget> stranger = makeItem("stranger");
    // A widget that was never added is deleted all the same, so passing one gives up its
    // ownership; the list's own items stay as they are.
    list.removeItem(stranger);
    QVERIFY(stranger.isNull());
    QCOMPARE(list.getItemCount(), 2);
    // Null is accepted and has no effect.
    list.removeItem(nullptr);
    QCOMPARE(list.getItemCount(), 2);
    list.removeItem(a);
    QVERIFY(a.isNull());
    QCOMPARE(list.getItemCount(), 1);
    // The remaining items move up: B had index 1 and now has 0.
    QCOMPARE(list.getItemByIndex(0), b.data());
    QCOMPARE(::columnOrder(list), QStringList{"B"});
}

void tst_ZPListWidget::clearAll()
{
    ZPListWidget list;
    QList<QPointer<QWidget>> items;
    for (const char *name : {"A", "B", "C"}) {
        items << makeItem(QLatin1String(name));
        list.addItem(items.last());
    }
    list.clearAllItem();
    QCOMPARE(list.getItemCount(), 0);
    QVERIFY(list.getAllItem().isEmpty());
    QCOMPARE(list.findChild<QFrame *>(QStringLiteral("scrollAreaFrame"))->layout()->count(), 0);
    for (const QPointer<QWidget> &item : items)
        QVERIFY(item.isNull());
    // Clearing an empty list is allowed and leaves it empty.
    list.clearAllItem();
    QCOMPARE(list.getItemCount(), 0);
}

void tst_ZPListWidget::scrolling()
{
    ZPListWidget list;
    list.resize(240, 200);
    // Twenty rows of 40 pixels make 800 in a list 200 high, so at least 600 pixels must be
    // scrollable.
    for (int i = 0; i < 20; ++i)
        list.addItem(makeItem(QStringLiteral("row %1").arg(i), 40));
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    auto *area = list.findChild<ZPScrollArea *>();
    QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->inherits("ZPControl::ZPScrollBar"));
    QVERIFY(area->horizontalScrollBar()->inherits("ZPControl::ZPScrollBar"));
    // The range is known only after the column has been laid out, so it is polled before a value
    // is set.
    QTRY_VERIFY(bar->maximum() > 0);
    // The column is as tall as its items plus the frame's border and padding.
    QVERIFY(bar->maximum() >= 20 * 40 - 200);
    // Scrolls to the middle, so that scrollToTop() has a distance to cover and the two images show
    // different rows over the same background.
    bar->setValue(bar->maximum() / 2);
    const QImage scrolled = ZPTest::render(&list);
    ZPTest::saveScreenshot(scrolled, QStringLiteral("listwidget-scrolled"));
    QVERIFY(bar->value() > 0);
    list.scrollToTop();
    QCOMPARE(bar->value(), 0);
    const QImage top = ZPTest::render(&list);
    ZPTest::saveScreenshot(top, QStringLiteral("listwidget-top"));
    // The list's background gradient, #eee at the top to #fff at the bottom,
    // shows through the rows (right of their texts, inside the frame) and
    // stays put while they scroll.
    const int x = 150;
    // The last row is height - 1, so the gradient fraction runs from 0 to 1. At a height of 200, y
    // = 100 gives 100 / 199, about 0.503, which is roughly 246.5 between 238 and 255. As a qreal
    // it also keeps y / span from being an integer division.
    const qreal span = list.height() - 1;
    for (const QImage &image : {scrolled, top}) {
        for (const int y : {4, list.height() / 2, list.height() - 4})
            ZP_COMPARE_COLOR(image.pixelColor(x, y), ZPTest::mix(QColor("#eee"), QColor("#fff"), y / span), 2);
    }
}

void tst_ZPListWidget::scrollAreaMargins()
{
    ZPScrollArea area;
    area.resize(200, 150);
    // A frame would take space of its own and shift the viewport, so it is turned off to leave the
    // margins alone.
    area.setFrameShape(QFrame::NoFrame);
    // In Qt's base class this setter is protected, so the call also relies on ZPScrollArea making
    // it public. The margins are left, top, right, bottom, which leaves 200 - 5 - 7 = 188 by 150 -
    // 6 - 8 = 136.
    area.setViewportMargins(5, 6, 7, 8);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(area.viewport()->geometry(), QRect(5, 6, 200 - 12, 150 - 14));
}

void tst_ZPListWidget::linkLabelClicks_data()
{
    QTest::addColumn<bool>("effect");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseOutside");
    // Four rows for each effect setting make eight; release outside is tried with the left button
    // only.
    for (bool effect : {false, true}) {
        const char *e = effect ? "effect on" : "effect off";
        QTest::addRow("%s, left", e) << effect << int(Qt::LeftButton) << false;
        QTest::addRow("%s, right", e) << effect << int(Qt::RightButton) << false;
        QTest::addRow("%s, middle", e) << effect << int(Qt::MiddleButton) << false;
        QTest::addRow("%s, released outside", e) << effect << int(Qt::LeftButton) << true;
    }
}

void tst_ZPListWidget::linkLabelClicks()
{
    QFETCH(bool, effect);
    QFETCH(int, button);
    QFETCH(bool, releaseOutside);
    ZPLinkLabel label;
    label.setText(QStringLiteral("more"));
    label.resize(80, 20);
    label.setIsShowEffect(effect);
    // The hand cursor belongs to the effect; without it the label keeps the arrow although it
    // still reports clicks.
    QCOMPARE(label.cursor().shape(), effect ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QSignalSpy clicked(&label, &ZPLinkLabel::clicked);
    const auto b = Qt::MouseButton(button);
    mouse(&label, QEvent::MouseButtonPress, b, QPoint(10, 10));
    // Here the signal waits for the release. It then comes for each of the three buttons, and even
    // when the pointer has left the label.
    QCOMPARE(clicked.count(), 0);
    mouse(&label, QEvent::MouseButtonRelease, b, releaseOutside ? QPoint(500, 300) : QPoint(10, 10));
    QCOMPARE(clicked.count(), 1);
    if (!effect)
        QVERIFY(label.styleSheet().isEmpty());
}

void tst_ZPListWidget::linkLabelEffect()
{
    QWidget window;
    window.resize(120, 40);
    auto *label = new ZPLinkLabel(&window);
    // Full blocks fill large areas with the pure text colour, which makes counting pixels reliable
    // where thin letters would be mostly smoothed edges.
    label->setText(QStringLiteral("██████"));
    label->setGeometry(0, 0, 120, 40);
    label->setIsShowEffect(true);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(label->styleSheet().isEmpty());

    // The hover rule is what changes; render as if the pointer were on it.
    label->setAttribute(Qt::WA_UnderMouse, true);
    // Press and release each install their own style sheet, red and then blue. The counts demand
    // the new colour and no trace of the other one.
    mouse(label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5));
    QVERIFY(label->styleSheet().contains(QLatin1String("color:red")));
    const QImage pressed = ZPTest::render(label);
    ZPTest::saveScreenshot(pressed, QStringLiteral("linklabel-pressed"));
    QVERIFY(countColour(pressed, Qt::red, 40) > 20);
    QCOMPARE(countColour(pressed, Qt::blue, 40), 0);

    mouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(5, 5));
    QVERIFY(label->styleSheet().contains(QLatin1String("color:blue")));
    const QImage released = ZPTest::render(label);
    ZPTest::saveScreenshot(released, QStringLiteral("linklabel-released"));
    QVERIFY(countColour(released, Qt::blue, 40) > 20);
    QCOMPARE(countColour(released, Qt::red, 40), 0);

    // Off again: a press no longer changes the look.
    label->setIsShowEffect(false);
    mouse(label, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(5, 5));
    // Turning the effect off keeps the sheet of the last release; with the effect still on, this
    // press would have made it red.
    QVERIFY(label->styleSheet().contains(QLatin1String("color:blue")));
}

// Steps: "show", "hide", or "end" (the running sweep reaches its end value).
// After each, the expected sweep (from, to, or -1 -1 when none runs) and
// whether the indicator is visible.
void tst_ZPListWidget::pulseSweeps_data()
{
    // The four lists run in parallel and must have the same length, because pulseSweeps() reads
    // all of them with the index of the step.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<qreal>>("from");
    QTest::addColumn<QList<qreal>>("to");
    QTest::addColumn<QList<bool>>("visible");

    QTest::newRow("pulse while shown")
        << QStringList{"show", "end", "end", "end"} << QList<qreal>{0.3, 0.8, 0.3, 0.8}
        << QList<qreal>{0.8, 0.3, 0.8, 0.3} << QList<bool>{true, true, true, true};
    // Hiding doesn't break off the running sweep: the rise ends at 0.8, a fade from there to 0
    // follows, and only its end makes the indicator invisible.
    QTest::newRow("hide during the rise")
        << QStringList{"show", "hide", "end", "end"} << QList<qreal>{0.3, 0.3, 0.8, -1}
        << QList<qreal>{0.8, 0.8, 0.0, -1} << QList<bool>{true, true, true, false};
    // The fade starts from 0.8 only, so a hide during the fall waits for the fall to end at 0.3
    // and for one more rise.
    QTest::newRow("hide during the fall")
        << QStringList{"show", "end", "hide", "end", "end", "end"} << QList<qreal>{0.3, 0.8, 0.8, 0.3, 0.8, -1}
        << QList<qreal>{0.8, 0.3, 0.3, 0.8, 0.0, -1} << QList<bool>{true, true, true, true, true, false};
    QTest::newRow("shown again pulses from 0.3")
        << QStringList{"show", "hide", "end", "end", "show"} << QList<qreal>{0.3, 0.3, 0.8, -1, 0.3}
        << QList<qreal>{0.8, 0.8, 0.0, -1, 0.8} << QList<bool>{true, true, true, false, true};
    // A restart would show up as 0.3 to 0.8 in the third step.
    QTest::newRow("show while pulsing keeps the sweep")
        << QStringList{"show", "end", "show"} << QList<qreal>{0.3, 0.8, 0.8} << QList<qreal>{0.8, 0.3, 0.3}
        << QList<bool>{true, true, true};
    // Once the fade runs, a show doesn't cancel it: the sweep stays 0.8 to 0 and its end still
    // hides the indicator.
    QTest::newRow("show during the fade still hides")
        << QStringList{"show", "hide", "end", "show", "end"} << QList<qreal>{0.3, 0.3, 0.8, 0.8, -1}
        << QList<qreal>{0.8, 0.8, 0.0, 0.0, -1} << QList<bool>{true, true, true, true, false};
}

void tst_ZPListWidget::pulseSweeps()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<qreal>, from);
    QFETCH(QList<qreal>, to);
    QFETCH(QList<bool>, visible);

    ZPLoading2 loading;
    auto *animation = loading.findChild<QPropertyAnimation *>();
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(loading.graphicsEffect());
    QVERIFY(animation && effect);
    QCOMPARE(animation->duration(), 200);
    QCOMPARE(animation->targetObject(), effect);
    QCOMPARE(animation->propertyName(), QByteArray("opacity"));
    // This opacity holds before the first sweep, which then starts from 0.3 whatever the value
    // was.
    QCOMPARE(effect->opacity(), 0.7);

    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("show")) {
            loading.show();
        } else if (step == QLatin1String("hide")) {
            loading.hide();
            // A hide during a sweep sets the opacity to 0.5 at once, while the sweep itself keeps
            // its start and end values.
            QCOMPARE(effect->opacity(), 0.5);
        } else {
            QCOMPARE(animation->state(), QAbstractAnimation::Running);
            // Read before the jump, because reaching the end starts the next sweep within the same
            // call and replaces this value.
            const qreal end = animation->endValue().toReal();
            // Jumps to the end without waiting. Each sweep begins where the previous one ended, so
            // the opacity still equals the old end value afterwards.
            animation->setCurrentTime(animation->duration());
            if (!qFuzzyIsNull(end))
                QVERIFY(qAbs(effect->opacity() - end) < 1e-9);
        }
        const QByteArray where = QStringLiteral("step %1 (%2)").arg(i).arg(step).toUtf8();
        QVERIFY2(loading.isVisible() == visible.at(i), where.constData());
        // A negative start stands for no sweep, so there are no start and end values to compare.
        if (from.at(i) < 0) {
            QVERIFY2(animation->state() != QAbstractAnimation::Running, where.constData());
            continue;
        }
        QVERIFY2(animation->state() == QAbstractAnimation::Running, where.constData());
        QVERIFY2(qAbs(animation->startValue().toReal() - from.at(i)) < 1e-9, where.constData());
        QVERIFY2(qAbs(animation->endValue().toReal() - to.at(i)) < 1e-9, where.constData());
    }
}

// On a white window, as a table shows it.
void tst_ZPListWidget::pulseInRealTime()
{
    ZPTest::WhiteWindow window;
    auto *loading = new ZPLoading2(&window);
    loading->setGeometry(100, 60, 64, 64);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(loading->graphicsEffect());
    QList<qreal> seen;
    connect(effect, &QGraphicsOpacityEffect::opacityChanged, this, [&](qreal o) { seen << o; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Showing the window made the child visible but started no sweep; this explicit call starts
    // the pulse.
    loading->show();
    QTest::qWait(100);
    // Comes about halfway through the first rise of 200 ms, so the indicator has to stay visible
    // until the rise and the fade are over.
    loading->hide();
    QVERIFY(loading->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!loading->isVisible(), 10000);
    QVERIFY(!seen.isEmpty());
    // The fade must run all the way to 0 before the indicator disappears.
    QVERIFY(qFuzzyIsNull(seen.last()));
    for (qreal o : qAsConst(seen))
        QVERIFY2(o >= 0.0 && o <= 0.8 + 1e-9, qPrintable(QString::number(o)));

    // Dropping the old values makes first() the opening value of the second pulse, which must
    // start near 0.3 and not go on from the faded 0.
    seen.clear();
    loading->show();
    QTRY_VERIFY(!seen.isEmpty());
    QVERIFY(seen.first() >= 0.3 - 1e-9 && seen.first() < 0.5);

    // What the window shows, the pulse held at the opacity of the moment:
    // the logo blended over white, and white where the logo is transparent.
    QTest::qWait(50);
    // Pausing freezes the opacity, so the expected colour and the grabbed pixels belong to the
    // same moment.
    loading->findChild<QPropertyAnimation *>()->pause();
    const qreal opacity = effect->opacity();
    QVERIFY2(opacity > 0.3 - 1e-6 && opacity < 0.8 + 1e-6, qPrintable(QString::number(opacity)));
    const QImage logo(QStringLiteral("://resources/images/logo_64.png"));
    const QPoint dark = ZPTest::opaqueDarkPoint(logo);
    QVERIFY(dark.x() >= 0);
    // The last check compares this corner with pure white, which holds only if the logo is fully
    // transparent there.
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    // For a black logo pixel at opacity 0.5 this gives a mid grey of about 128.
    const QColor expected = ZPTest::mix(Qt::white, logo.pixelColor(dark), opacity);
    // Grabs the window from the screen instead of rendering the widget, so the opacity effect is
    // judged as finally composed. The screen can lag behind the last repaint, which is why the
    // comparison is retried.
    auto shown = [&window] { return window.screen()->grabWindow(window.winId()).toImage(); };
    const QPoint at = loading->pos() + dark;
    QTRY_VERIFY2(ZPTest::near(shown().pixelColor(at), expected, 3),
                 qPrintable(shown().pixelColor(at).name() + QStringLiteral(" instead of ") + expected.name()));
    const QImage image = shown();
    ZPTest::saveScreenshot(image.copy(loading->geometry().adjusted(-20, -20, 20, 20)),
                           QStringLiteral("loading2-pulsing"));
    ZP_COMPARE_COLOR(image.pixelColor(loading->pos()), QColor(Qt::white), 0);
}

// Made visible through its parent, the indicator is idle. With no sweep to finish, hide() takes
// effect at once instead of fading as it does in pulseInRealTime().
void tst_ZPListWidget::hiddenAtOnceWithoutSweep()
{
    QWidget parent;
    auto *loading = new ZPLoading2(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QVERIFY(loading->isVisible());
    QCOMPARE(loading->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));
    auto *animation = loading->findChild<QPropertyAnimation *>();
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    loading->hide();
    QVERIFY(!loading->isVisible());
}

ZPTEST_WIDGET_MAIN(tst_ZPListWidget)

#include "tst_zplistwidget.moc"
