#include "windowclass.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <map>

namespace {

enum class WindowClass { Popup, Window };

// GUI thread only, as the widgets that use it.
std::map<WindowClass, DWORD> &classStyles()
{
    static std::map<WindowClass, DWORD> styles{
        {WindowClass::Popup, CS_DBLCLKS | CS_SAVEBITS | CS_DROPSHADOW},
        {WindowClass::Window, CS_DBLCLKS},
    };
    return styles;
}

bool classOf(HWND window, WindowClass *windowClass)
{
    if (!window || !qGuiApp)
        return false;
    const WId id = reinterpret_cast<WId>(window);
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow *w : windows) {
        if (w->handle() && w->winId() == id) {
            const Qt::WindowType type = w->type();
            *windowClass = (type == Qt::Popup || type == Qt::ToolTip) ? WindowClass::Popup : WindowClass::Window;
            return true;
        }
    }
    return false;
}

DWORD *styleOf(HWND window, int index)
{
    WindowClass windowClass;
    if (!classOf(window, &windowClass)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (index != GCL_STYLE) {
        SetLastError(ERROR_INVALID_INDEX);
        return nullptr;
    }
    return &classStyles()[windowClass];
}

} // namespace

DWORD GetClassLongW(HWND window, int index)
{
    const DWORD *style = styleOf(window, index);
    return style ? *style : 0;
}

DWORD SetClassLongW(HWND window, int index, LONG newValue)
{
    DWORD *style = styleOf(window, index);
    if (!style)
        return 0;
    const DWORD previous = *style;
    *style = static_cast<DWORD>(newValue);
    SetLastError(ERROR_SUCCESS);
    return previous;
}
