#ifndef ZPCORE_ZPITEMDELEGATE_H
#define ZPCORE_ZPITEMDELEGATE_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QItemDelegate>

namespace ZPControl {

// Paints an item and the separator line along its row's bottom edge, across
// the whole width of the parent table (yellow on the lit row).
class ZPCORE_EXPORT ZPItemDelegate : public QItemDelegate
{
public:
    // parent: the table the delegate paints.
    explicit ZPItemDelegate(QObject *parent = nullptr);
    ~ZPItemDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPITEMDELEGATE_H
