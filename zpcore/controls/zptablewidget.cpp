#include "zptablewidget.h"

#include "zpitemdelegate.h"
#include "zploading2.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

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

    error = new QLabel(this);
    error->setObjectName(QStringLiteral("error"));
    error->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    error->hide();
    loading = new ZPLoading2(this);
    loading->setAlignment(Qt::AlignCenter);
    loading->setObjectName(QStringLiteral("loading"));
    loadingText = new QLabel(this);
    loadingText->setAlignment(Qt::AlignCenter);

    // The text under the indicator and the error label stack in the same
    // centred column, so that both follow the table's size.
    auto *overlay = new QVBoxLayout;
    overlay->setAlignment(Qt::AlignCenter);
    overlay->setContentsMargins(0, 35, 0, 0);
    overlay->addWidget(loading);
    overlay->addSpacing(5);
    overlay->addWidget(loadingText);
    overlay->addWidget(error);
    setLayout(overlay);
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
    error->setText(text);
}

void ZPTableWidget::setErrorVisible(const bool &visible)
{
    error->setVisible(visible);
}

void ZPTableWidget::setLoadingText(const QString &text)
{
    loadingText->setText(text);
}

void ZPTableWidget::setLoadingVisible(const bool &visible)
{
    loading->setVisible(visible);
    loadingText->setVisible(visible);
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
    if (targetHoverRow != currentHoverRow)
        updateHoverBackground();
    currentHoverRow = targetHoverRow;
}

void ZPTableWidget::leaveEvent(QEvent *)
{
    clearHover();
}

void ZPTableWidget::clearHover()
{
    targetHoverRow = -1;
    if (currentHoverRow != -1)
        updateHoverBackground();
    currentHoverRow = -1;
}

void ZPTableWidget::updateHoverBackground()
{
    for (int column = 0; column < columnCount(); ++column) {
        if (targetHoverRow >= 0) {
            if (QTableWidgetItem *lit = item(targetHoverRow, column)) {
                lit->setData(_oldBackgroundRole, lit->data(Qt::BackgroundRole));
                lit->setData(Qt::BackgroundRole, hoverBrush);
                lit->setData(hoverRole, true);
            }
        }
        if (currentHoverRow >= 0) {
            // Rows inserted or removed since the row was lit can shift another
            // item under the old row number; only a lit item has a background
            // to give back.
            QTableWidgetItem *unlit = item(currentHoverRow, column);
            if (unlit && unlit->data(hoverRole).toBool()) {
                unlit->setData(Qt::BackgroundRole, unlit->data(_oldBackgroundRole));
                unlit->setData(hoverRole, false);
            }
        }
    }
}

} // namespace ZPControl
