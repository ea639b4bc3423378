/*
 * Keeps item widgets in a scrolled column and, in parallel, in a list that records the order of
 * adding. The two orders differ, so lookup by index and removal from the end follow the list, not
 * the screen. Removal takes an item out of both before or while deleting it.
 */
#include "zplistwidget.h"

#include "zpscrollarea.h"
#include "zpscrollbar.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace ZPControl {

namespace {

const char listStyleSheet[] =
    "ZPControl--ZPListWidget {background:qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #eee, stop: 1 #fff)}"
    "ZPControl--ZPListWidget QFrame#scrollAreaFrame {background:transparent; padding:2px; border:1px solid #ddd; border-radius:3px}"
    "ZPControl--ZPListWidget ZPControl--ZPScrollArea {border:none}";

} // namespace

ZPListWidget::ZPListWidget(QWidget *parent)
    : ZPWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QLatin1String(listStyleSheet));

    columnLayout = new QVBoxLayout;
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    columnLayout->setAlignment(Qt::AlignTop);
    // Ties the frame's minimum and maximum size to its contents, so it grows and shrinks with the
    // items.
    columnLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    scrollArea = new ZPScrollArea(this);
    // A scroll area fills its viewport with the window colour, which would
    // cover the list's gradient.
    scrollArea->viewport()->setAutoFillBackground(false);
    frame = new QFrame(scrollArea);
    frame->setObjectName(QStringLiteral("scrollAreaFrame"));
    frame->setLayout(columnLayout);
    scrollArea->setWidget(frame);
    scrollArea->setWidgetResizable(true);
    outer->addWidget(scrollArea);
    // The scroll area takes ownership of the new bars and deletes those they replace.
    scrollArea->setVerticalScrollBar(new ZPScrollBar);
    scrollArea->setHorizontalScrollBar(new ZPScrollBar);
}

ZPListWidget::~ZPListWidget() = default;

void ZPListWidget::addItem(QWidget *item)
{
    items.append(item);
    const int count = columnLayout->count();
    // Adding A, B and C gives the column A, then B A, then B C A: index -1 appends the first, and
    // later ones go in before the last.
    columnLayout->insertWidget(count == 0 ? -1 : count - 1, item);
}

void ZPListWidget::clearAllItem()
{
    // The list holds dangling pointers until clear(), so an item's destructor must not call back
    // into it.
    for (QWidget *item : qAsConst(items)) {
        columnLayout->removeWidget(item);
        delete item;
    }
    items.clear();
}

QList<QWidget *> ZPListWidget::getAllItem() const
{
    return items;
}

QWidget *ZPListWidget::getItemByIndex(int index) const
{
    // value() checks the range, so a negative index also gives null.
    return items.value(index, nullptr);
}

int ZPListWidget::getItemCount() const
{
    return items.size();
}

void ZPListWidget::removeItem(QWidget *item)
{
    if (!item)
        return;
    // Does nothing for a widget that is not in the list.
    items.removeOne(item);
    columnLayout->removeWidget(item);
    delete item;
}

void ZPListWidget::removeItemFromLast(int count)
{
    // With A, B and C, a count of 2 deletes C, then B. Zero or a negative count deletes nothing.
    for (int i = 0; i < count && !items.isEmpty(); ++i) {
        QWidget *item = items.takeLast();
        columnLayout->removeWidget(item);
        delete item;
    }
}

void ZPListWidget::scrollToTop()
{
    scrollArea->verticalScrollBar()->setValue(0);
}

} // namespace ZPControl
