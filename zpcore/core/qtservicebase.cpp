/*
 * Runs a program as a Windows service, or, by its first argument, installs, removes, queries,
 * controls or plainly runs it. In a service run the main thread owns the application object and
 * its event loop, a second thread sits in the service dispatcher, and the system calls serviceMain
 * and the control handler on threads other than the main one. Two semaphores order the start:
 * arguments first, then the application object, then the control handler. After that, a control
 * request travels to the main thread as a posted event while its sender waits on a condition. The
 * mutex guards the reported status and the handled flag.
 */
#include "qtservicebase.h"
#include "commonfunc.h"
#include "qtservice_p.h"

#include <zpcore/platform/windowmessages.h>

#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QEvent>
#include <QtCore/QSemaphore>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The system's callbacks carry no context pointer, so they find the service object here. The
// constructor sets it and the destructor clears it.
QtServiceBase *serviceInstance = nullptr;

// Lies just above the user command range of 128 to 255, so a start can share the handler and the
// events with real control codes.
const int startCode = 256;

// Stop works the other way round from the rest: it is accepted unless refused, so with no flags
// set it is the one control accepted.
DWORD controlsAccepted(QtServiceBase::ServiceFlags flags)
{
    DWORD controls = 0;
    if (flags & QtServiceBase::AcceptsPause)
        controls |= SERVICE_ACCEPT_PAUSE_CONTINUE;
    if (!(flags & QtServiceBase::RefusesStop))
        controls |= SERVICE_ACCEPT_STOP;
    if (flags & QtServiceBase::StopsOnShutdown)
        controls |= SERVICE_ACCEPT_SHUTDOWN;
    return controls;
}

// Arguments for an application object: the bytes and the pointers to them
// live as long as the application may read them.
class ArgumentVector
{
public:
    explicit ArgumentVector(const QStringList &arguments)
    {
        for (const QString &argument : arguments)
            m_bytes.push_back(argument.toLocal8Bit());
        for (QByteArray &bytes : m_bytes)
            m_pointers.push_back(bytes.data());
        // The entry after the last argument is null, as for main; the count leaves it out.
        m_pointers.push_back(nullptr);
        m_count = int(m_bytes.size());
    }

    // A reference, because a Qt application keeps it and lowers the count when it strips its own
    // options.
    int &argc() { return m_count; }
    char **argv() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<char *> m_pointers;
    int m_count = 0;
};

} // namespace

class QtServiceControllerHandler;

// A user's logoff must not end the service: the session-end message that
// announces it is taken as handled. Installed as the application object is
// made, before any filter of the service's own (in makeApplication or later):
// those see every message before it.
class SessionEndFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override
    {
        if (eventType != ZP_NATIVE_MSG_EVENT_TYPE || !message)
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        // A session end without the logoff bit, such as a shutdown, is left to Qt's normal
        // handling.
        if (msg->message != WM_ENDSESSION || !(quint64(msg->lParam) & ENDSESSION_LOGOFF))
            return false;
        if (result)
            *result = TRUE;
        // Returning true keeps Qt from acting on the message.
        return true;
    }

    // Set while the service's application object is made.
    static SessionEndFilter *pending;

    // Called by the application object's constructor.
    static void installPending()
    {
        // A pre-routine takes no argument, hence the static pointer. The routine stays registered,
        // so the test keeps a later application object from installing a filter that no longer
        // exists.
        if (pending)
            QCoreApplication::instance()->installNativeEventFilter(pending);
    }
};

SessionEndFilter *SessionEndFilter::pending = nullptr;

// Run-time data while the program runs as the service.
class QtServiceWinPrivate
{
public:
    explicit QtServiceWinPrivate(QtServiceBase::ServiceFlags flags)
    {
        // The interactive type is left out: services have had no desktop to
        // show windows on since Windows Vista.
        status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, controlsAccepted(flags), 0, 0, 0, 0};
    }

    SERVICE_STATUS status;
    // Null until serviceMain has registered the control handler; until then setStatus merely
    // records the state.
    SERVICE_STATUS_HANDLE serviceStatus = nullptr;
    // Filled by serviceMain before it releases startSemaphore and read by the main thread after
    // acquiring it, so it needs no lock.
    QStringList serviceArgs;
    // Standard ones: Qt's wait condition wakes its waiter while it still holds
    // a lock of its own, which sends the waiter back to sleep once more.
    std::condition_variable condition;
    std::mutex mutex;
    // Tells the main thread that the arguments are there or that the dispatcher has failed.
    QSemaphore startSemaphore;
    // Tells serviceMain that the application object and the controller handler exist.
    QSemaphore startSemaphore2;
    QtServiceControllerHandler *controllerHandler = nullptr;
    // Set by the main thread when it has handled the request the control
    // handler waits for; guards against spurious wake-ups.
    bool requestHandled = false;

    static QtServiceWinPrivate *instance;

    // The status is shared between threads, so callers hold the mutex.
    void setStatus(DWORD state)
    {
        status.dwCurrentState = state;
        if (pSetServiceStatus && serviceStatus)
            pSetServiceStatus(serviceStatus, &status);
    }

    void postAndWait(int code, std::unique_lock<std::mutex> &lock);

    static void serviceMain(DWORD argc, LPWSTR *argv);
    static void handler(DWORD code);
};

QtServiceWinPrivate *QtServiceWinPrivate::instance = nullptr;

class QtServiceBasePrivate
{
public:
    QtServiceBasePrivate(QtServiceBase *service, const QString &name)
        : q_ptr(service)
        , controller(name)
    {
    }

    QtServiceBase *q_ptr;
    QString serviceDescription;
    QtServiceController::StartupType startupType = QtServiceController::StartManually;
    QtServiceBase::ServiceFlags serviceFlags;
    QStringList args;
    QtServiceController controller;
    // Set during runAsService and null otherwise, which is how setServiceFlags knows whether there
    // is a status to update.
    QtServiceWinPrivate *sysd = nullptr;

    bool install(const QString &account, const QString &password);
    bool runAsService();
    int runAsProgram();
    QString filePath() const;
};

// Carries control requests into the main thread.
class QtServiceControllerHandler : public QObject
{
    Q_OBJECT

public:
    // Must be created in the main thread: posted events are delivered in the thread an object
    // lives in.
    explicit QtServiceControllerHandler(QtServiceWinPrivate *sysd)
        : m_sysd(sysd)
    {
    }

protected:
    void customEvent(QEvent *event) override
    {
        QtServiceBase *service = QtServiceBase::instance();
        // The event type is QEvent::User plus the control code, the reverse of what postAndWait
        // builds.
        const int type = int(event->type());
        if (type == QEvent::User + startCode) {
            service->start();
        } else if (type == QEvent::User + int(SERVICE_CONTROL_STOP)) {
            service->stop();
            // Ends the event loop after stop() has returned; runAsService then makes the final
            // stopped report.
            QCoreApplication::instance()->quit();
        } else if (type == QEvent::User + int(SERVICE_CONTROL_PAUSE)) {
            service->pause();
        } else if (type == QEvent::User + int(SERVICE_CONTROL_CONTINUE)) {
            service->resume();
        } else if (type >= QEvent::User + 128 && type <= QEvent::User + 255) {
            // User codes 128 to 255 reach the service as 0 to 127: code 130 arrives as command 2.
            service->processCommand(type - QEvent::User - 128);
        }
        // Woken once the mutex is free again: a waiter woken while it is
        // still held would only go back to sleep on it.
        {
            std::lock_guard<std::mutex> locker(m_sysd->mutex);
            m_sysd->requestHandled = true;
        }
        m_sysd->condition.notify_all();
    }

private:
    QtServiceWinPrivate *m_sysd;
};

// Starts the service's work once the event loop of an ordinary run is up.
class QtServiceStarter : public QObject
{
    Q_OBJECT

public:
    explicit QtServiceStarter(QtServiceBasePrivate *service)
        : m_service(service)
    {
    }

public Q_SLOTS:
    void slotStart() { m_service->q_ptr->start(); }

private:
    QtServiceBasePrivate *m_service;
};

// Enters the service dispatcher, which blocks for the life of the service.
class HandlerThread : public QThread
{
public:
    // Both flags are written before startSemaphore is released and read after it is acquired.
    // Success stays true when the release comes from serviceMain.
    bool success = true;
    bool console = false;

protected:
    void run() override
    {
        QtServiceBase *service = QtServiceBase::instance();
        const std::wstring name = service->serviceName().toStdWString();
        // The service table wants a writable name, so the text is copied into a buffer of its own
        // with a closing null.
        std::vector<WCHAR> nameBuffer(name.begin(), name.end());
        nameBuffer.push_back(0);
        const SERVICE_TABLE_ENTRYW table[] = {{nameBuffer.data(), QtServiceWinPrivate::serviceMain},
                                              {nullptr, nullptr}};
        // Returns true after the service has stopped. No release is needed on that path, since
        // serviceMain has already made it.
        if (pStartServiceCtrlDispatcher(table))
            return;
        success = false;
        // Taken at once, before another call can overwrite it.
        const DWORD error = GetLastError();
        // This error means the program was not started by the service manager, typically from a
        // console. It is not logged, since runAsService answers it by asking the manager to start
        // the installed service.
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
            console = true;
        else
            service->logMessage(QStringLiteral("The Service failed to start [%1]").arg(systemErrorString(error)),
                                QtServiceBase::EventError);
        // Lets the main thread see the failure now instead of waiting out its timeout.
        QtServiceWinPrivate::instance->startSemaphore.release();
    }
};

// The caller holds the lock. The flag is cleared before the event is posted, so an answer cannot
// be missed, and waiting gives up the lock so that the main thread can set the flag or change the
// service flags meanwhile.
void QtServiceWinPrivate::postAndWait(int code, std::unique_lock<std::mutex> &lock)
{
    requestHandled = false;
    QCoreApplication::postEvent(controllerHandler, new QEvent(QEvent::Type(QEvent::User + code)));
    condition.wait(lock, [this] { return requestHandled; });
}

void QtServiceWinPrivate::serviceMain(DWORD argc, LPWSTR *argv)
{
    QtServiceWinPrivate *sysd = instance;
    QtServiceBase *service = QtServiceBase::instance();
    if (!sysd || !service)
        return;
    // The first argument is the service's name, which fills the place of a program name when the
    // application object is made.
    for (DWORD i = 0; i < argc; ++i)
        sysd->serviceArgs << QString::fromWCharArray(argv[i]);
    sysd->startSemaphore.release();
    // The control handler posts to an object the main thread creates, so it is registered after
    // that object exists.
    sysd->startSemaphore2.acquire();
    const std::wstring name = service->serviceName().toStdWString();
    sysd->serviceStatus = pRegisterServiceCtrlHandler(name.c_str(), handler);
    if (!sysd->serviceStatus)
        return;
    // The start takes the same path as a control request, so the running state is reported after
    // start() has returned.
    handler(startCode);
}

void QtServiceWinPrivate::handler(DWORD code)
{
    QtServiceWinPrivate *sysd = instance;
    if (!sysd)
        return;
    // The status is reported again under the mutex, so that it never follows
    // the main thread's final stopped report.
    std::unique_lock<std::mutex> locker(sysd->mutex);
    switch (code) {
    case startCode:
        sysd->setStatus(SERVICE_START_PENDING);
        sysd->postAndWait(startCode, locker);
        sysd->setStatus(SERVICE_RUNNING);
        break;
    // No final state is reported here: the main thread reports the stop with the exit code once
    // its event loop has ended.
    case SERVICE_CONTROL_STOP:
        sysd->setStatus(SERVICE_STOP_PENDING);
        sysd->postAndWait(SERVICE_CONTROL_STOP, locker);
        break;
    case SERVICE_CONTROL_PAUSE:
        sysd->setStatus(SERVICE_PAUSE_PENDING);
        sysd->postAndWait(SERVICE_CONTROL_PAUSE, locker);
        sysd->setStatus(SERVICE_PAUSED);
        break;
    case SERVICE_CONTROL_CONTINUE:
        sysd->setStatus(SERVICE_CONTINUE_PENDING);
        sysd->postAndWait(SERVICE_CONTROL_CONTINUE, locker);
        sysd->setStatus(SERVICE_RUNNING);
        break;
    // Needs no work of its own, since the report after the switch answers it.
    case SERVICE_CONTROL_INTERROGATE:
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        // A shutdown is handled in the main thread as an ordinary stop.
        sysd->postAndWait(SERVICE_CONTROL_STOP, locker);
        break;
    default:
        // Codes outside the user range that have no case above are ignored.
        if (code >= 128 && code <= 255)
            sysd->postAndWait(int(code), locker);
        break;
    }
    if (sysd->status.dwCurrentState != SERVICE_STOPPED)
        sysd->setStatus(sysd->status.dwCurrentState);
}

QString QtServiceBasePrivate::filePath() const
{
    return ZPCore::CommonFunc::currentExeFileName();
}

bool QtServiceBasePrivate::install(const QString &account, const QString &password)
{
    if (!loadServiceFunctions())
        return false;
    SC_HANDLE manager = pOpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return false;
    const DWORD startType = startupType == QtServiceController::StartAutomatically ? SERVICE_AUTO_START
                                                                                   : SERVICE_DEMAND_START;
    QString accountName = account;
    // A bare account name is taken as local: "worker" becomes ".\worker", while a name with a
    // domain stays as it is.
    if (!accountName.isEmpty() && !accountName.contains(QLatin1Char('\\')))
        accountName.prepend(QLatin1String(".\\"));
    // "LocalSystem" has become ".\LocalSystem" by now and is cleared: no account means that one to
    // the service manager, and the password is dropped with it.
    if (accountName.endsWith(QLatin1String("\\LocalSystem")))
        accountName.clear();
    const QString passwordText = accountName.isEmpty() ? QString() : password;

    // A path with a blank is quoted: unquoted, the manager could take a
    // leading part of it for the program.
    QString binaryPath = filePath();
    if (binaryPath.contains(QLatin1Char(' ')) && !binaryPath.startsWith(QLatin1Char('"')))
        binaryPath = QLatin1Char('"') + binaryPath + QLatin1Char('"');

    // The wide strings are named variables because the call below uses pointers into them.
    const std::wstring name = controller.serviceName().toStdWString();
    const std::wstring path = binaryPath.toStdWString();
    const std::wstring accountText = accountName.toStdWString();
    const std::wstring passwordWide = passwordText.toStdWString();
    SC_HANDLE service = pCreateService(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL,
                                       path.c_str(), nullptr, nullptr, nullptr,
                                       accountName.isEmpty() ? nullptr : accountText.c_str(),
                                       passwordText.isEmpty() ? nullptr : passwordWide.c_str());
    if (service) {
        if (!serviceDescription.isEmpty()) {
            std::wstring description = serviceDescription.toStdWString();
            // The structure wants a writable pointer; the text is known not to be empty here.
            SERVICE_DESCRIPTIONW info = {&description[0]};
            pChangeServiceConfig2(service, SERVICE_CONFIG_DESCRIPTION, &info);
        }
        SERVICE_DELAYED_AUTO_START_INFO delayed = {TRUE};
        // The results of the settings calls are not used, so a description or delayed start that
        // could not be set does not fail the installation.
        pChangeServiceConfig2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed);
        pCloseServiceHandle(service);
    }
    pCloseServiceHandle(manager);
    // The closed handle is merely compared with null here, not used.
    return service != nullptr;
}

// Returns true after a completed service run, and also when a start from a console was passed on
// to the installed service.
bool QtServiceBasePrivate::runAsService()
{
    sysd = new QtServiceWinPrivate(serviceFlags);
    QtServiceWinPrivate::instance = sysd;
    const auto release = [this] {
        // Cleared before the object is deleted, because serviceMain and the control handler return
        // at once when they find it null.
        QtServiceWinPrivate::instance = nullptr;
        delete sysd;
        sysd = nullptr;
    };
    if (!loadServiceFunctions()) {
        release();
        return false;
    }
    auto *handlerThread = new HandlerThread;
    // The thread object belongs to the main thread, so its deletion is queued there and does not
    // happen inside the finished thread.
    QObject::connect(handlerThread, &QThread::finished, handlerThread, &QObject::deleteLater);
    handlerThread->start();
    // Twenty seconds without word from serviceMain or the dispatcher count as a failed start.
    if (!sysd->startSemaphore.tryAcquire(1, 20000))
        return false;
    if (!handlerThread->success) {
        const bool console = handlerThread->console;
        handlerThread->wait();
        release();
        // The program's own path is left out, and the remaining arguments go to the service being
        // started.
        return console && controller.start(args.mid(1));
    }

    // Uses what the service manager passed to serviceMain, not the command line. It must outlive
    // the application object's use of it.
    ArgumentVector arguments(sysd->serviceArgs);
    SessionEndFilter sessionEndFilter;
    // Set around makeApplication alone, so that the filter goes into this application object and
    // no other.
    SessionEndFilter::pending = &sessionEndFilter;
    qAddPreRoutine(SessionEndFilter::installPending);
    q_ptr->makeApplication(arguments.argc(), arguments.argv());
    SessionEndFilter::pending = nullptr;
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    // Must come before the release below, which lets serviceMain go on to post its start event
    // here.
    sysd->controllerHandler = new QtServiceControllerHandler(sysd);
    sysd->startSemaphore2.release();
    // Blocks until the service's event loop ends.
    const int result = q_ptr->runApplication();
    {
        std::lock_guard<std::mutex> locker(sysd->mutex);
        // Set before the stopped state, so that one report carries both.
        sysd->status.dwWin32ExitCode = DWORD(result);
        sysd->setStatus(SERVICE_STOPPED);
    }
    // The dispatcher returns once the stop is reported; the wait is limited to one second.
    handlerThread->wait(1000);
    // The filter is a local object, so Qt must let go of it before this function returns.
    application->removeNativeEventFilter(&sessionEndFilter);
    sysd->controllerHandler->deleteLater();
    application->deleteLater();
    release();
    return true;
}

int QtServiceBasePrivate::runAsProgram()
{
    ArgumentVector arguments(args);
    q_ptr->makeApplication(arguments.argc(), arguments.argv());
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return -1;
    QtServiceStarter starter(this);
    // A zero timer fires once the event loop runs; a quit() called from start() before that would
    // have no effect.
    QTimer::singleShot(0, &starter, &QtServiceStarter::slotStart);
    const int result = q_ptr->runApplication();
    // Deleted here because the argument storage it refers to ends with this function.
    delete application;
    return result;
}

QtServiceBase::QtServiceBase(int argc, char **argv, const QString &name)
{
    serviceInstance = this;
    QString serviceName = name;
    if (serviceName.length() > 255) {
        qWarning("QtService: 'name' is longer than 255 characters.");
        serviceName.truncate(255);
    }
    if (serviceName.contains(QLatin1Char('\\'))) {
        qWarning("QtService: 'name' contains backslashes '\\'.");
        serviceName.replace(QLatin1Char('\\'), QChar(0));
    }
    d_ptr = new QtServiceBasePrivate(this, serviceName);
    // Arguments are read in the local 8-bit encoding, the one ArgumentVector writes them back in.
    for (int i = 0; i < argc; ++i)
        d_ptr->args.append(QString::fromLocal8Bit(argv[i]));
}

QtServiceBase::~QtServiceBase()
{
    delete d_ptr;
    serviceInstance = nullptr;
}

QtServiceBase *QtServiceBase::instance()
{
    return serviceInstance;
}

QString QtServiceBase::serviceName() const
{
    return d_ptr->controller.serviceName();
}

QString QtServiceBase::serviceDescription() const
{
    return d_ptr->serviceDescription;
}

void QtServiceBase::setServiceDescription(const QString &description)
{
    d_ptr->serviceDescription = description;
}

QtServiceController::StartupType QtServiceBase::startupType() const
{
    return d_ptr->startupType;
}

void QtServiceBase::setStartupType(QtServiceController::StartupType startupType)
{
    // Read by install, so it has to be set before exec() handles the install option.
    d_ptr->startupType = startupType;
}

QtServiceBase::ServiceFlags QtServiceBase::serviceFlags() const
{
    return d_ptr->serviceFlags;
}

void QtServiceBase::setServiceFlags(ServiceFlags flags)
{
    if (d_ptr->serviceFlags == flags)
        return;
    d_ptr->serviceFlags = flags;
    QtServiceWinPrivate *sysd = d_ptr->sysd;
    if (!sysd)
        return;
    // During a run the new set of accepted controls is reported at once, with the current state
    // unchanged. Before a run, the stored flags go into the initial status.
    std::lock_guard<std::mutex> locker(sysd->mutex);
    sysd->status.dwControlsAccepted = controlsAccepted(flags);
    sysd->setStatus(sysd->status.dwCurrentState);
}

void QtServiceBase::logMessage(const QString &message, MessageType type, int id, uint category,
                               const QByteArray &data)
{
    if (!loadServiceFunctions())
        return;
    const std::wstring source = serviceName().toStdWString();
    // The service's name is the event source, opened and closed again for each message.
    HANDLE eventSource = pRegisterEventSource(nullptr, source.c_str());
    if (!eventSource)
        return;
    WORD eventType;
    switch (type) {
    case EventError: eventType = EVENTLOG_ERROR_TYPE; break;
    case EventWarning: eventType = EVENTLOG_WARNING_TYPE; break;
    case EventInformation: eventType = EVENTLOG_INFORMATION_TYPE; break;
    default: eventType = EVENTLOG_SUCCESS; break;
    }
    const std::wstring text = message.toStdWString();
    LPCWSTR strings[] = {text.c_str()};
    // Passes one string and the optional raw data. The cast is there because the parameter is a
    // plain void pointer.
    pReportEvent(eventSource, eventType, WORD(category), DWORD(id), nullptr, 1, DWORD(data.size()), strings,
                 data.isEmpty() ? nullptr : const_cast<char *>(data.constData()));
    pDeregisterEventSource(eventSource);
}

// The default hooks do nothing. The state changes around them still happen: a stop ends the event
// loop, and a pause is reported as paused.
void QtServiceBase::stop()
{
}

void QtServiceBase::pause()
{
}

void QtServiceBase::resume()
{
}

void QtServiceBase::processCommand(int)
{
}

// The first argument picks the action; with none, or one not recognised, the program tries to run
// as the service. The result is the process's exit code.
int QtServiceBase::exec()
{
    QtServiceBasePrivate *d = d_ptr;
    const QString option = d->args.size() > 1 ? d->args.at(1) : QString();
    const QByteArray name = serviceName().toLatin1();
    if (option == QLatin1String("-i") || option == QLatin1String("-install")) {
        if (d->controller.isInstalled()) {
            std::fprintf(stderr, "The service %s is already installed\n", name.constData());
            return 0;
        }
        // value() gives an empty string for a missing argument, so without an account the service
        // is installed under the local system account.
        if (!d->install(d->args.value(2), d->args.value(3))) {
            std::fprintf(stderr, "The service %s could not be installed\n", name.constData());
            return -1;
        }
        std::printf("The service %s has been installed under: %s\n", name.constData(),
                    d->filePath().toLatin1().constData());
        return 0;
    }
    if (option == QLatin1String("-u") || option == QLatin1String("-uninstall")) {
        if (!d->controller.isInstalled()) {
            std::fprintf(stderr, "The service %s is not installed\n", name.constData());
            return 0;
        }
        if (!d->controller.uninstall()) {
            std::fprintf(stderr, "The service %s could not be uninstalled\n", name.constData());
            return -1;
        }
        std::printf("The service %s has been uninstalled.\n", name.constData());
        return 0;
    }
    if (option == QLatin1String("-v") || option == QLatin1String("-version")) {
        std::printf("The service\n\t%s\n\t%s\n\n", name.constData(), d->args.at(0).toLatin1().constData());
        std::printf("is %s", d->controller.isInstalled() ? "installed" : "not installed");
        std::printf(" and %s\n\n", d->controller.isRunning() ? "running" : "not running");
        return 0;
    }
    if (option == QLatin1String("-e") || option == QLatin1String("-exec")) {
        // Removes the option, so the application sees the program's name followed directly by its
        // own arguments.
        d->args.removeAt(1);
        const int result = d->runAsProgram();
        if (result == -1)
            systemErrorWarning(GetLastError(), "The service could not be executed.");
        return result;
    }
    if (option == QLatin1String("-t") || option == QLatin1String("-terminate")) {
        if (!d->controller.stop())
            systemErrorWarning(GetLastError(), "The service could not be stopped.");
        return 0;
    }
    if (option == QLatin1String("-p") || option == QLatin1String("-pause")) {
        d->controller.pause();
        return 0;
    }
    if (option == QLatin1String("-r") || option == QLatin1String("-resume")) {
        d->controller.resume();
        return 0;
    }
    if (option == QLatin1String("-c") || option == QLatin1String("-command")) {
        // A missing or non-numeric argument is sent as 0.
        d->controller.sendCommand(d->args.value(2).toInt());
        return 0;
    }
    if (option == QLatin1String("-h") || option == QLatin1String("-help")) {
        std::printf("\n%s -[i|u|e|s|v|h]\n"
                    "\t-i(nstall) [account] [password]\t: Install the service, optionally using given account and password\n"
                    "\t-u(ninstall)\t: Uninstall the service.\n"
                    "\t-e(xec)\t\t: Run as a regular application. Useful for debugging.\n"
                    "\t-t(erminate)\t: Stop the service.\n"
                    "\t-c(ommand) num\t: Send command code num to the service.\n"
                    "\t-v(ersion)\t: Print version and status information.\n"
                    "\t-h(elp)   \t: Show this help\n"
                    "\tNo arguments\t: Start the service.\n",
                    d->args.at(0).toLatin1().constData());
        return 0;
    }
    if (!d->runAsService()) {
        std::fprintf(stderr, "The service %s could not start\n", name.constData());
        return -4;
    }
    return 0;
}

#include "qtservicebase.moc"
