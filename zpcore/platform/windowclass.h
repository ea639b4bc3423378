#ifndef ZPCORE_PLATFORM_WINDOWCLASS_H
#define ZPCORE_PLATFORM_WINDOWCLASS_H

// Window-class styles. Every window belongs to a class by its window type
// (pop-ups such as menus and tool tips share one class, all other windows
// another); a class's style is shared by all its windows. Styles are kept
// below the platform root ("WindowClasses/<class>"), so every process that
// uses the same root sees the same classes.
//
// Exported so that tests can inspect the classes.

#include "windowmessages.h"

#define GCL_STYLE (-26)

#define CS_DBLCLKS 0x0008
#define CS_SAVEBITS 0x0800
#define CS_DROPSHADOW 0x00020000

#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_INDEX 1413L

// index must be GCL_STYLE. 0 with the last error set for a handle that is not
// one of the process's windows or another index.
ZPPLATFORM_EXPORT DWORD GetClassLongW(HWND window, int index);
// Returns the previous value, or 0 with the last error set as above (or
// ERROR_ACCESS_DENIED when the style cannot be stored).
ZPPLATFORM_EXPORT DWORD SetClassLongW(HWND window, int index, LONG newValue);

#endif // ZPCORE_PLATFORM_WINDOWCLASS_H
