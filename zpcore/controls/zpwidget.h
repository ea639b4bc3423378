#ifndef ZPCORE_ZPWIDGET_H
#define ZPCORE_ZPWIDGET_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QWidget>

namespace ZPControl {

// A plain widget that emits clicked() when any mouse button presses it and
// shows the background and border its style sheet gives it.
class ZPCORE_EXPORT ZPWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZPWidget(QWidget *parent = nullptr);
    ~ZPWidget() override;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // Draws what a style sheet gives the widget: background, border, image.
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPWIDGET_H
