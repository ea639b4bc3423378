#ifndef ZPCORE_PLATFORM_MODULE_H
#define ZPCORE_PLATFORM_MODULE_H

// Modules. The running module's path is the real one; "kernel32.dll" is the
// one module known by name, and exports what the machine's version has:
// GetProductInfo from version 6 on, GetNativeSystemInfo from 5.1 on.

#include "wintypes.h"

typedef void (*FARPROC)();

HMODULE GetModuleHandleW(LPCWSTR moduleName);

#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

#define ERROR_MOD_NOT_FOUND 126L

// Only with both flags above: the module (the program or a shared object)
// that holds the address given as the name; ERROR_MOD_NOT_FOUND when none
// does, ERROR_INVALID_PARAMETER for other flags.
ZPPLATFORM_EXPORT BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE *module);
FARPROC GetProcAddress(HMODULE module, const char *procName);

// With a null module: the path of the program that started the process;
// with one from GetModuleHandleExW, its file's path.
// Cuts the path to fit and sets ERROR_INSUFFICIENT_BUFFER when it is too long.
ZPPLATFORM_EXPORT DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

#endif // ZPCORE_PLATFORM_MODULE_H
