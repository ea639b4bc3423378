// Tokens and SIDs: the process token's privileges and group membership.

#include "security.h"
#include "process.h"
#include "process_p.h"

#include <QtCore/QVector>

#include <cstring>
#include <cwchar>

#include <unistd.h>

namespace {

const DWORD seDebugPrivilege = 20;
const DWORD seSystemtimePrivilege = 12;

struct TokenObject : ZPPlatform::KernelObject
{
    // The rights asked for in OpenProcessToken, kept as given.
    DWORD access = 0;
};

// What a PSID points to here. FreeSid and CheckTokenMembership cast back to this type without a
// check, so they must get only pointers from AllocateAndInitializeSid.
struct Sid
{
    SID_IDENTIFIER_AUTHORITY authority;
    QVector<DWORD> subAuthorities;
};

} // namespace

using namespace ZPPlatform;

// One flag for the process rather than a field of TokenObject: a change made through one token
// handle holds for them all.
std::atomic<bool> ZPPlatform::debugPrivilegeEnabled{false};

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE *token)
{
    if (process != currentProcess || !token) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto object = std::make_shared<TokenObject>();
    object->access = desiredAccess;
    *token = addHandle(object);
    return TRUE;
}

// The system name is ignored. The low part of the LUID is what AdjustTokenPrivileges later
// compares.
BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR name, PLUID luid)
{
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (std::wcscmp(name, SE_DEBUG_NAME) == 0) {
        *luid = LUID{seDebugPrivilege, 0};
        return TRUE;
    }
    if (std::wcscmp(name, SE_SYSTEMTIME_NAME) == 0) {
        *luid = LUID{seSystemtimePrivilege, 0};
        return TRUE;
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                           DWORD *)
{
    if (!objectWithRight<TokenObject>(token, TOKEN_ADJUST_PRIVILEGES))
        return FALSE;
    if (disableAll) {
        debugPrivilegeEnabled = false;
        // The last error is set on success too, since callers read it to tell a full success from
        // a partial one.
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!newState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One question serves for all entries, because privilegeHeld gives the same answer for both
    // names it knows.
    const bool held = ZPPlatform::privilegeHeld(SE_DEBUG_NAME);
    bool allAssigned = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES &privilege = newState->Privileges[i];
        // Without root an entry changes nothing, even one that disables: the call still returns
        // TRUE, with ERROR_NOT_ALL_ASSIGNED.
        if (!held) {
            allAssigned = false;
            continue;
        }
        if (privilege.Luid.LowPart == seDebugPrivilege)
            debugPrivilegeEnabled = (privilege.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD s0, DWORD s1,
                              DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID *sid)
{
    if (!authority || !sid || subAuthorityCount > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller owns the SID until it passes it to FreeSid. A count of 2 with 0x20 and 0x220
    // under the NT authority gives the Administrators group; s2 to s7 are then ignored.
    auto *created = new Sid;
    created->authority = *authority;
    const DWORD all[] = {s0, s1, s2, s3, s4, s5, s6, s7};
    for (BYTE i = 0; i < subAuthorityCount; ++i)
        created->subAuthorities.append(all[i]);
    *sid = created;
    return TRUE;
}

void *FreeSid(PSID sid)
{
    delete static_cast<Sid *>(sid);
    return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, BOOL *isMember)
{
    // A null token skips the handle check; any other must be a token handle.
    if ((token && !objectOf<TokenObject>(token)) || !sid || !isMember) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto *group = static_cast<const Sid *>(sid);
    const SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // The vectors must agree in length and order, so 0x20 alone or with a third number after 0x220
    // is another group, and the answer for it is FALSE.
    const bool administrators = std::memcmp(group->authority.Value, nt.Value, 6) == 0
            && group->subAuthorities == QVector<DWORD>{SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    *isMember = administrators && ::geteuid() == 0 ? TRUE : FALSE;
    return TRUE;
}

// Asks for the effective user id at each call, so the answer follows a process that gives up root.
// A null or unknown name is not held.
bool ZPPlatform::privilegeHeld(LPCWSTR name)
{
    return name && (std::wcscmp(name, SE_DEBUG_NAME) == 0 || std::wcscmp(name, SE_SYSTEMTIME_NAME) == 0)
            && ::geteuid() == 0;
}
