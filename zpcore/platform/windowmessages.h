#ifndef ZPCORE_PLATFORM_WINDOWMESSAGES_H
#define ZPCORE_PLATFORM_WINDOWMESSAGES_H

// Window handles and the window messages the widgets answer. Here no window
// system sends them: the widgets take the same decisions from Qt's mouse
// events, and tests hand them messages they build themselves.

#include "wintypes.h"

#include <cstdint>

typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;
typedef std::intptr_t LRESULT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

#define WM_ENDSESSION 0x0016
#define WM_NCHITTEST 0x0084

#define ENDSESSION_LOGOFF 0x80000000u

#define HTCLIENT 1
#define HTCAPTION 2

// The event type under which Qt hands a MSG to QWidget::nativeEvent.
#define ZP_NATIVE_MSG_EVENT_TYPE "windows_generic_MSG"

#endif // ZPCORE_PLATFORM_WINDOWMESSAGES_H
