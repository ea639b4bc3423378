#ifndef ZPCORE_ZPMENU_H
#define ZPCORE_ZPMENU_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QMenu>

namespace ZPControl {

// The library's pop-up menu: a frameless, 95 % opaque menu that paints its
// own rounded light-grey body over a soft shadow, in place of the window
// system's menu shadow, and opens 6 pixels higher than asked.
class ZPCORE_EXPORT ZPMenu : public QMenu
{
    Q_OBJECT

public:
    explicit ZPMenu(QWidget *parent = nullptr);
    ~ZPMenu() override;

    void popup(const QPoint &pos, QAction *atAction = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPMENU_H
