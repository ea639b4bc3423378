#ifndef ZPCORE_ZPLISTWIDGET_H
#define ZPCORE_ZPLISTWIDGET_H

#include <zpcore/zpcore_global.h>
#include <zpcore/controls/zpwidget.h>

#include <QtCore/QList>

class QFrame;
class QVBoxLayout;

namespace ZPControl {

class ZPScrollArea;

// A scrolled column of item widgets the host program makes. The list owns its
// items and deletes them at once when they are removed, so an item must not be
// removed from within its own signal or event handling.
class ZPCORE_EXPORT ZPListWidget : public ZPWidget
{
    Q_OBJECT

public:
    explicit ZPListWidget(QWidget *parent = nullptr);
    ~ZPListWidget() override;

    // The first item stays at the bottom of the column; every later one goes
    // in just above it.
    void addItem(QWidget *item);
    void clearAllItem();
    QList<QWidget *> getAllItem() const;
    // In the order of adding; null outside the list.
    QWidget *getItemByIndex(int index) const;
    int getItemCount() const;
    // Deletes the widget even when it is not one of the items.
    void removeItem(QWidget *item);
    // Deletes the count most recently added items, or all of them when there
    // are fewer.
    void removeItemFromLast(int count);
    void scrollToTop();

private:
    ZPScrollArea *scrollArea;
    QVBoxLayout *columnLayout;
    QList<QWidget *> items;
    QFrame *frame;
};

} // namespace ZPControl

#endif // ZPCORE_ZPLISTWIDGET_H
