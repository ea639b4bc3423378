#ifndef ZPCORE_ZPLABEL_H
#define ZPCORE_ZPLABEL_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QLabel>

namespace ZPControl {

// A label that emits clicked() when any mouse button presses it.
class ZPCORE_EXPORT ZPLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ZPLabel(QWidget *parent = nullptr);
    ~ZPLabel() override;

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace ZPControl

#endif // ZPCORE_ZPLABEL_H
