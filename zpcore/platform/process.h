#ifndef ZPCORE_PLATFORM_PROCESS_H
#define ZPCORE_PLATFORM_PROCESS_H

// Processes: the real processes of this machine (/proc), opened with access
// checks against their real owner (see security.h) and terminated with a real
// signal.
//
// A Windows program runs here as a process of the platform's program host
// "zppehost" with the program's file as its first argument; such a process
// shows the program's file as its image, and ends with the exit code that
// TerminateProcess gives. Any other process shows its executable and ends by
// the signal.

#include "security.h"
#include "threads.h"
#include "wintypes.h"

typedef struct tagPROCESSENTRY32W
{
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

#define TH32CS_SNAPPROCESS 0x00000002
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define SYNCHRONIZE 0x00100000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define ERROR_INVALID_FUNCTION 1L

ZPPLATFORM_EXPORT HANDLE GetCurrentProcess();

ZPPLATFORM_EXPORT HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
ZPPLATFORM_EXPORT BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
ZPPLATFORM_EXPORT BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

ZPPLATFORM_EXPORT HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Requested, not awaited.
ZPPLATFORM_EXPORT BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The image's full path (module must be null); cut to fit as Windows does.
ZPPLATFORM_EXPORT DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);

namespace ZPPlatform {

// A handle to a process that the platform started and must reap.
ZPPLATFORM_EXPORT HANDLE childProcessHandle(int pid);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_PROCESS_H
