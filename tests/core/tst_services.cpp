// The service framework, the controllers and the platform's service manager,
// against the example service program run as real processes.

#include <zpcore/core/consts.h>
#include <zpcore/core/qtservicebase.h>
#include <zpcore/core/qtservicecontroller.h>
#include <zpcore/core/zpservicecontroller.h>
#include <zpcore/platform/eventlog.h>
#include <zpcore/platform/platformroot.h>
#include <zpcore/platform/servicemanager.h>
#include <zpcore/platform/servicestate_p.h>
#include <zpcore/platform/threads.h>

#include <support/descriptors.h>
#include <support/programfolder.h>
#include <support/serviceprocesses.h>
#include <support/smalldisk.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using ZPCore::Enums;

namespace {

// Upper limit in milliseconds for waits on other processes and threads. The QTRY checks poll and
// go on as soon as their condition holds, so raising it slows failing checks, not passing ones.
const int waitMs = 20000;

// The platform's service functions, looked up as the library does.
struct ServiceApi
{
    // Looks each function up by its exported name and casts it to the type that the platform
    // header declares, so a call through a member is checked like a direct one. The local QLibrary
    // may go at the end of the constructor: its destructor does not unload the library, and the
    // pointers stay valid. A name that cannot be resolved leaves a null pointer.
    ServiceApi()
    {
        QLibrary library(QStringLiteral(ZPCORE_ADVAPI));
        openManager = reinterpret_cast<decltype(openManager)>(library.resolve("OpenSCManagerW"));
        openService = reinterpret_cast<decltype(openService)>(library.resolve("OpenServiceW"));
        close = reinterpret_cast<decltype(close)>(library.resolve("CloseServiceHandle"));
        queryStatus = reinterpret_cast<decltype(queryStatus)>(library.resolve("QueryServiceStatus"));
        queryConfig = reinterpret_cast<decltype(queryConfig)>(library.resolve("QueryServiceConfigW"));
        start = reinterpret_cast<decltype(start)>(library.resolve("StartServiceW"));
        control = reinterpret_cast<decltype(control)>(library.resolve("ControlService"));
        notify = reinterpret_cast<decltype(notify)>(library.resolve("NotifyServiceStatusChangeW"));
        create = reinterpret_cast<decltype(create)>(library.resolve("CreateServiceW"));
        deleteService = reinterpret_cast<decltype(deleteService)>(library.resolve("DeleteService"));
        changeConfig2 = reinterpret_cast<decltype(changeConfig2)>(library.resolve("ChangeServiceConfig2W"));
        registerEventSource = reinterpret_cast<decltype(registerEventSource)>(library.resolve("RegisterEventSourceW"));
        reportEvent = reinterpret_cast<decltype(reportEvent)>(library.resolve("ReportEventW"));
        dispatcher = reinterpret_cast<decltype(dispatcher)>(library.resolve("StartServiceCtrlDispatcherW"));
        deregisterEventSource =
            reinterpret_cast<decltype(deregisterEventSource)>(library.resolve("DeregisterEventSource"));
    }
    decltype(&OpenSCManagerW) openManager;
    decltype(&OpenServiceW) openService;
    decltype(&CloseServiceHandle) close;
    decltype(&QueryServiceStatus) queryStatus;
    decltype(&QueryServiceConfigW) queryConfig;
    decltype(&StartServiceW) start;
    decltype(&ControlService) control;
    decltype(&NotifyServiceStatusChangeW) notify;
    decltype(&CreateServiceW) create;
    decltype(&DeleteService) deleteService;
    decltype(&ChangeServiceConfig2W) changeConfig2;
    decltype(&RegisterEventSourceW) registerEventSource;
    decltype(&ReportEventW) reportEvent;
    decltype(&DeregisterEventSource) deregisterEventSource;
    decltype(&StartServiceCtrlDispatcherW) dispatcher;
};

// The table is filled at the first call. C++ makes the initialization of a function's static
// thread-safe, which matters because the state recorders' threads call this as well as the test's
// own thread.
ServiceApi &api()
{
    static ServiceApi instance;
    return instance;
}

// A manager and a service handle for one check.
class OpenedService
{
public:
    // Asks for no more than the access given, so a check also shows which right an operation
    // needs. When the manager cannot be opened or the service is not installed, handle() is null,
    // and callers that can meet this test it first.
    OpenedService(const QString &name, DWORD access)
    {
        m_manager = api().openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        const std::wstring wide = name.toStdWString();
        m_service = m_manager ? api().openService(m_manager, wide.c_str(), access) : nullptr;
    }
    // Closes in the reverse order of opening, and skips whichever handle was not obtained.
    ~OpenedService()
    {
        if (m_service)
            api().close(m_service);
        if (m_manager)
            api().close(m_manager);
    }
    SC_HANDLE handle() const { return m_service; }

private:
    SC_HANDLE m_manager;
    SC_HANDLE m_service;
};

// The state the manager reports (0 when the service is not installed).
SERVICE_STATUS serviceStatus(const QString &name)
{
    OpenedService service(name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    // On failure the structure stays zeroed apart from this line, and 0 is no valid service state,
    // so "not installed" cannot be mistaken for SERVICE_STOPPED, which is 1.
    if (!service.handle() || !api().queryStatus(service.handle(), &status))
        status.dwCurrentState = 0;
    return status;
}

int serviceState(const QString &name)
{
    return int(serviceStatus(name).dwCurrentState);
}

struct ServiceConfig
{
    // Stands for a configuration that could not be read. It differs from the empty account of a
    // service installed without one, so a failed query cannot pass for that case in
    // installAccount().
    QString account = QStringLiteral("<none>");
    int type = 0;
};

ServiceConfig serviceConfig(const QString &name)
{
    OpenedService service(name, SERVICE_QUERY_CONFIG);
    // 1024 elements of 8 bytes give 8192 bytes, aligned for the structure and for the pointers in
    // it. The strings of the answer lie in the same buffer behind the structure.
    std::vector<quint64> buffer(1024);
    DWORD needed = 0;
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
    ServiceConfig result;
    if (!service.handle() || !api().queryConfig(service.handle(), config, DWORD(buffer.size() * 8), &needed))
        return result;
    // The account has to be copied out here: lpServiceStartName points into the buffer, which goes
    // when the function returns.
    result.account = QString::fromWCharArray(config->lpServiceStartName);
    result.type = int(config->dwServiceType);
    return result;
}

// The service database's files, as the manager lays them out.
QString databasePath(const QString &name)
{
    return ZPPlatform::platformRoot() + QStringLiteral("/services/") + name;
}

// The file name stem of a service's entries: the SHA-1 of the lower-case UTF-8 name as 40 hex
// digits. Names that differ only in case share one key, and no character of a name can reach the
// file system. The tests must compute it as the manager does, or they would damage or inspect
// files that the manager does not look at.
QString serviceKey(const QString &name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toLower().toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The mark of the service's last run, as its configuration holds it.
QString launchOf(const QString &name)
{
    QFile file(databasePath(serviceKey(name) + QStringLiteral(".service")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("launch")).toString();
}

// The control channels' folders in the database.
QStringList channelFolders()
{
    return QDir(databasePath(QString())).entryList({QStringLiteral("*.channel")}, QDir::Dirs);
}

// The name of the next channel folder made in the database that `watch`
// (an inotify descriptor) watches; empty when none comes in time.
QString nextChannelFolder(int watch, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd ready = {watch, POLLIN, 0};
        // Stops on a timeout as well as on an error of poll, and both give the empty name.
        if (::poll(&ready, 1, int(timeoutMs - timer.elapsed())) <= 0)
            break;
        // The kernel writes whole inotify_event records, so the buffer needs that structure's
        // alignment before it is cast.
        alignas(inotify_event) char buffer[4096];
        const ssize_t size = ::read(watch, buffer, sizeof buffer);
        // One read may return several events of different sizes: a fixed header, then event->len
        // bytes of zero-padded name. The offset moves by header plus name. Files made in the
        // database, which do not end in ".channel", are passed over, and a failed read (-1) skips
        // the loop and polls again.
        for (ssize_t offset = 0; offset < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            if (name.endsWith(QLatin1String(".channel")))
                return name;
            offset += ssize_t(sizeof *event + event->len);
        }
    }
    return QString();
}

// Builds a state file's exact bytes, so that tests can plant records that the manager would not
// write itself. The launch mark must fit the record's launch field, as nothing here checks its
// length.
QByteArray stateBytes(DWORD state, qint64 pid, qint64 pidStart, bool ready, const QByteArray &launch)
{
    StateRecord record;
    // Clears the padding and the unused tail of the launch field too, so that equal arguments give
    // equal bytes.
    std::memset(&record, 0, sizeof record);
    record.status = {SERVICE_WIN32_OWN_PROCESS, state, 0, 0, 0, 0, 0};
    record.pid = pid;
    record.pidStart = pidStart;
    record.ready = ready;
    std::memcpy(record.launch, launch.constData(), size_t(launch.size()));
    return QByteArray(reinterpret_cast<const char *>(&record), sizeof record);
}

// This process's start time, as the manager identifies a service's process.
qint64 ownStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The process name in parentheses may itself hold blanks or parentheses, so the split begins
    // after the last ")" and its blank. What follows starts with field 3 of the stat line; index
    // 19 is therefore field 22, the start time in clock ticks since boot.
    return text.mid(text.lastIndexOf(')') + 2).split(' ').value(19).toLongLong();
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing or unreadable file apart from an empty one when contents are
    // compared before and after a step.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Something planted in the platform root in place of what lies there, which
// is put back afterwards: a link to a file or folder outside, or a FIFO. A
// file that lies there is copied into the file outside first.
class Plant
{
public:
    // The order matters: first the copy of a file that lies there, then the move aside, then the
    // planting under the free name. With the copy behind the link, a reader that follows the link
    // finds contents that would be valid, so a refusal is due to the link and not to bad data.
    Plant(const QString &path, const QString &kind, const QString &outside)
        : m_path(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (QFileInfo(path).isFile() && kind != QLatin1String("fifo")) {
            // QFile::copy() does not overwrite, so the previous contents have to go first.
            QFile::remove(outside + QStringLiteral("/precious"));
            QFile::copy(path, outside + QStringLiteral("/precious"));
        }
        // Nothing is moved when the path does not exist, as for a configuration's new copy; the
        // destructor then puts nothing back.
        m_movedAside = QFileInfo::exists(path) && QFile::rename(path, aside());
        const QByteArray name = QFile::encodeName(path);
        // The FIFO has no process at its other end. Whoever opens it in the usual blocking way
        // waits without end, which is what the run's time limit in hostileTree() would show.
        if (kind == QLatin1String("fifo"))
            m_valid = ::mkfifo(name.constData(), 0644) == 0;
        else
            m_valid = QFile::link(outside + (kind == QLatin1String("link to a folder") ? "/folder" : "/precious"),
                                  path);
    }
    // unlink() removes the link itself and leaves its target alone. The rename must follow it,
    // since the name has to be free for what was moved aside.
    ~Plant()
    {
        ::unlink(QFile::encodeName(m_path).constData());
        if (m_movedAside)
            QFile::rename(aside(), m_path);
    }
    Plant(const Plant &) = delete;
    Plant &operator=(const Plant &) = delete;

    bool isValid() const { return m_valid; }

private:
    QString aside() const { return m_path + QStringLiteral(".aside"); }

    QString m_path;
    bool m_movedAside = false;
    bool m_valid = false;
};

// Another user's account, which only root can act as.
struct OtherUser
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// Copies the ids out because getpwnam() returns storage that a later call may overwrite. A false
// result, for a process without root's effective id or a host without the account, makes the tests
// skip.
bool otherUser(OtherUser *user)
{
    const passwd *nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        return false;
    user->uid = nobody->pw_uid;
    user->gid = nobody->pw_gid;
    return true;
}

// Becomes the other user in a child process; false when that fails.
bool becomeOtherUser(const OtherUser &user)
{
    // The order cannot change: the supplementary groups and the group id can be set only while the
    // process is still root, so the user id goes last.
    return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

// A program run as another user.
class OtherUserProcess : public QProcess
{
public:
    explicit OtherUserProcess(const OtherUser &user)
        : m_user(user)
    {
    }

protected:
    // QProcess calls this in the forked child before the program is executed. Ending the child
    // when the change of user fails keeps the program from running as root, which would make the
    // test's outcome meaningless.
    void setupChildProcess() override
    {
        if (!becomeOtherUser(m_user))
            ::_exit(126);
    }

private:
    OtherUser m_user;
};

// A thread joined on every way out of a test.
class JoinedThread
{
public:
    template<typename Function>
    explicit JoinedThread(Function function)
        : m_thread(function)
    {
    }
    // Destroying a std::thread that is still joinable terminates the program, and a failed QVERIFY
    // returns from a test early. Declare the object after whatever the thread's function refers
    // to, so that the thread has ended before those variables go.
    ~JoinedThread() { join(); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// Every state the manager reports for one service, in order, watched on a
// thread of its own with the platform's notifications.
class StateRecorder
{
public:
    // Make it once the service is installed: the thread opens the service when it starts, and
    // without a handle it ends at once and records nothing. The flag and the mutex are initialized
    // before the body creates the thread that uses them.
    explicit StateRecorder(const QString &name)
        : m_name(name)
    {
        m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    ~StateRecorder()
    {
        m_running = false;
        // The empty call does nothing itself; its arrival ends the thread's alertable SleepEx, and
        // the loop then sees that m_running is false. The flag must be cleared before the call is
        // queued, or the thread could ask for another notification and sleep again.
        QueueUserAPC([](ULONG_PTR) {}, m_thread, 0);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }

    // A copy taken under the lock, as the notification callback appends on the recorder's thread.
    QList<int> states() const
    {
        QMutexLocker locker(&m_mutex);
        return m_states;
    }

    // The states after the current one, which the first notification gives.
    QList<int> takeStates()
    {
        QMutexLocker locker(&m_mutex);
        QList<int> states;
        states.swap(m_states);
        // The swap empties the recorder and hands out its contents in one locked step, so no state
        // that arrives meanwhile is lost or given twice.
        return states;
    }

private:
    // Each notification request gives one callback, so the loop asks anew after each. The callback
    // runs on this thread while SleepEx waits alertably; it gets the recorder through pContext, as
    // a function pointer can capture nothing. `notify` must outlive the request, which is why it
    // lies outside the loop. A refused request ends the recording.
    static DWORD run(LPVOID parameter)
    {
        auto *recorder = static_cast<StateRecorder *>(parameter);
        OpenedService service(recorder->m_name, SERVICE_QUERY_STATUS);
        SERVICE_NOTIFYW notify = {};
        while (service.handle() && recorder->m_running) {
            notify.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
            notify.pfnNotifyCallback = [](PVOID p) {
                auto *n = static_cast<SERVICE_NOTIFYW *>(p);
                auto *self = static_cast<StateRecorder *>(n->pContext);
                QMutexLocker locker(&self->m_mutex);
                self->m_states << int(n->ServiceStatus.dwCurrentState);
            };
            notify.pContext = recorder;
            // The mask 0x7F has seven bits, one for each of the service states from
            // SERVICE_STOPPED (1) to SERVICE_PAUSED (7).
            if (api().notify(service.handle(), 0x7F, &notify) != ERROR_SUCCESS)
                break;
            SleepEx(INFINITE, TRUE);
        }
        return 0;
    }

    QString m_name;
    HANDLE m_thread;
    std::atomic<bool> m_running{true};
    mutable QMutex m_mutex;
    QList<int> m_states;
};

struct RunResult
{
    QByteArray out;
    QByteArray err;
    // Stays -1 when the program crashed or had to be given up; tests compare against it to tell a
    // hang from a refusal.
    int exitCode = -1;
};

// The example service program in a folder of its own with its settings.
class ServiceProgram
{
public:
    // Without a folder the program lives in the temporary folder that goes with this object. With
    // one, the caller must have made it, and the copy stays there until someone removes it. m_dir
    // has to be declared before m_folder, whose initializer asks for its path.
    explicit ServiceProgram(const QVariantMap &settings = QVariantMap(), const QString &folder = QString())
        : m_folder(folder.isEmpty() ? m_dir.path() : folder)
        , m_path(m_folder + QStringLiteral("/zpservice.exe"))
    {
        // The old copy is removed first, as QFile::copy() does not overwrite. The log and the
        // settings go as well, so a folder used twice, as in platformController(), starts afresh.
        QFile::remove(m_path);
        QFile::copy(QStringLiteral(ZPCORE_SERVICE_PROGRAM), m_path);
        QFile::remove(logPath());
        QFile::remove(m_folder + QStringLiteral("/service.ini"));
        // The settings reach the disk at the latest when this local object is destroyed at the end
        // of the constructor, thus before run() can start the program. The keys form the "service"
        // section of the file.
        QSettings ini(m_folder + QStringLiteral("/service.ini"), QSettings::IniFormat);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            ini.setValue(QStringLiteral("service/") + it.key(), it.value());
        // The name the program is expected to install itself under. It is the name asked for, not
        // the one after the program's corrections, so nameWarnings() carries the corrected name in
        // a column of its own.
        m_name = settings.value(QStringLiteral("name"), ZPCore::Consts::zpServiceName).toString();
    }

    QString path() const { return m_path; }
    QString name() const { return m_name; }
    QString logPath() const { return m_folder + QStringLiteral("/service.log"); }

    RunResult run(const QStringList &arguments) const
    {
        QProcess process;
        return run(arguments, &process);
    }

    // Runs the program through `process`, which may set another user or
    // environment. An exit code of -1 means it did not end by itself.
    RunResult run(const QStringList &arguments, QProcess *process) const
    {
        process->start(m_path, arguments);
        RunResult result;
        // Both a run that lasts longer than a minute and one ended by a signal return the
        // untouched result, with empty output and exit code -1.
        if (!process->waitForFinished(60000) || process->exitStatus() != QProcess::NormalExit)
            return result;
        result.out = process->readAllStandardOutput();
        result.err = process->readAllStandardError();
        result.exitCode = process->exitCode();
        return result;
    }

    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        // Skipping empty parts drops the one after the last newline, so an empty or missing log
        // gives an empty list.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // An empty log asks for index -1, for which QList::value() gives an empty string; rows that
    // expect no log line compare with that.
    QString lastLogLine() const { return log().value(log().size() - 1); }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
    QString m_name;
};

// commandLine() compares this with the program's output byte for byte, tabs and the blanks after
// "-h(elp)" included, so a change of the program's help has to be repeated here.
QByteArray helpText(const QString &program)
{
    return "\n" + program.toLatin1() + " -[i|u|e|s|v|h]\n"
        "\t-i(nstall) [account] [password]\t: Install the service, optionally using given account and password\n"
        "\t-u(ninstall)\t: Uninstall the service.\n"
        "\t-e(xec)\t\t: Run as a regular application. Useful for debugging.\n"
        "\t-t(erminate)\t: Stop the service.\n"
        "\t-c(ommand) num\t: Send command code num to the service.\n"
        "\t-v(ersion)\t: Print version and status information.\n"
        "\t-h(elp)   \t: Show this help\n"
        "\tNo arguments\t: Start the service.\n";
}

// Collects a controller's status changes from whichever thread emits them.
// Made before the controller, so that it outlives the controller's threads.
class StatusCollector
{
public:
    // The direct connection runs the lambda on the thread that emits, so the order of emission is
    // kept and no event loop is needed; hence the lock. The controller is also the context object,
    // so the connection ends with it.
    void watch(QtServiceController *controller)
    {
        QObject::connect(controller, &QtServiceController::statusChanged, controller,
                         [this](Enums::ServiceStatus status) {
                             QMutexLocker locker(&m_mutex);
                             m_statuses << int(status);
                         }, Qt::DirectConnection);
    }
    QList<int> statuses() const
    {
        QMutexLocker locker(&m_mutex);
        return m_statuses;
    }

private:
    mutable QMutex m_mutex;
    QList<int> m_statuses;
};

// Makes one change to the service database and prints whether it was made and
// the last error: the body of the full-disk test's child, which has the
// test's small disk as its platform root (the database's place is fixed for
// the life of a process). "install" installs the service `name` for
// `program`; "start", "pause", "delete" and "describe" act on the service
// `name`.
int changeService(const QString &operation, const QString &name, const QString &program)
{
    const std::wstring wideName = name.toStdWString();
    const std::wstring wideProgram = program.toStdWString();
    SC_HANDLE manager = api().openManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager)
        return 1;
    BOOL done = FALSE;
    DWORD error = 0;
    if (operation == QLatin1String("install")) {
        SC_HANDLE created = api().create(manager, wideName.c_str(), wideName.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         wideProgram.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
        // The error is read before the handle is closed, since a later call may replace the
        // thread's last error. The same order is kept in the other branch.
        error = GetLastError();
        done = created != nullptr;
        if (created)
            api().close(created);
    } else {
        SC_HANDLE service = api().openService(manager, wideName.c_str(), SERVICE_ALL_ACCESS);
        if (!service)
            return 1;
        if (operation == QLatin1String("start")) {
            done = api().start(service, 0, nullptr);
        } else if (operation == QLatin1String("pause")) {
            SERVICE_STATUS status;
            done = api().control(service, SERVICE_CONTROL_PAUSE, &status);
        } else if (operation == QLatin1String("delete")) {
            done = api().deleteService(service);
        } else {
            // The description structure takes a pointer to writable characters, so the text lives
            // in a string of its own and not in a literal.
            std::wstring text = L"changed on a full disk";
            SERVICE_DESCRIPTIONW description = {&text[0]};
            done = api().changeConfig2(service, SERVICE_CONFIG_DESCRIPTION, &description);
        }
        error = GetLastError();
        api().close(service);
    }
    api().close(manager);
    std::printf("%d %u\n", int(done), unsigned(done ? 0 : error));
    return 0;
}

// Asks about the running service `name` many times while another thread
// keeps taking every descriptor the process may open and giving them back, as
// on a busy host, and prints each answer it got once, then "last:" and the
// answer once the other thread has stopped.
int askWhileDescriptorsRunOut(const std::function<QString()> &ask)
{
    rlim_t saved = 0;
    if (!ZPTest::allowDescriptors(ZPTest::mostDescriptors, &saved))
        return 3;
    std::atomic<bool> asking{true};
    std::thread taker([&asking] {
        std::vector<int> taken;
        while (asking) {
            // Opens until the process is refused another descriptor. Closing them all again and
            // yielding on both sides lets `ask` meet the limit at changing points of its work,
            // sometimes with descriptors free and sometimes with none.
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                taken.push_back(fd);
            std::this_thread::yield();
            for (const int fd : taken)
                ::close(fd);
            taken.clear();
            std::this_thread::yield();
        }
    });
    QStringList answers;
    for (int i = 0; i < 5000; ++i) {
        const QString answer = ask();
        // Thousands of rounds give a handful of different answers, so each is kept once, in the
        // order first seen.
        if (!answers.contains(answer))
            answers << answer;
    }
    asking = false;
    // The taker must have ended and closed its descriptors before the last question, whose answer
    // shows that the shortage left nothing broken behind.
    taker.join();
    if (!ZPTest::restoreDescriptors(saved))
        return 3;
    for (const QString &answer : answers)
        std::printf("%s\n", qPrintable(answer));
    std::printf("last:%s\n", qPrintable(ask()));
    return 0;
}

// Asks about the running service `name` with 0, 1, 2... descriptors left to
// open and prints what each try gave, one line each: the state, or "error:"
// and the last error. `mode` is "warm" when the process has asked before, so
// that the files it keeps open are open, "cold" when not, "busy" to ask while
// another thread uses the descriptors up. The body of the descriptor test's
// child process.
int askShortOfDescriptors(const QString &operation, const QString &name, const QString &mode)
{
    // Whatever was handed down would leave holes below the limit.
    ::close_range(3, ~0u, 0);
    // The handles are opened before descriptors run short, so that what is tested is the question
    // itself and not the opening.
    SC_HANDLE manager = api().openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    const std::wstring wideName = name.toStdWString();
    SC_HANDLE service = manager ? api().openService(manager, wideName.c_str(), SERVICE_ALL_ACCESS) : nullptr;
    if (!service)
        return 1;
    // Gives the state as a number on success. A refused call gives "error:" and the code, read at
    // once, before another call can replace it. The start always asks for a service that already
    // runs, so its expected answer is an error as well.
    const auto ask = [&operation, service]() -> QString {
        SERVICE_STATUS status = {};
        BOOL done = FALSE;
        if (operation == QLatin1String("query"))
            done = api().queryStatus(service, &status);
        else if (operation == QLatin1String("interrogate"))
            done = api().control(service, SERVICE_CONTROL_INTERROGATE, &status);
        else
            done = api().start(service, 0, nullptr);
        return done ? QString::number(status.dwCurrentState) : QStringLiteral("error:%1").arg(GetLastError());
    };
    // Both "warm" and "busy" ask once beforehand and drop the answer; "cold" leaves that first
    // question to be asked under the shortage.
    if (mode != QLatin1String("cold"))
        ask();
    const int result = mode == QLatin1String("busy") ? askWhileDescriptorsRunOut(ask)
                                                     : ZPTest::printShortOfDescriptors(ask);
    api().close(service);
    api().close(manager);
    return result;
}

// /proc/self/task holds one folder per thread of the process. A thread that is just ending may
// still be listed, so callers poll the number instead of reading it once.
int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// Receives the platform controller's queued results in the test's thread.
class OperationResults : public QObject
{
    Q_OBJECT

public:
    typedef ZPCore::Enums Enums;

    QList<int> results;
    // Pairs of the status before and the status after, in the order of arrival. Where the
    // controller's chain is intact, the second of one pair is the first of the next, as in {0,
    // 256}, {256, 128}, {128, 1}.
    QList<QPair<int, int>> changes;

public Q_SLOTS:
    void onResult(Enums::ServiceOperationStatus status) { results << int(status); }
    void onStatusChanged(Enums::ServiceStatus before, Enums::ServiceStatus after)
    {
        changes << qMakePair(int(before), int(after));
    }
};

// The platform's controller, whose operation has ended before the results it
// reports to go, on every way out of a test.
class FinishedController : public ZPCore::ZPServiceController
{
public:
    // Waits in this destructor, while the base part and the connections still exist. The tests
    // declare the results object first, so it is destroyed after the controller that reports to
    // it.
    ~FinishedController() override { wait(); }
};

// Qt Test runs the slots in the order declared, once for each row that the slot's _data function
// adds, with init() before and cleanup() after each row. A typical test makes a ServiceProgram,
// brings its service to a state with bringTo(), acts through a controller, the program's command
// line or the platform's functions, and then compares three views: the state from the manager, the
// lines in the program's log, and the files of the database. The tests share one platform root, so
// a service left behind would disturb the next test.
class tst_Services : public QObject
{
    Q_OBJECT

private:
    // Takes "absent", "installed", "running" or "paused". The checks inside return from this
    // helper alone: a failure marks the test as failed, but the calling test goes on after it.
    void bringTo(const ServiceProgram &program, const QString &state);

private Q_SLOTS:
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void nameWarnings_data();
    void nameWarnings();
    void installAccount_data();
    void installAccount();
    void runAsProgram();

    void controllerEndToEnd_data();
    void controllerEndToEnd();
    void shutdownIsStopWithoutPending();
    void commandsOutOfRange();
    void logoffDoesNotEndTheService();
    void serviceFlags_data();
    void serviceFlags();
    void dispatcherFailureIsLogged();
    void slowStop();
    void crashedServiceIsStopped();
    void unheldRunDoesNotStart();
    void runNoLongerHeldEnds_data();
    void runNoLongerHeldEnds();
    void killedStarterLeavesNoChannel();
    void startCutBetweenItsRecords();

    void monitor_data();
    void monitor();
    void monitorIgnoresOtherServices();

    void platformController();
    void platformControllerBusy();
    void platformControllerInstallFails();

    void badNames_data();
    void badNames();
    void binaryGone();
    void concurrentManagers();

    void hostileTree_data();
    void hostileTree();
    void damagedState_data();
    void damagedState();
    void uninstallByAnotherUser();
    void channelOfAnotherUser();
    void fullDisk_data();
    void fullDisk();
    void eventLogOnFullDisk();
    void journalOnFullDisk_data();
    void journalOnFullDisk();
    void cutJournalRecord();
    void runMarkNotInherited();
    void askedShortOfDescriptors_data();
    void askedShortOfDescriptors();
};

void tst_Services::init()
{
    // Also run before each test, since an earlier run of the whole program may have been cut off
    // before its clean-up.
    ZPTest::resetServices(ZPPlatform::platformRoot());
}

void tst_Services::cleanup()
{
    ZPTest::resetServices(ZPPlatform::platformRoot());
    // The test that left a process behind fails here, rather than a later one that finds it. Tests
    // may therefore end with a running service and leave the stopping to the reset above this
    // line.
    QVERIFY(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty());
}

void tst_Services::bringTo(const ServiceProgram &program, const QString &state)
{
    if (state == QLatin1String("absent"))
        return;
    QCOMPARE(program.run({QStringLiteral("-i")}).exitCode, 0);
    if (state == QLatin1String("installed"))
        return;
    QtServiceController controller(program.name());
    QVERIFY(controller.start());
    // The start may have been accepted before the service reports that it runs, so the state is
    // polled; the pause below is checked at once, because pause() is expected to return after the
    // state has been reached.
    QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()), int(SERVICE_RUNNING), waitMs);
    if (state == QLatin1String("paused")) {
        QVERIFY(controller.pause());
        QCOMPARE(serviceState(program.name()), int(SERVICE_PAUSED));
    }
}

// Each row gives the state before, the switches, the exact output, and the state and last log line
// afterwards. %PROGRAM% and %HELP% stand for texts that hold the program's path, which is known
// only when commandLine() has made its copy. The state "installed" means installed and stopped.
void tst_Services::commandLine_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("lastLogLine");

    const QByteArray name = "Zepharo Service(v3)";
    const QByteArray version = "The service\n\t" + name + "\n\t%PROGRAM%\n\n";
    // The empty string as a last log line means that the service never ran.
    const QString none;

    QTest::newRow("-h prints the help") << "absent" << QStringList{"-h"} << QByteArray("%HELP%") << QByteArray() << 0
                              << "absent" << none;
    QTest::newRow("-help prints the help") << "running" << QStringList{"-help"} << QByteArray("%HELP%") << QByteArray() << 0
                                 << "running" << "start";
    QTest::newRow("-v, not installed") << "absent" << QStringList{"-v"}
                             << version + "is not installed and not running\n\n" << QByteArray() << 0
                             << "absent" << none;
    QTest::newRow("-version, installed") << "installed" << QStringList{"-version"}
                               << version + "is installed and not running\n\n" << QByteArray() << 0
                               << "installed" << none;
    QTest::newRow("-v, running") << "running" << QStringList{"-v"} << version + "is installed and running\n\n"
                       << QByteArray() << 0 << "running" << "start";
    QTest::newRow("-i installs") << "absent" << QStringList{"-i"}
                       << "The service " + name + " has been installed under: %PROGRAM%\n" << QByteArray() << 0
                       << "installed" << none;
    QTest::newRow("-install installs") << "absent" << QStringList{"-install"}
                             << "The service " + name + " has been installed under: %PROGRAM%\n" << QByteArray()
                             << 0 << "installed" << none;
    QTest::newRow("-i when installed") << "running" << QStringList{"-i"} << QByteArray()
                             << "The service " + name + " is already installed\n" << 0 << "running" << "start";
    QTest::newRow("-u uninstalls") << "installed" << QStringList{"-u"} << "The service " + name + " has been uninstalled.\n"
                         << QByteArray() << 0 << "absent" << none;
    QTest::newRow("-uninstall when not installed") << "absent" << QStringList{"-uninstall"} << QByteArray()
                                         << "The service " + name + " is not installed\n" << 0 << "absent" << none;
    // The mark comes from an uninstall that commandLine() makes for this row. The service still
    // runs, so it stays in the database until it stops, and a second uninstall is refused.
    QTest::newRow("-u when already marked for deletion") << "running" << QStringList{"-u"} << QByteArray()
                                               << "The service " + name + " could not be uninstalled\n" << 255
                                               << "running" << "start";
    QTest::newRow("-t stops") << "running" << QStringList{"-t"} << QByteArray() << QByteArray() << 0 << "installed" << "stop";
    QTest::newRow("-terminate stops") << "paused" << QStringList{"-terminate"} << QByteArray() << QByteArray() << 0
                            << "installed" << "stop";
    QTest::newRow("-p pauses") << "running" << QStringList{"-p"} << QByteArray() << QByteArray() << 0 << "paused" << "pause";
    QTest::newRow("-pause pauses") << "running" << QStringList{"-pause"} << QByteArray() << QByteArray() << 0 << "paused"
                         << "pause";
    QTest::newRow("-r resumes") << "paused" << QStringList{"-r"} << QByteArray() << QByteArray() << 0 << "running"
                      << "resume";
    QTest::newRow("-resume resumes") << "paused" << QStringList{"-resume"} << QByteArray() << QByteArray() << 0 << "running"
                           << "resume";
    QTest::newRow("-c sends the command") << "running" << QStringList{"-c", "72"} << QByteArray() << QByteArray() << 0
                                << "running" << "command 72";
    QTest::newRow("-command sends the command") << "running" << QStringList{"-command", "127"} << QByteArray() << QByteArray()
                                      << 0 << "running" << "command 127";
    QTest::newRow("-c without a number sends 0") << "running" << QStringList{"-c"} << QByteArray() << QByteArray() << 0
                                       << "running" << "command 0";
    QTest::newRow("-c with text sends 0") << "running" << QStringList{"-c", "seven"} << QByteArray() << QByteArray() << 0
                                << "running" << "command 0";
    // Command numbers are sent as user controls counted from 128, and controls end at 255. 127
    // gives 255 and is the highest that fits; 200 would give 328, so nothing is sent, and the log
    // still ends with the start. The exit code is 0 all the same.
    QTest::newRow("-c 200 sends nothing") << "running" << QStringList{"-c", "200"} << QByteArray() << QByteArray() << 0
                                << "running" << "start";
    QTest::newRow("-p when stopped does nothing") << "installed" << QStringList{"-p"} << QByteArray() << QByteArray() << 0
                                        << "installed" << none;
    // The process started here only asks the manager for the start and ends with 0; the service
    // runs in another process, which is why the state afterwards is "running".
    QTest::newRow("by hand, hands over to the manager") << "installed" << QStringList() << QByteArray() << QByteArray() << 0
                                              << "running" << "start";
    QTest::newRow("unknown switch starts the service with it") << "installed" << QStringList{"-x", "y"} << QByteArray()
                                                     << QByteArray() << 0 << "running" << "start -x y";
    QTest::newRow("by hand, not installed") << "absent" << QStringList() << QByteArray()
                                  << "The service " + name + " could not start\n" << 252 << "absent" << none;
}

void tst_Services::commandLine()
{
    QFETCH(QString, before);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QString, after);
    QFETCH(QString, lastLogLine);

    ServiceProgram program;
    bringTo(program, before);
    // The tag is compared as a QByteArray, by its text; comparing two char pointers would compare
    // addresses.
    if (QTest::currentDataTag() == QByteArray("-u when already marked for deletion"))
        QVERIFY(QtServiceController(program.name()).uninstall());

    out.replace("%HELP%", helpText(program.path()));
    out.replace("%PROGRAM%", program.path().toLatin1());
    const RunResult result = program.run(arguments);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, exitCode);

    QtServiceController controller(program.name());
    // An uninstalled service has to be gone when the program ends. The other states are polled, as
    // the service may still be on its way to them when the program that asked has ended.
    if (after == QLatin1String("absent"))
        QVERIFY(!controller.isInstalled());
    else if (after == QLatin1String("installed"))
        QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()), int(SERVICE_STOPPED), waitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()),
                                  int(after == QLatin1String("paused") ? SERVICE_PAUSED : SERVICE_RUNNING), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(program.lastLogLine(), lastLogLine, waitMs);
}

// In the first row 300 characters become 255. In the second, "a\b" becomes "a", a zero character
// and "b"; read as a zero-ended string that is "a", so the service is installed under this one
// letter.
void tst_Services::nameWarnings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("warning");
    QTest::addColumn<QString>("installedAs");
    QTest::addColumn<QByteArray>("out");

    const QString longName(300, QLatin1Char('n'));
    QTest::newRow("300 characters are cut to 255")
        << longName << QByteArray("QtService: 'name' is longer than 255 characters.\n") << longName.left(255)
        << "The service " + QByteArray(255, 'n') + " has been installed under: %PROGRAM%\n";
    QTest::newRow("backslashes become the character 0")
        << QStringLiteral("a\\b") << QByteArray("QtService: 'name' contains backslashes '\\'.\n")
        << QStringLiteral("a") << QByteArray("The service a has been installed under: %PROGRAM%\n");
}

void tst_Services::nameWarnings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, warning);
    QFETCH(QString, installedAs);
    QFETCH(QByteArray, out);

    ServiceProgram program({{QStringLiteral("name"), name}});
    const RunResult result = program.run({QStringLiteral("-i")});
    QCOMPARE(result.err, warning);
    QCOMPARE(result.out, out.replace("%PROGRAM%", program.path().toLatin1()));
    QCOMPARE(result.exitCode, 0);
    // Asks for the corrected name; program.name() still holds the one from the settings.
    QVERIFY(QtServiceController(installedAs).isInstalled());
}

void tst_Services::installAccount_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("folder");

    QTest::newRow("no account") << QStringList{"-i"} << QString() << QString();
    QTest::newRow("a local account gets .\\") << QStringList{"-i", "user", "secret"} << QStringLiteral(".\\user")
                                               << QString();
    QTest::newRow("a domain account stays") << QStringList{"-i", "corp\\user"} << QStringLiteral("corp\\user")
                                            << QString();
    QTest::newRow("LocalSystem means none") << QStringList{"-i", "LocalSystem", "secret"} << QString() << QString();
    QTest::newRow("an account ending in \\LocalSystem means none")
        << QStringList{"-i", "NT AUTHORITY\\LocalSystem"} << QString() << QString();
    // The folder's blank makes the quotes necessary: without them a command line could be split
    // after "program".
    QTest::newRow("from a folder with a blank, the path is quoted")
        << QStringList{"-i"} << QString() << QStringLiteral("program folder");
}

void tst_Services::installAccount()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, account);
    QFETCH(QString, folder);

    QTemporaryDir base;
    QVERIFY(folder.isEmpty() || QDir(base.path()).mkdir(folder));
    // `base` is declared before the program, so the folder with the program's copy lasts until the
    // program object is gone.
    ServiceProgram program(QVariantMap(), folder.isEmpty() ? QString() : base.filePath(folder));
    QCOMPARE(program.run(arguments).exitCode, 0);
    const ServiceConfig config = serviceConfig(program.name());
    QCOMPARE(config.account, account);
    // Never the interactive type, with or without an account.
    QCOMPARE(config.type, int(SERVICE_WIN32_OWN_PROCESS));
    const QString quoted = QLatin1Char('"') + program.path() + QLatin1Char('"');
    QCOMPARE(QtServiceController(program.name()).serviceFilePath(), folder.isEmpty() ? program.path() : quoted);
    // The manager starts the program that the stored path names.
    QtServiceController controller(program.name());
    QVERIFY(controller.start());
    QVERIFY(controller.stop());
    // The log shows that this copy ran, since it lies beside the program that the stored path
    // names. An exact comparison also rules out a second run.
    QCOMPARE(program.log(), (QStringList{"start", "stop"}));
    // The password is not kept anywhere under the platform root.
    QDirIterator files(ZPPlatform::platformRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches each file below the platform root, not just the configuration, so a password
        // that found its way into the journal, the event log or a program's output would be found
        // too.
        QVERIFY2(!file.readAll().contains("secret"), qPrintable(file.fileName()));
    }
}

void tst_Services::runAsProgram()
{
    ServiceProgram program;
    QCOMPARE(program.run({QStringLiteral("-i")}).exitCode, 0);
    QProcess process;
    // With -e the program runs in this child process and goes on until it is killed at the end of
    // the test. The argument after the switch has to reach its start, as the log line "start
    // extra" shows.
    process.start(program.path(), {QStringLiteral("-e"), QStringLiteral("extra")});
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(program.lastLogLine(), QStringLiteral("start extra"), waitMs);
    // An ordinary run is not the service, and its log records carry the service's name.
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    // The record may follow the log line.
    const QString eventLog = ZPPlatform::platformRoot() + QStringLiteral("/EventLog/Application.log");
    // The leading tab ends the field before, so the whole source name is compared and not just the
    // end of a longer one.
    QTRY_VERIFY_WITH_TIMEOUT(
            fileContents(eventLog).contains("\tZepharo Service(v3)\tInformation\t0\t0\tstarted\n"), waitMs);
    process.kill();
    process.waitForFinished();
}

void tst_Services::controllerEndToEnd_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("startup");
    QTest::addColumn<int>("startupType");

    QTest::newRow("automatic, with a description")
        << QStringLiteral("Keeps the platform's programs current") << QStringLiteral("auto")
        << int(QtServiceController::StartAutomatically);
    QTest::newRow("manual, without a description") << QString() << QString()
                                                   << int(QtServiceController::StartManually);
}

void tst_Services::controllerEndToEnd()
{
    QFETCH(QString, description);
    QFETCH(QString, startup);
    QFETCH(int, startupType);

    ServiceProgram program({{QStringLiteral("description"), description}, {QStringLiteral("startup"), startup}});
    QtServiceController controller(program.name());
    QVERIFY(!controller.isInstalled());
    // A service that is not installed reports the manual startup type; the row with automatic
    // startup shows below that the type is really read once the service is installed.
    QCOMPARE(controller.startupType(), QtServiceController::StartManually);
    QVERIFY(QtServiceController::install(program.path()));
    QVERIFY(controller.isInstalled());
    QVERIFY(!controller.isRunning());
    QCOMPARE(controller.serviceFilePath(), program.path());
    QCOMPARE(controller.serviceDescription(), description);
    QCOMPARE(int(controller.startupType()), startupType);

    StateRecorder recorder(program.name());
    // Waiting for the first state makes sure that the recorder's thread has its request in place;
    // without this, the states of a quick start could pass before it watches. Taking that state
    // away lets the next comparison begin with an empty list.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_STOPPED}, waitMs);
    recorder.takeStates();

    QVERIFY(controller.start({QStringLiteral("one"), QStringLiteral("two")}));
    // Two exact states per step: the pending one must be reported, once, and before the final one.
    // Emptying the recorder after each step keeps the expected lists short and shows which step
    // sent a surplus state.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), (QList<int>{SERVICE_START_PENDING, SERVICE_RUNNING}), waitMs);
    QVERIFY(controller.isRunning());
    QCOMPARE(program.lastLogLine(), QStringLiteral("start one two"));
    recorder.takeStates();

    QVERIFY(controller.pause());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), (QList<int>{SERVICE_PAUSE_PENDING, SERVICE_PAUSED}), waitMs);
    QCOMPARE(program.lastLogLine(), QStringLiteral("pause"));
    recorder.takeStates();

    QVERIFY(controller.resume());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), (QList<int>{SERVICE_CONTINUE_PENDING, SERVICE_RUNNING}), waitMs);
    QCOMPARE(program.lastLogLine(), QStringLiteral("resume"));
    recorder.takeStates();

    // User command 200 is the service's command 72.
    QVERIFY(controller.sendCommand(72));
    QCOMPARE(program.lastLogLine(), QStringLiteral("command 72"));

    QVERIFY(controller.stop());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), (QList<int>{SERVICE_STOP_PENDING, SERVICE_STOPPED}), waitMs);
    QCOMPARE(program.lastLogLine(), QStringLiteral("stop"));
    QCOMPARE(int(serviceStatus(program.name()).dwWin32ExitCode), 0);
    QVERIFY(!controller.isRunning());

    QVERIFY(controller.uninstall());
    QVERIFY(!controller.isInstalled());
    QVERIFY(controller.serviceFilePath().isEmpty());
}

void tst_Services::shutdownIsStopWithoutPending()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    StateRecorder recorder(program.name());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_RUNNING}, waitMs);
    recorder.takeStates();

    OpenedService service(program.name(), SERVICE_STOP);
    SERVICE_STATUS status;
    // The recorder gets the stopped state alone, while controllerEndToEnd() gets
    // SERVICE_STOP_PENDING before it for a stop request. The program still does its normal stop,
    // as its log shows.
    QVERIFY(api().control(service.handle(), SERVICE_CONTROL_SHUTDOWN, &status));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_STOPPED}, waitMs);
    QCOMPARE(program.lastLogLine(), QStringLiteral("stop"));
}

void tst_Services::commandsOutOfRange()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    QtServiceController controller(program.name());
    // The number is in range; it is refused because the service does not run.
    QVERIFY(!controller.sendCommand(5));

    QVERIFY(controller.start());
    // The bounds, with controls counted from 128: 128 would be control 256, above the limit of
    // 255; -1 would be 127, which is not a user control; 0 is control 128, the lowest one allowed.
    // The log afterwards shows that the refused ones never reached the service.
    QVERIFY(!controller.sendCommand(128));
    QVERIFY(!controller.sendCommand(-1));
    QVERIFY(controller.sendCommand(0));
    QCOMPARE(program.log(), (QStringList{"start", "command 0"}));
}

void tst_Services::logoffDoesNotEndTheService()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    QtServiceController controller(program.name());
    // Command 98 makes the example program go through the end of a user's session. A program that
    // quit on it would be gone by the last check, which is what this test rules out.
    QVERIFY(controller.sendCommand(98));
    // The service's own filter sees the message before it is taken as handled.
    QCOMPARE(program.log().mid(1), (QStringList{"command 98", "session end seen by the service's filter",
                                                "logoff handled 1 result 1"}));
    QVERIFY(controller.isRunning());
}

// The flags are set by a command to a running service, and the second column is what the manager
// must then accept. RefusesStop works the other way round from the other two flags: setting it
// takes SERVICE_ACCEPT_STOP away. So with all three set (7), the pause and shutdown controls
// remain, and with none set, stop alone.
void tst_Services::serviceFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("controls");

    // The example service starts with AcceptsPause | StopsOnShutdown.
    QTest::newRow("none: stop only") << 0 << int(SERVICE_ACCEPT_STOP);
    QTest::newRow("accepts pause") << int(QtServiceBase::AcceptsPause)
                                   << int(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    QTest::newRow("refuses stop") << int(QtServiceBase::RefusesStop) << 0;
    QTest::newRow("stops on shutdown") << int(QtServiceBase::StopsOnShutdown)
                                       << int(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    QTest::newRow("all three") << 7 << int(SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN);
    QTest::newRow("the present value")
        << int(QtServiceBase::AcceptsPause | QtServiceBase::StopsOnShutdown)
        << int(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN);
}

void tst_Services::serviceFlags()
{
    QFETCH(int, flags);
    QFETCH(int, controls);

    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    // 7 is SERVICE_ACCEPT_STOP (1), SERVICE_ACCEPT_PAUSE_CONTINUE (2) and SERVICE_ACCEPT_SHUTDOWN
    // (4) together, the controls that belong to the flags the service starts with.
    QCOMPARE(int(serviceStatus(program.name()).dwControlsAccepted), 7);
    StateRecorder recorder(program.name());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_RUNNING}, waitMs);
    recorder.takeStates();

    // The service sets its flags while it runs, apart from any control
    // request; the manager has the new controls at once.
    QtServiceController controller(program.name());
    // Flags go as the commands 100 to 107, within the highest command number of 127; the row with
    // all three set sends 107 and expects "flags 7" in the log.
    QVERIFY(controller.sendCommand(100 + flags));
    QTRY_COMPARE_WITH_TIMEOUT(program.lastLogLine(), QStringLiteral("flags %1").arg(flags), waitMs);
    QCOMPARE(int(serviceStatus(program.name()).dwControlsAccepted), controls);
    // New controls are not a new state, so the recorder must have received nothing.
    QCOMPARE(recorder.takeStates(), QList<int>());

    QCOMPARE(controller.pause(), bool(controls & SERVICE_ACCEPT_PAUSE_CONTINUE));
    if (controls & SERVICE_ACCEPT_PAUSE_CONTINUE)
        QVERIFY(controller.resume());
    OpenedService service(program.name(), SERVICE_STOP);
    SERVICE_STATUS status;
    QCOMPARE(bool(api().control(service.handle(), SERVICE_CONTROL_STOP, &status)),
             bool(controls & SERVICE_ACCEPT_STOP));
    // A refused stop leaves the service running at the end of these rows; cleanup() ends it.
    if (!(controls & SERVICE_ACCEPT_STOP)) {
        QCOMPARE(int(GetLastError()), int(ERROR_INVALID_SERVICE_CONTROL));
        QVERIFY(controller.isRunning());
    }
}

void tst_Services::dispatcherFailureIsLogged()
{
    // The delay holds the service back between the start of its process and its connection, which
    // gives the test three seconds to remove the channel in between.
    ServiceProgram program({{QStringLiteral("startDelay"), 3000}});
    bringTo(program, QStringLiteral("installed"));
    // Set to the value the test does not expect, so that the later check shows a result the thread
    // has really stored. The start runs on a thread of its own, because it does not return before
    // the outcome is known.
    bool started = true;
    JoinedThread starter([&program, &started] { started = QtServiceController(program.name()).start(); });
    QTRY_VERIFY_WITH_TIMEOUT(!launchOf(program.name()).isEmpty(), waitMs);
    // The run's channel goes before the service connects: the dispatcher
    // fails with an error other than the one of a program started by hand.
    QVERIFY(QDir(databasePath(launchOf(program.name()) + QStringLiteral(".channel"))).removeRecursively());
    // The join comes before the check of `started`: it orders the thread's write before the read
    // here.
    starter.join();
    QVERIFY(!started);
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    const QByteArray record = "\t" + program.name().toUtf8()
        + "\tError\t0\t0\tThe Service failed to start [Access is denied.]\n";
    const QByteArray eventLog = fileContents(ZPPlatform::platformRoot() + QStringLiteral("/EventLog/Application.log"));
    QVERIFY2(eventLog.contains(record), eventLog.constData());
}

void tst_Services::slowStop()
{
    // The service needs longer to stop than the controller waits: stop() returns false although
    // the request was taken, and the service still ends normally, with state SERVICE_STOPPED and
    // exit code 0, a little later.
    ServiceProgram program({{QStringLiteral("stopDelay"), 3500}});
    bringTo(program, QStringLiteral("running"));
    QtServiceController controller(program.name());
    QVERIFY(!controller.stop());
    QCOMPARE(program.lastLogLine(), QStringLiteral("stop"));
    QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()), int(SERVICE_STOPPED), waitMs);
    QCOMPARE(int(serviceStatus(program.name()).dwWin32ExitCode), 0);
}

void tst_Services::crashedServiceIsStopped()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    StatusCollector statuses;
    QtServiceController controller(program.name());
    statuses.watch(&controller);
    controller.monitorStatus();
    // Command 99 ends the example program without a stop. The answer is not checked, as the
    // process may be gone before it can give one; the state that the watch reports decides
    // instead.
    controller.sendCommand(99);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.statuses().contains(SERVICE_STOPPED), waitMs);
    QVERIFY(!controller.isRunning());
    // The exit code keeps a process that died apart from a service that stopped, which leaves 0.
    QCOMPARE(int(serviceStatus(program.name()).dwWin32ExitCode), int(ERROR_PROCESS_ABORTED));
    // It starts again as a new process.
    QVERIFY(controller.start());
    QVERIFY(controller.isRunning());
}

void tst_Services::unheldRunDoesNotStart()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    // The program carries the mark of a run that the database does not hold,
    // as when its starter died before recording it: it neither runs the
    // service nor takes itself for a program started by hand, which would
    // start the service anew.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZPCORE_SERVICE_LAUNCH"),
                       serviceKey(program.name()) + QStringLiteral(":5eedf00d5eedf00d"));
    process.setProcessEnvironment(environment);
    const RunResult result = program.run({}, &process);
    QCOMPARE(result.exitCode, 252);
    QCOMPARE(result.err, "The service " + program.name().toLatin1() + " could not start\n");
    const QByteArray record = "\t" + program.name().toUtf8()
        + "\tError\t0\t0\tThe Service failed to start [The service has not been started.]\n";
    const QByteArray eventLog = fileContents(ZPPlatform::platformRoot() + QStringLiteral("/EventLog/Application.log"));
    QVERIFY2(eventLog.contains(record), eventLog.constData());
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    // An empty log and no process show both halves: this process did not act as the service, and
    // it did not have another one started.
    QVERIFY(program.log().isEmpty());
    QVERIFY(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty());
}

// `change` says what is done to the database under a running service, `stopDelay` how long its
// clean-up takes in milliseconds, `startAgain` whether a new run starts before the old one has
// ended, and `ends` whether the old run must give up.
void tst_Services::runNoLongerHeldEnds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("stopDelay");
    QTest::addColumn<bool>("startAgain");
    QTest::addColumn<bool>("ends");

    QTest::newRow("the database cleared and the service installed again") << "reinstalled" << 0 << false << true;
    // The old run's clean-up outlasts the new run's start.
    QTest::newRow("the database cleared, the service installed and started again as the old run stops")
        << "reinstalled" << 3000 << true << true;
    // The old run is ended when it has not stopped after a few seconds.
    QTest::newRow("the database cleared, the old run slow to stop") << "reinstalled" << 60000 << false << true;
    QTest::newRow("the run taken for ended") << "stopped" << 0 << false << true;
    QTest::newRow("only the channel gone") << "channel" << 0 << false << false;
}

void tst_Services::runNoLongerHeldEnds()
{
    QFETCH(QString, change);
    QFETCH(int, stopDelay);
    QFETCH(bool, startAgain);
    QFETCH(bool, ends);

    ServiceProgram program({{QStringLiteral("stopDelay"), stopDelay}});
    bringTo(program, QStringLiteral("running"));
    const QList<qint64> processes = ZPTest::serviceProcesses(ZPPlatform::platformRoot());
    QCOMPARE(processes.size(), 1);
    const QString key = serviceKey(program.name());
    const QString launch = launchOf(program.name());
    // As the manager does it: the record first, then the channel.
    if (change == QLatin1String("reinstalled")) {
        QVERIFY(QFile::remove(databasePath(key + QStringLiteral(".service"))));
        QVERIFY(QFile::remove(databasePath(key + QStringLiteral(".state"))));
    } else if (change == QLatin1String("stopped")) {
        QFile state(databasePath(key + QStringLiteral(".state")));
        const QByteArray stopped = stateBytes(SERVICE_STOPPED, 0, 0, false, launch.toLatin1());
        // The file object closes at the end of this block, so the whole record is on disk before
        // the channel is removed below.
        QVERIFY(state.open(QIODevice::WriteOnly | QIODevice::Truncate) && state.write(stopped) == stopped.size());
    }
    QVERIFY(QDir(databasePath(launch + QStringLiteral(".channel"))).removeRecursively());

    if (!ends) {
        // A run that the database still holds goes on.
        QTest::qWait(1500);
        QCOMPARE(ZPTest::serviceProcesses(ZPPlatform::platformRoot()), processes);
        QCOMPARE(serviceState(program.name()), int(SERVICE_RUNNING));
        return;
    }
    QtServiceController controller(program.name());
    if (change == QLatin1String("reinstalled"))
        QCOMPARE(program.run({QStringLiteral("-i")}).exitCode, 0);
    if (startAgain) {
        QVERIFY(controller.start());
        // Two processes at once: the old run is still in its three seconds of clean-up, and the
        // new one already runs. Without the delay this overlap could not be relied on.
        QCOMPARE(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).size(), 2);
    }
    // The old run stops as at a shutdown, and its stop changes nothing in the
    // database, which no longer holds it.
    QTRY_VERIFY_WITH_TIMEOUT(!ZPTest::serviceProcesses(ZPPlatform::platformRoot()).contains(processes.first()),
                             10000);
    const SERVICE_STATUS status = serviceStatus(program.name());
    QCOMPARE(int(status.dwCurrentState), int(startAgain ? SERVICE_RUNNING : SERVICE_STOPPED));
    QCOMPARE(int(status.dwWin32ExitCode), 0);
    if (!startAgain) {
        // A reinstalled service has a new configuration that names no run yet. In the "stopped"
        // row the configuration file was not touched, so it still names the old run.
        QCOMPARE(launchOf(program.name()), change == QLatin1String("reinstalled") ? QString() : launch);
        QCOMPARE(channelFolders(), QStringList());
        QCOMPARE(program.log(), (QStringList{"start", "stop"}));
        // Another start and stop would wait through the long delay again, so the slow row ends
        // here, with the service stopped.
        if (stopDelay > 0)
            return;
        QVERIFY(controller.start());
    }
    QVERIFY(controller.isRunning());
    // The new run has the same settings and so the same three seconds of clean-up, for which
    // stop() may not wait to the end. For that row a false result is accepted, and the checks
    // after it wait for the process to go.
    QVERIFY(controller.stop() || startAgain);
    QTRY_VERIFY_WITH_TIMEOUT(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty(), waitMs);
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    // Each run started and stopped once; the old run's stop may come after
    // the new run's start.
    QStringList log = program.log();
    log.sort();
    QCOMPARE(log, (QStringList{"start", "start", "stop", "stop"}));
}

void tst_Services::killedStarterLeavesNoChannel()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    // A starter (the program started by hand) is killed as soon as it has
    // made its run's channel, before it records the run; when the kill comes
    // too late, the run is stopped and the starter tried again.
    QString abandoned;
    for (int attempt = 0; attempt < 20 && abandoned.isEmpty(); ++attempt) {
        const ZPPlatform::Descriptor watch(::inotify_init1(IN_CLOEXEC));
        // The watch has to stand before the starter runs, or the folder's creation could go unseen
        // and the wait would use up its whole time.
        QVERIFY(::inotify_add_watch(watch.fd(), QFile::encodeName(databasePath(QString())).constData(),
                                    IN_CREATE | IN_ONLYDIR) >= 0);
        QProcess starter;
        starter.start(program.path(), QStringList());
        QVERIFY(starter.waitForStarted());
        // The channel's name carries the run's mark, so it can be compared below with what the
        // configuration holds after the kill.
        const QString channel = nextChannelFolder(watch.fd(), waitMs);
        ::kill(pid_t(starter.processId()), SIGKILL);
        QVERIFY(starter.waitForFinished());
        QVERIFY(!channel.isEmpty());
        // Equal names mean that the starter got as far as recording its run. Different ones mean
        // that the configuration still names no run, or the run of an earlier attempt, and this
        // folder is left without an owner.
        if (launchOf(program.name()) + QStringLiteral(".channel") != channel) {
            abandoned = channel;
            break;
        }
        // The recorded run may go on without its starter. It is waited out and stopped, and its
        // log removed, so that the next attempt begins with a stopped service and the log at the
        // end shows the last run alone.
        QTRY_VERIFY_WITH_TIMEOUT(serviceState(program.name()) != SERVICE_START_PENDING, waitMs);
        QtServiceController controller(program.name());
        if (controller.isRunning())
            QVERIFY(controller.stop());
        QFile::remove(program.logPath());
    }
    // How far the starter gets before the kill depends on the host's scheduling, so missing the
    // moment 20 times skips the test and does not fail it.
    if (abandoned.isEmpty())
        QSKIP("The starter was never killed before it recorded its run");
    QVERIFY(channelFolders().contains(abandoned));

    // The next start removes what the dead starter left, and no process of
    // its run ever started the service.
    QtServiceController controller(program.name());
    QVERIFY(controller.start());
    // The list has exactly one entry, the new run's folder, so the abandoned one is gone already
    // when start() returns.
    QCOMPARE(channelFolders(), QStringList{launchOf(program.name()) + QStringLiteral(".channel")});
    QVERIFY(controller.stop());
    QCOMPARE(channelFolders(), QStringList());
    QCOMPARE(program.log(), (QStringList{"start", "stop"}));
    QTRY_VERIFY_WITH_TIMEOUT(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty(), waitMs);
}

void tst_Services::startCutBetweenItsRecords()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    // What a starter killed after recording the run's configuration and
    // before its state leaves: the configuration names a run that the
    // stopped state does not.
    QFile entry(databasePath(serviceKey(program.name()) + QStringLiteral(".service")));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The whole configuration is read before the file is truncated, and written back with one
    // value changed, so the entry stays valid in every other respect.
    QJsonObject configuration = QJsonDocument::fromJson(entry.readAll()).object();
    entry.close();
    configuration.insert(QStringLiteral("launch"), QStringLiteral("5eedf00d5eedf00d"));
    const QByteArray cut = QJsonDocument(configuration).toJson(QJsonDocument::Compact);
    QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate) && entry.write(cut) == cut.size());
    entry.close();

    // The service is stopped, not damaged, and starts.
    const SERVICE_STATUS status = serviceStatus(program.name());
    QCOMPARE(int(status.dwCurrentState), int(SERVICE_STOPPED));
    QCOMPARE(int(status.dwWin32ExitCode), 0);
    QtServiceController controller(program.name());
    QVERIFY(controller.start());
    QVERIFY(controller.stop());
    QCOMPARE(program.log(), (QStringList{"start", "stop"}));
}

void tst_Services::monitor_data()
{
    QTest::addColumn<bool>("installedFirst");
    QTest::newRow("not installed") << false;
    QTest::newRow("installed") << true;
}

// The expected list grows step by step and is compared whole each time, so a repeated or missing
// report fails at the step that caused it. Starting without the service it ends as 256, 128, 1, 2,
// 4, 3, 1, 256: not installed, installed, stopped, start pending, running, stop pending, stopped,
// not installed. With the service installed first, the leading 256 is absent.
void tst_Services::monitor()
{
    QFETCH(bool, installedFirst);

    ServiceProgram program;
    if (installedFirst)
        bringTo(program, QStringLiteral("installed"));
    StatusCollector collector;
    // Ends its watch before the collector goes, on every way out.
    auto controller = std::make_unique<QtServiceController>(program.name());
    collector.watch(controller.get());
    controller->monitorStatus();
    // The first status comes at once, on the caller's thread.
    QCOMPARE(collector.statuses().value(0), installedFirst ? 128 : 256);

    QList<int> expected{installedFirst ? 128 : 256};
    if (!installedFirst) {
        QCOMPARE(program.run({QStringLiteral("-i")}).exitCode, 0);
        expected << 128;
    }
    // The watch of the service reports the state it finds, then each change.
    expected << SERVICE_STOPPED;
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(), expected, waitMs);
    // Counted while both of the controller's watching threads run: the one for the installation
    // and the one for the service itself. The two later counts are relative to this number.
    const int watchingThreads = threadCount();

    QVERIFY(controller->start());
    expected << SERVICE_START_PENDING << SERVICE_RUNNING;
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(), expected, waitMs);
    QVERIFY(controller->stop());
    expected << SERVICE_STOP_PENDING << SERVICE_STOPPED;
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(), expected, waitMs);

    QVERIFY(controller->uninstall());
    expected << 256;
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(), expected, waitMs);
    // The service's watch has ended with it.
    QTRY_COMPARE_WITH_TIMEOUT(threadCount(), watchingThreads - 1, waitMs);

    QElapsedTimer timer;
    timer.start();
    // Destroying the controller must end the remaining watch promptly. Five seconds leave room for
    // a busy host and still show a destructor that waits for a timeout or for the next change.
    controller.reset();
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Two fewer than while both watched. "At most" allows for some other thread of the process
    // having ended meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= watchingThreads - 2, waitMs);
}

void tst_Services::monitorIgnoresOtherServices()
{
    ServiceProgram watched;
    bringTo(watched, QStringLiteral("running"));
    StatusCollector collector;
    QtServiceController controller(watched.name());
    collector.watch(&controller);
    controller.monitorStatus();
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(), (QList<int>{128, SERVICE_RUNNING}), waitMs);

    // The other name begins with the whole name of the watched service, so a watcher that compared
    // only the beginning would report this service's changes as well.
    ServiceProgram other({{QStringLiteral("name"), QStringLiteral("Zepharo Service(v3) helper")}});
    QCOMPARE(other.run({QStringLiteral("-i")}).exitCode, 0);
    QtServiceController otherController(other.name());
    QVERIFY(otherController.start());
    QVERIFY(otherController.stop());
    QVERIFY(otherController.uninstall());
    // A change of the watched service after them shows that they went by.
    QVERIFY(controller.pause());
    QVERIFY(controller.stop());
    // The pause leaves no entry in the list, as this controller's statuses do not include it; the
    // stop after it does. The list has no room for the other service's start and stop.
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(),
                              (QList<int>{128, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}), waitMs);
}

void tst_Services::platformController()
{
    // The platform controller looks for the program at the fixed path in Consts, which lies in the
    // application's folder, so the program is put there and not in a folder of its own. Whatever
    // is there from before is removed first.
    const QString folder = QCoreApplication::applicationDirPath();
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
    OperationResults results;
    FinishedController controller;
    // Signal and slot are matched by the text of their parameter lists, so both must spell the
    // types alike, as Enums::ServiceOperationStatus without its namespace.
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    connect(&controller, SIGNAL(statusChanged(Enums::ServiceStatus, Enums::ServiceStatus)),
            &results, SLOT(onStatusChanged(Enums::ServiceStatus, Enums::ServiceStatus)));

    // No program: nothing happens.
    controller.installService();
    QVERIFY(!controller.isRunning());

    controller.monitorStatus();
    // The first change starts from 0, the status before anything was known, and goes to 256, not
    // installed.
    QTRY_COMPARE_WITH_TIMEOUT(results.changes, (QList<QPair<int, int>>{{0, 256}}), waitMs);

    ServiceProgram program(QVariantMap(), folder);
    QCOMPARE(program.path(), ZPCore::Consts::zpServiceFilePath);
    controller.installService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results, QList<int>{Enums::InstallSucceeded}, waitMs);
    QVERIFY(controller.serviceIsInstalled());
    QTRY_COMPARE_WITH_TIMEOUT(results.changes,
                              (QList<QPair<int, int>>{{0, 256}, {256, 128}, {128, 1}}), waitMs);

    controller.startService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results, (QList<int>{Enums::InstallSucceeded, Enums::StartSucceeded}), waitMs);
    QVERIFY(controller.serviceIsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(results.changes.last(), qMakePair(2, 4), waitMs);

    controller.stopService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 3, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StopSucceeded));
    QVERIFY(!controller.serviceIsRunning());

    // Stopping a stopped service is an operation of its own that fails; it still reports exactly
    // one result, so the count of results tells when each operation is over.
    controller.stopService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 4, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StopFailed));

    // Installed already: only started, the program is not asked to install.
    QFile::remove(program.path());
    // With the program gone, an attempt to install would have given InstallFailed. StartFailed
    // shows that the install step was left out because the service is installed.
    controller.installAndStartService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 5, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StartFailed));
    ServiceProgram restored(QVariantMap(), folder);
    controller.installAndStartService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 6, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StartSucceeded));

    controller.startService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 7, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StartFailed));
    QVERIFY(QtServiceController(ZPCore::Consts::zpServiceName).stop());
    QVERIFY(QtServiceController(ZPCore::Consts::zpServiceName).uninstall());

    // Now the service is gone and both steps are made, but there is one result for the two: the
    // size goes from 7 to 8, and the last entry is the start's.
    controller.installAndStartService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 8, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StartSucceeded));
    QTRY_COMPARE_WITH_TIMEOUT(results.changes.last(), qMakePair(2, 4), waitMs);
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
}

// The second and third calls come while the first operation still runs and are dropped, not
// queued: one result arrives, and the service runs although a stop was asked for. Callers have to
// wait for a result before they ask for the next operation.
void tst_Services::platformControllerBusy()
{
    ServiceProgram program(QVariantMap(), QCoreApplication::applicationDirPath());
    bringTo(program, QStringLiteral("installed"));
    OperationResults results;
    FinishedController controller;
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    controller.startService();
    controller.stopService();
    controller.installService();
    // The wait blocks this thread, so the queued result is delivered only afterwards, while the
    // QTRY check below processes events.
    QVERIFY(controller.wait(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(results.results, QList<int>{Enums::StartSucceeded}, waitMs);
    QVERIFY(controller.serviceIsRunning());
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
}

// A slash is not allowed in a service name, so the program itself starts but its installation
// fails.
void tst_Services::platformControllerInstallFails()
{
    ServiceProgram program({{QStringLiteral("name"), QStringLiteral("bad/name")}},
                           QCoreApplication::applicationDirPath());
    OperationResults results;
    FinishedController controller;
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    controller.installService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results, QList<int>{Enums::InstallFailed}, waitMs);
    // The result can arrive shortly before the operation's thread has ended, and a request made in
    // between would be dropped as busy, as platformControllerBusy() shows.
    controller.wait();
    controller.installAndStartService();
    // A failed install ends the combined operation: its one result is InstallFailed, and no start
    // is tried.
    QTRY_COMPARE_WITH_TIMEOUT(results.results, (QList<int>{Enums::InstallFailed, Enums::InstallFailed}), waitMs);
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
}

void tst_Services::badNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("too long") << QString(300, QLatin1Char('n'));
    QTest::newRow("not installed") << QStringLiteral("Nobody's Service");
}

// Names that cannot be valid are treated like the valid name that is not installed in the last
// row: queries give false, empty or the default, and each action is refused without a crash. The
// install at the end takes a program path and does not use the name.
void tst_Services::badNames()
{
    QFETCH(QString, name);
    QtServiceController controller(name);
    QVERIFY(!controller.isInstalled());
    QVERIFY(!controller.isRunning());
    QVERIFY(controller.serviceFilePath().isEmpty());
    QVERIFY(controller.serviceDescription().isEmpty());
    QCOMPARE(controller.startupType(), QtServiceController::StartManually);
    QVERIFY(!controller.start());
    QVERIFY(!controller.stop());
    QVERIFY(!controller.pause());
    QVERIFY(!controller.resume());
    QVERIFY(!controller.sendCommand(1));
    QVERIFY(!controller.uninstall());
    QVERIFY(!QtServiceController::install(QStringLiteral("/nonexistent/zpservice.exe")));
}

void tst_Services::binaryGone()
{
    auto program = std::make_unique<ServiceProgram>();
    bringTo(*program, QStringLiteral("installed"));
    const QString path = program->path();
    // Destroying the object deletes its temporary folder and the program in it, while the
    // configuration in the platform root still names the path. The path was copied before for that
    // reason.
    program.reset();
    QtServiceController controller(ZPCore::Consts::zpServiceName);
    QVERIFY(controller.isInstalled());
    QCOMPARE(controller.serviceFilePath(), path);
    QVERIFY(!controller.start());
    QVERIFY(!controller.isRunning());
    // A failed start must leave the state at stopped and not at a pending one, and the entry must
    // still be removable.
    QCOMPARE(serviceState(controller.serviceName()), int(SERVICE_STOPPED));
    QVERIFY(controller.uninstall());
}

void tst_Services::concurrentManagers()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    // Two manager processes start (by hand, without a switch) and stop the
    // one service in a loop at the same time.
    const QString loop = QStringLiteral("for i in $(seq 8); do \"$1\"; \"$1\" -t; done 2>/dev/null");
    QProcess first;
    QProcess second;
    first.start(QStringLiteral("bash"), {QStringLiteral("-c"), loop, QStringLiteral("loop"), program.path()});
    second.start(QStringLiteral("bash"), {QStringLiteral("-c"), loop, QStringLiteral("loop"), program.path()});
    QVERIFY(first.waitForFinished(120000));
    QVERIFY(second.waitForFinished(120000));

    QtServiceController controller(program.name());
    QVERIFY(controller.isInstalled());
    // Which loop came last is open, so the service may still run after both have ended.
    if (controller.isRunning())
        QVERIFY(controller.stop());
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    QTRY_VERIFY_WITH_TIMEOUT(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty(), waitMs);
    // Each run of the service started and stopped once, one after the other.
    const QStringList log = program.log();
    QVERIFY(!log.isEmpty());
    // Lines at even places must be starts and those at odd places stops. Two runs that overlapped
    // would show as two starts in a row.
    for (int i = 0; i < log.size(); ++i)
        QCOMPARE(log.at(i), QString(i % 2 ? QStringLiteral("stop") : QStringLiteral("start")));
    QVERIFY(controller.start());
    QVERIFY(controller.stop());
}

// `place` is a path below the platform root, with %KEY% for the service's key. `afterInstall`
// tells whether the plant comes before or after the installation; entries of the service itself
// exist only after it, so planting them earlier tests the making of a new entry, as in the row for
// a new service's state.
void tst_Services::hostileTree_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("plant");
    QTest::addColumn<bool>("afterInstall");
    QTest::addColumn<bool>("installs");
    QTest::addColumn<bool>("runs");

    const QString file = QStringLiteral("link to a file");
    const QString folder = QStringLiteral("link to a folder");
    const QString fifo = QStringLiteral("fifo");
    // A link to a file points at a copy, outside, of what lay there. What the
    // service's program sees: whether it installs, and whether it starts and
    // stops. Damaged entries are refused, shared files that cannot be had are
    // done without.
    QTest::newRow("the database, a link") << "services" << folder << false << false << false;
    QTest::newRow("the lock, a link") << "services/lock" << file << false << true << true;
    QTest::newRow("the lock, a FIFO") << "services/lock" << fifo << false << true << true;
    QTest::newRow("the journal, a link") << "services/journal" << file << false << true << true;
    QTest::newRow("the journal, a FIFO") << "services/journal" << fifo << false << true << true;
    QTest::newRow("the configuration, a link") << "services/%KEY%.service" << file << true << true << false;
    QTest::newRow("the configuration, a FIFO") << "services/%KEY%.service" << fifo << true << true << false;
    QTest::newRow("the configuration's new copy, a link") << "services/%KEY%.service.new" << file << true << true
                                                          << true;
    QTest::newRow("the state, a link") << "services/%KEY%.state" << file << true << true << false;
    QTest::newRow("the state, a FIFO") << "services/%KEY%.state" << fifo << true << true << false;
    QTest::newRow("the state of a new service, a link") << "services/%KEY%.state" << file << false << false
                                                        << false;
    QTest::newRow("the program's output, a link") << "services/%KEY%.out" << file << true << true << true;
    QTest::newRow("the program's output, a FIFO") << "services/%KEY%.out" << fifo << true << true << true;
    QTest::newRow("the event log, a link") << "EventLog" << folder << false << true << true;
    QTest::newRow("the event log's file, a link") << "EventLog/Application.log" << file << false << true << true;
    QTest::newRow("the event log's file, a FIFO") << "EventLog/Application.log" << fifo << false << true << true;
}

void tst_Services::hostileTree()
{
    QFETCH(QString, place);
    QFETCH(QString, plant);
    QFETCH(bool, afterInstall);
    QFETCH(bool, installs);
    QFETCH(bool, runs);

    QTemporaryDir outside;
    QFile precious(outside.filePath(QStringLiteral("precious")));
    // Written and closed before the planting, so its bytes are on disk when a link begins to point
    // at it.
    QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious\n") == 9);
    precious.close();
    QVERIFY(QDir(outside.path()).mkdir(QStringLiteral("folder")));

    ServiceProgram program;
    const QString path = ZPPlatform::platformRoot() + QLatin1Char('/')
        + place.replace(QLatin1String("%KEY%"), serviceKey(program.name()));
    // Declared after `outside`, so the plant is taken away and the original put back while the
    // folder outside still exists.
    std::unique_ptr<Plant> planted;
    QByteArray preciousContents;
    const auto plantIt = [&] {
        planted = std::make_unique<Plant>(path, plant, outside.path());
        // Read after the planting, because Plant may have replaced the file with a copy of what
        // lay at the path. That copy is what must stay unchanged to the end.
        preciousContents = fileContents(precious.fileName());
        return planted->isValid();
    };
    if (!afterInstall)
        QVERIFY(plantIt());
    // Every step ends by itself: nothing waits on a FIFO.
    const RunResult installed = program.run({QStringLiteral("-i")});
    // An exit code of -1 would mean that the program hung for a minute or crashed; a refusal with
    // any other code is fine, and is judged in the next line.
    QVERIFY(installed.exitCode != -1);
    QCOMPARE(installed.exitCode == 0, installs);
    if (afterInstall)
        QVERIFY(plantIt());
    const RunResult started = program.run({});
    QVERIFY(started.exitCode != -1);
    QCOMPARE(started.exitCode == 0, runs);
    if (runs) {
        QCOMPARE(program.run({QStringLiteral("-t")}).exitCode, 0);
        QCOMPARE(program.log(), (QStringList{"start", "stop"}));
    }
    // The uninstall may succeed or be refused, depending on the plant; it has to end by itself in
    // either case.
    QVERIFY(program.run({QStringLiteral("-u")}).exitCode != -1);

    // Nothing outside the platform root was read into, written or made.
    QCOMPARE(fileContents(precious.fileName()), preciousContents);
    // QDir::System makes the listing include FIFOs, sockets and broken links, which it would
    // otherwise leave out.
    QCOMPARE(QDir(outside.filePath(QStringLiteral("folder"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                                       | QDir::System),
             QStringList());
}

// The records name this test's own process with its true start time, so it is alive and identified
// correctly, and the one thing wrong is what the row's name says. The service was just installed,
// so its configuration names no run: an empty launch mark agrees with it, and "1234" does not. The
// state 9 lies beyond SERVICE_PAUSED, which is 7.
void tst_Services::damagedState_data()
{
    QTest::addColumn<QByteArray>("state");

    const qint64 self = QCoreApplication::applicationPid();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << stateBytes(SERVICE_STOPPED, 0, 0, false, QByteArray()).left(20);
    QTest::newRow("longer than a record") << stateBytes(SERVICE_STOPPED, 0, 0, false, QByteArray()) + "more";
    QTest::newRow("a state out of range") << stateBytes(9, self, ownStartTime(), true, QByteArray());
    QTest::newRow("running, with a live process that never connected")
        << stateBytes(SERVICE_RUNNING, self, ownStartTime(), false, QByteArray());
    QTest::newRow("running, of another run") << stateBytes(SERVICE_RUNNING, self, ownStartTime(), true, "1234");
    QTest::newRow("stopped, with a process") << stateBytes(SERVICE_STOPPED, self, ownStartTime(), false,
                                                           QByteArray());
}

void tst_Services::damagedState()
{
    QFETCH(QByteArray, state);

    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    QFile file(databasePath(serviceKey(program.name()) + QStringLiteral(".state")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(state) == state.size());
    file.close();

    // A stopped service that reports the damage: it cannot be started, and a
    // stop finds it not running.
    const SERVICE_STATUS status = serviceStatus(program.name());
    QCOMPARE(int(status.dwCurrentState), int(SERVICE_STOPPED));
    QCOMPARE(int(status.dwWin32ExitCode), int(ERROR_FILE_CORRUPT));
    QtServiceController controller(program.name());
    QVERIFY(!controller.isRunning());
    OpenedService service(program.name(), SERVICE_START | SERVICE_STOP);
    // The start and the stop are refused with different errors: the start names the damage, while
    // the stop sees a service that is not active. Each error is read directly after its call.
    QVERIFY(!api().start(service.handle(), 0, nullptr));
    QCOMPARE(int(GetLastError()), int(ERROR_FILE_CORRUPT));
    SERVICE_STATUS stopped;
    QVERIFY(!api().control(service.handle(), SERVICE_CONTROL_STOP, &stopped));
    QCOMPARE(int(GetLastError()), int(ERROR_SERVICE_NOT_ACTIVE));
    QVERIFY(program.log().isEmpty());
    // The record stays as it is until the service is deleted.
    QCOMPARE(fileContents(file.fileName()), state);
    QVERIFY(controller.uninstall());
    QVERIFY(!controller.isInstalled());
    QVERIFY(!file.exists());
}

void tst_Services::uninstallByAnotherUser()
{
    OtherUser other;
    if (!otherUser(&other))
        QSKIP("Acting as another user (nobody) needs root");
    // A platform root and a program that every user can read.
    QTemporaryDir shared;
    // A temporary folder is made for its owner alone; reading and entering it must be allowed to
    // others before another user can reach the program and the root inside it.
    QVERIFY(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                     | QFileDevice::ExeOther));
    ServiceProgram program(QVariantMap(), shared.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The root is passed through the environment of each child, as this process keeps its own
    // platform root.
    environment.insert(QStringLiteral("ZPCORE_PLATFORM_ROOT"), shared.filePath(QStringLiteral("root")));
    const auto run = [&program, &environment](const QStringList &arguments, const OtherUser *user) {
        std::unique_ptr<QProcess> process(user ? new OtherUserProcess(*user) : new QProcess);
        process->setProcessEnvironment(environment);
        return program.run(arguments, process.get());
    };
    // A harmless switch tried first tells a host where the other user cannot run the program at
    // all from a refused uninstall.
    if (run({QStringLiteral("-h")}, &other).exitCode != 0)
        QSKIP("The other user cannot run the program here (the build folder is not readable to it)");

    QCOMPARE(run({QStringLiteral("-i")}, nullptr).exitCode, 0);
    const QStringList files = QDir(shared.filePath(QStringLiteral("root/services"))).entryList(QDir::Files);
    const RunResult uninstalled = run({QStringLiteral("-u")}, &other);
    QCOMPARE(uninstalled.out, QByteArray());
    QCOMPARE(uninstalled.err, QByteArray("The service Zepharo Service(v3) could not be uninstalled\n"));
    QCOMPARE(uninstalled.exitCode, 255);
    // The refused uninstall must leave the same files behind, and the owner must still be able to
    // uninstall afterwards, which the last line shows.
    QCOMPARE(QDir(shared.filePath(QStringLiteral("root/services"))).entryList(QDir::Files), files);
    QVERIFY(run({QStringLiteral("-v")}, nullptr).out.endsWith("is installed and not running\n\n"));
    QCOMPARE(run({QStringLiteral("-u")}, nullptr).exitCode, 0);
}

void tst_Services::channelOfAnotherUser()
{
    OtherUser other;
    if (!otherUser(&other))
        QSKIP("Acting as another user (nobody) needs root");
    // As in dispatcherFailureIsLogged(), the delay leaves time between the recording of the run
    // and the service's connection, here for the other user to act in.
    ServiceProgram program({{QStringLiteral("startDelay"), 3000}});
    bringTo(program, QStringLiteral("installed"));
    bool started = false;
    JoinedThread starter([&program, &started] { started = QtServiceController(program.name()).start(); });
    QTRY_VERIFY_WITH_TIMEOUT(!launchOf(program.name()).isEmpty(), waitMs);

    // Another user, knowing the run's mark from the database, takes what it
    // can before the service connects: an abstract socket name made from the
    // mark, and the channel's place in the database.
    const QByteArray launch = launchOf(program.name()).toLatin1();
    // Names and addresses are prepared before the fork. The starter's thread runs at that moment
    // and does not exist in the child, so a heap lock it held would stay locked there; the child
    // therefore works with ready buffers and system calls.
    const QByteArray database = QFile::encodeName(databasePath(QString()));
    const QByteArray channel = launch + ".channel";
    const QByteArray socketPath = channel + "/control";
    sockaddr_un abstract = {};
    abstract.sun_family = AF_UNIX;
    const QByteArray abstractName = "zpcore-service-" + launch;
    // The first byte of sun_path stays zero, which puts the name in Linux's abstract namespace.
    // The length handed to bind() counts the family, that zero byte and the name, as an abstract
    // name has no terminator.
    std::memcpy(abstract.sun_path + 1, abstractName.constData(), size_t(abstractName.size()));
    const socklen_t abstractLength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    sockaddr_un inChannel = {};
    inChannel.sun_family = AF_UNIX;
    QVERIFY(size_t(socketPath.size()) < sizeof inChannel.sun_path);
    // The path is relative to the database folder, into which the child changes first. The full
    // path could be longer than sun_path holds.
    std::memcpy(inChannel.sun_path, socketPath.constData(), size_t(socketPath.size()));
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t taker = ::fork();
    if (taker == 0) {
        if (!becomeOtherUser(other))
            ::_exit(1);
        // The results of these calls are not checked, since a refusal is a good outcome as well:
        // the test asks only whether the service works after the other user has tried.
        const int first = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::bind(first, reinterpret_cast<const sockaddr *>(&abstract), abstractLength);
        ::listen(first, 1);
        if (::chdir(database.constData()) == 0) {
            ::mkdir(channel.constData(), 0777);
            const int second = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ::bind(second, reinterpret_cast<const sockaddr *>(&inChannel), sizeof inChannel);
            ::listen(second, 1);
        }
        const char done = 1;
        // The byte tells the parent that the attempts are over. The child then sleeps with its
        // sockets open, so that what it took stays taken until it is killed.
        if (::write(ready[1], &done, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char done = 0;
    // The parent has closed its own writing end, so if the child dies early the read returns 0
    // instead of waiting without end.
    const bool took = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    // The thread and the child are both collected before the first check that may return, so a
    // failed test leaves no process holding the names.
    starter.join();
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
    QVERIFY(took);

    // The service runs and answers its own user all the same.
    QVERIFY(started);
    QtServiceController controller(program.name());
    QVERIFY(controller.pause());
    QVERIFY(controller.stop());
    QCOMPARE(program.log(), (QStringList{"start", "pause", "stop"}));
}

// A service program whose database lies on a small disk. Changes are made
// by a child copy of the test, as the database's folder is fixed for the
// life of a process.
class DatabaseOnSmallDisk
{
public:
    // Only the platform root lies on the small disk. The program, its settings and its log stay in
    // their own temporary folder, so a full disk does not keep the service from running or
    // logging.
    explicit DatabaseOnSmallDisk(const ZPTest::SmallDisk &disk)
        : m_folder(disk.path() + QStringLiteral("/services"))
        , m_environment(QProcessEnvironment::systemEnvironment())
    {
        m_environment.insert(QStringLiteral("ZPCORE_PLATFORM_ROOT"), disk.path());
    }

    const ServiceProgram &program() const { return m_program; }
    QString folder() const { return m_folder; }

    // Hides the platform root in the environment, so tests on the small disk must run the program
    // through this and not through program().run(), which would use the test's own root.
    RunResult run(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        return m_program.run(arguments, &process);
    }

    // What the child printed of the change, or nothing when it failed.
    QByteArray change(const QString &operation, const QString &service) const
    {
        QProcess child;
        child.setProcessEnvironment(m_environment);
        // Together with the program's own name these are five arguments, the count that main()
        // checks before it takes this branch. A child that times out, or that could not open the
        // service, gives an empty answer, which equals none of the expected ones.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--change-service"), operation, service, m_program.path()});
        return child.waitForFinished(waitMs) && child.exitCode() == 0 ? child.readAllStandardOutput()
                                                                     : QByteArray();
    }

    // The database's files, without the lock, the programs' output and
    // those left out.
    QMap<QString, QByteArray> files(const QStringList &leftOut = QStringList()) const
    {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name != QLatin1String("lock") && !name.endsWith(QLatin1String(".out")) && !leftOut.contains(name))
                files.insert(name, fileContents(m_folder + QLatin1Char('/') + name));
        }
        return files;
    }

private:
    ServiceProgram m_program;
    QString m_folder;
    QProcessEnvironment m_environment;
};

void tst_Services::fullDisk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("service");

    const QString installed = ZPCore::Consts::zpServiceName;
    QTest::newRow("start") << QStringLiteral("start") << installed;
    QTest::newRow("description changed") << QStringLiteral("describe") << installed;
    QTest::newRow("another service installed") << QStringLiteral("install") << QStringLiteral("Zepharo Other");
}

// A change the disk has no room for is refused as such and leaves the
// database as it was, for everything to work once there is room again.
void tst_Services::fullDisk()
{
    QFETCH(QString, operation);
    QFETCH(QString, service);

    ZPTest::SmallDisk disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    // Declared after the disk, so it runs first: the services on the disk are reset while the disk
    // is still there, also when a check returns early.
    const auto reset = qScopeGuard([&disk] { ZPTest::resetServices(disk.path()); });
    const DatabaseOnSmallDisk database(disk);
    const auto runProgram = [&database](const QStringList &arguments) { return database.run(arguments); };
    const auto change = [&](const QString &expected) {
        // The child ends its line with a newline, so the whole output is compared. A refusal reads
        // "0 112", as ERROR_DISK_FULL is 112.
        return database.change(operation, service) == expected.toLatin1() + '\n';
    };
    // The database's own files, without the journal every change keeps.
    const auto databaseFiles = [&database] { return database.files({QStringLiteral("journal")}); };

    QCOMPARE(runProgram({QStringLiteral("-i")}).exitCode, 0);
    const QMap<QString, QByteArray> before = databaseFiles();
    QVERIFY(disk.fill());
    QVERIFY(change(QStringLiteral("0 %1").arg(ERROR_DISK_FULL)));
    QCOMPARE(databaseFiles(), before);
    QVERIFY(runProgram({QStringLiteral("-v")}).out.endsWith("is installed and not running\n\n"));

    disk.release();
    // The same change is made again with room on the disk, which shows that the failed attempt
    // left nothing in its way.
    QVERIFY(change(QStringLiteral("1 0")));
    if (operation == QLatin1String("start")) {
        QVERIFY(runProgram({QStringLiteral("-v")}).out.endsWith("is installed and running\n\n"));
        QCOMPARE(runProgram({QStringLiteral("-t")}).exitCode, 0);
    }
    // Also reached by the rows that did not start the service, for which it holds at once; after a
    // start and a stop it may take a moment.
    QTRY_VERIFY_WITH_TIMEOUT(runProgram({QStringLiteral("-v")}).out.endsWith("is installed and not running\n\n"),
                             waitMs);
    QCOMPARE(runProgram({QStringLiteral("-u")}).exitCode, 0);
    QVERIFY(runProgram({QStringLiteral("-v")}).out.endsWith("is not installed and not running\n\n"));
}

// A record the disk has no room for is refused as such, and none of it stays.
void tst_Services::eventLogOnFullDisk()
{
    ZPTest::SmallDisk disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    disk.makePlatformRoot();
    HANDLE source = api().registerEventSource(nullptr, L"Zepharo Test");
    QVERIFY(source);
    const auto deregister = qScopeGuard([source] { api().deregisterEventSource(source); });
    // Longer than a page, so that it cannot fit in what the log's last page has left.
    const auto report = [source](wchar_t fill) {
        // 6000 characters against a page of 4096 bytes: even if the log's last page were nearly
        // empty, the record needs at least one new page, which the full disk cannot give.
        const std::wstring text(6000, fill);
        LPCWSTR strings[] = {text.c_str()};
        return api().reportEvent(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
    };

    QVERIFY(report(L'a'));
    const QString log = disk.path() + QStringLiteral("/EventLog/Application.log");
    const QByteArray before = fileContents(log);
    QVERIFY(disk.fill());
    QVERIFY(!report(L'b'));
    QCOMPARE(int(GetLastError()), int(ERROR_DISK_FULL));
    // Byte for byte the same, so the part of the record that did fit into the last page has been
    // taken away again.
    QCOMPARE(fileContents(log), before);

    disk.release();
    QVERIFY(report(L'c'));
    const QByteArray after = fileContents(log);
    QVERIFY(after.startsWith(before));
    // The third record follows the first directly or after its own heading, with its text whole.
    // The different letters tell the records apart in the file.
    QVERIFY(after.mid(before.size()).contains(QByteArray(6000, 'c') + '\n'));
}

// `freePages` is the room left on the otherwise full disk, in pages of 4096 bytes, and `answer`
// the line that the child prints. The pause succeeds for its caller, "1 0", while the two changes
// of the service list are refused.
void tst_Services::journalOnFullDisk_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("freePages");
    QTest::addColumn<QString>("answer");

    const QString running = ZPCore::Consts::zpServiceName;
    const QString diskFull = QStringLiteral("0 %1").arg(ERROR_DISK_FULL);
    // Changes made in place, which take no room but for their record. The
    // pause reaches the service, whose report of it is refused.
    QTest::newRow("state reported") << QStringLiteral("pause") << running << 0 << QStringLiteral("1 0");
    QTest::newRow("running service marked for deletion") << QStringLiteral("delete") << running << 0 << diskFull;
    // Room for the new service's files, none for its record.
    QTest::newRow("another service installed") << QStringLiteral("install") << QStringLiteral("Zepharo Other") << 2
                                               << diskFull;
}

// A change whose journal record the disk has no room for is refused with the
// cause: the database keeps what watchers know of, and the journal takes no
// part of the record.
void tst_Services::journalOnFullDisk()
{
    QFETCH(QString, operation);
    QFETCH(QString, service);
    QFETCH(int, freePages);
    QFETCH(QString, answer);

    ZPTest::SmallDisk disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    const auto reset = qScopeGuard([&disk] { ZPTest::resetServices(disk.path()); });
    const DatabaseOnSmallDisk database(disk);
    const ServiceProgram &program = database.program();
    const auto runProgram = [&database](const QStringList &arguments) { return database.run(arguments); };
    const auto change = [&database](const QString &operation, const QString &service) {
        return database.change(operation, service);
    };
    const QString journal = database.folder() + QStringLiteral("/journal");
    const auto databaseFiles = [&database] { return database.files(); };

    QCOMPARE(runProgram({QStringLiteral("-i")}).exitCode, 0);
    QCOMPARE(change(QStringLiteral("start"), program.name()), QByteArray("1 0\n"));
    QVERIFY(runProgram({QStringLiteral("-v")}).out.endsWith("is installed and running\n\n"));
    // A line that readers skip fills the journal's last page but for a few
    // bytes: the next record is cut short by the full disk.
    const qint64 page = 4096;
    QFile file(journal);
    QVERIFY(file.open(QIODevice::Append));
    // Leaves exactly 8 bytes in the last page. With 100 bytes in it, the padding is (8192 - 8 -
    // 100) % 4096 = 3988, which fills it to 4088. With 4090 in it, the padding is 4094, which runs
    // into the next page and again ends at 4088. Taking two pages keeps the number from going
    // below zero.
    const qint64 padding = (2 * page - 8 - file.size() % page) % page;
    // A journal that already ended at byte 4088 of a page would give 0, and the line written below
    // needs at least its newline.
    QVERIFY(padding > 0);
    QCOMPARE(file.write(QByteArray(int(padding - 1), 'x') + '\n'), padding);
    file.close();
    // Taken after the padding and, unlike in fullDisk(), with the journal, so that the comparison
    // also shows that no part of a record was left in it.
    const QMap<QString, QByteArray> before = databaseFiles();
    QFile reserve(disk.path() + QStringLiteral("/reserve"));
    QVERIFY(reserve.open(QIODevice::WriteOnly));
    // The reserve is written before the disk is filled and removed after, so exactly these pages
    // become free: two for the installation, and for the other rows none, as the file is empty.
    QCOMPARE(reserve.write(QByteArray(int(freePages * page), 'r')), freePages * page);
    reserve.close();
    QVERIFY(disk.fill());
    QVERIFY(reserve.remove());

    QCOMPARE(change(operation, service), answer.toLatin1() + '\n');
    QCOMPARE(databaseFiles(), before);

    disk.release();
    QCOMPARE(runProgram({QStringLiteral("-t")}).exitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(runProgram({QStringLiteral("-v")}).out.endsWith("is installed and not running\n\n"),
                             waitMs);
    const QByteArray after = fileContents(journal);
    const QByteArray journalBefore = before.value(QStringLiteral("journal"));
    QVERIFY(after.startsWith(journalBefore));
    // The journal goes on directly behind the padding with a whole record. The first one after
    // there is room again is the stop's: 3 is SERVICE_STOP_PENDING. Left-over bytes of the refused
    // record would stand before it.
    QVERIFY2(after.mid(journalBefore.size()).startsWith("S 3 "), after.mid(journalBefore.size()).constData());
    QCOMPARE(runProgram({QStringLiteral("-u")}).exitCode, 0);
}

// A record that a killed writer left cut short hides no later record from
// watchers.
void tst_Services::cutJournalRecord()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    StateRecorder recorder(program.name());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_RUNNING}, waitMs);
    recorder.takeStates();

    QFile journal(databasePath(QStringLiteral("journal")));
    QVERIFY(journal.open(QIODevice::Append));
    // The beginning of a state record: the letter, the state and the first 6 characters of the
    // name in base64, without the newline that ends a whole one. The next writer's record must
    // still be readable although it follows such a line.
    QVERIFY(journal.write("S 7 " + program.name().toUtf8().toBase64().left(6)) > 0);
    journal.close();

    QtServiceController controller(program.name());
    QVERIFY(controller.pause());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), (QList<int>{SERVICE_PAUSE_PENDING, SERVICE_PAUSED}), waitMs);
    QVERIFY(controller.stop());
    // Only the last state is compared, since the recorder was not emptied after the pause and
    // still holds its two states.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states().value(recorder.states().size() - 1), int(SERVICE_STOPPED), waitMs);
}

// The mark that names a service's run belongs to the service's process: the
// dispatcher takes it out of the environment, so that programs the service
// starts (its own program among them) do not take themselves for the run.
void tst_Services::runMarkNotInherited()
{
    const char variable[] = "ZPCORE_SERVICE_LAUNCH";
    const auto restore = qScopeGuard([&variable] { qunsetenv(variable); });
    // The mark is well formed but names a service that is not installed, so the dispatcher has to
    // fail. It must take the variable away nevertheless.
    qputenv(variable, serviceKey(QStringLiteral("Zepharo Absent")).toLatin1() + ":5eedf00d5eedf00d");
    // The table holds a pointer to writable characters, and static storage keeps the name valid
    // beyond this function, whatever the dispatcher keeps of it.
    static std::wstring name = L"Zepharo Absent";
    // The entry with two null pointers ends the table. The service function is empty because the
    // dispatcher fails before it would be called.
    const SERVICE_TABLE_ENTRYW table[] = {{&name[0], [](DWORD, LPWSTR *) {}}, {nullptr, nullptr}};
    QVERIFY(!api().dispatcher(table));
    QCOMPARE(int(GetLastError()), int(ERROR_SERVICE_NOT_ACTIVE));

    QProcess child;
    // The shell puts the variable's value between the brackets, so "[]" means unset or empty in a
    // child that inherits this process's environment.
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo \"[$%1]\"").arg(QLatin1String(variable))});
    QVERIFY(child.waitForFinished(waitMs));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("[]\n"));
}

// The expected answer is the one given when descriptors suffice. For a start that is an error too,
// because the service already runs; a start that succeeded would mean that the running service had
// been taken for ended.
void tst_Services::askedShortOfDescriptors_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("answer");

    const QString running = QString::number(SERVICE_RUNNING);
    const QString alreadyRunning = QStringLiteral("error:%1").arg(ERROR_SERVICE_ALREADY_RUNNING);
    QTest::newRow("status query") << "query" << "warm" << running;
    QTest::newRow("status query, the process's first") << "query" << "cold" << running;
    QTest::newRow("interrogation") << "interrogate" << "warm" << running;
    QTest::newRow("start of the running service") << "start" << "warm" << alreadyRunning;
    QTest::newRow("start of the running service, the process's first") << "start" << "cold" << alreadyRunning;
    QTest::newRow("status query, another thread using the descriptors up") << "query" << "busy" << running;
    QTest::newRow("interrogation, another thread using the descriptors up") << "interrogate" << "busy" << running;
}

// A controller that runs short of descriptors while it asks about a running
// service gets its answer or the shortage, and the service runs on: it is
// never taken for ended, its channel stays, its run stays held.
void tst_Services::askedShortOfDescriptors()
{
    QFETCH(QString, operation);
    QFETCH(QString, mode);
    QFETCH(QString, answer);

    ServiceProgram program;
    bringTo(program, QStringLiteral("running"));
    const QList<qint64> processes = ZPTest::serviceProcesses(ZPPlatform::platformRoot());
    QCOMPARE(processes.size(), 1);
    const QString channel = launchOf(program.name()) + QStringLiteral(".channel");
    QVERIFY(channelFolders().contains(channel));

    // The switch and three values, five arguments with the program's name, as main() expects. The
    // question is asked in a child, so the shortage of descriptors does not touch the test's own
    // process.
    const QStringList arguments = {QStringLiteral("--asked-short-of-descriptors"), operation, program.name(), mode};
    const QString outOfDescriptors = QStringLiteral("error:%1").arg(ERROR_TOO_MANY_OPEN_FILES);
    if (mode == QLatin1String("busy")) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QStringList answers = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                       Qt::SkipEmptyParts);
        QVERIFY(!answers.isEmpty());
        // The last line is the answer once the shortage is over and must be the right one.
        // takeLast() removes it, which leaves the answers given during the shortage for the loop.
        QCOMPARE(answers.takeLast(), QStringLiteral("last:") + answer);
        for (const QString &got : answers) {
            // Under the shortage, three answers are in order: the right one, too many open files,
            // and no system resources. A stopped state, or an error that says the service is not
            // active, would be the mistake this test looks for.
            if (got != answer && got != outOfDescriptors
                && got != QStringLiteral("error:%1").arg(ERROR_NO_SYSTEM_RESOURCES))
                QFAIL(qPrintable(QStringLiteral("unexpected answer \"%1\" among: %2")
                                         .arg(got, answers.join(QLatin1String(" | ")))));
        }
    } else {
        const QString failure = ZPTest::checkShortOfDescriptors(arguments, answer, outOfDescriptors);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Four things must be as before: the state, the run's channel, the very same process, and a
    // service that still answers its controller's stop.
    QCOMPARE(serviceState(program.name()), int(SERVICE_RUNNING));
    QVERIFY(channelFolders().contains(channel));
    QCOMPARE(ZPTest::serviceProcesses(ZPPlatform::platformRoot()), processes);
    QVERIFY(QtServiceController(program.name()).stop());
    QCOMPARE(program.lastLogLine(), QStringLiteral("stop"));
}

// The two switches make this program the child process of its own tests. They are handled before
// any application object or test exists, so such a child asks its question or makes its one change
// and ends. With other arguments the tests run; the number of arguments is compared first, so
// argv[1] to argv[4] exist when they are read.
int main(int argc, char **argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--asked-short-of-descriptors") == 0)
        return askShortOfDescriptors(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                     QString::fromLocal8Bit(argv[4]));
    if (argc == 5 && qstrcmp(argv[1], "--change-service") == 0)
        return changeService(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                             QString::fromLocal8Bit(argv[4]));
    // The application object is made inside the function passed in, with the arguments that
    // function receives, so applicationDirPath() and applicationFilePath() follow from them. Tests
    // rely on both: one for the program's fixed place, the other to start their children.
    return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) {
        QCoreApplication app(c, v);
        tst_Services test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, c, v);
    });
}

#include "tst_services.moc"
