/*
 * Answers and changes the style of a window's class, with the styles kept in files instead of in
 * memory. Both entry points first pass lookUp, which matches the handle against the application's
 * Qt windows and sets the last error on failure; only then is the class's file read or replaced.
 * No style is cached, so a value another process stores is seen at the next read.
 */
#include "windowclass.h"

#include "platformroot.h"
#include "savefile.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <cerrno>

namespace {

enum class WindowClass { Popup, Window };

bool classOf(HWND window, WindowClass *windowClass)
{
    if (!window || !qGuiApp)
        return false;
    const WId id = reinterpret_cast<WId>(window);
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow *w : windows) {
        // handle() is tested first because winId() would create a native window for a QWindow that
        // has none yet.
        if (w->handle() && w->winId() == id) {
            const Qt::WindowType type = w->type();
            *windowClass = (type == Qt::Popup || type == Qt::ToolTip) ? WindowClass::Popup : WindowClass::Window;
            return true;
        }
    }
    return false;
}

// One file a class below the platform root, holding the style in decimal;
// a class without a file has the style it is registered with.
QString styleFile(WindowClass windowClass)
{
    return ZPPlatform::platformRoot() + (windowClass == WindowClass::Popup ? QStringLiteral("/WindowClasses/popup")
                                                                           : QStringLiteral("/WindowClasses/window"));
}

DWORD readStyle(WindowClass windowClass)
{
    QFile file(styleFile(windowClass));
    if (file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const DWORD style = file.readAll().trimmed().toUInt(&ok);
        // An unreadable number, like a missing file, falls through to the registered style.
        if (ok)
            return style;
    }
    return windowClass == WindowClass::Popup ? CS_DBLCLKS | CS_SAVEBITS | CS_DROPSHADOW : CS_DBLCLKS;
}

bool writeStyle(WindowClass windowClass, DWORD style)
{
    return ZPPlatform::replaceFileBelowRoot(QFile::encodeName(styleFile(windowClass)), QByteArray::number(style));
}

bool lookUp(HWND window, int index, WindowClass *windowClass)
{
    if (!classOf(window, windowClass)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (index != GCL_STYLE) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    return true;
}

} // namespace

DWORD GetClassLongW(HWND window, int index)
{
    WindowClass windowClass;
    return lookUp(window, index, &windowClass) ? readStyle(windowClass) : 0;
}

DWORD SetClassLongW(HWND window, int index, LONG newValue)
{
    WindowClass windowClass;
    if (!lookUp(window, index, &windowClass))
        return 0;
    // Read before the write, which would otherwise replace the value to be returned.
    const DWORD previous = readStyle(windowClass);
    if (!writeStyle(windowClass, static_cast<DWORD>(newValue))) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return 0;
    }
    // A previous style may itself be 0, so the cleared error is what tells success from failure.
    SetLastError(ERROR_SUCCESS);
    return previous;
}
