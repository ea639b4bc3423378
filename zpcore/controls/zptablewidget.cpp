#include "zptablewidget.h"

#include "tableoverlay_p.h"
#include "zpitemdelegate.h"
#include "zploading2.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStyleOption>

namespace ZPControl {

namespace {

const char tableStyleSheet[] =
    "QTableWidget {border:1px solid #ddd; border-radius:3px; background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #eee, stop: 1 #fff); padding:2px}"
    "QTableWidget::item{background:#fff}"
    "QHeaderView#headerView {font-size:14px; font-weight:bold; background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fff, stop: 1 #f3f3f3)}"
    "QHeaderView#headerView::section {padding:5px 0 8px 0; border:none; border-bottom:2px solid #ddd; background:transparent}"
    "QHeaderView#headerView::section:first{padding-left:5px}"
    "QCheckBox#productCheckBox {margin-top:1px}"
    "QLabel#error {background:url(://resources/images/error_64.png) no-repeat center top; padding-top:73px}"
    "QWidget#actionWidget{background:qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 rgba(240, 240, 240, 50%), stop: 0.06 transparent , stop: 1 transparent)}";

} // namespace

ZPTableWidget::ZPTableWidget(QWidget *parent)
    : QTableWidget(parent)
    , hoverBrush(QColor(QStringLiteral("#fff8de")))
{
    setStyleSheet(QLatin1String(tableStyleSheet));
    setItemDelegate(new ZPItemDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAttribute(Qt::WA_MouseTracking);
    verticalHeader()->setDefaultSectionSize(45);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The lit row is held by one of its cells; when that cell's column goes,
    // the first cell right of the removed columns holds it instead.
    connect(model(), &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                const int column = currentHoverRow.column();
                if (column >= first && column <= last)
                    currentHoverRow = model()->index(currentHoverRow.row(), last + 1);
            });

    // The text under the indicator and the error label stack in the same
    // centred column, so that both follow the table's size.
    overlay = std::make_unique<TableOverlay>(this, [this] { return new ZPLoading2(this); });
    overlay->error->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    overlay->loadingText->setAlignment(Qt::AlignCenter);
    overlay->column->setContentsMargins(0, 35, 0, 0);
    overlay->column->insertSpacing(1, 5);
}

ZPTableWidget::~ZPTableWidget() = default;

void ZPTableWidget::setCellWidget(int row, int column, QWidget *widget)
{
    if (QWidget *old = cellWidget(row, column))
        old->hide();
    QTableWidget::setCellWidget(row, column, widget);
}

void ZPTableWidget::clearWidgets()
{
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            // Qt releases the widget with deleteLater.
            if (cellWidget(row, column))
                removeCellWidget(row, column);
        }
    }
}

void ZPTableWidget::setErrorText(const QString &text)
{
    overlay->setErrorText(text);
}

void ZPTableWidget::setErrorVisible(const bool &visible)
{
    overlay->setErrorVisible(visible);
}

void ZPTableWidget::setLoadingText(const QString &text)
{
    overlay->setLoadingText(text);
}

void ZPTableWidget::setLoadingVisible(const bool &visible)
{
    overlay->setLoadingVisible(visible);
}

bool ZPTableWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseMove) {
        clearHover();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ZPTableWidget::mouseMoveEvent(QMouseEvent *event)
{
    targetHoverRow = rowAt(event->pos().y());
    if (targetHoverRow != currentHoverRow.row())
        updateHoverBackground();
    currentHoverRow = model()->index(targetHoverRow, 0);
}

void ZPTableWidget::leaveEvent(QEvent *)
{
    clearHover();
}

void ZPTableWidget::paintEvent(QPaintEvent *event)
{
    {
        // What the table's style draws behind its rows, in the table's own
        // coordinates: the gradient stays put while the rows move.
        QPainter painter(viewport());
        painter.translate(-viewport()->pos());
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    QTableWidget::paintEvent(event);
}

void ZPTableWidget::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    viewport()->update(backgroundShowingThrough());
}

// The part of the rows' area where the table's background shows: all but the
// cells filled with an opaque background and the separator lines (every row's
// bottom pixel row, drawn across the whole width).
QRegion ZPTableWidget::backgroundShowingThrough() const
{
    const QRect area = viewport()->rect();
    QRegion showing(area);
    const int firstRow = rowAt(area.top());
    const int firstColumn = columnAt(area.left());
    if (firstRow < 0 || firstColumn < 0)
        return showing;
    int lastRow = rowAt(area.bottom());
    if (lastRow < 0)
        lastRow = rowCount() - 1;
    int lastColumn = columnAt(area.right());
    if (lastColumn < 0)
        lastColumn = columnCount() - 1;
    for (int row = firstRow; row <= lastRow; ++row) {
        if (isRowHidden(row))
            continue;
        showing -= QRect(area.left(), rowViewportPosition(row) + rowHeight(row) - 1, area.width(), 1);
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const QTableWidgetItem *cell = item(row, column);
            if (!cell || isColumnHidden(column) || rowSpan(row, column) != 1 || columnSpan(row, column) != 1)
                continue;
            if (cell->background().isOpaque())
                showing -= visualItemRect(cell);
        }
    }
    return showing;
}

// A row's separator runs across the whole width, in the colour of the row's
// last cell; the cells' own updates repaint it only within the cells.
void ZPTableWidget::updateRowLine(int row)
{
    const int bottom = rowViewportPosition(row) + rowHeight(row) - 1;
    viewport()->update(0, bottom, viewport()->width(), 1);
}

void ZPTableWidget::clearHover()
{
    targetHoverRow = -1;
    if (currentHoverRow.isValid())
        updateHoverBackground();
    currentHoverRow = QPersistentModelIndex();
}

void ZPTableWidget::updateHoverBackground()
{
    const int litRow = currentHoverRow.row();
    for (int column = 0; column < columnCount(); ++column) {
        if (targetHoverRow >= 0) {
            if (QTableWidgetItem *lit = item(targetHoverRow, column)) {
                lit->setData(_oldBackgroundRole, lit->data(Qt::BackgroundRole));
                lit->setData(Qt::BackgroundRole, hoverBrush);
                lit->setData(hoverRole, true);
            }
        }
        if (litRow >= 0) {
            // An item put into the lit row after it was lit is not lit; only a
            // lit item has a background to give back.
            QTableWidgetItem *unlit = item(litRow, column);
            if (unlit && unlit->data(hoverRole).toBool()) {
                unlit->setData(Qt::BackgroundRole, unlit->data(_oldBackgroundRole));
                unlit->setData(hoverRole, false);
            }
        }
    }
    if (targetHoverRow >= 0)
        updateRowLine(targetHoverRow);
    if (litRow >= 0)
        updateRowLine(litRow);
}

} // namespace ZPControl
