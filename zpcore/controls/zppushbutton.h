#ifndef ZPCORE_ZPPUSHBUTTON_H
#define ZPCORE_ZPPUSHBUTTON_H

#include <zpcore/zpcore_global.h>

#include <QtWidgets/QPushButton>

namespace ZPControl {

// The library's push button, painted completely by itself: a light grey
// rounded gradient, a blue border while it has the focus, an optional
// 16-pixel icon at the left and letter-spaced centred text.
class ZPCORE_EXPORT ZPPushButton : public QPushButton
{
    Q_OBJECT

public:
    ZPPushButton(const QString &text, QWidget *parent);
    ~ZPPushButton() override;

    // Absolute letter spacing of the button's text, in pixels.
    void setLetterSpacing(int spacing);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool hovered = false;
    bool focused = false;
    int letterSpacing = 3;
};

} // namespace ZPControl

#endif // ZPCORE_ZPPUSHBUTTON_H
