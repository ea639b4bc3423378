#ifndef ZPCORE_PLATFORM_FILESHELL_H
#define ZPCORE_PLATFORM_FILESHELL_H

// Folders and files. The Windows and system folders are folders below the
// platform root; files are this machine's, opened, described and moved with
// the kernel's calls.

#include "wintypes.h"

#include <cstdint>

// Both return the length written, or the size needed (terminator included)
// when the buffer is too small.
ZPPLATFORM_EXPORT UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
ZPPLATFORM_EXPORT UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

typedef struct _SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _BY_HANDLE_FILE_INFORMATION
{
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

#define MOVEFILE_REPLACE_EXISTING 0x00000001u

#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

// Opens a regular file for GENERIC_READ and/or GENERIC_WRITE, with the
// dispositions CREATE_NEW, OPEN_EXISTING and OPEN_ALWAYS (after which the last
// error is ERROR_ALREADY_EXISTS when the file was there, else 0). A folder, or
// anything else that is no regular file, is ERROR_ACCESS_DENIED; opening
// never blocks. With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link is not
// followed: the handle is the link's own (FILE_ATTRIBUTE_REPARSE_POINT).
// Share modes hold between this platform's handles, in this process and
// others: a handle that shares neither reading nor writing has the file to
// itself, and any other open of it fails with ERROR_SHARING_VIOLATION while
// it is open (and it fails the same way while another handle has the file).
// INVALID_HANDLE_VALUE with the last error set on failure.
ZPPLATFORM_EXPORT HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile);

ZPPLATFORM_EXPORT BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Renames a file or folder (a link is moved, never followed); with
// MOVEFILE_REPLACE_EXISTING, atomically over a file of the new name, else
// ERROR_ALREADY_EXISTS when the name is taken. A folder of the new name is
// ERROR_ACCESS_DENIED.
ZPPLATFORM_EXPORT BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

// The C runtime's descriptor for an open file handle: the descriptor takes
// the handle over (closing it closes the file; the handle is no longer valid)
// and keeps its share mode. -1 with errno EBADF for a handle that is no file.
ZPPLATFORM_EXPORT int _open_osfhandle(std::intptr_t osfhandle, int flags);

#endif // ZPCORE_PLATFORM_FILESHELL_H
