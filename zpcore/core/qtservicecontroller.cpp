/*
 * Queries and controls a Windows service through the Service Control Manager, and watches it for
 * changes. The service functions are looked up at run time by loadServiceFunctions(), which
 * ServiceHandles calls before opening the short-lived handles that the operations work on.
 * monitorStatus() starts a thread that waits for services to be created or deleted; while the
 * named service is installed, a second thread waits for its state changes. Both threads report
 * through statusChange(), which drops repeats and emits the signal. The destructor clears the
 * running flag, then wakes and joins the threads.
 */
#include "qtservicecontroller.h"
#include "qtservice_p.h"

#include <zpcore/platform/errormessages.h>
#include <zpcore/platform/module.h>
#include <zpcore/platform/threads.h>

#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QMutex>
#include <QtCore/QProcess>

#include <atomic>
#include <string>
#include <vector>

// These pointers stay null until loadServiceFunctions() fills them, so code may call through them
// only after it has returned true. An open handle in ServiceHandles implies that.
PRegisterServiceCtrlHandlerW pRegisterServiceCtrlHandler = nullptr;
PSetServiceStatus pSetServiceStatus = nullptr;
PChangeServiceConfig2W pChangeServiceConfig2 = nullptr;
PCloseServiceHandle pCloseServiceHandle = nullptr;
PCreateServiceW pCreateService = nullptr;
POpenSCManagerW pOpenSCManager = nullptr;
PDeleteService pDeleteService = nullptr;
POpenServiceW pOpenService = nullptr;
PQueryServiceStatus pQueryServiceStatus = nullptr;
PStartServiceCtrlDispatcherW pStartServiceCtrlDispatcher = nullptr;
PStartServiceW pStartService = nullptr;
PControlService pControlService = nullptr;
PDeregisterEventSource pDeregisterEventSource = nullptr;
PReportEventW pReportEvent = nullptr;
PRegisterEventSourceW pRegisterEventSource = nullptr;
PQueryServiceConfigW pQueryServiceConfig = nullptr;
PQueryServiceConfig2W pQueryServiceConfig2 = nullptr;
PNotifyServiceStatusChangeW pNotifyServiceStatusChange = nullptr;

namespace {

// The platform's "advapi32" lies beside this library.
QString advapiPath()
{
    HMODULE self = nullptr;
    std::vector<WCHAR> path(32768);
    // The address of a function in this library identifies the module that holds it, whatever its
    // file is called. The reference count is left unchanged, so there is no handle to release.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&loadServiceFunctions), &self))
        return QStringLiteral("advapi32");
    const DWORD length = GetModuleFileNameW(self, path.data(), DWORD(path.size()));
    // A returned length equal to the buffer size means the path was cut off. Both failures fall
    // back to the bare name, which leaves the search to the system's loader.
    if (length == 0 || length >= path.size())
        return QStringLiteral("advapi32");
    // With the library at C:/app/some.dll the result is C:/app/advapi32; QLibrary adds the suffix
    // itself.
    return QFileInfo(QString::fromWCharArray(path.data(), int(length))).absolutePath() + QStringLiteral("/advapi32");
}

template<typename Function>
void resolve(QLibrary &library, Function *function, const char *name)
{
    *function = reinterpret_cast<Function>(library.resolve(name));
}

} // namespace

QString systemErrorString(DWORD error)
{
    LPWSTR text = nullptr;
    // The system allocates the text and stores its address in the pointer, hence the cast of a
    // pointer to a pointer. For an unknown error code the pointer stays null and the result is an
    // empty string.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0,
                   reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text) : QString();
    LocalFree(text);
    // System messages end in a line break, which would otherwise split the log line.
    return message.trimmed();
}

void systemErrorWarning(DWORD error, const char *message)
{
    qCritical("%s (%s)", message, qUtf8Printable(systemErrorString(error)));
}

bool loadServiceFunctions()
{
    static QBasicMutex mutex;
    QMutexLocker locker(&mutex);
    // pOpenSCManager doubles as the mark that loading is done. It is read and written under the
    // mutex, so a second caller waits until the whole table is filled. After a failed load it is
    // still null and the next call tries again.
    if (pOpenSCManager)
        return true;
    // Destroying a QLibrary does not unload the library, so the resolved addresses stay valid
    // after this function returns.
    QLibrary library(advapiPath());
    resolve(library, &pRegisterServiceCtrlHandler, "RegisterServiceCtrlHandlerW");
    resolve(library, &pSetServiceStatus, "SetServiceStatus");
    resolve(library, &pChangeServiceConfig2, "ChangeServiceConfig2W");
    resolve(library, &pCloseServiceHandle, "CloseServiceHandle");
    resolve(library, &pCreateService, "CreateServiceW");
    resolve(library, &pOpenSCManager, "OpenSCManagerW");
    resolve(library, &pDeleteService, "DeleteService");
    resolve(library, &pOpenService, "OpenServiceW");
    resolve(library, &pQueryServiceStatus, "QueryServiceStatus");
    resolve(library, &pStartServiceCtrlDispatcher, "StartServiceCtrlDispatcherW");
    resolve(library, &pStartService, "StartServiceW");
    resolve(library, &pControlService, "ControlService");
    resolve(library, &pDeregisterEventSource, "DeregisterEventSource");
    resolve(library, &pReportEvent, "ReportEventW");
    resolve(library, &pRegisterEventSource, "RegisterEventSourceW");
    resolve(library, &pQueryServiceConfig, "QueryServiceConfigW");
    resolve(library, &pQueryServiceConfig2, "QueryServiceConfig2W");
    resolve(library, &pNotifyServiceStatusChange, "NotifyServiceStatusChangeW");
    return pOpenSCManager != nullptr;
}

namespace {

// A manager and a service opened with the rights an operation needs, both
// closed when it ends.
class ServiceHandles
{
public:
    // A failure at any step leaves service() null, which is the one thing callers have to test. A
    // managerAccess of 0 is enough for opening a service, because the manager grants the right to
    // connect implicitly.
    ServiceHandles(const QString &name, DWORD managerAccess, DWORD serviceAccess)
    {
        if (!loadServiceFunctions())
            return;
        m_manager = pOpenSCManager(nullptr, nullptr, managerAccess);
        if (!m_manager)
            return;
        const std::wstring serviceName = name.toStdWString();
        m_service = pOpenService(m_manager, serviceName.c_str(), serviceAccess);
    }
    ~ServiceHandles()
    {
        if (m_service)
            pCloseServiceHandle(m_service);
        if (m_manager)
            pCloseServiceHandle(m_manager);
    }
    Q_DISABLE_COPY(ServiceHandles)

    SC_HANDLE service() const { return m_service; }

private:
    SC_HANDLE m_manager = nullptr;
    SC_HANDLE m_service = nullptr;
};

// Does nothing on purpose: running any queued call on the thread is what makes its SleepEx return.
void emptyApc(ULONG_PTR)
{
}

// Wakes a monitor thread from its alertable sleep and waits for its end.
void endThread(HANDLE thread)
{
    // A call queued before the thread has gone to sleep stays pending and ends the next alertable
    // sleep at once, so the wake-up is not lost. The wait has no time limit: it ends once
    // watchChanges() leaves its loop, either because monitorRunning is false or because a new
    // registration fails.
    QueueUserAPC(emptyApc, thread, 0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

} // namespace

class QtServiceControllerPrivate
{
public:
    QString serviceName;
    QtServiceController *q_ptr = nullptr;
    // Atomic because the controller's thread writes it while the monitor threads read it.
    std::atomic<bool> monitorRunning{true};
    HANDLE serviceMonitorThread = nullptr;
    HANDLE scmMonitorThread = nullptr;
    // The last status reported, shared by the threads that call statusChange().
    QAtomicInt lastStatus = ZPCore::Enums::ServiceNone;
    // The creation-and-deletion callback runs on the manager monitor thread
    // and once on the caller's: one at a time owns the service monitor thread.
    QMutex callbackMutex;

    static DWORD scmMonitor(LPVOID parameter);
    static DWORD serviceMonitor(LPVOID parameter);
    static void watchChanges(QtServiceController *controller, SC_HANDLE handle, DWORD mask,
                             PFN_SC_NOTIFY_CALLBACK callback);
    static void scmCallback(PVOID parameter);
    static void stateCallback(PVOID parameter);
    static void serviceCreatedOrDeleted(QtServiceController *controller, const QString &firstName);
};

// Asks again after each change, until the watch ends or a registration fails.
void QtServiceControllerPrivate::watchChanges(QtServiceController *controller, SC_HANDLE handle, DWORD mask,
                                              PFN_SC_NOTIFY_CALLBACK callback)
{
    // One structure serves the registrations in turn and must outlive the sleep, since the system
    // writes the result into it and passes it to the callback.
    SERVICE_NOTIFYW notify = {};
    while (controller->d_func()->monitorRunning) {
        notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
        notify.pfnNotifyCallback = callback;
        notify.pContext = controller;
        // A registration yields one notification, so it has to be renewed on each round.
        if (pNotifyServiceStatusChange(handle, mask, &notify) != ERROR_SUCCESS)
            break;
        // The notification arrives as a queued call on the thread that registered, and runs only
        // during an alertable sleep. The callback is therefore finished when SleepEx returns, and
        // the loop can test monitorRunning and use the structure again.
        SleepEx(INFINITE, TRUE);
    }
}

DWORD QtServiceControllerPrivate::scmMonitor(LPVOID parameter)
{
    if (!loadServiceFunctions())
        return 0;
    SC_HANDLE manager = pOpenSCManager(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!manager)
        return 0;
    watchChanges(static_cast<QtServiceController *>(parameter), manager,
                 SERVICE_NOTIFY_CREATED | SERVICE_NOTIFY_DELETED, scmCallback);
    pCloseServiceHandle(manager);
    return 0;
}

DWORD QtServiceControllerPrivate::serviceMonitor(LPVOID parameter)
{
    auto *controller = static_cast<QtServiceController *>(parameter);
    // The handle belongs to this thread and is closed when the function returns, after the watch
    // has ended.
    ServiceHandles handles(controller->d_func()->serviceName, 0, SERVICE_QUERY_STATUS);
    if (!handles.service())
        return 0;
    // Delete-pending is watched so that the thread lets go of the service. The notification wakes
    // it, the next registration fails because the service is marked for deletion, and the handle
    // is closed; Windows removes a service only after its open handles are closed. Paused states
    // are not in the mask and cause no report.
    watchChanges(controller, handles.service(),
                 SERVICE_NOTIFY_STOPPED | SERVICE_NOTIFY_START_PENDING | SERVICE_NOTIFY_STOP_PENDING
                     | SERVICE_NOTIFY_RUNNING | SERVICE_NOTIFY_DELETE_PENDING,
                 stateCallback);
    return 0;
}

void QtServiceControllerPrivate::scmCallback(PVOID parameter)
{
    auto *notify = static_cast<SERVICE_NOTIFYW *>(parameter);
    // The names come as a list of null-terminated strings, of which this reads the first. It is
    // copied before the list is freed.
    const QString firstName = notify->pszServiceNames ? QString::fromWCharArray(notify->pszServiceNames)
                                                      : QString();
    // The receiver of the notification owns this list and must free it.
    LocalFree(notify->pszServiceNames);
    notify->pszServiceNames = nullptr;
    serviceCreatedOrDeleted(static_cast<QtServiceController *>(notify->pContext), firstName);
}

void QtServiceControllerPrivate::stateCallback(PVOID parameter)
{
    auto *notify = static_cast<SERVICE_NOTIFYW *>(parameter);
    // The Windows state number is passed on unchanged and later cast to ServiceStatus, so the
    // values of that enumeration have to agree with the Windows ones.
    static_cast<QtServiceController *>(notify->pContext)->statusChange(int(notify->ServiceStatus.dwCurrentState));
}

void QtServiceControllerPrivate::serviceCreatedOrDeleted(QtServiceController *controller,
                                                         const QString &firstName)
{
    QtServiceControllerPrivate *d = controller->d_func();
    // The comparison is by ending because Windows puts a slash before the name of a created
    // service and none before a deleted one: "/Name" and "Name" both match. Which of the two
    // happened is decided by isInstalled(), not by the prefix.
    if (!firstName.endsWith(d->serviceName))
        return;
    QMutexLocker locker(&d->callbackMutex);
    if (controller->isInstalled()) {
        // Reported before the service's watch starts, so that its first
        // state never comes before the news of the installation.
        controller->statusChange(ZPCore::Enums::ServiceInstalled);
        // A thread whose registration failed has ended: a new one watches.
        if (d->serviceMonitorThread && WaitForSingleObject(d->serviceMonitorThread, 0) == WAIT_OBJECT_0) {
            CloseHandle(d->serviceMonitorThread);
            d->serviceMonitorThread = nullptr;
        }
        // The flag is tested so that a notification arriving during destruction starts no new
        // thread.
        if (!d->serviceMonitorThread && d->monitorRunning)
            d->serviceMonitorThread = CreateThread(nullptr, 0, serviceMonitor, controller, 0, nullptr);
    } else {
        if (d->serviceMonitorThread) {
            // The watching thread does not itself take callbackMutex in its callback, so it can be
            // waited for while the mutex is held here.
            endThread(d->serviceMonitorThread);
            d->serviceMonitorThread = nullptr;
        }
        controller->statusChange(ZPCore::Enums::ServiceUninstalled);
    }
}

QtServiceController::QtServiceController(const QString &name, QObject *parent)
    : QObject(parent)
    , d_ptr(new QtServiceControllerPrivate)
{
    Q_D(QtServiceController);
    d->serviceName = name;
    d->q_ptr = this;
}

QtServiceController::~QtServiceController()
{
    Q_D(QtServiceController);
    // Must come before the threads are woken: a loop that still found the flag set would register
    // again and go back to sleep, and endThread() would go on waiting.
    d->monitorRunning = false;
    // The manager monitor first: its callback may start a service monitor.
    if (d->scmMonitorThread) {
        endThread(d->scmMonitorThread);
        d->scmMonitorThread = nullptr;
    }
    if (d->serviceMonitorThread) {
        endThread(d->serviceMonitorThread);
        d->serviceMonitorThread = nullptr;
    }
}

QString QtServiceController::serviceName() const
{
    return d_func()->serviceName;
}

bool QtServiceController::isInstalled() const
{
    // Opening the service is the whole test, so any failure to open it counts as not installed.
    ServiceHandles handles(serviceName(), 0, SERVICE_QUERY_CONFIG);
    return handles.service() != nullptr;
}

// Anything but stopped counts as running, including paused, starting and stopping. A service that
// can't be opened or queried does not.
bool QtServiceController::isRunning() const
{
    ServiceHandles handles(serviceName(), 0, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status;
    return handles.service() && pQueryServiceStatus(handles.service(), &status)
        && status.dwCurrentState != SERVICE_STOPPED;
}

namespace {

// The service's configuration in a buffer of 8192 bytes; null on failure.
QUERY_SERVICE_CONFIGW *queryConfig(SC_HANDLE service, std::vector<quint64> *buffer)
{
    const DWORD size = 8192;
    // Elements of eight bytes give the alignment that the structure's pointers need; 8192 bytes
    // make 1024 elements. The strings of the configuration lie in the same buffer, so the result
    // is valid only while the caller's buffer lives and is unchanged.
    buffer->assign(size / sizeof(quint64), 0);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer->data());
    DWORD needed = 0;
    return service && pQueryServiceConfig(service, config, size, &needed) ? config : nullptr;
}

} // namespace

QString QtServiceController::serviceFilePath() const
{
    ServiceHandles handles(serviceName(), 0, SERVICE_QUERY_CONFIG);
    std::vector<quint64> buffer;
    const QUERY_SERVICE_CONFIGW *config = queryConfig(handles.service(), &buffer);
    return config ? QString::fromWCharArray(config->lpBinaryPathName) : QString();
}

QString QtServiceController::serviceDescription() const
{
    ServiceHandles handles(serviceName(), 0, SERVICE_QUERY_CONFIG);
    if (!handles.service())
        return QString();
    std::vector<quint64> buffer(8192 / sizeof(quint64), 0);
    DWORD needed = 0;
    if (!pQueryServiceConfig2(handles.service(), SERVICE_CONFIG_DESCRIPTION,
                              reinterpret_cast<LPBYTE>(buffer.data()), 8096, &needed))
        return QString();
    const auto *description = reinterpret_cast<const SERVICE_DESCRIPTIONW *>(buffer.data());
    // A service without a description yields a null pointer here, which becomes an empty string.
    // The text lies in the local buffer and is copied out before that goes.
    return description->lpDescription ? QString::fromWCharArray(description->lpDescription) : QString();
}

QtServiceController::StartupType QtServiceController::startupType() const
{
    ServiceHandles handles(serviceName(), 0, SERVICE_QUERY_CONFIG);
    std::vector<quint64> buffer;
    const QUERY_SERVICE_CONFIGW *config = queryConfig(handles.service(), &buffer);
    // A configuration that can't be read counts as manual. Every start type other than on demand,
    // a disabled one included, is given as automatic.
    return !config || config->dwStartType == SERVICE_DEMAND_START ? StartManually : StartAutomatically;
}

bool QtServiceController::install(const QString &serviceFilePath, const QString &account,
                                  const QString &password)
{
    // The service's own program does the installing; this waits for it to end. Only exit code 0 is
    // success, and a program that can't be started or crashes gives a negative value, hence false.
    return QProcess::execute(serviceFilePath, {QStringLiteral("-i"), account, password}) == 0;
}

bool QtServiceController::uninstall()
{
    ServiceHandles handles(serviceName(), SC_MANAGER_ALL_ACCESS, DELETE);
    // Success means the service is marked for deletion. It disappears once it has stopped and the
    // open handles to it are closed.
    return handles.service() && pDeleteService(handles.service());
}

bool QtServiceController::start(const QStringList &arguments)
{
    ServiceHandles handles(serviceName(), SC_MANAGER_CONNECT, SERVICE_START);
    if (!handles.service())
        return false;
    std::vector<std::wstring> texts;
    for (const QString &argument : arguments)
        texts.push_back(argument.toStdWString());
    // The pointers are taken in a second pass, after texts has its final size: a growing vector
    // moves its strings and would leave earlier pointers dangling.
    std::vector<LPCWSTR> argv;
    for (const std::wstring &text : texts)
        argv.push_back(text.c_str());
    // True means that the start was accepted, not that the service has reached the running state.
    return pStartService(handles.service(), DWORD(argv.size()), argv.empty() ? nullptr : argv.data());
}

bool QtServiceController::start()
{
    return start(QStringList());
}

bool QtServiceController::stop()
{
    ServiceHandles handles(serviceName(), 0, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (!handles.service())
        return false;
    SERVICE_STATUS status;
    // Fills status with the state right after the request, which the loop below tests first. A
    // service that is already stopped refuses the control, so the result is then false.
    if (!pControlService(handles.service(), SERVICE_CONTROL_STOP, &status)) {
        systemErrorWarning(GetLastError(), "stopping");
        return false;
    }
    // Ten rounds of 200 ms allow about two seconds. A service that stops after 500 ms is seen as
    // stopped by the third query, at about 600 ms. Running out of time returns false but does not
    // withdraw the stop request.
    for (int query = 0; status.dwCurrentState != SERVICE_STOPPED; ++query) {
        if (query == 10)
            return false;
        SleepEx(200, FALSE);
        if (!pQueryServiceStatus(handles.service(), &status))
            return false;
    }
    return true;
}

namespace {

// The access right has to be the one Windows demands for the code. The result tells whether the
// control was delivered; the state returned in status is not looked at.
bool control(const QString &name, DWORD access, DWORD code)
{
    ServiceHandles handles(name, 0, access);
    SERVICE_STATUS status;
    return handles.service() && pControlService(handles.service(), code, &status);
}

} // namespace

bool QtServiceController::pause()
{
    return control(serviceName(), SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_PAUSE);
}

bool QtServiceController::resume()
{
    return control(serviceName(), SERVICE_PAUSE_CONTINUE, SERVICE_CONTROL_CONTINUE);
}

bool QtServiceController::sendCommand(int code)
{
    if (code < 0 || code > 127 || !isRunning())
        return false;
    // Windows reserves the control codes 128 to 255 for services' own use, so 0 to 127 is moved
    // up: 5 is sent as 133 and 127 as 255.
    return control(serviceName(), SERVICE_USER_DEFINED_CONTROL, DWORD(code) + 128);
}

void QtServiceController::monitorStatus()
{
    Q_D(QtServiceController);
    d->monitorRunning = true;
    d->scmMonitorThread = CreateThread(nullptr, 0, QtServiceControllerPrivate::scmMonitor, this, 0, nullptr);
    // Passing the service's own name satisfies the name test, so the present situation is reported
    // at once by the same path as later changes, and an installed service gets its monitor thread.
    QtServiceControllerPrivate::serviceCreatedOrDeleted(this, d->serviceName);
}

void QtServiceController::statusChange(int status)
{
    Q_D(QtServiceController);
    // The exchange is atomic because monitor threads and the caller of monitorStatus() may report
    // at the same time. Two reports of the same status in a row give one signal. It is emitted on
    // the reporting thread, so a directly connected slot may run on a monitor thread.
    if (d->lastStatus.fetchAndStoreOrdered(status) != status)
        emit statusChanged(Enums::ServiceStatus(status));
}
