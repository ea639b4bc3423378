/*
 * Maps native window ids back to this process's Qt windows to test, raise and activate them, and
 * emulates the Alt key through Qt's modifier state and posted key events.
 */
#include "foreground.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QWindow>

namespace {

QWindow *windowOf(HWND handle)
{
    // A program without a QGuiApplication has no windows to search.
    if (!handle || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    const WId id = WId(reinterpret_cast<ULONG_PTR>(handle));
    const QWindowList windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        // handle() is tested first because winId() would create a native window for one that has
        // none yet.
        if (window->handle() && window->winId() == id)
            return window;
    }
    return nullptr;
}

} // namespace

BOOL IsWindow(HWND window)
{
    return windowOf(window) ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND handle)
{
    QWindow *window = windowOf(handle);
    if (!window)
        return FALSE;
    window->raise();
    window->requestActivate();
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    if (virtualKey != VK_MENU)
        return 0;
    // Asks the window system directly, so posted events still waiting do not count.
    const bool down = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
            && (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier);
    return down ? SHORT(0x8000) : SHORT(0);
}

void keybd_event(BYTE virtualKey, BYTE, DWORD flags, ULONG_PTR)
{
    if (virtualKey != VK_MENU)
        return;
    const bool release = flags & KEYEVENTF_KEYUP;
    QWindow *target = QGuiApplication::focusWindow();
    if (!target)
        return;
    // The event queue takes ownership of the event, and the call returns before it is delivered.
    QCoreApplication::postEvent(target, new QKeyEvent(release ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_Alt,
                                                      release ? Qt::NoModifier : Qt::AltModifier));
}
