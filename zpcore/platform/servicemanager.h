/*
 * Declares, with C linkage, both sides of the Windows service API. A controlling program opens the
 * manager, uses that handle to open or create a service, and then queries, starts, controls or
 * watches it through the service handle. A service program passes its table to the dispatcher,
 * registers a control handler to obtain a status handle, and reports its states through that
 * handle. Both sides exchange the same status record and state numbers.
 */
#ifndef ZPCORE_PLATFORM_SERVICEMANAGER_H
#define ZPCORE_PLATFORM_SERVICEMANAGER_H

// The Service Control Manager. Its functions live in the platform's shared
// object "advapi32", which callers load and resolve by name at run time. The
// service database is kept under the platform root and shared by every
// process that uses that root.

#include "wintypes.h"

// One type serves manager and service handles alike, so the compiler cannot catch one passed for
// the other. The status handle points to a different incomplete struct and does not convert to it.
typedef struct SC_HANDLE__ *SC_HANDLE;
typedef struct SERVICE_STATUS_HANDLE__ *SERVICE_STATUS_HANDLE;

// Keep the member order: callers initialise this struct by position, with type first and state
// second.
struct SERVICE_STATUS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};
typedef SERVICE_STATUS *LPSERVICE_STATUS;

// Repeats the seven members of SERVICE_STATUS in the same order, then adds the process.
struct SERVICE_STATUS_PROCESS
{
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
    DWORD dwProcessId;
    DWORD dwServiceFlags;
};

typedef void (*LPSERVICE_MAIN_FUNCTIONW)(DWORD argc, LPWSTR *argv);
typedef void (*LPHANDLER_FUNCTION)(DWORD control);
typedef void (*PFN_SC_NOTIFY_CALLBACK)(PVOID parameter);

// No count travels with the table, so, as on Windows, an entry with both members null must end it.
struct SERVICE_TABLE_ENTRYW
{
    LPWSTR lpServiceName;
    LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
};

// As on Windows, the strings lie in the caller's buffer behind the struct, so the buffer must
// exceed sizeof and outlive every use of these pointers.
struct QUERY_SERVICE_CONFIGW
{
    DWORD dwServiceType;
    DWORD dwStartType;
    DWORD dwErrorControl;
    LPWSTR lpBinaryPathName;
    LPWSTR lpLoadOrderGroup;
    DWORD dwTagId;
    LPWSTR lpDependencies;
    LPWSTR lpServiceStartName;
    LPWSTR lpDisplayName;
};
typedef QUERY_SERVICE_CONFIGW *LPQUERY_SERVICE_CONFIGW;

struct SERVICE_DESCRIPTIONW
{
    LPWSTR lpDescription;
};

struct SERVICE_DELAYED_AUTO_START_INFO
{
    BOOL fDelayedAutostart;
};

// A waiting registration keeps a pointer to this struct, so it must stay in place until the
// notification arrives or the handle is closed; a local that goes out of scope would be written to
// later.
struct SERVICE_NOTIFYW
{
    DWORD dwVersion;
    PFN_SC_NOTIFY_CALLBACK pfnNotifyCallback;
    PVOID pContext;
    DWORD dwNotificationStatus;
    SERVICE_STATUS_PROCESS ServiceStatus;
    DWORD dwNotificationTriggered;
    LPWSTR pszServiceNames;
};
typedef SERVICE_NOTIFYW *PSERVICE_NOTIFYW;

#define SC_MANAGER_CONNECT 0x0001u
#define SC_MANAGER_CREATE_SERVICE 0x0002u
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004u
#define SC_MANAGER_ALL_ACCESS 0xF003Fu

#define DELETE 0x10000u
#define SERVICE_QUERY_CONFIG 0x0001u
#define SERVICE_CHANGE_CONFIG 0x0002u
#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_PAUSE_CONTINUE 0x0040u
#define SERVICE_INTERROGATE 0x0080u
#define SERVICE_USER_DEFINED_CONTROL 0x0100u
// 0xF0000 for the standard rights, DELETE among them, plus 0x1FF for the service's own.
#define SERVICE_ALL_ACCESS 0xF01FFu

#define SERVICE_WIN32_OWN_PROCESS 0x10u
#define SERVICE_INTERACTIVE_PROCESS 0x100u

#define SERVICE_AUTO_START 2u
#define SERVICE_DEMAND_START 3u
#define SERVICE_DISABLED 4u
#define SERVICE_ERROR_NORMAL 1u

#define SERVICE_STOPPED 1u
#define SERVICE_START_PENDING 2u
#define SERVICE_STOP_PENDING 3u
#define SERVICE_RUNNING 4u
#define SERVICE_CONTINUE_PENDING 5u
#define SERVICE_PAUSE_PENDING 6u
#define SERVICE_PAUSED 7u

// These are bits to be combined, whereas the control codes below are consecutive numbers: 4
// accepts shutdown here, but as a control it means interrogate.
#define SERVICE_ACCEPT_STOP 1u
#define SERVICE_ACCEPT_PAUSE_CONTINUE 2u
#define SERVICE_ACCEPT_SHUTDOWN 4u

#define SERVICE_CONTROL_STOP 1u
#define SERVICE_CONTROL_PAUSE 2u
#define SERVICE_CONTROL_CONTINUE 3u
#define SERVICE_CONTROL_INTERROGATE 4u
#define SERVICE_CONTROL_SHUTDOWN 5u

// The level decides which struct the untyped buffer holds: 1 means SERVICE_DESCRIPTIONW, 3 means
// SERVICE_DELAYED_AUTO_START_INFO. The compiler cannot check the pairing.
#define SERVICE_CONFIG_DESCRIPTION 1u
#define SERVICE_CONFIG_DELAYED_AUTO_START_INFO 3u

#define SERVICE_NOTIFY_STATUS_CHANGE 2u
// Up to SERVICE_NOTIFY_PAUSED, each bit is 1 shifted left by the state number less one:
// SERVICE_RUNNING is 4, giving 0x008. Renumbering a state would break this match.
#define SERVICE_NOTIFY_STOPPED 0x001u
#define SERVICE_NOTIFY_START_PENDING 0x002u
#define SERVICE_NOTIFY_STOP_PENDING 0x004u
#define SERVICE_NOTIFY_RUNNING 0x008u
#define SERVICE_NOTIFY_CONTINUE_PENDING 0x010u
#define SERVICE_NOTIFY_PAUSE_PENDING 0x020u
#define SERVICE_NOTIFY_PAUSED 0x040u
#define SERVICE_NOTIFY_CREATED 0x080u
#define SERVICE_NOTIFY_DELETED 0x100u
#define SERVICE_NOTIFY_DELETE_PENDING 0x200u

#define ERROR_INVALID_LEVEL 124L
#define ERROR_INVALID_NAME 123L
#define ERROR_DEPENDENT_SERVICES_RUNNING 1051L
#define ERROR_INVALID_SERVICE_CONTROL 1052L
#define ERROR_SERVICE_REQUEST_TIMEOUT 1053L
#define ERROR_SERVICE_ALREADY_RUNNING 1056L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061L
#define ERROR_SERVICE_NOT_ACTIVE 1062L
#define ERROR_FAILED_SERVICE_CONTROLLER_CONNECT 1063L
#define ERROR_PROCESS_ABORTED 1067L
#define ERROR_SERVICE_MARKED_FOR_DELETE 1072L
#define ERROR_SERVICE_EXISTS 1073L
#define ERROR_FILE_CORRUPT 1392L

extern "C" {

ZPPLATFORM_EXPORT SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
ZPPLATFORM_EXPORT SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
ZPPLATFORM_EXPORT SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName,
                                           DWORD desiredAccess, DWORD serviceType, DWORD startType,
                                           DWORD errorControl, LPCWSTR binaryPathName,
                                           LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                           LPCWSTR serviceStartName, LPCWSTR password);
ZPPLATFORM_EXPORT BOOL DeleteService(SC_HANDLE service);
ZPPLATFORM_EXPORT BOOL CloseServiceHandle(SC_HANDLE handle);
ZPPLATFORM_EXPORT BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
ZPPLATFORM_EXPORT BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferSize,
                                           LPDWORD bytesNeeded);
ZPPLATFORM_EXPORT BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize,
                                            LPDWORD bytesNeeded);
ZPPLATFORM_EXPORT BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info);
ZPPLATFORM_EXPORT BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR *argv);
ZPPLATFORM_EXPORT BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// Returns the error code itself, so zero is success, the reverse of the BOOL functions around it.
ZPPLATFORM_EXPORT DWORD NotifyServiceStatusChangeW(SC_HANDLE handle, DWORD notifyMask, PSERVICE_NOTIFYW notifyBuffer);

ZPPLATFORM_EXPORT BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *serviceTable);
ZPPLATFORM_EXPORT SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler);
ZPPLATFORM_EXPORT BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status);

} // extern "C"

#endif // ZPCORE_PLATFORM_SERVICEMANAGER_H
