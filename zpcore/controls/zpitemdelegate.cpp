#include "zpitemdelegate.h"

#include "zptablewidget.h"

#include <QtGui/QPainter>

namespace ZPControl {

ZPItemDelegate::ZPItemDelegate(QObject *parent)
    : QItemDelegate(parent)
{
}

ZPItemDelegate::~ZPItemDelegate() = default;

void ZPItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QItemDelegate::paint(painter, option, index);
    const bool lit = index.data(ZPTableWidget::hoverRole).toBool();
    auto *table = qobject_cast<QWidget *>(parent());
    const int width = table ? table->width() : option.rect.right();
    painter->save();
    painter->setPen(QColor(lit ? QStringLiteral("#ffe370") : QStringLiteral("#ddd")));
    painter->drawLine(0, option.rect.bottom(), width, option.rect.bottom());
    painter->restore();
}

} // namespace ZPControl
