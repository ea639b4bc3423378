// A table of 10,000 rows: ZPControl::ZPTableWidget against a plain
// QTableWidget holding the same items with the same row height, showing the
// same area of rows and scrolling per pixel by the same distance per wheel
// turn. Filling, the first show of the filled table until its rows are
// painted, and 100 wheel turns each followed by the repaint the window gets. Both sides run interleaved in
// turns, on the default heap, on Qt's offscreen platform.

#include <zpcore/controls/zptablewidget.h>
#include <zpcore/controls/zptablewidgetitem.h>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableWidget>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int rows = 10000;
constexpr int columns = 4;
// The styled table's frame and padding take more room than the plain one's:
// each table is sized so that its rows show in this area.
const QSize viewportSize(780, 569);

std::unique_ptr<QTableWidget> makeTable(bool ours)
{
    if (ours) {
        auto table = std::make_unique<ZPControl::ZPTableWidget>();
        table->setLoadingVisible(false);
        return table;
    }
    auto table = std::make_unique<QTableWidget>();
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->setDefaultSectionSize(45);
    table->verticalHeader()->hide();
    return table;
}

void fill(QTableWidget &table, bool ours)
{
    table.setRowCount(rows);
    table.setColumnCount(columns);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QString text = QStringLiteral("row %1 column %2").arg(row).arg(column);
            QTableWidgetItem *item;
            if (ours) {
                item = new ZPControl::ZPTableWidgetItem(text, 0);
            } else {
                item = new QTableWidgetItem(text, 0);
                item->setBackground(Qt::white);
                item->setTextAlignment(Qt::AlignCenter);
            }
            table.setItem(row, column, item);
        }
    }
}

// The outer size that shows the rows of the filled table in the common area.
QSize windowSize(bool ours)
{
    static QSize sizes[2];
    QSize &size = sizes[ours];
    if (size.isEmpty()) {
        auto table = makeTable(ours);
        table->resize(800, 600);
        fill(*table, ours);
        table->show();
        QApplication::processEvents();
        size = table->size() + viewportSize - table->viewport()->size();
    }
    return size;
}

// Notes the first paint of the rows.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

// Shows the filled table and returns once its rows have been painted.
void showAndPaint(QTableWidget &table)
{
    PaintWatch watch;
    table.viewport()->installEventFilter(&watch);
    table.show();
    while (!watch.painted)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    table.viewport()->removeEventFilter(&watch);
}

std::unique_ptr<QTableWidget> filledTable(bool ours)
{
    auto table = makeTable(ours);
    table->resize(windowSize(ours));
    fill(*table, ours);
    return table;
}

std::unique_ptr<QTableWidget> shownTable(bool ours)
{
    auto table = filledTable(ours);
    showAndPaint(*table);
    return table;
}

void wheelTurn(QTableWidget &table)
{
    const QPoint pos(100, 100);
    QWheelEvent event(pos, table.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(table.viewport(), &event);
}

void Fill(benchmark::State &state, bool ours)
{
    for (auto _ : state) {
        auto table = makeTable(ours);
        fill(*table, ours);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

// The first show of a filled table, until its rows are painted into the window.
void FirstPaint(benchmark::State &state, bool ours)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto table = filledTable(ours);
        state.ResumeTiming();
        showAndPaint(*table);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
}

void WheelScroll(benchmark::State &state, bool ours)
{
    auto table = shownTable(ours);
    if (table->viewport()->size() != viewportSize) {
        state.SkipWithError("the rows do not show in the common area");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        table->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        state.ResumeTiming();
        for (int turn = 0; turn < 100; ++turn) {
            wheelTurn(*table);
            // The repaint goes through the window's backing store, as on screen.
            QApplication::processEvents();
        }
    }
}

// The distance one wheel turn scrolls; -1 when the rows do not show in the
// common area.
int pixelsPerTurn(bool ours)
{
    auto table = shownTable(ours);
    if (table->viewport()->size() != viewportSize)
        return -1;
    wheelTurn(*table);
    return table->verticalScrollBar()->value();
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int step = pixelsPerTurn(true);
    if (step <= 0 || step != pixelsPerTurn(false)) {
        std::fprintf(stderr, "the two tables do not show or scroll alike\n");
        return 1;
    }
    std::printf("both tables: %d x %d pixels of rows, %d pixels per wheel turn\n", viewportSize.width(),
                viewportSize.height(), step);
    const char *kinds[] = {"Fill", "FirstPaint", "WheelScroll"};
    const char *goals[] = {"table-fill", "table-first-paint", "table-wheel"};
    void (*functions[])(benchmark::State &, bool) = {Fill, FirstPaint, WheelScroll};
    RatioReporter reporter;
    for (int k = 0; k < 3; ++k) {
        reporter.addGoal(goals[k], std::string("ZPTableWidget/") + kinds[k], std::string("QTableWidget/") + kinds[k],
                         RatioReporter::AtMost, 1.5);
    }
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            for (const bool ours : {true, false}) {
                const std::string name = std::string(ours ? "ZPTableWidget/" : "QTableWidget/") + kinds[k];
                reporter.add(name, functions[k], ours)->Unit(benchmark::kMillisecond)->Iterations(k == 0 ? 3 : 5);
            }
        }
    }
    reporter.run([&reporter, &kinds] {
        std::printf("\nmedians of %d interleaved rounds, %d rows x %d columns; processor time ratios:\n", rounds, rows,
                    columns);
        for (const char *kind : kinds) {
            const double ratio =
                    reporter.cpuSpeedup(std::string("QTableWidget/") + kind, std::string("ZPTableWidget/") + kind);
            if (ratio > 0)
                std::printf("  %s: %.2f\n", kind, ratio);
        }
    });
    benchmark::Shutdown();
    return 0;
}
