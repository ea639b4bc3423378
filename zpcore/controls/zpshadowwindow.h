#ifndef ZPCORE_ZPSHADOWWINDOW_H
#define ZPCORE_ZPSHADOWWINDOW_H

#include <zpcore/zpcore_global.h>

#include <QtGui/QImage>
#include <QtWidgets/QLabel>

namespace ZPControl {

// The layer under a ZPDialog's children: shows the dialog's pre-rendered
// chrome, active or grey, and carries the drop shadow.
class ZPCORE_EXPORT ZPShadowWindow : public QLabel
{
public:
    explicit ZPShadowWindow(QWidget *parent = nullptr);
    ~ZPShadowWindow() override;

    // Takes effect at the next repaint, which this schedules.
    void setImage(bool focusOutEffect, bool windowActive, QImage activeImage, QImage inactiveImage);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage activeImage;
    QImage inactiveImage;
    bool focusOutEffect = false;
    bool windowActive = false;
};

} // namespace ZPControl

#endif // ZPCORE_ZPSHADOWWINDOW_H
