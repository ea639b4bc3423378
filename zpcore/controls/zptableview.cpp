/*
 * Sets up a table view that scrolls by pixels and hands loading and error display to one
 * TableOverlay. The constructor fixes the view's behaviour, then initUI builds the overlay and
 * puts in the scroll bars, so the public setters can use the overlay without a null check. Wheel
 * turns bypass QTableView and move the vertical bar directly.
 */
#include "zptableview.h"

#include "tableoverlay_p.h"
#include "zpscrollbar.h"

#include <QtGui/QMovie>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHeaderView>

namespace ZPControl {

namespace {

constexpr int wheelStep = 20;

} // namespace

ZPTableView::ZPTableView(QWidget *parent)
    : QTableView(parent)
{
    // Makes the bar's value count pixels; counted per item, wheelStep would jump 20 rows at a
    // turn.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAttribute(Qt::WA_MouseTracking);
    setAutoScroll(false);
    verticalHeader()->setDefaultSectionSize(55);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    setShowGrid(false);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    initUI();
}

ZPTableView::~ZPTableView() = default;

void ZPTableView::initUI()
{
    verticalScrollBar()->setSingleStep(2);
    overlay = std::make_unique<TableOverlay>(this, [this] {
        auto *loading = new QLabel(this);
        auto *movie = new QMovie(QStringLiteral("://resources/images/loading.gif"), QByteArrayLiteral("gif"), this);
        movie->start();
        loading->setMovie(movie);
        return loading;
    });
    overlay->loading->hide();
    overlay->column->insertSpacing(0, 5);
    vBar = new ZPScrollBar;
    hBar = new ZPScrollBar;
    // The view takes ownership, copies the old bar's slider properties, such as the single step
    // set above, and deletes the old bar.
    setVerticalScrollBar(vBar);
    setHorizontalScrollBar(hBar);
}

void ZPTableView::on_addTableItem(QModelIndex index, QWidget *item)
{
    setIndexWidget(index, item);
}

void ZPTableView::setErrorText(const QString &text)
{
    overlay->setErrorText(text);
}

void ZPTableView::setErrorVisible(const bool &visible)
{
    overlay->setErrorVisible(visible);
}

void ZPTableView::setLoadingText(const QString &text)
{
    overlay->setLoadingText(text);
}

void ZPTableView::setLoadingVisible(const bool &visible)
{
    overlay->setLoadingVisible(visible);
    // Overwrites any enabled state the host has set: hiding the loading overlay enables the view.
    setDisabled(visible);
}

void ZPTableView::setVisibleRowCount(int count)
{
    const int rows = model() ? model()->rowCount() : 0;
    // With 5 rows and count 2, rows 0 to 3 are hidden, then 0 and 1 are shown again; row 4 is not
    // touched.
    for (int row = 0; row < rows - 1; ++row)
        setRowHidden(row, true);
    for (int row = 0; row < count; ++row)
        setRowHidden(row, false);
}

void ZPTableView::wheelEvent(QWheelEvent *event)
{
    // Only the sign of the turn counts, whatever the wheel's orientation.
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    QScrollBar *bar = verticalScrollBar();
    // setValue clamps to the bar's range: a turn up at value 10 ends at the minimum, 0, not at
    // -10.
    bar->setValue(bar->value() + (delta > 0 ? -wheelStep : wheelStep));
    event->accept();
}

} // namespace ZPControl
