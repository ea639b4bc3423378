#ifndef ZPCORE_PLATFORM_FILESHELL_H
#define ZPCORE_PLATFORM_FILESHELL_H

// Folders: the Windows and system folders are folders below the platform
// root.

#include "wintypes.h"

// Both return the length written, or the size needed (terminator included)
// when the buffer is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

#endif // ZPCORE_PLATFORM_FILESHELL_H
