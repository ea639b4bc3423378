#ifndef ZPCORE_PLATFORM_FILESHELL_H
#define ZPCORE_PLATFORM_FILESHELL_H

// Files, folders and modules. The running module's path is the real one; the
// Windows and system folders are folders below the platform root.

#include "wintypes.h"

// With a null module: the path of the program that started the process.
// Cuts the path to fit and sets ERROR_INSUFFICIENT_BUFFER when it is too long.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

// Both return the length written, or the size needed (terminator included)
// when the buffer is too small.
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

#endif // ZPCORE_PLATFORM_FILESHELL_H
