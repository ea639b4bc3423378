#ifndef ZPCORE_GUIFUNC_H
#define ZPCORE_GUIFUNC_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QRect>
#include <QtGui/QColor>

class QDialog;
class QImage;
class QPainter;

namespace ZPCore {

// Helpers for the host programs' windows.
class ZPCORE_EXPORT GuiFunc
{
public:
    // Centres the dialog on the available area of the screen under the mouse
    // pointer.
    static void centerWindow(QDialog *dialog);
    // The available area (without task bars) of the screen under the pointer.
    static QRect desktopRect();
    // Blurs the alpha of a 32-bit image (three box passes each way, radius
    // capped at 128, a negative one taken as 0), then fills the image with
    // color in source-in mode through painter, which must paint on image.
    // An image without pixels or of another depth is left as it is.
    static void shadow(QImage &image, int radius, QPainter &painter, const QColor &color);
};

} // namespace ZPCore

#endif // ZPCORE_GUIFUNC_H
