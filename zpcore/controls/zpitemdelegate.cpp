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
    static const QColor litLine(0xff, 0xe3, 0x70);
    static const QColor line(0xdd, 0xdd, 0xdd);
    QItemDelegate::paint(painter, option, index);
    const bool lit = index.data(ZPTableWidget::hoverRole).toBool();
    auto *table = qobject_cast<QWidget *>(parent());
    const int width = table ? table->width() : option.rect.right();
    // The one-pixel row a line from x 0 to x width covers, filled: without a
    // clip of the painter's own, Qt strokes a line pixel by pixel.
    painter->fillRect(QRect(0, option.rect.bottom(), width + 1, 1), lit ? litLine : line);
}

} // namespace ZPControl
