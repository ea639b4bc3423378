#ifndef ZPCORE_PLATFORM_PROCESS_H
#define ZPCORE_PLATFORM_PROCESS_H

// Processes and tokens: the real processes of this machine (/proc), opened
// with access checks against their real owner and terminated with a real
// signal. The token's Administrators membership is the effective user id 0,
// and SeDebugPrivilege (needed to open another user's process) and
// SeSystemtimePrivilege are held by root only.
//
// A Windows program runs here as a process of the platform's program host
// "zppehost" with the program's file as its first argument; such a process
// shows the program's file as its image, and ends with the exit code that
// TerminateProcess gives. Any other process shows its executable and ends by
// the signal.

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

typedef struct _LUID
{
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES
{
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES
{
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _SID_IDENTIFIER_AUTHORITY
{
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

#define TH32CS_SNAPPROCESS 0x00000002
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define SYNCHRONIZE 0x00100000
#define PROCESS_ALL_ACCESS 0x001FFFFF

#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_QUERY 0x0008
#define SE_PRIVILEGE_ENABLED 0x00000002
#define SE_DEBUG_NAME L"SeDebugPrivilege"
#define SE_SYSTEMTIME_NAME L"SeSystemtimePrivilege"
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220

#define ERROR_INVALID_FUNCTION 1L
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_PRIVILEGE_NOT_HELD 1314L

HANDLE GetCurrentProcess();

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Requested, not awaited.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// The image's full path (module must be null); cut to fit as Windows does.
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token);
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Succeeds with ERROR_NOT_ALL_ASSIGNED as the last error when the token does
// not hold a privilege it was asked to enable.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, DWORD *returnLength);
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD subAuthority0,
                              DWORD subAuthority1, DWORD subAuthority2, DWORD subAuthority3, DWORD subAuthority4,
                              DWORD subAuthority5, DWORD subAuthority6, DWORD subAuthority7, PSID *sid);
void *FreeSid(PSID sid);
// A null token is the calling thread's.
BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL *isMember);

namespace ZPPlatform {

// A handle to a process that the platform started and must reap.
HANDLE childProcessHandle(int pid);
// CloseHandle for the handles of processes, snapshots and tokens; false
// for a handle that is none of these.
bool closeObjectHandle(HANDLE object);
// WaitForSingleObject for a process's handle; false for a handle that is
// no process's.
bool waitForProcess(HANDLE object, DWORD milliseconds, DWORD *result);
// Whether the process token holds a privilege, enabled or not.
bool privilegeHeld(LPCWSTR name);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_PROCESS_H
