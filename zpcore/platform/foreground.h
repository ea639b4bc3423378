#ifndef ZPCORE_PLATFORM_FOREGROUND_H
#define ZPCORE_PLATFORM_FOREGROUND_H

// The foreground window and the keyboard. A window handle is the native id
// of one of this process's Qt windows; bringing it to the foreground raises
// and activates it. Injected keys are posted to the focused window as key
// events; the key state is the window system's, which injected keys do not
// change until they are delivered, as on Windows.

#include "wintypes.h"

typedef short SHORT;

#define VK_MENU 0x12
#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002

BOOL IsWindow(HWND window);
BOOL SetForegroundWindow(HWND window);
// The high bit is set while the key is down on the keyboard.
SHORT GetKeyState(int virtualKey);
// Only the Alt key (VK_MENU) is known.
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);

#endif // ZPCORE_PLATFORM_FOREGROUND_H
