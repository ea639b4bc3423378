#ifndef ZPCORE_PLATFORM_SECURITY_H
#define ZPCORE_PLATFORM_SECURITY_H

// Tokens and SIDs. The token's Administrators membership is the effective
// user id 0, and SeDebugPrivilege (needed to open another user's process) and
// SeSystemtimePrivilege are held by root only.

#include "wintypes.h"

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

#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_QUERY 0x0008
#define SE_PRIVILEGE_ENABLED 0x00000002
#define SE_DEBUG_NAME L"SeDebugPrivilege"
#define SE_SYSTEMTIME_NAME L"SeSystemtimePrivilege"
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220

#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_PRIVILEGE_NOT_HELD 1314L

ZPPLATFORM_EXPORT BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token);
ZPPLATFORM_EXPORT BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Succeeds with ERROR_NOT_ALL_ASSIGNED as the last error when the token does
// not hold a privilege it was asked to enable.
ZPPLATFORM_EXPORT BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState,
                                             DWORD bufferLength, PTOKEN_PRIVILEGES previousState,
                                             DWORD *returnLength);
ZPPLATFORM_EXPORT BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount,
                                                DWORD subAuthority0, DWORD subAuthority1, DWORD subAuthority2,
                                                DWORD subAuthority3, DWORD subAuthority4, DWORD subAuthority5,
                                                DWORD subAuthority6, DWORD subAuthority7, PSID *sid);
ZPPLATFORM_EXPORT void *FreeSid(PSID sid);
// A null token is the calling thread's.
ZPPLATFORM_EXPORT BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL *isMember);

namespace ZPPlatform {

// Whether the process token holds a privilege, enabled or not.
ZPPLATFORM_EXPORT bool privilegeHeld(LPCWSTR name);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_SECURITY_H
