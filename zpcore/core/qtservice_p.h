#ifndef ZPCORE_QTSERVICE_P_H
#define ZPCORE_QTSERVICE_P_H

// The service functions, resolved by name from the platform's "advapi32" at
// run time. Shared by the service framework and the controller.

#include <zpcore/platform/eventlog.h>
#include <zpcore/platform/servicemanager.h>

using PRegisterServiceCtrlHandlerW = decltype(&RegisterServiceCtrlHandlerW);
using PSetServiceStatus = decltype(&SetServiceStatus);
using PChangeServiceConfig2W = decltype(&ChangeServiceConfig2W);
using PCloseServiceHandle = decltype(&CloseServiceHandle);
using PCreateServiceW = decltype(&CreateServiceW);
using POpenSCManagerW = decltype(&OpenSCManagerW);
using PDeleteService = decltype(&DeleteService);
using POpenServiceW = decltype(&OpenServiceW);
using PQueryServiceStatus = decltype(&QueryServiceStatus);
using PStartServiceCtrlDispatcherW = decltype(&StartServiceCtrlDispatcherW);
using PStartServiceW = decltype(&StartServiceW);
using PControlService = decltype(&ControlService);
using PDeregisterEventSource = decltype(&DeregisterEventSource);
using PReportEventW = decltype(&ReportEventW);
using PRegisterEventSourceW = decltype(&RegisterEventSourceW);
using PQueryServiceConfigW = decltype(&QueryServiceConfigW);
using PQueryServiceConfig2W = decltype(&QueryServiceConfig2W);
using PNotifyServiceStatusChangeW = decltype(&NotifyServiceStatusChangeW);

extern PRegisterServiceCtrlHandlerW pRegisterServiceCtrlHandler;
extern PSetServiceStatus pSetServiceStatus;
extern PChangeServiceConfig2W pChangeServiceConfig2;
extern PCloseServiceHandle pCloseServiceHandle;
extern PCreateServiceW pCreateService;
extern POpenSCManagerW pOpenSCManager;
extern PDeleteService pDeleteService;
extern POpenServiceW pOpenService;
extern PQueryServiceStatus pQueryServiceStatus;
extern PStartServiceCtrlDispatcherW pStartServiceCtrlDispatcher;
extern PStartServiceW pStartService;
extern PControlService pControlService;
extern PDeregisterEventSource pDeregisterEventSource;
extern PReportEventW pReportEvent;
extern PRegisterEventSourceW pRegisterEventSource;
extern PQueryServiceConfigW pQueryServiceConfig;
extern PQueryServiceConfig2W pQueryServiceConfig2;
extern PNotifyServiceStatusChangeW pNotifyServiceStatusChange;

// Loads the functions once; true when OpenSCManagerW was found.
bool loadServiceFunctions();

// Qt's text for a Windows error code, as Qt gives it on Windows: the system's
// message without its line end; empty when the system has none.
QString systemErrorString(DWORD error);

// Qt's error warning (qErrnoWarning) for a Windows error code.
void systemErrorWarning(DWORD error, const char *message);

#endif // ZPCORE_QTSERVICE_P_H
