#ifndef ZPCORE_PLATFORM_VERINFO_H
#define ZPCORE_PLATFORM_VERINFO_H

// Version resources and icons read from real files: PE images (32- and
// 64-bit executables and libraries) and .ico files. Damaged or truncated
// files read as files without the resource.

#include "wintypes.h"

#include <QtGui/QPixmap>

typedef struct HICON__ *HICON;

typedef struct tagVS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_BAD_FORMAT 11L

// The size a caller gives GetFileVersionInfoW: the resource and room for the
// wide texts that VerQueryValueW hands out. 0 when there is none.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD *handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, void *data);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and
// code-page pairs (length in bytes), "\StringFileInfo\<lang><cp>\<name>" a
// zero-terminated wide text inside the block (length in characters).
BOOL VerQueryValueW(const void *block, LPCWSTR subBlock, void **buffer, UINT *length);

// Index -1 gives the number of icons; a file that is neither a PE image nor an
// icon file gives 1, as on Windows.
HICON ExtractIconW(HMODULE instance, LPCWSTR fileName, UINT index);
BOOL DestroyIcon(HICON icon);

// Qt's conversion on Windows, for this platform's icons.
namespace QtWin {
QPixmap fromHICON(HICON icon);
}

#endif // ZPCORE_PLATFORM_VERINFO_H
