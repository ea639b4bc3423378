#ifndef ZPCORE_ZPLINKLABEL_H
#define ZPCORE_ZPLINKLABEL_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QLabel>

namespace ZPControl {

// A label that acts as a link: clicked() on every mouse release; with the
// effect on, a pointing hand and a hover colour that turns red while pressed.
class ZPCORE_EXPORT ZPLinkLabel : public QLabel
{
    Q_OBJECT

public:
    enum StyleType { NormalStyle = 0, PressedStyle = 1 };

    explicit ZPLinkLabel(QWidget *parent = nullptr);
    ~ZPLinkLabel() override;

    void setIsShowEffect(bool show);

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setStyleType(StyleType type);

    bool effect = false;
};

} // namespace ZPControl

#endif // ZPCORE_ZPLINKLABEL_H
