/*
 * Drives a page selector through its buttons and reads the result back as one line of text. A
 * window() data row lists steps; run() turns each into a click or a call, describe() turns the
 * layout into text, and that text is compared together with the page index and the signals
 * recorded on the way. A click changes the index and emits its signal at once, but the buttons are
 * redrawn by the next setPageCount() or restCurIndex(), so most steps come in pairs such as
 * "next", "count 20". The current and last page index are static, so they are shared between
 * instances and outlive a test.
 */
#include "widgettest.h"

#include <zpcore/controls/zppagination.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

using namespace ZPControl;

namespace {

// The visible row from the left: "prev"/"next" (with "-off" when disabled),
// "..." for an ellipsis, page numbers, the disabled one in brackets.
QString describe(ZPPagination &pagination)
{
    QStringList parts;
    QLayout *layout = pagination.layout();
    // Each layout item has to hold a widget: a spacer would yield a null w here.
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *w = layout->itemAt(i)->widget();
        // isHidden() is true for a child that was hidden itself. isVisible() would not do, because
        // it is false for the whole row while the pagination is not shown, as in window().
        if (w->isHidden())
            continue;
        if (qobject_cast<QLabel *>(w)) {
            parts << QStringLiteral("...");
            continue;
        }
        // Whatever is not a label is told apart by object name. A name other than "pageButton" and
        // "prevButton" reads as next.
        const QString name = w->objectName();
        if (name == QLatin1String("pageButton"))
            parts << (w->isEnabled() ? static_cast<QPushButton *>(w)->text()
                                     : QLatin1Char('[') + static_cast<QPushButton *>(w)->text() + QLatin1Char(']'));
        else
            parts << (name == QLatin1String("prevButton") ? QStringLiteral("prev") : QStringLiteral("next"))
                         + (w->isEnabled() ? QString() : QStringLiteral("-off"));
    }
    return parts.join(QLatin1Char(' '));
}

// Finds the button by the number it carries now, hidden buttons included, and gives null if there
// is none. Look the button up again after an update, since the numbers move from one button to
// another.
QPushButton *pageButton(ZPPagination &pagination, const QString &text)
{
    for (QPushButton *b : pagination.findChildren<QPushButton *>(QStringLiteral("pageButton")))
        if (b->text() == text)
            return b;
    return nullptr;
}

// Runs "count N", "next", "prev", "page N" or "reset".
void run(ZPPagination &pagination, const QString &step)
{
    const QStringList words = step.split(QLatin1Char(' '));
    const QString &verb = words.first();
    if (verb == QLatin1String("count")) {
        pagination.setPageCount(words.at(1).toInt());
    } else if (verb == QLatin1String("reset")) {
        pagination.restCurIndex();
    } else if (verb == QLatin1String("page")) {
        QPushButton *button = pageButton(pagination, words.at(1));
        // On failure the macro returns from run() alone, so the calling test still goes on to its
        // next step.
        QVERIFY2(button, qPrintable(step));
        button->click();
    } else {
        // Takes all remaining verbs: "next" presses the next button, anything else the previous
        // one. click() has no effect on a disabled button.
        auto *button = pagination.findChild<QPushButton *>(verb == QLatin1String("next") ? QStringLiteral("nextButton")
                                                                                          : QStringLiteral("prevButton"));
        button->click();
    }
}

// The signal log of a walk forwards, in the format that window() records: (2, 4) gives "next 2",
// "next 3", "next 4". It is empty if from is greater than to.
QStringList nextSignals(int from, int to)
{
    QStringList all;
    for (int page = from; page <= to; ++page)
        all << QStringLiteral("next %1").arg(page);
    return all;
}

// Splits the comma-separated steps and repeats them in order: "next,count 20" with n = 2 gives
// four steps, next, count 20, next, count 20.
QStringList times(const QString &steps, int n)
{
    QStringList all;
    for (int i = 0; i < n; ++i)
        all << steps.split(QLatin1Char(','));
    return all;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls window() once for
// each row of window_data(). Since Q_OBJECT is used in a .cpp file, the .moc file has to be
// included at the end.
class tst_ZPPagination : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initial();
    void window_data();
    void window();
    void everyPageOfTwenty();
    void sharedPages();
    void screenshots();
};

void tst_ZPPagination::initial()
{
    ZPPagination pagination;
    QCOMPARE(describe(pagination), QString());
    QCOMPARE(pagination.pageIndex(), 1);
    QVERIFY(!pagination.findChild<QPushButton *>(QStringLiteral("prevButton"))->isEnabled());
    // The six page buttons exist from the start, before any page count is set. Shorter rows hide
    // some of them, as the "4 pages" row shows.
    QCOMPARE(pagination.findChildren<QPushButton *>(QStringLiteral("pageButton")).size(), 6);
    QCOMPARE(pagination.layout()->spacing(), 5);
    QCOMPARE(pagination.layout()->alignment(), Qt::AlignRight);
    QCOMPARE(pagination.findChild<QPushButton *>(QStringLiteral("prevButton"))->text(), QStringLiteral("上一页"));
    QCOMPARE(pagination.findChild<QPushButton *>(QStringLiteral("nextButton"))->text(), QStringLiteral("下一页"));
}

void tst_ZPPagination::window_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("signalsSeen");

    // One step forwards plus the update that redraws the row. Starting on page 1, n repetitions
    // end on page n + 1, so 5 lead to page 6 and 9 to page 10.
    const QString toSix = QStringLiteral("next,count 20");
    QTest::newRow("20 pages on page 1") << QStringList{"count 20"} << "prev-off [1] 2 3 4 5 6 ... next" << 1
                                        << QStringList{};
    // Moving forwards puts the current page third: page 6 gives the window 4 to 9.
    QTest::newRow("forward to page 6")
        << (QStringList{"count 20"} + times(toSix, 5)) << "prev ... 4 5 [6] 7 8 9 ... next" << 6
        << nextSignals(2, 6);
    // On page 10 the window is 8 to 13, so page 8 is its first button. Clicking that shifts the
    // window back until the page is fifth, 4 to 9.
    QTest::newRow("page 8 from the window of page 10")
        << (QStringList{"count 20"} + times(toSix, 9) + QStringList{"page 8", "count 20"})
        << "prev ... 4 5 6 7 [8] 9 ... next" << 8
        << (nextSignals(2, 10) + QStringList{"index 8"});
    QTest::newRow("fourth button keeps the window")
        << (QStringList{"count 20"} + times(toSix, 5) + QStringList{"page 7", "count 20"})
        << "prev ... 4 5 6 [7] 8 9 ... next" << 7
        << (nextSignals(2, 6) + QStringList{"index 7"});
    // In the window 4 to 9 of page 6, page 9 is the sixth button. It becomes the third of 7 to 12.
    QTest::newRow("sixth button moves it on")
        << (QStringList{"count 20"} + times(toSix, 5) + QStringList{"page 9", "count 20"})
        << "prev ... 7 8 [9] 10 11 12 ... next" << 9
        << (nextSignals(2, 6) + QStringList{"index 9"});
    QTest::newRow("previous puts the page fifth")
        << (QStringList{"count 20"} + times(toSix, 9) + QStringList{"prev", "count 20"})
        << "prev ... 5 6 7 8 [9] 10 ... next" << 9
        << (nextSignals(2, 10) + QStringList{"prev 9"});
    QTest::newRow("pinned to the first six")
        << QStringList{"count 20", "page 5", "count 20"} << "prev 1 2 3 4 [5] 6 ... next" << 5
        << QStringList{"index 5"};
    // With page 16 third, the window would be 14 to 19 and leave out page 20 alone. The last six
    // pages are expected instead, which puts 16 second.
    QTest::newRow("page 16 of 20") << (QStringList{"count 20"} + times(toSix, 15))
                                   << "prev ... 15 [16] 17 18 19 20 next" << 16 << nextSignals(2, 16);
    // Each click needs a button with that number in the current window. Clicking the sixth button
    // opens the next stretch: 6 gives 4 to 9, 9 gives 7 to 12, 12 gives 10 to 15, 15 gives 13 to
    // 18, and 18 gives the final 15 to 20.
    QTest::newRow("page 20 of 20")
        << QStringList{"count 20", "page 6", "count 20", "page 9", "count 20", "page 12", "count 20", "page 15",
                       "count 20", "page 18", "count 20", "page 20", "count 20"}
        << "prev ... 15 16 17 18 19 [20] next-off" << 20
        << QStringList{"index 6", "index 9", "index 12", "index 15", "index 18", "index 20"};
    QTest::newRow("4 pages") << QStringList{"count 4"} << "prev-off [1] 2 3 4 next" << 1 << QStringList{};
    // Seven steps lead to page 8, then reset goes back to 1 and next to 2. The log therefore holds
    // 2 to 8 followed by another 2.
    QTest::newRow("4 pages after the window had moved")
        << (QStringList{"count 20"} + times(toSix, 7) + QStringList{"reset", "next", "count 4"})
        << "prev 1 [2] 3 4 next" << 2
        << (nextSignals(2, 8) + nextSignals(2, 2));
    QTest::newRow("6 pages, last page") << QStringList{"count 6", "page 6", "count 6"}
                                        << "prev 1 2 3 4 5 [6] next-off" << 6 << QStringList{"index 6"};
    // Page 6 cannot be third here, as the window would run from 4 to 9. It is held at the last six
    // pages, 2 to 7.
    QTest::newRow("7 pages, page 6") << QStringList{"count 7", "page 6", "count 7"}
                                     << "prev ... 2 3 4 5 [6] 7 next" << 6 << QStringList{"index 6"};
    QTest::newRow("1 page") << QStringList{"count 1"} << "[1]" << 1 << QStringList{};
    QTest::newRow("no pages counts as one") << QStringList{"count 0"} << "[1]" << 1 << QStringList{};
    QTest::newRow("negative count") << QStringList{"count -4"} << "[1]" << 1 << QStringList{};
    QTest::newRow("2 pages, next then back")
        << QStringList{"count 2", "next", "count 2", "prev", "count 2"} << "prev-off [1] 2 next" << 1
        << QStringList{"next 2", "prev 1"};
    // Without an update between the clicks, the previous button stays enabled and the row still
    // shows page 2, while the index goes from 2 to 1 and on to 0.
    QTest::newRow("previous twice without an update")
        << QStringList{"count 20", "next", "count 20", "prev", "prev"} << "prev 1 [2] 3 4 5 6 ... next" << 0
        << QStringList{"next 2", "prev 1", "prev 0"};
    QTest::newRow("the current page cannot be clicked")
        << QStringList{"count 20", "page 1", "count 20"} << "prev-off [1] 2 3 4 5 6 ... next" << 1
        << QStringList{};
    QTest::newRow("reset returns to page 1")
        << (QStringList{"count 20"} + times(toSix, 8) + QStringList{"reset"})
        << "prev-off [1] 2 3 4 5 6 ... next" << 1
        << nextSignals(2, 9);
}

void tst_ZPPagination::window()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, row);
    QFETCH(int, page);
    QFETCH(QStringList, signalsSeen);

    ZPPagination pagination;
    // The constructor sets the page index back to 1 but leaves _lastPageIndex as the previous row
    // left it. Without this line a row's window could depend on the row before.
    ZPPagination::_lastPageIndex = 1;
    QStringList seen;
    connect(&pagination, &ZPPagination::indexButtonClicked, this, [&](int i) { seen << QStringLiteral("index %1").arg(i); });
    connect(&pagination, &ZPPagination::prevButtonClicked, this, [&](int i) { seen << QStringLiteral("prev %1").arg(i); });
    connect(&pagination, &ZPPagination::nextButtonClicked, this, [&](int i) { seen << QStringLiteral("next %1").arg(i); });
    for (const QString &step : qAsConst(steps))
        run(pagination, step);
    QCOMPARE(describe(pagination), row);
    QCOMPARE(pagination.pageIndex(), page);
    QCOMPARE(seen, signalsSeen);
}

// Walks forwards through all twenty pages and back: the current page is
// always shown, disabled, and the window never leaves 1..20.
void tst_ZPPagination::everyPageOfTwenty()
{
    ZPPagination pagination;
    pagination.setPageCount(20);
    // A failed check returns from this lambda only, and the walk continues with the next page.
    auto check = [&](int page) {
        const QString row = describe(pagination);
        QVERIFY2(row.contains(QStringLiteral("[%1]").arg(page)), qPrintable(row));
        for (QPushButton *b : pagination.findChildren<QPushButton *>(QStringLiteral("pageButton"))) {
            QVERIFY2(b->text().toInt() >= 1 && b->text().toInt() <= 20, qPrintable(row));
        }
        QCOMPARE(row.startsWith(QLatin1String("prev-off")), page == 1);
        QCOMPARE(row.endsWith(QLatin1String("next-off")), page == 20);
        // Page 5 still fits the first window, 1 to 6, so the leading ellipsis starts at page 6. In
        // the same way the trailing one ends after page 15, because from 16 on the window is 15 to
        // 20.
        QCOMPARE(row.contains(QLatin1String("prev ...")) || row.contains(QLatin1String("prev-off ...")), page >= 6);
        QCOMPARE(row.contains(QLatin1String("... next")), page <= 15);
    };
    // Both pointers are fetched once and used for the whole walk, so setPageCount() must keep
    // these two buttons alive.
    auto *next = pagination.findChild<QPushButton *>(QStringLiteral("nextButton"));
    auto *prev = pagination.findChild<QPushButton *>(QStringLiteral("prevButton"));
    check(1);
    for (int page = 2; page <= 20; ++page) {
        next->click();
        pagination.setPageCount(20);
        check(page);
    }
    for (int page = 19; page >= 1; --page) {
        prev->click();
        pagination.setPageCount(20);
        check(page);
    }
}

// Clicking in one instance changes the index that the other reports at once. The other's row
// follows when its own setPageCount() is called.
void tst_ZPPagination::sharedPages()
{
    ZPPagination first;
    ZPPagination second;
    first.setPageCount(10);
    second.setPageCount(10);
    pageButton(first, QStringLiteral("3"))->click();
    QCOMPARE(second.pageIndex(), 3);
    QCOMPARE(ZPPagination::_pageIndex, 3);
    QCOMPARE(ZPPagination::_lastPageIndex, 4);
    second.setPageCount(10);
    QCOMPARE(describe(second), QStringLiteral("prev 1 2 [3] 4 5 6 ... next"));
    // Merely constructing another instance sends the existing ones back to page 1, while
    // _lastPageIndex keeps its 4.
    ZPPagination third;
    QCOMPARE(first.pageIndex(), 1);
    QCOMPARE(second.pageIndex(), 1);
    QCOMPARE(ZPPagination::_lastPageIndex, 4);
}

void tst_ZPPagination::screenshots()
{
    ZPPagination pagination;
    pagination.resize(640, 40);
    pagination.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pagination));
    auto *next = pagination.findChild<QPushButton *>(QStringLiteral("nextButton"));
    pagination.setPageCount(20);
    ZPTest::saveScreenshot(ZPTest::render(&pagination), QStringLiteral("pagination-start"));
    // Nine steps lead from page 1 to 10, where both ellipses are shown; the ten steps further down
    // lead on to page 20.
    for (int i = 0; i < 9; ++i) {
        next->click();
        pagination.setPageCount(20);
    }
    // isVisible() also needs the window itself to be shown, which holds in this test. The macro
    // keeps processing events until the label appears or the time runs out.
    QTRY_VERIFY(pagination.findChildren<QLabel *>().at(0)->isVisible());
    const QImage middle = ZPTest::render(&pagination);
    ZPTest::saveScreenshot(middle, QStringLiteral("pagination-middle"));
    for (int i = 0; i < 10; ++i) {
        next->click();
        pagination.setPageCount(20);
    }
    ZPTest::saveScreenshot(ZPTest::render(&pagination), QStringLiteral("pagination-end"));
    // Flush right: the next button ends near the right edge.
    QVERIFY(next->geometry().right() >= pagination.width() - 15);
}

ZPTEST_WIDGET_MAIN(tst_ZPPagination)

#include "tst_zppagination.moc"
