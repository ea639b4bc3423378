#ifndef ZPCORE_PLATFORM_SYSINFO_H
#define ZPCORE_PLATFORM_SYSINFO_H

// The operating-system version record and product information of the
// simulated machine, read from "System/version.ini" below the platform root
// (section [Version]: Major, Minor, Build, PlatformId, ServicePackMajor,
// ServicePackMinor, SuiteMask, ProductType, ProductNumber, Architecture,
// ServerR2, Wow64). Without that file the machine is not Windows:
// GetVersionExW and GetProductInfo fail. Processor counts and page size are
// this machine's own.

#include "module.h"
#include "wintypes.h"

typedef struct _OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;

// The extended record: the base record's fields, then these.
struct OSVERSIONINFOEXW : OSVERSIONINFOW
{
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

typedef struct _SYSTEM_INFO
{
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    void *lpMinimumApplicationAddress;
    void *lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define SM_SERVERR2 89

#define VER_SUITE_ENTERPRISE 0x0002
#define VER_SUITE_DATACENTER 0x0080
#define VER_SUITE_PERSONAL 0x0200
#define VER_SUITE_BLADE 0x0400
#define VER_SUITE_STORAGE_SERVER 0x2000
#define VER_SUITE_COMPUTE_SERVER 0x4000
#define VER_SUITE_WH_SERVER 0x8000

// Takes either record, told apart by its size field.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
BOOL GetProductInfo(DWORD majorVersion, DWORD minorVersion, DWORD spMajorVersion, DWORD spMinorVersion,
                    DWORD *productType);
// The machine's processor; GetSystemInfo gives a WOW64 process x86.
void GetNativeSystemInfo(LPSYSTEM_INFO info);
void GetSystemInfo(LPSYSTEM_INFO info);
int GetSystemMetrics(int index);
BOOL IsWow64Process(HANDLE process, BOOL *wow64);

// The file-system redirection of a WOW64 thread: kept per thread. No file
// of this machine is redirected, so only the state is kept.
BOOL Wow64DisableWow64FsRedirection(void **oldValue);
BOOL Wow64RevertWow64FsRedirection(void *oldValue);

namespace ZPPlatform {

// What "kernel32.dll" exports of the machine's version: GetProductInfo from
// version 6 on, GetNativeSystemInfo from 5.1 on; null for anything else.
FARPROC kernel32Export(const char *procName);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_SYSINFO_H
