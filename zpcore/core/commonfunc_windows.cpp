/*
 * Builds the display name and the dotted version text of the running Windows and answers questions
 * about the release, some by searching that name. The name and version queries read the system's
 * numbers afresh through readVersion; the name then comes from tables chosen by major and minor
 * version, with an edition added from the product number or the suite bits. Version 10 covers
 * several releases that share these numbers, so the text printed by systeminfo tells them apart.
 * That program runs once, while the library loads, and later queries read the answer kept in
 * file-level state.
 */
#include "commonfunc.h"
#include "logger.h"

#include <zpcore/platform/process.h>
#include <zpcore/platform/module.h>
#include <zpcore/platform/sysinfo.h>

#include <QtCore/QProcess>

#include <cstring>

namespace ZPCore {

namespace {

// In milliseconds. The probe runs while the library loads, so the wait can hold up loading for as
// much as 30 seconds.
const int probeTimeoutMs = 30000;

typedef BOOL (*GetProductInfoFunction)(DWORD, DWORD, DWORD, DWORD, DWORD *);
typedef void (*GetNativeSystemInfoFunction)(LPSYSTEM_INFO);

bool readVersion(OSVERSIONINFOEXW *info)
{
    std::memset(info, 0, sizeof *info);
    // GetVersionExW tells the extended structure from the shorter OSVERSIONINFOW by this size and
    // fails without it.
    info->dwOSVersionInfoSize = sizeof *info;
    return GetVersionExW(info) != FALSE;
}

// Both are constant-initialised, so they hold these values before any constructor runs, even the
// early one below that calls the probe. -1 means that no release was recognised.
int probeAnswer = -1;
bool probeHasRun = false;

int windowsEditionProbe()
{
    if (probeHasRun)
        return probeAnswer;
    OSVERSIONINFOEXW info;
    if (readVersion(&info) && info.dwMajorVersion == 10) {
        QProcess process;
        process.start(QStringLiteral("systeminfo"), QStringList(), QIODevice::ReadWrite);
        // Judged on what it printed in time; the process dies with its QProcess.
        process.waitForFinished(probeTimeoutMs);
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        // Windows 10 and Server 2016 match none of the three texts and keep -1, which
        // getWindowsName reads as those two.
        if (output.contains(QLatin1String("Windows Server 2019"), Qt::CaseInsensitive))
            probeAnswer = 2019;
        else if (output.contains(QLatin1String("Windows Server 2022"), Qt::CaseInsensitive))
            probeAnswer = 2022;
        else if (output.contains(QLatin1String("Windows 11"), Qt::CaseInsensitive))
            probeAnswer = 11;
    }
    // Set even when nothing was recognised or the version is not 10, so an unsuccessful probe is
    // not repeated.
    probeHasRun = true;
    return probeAnswer;
}

// The library's first static initialiser: loading waits for the probe.
struct EditionProbeAtLoad
{
    EditionProbeAtLoad() { windowsEditionProbe(); }
};
// Priorities up to 100 are reserved for the implementation, so 101 is the earliest a library can
// ask for.
__attribute__((init_priority(101))) EditionProbeAtLoad editionProbeAtLoad;

QString version10Edition(DWORD productNumber)
{
    switch (productNumber) {
    case 4: return QStringLiteral("Enterprise");
    case 7: return QStringLiteral("Standard");
    case 8: return QStringLiteral("Datacenter");
    case 27: return QStringLiteral("Enterprise N");
    case 48: return QStringLiteral("Pro");
    case 49: return QStringLiteral("Pro N");
    case 70: return QStringLiteral("Enterprise E");
    case 98: return QStringLiteral(" Home N");
    case 99: return QStringLiteral(" Home China");
    case 101: return QStringLiteral(" Home");
    case 121: return QStringLiteral("Education");
    case 122: return QStringLiteral("Education N");
    case 125: return QStringLiteral("Enterprise LTSC 2019");
    default: return QString();
    }
}

// The same number can read differently from version10Edition: 48 is "Professional" here and "Pro"
// there. A number that is not listed adds no edition to the name.
QString version6Edition(DWORD productNumber)
{
    switch (productNumber) {
    case 1: return QStringLiteral("Ultimate");
    case 2: return QStringLiteral("Home Basic Edition");
    case 3: return QStringLiteral("Home Premium Edition");
    case 4: return QStringLiteral("Enterprise Edition");
    case 6: return QStringLiteral("Business Edition");
    case 7: return QStringLiteral("Standard Edition");
    case 8: return QStringLiteral("Datacenter Edition");
    case 9: return QStringLiteral("Small Business Server");
    case 10: return QStringLiteral("Enterprise Edition");
    case 11: return QStringLiteral("Starter Edition");
    case 12: return QStringLiteral("Datacenter Edition (core installation)");
    case 13: return QStringLiteral("Standard Edition (core installation)");
    case 14: return QStringLiteral("Enterprise Edition (core installation)");
    case 15: return QStringLiteral("Enterprise Edition for Itanium-based Systems");
    case 17: return QStringLiteral("Web Server Edition");
    case 18: return QStringLiteral("Cluster Server Edition");
    case 25: return QStringLiteral("Small Business Server Premium Edition");
    case 48: return QStringLiteral("Professional");
    default: return QString();
    }
}

// Each text ends in a space because the edition is appended straight to it. One minor version
// serves a desktop and a server release, so the product type has to choose: 6.1 is Windows 7 on a
// workstation and Windows Server 2008 R2 otherwise.
QString version6Start(DWORD minor, bool workstation)
{
    switch (minor) {
    case 0: return workstation ? QStringLiteral("Windows Vista ") : QStringLiteral("Windows Server 2008 ");
    case 1: return workstation ? QStringLiteral("Windows 7 ") : QStringLiteral("Windows Server 2008 R2 ");
    case 2: return workstation ? QStringLiteral("Windows 8 ") : QStringLiteral("Windows Server 2012 ");
    case 3: return workstation ? QStringLiteral("Windows 8.1 ") : QStringLiteral("Windows Server 2012 R2 ");
    default: return QString();
    }
}

// The product number through a run-time lookup; false when there is none.
bool lookedUpProductInfo(const OSVERSIONINFOEXW &info, DWORD *productNumber)
{
    *productNumber = 0;
    const auto getProductInfo = reinterpret_cast<GetProductInfoFunction>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProductInfo"));
    if (!getProductInfo)
        return false;
    // The call's own result is not looked at: the number was set to 0 first, and 0 is in neither
    // edition table, so it adds no edition.
    getProductInfo(info.dwMajorVersion, info.dwMinorVersion, 0, 0, productNumber);
    return true;
}

// Suite bits can be set together, so the order of the tests decides: a mask with both the
// datacenter and the enterprise bit reads as Datacenter. When no bit matches, Itanium gives an
// empty text, while the other architectures fall back to Standard.
QString server2003Edition(const OSVERSIONINFOEXW &info, WORD architecture)
{
    const WORD suite = info.wSuiteMask;
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) {
        if (suite & VER_SUITE_DATACENTER)
            return QStringLiteral("Datacenter Edition for Itanium-based Systems");
        if (suite & VER_SUITE_ENTERPRISE)
            return QStringLiteral("Enterprise Edition for Itanium-based Systems");
        return QString();
    }
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64) {
        if (suite & VER_SUITE_DATACENTER)
            return QStringLiteral("Datacenter x64 Edition");
        if (suite & VER_SUITE_ENTERPRISE)
            return QStringLiteral("Enterprise x64 Edition");
        return QStringLiteral("Standard x64 Edition");
    }
    if (suite & VER_SUITE_COMPUTE_SERVER)
        return QStringLiteral("Compute Cluster Edition");
    if (suite & VER_SUITE_DATACENTER)
        return QStringLiteral("Datacenter Edition");
    if (suite & VER_SUITE_ENTERPRISE)
        return QStringLiteral("Enterprise Edition");
    if (suite & VER_SUITE_BLADE)
        return QStringLiteral("Web Edition");
    return QStringLiteral("Standard Edition");
}

QString version5Name(const OSVERSIONINFOEXW &info, WORD architecture)
{
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    const WORD suite = info.wSuiteMask;
    // 5.2 is shared by Server 2003, its variants and the 64-bit Windows XP, so the first matching
    // test wins. A plain server on AMD64 with the enterprise bit becomes "Windows Server 2003,
    // Enterprise x64 Edition".
    if (info.dwMinorVersion == 2) {
        QString name;
        if (GetSystemMetrics(SM_SERVERR2) != 0)
            name = QStringLiteral("Windows Server 2003 R2, ");
        else if (suite & VER_SUITE_STORAGE_SERVER)
            name = QStringLiteral("Windows Storage Server 2003");
        else if (suite & VER_SUITE_WH_SERVER)
            name = QStringLiteral("Windows Home Server");
        else if (workstation && architecture == PROCESSOR_ARCHITECTURE_AMD64)
            name = QStringLiteral("Windows XP Professional x64 Edition");
        else
            name = QStringLiteral("Windows Server 2003, ");
        if (!workstation)
            name += server2003Edition(info, architecture);
        return name;
    }
    if (info.dwMinorVersion == 1)
        return QStringLiteral("Windows XP ")
                + ((suite & VER_SUITE_PERSONAL) ? QStringLiteral("Home Edition") : QStringLiteral("Professional"));
    if (info.dwMinorVersion == 0) {
        QString name = QStringLiteral("Windows 2000 ");
        if (workstation)
            return name + QStringLiteral("Professional");
        if (suite & VER_SUITE_DATACENTER)
            return name + QStringLiteral("Datacenter Server");
        if (suite & VER_SUITE_ENTERPRISE)
            return name + QStringLiteral("Advanced Server");
        return name + QStringLiteral("Server");
    }
    return QString();
}

} // namespace

QString CommonFunc::getWindowsName()
{
    OSVERSIONINFOEXW info;
    const bool known = readVersion(&info);
    SYSTEM_INFO system;
    std::memset(&system, 0, sizeof system);
    // A 32-bit process on 64-bit Windows gets the emulated x86 architecture from GetSystemInfo;
    // GetNativeSystemInfo gives the real one, which version5Name needs to recognise the AMD64
    // releases. It is looked up at run time because Windows 2000 does not export it.
    const auto getNativeSystemInfo = reinterpret_cast<GetNativeSystemInfoFunction>(
            GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo"));
    if (getNativeSystemInfo)
        getNativeSystemInfo(&system);
    else
        GetSystemInfo(&system);
    LOG_INFO() << "dwMajorVersion" << info.dwMajorVersion;
    LOG_INFO() << "dwMinorVersion" << info.dwMinorVersion;
    LOG_INFO() << "wProductType" << int(info.wProductType);

    // Checked after the logging, so the log shows the numbers even when no name can be given. An
    // empty text means unknown.
    if (!known || info.dwPlatformId != VER_PLATFORM_WIN32_NT || info.dwMajorVersion <= 4)
        return QString();

    QString name;
    const bool workstation = info.wProductType == VER_NT_WORKSTATION;
    DWORD productNumber = 0;
    if (info.dwMajorVersion == 10) {
        const int probe = windowsEditionProbe();
        if (workstation)
            name = probe == 11 ? QStringLiteral("Windows 11 ") : QStringLiteral("Windows 10 ");
        else if (probe == 2019)
            name = QStringLiteral("Windows Server 2019 ");
        else if (probe == 2022)
            name = QStringLiteral("Windows Server 2022 ");
        else
            name = QStringLiteral("Windows Server 2016 ");
        if (lookedUpProductInfo(info, &productNumber)) {
            LOG_INFO() << "dwType:" << productNumber << "\n";
            name += version10Edition(productNumber);
        }
    } else if (info.dwMajorVersion == 6) {
        name = version6Start(info.dwMinorVersion, workstation);
        if (lookedUpProductInfo(info, &productNumber))
            name += version6Edition(productNumber);
    } else if (info.dwMajorVersion == 5) {
        name = version5Name(info, system.wProcessorArchitecture);
    }
    // An unrecognised release stays empty instead of becoming a lone "Microsoft ". Version 6.1 on
    // a workstation with product number 48 gives "Microsoft Windows 7 Professional".
    return name.isEmpty() ? name : QStringLiteral("Microsoft ") + name;
}

// The product number comes last and in hexadecimal: version 10.0 build 19045 without a service
// pack, on a workstation (type 1) with product number 48, gives "10.0.19045.0.0.1.30".
QString CommonFunc::getWindowsVersion()
{
    OSVERSIONINFOEXW info;
    if (!readVersion(&info))
        return QString();
    DWORD productNumber = 0;
    GetProductInfo(info.dwMajorVersion, info.dwMinorVersion, info.wServicePackMajor, info.wServicePackMinor,
                   &productNumber);
    return QStringLiteral("%1.%2.%3.%4.%5.%6.%7")
        .arg(info.dwMajorVersion)
        .arg(info.dwMinorVersion)
        .arg(info.dwBuildNumber)
        .arg(info.wServicePackMajor)
        .arg(info.wServicePackMinor)
        .arg(info.wProductType)
        .arg(productNumber, 0, 16);
}

QString CommonFunc::getSPVersion()
{
    OSVERSIONINFOEXW info;
    readVersion(&info);
    return QStringLiteral("SP %1").arg(info.wServicePackMajor);
}

// Depends on the exact wording in version6Start: a changed name there changes this answer.
bool CommonFunc::isWindows7()
{
    return getWindowsName().contains(QLatin1String("Windows 7"));
}

// The search includes "R2", so the plain Server 2008 of version 6.0 does not match.
bool CommonFunc::isWindowsServer2008R2()
{
    return getWindowsName().contains(QLatin1String("Windows Server 2008 R2"));
}

// Rests on the wording too: the server names for versions 6 and 10 contain "Windows Server", and
// the desktop names for them do not.
bool CommonFunc::isWindowsServer()
{
    return getWindowsName().contains(QLatin1String("Windows Server"));
}

// True for a 32-bit process on 64-bit Windows; a native process and a failed query both give
// false.
bool CommonFunc::isWow64()
{
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64))
        return false;
    return wow64 != FALSE;
}

} // namespace ZPCore
