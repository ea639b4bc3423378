#ifndef ZPCORE_ZPDIALOG_H
#define ZPCORE_ZPDIALOG_H

#include <zpcore/zpcore_global.h>

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QDialog>

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
struct tagMSG;

namespace ZPControl {

class ZPShadowWindow;

// A frameless, translucent dialog that draws its own chrome: a rounded panel
// with a drop shadow, a header band with logo, title, close and minimise
// buttons, grey while the window is inactive. Content goes into
// frameLayout(), below the title row. The header's top band drags the window.
class ZPCORE_EXPORT ZPDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZPDialog(QWidget *parent = nullptr);
    ~ZPDialog() override;

    QVBoxLayout *frameLayout();

    // Also the Qt window title; the header shows it from the next resize.
    void setWindowTitle(const QString &title);
    void setTitleHeight(const int &height);
    // false removes the title row and hides the close button; true brings
    // both back.
    void setShowTitle(const bool &show);
    void setShowLogo(const bool &show);
    void setFocusOutEffectEnabled(const bool &enabled);
    void setHeaderColor(const QColor &color);
    void setHightlightColor(const QColor &color);
    void setCloseButtonEnabled(const bool &enabled);
    void setMinimiseButtonEnabled(const bool &enabled);
    void setMinimiseButtonVisible(const bool &visible);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
    // The window-message hook: answers the hit test over the drag band.
    virtual bool winEvent(tagMSG *message, long *result);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private Q_SLOTS:
    void on_minimiseButton_clicked();

private:
    QImage drawBackground(const QColor &headerTop, const QColor &headerBottom, const QImage &logo);
    bool inDragBand(const QPoint &pos) const;
    void showLook();

    QVBoxLayout *m_frameLayout;
    QHBoxLayout *titleLayout;
    bool showTitle = true;
    bool showLogo = true;
    bool focusOutEffectEnabled = true;
    QString title;
    QToolButton *closeButton;
    QToolButton *minimiseButton;
    QImage activeBackground;
    QImage inactiveBackground;
    int titleHeight = 32;
    int shadowMargin = 5;
    QColor headerColor;
    QColor hightlightColor;
    ZPShadowWindow *shadowWindow;
    bool dragging = false;
    QPoint dragOffset;
};

} // namespace ZPControl

#endif // ZPCORE_ZPDIALOG_H
