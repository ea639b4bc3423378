#include "zptableview.h"

#include "zpscrollbar.h"

#include <QtGui/QMovie>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ZPControl {

namespace {

constexpr int wheelStep = 20;

} // namespace

ZPTableView::ZPTableView(QWidget *parent)
    : QTableView(parent)
{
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
    error = new QLabel(this);
    error->setObjectName(QStringLiteral("error"));
    error->hide();
    loading = new QLabel(this);
    loading->setAlignment(Qt::AlignCenter);
    movie = new QMovie(QStringLiteral("://resources/images/loading.gif"), QByteArrayLiteral("gif"), this);
    movie->start();
    loading->setMovie(movie);
    loading->setObjectName(QStringLiteral("loading"));
    loading->hide();
    loadingText = new QLabel(this);
    vBar = new ZPScrollBar;
    hBar = new ZPScrollBar;
    setVerticalScrollBar(vBar);
    setHorizontalScrollBar(hBar);
    auto *overlay = new QVBoxLayout(this);
    overlay->setAlignment(Qt::AlignCenter);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addSpacing(5);
    overlay->addWidget(loading);
    overlay->addWidget(loadingText);
    overlay->addWidget(error);
}

void ZPTableView::on_addTableItem(QModelIndex index, QWidget *item)
{
    setIndexWidget(index, item);
}

void ZPTableView::setErrorText(const QString &text)
{
    error->setText(text);
}

void ZPTableView::setErrorVisible(const bool &visible)
{
    error->setVisible(visible);
}

void ZPTableView::setLoadingText(const QString &text)
{
    loadingText->setText(text);
}

void ZPTableView::setLoadingVisible(const bool &visible)
{
    loading->setVisible(visible);
    loadingText->setVisible(visible);
    setDisabled(visible);
}

void ZPTableView::setVisibleRowCount(int count)
{
    const int rows = model() ? model()->rowCount() : 0;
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
    bar->setValue(bar->value() + (delta > 0 ? -wheelStep : wheelStep));
    event->accept();
}

} // namespace ZPControl
