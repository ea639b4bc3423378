/*
 * Draws a pop-up menu in two layers: an off-screen image with the shadow and the body goes on
 * first, and QMenu then paints the items over it. The constructor makes the window translucent, so
 * whatever the image leaves clear shows what lies behind.
 */
#include "zpmenu.h"

#include "guifunc.h"

#include <zpcore/platform/windowclass.h>

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace ZPControl {

ZPMenu::ZPMenu(QWidget *parent)
    : QMenu(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(3, 3, 2, 3);

    // The menu paints its own shadow; the class's shadow would double it.
    const HWND window = reinterpret_cast<HWND>(winId());
    // The style belongs to the window class, not to this window, so clearing the bit affects each
    // window of that class.
    const DWORD style = GetClassLongW(window, GCL_STYLE);
    SetClassLongW(window, GCL_STYLE, static_cast<LONG>(style & ~DWORD(CS_DROPSHADOW)));

    setWindowOpacity(0.95);
}

ZPMenu::~ZPMenu() = default;

void ZPMenu::popup(const QPoint &pos, QAction *atAction)
{
    QMenu::popup(QPoint(pos.x(), pos.y() - 6), atAction);
}

void ZPMenu::paintEvent(QPaintEvent *event)
{
    const QSize size = frameGeometry().size();
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Five pixels stay free on each side for the shadow: a 200 by 100 menu gets a 190 by 90
        // body.
        const QRectF shape(5, 5, size.width() - 10, size.height() - 10);

        QPainterPath outline;
        outline.addRoundedRect(shape, 5, 5);
        painter.fillPath(outline, QColor(QStringLiteral("#fff")));
        ZPCore::GuiFunc::shadow(image, 5, painter, QColor(QStringLiteral("#000")));

        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QPainterPath body;
        body.addRoundedRect(shape, 6.5, 6.5);
        painter.fillPath(body, QColor(QStringLiteral("#f3f3f3")));
    }
    // The temporary painter ends with this statement, before QMenu opens its own on the same
    // widget.
    QPainter(this).drawImage(0, 0, image);
    QMenu::paintEvent(event);
}

} // namespace ZPControl
