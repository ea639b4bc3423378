#ifndef ZPCORE_PLATFORM_MODULE_H
#define ZPCORE_PLATFORM_MODULE_H

// Modules. The running module's path is the real one; "kernel32.dll" is the
// one module known by name, and exports what the machine's version has:
// GetProductInfo from version 6 on, GetNativeSystemInfo from 5.1 on.

#include "wintypes.h"

typedef void (*FARPROC)();

HMODULE GetModuleHandleW(LPCWSTR moduleName);
FARPROC GetProcAddress(HMODULE module, const char *procName);

// With a null module: the path of the program that started the process.
// Cuts the path to fit and sets ERROR_INSUFFICIENT_BUFFER when it is too long.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

#endif // ZPCORE_PLATFORM_MODULE_H
