/*
 * Answers Windows version and system queries from a version record that is read anew from the
 * settings file whenever a function needs it, so an edit shows at the next call. readRecord fills
 * a VersionRecord and the public functions copy or test its fields, while fillSystemInfo joins an
 * architecture with figures from sysconf. Without a record some functions fail and others fall
 * back to the host's architecture or answer no. Only the per-thread redirection flag is kept
 * between calls.
 */
#include "sysinfo.h"
#include "platformroot.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSettings>

#include <cstring>
#include <cwchar>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

struct VersionRecord
{
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD platformId = 0;
    QString csdVersion;
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    WORD suiteMask = 0;
    BYTE productType = 0;
    DWORD productNumber = 0;
    WORD architecture = 0;
    bool serverR2 = false;
    bool wow64 = false;
};

// Maps the machine name from uname to a Windows architecture: armv7l gives ARM by its prefix,
// while i686, an unknown name or a failed call gives INTEL.
WORD hostArchitecture()
{
    struct utsname name;
    if (::uname(&name) != 0)
        return PROCESSOR_ARCHITECTURE_INTEL;
    const QByteArray machine(name.machine);
    if (machine == "x86_64")
        return PROCESSOR_ARCHITECTURE_AMD64;
    if (machine == "aarch64")
        return PROCESSOR_ARCHITECTURE_ARM64;
    if (machine.startsWith("arm"))
        return PROCESSOR_ARCHITECTURE_ARM;
    return PROCESSOR_ARCHITECTURE_INTEL;
}

// Returns false with the record untouched when the file is absent. The file is checked first
// because QSettings takes a missing file for an empty one and would yield only defaults.
bool readRecord(VersionRecord *record)
{
    const QString path = ZPPlatform::platformRoot() + QStringLiteral("/System/version.ini");
    if (!QFileInfo(path).isFile())
        return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Version"));
    // A missing key reads as an empty string, which toUInt refuses, so absent and malformed
    // entries alike give the fallback; a written 0 is kept. 0x0100 gives 256.
    auto number = [&settings](const char *key, uint fallback = 0) {
        bool ok = false;
        // Decimal, or hexadecimal with 0x.
        const uint value = settings.value(QLatin1String(key)).toString().toUInt(&ok, 0);
        return ok ? value : fallback;
    };
    record->major = number("Major");
    record->minor = number("Minor");
    record->build = number("Build");
    record->platformId = number("PlatformId", VER_PLATFORM_WIN32_NT);
    record->csdVersion = settings.value(QStringLiteral("CSDVersion")).toString();
    record->servicePackMajor = WORD(number("ServicePackMajor"));
    record->servicePackMinor = WORD(number("ServicePackMinor"));
    record->suiteMask = WORD(number("SuiteMask"));
    record->productType = BYTE(number("ProductType", VER_NT_WORKSTATION));
    record->productNumber = number("ProductNumber");
    record->architecture = WORD(number("Architecture", hostArchitecture()));
    record->serverR2 = number("ServerR2") != 0;
    record->wow64 = number("Wow64") != 0;
    return true;
}

void fillSystemInfo(LPSYSTEM_INFO info, WORD architecture)
{
    std::memset(info, 0, sizeof *info);
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = DWORD(::sysconf(_SC_PAGESIZE));
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; callers still get at least one processor.
    info->dwNumberOfProcessors = processors > 0 ? DWORD(processors) : 1;
    info->dwAllocationGranularity = 65536;
}

WORD nativeArchitecture()
{
    VersionRecord record;
    return readRecord(&record) ? record.architecture : hostArchitecture();
}

thread_local bool redirectionDisabled = false;

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // The caller must set the size field beforehand: it tells which record info points to, so any
    // other value is refused before a field is written.
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)
                  && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionRecord record;
    if (!readRecord(&record)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    info->dwMajorVersion = record.major;
    info->dwMinorVersion = record.minor;
    info->dwBuildNumber = record.build;
    info->dwPlatformId = record.platformId;
    // At most 127 characters are taken and all 128 places are zeroed first, because copy writes no
    // terminator.
    const std::wstring csd = record.csdVersion.left(127).toStdWString();
    std::wmemset(info->szCSDVersion, 0, 128);
    csd.copy(info->szCSDVersion, csd.size());
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW)) {
        auto *extended = static_cast<OSVERSIONINFOEXW *>(info);
        extended->wServicePackMajor = record.servicePackMajor;
        extended->wServicePackMinor = record.servicePackMinor;
        extended->wSuiteMask = record.suiteMask;
        extended->wProductType = record.productType;
        extended->wReserved = 0;
    }
    return TRUE;
}

// The version passed in is ignored; the record's major version decides. A record of 5.2, or none,
// gives 0 and FALSE.
BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, DWORD *productType)
{
    if (!productType)
        return FALSE;
    VersionRecord record;
    if (!readRecord(&record) || record.major < 6) {
        *productType = 0;
        return FALSE;
    }
    *productType = record.productNumber;
    return TRUE;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info)
{
    fillSystemInfo(info, nativeArchitecture());
}

// A record with Architecture=9 and Wow64=1 gives 0 here, but 9 from GetNativeSystemInfo.
void GetSystemInfo(LPSYSTEM_INFO info)
{
    VersionRecord record;
    const bool known = readRecord(&record);
    fillSystemInfo(info, known ? (record.wow64 ? WORD(PROCESSOR_ARCHITECTURE_INTEL) : record.architecture)
                               : hostArchitecture());
}

int GetSystemMetrics(int index)
{
    VersionRecord record;
    if (index == SM_SERVERR2)
        return readRecord(&record) && record.serverR2 ? 1 : 0;
    return 0;
}

// A missing record counts as not WOW64 and still succeeds.
BOOL IsWow64Process(HANDLE, BOOL *wow64)
{
    if (!wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    VersionRecord record;
    *wow64 = readRecord(&record) && record.wow64 ? TRUE : FALSE;
    return TRUE;
}

// The former state is handed out as null or 1, so nested calls unwind in reverse: the inner revert
// gets 1 and keeps redirection off, the outer gets null and turns it on again.
BOOL Wow64DisableWow64FsRedirection(void **oldValue)
{
    if (!oldValue)
        return FALSE;
    *oldValue = reinterpret_cast<void *>(ULONG_PTR(redirectionDisabled ? 1 : 0));
    redirectionDisabled = true;
    return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(void *oldValue)
{
    redirectionDisabled = oldValue != nullptr;
    return TRUE;
}

FARPROC ZPPlatform::kernel32Export(const char *procName)
{
    VersionRecord record;
    if (procName && readRecord(&record)) {
        // Joins major and minor for one comparison: 5.1 gives 501 and passes, 5.0 gives 500 and
        // does not.
        const DWORD version = record.major * 100 + record.minor;
        if (std::strcmp(procName, "GetProductInfo") == 0 && record.major >= 6)
            return reinterpret_cast<FARPROC>(&GetProductInfo);
        if (std::strcmp(procName, "GetNativeSystemInfo") == 0 && version >= 501)
            return reinterpret_cast<FARPROC>(&GetNativeSystemInfo);
    }
    return nullptr;
}
