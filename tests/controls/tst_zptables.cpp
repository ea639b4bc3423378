/*
 * Drives the table widget and the table view with mouse, wheel and scroll bar input, then checks
 * item data, scroll positions, overlays and rendered pixels against expected values. Small helpers
 * fill a table, deliver events and read pixels; the test slots combine them, and a slot with a
 * matching data slot runs once per row of that data. Pixel checks depend on an order: show the
 * window, wait until it is exposed, get the loading overlay out of the way, and only then render.
 * Tests share nothing but the constants and helpers, since each builds its own tables or views.
 */
#include "widgettest.h"

#include <zpcore/controls/zpgridactionbutton.h>
#include <zpcore/controls/zpitemdelegate.h>
#include <zpcore/controls/zploading2.h>
#include <zpcore/controls/zptableview.h>
#include <zpcore/controls/zptablewidget.h>
#include <zpcore/controls/zptablewidgetitem.h>
#include <zpcore/model/base.h>

#include <QtCore/QPointer>
#include <QtGui/QScreen>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>

using namespace ZPControl;

namespace {

// Expected background of the row under the pointer. Item data must match it exactly; rendered
// pixels may differ by up to 2.
const QColor hoverColour(QStringLiteral("#fff8de"));
// Must differ from the hover colour and from white, so that a background restored wrongly cannot
// pass for the right one.
const QColor ownColour(QStringLiteral("#abcdef"));
// Turns row numbers into viewport positions: row 5 starts at y 225 and its last pixel row is 5 *
// 45 + 44 = 269. This only holds while the table is not scrolled.
constexpr int rowHeight = 45;

// A table of 8 rows and 3 columns: column 0 has a background of its own,
// column 1 none, column 2 a cell widget only.
void fill(ZPTableWidget &table)
{
    // The size has to come first, because QTableWidget does not take an item for a cell outside
    // its current range.
    table.setRowCount(8);
    table.setColumnCount(3);
    for (int row = 0; row < 8; ++row) {
        // The table takes ownership of the items and cell widgets. The texts r0 to r7 also give
        // the sort case a known order.
        auto *own = new QTableWidgetItem(QStringLiteral("r%1").arg(row));
        own->setBackground(ownColour);
        table.setItem(row, 0, own);
        table.setItem(row, 1, new QTableWidgetItem(QStringLiteral("plain %1").arg(row)));
        table.setCellWidget(row, 2, new QLabel(QStringLiteral("widget")));
    }
}

// Delivers the move straight to the widget, in that widget's coordinates. The handlers have run by
// the time this returns, so callers can check the result without waiting.
void moveTo(QWidget *widget, const QPoint &pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Opens up the table's event filter and leave handler so that a test can call them directly, with
// no need for a real pointer to cross the table's border.
class HoverProbe : public ZPTableWidget
{
public:
    using ZPTableWidget::eventFilter;
    void leave()
    {
        // The handler is called directly, not through sendEvent, so event filters installed on the
        // table do not see this event.
        QEvent event(QEvent::Leave);
        leaveEvent(&event);
    }
};

// Rows of every kind the look depends on: styled items (opaque white), items
// with a background of their own, items without one, cells with a widget and
// no item; narrow columns leave the table's background showing on the right.
void fillMixed(ZPTableWidget &table, int rows)
{
    table.setRowCount(rows);
    table.setColumnCount(4);
    // Four columns of 90 pixels take 360: less than a 500-pixel window, which leaves background on
    // the right, but more than a 250-pixel one, which then has to scroll sideways.
    table.horizontalHeader()->setDefaultSectionSize(90);
    for (int row = 0; row < rows; ++row) {
        table.setItem(row, 0, new ZPTableWidgetItem(QStringLiteral("styled %1").arg(row), 0));
        auto *own = new QTableWidgetItem(QStringLiteral("own %1").arg(row));
        // Odd rows get a background of their own and even rows none, so neighbouring rows differ
        // in this column.
        if (row % 2)
            own->setBackground(ownColour);
        table.setItem(row, 1, own);
        table.setItem(row, 2, new QTableWidgetItem(QStringLiteral("plain %1").arg(row)));
        // Rows 0, 3, 6 and so on hold a widget and no item in the last column; the other rows hold
        // a styled item there.
        if (row % 3 == 0)
            table.setCellWidget(row, 3, new QLabel(QStringLiteral("widget %1").arg(row)));
        else
            table.setItem(row, 3, new ZPTableWidgetItem(QStringLiteral("last %1").arg(row), 0));
    }
}

// Sends one wheel event to the viewport. A delta of 120 is one notch, and a negative delta scrolls
// down or right. The pixel delta is left empty, so a handler has only the angle to go by.
void wheel(QWidget *viewport, Qt::Orientation orientation, int delta)
{
    const QPoint pos(40, 40);
    const QPoint angle = orientation == Qt::Vertical ? QPoint(0, delta) : QPoint(delta, 0);
    QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

// What the window system was given for the window, against a fresh paint of
// the whole widget. Pixels a scroll left stale stay so: no later event
// repaints them, so waiting for pending repaints does not hide them.
bool showsFullPaint(QWidget *window)
{
    // Reads back what is on the screen, while grab() below makes the widget paint itself again
    // from scratch. Only the first can contain stale pixels.
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    const QImage full = window->grab().toImage();
    // Bringing both images to one format keeps a difference in pixel layout from counting as a
    // difference in colour. The comparison is exact, with no tolerance.
    return shown.convertToFormat(QImage::Format_RGB32) == full.convertToFormat(QImage::Format_RGB32);
}

QColor pixelAt(const QImage &image, QWidget *table, QWidget *viewport, const QPoint &inViewport)
{
    // The image covers the whole table, headers included, so the viewport position has to be
    // shifted into table coordinates before the pixel is read.
    return QColor::fromRgba(image.pixel(viewport->mapTo(table, inViewport)));
}

} // namespace

// Qt Test finds the slots by name and runs each data slot before the test it belongs to. A new
// case is therefore usually just a new data row.
class tst_ZPTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hover_data();
    void hover();
    void hoverLook();
    void hoverWithRowsRemoved();
    void hoverFollowsMovedRows_data();
    void hoverFollowsMovedRows();
    void scrolledLook_data();
    void scrolledLook();
    void scrollMovesTheRows();
    void overlays();
    void cellWidgetReplaced();
    void clearWidgets();
    void tableItems_data();
    void tableItems();
    void gridButtonCarriesModel();
    void viewWheel_data();
    void viewWheel();
    void visibleRows_data();
    void visibleRows();
    void viewLoadingBlocksClicks();
    void viewCellWidgetsAndBars();
};

void tst_ZPTables::hover_data()
{
    // The moves are made in order, then the finish step if there is one. lit is the single row
    // that must end up lit, or -1 for none.
    QTest::addColumn<QList<int>>("moves");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<int>("lit");
    // A move to row -1 means below the last row.
    QTest::newRow("one row") << QList<int>{2} << QString() << 2;
    QTest::newRow("row 2 then row 5") << QList<int>{2, 5} << QString() << 5;
    QTest::newRow("within one row") << QList<int>{3, 3, 3} << QString() << 3;
    QTest::newRow("below the last row") << QList<int>{2, -1} << QString() << -1;
    // Row 1 is lit twice and left twice, so its look has to survive being put back more than once.
    QTest::newRow("back and forth") << QList<int>{1, 6, 1, 7} << QString() << 7;
    QTest::newRow("leaving the table") << QList<int>{4} << "leave" << -1;
    QTest::newRow("onto the header") << QList<int>{4} << "header" << -1;
    // With nothing lit, leaving must not change a single item.
    QTest::newRow("leaving unlit") << QList<int>{} << "leave" << -1;
}

void tst_ZPTables::hover()
{
    QFETCH(QList<int>, moves);
    QFETCH(QString, finish);
    QFETCH(int, lit);

    HoverProbe table;
    table.resize(400, 500);
    fill(table);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Row 2 is hit at y 100. A move to row -1 goes to y 8 * 45 + 20 = 380, past the end of the
    // last row at 360.
    for (int row : moves)
        moveTo(table.viewport(), QPoint(30, row < 0 ? 8 * rowHeight + 20 : row * rowHeight + 10));
    if (finish == QLatin1String("leave")) {
        table.leave();
    } else if (finish == QLatin1String("header")) {
        // The header's viewport is a widget of its own, so a move over it never reaches the
        // table's viewport. The filter is called with it as the watched object, as Qt would do.
        QWidget *header = table.horizontalHeader()->viewport();
        QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), QPoint(5, 5), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // True means that the filter consumes the move. The loop below then checks that it also
        // cleared the lit row.
        QVERIFY(table.eventFilter(header, &move));
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), QPoint(5, 5), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // A press has to pass through the filter, otherwise the header could no longer react to
        // clicks.
        QVERIFY(!table.eventFilter(header, &press));
    }

    // All rows are checked, not just those visited, so a second lit row or a lost background shows
    // up. Column 2 is left out because it holds widgets and no items.
    for (int row = 0; row < 8; ++row) {
        const bool on = row == lit;
        for (int column = 0; column < 2; ++column) {
            QTableWidgetItem *item = table.item(row, column);
            QCOMPARE(item->data(ZPTableWidget::hoverRole).toBool(), on);
            // Read as raw data because an invalid variant means no background at all; background()
            // would turn that into a default brush and hide the difference.
            const QVariant background = item->data(Qt::BackgroundRole);
            if (on)
                QCOMPARE(background.value<QBrush>().color(), hoverColour);
            else if (column == 0)
                QCOMPARE(background.value<QBrush>().color(), ownColour);
            else
                QVERIFY2(!background.isValid(), qPrintable(QStringLiteral("row %1").arg(row)));
        }
    }
}

void tst_ZPTables::hoverLook()
{
    ZPTableWidget table;
    table.resize(400, 420);
    fill(table);
    // Each cell draws the line across the whole row with its own item's
    // state, so every cell of the row needs an item for the line to turn.
    for (int row = 0; row < 8; ++row)
        table.setItem(row, 2, new QTableWidgetItem);
    // The overlay lies over the rows and would spoil the pixel samples.
    table.setLoadingVisible(false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The logo may stay visible for a while after the call, so this polls until it has gone.
    QTRY_VERIFY(!table.findChild<ZPLoading2 *>(QStringLiteral("loading"))->isVisible());
    QWidget *viewport = table.viewport();
    const int plainX = table.columnViewportPosition(1) + 5;
    // Taken before any hover, at y 2 * 45 + 4 = 94, as the reference for how row 2 must look once
    // the pointer has moved on.
    const QColor unlit = pixelAt(ZPTest::render(&table), &table, viewport, QPoint(plainX, 2 * rowHeight + 4));
    // Row 2 is lit first and left again for row 5, so one image shows both a lit row and a
    // restored one.
    moveTo(table.viewport(), QPoint(30, 2 * rowHeight + 10));
    moveTo(table.viewport(), QPoint(30, 5 * rowHeight + 10));
    const QImage image = ZPTest::render(&table);
    ZPTest::saveScreenshot(image, QStringLiteral("tablewidget-hover"));
    // Lit row: hover background and a yellow separator on its bottom pixel row.
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(plainX, 5 * rowHeight + 4)), hoverColour, 2);
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(plainX, 5 * rowHeight + 44)), QColor("#ffe370"), 2);
    // The old row looks as before (no background of its own: the table's
    // gradient shows through) with a grey separator.
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(plainX, 2 * rowHeight + 4)), unlit, 0);
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(plainX, 2 * rowHeight + 44)), QColor("#ddd"), 2);
    // The line runs under the cell-widget column too.
    const int widgetX = table.columnViewportPosition(2) + table.columnWidth(2) / 2;
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(widgetX, 5 * rowHeight + 44)), QColor("#ffe370"), 2);
    // Row 0 was never hovered, so its first column must still show the item's own background.
    ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, QPoint(2, 0 * rowHeight + 4)), ownColour, 2);
}

void tst_ZPTables::hoverWithRowsRemoved()
{
    HoverProbe table;
    table.resize(400, 500);
    fill(table);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    moveTo(table.viewport(), QPoint(30, 3 * rowHeight + 10));
    // The host rebuilds its rows while row 3 is lit; the new row 3 has a
    // background of its own that must survive the mouse leaving.
    table.setRowCount(0);
    // The new items sit at the same positions as the deleted ones. State remembered by row number
    // would now be applied to the wrong items, and remembered item pointers would dangle.
    fill(table);
    // fill() gives column 1 no background, so putting back the old row's look here would wipe this
    // colour and be noticed.
    table.item(3, 1)->setBackground(QColor("#123456"));
    table.leave();
    QCOMPARE(table.item(3, 1)->background().color(), QColor("#123456"));
    QCOMPARE(table.item(3, 0)->background().color(), ownColour);
}

void tst_ZPTables::hoverFollowsMovedRows_data()
{
    // change selects the operation and at its row or column. Only an insert reads count, as the
    // number of rows to add; the sort reads neither.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("count");
    // Where the lit items are after the change (-1: they are gone).
    QTest::addColumn<int>("movedTo");
    // Row 3 moves down by the two new rows: 3 + 2 = 5.
    QTest::newRow("rows inserted above the lit row") << "insert" << 0 << 2 << 5;
    QTest::newRow("a row inserted just above the lit row") << "insert" << 3 << 1 << 4;
    QTest::newRow("a row inserted below the lit row") << "insert" << 4 << 1 << 3;
    QTest::newRow("a row removed above the lit row") << "remove" << 1 << 1 << 2;
    QTest::newRow("the lit row removed") << "remove" << 3 << 1 << -1;
    // Descending order by the texts r0 to r7 puts r7 first, so r3 lands at 7 - 3 = 4.
    QTest::newRow("rows sorted") << "sort" << 0 << 0 << 4;
    // The rows stay where they are, so the item from column 1 is still in row 3, while the one
    // from column 0 is gone.
    QTest::newRow("the first column removed") << "remove column" << 0 << 1 << 3;
}

// Row 3 is lit when the host inserts, removes or sorts rows or removes a
// column; the pointer
// then moves on to row 6: only row 6 is lit, and the items that were lit
// look as they did before, wherever they went.
void tst_ZPTables::hoverFollowsMovedRows()
{
    QFETCH(QString, change);
    QFETCH(int, at);
    QFETCH(int, count);
    QFETCH(int, movedTo);

    ZPTableWidget table;
    table.resize(400, 500);
    fill(table);
    table.setLoadingVisible(false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QWidget *viewport = table.viewport();
    // Positions are given to the window, so they have to be mapped from the viewport to the table,
    // which adds the header's offset.
    auto pointAt = [&](int row) { return viewport->mapTo(&table, QPoint(30, row * rowHeight + 10)); };
    QTest::mouseMove(table.windowHandle(), pointAt(3));
    // The pointers are taken before the change so that the same items can be found again
    // afterwards. They dangle once their row or column is removed, hence the checks on movedTo and
    // ownRemoved below.
    QTableWidgetItem *own = table.item(3, 0);
    QTableWidgetItem *plain = table.item(3, 1);
    // The change must start with row 3 really lit, so this polls until the hover has reached the
    // item.
    QTRY_VERIFY(own->data(ZPTableWidget::hoverRole).toBool());

    if (change == QLatin1String("insert")) {
        // Each new row goes in at the same index, pushing down the ones before it as well as the
        // lit row.
        for (int i = 0; i < count; ++i)
            table.insertRow(at);
    } else if (change == QLatin1String("remove")) {
        table.removeRow(at);
    } else if (change == QLatin1String("remove column")) {
        table.removeColumn(at);
    } else {
        table.sortItems(0, Qt::DescendingOrder);
    }
    // A removed row's items are deleted, and so is a removed column's.
    const bool ownRemoved = movedTo < 0 || change == QLatin1String("remove column");
    // Confirms the expected row from the data before any pixel check relies on it.
    if (movedTo >= 0)
        QCOMPARE(table.row(plain), movedTo);
    // Row 6 exists in every case: even after a removal the eight rows shrink to seven, numbered 0
    // to 6.
    QTest::mouseMove(table.windowHandle(), pointAt(6));

    // If the lit row itself was removed, neither item exists any more, so only the item checks
    // further down apply.
    if (movedTo >= 0) {
        const QImage image = ZPTest::render(&table);
        if (QTest::currentDataTag() == QLatin1String("rows inserted above the lit row"))
            ZPTest::saveScreenshot(image, QStringLiteral("tablewidget-hover-rows-inserted"));
        // An offset near the cell's top left corner, well clear of the separator on the bottom
        // pixel row.
        const QPoint inside(5, 4);
        if (!ownRemoved)
            ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, table.visualItemRect(own).topLeft() + inside),
                             ownColour, 2);
        // No background of its own: whatever shows through, not the hover colour.
        QVERIFY(!ZPTest::near(pixelAt(image, &table, viewport, table.visualItemRect(plain).topLeft() + inside),
                              hoverColour, 2));
        // The column is looked up again because removing column 0 moves this item from column 1 to
        // column 0.
        const QPoint litRow(table.columnViewportPosition(table.column(plain)) + 5, 6 * rowHeight + 4);
        ZP_COMPARE_COLOR(pixelAt(image, &table, viewport, litRow), hoverColour, 2);
    }
    for (int row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < table.columnCount(); ++column) {
            const QTableWidgetItem *item = table.item(row, column);
            // Inserted rows have no items, and the widget column never had any.
            if (!item)
                continue;
            // Kept in a variable because the failure message needs a pointer that stays valid
            // throughout the checks below.
            const QByteArray where = QStringLiteral("row %1, column %2").arg(row).arg(column).toUtf8();
            QVERIFY2(item->data(ZPTableWidget::hoverRole).toBool() == (row == 6), where.constData());
            // Which background to expect is decided by the item's text and not by its column, as
            // columns shift when the first one is removed.
            const QVariant background = item->data(Qt::BackgroundRole);
            if (row == 6)
                QVERIFY2(background.value<QBrush>().color() == hoverColour, where.constData());
            else if (!item->text().startsWith(QLatin1String("plain")))
                QVERIFY2(background.value<QBrush>().color() == ownColour, where.constData());
            else
                QVERIFY2(!background.isValid(), where.constData());
        }
    }
}

void tst_ZPTables::scrolledLook_data()
{
    // Each step is a word, with a number after it for bar and hover. They run in order, and the
    // window is compared after each one.
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("steps");
    const QStringList down{"down", "down", "down", "down"};
    QTest::newRow("wheel down") << 500 << down;
    QTest::newRow("down and up") << 500 << (down + QStringList{"up", "up", "up"});
    // These bring the bar to 7, 8, 5 and then 205, so rows end up cut off at the top edge and the
    // distances range from one pixel to several rows.
    QTest::newRow("by the bar, a few pixels") << 500 << QStringList{"bar +7", "bar +1", "bar -3", "bar +200"};
    // The scroll bar clamps the huge value to its maximum, so the last row comes into view
    // whatever the exact range is.
    QTest::newRow("to the end and back") << 500 << QStringList{"bar +100000", "up", "up"};
    // The hover number counts rows from the top of the viewport as if it were not scrolled. After
    // the first wheel turn, hover 3 still means y 145, whichever row is there by then.
    QTest::newRow("hover, then scroll") << 500 << QStringList{"hover 2", "down", "hover 3", "down", "up"};
    QTest::newRow("lit row scrolled away and back") << 500 << QStringList{"hover 1", "down", "down", "up", "bar -120"};
    // At 250 pixels the four 90-pixel columns do not fit, so the horizontal bar has a range to
    // move in.
    QTest::newRow("narrow, sideways") << 250 << QStringList{"right", "down", "right", "left", "down"};
    // The error overlay stays in place while the rows move beneath it, so its pixels must not be
    // dragged along with them.
    QTest::newRow("error shown over the rows") << 500 << QStringList{"error", "down", "down"};
}

// Scrolling moves the rows' pixels; what does not move with them (the
// table's background, the rows' separators beyond the cells) must still look
// exactly as a full paint draws it.
void tst_ZPTables::scrolledLook()
{
    QFETCH(int, width);
    QFETCH(QStringList, steps);

    ZPTableWidget table;
    // Without a frame, the geometry set below describes exactly the area that is compared.
    table.setWindowFlags(Qt::FramelessWindowHint);
    fillMixed(table, 40);
    table.setLoadingVisible(false);
    table.setErrorText(QStringLiteral("Nothing to show"));
    table.setGeometry(0, 0, width, 420);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // The window must match before the first step; otherwise a difference left from start-up, such
    // as the loading overlay, would be blamed on scrolling.
    QTRY_VERIFY(showsFullPaint(&table));
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("down") || words[0] == QLatin1String("up"))
            wheel(table.viewport(), Qt::Vertical, words[0] == QLatin1String("down") ? -120 : 120);
        else if (words[0] == QLatin1String("right") || words[0] == QLatin1String("left"))
            wheel(table.viewport(), Qt::Horizontal, words[0] == QLatin1String("right") ? -120 : 120);
        else if (words[0] == QLatin1String("bar"))
            table.verticalScrollBar()->setValue(table.verticalScrollBar()->value() + words[1].toInt());
        else if (words[0] == QLatin1String("hover"))
            moveTo(table.viewport(), QPoint(30, words[1].toInt() * rowHeight + 10));
        else if (words[0] == QLatin1String("error"))
            table.setErrorVisible(true);
        // Lets the repaints caused by the step happen before the comparison starts.
        QApplication::processEvents();
        QTRY_VERIFY2(showsFullPaint(&table), qPrintable(step));
    }
    // Guards against an empty success: if neither bar had moved, the comparisons above would say
    // nothing about scrolling.
    QVERIFY(table.verticalScrollBar()->value() > 0 || table.horizontalScrollBar()->value() > 0);
    if (QTest::currentDataTag() == QLatin1String("hover, then scroll"))
        ZPTest::saveScreenshot(ZPTest::render(&table), QStringLiteral("tablewidget-scrolled"));
}

// With opaque rows filling the width, a wheel turn repaints only the rows
// that come into view.
void tst_ZPTables::scrollMovesTheRows()
{
    ZPTableWidget table;
    table.setWindowFlags(Qt::FramelessWindowHint);
    table.setRowCount(100);
    table.setColumnCount(2);
    for (int row = 0; row < 100; ++row)
        for (int column = 0; column < 2; ++column)
            table.setItem(row, column, new ZPTableWidgetItem(QStringLiteral("%1/%2").arg(row).arg(column), 0));
    // The last column takes up the remaining width, so no table background shows beside the opaque
    // items. Otherwise that area could need repainting on each scroll.
    table.horizontalHeader()->setStretchLastSection(true);
    table.setLoadingVisible(false);
    table.setGeometry(0, 0, 400, 420);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QTRY_VERIFY(!table.findChild<ZPLoading2 *>(QStringLiteral("loading"))->isVisible());

    // Collects the union of the regions painted in the viewport. It returns false so that the
    // painting itself still takes place.
    struct PaintRecorder : QObject {
        QRegion painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    QWidget *viewport = table.viewport();
    viewport->installEventFilter(&recorder);
    // Handles paints still pending from showing the window, after which the record is emptied.
    // What it holds later comes from the wheel turn alone.
    QApplication::processEvents();
    recorder.painted = QRegion();
    wheel(viewport, Qt::Vertical, -120);
    QApplication::processEvents();
    // The bar starts at 0, so its value is the distance scrolled in pixels.
    const int distance = table.verticalScrollBar()->value();
    // A scroll of a full viewport height or more would leave no old pixels to reuse, and the
    // region check would prove nothing.
    QVERIFY(distance > 0 && distance < viewport->height());
    // Only the strip uncovered at the bottom may be painted. With a viewport 380 pixels high and a
    // scroll of 60, say, that is y 320 to 379 across the full width.
    QCOMPARE(recorder.painted, QRegion(0, viewport->height() - distance, viewport->width(), distance));
    QTRY_VERIFY(showsFullPaint(&table));
}

void tst_ZPTables::overlays()
{
    ZPTableWidget table;
    table.resize(400, 300);
    // The overlays are looked up among the table's children by type and object name, so renaming
    // them in the control makes this fail.
    auto *loading = table.findChild<ZPLoading2 *>(QStringLiteral("loading"));
    auto *error = table.findChild<QLabel *>(QStringLiteral("error"));
    QVERIFY(loading && error);
    // The table is not shown yet, so isVisible() would be false for both. isHidden() tells whether
    // the overlay itself is switched off: the error starts off and the loading logo starts on.
    QVERIFY(error->isHidden());
    QVERIFY(!loading->isHidden());
    QCOMPARE(loading->alignment(), Qt::AlignCenter);

    table.setLoadingText(QStringLiteral("Loading the list"));
    table.setLoadingVisible(true);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QLabel *loadingText = nullptr;
    // The text label is recognised by its text. The search is limited to direct children, so
    // labels nested deeper are not considered.
    for (QLabel *label : table.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == QLatin1String("Loading the list"))
            loadingText = label;
    QVERIFY(loadingText && loadingText->isVisible());
    QVERIFY(loading->isVisible());
    // The overlay column sits in the middle, 35 pixels of margin above the logo.
    QTRY_VERIFY(qAbs(loading->geometry().center().x() - table.width() / 2) <= 2);
    const int stackTop = loading->y() - 35;
    const int stackBottom = loadingText->geometry().bottom();
    // The stack runs from the margin above the logo to the bottom of the text, and its middle must
    // be within 3 pixels of the table's, which is 150 here.
    QVERIFY2(qAbs((stackTop + stackBottom) / 2 - table.height() / 2) <= 3,
             qPrintable(QStringLiteral("%1..%2").arg(stackTop).arg(stackBottom)));
    QVERIFY(loadingText->y() >= loading->geometry().bottom() + 5);
    ZPTest::saveScreenshot(ZPTest::render(&table), QStringLiteral("tablewidget-loading"));

    // A resize must move the overlays again. The new middle is 700 / 2 = 350 across, and the
    // height grows from 300 to 500, which moves the middle, and the logo with it, down by 100.
    table.resize(700, 500);
    QTRY_VERIFY(qAbs(loading->geometry().center().x() - 350) <= 2);
    QCOMPARE(loading->y() - 35, stackTop + 100);
    QVERIFY(qAbs(loadingText->geometry().center().x() - 350) <= 2);

    table.setLoadingVisible(false);
    // The text must go at once, while the logo is given up to ten seconds to disappear.
    QVERIFY(!loadingText->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!loading->isVisible(), 10000);

    table.setErrorText(QStringLiteral("The list could not be loaded"));
    table.setErrorVisible(true);
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("The list could not be loaded"));
    QTRY_VERIFY(qAbs(error->geometry().center().x() - 350) <= 2);
    // Room for the 64-pixel picture above the text.
    QVERIFY(error->height() >= 73 + error->fontMetrics().height());
    const QImage errorImage = ZPTest::render(&table);
    ZPTest::saveScreenshot(errorImage, QStringLiteral("tablewidget-error"));
    table.setErrorVisible(false);
    QVERIFY(!error->isVisible());
}

void tst_ZPTables::cellWidgetReplaced()
{
    ZPTableWidget table;
    table.setRowCount(2);
    table.setColumnCount(2);
    // QPointer becomes null when its widget is deleted, which lets the test tell a hidden widget
    // from a deleted one.
    QPointer<QWidget> first = new QLabel(QStringLiteral("first"));
    table.setCellWidget(1, 1, first);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QVERIFY(first->isVisible());
    QPointer<QWidget> second = new QLabel(QStringLiteral("second"));
    table.setCellWidget(1, 1, second);
    // The replaced widget must outlive the call, but already hidden, so that it is not seen
    // together with its successor. The deletion follows once the event loop runs, which the last
    // check waits for.
    QVERIFY(first);
    QVERIFY(first->isHidden());
    QCOMPARE(table.cellWidget(1, 1), second.data());
    QTRY_VERIFY(first.isNull());
}

void tst_ZPTables::clearWidgets()
{
    // With no cell widgets present, the call has nothing to remove and must leave the rows alone.
    ZPTableWidget empty;
    empty.setRowCount(3);
    empty.setColumnCount(2);
    empty.clearWidgets();
    QCOMPARE(empty.rowCount(), 3);

    ZPTableWidget table;
    fill(table);
    QList<QPointer<QWidget>> widgets;
    for (int row = 0; row < 8; ++row)
        widgets << table.cellWidget(row, 2);
    table.clearWidgets();
    for (int row = 0; row < 8; ++row)
        QVERIFY(!table.cellWidget(row, 2));
    // Carries out the pending deletions right away, without waiting for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget> &w : widgets)
        QVERIFY(w.isNull());
    // Only the widgets go: the rows and the items in the other columns must remain.
    QCOMPARE(table.rowCount(), 8);
    QCOMPARE(table.item(7, 1)->text(), QStringLiteral("plain 7"));
}

void tst_ZPTables::tableItems_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("empty") << "empty" << QString() << int(QTableWidgetItem::Type);
    QTest::newRow("text, type 0") << "text" << "Name" << 0;
    // A type other than the default shows that the constructor passes its argument on.
    QTest::newRow("text, user type") << "text" << "Size" << int(QTableWidgetItem::UserType + 3);
    QTest::newRow("icon and text") << "icon" << "Logo" << 0;
    // QTableWidgetItem does not copy type(), so the copy and assignment cases use 0, which is also
    // the default.
    QTest::newRow("copy") << "copy" << "Copied" << 0;
    QTest::newRow("assigned") << "assign" << "Assigned" << 0;
}

void tst_ZPTables::tableItems()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, type);
    const QIcon icon(QStringLiteral("://resources/images/logo_64.png"));
    // Source for the copy and assignment cases; the other kinds do not use it.
    ZPTableWidgetItem original(text, type);
    ZPTableWidgetItem assigned;
    QScopedPointer<ZPTableWidgetItem> item;
    if (kind == QLatin1String("empty"))
        item.reset(new ZPTableWidgetItem);
    else if (kind == QLatin1String("text"))
        item.reset(new ZPTableWidgetItem(text, type));
    else if (kind == QLatin1String("icon"))
        item.reset(new ZPTableWidgetItem(icon, text, type));
    else if (kind == QLatin1String("copy"))
        item.reset(new ZPTableWidgetItem(original));
    else {
        item.reset(new ZPTableWidgetItem);
        *item = original;
    }
    QCOMPARE(item->text(), text);
    QCOMPARE(item->type(), type);
    // White background and centred text must hold however the item came about, including by
    // copying or assigning.
    QCOMPARE(item->background().color(), QColor(Qt::white));
    QCOMPARE(item->textAlignment(), int(Qt::AlignCenter));
    if (kind == QLatin1String("icon"))
        QVERIFY(!item->icon().isNull());

    ZPTableWidget table;
    table.resize(200, 80);
    table.setRowCount(1);
    table.setColumnCount(1);
    table.horizontalHeader()->setStretchLastSection(true);
    // take() hands the item over to the table and empties the scoped pointer, so it is not deleted
    // twice.
    table.setItem(0, 0, item.take());
    table.setLoadingVisible(false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QTRY_VERIFY(!table.findChild<ZPLoading2 *>()->isVisible());
    const QImage image = ZPTest::render(&table);
    const QRect cell = table.visualRect(table.model()->index(0, 0));
    // Three pixels in from the corner, which avoids the cell's edges and its centred text.
    const QPoint corner = table.viewport()->mapTo(&table, cell.topLeft() + QPoint(3, 3));
    ZP_COMPARE_COLOR(QColor::fromRgba(image.pixel(corner)), QColor(Qt::white), 2);
    if (kind == QLatin1String("text") && type == 0) {
        // The text's ink sits around the middle of the cell.
        int left = INT_MAX, right = -1;
        // Finds the leftmost and rightmost dark columns. The top and bottom 5 pixels are skipped
        // so that lines along the cell's edge do not count as text.
        for (int x = cell.left(); x <= cell.right(); ++x) {
            for (int y = cell.top() + 5; y < cell.bottom() - 5; ++y) {
                const QPoint p = table.viewport()->mapTo(&table, QPoint(x, y));
                if (qGray(image.pixel(p)) < 128) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        // Also fails when no dark pixel was found, as left is then still INT_MAX and right -1.
        QVERIFY(right > left);
        // Ink from x 80 to 119, for example, has its middle at 99, which matches the centre of a
        // cell spanning 0 to 199.
        QVERIFY2(qAbs((left + right) / 2 - cell.center().x()) <= 4,
                 qPrintable(QStringLiteral("%1..%2 in %3").arg(left).arg(right).arg(cell.width())));
    }
}

void tst_ZPTables::gridButtonCarriesModel()
{
    ZPGridActionButton lone;
    QCOMPARE(lone.model(), nullptr);
    // The accessor and the property must agree, also when no model has been set.
    QCOMPARE(lone.property("model").value<ZPModel::Base *>(), nullptr);
    QCOMPARE(lone.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(lone.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QVERIFY(lone.testAttribute(Qt::WA_MouseTracking));

    ZPTableWidget table;
    table.resize(300, 200);
    table.setRowCount(3);
    table.setColumnCount(2);
    ZPModel::Base entities[3];
    for (int row = 0; row < 3; ++row) {
        auto *button = new ZPGridActionButton;
        button->setText(QStringLiteral("Open"));
        // The middle row sets its model through the property and the others through the setter; a
        // click must report the right model either way.
        if (row == 1)
            button->setProperty("model", QVariant::fromValue(&entities[row]));
        else
            button->setModel(&entities[row]);
        table.setCellWidget(row, 1, button);
    }
    ZPModel::Base *clickedModel = nullptr;
    for (int row = 0; row < 3; ++row) {
        auto *button = qobject_cast<ZPGridActionButton *>(table.cellWidget(row, 1));
        // Reads the model from the clicked button through the property, so the handler needs
        // neither the row number nor the button's own accessor.
        connect(button, &QToolButton::clicked, this,
                [&clickedModel, button] { clickedModel = button->property("model").value<ZPModel::Base *>(); });
    }
    table.setLoadingVisible(false);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    // Each click must replace the pointer left by the one before, so a click that never arrives
    // fails the comparison.
    for (int row : {2, 0, 1}) {
        auto *button = table.cellWidget(row, 1);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QCOMPARE(clickedModel, &entities[row]);
    }
    // Pointers only: the entity outlives nothing it does not own.
    QCOMPARE(entities[0].parent(), nullptr);
}

void tst_ZPTables::viewWheel_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("change");
    // The expected change is 20 whatever the size of the turn; only its direction counts. The
    // small step and the triple notch below expect the same amount.
    QTest::newRow("one notch forward") << QPoint(0, 120) << -20;
    QTest::newRow("one notch backward") << QPoint(0, -120) << 20;
    // Zero is treated like a backward turn and scrolls down by 20.
    QTest::newRow("zero delta") << QPoint(0, 0) << 20;
    QTest::newRow("a fine step forward") << QPoint(0, 15) << -20;
    QTest::newRow("three notches count once") << QPoint(0, 360) << -20;
    // A horizontal wheel also moves the vertical bar, and the horizontal bar must stay where it
    // was.
    QTest::newRow("horizontal wheel forward") << QPoint(120, 0) << -20;
}

void tst_ZPTables::viewWheel()
{
    QFETCH(QPoint, angle);
    QFETCH(int, change);
    QStandardItemModel model(100, 2);
    ZPTableView view;
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    // The bar's range is only known once the rows are laid out. It must exceed 1000 so that 500
    // leaves room in both directions.
    QTRY_VERIFY(bar->maximum() > 1000);
    bar->setValue(500);
    const int before = view.horizontalScrollBar()->value();
    const QPoint pos(50, 50);
    QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
    QCOMPARE(bar->value(), 500 + change);
    QCOMPARE(view.horizontalScrollBar()->value(), before);

    // The bar clamps at its ends.
    bar->setValue(5);
    // From 5, a step of 20 upwards would give -15, so the bar has to stop at 0.
    QWheelEvent up(pos, view.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &up);
    QCOMPARE(bar->value(), 0);
}

void tst_ZPTables::visibleRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("hidden");
    // The first count rows stay visible and so does the last one: with a count of 2, rows 0, 1 and
    // 4 are shown and rows 2 and 3 are hidden.
    QTest::newRow("5 rows, 2 visible") << 5 << 2 << QList<int>{2, 3};
    QTest::newRow("5 rows, none") << 5 << 0 << QList<int>{0, 1, 2, 3};
    QTest::newRow("5 rows, all") << 5 << 5 << QList<int>{};
    QTest::newRow("5 rows, more than there are") << 5 << 9 << QList<int>{};
    // A negative count gives the same result as 0.
    QTest::newRow("5 rows, negative") << 5 << -3 << QList<int>{0, 1, 2, 3};
    // The only row is also the last one, so it stays visible even with a count of 0.
    QTest::newRow("1 row, none") << 1 << 0 << QList<int>{};
    // -1 stands for a view without a model, where the call must simply return.
    QTest::newRow("no model") << -1 << 3 << QList<int>{};
}

void tst_ZPTables::visibleRows()
{
    QFETCH(int, rows);
    QFETCH(int, count);
    QFETCH(QList<int>, hidden);
    QStandardItemModel model(qMax(rows, 0), 1);
    ZPTableView view;
    if (rows >= 0)
        view.setModel(&model);
    view.setVisibleRowCount(count);
    for (int row = 0; row < qMax(rows, 0); ++row)
        QCOMPARE(view.isRowHidden(row), hidden.contains(row));
    // A second call first hides what the first one showed.
    if (rows == 5) {
        // Whatever the first call left, a count of 1 must show rows 0 and 4 and hide rows 1 to 3.
        // Rows shown before are hidden again, and rows hidden before are shown if they are due.
        view.setVisibleRowCount(1);
        for (int row = 0; row < 5; ++row)
            QCOMPARE(view.isRowHidden(row), row >= 1 && row <= 3);
    }
}

void tst_ZPTables::viewLoadingBlocksClicks()
{
    QStandardItemModel model(6, 2);
    for (int row = 0; row < 6; ++row)
        model.setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    ZPTableView view;
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *loading = view.findChild<QLabel *>(QStringLiteral("loading"));
    auto *error = view.findChild<QLabel *>(QStringLiteral("error"));
    QVERIFY(loading && error);
    QVERIFY(!loading->isVisible());
    QVERIFY(!error->isVisible());
    // The click position below depends on this height: y 2 * 55 + 20 = 130 lies in row 2, which
    // runs from 110 to 164.
    QCOMPARE(view.verticalHeader()->defaultSectionSize(), 55);

    view.setLoadingText(QStringLiteral("Loading"));
    view.setLoadingVisible(true);
    QVERIFY(loading->isVisible());
    // Loading disables the whole view, and a disabled widget ignores mouse input, so the click
    // below must select nothing.
    QVERIFY(!view.isEnabled());
    const QPoint row2(20, 2 * 55 + 20);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, row2);
    QVERIFY(!view.selectionModel()->hasSelection());
    ZPTest::saveScreenshot(ZPTest::render(&view), QStringLiteral("tableview-loading"));

    view.setLoadingVisible(false);
    QVERIFY(!loading->isVisible());
    QVERIFY(view.isEnabled());
    // The same click selects row 2 now, which proves that the earlier one failed because of the
    // loading state and not because of its position.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, row2);
    QVERIFY(view.selectionModel()->isSelected(model.index(2, 0)));

    view.setErrorText(QStringLiteral("Nothing to show"));
    view.setErrorVisible(true);
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Nothing to show"));
    ZPTest::saveScreenshot(ZPTest::render(&view), QStringLiteral("tableview-error"));
}

void tst_ZPTables::viewCellWidgetsAndBars()
{
    QStandardItemModel model(4, 2);
    ZPTableView view;
    view.setModel(&model);
    // Compares by class name through the meta-object, so the scroll bar's header is not needed
    // here. The string must include the namespace.
    QVERIFY(view.verticalScrollBar()->inherits("ZPControl::ZPScrollBar"));
    QVERIFY(view.horizontalScrollBar()->inherits("ZPControl::ZPScrollBar"));
    QCOMPARE(view.verticalScrollBar()->singleStep(), 2);
    // Per-pixel scrolling makes the single step above mean 2 pixels and not 2 rows.
    QCOMPARE(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    QPointer<QLabel> cell = new QLabel(QStringLiteral("cell"));
    // Calls the slot by name, as a string-based connection would. The result is false if no slot
    // matches the name and argument types, so a changed signature fails here and not at compile
    // time.
    const bool invoked = QMetaObject::invokeMethod(&view, "on_addTableItem", Q_ARG(QModelIndex, model.index(1, 1)),
                                                   Q_ARG(QWidget *, cell.data()));
    QVERIFY(invoked);
    QCOMPARE(view.indexWidget(model.index(1, 1)), cell.data());
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The widget gets its final place when the view lays out its rows after being shown, so its
    // position is polled.
    QTRY_COMPARE(cell->geometry().topLeft(), view.visualRect(model.index(1, 1)).topLeft());
    QVERIFY(cell->isVisible());
}

// The test class is declared in a source file, so the moc output included below is needed for its
// meta-object and slots to be compiled in.
ZPTEST_WIDGET_MAIN(tst_ZPTables)

#include "tst_zptables.moc"
