#ifndef ZPCORE_PLATFORM_WINTYPES_H
#define ZPCORE_PLATFORM_WINTYPES_H

// The Windows base types and error codes that the library's code uses,
// declared for the platform layer that stands in for Windows here.

#include <cstdint>

typedef int BOOL;
typedef std::uint8_t BYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::int32_t LONG;
typedef wchar_t WCHAR;
typedef WCHAR *LPWSTR;
typedef const WCHAR *LPCWSTR;
typedef std::uintptr_t ULONG_PTR;
typedef void *HANDLE;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HWND__ *HWND;

typedef struct _FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME;
typedef void *PVOID;
typedef void *LPVOID;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef void *PSID;

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

#define MAX_PATH 260

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_NO_SYSTEM_RESOURCES 1450L

// What a library of the platform exports; the rest of it stays inside.
#define ZPPLATFORM_EXPORT __attribute__((visibility("default")))

// Shared with the platform's own shared objects, which report through the
// same per-thread value.
ZPPLATFORM_EXPORT DWORD GetLastError();
ZPPLATFORM_EXPORT void SetLastError(DWORD errorCode);

#endif // ZPCORE_PLATFORM_WINTYPES_H
