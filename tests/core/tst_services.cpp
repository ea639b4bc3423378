// The service framework, the controllers and the platform's service manager,
// against the example service program run as real processes.

#include <zpcore/core/consts.h>
#include <zpcore/core/qtservicecontroller.h>
#include <zpcore/core/zpservicecontroller.h>
#include <zpcore/platform/platformroot.h>
#include <zpcore/platform/servicemanager.h>
#include <zpcore/platform/threads.h>

#include <support/programfolder.h>
#include <support/serviceprocesses.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLibrary>
#include <QtCore/QMutex>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

using ZPCore::Enums;

namespace {

const int waitMs = 20000;

// The platform's service functions, looked up as the library does.
struct ServiceApi
{
    ServiceApi()
    {
        QLibrary library(QStringLiteral(ZPCORE_ADVAPI));
        openManager = reinterpret_cast<decltype(openManager)>(library.resolve("OpenSCManagerW"));
        openService = reinterpret_cast<decltype(openService)>(library.resolve("OpenServiceW"));
        close = reinterpret_cast<decltype(close)>(library.resolve("CloseServiceHandle"));
        queryStatus = reinterpret_cast<decltype(queryStatus)>(library.resolve("QueryServiceStatus"));
        queryConfig = reinterpret_cast<decltype(queryConfig)>(library.resolve("QueryServiceConfigW"));
        control = reinterpret_cast<decltype(control)>(library.resolve("ControlService"));
        notify = reinterpret_cast<decltype(notify)>(library.resolve("NotifyServiceStatusChangeW"));
    }
    decltype(&OpenSCManagerW) openManager;
    decltype(&OpenServiceW) openService;
    decltype(&CloseServiceHandle) close;
    decltype(&QueryServiceStatus) queryStatus;
    decltype(&QueryServiceConfigW) queryConfig;
    decltype(&ControlService) control;
    decltype(&NotifyServiceStatusChangeW) notify;
};

ServiceApi &api()
{
    static ServiceApi instance;
    return instance;
}

// A manager and a service handle for one check.
class OpenedService
{
public:
    OpenedService(const QString &name, DWORD access)
    {
        m_manager = api().openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
        const std::wstring wide = name.toStdWString();
        m_service = m_manager ? api().openService(m_manager, wide.c_str(), access) : nullptr;
    }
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
    if (!service.handle() || !api().queryStatus(service.handle(), &status))
        status.dwCurrentState = 0;
    return status;
}

int serviceState(const QString &name)
{
    return int(serviceStatus(name).dwCurrentState);
}

QString serviceAccount(const QString &name)
{
    OpenedService service(name, SERVICE_QUERY_CONFIG);
    std::vector<quint64> buffer(1024);
    DWORD needed = 0;
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buffer.data());
    if (!service.handle() || !api().queryConfig(service.handle(), config, DWORD(buffer.size() * 8), &needed))
        return QStringLiteral("<none>");
    return QString::fromWCharArray(config->lpServiceStartName);
}

// Every state the manager reports for one service, in order, watched on a
// thread of its own with the platform's notifications.
class StateRecorder
{
public:
    explicit StateRecorder(const QString &name)
        : m_name(name)
    {
        m_thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
    }
    ~StateRecorder()
    {
        m_running = false;
        QueueUserAPC([](ULONG_PTR) {}, m_thread, 0);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }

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
        return states;
    }

private:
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
    int exitCode = -1;
};

// The example service program in a folder of its own with its settings.
class ServiceProgram
{
public:
    explicit ServiceProgram(const QVariantMap &settings = QVariantMap(), const QString &folder = QString())
        : m_folder(folder.isEmpty() ? m_dir.path() : folder)
        , m_path(m_folder + QStringLiteral("/zpservice.exe"))
    {
        QFile::remove(m_path);
        QFile::copy(QStringLiteral(ZPCORE_SERVICE_PROGRAM), m_path);
        QFile::remove(logPath());
        QFile::remove(m_folder + QStringLiteral("/service.ini"));
        QSettings ini(m_folder + QStringLiteral("/service.ini"), QSettings::IniFormat);
        for (auto it = settings.begin(); it != settings.end(); ++it)
            ini.setValue(QStringLiteral("service/") + it.key(), it.value());
        m_name = settings.value(QStringLiteral("name"), ZPCore::Consts::zpServiceName).toString();
    }

    QString path() const { return m_path; }
    QString name() const { return m_name; }
    QString logPath() const { return m_folder + QStringLiteral("/service.log"); }

    RunResult run(const QStringList &arguments) const
    {
        QProcess process;
        process.start(m_path, arguments);
        RunResult result;
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        result.exitCode = process.exitCode();
        return result;
    }

    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString lastLogLine() const { return log().value(log().size() - 1); }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
    QString m_name;
};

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
    QList<QPair<int, int>> changes;

public Q_SLOTS:
    void onResult(Enums::ServiceOperationStatus status) { results << int(status); }
    void onStatusChanged(Enums::ServiceStatus before, Enums::ServiceStatus after)
    {
        changes << qMakePair(int(before), int(after));
    }
};

class tst_Services : public QObject
{
    Q_OBJECT

private:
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
    void slowStop();
    void crashedServiceIsStopped();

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
};

void tst_Services::init()
{
    ZPTest::resetServices(ZPPlatform::platformRoot());
}

void tst_Services::cleanup()
{
    ZPTest::resetServices(ZPPlatform::platformRoot());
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
    QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()), int(SERVICE_RUNNING), waitMs);
    if (state == QLatin1String("paused")) {
        QVERIFY(controller.pause());
        QCOMPARE(serviceState(program.name()), int(SERVICE_PAUSED));
    }
}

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
    QTest::newRow("-c 200 sends nothing") << "running" << QStringList{"-c", "200"} << QByteArray() << QByteArray() << 0
                                << "running" << "start";
    QTest::newRow("-p when stopped does nothing") << "installed" << QStringList{"-p"} << QByteArray() << QByteArray() << 0
                                        << "installed" << none;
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
    if (QTest::currentDataTag() == QByteArray("-u when already marked for deletion"))
        QVERIFY(QtServiceController(program.name()).uninstall());

    out.replace("%HELP%", helpText(program.path()));
    out.replace("%PROGRAM%", program.path().toLatin1());
    const RunResult result = program.run(arguments);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, exitCode);

    QtServiceController controller(program.name());
    if (after == QLatin1String("absent"))
        QVERIFY(!controller.isInstalled());
    else if (after == QLatin1String("installed"))
        QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()), int(SERVICE_STOPPED), waitMs);
    else
        QTRY_COMPARE_WITH_TIMEOUT(serviceState(program.name()),
                                  int(after == QLatin1String("paused") ? SERVICE_PAUSED : SERVICE_RUNNING), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(program.lastLogLine(), lastLogLine, waitMs);
}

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
    QVERIFY(QtServiceController(installedAs).isInstalled());
}

void tst_Services::installAccount_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("account");

    QTest::newRow("no account") << QStringList{"-i"} << QString();
    QTest::newRow("a local account gets .\\") << QStringList{"-i", "user", "secret"} << QStringLiteral(".\\user");
    QTest::newRow("a domain account stays") << QStringList{"-i", "corp\\user"} << QStringLiteral("corp\\user");
    QTest::newRow("LocalSystem means none") << QStringList{"-i", "LocalSystem", "secret"} << QString();
    QTest::newRow("an account ending in \\LocalSystem means none")
        << QStringList{"-i", "NT AUTHORITY\\LocalSystem"} << QString();
}

void tst_Services::installAccount()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, account);

    ServiceProgram program;
    QCOMPARE(program.run(arguments).exitCode, 0);
    QCOMPARE(serviceAccount(program.name()), account);
    // The password is not kept anywhere under the platform root.
    QDirIterator files(ZPPlatform::platformRoot(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("secret"), qPrintable(file.fileName()));
    }
}

void tst_Services::runAsProgram()
{
    ServiceProgram program;
    QCOMPARE(program.run({QStringLiteral("-i")}).exitCode, 0);
    QProcess process;
    process.start(program.path(), {QStringLiteral("-e"), QStringLiteral("extra")});
    QVERIFY(process.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(program.lastLogLine(), QStringLiteral("start extra"), waitMs);
    // An ordinary run is not the service, and its log records carry the service's name.
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    QFile eventLog(ZPPlatform::platformRoot() + QStringLiteral("/EventLog/Application.log"));
    QVERIFY(eventLog.open(QIODevice::ReadOnly));
    QVERIFY(eventLog.readAll().contains("\tZepharo Service(v3)\tInformation\t0\t0\tstarted\n"));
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
    QCOMPARE(controller.startupType(), QtServiceController::StartManually);
    QVERIFY(QtServiceController::install(program.path()));
    QVERIFY(controller.isInstalled());
    QVERIFY(!controller.isRunning());
    QCOMPARE(controller.serviceFilePath(), program.path());
    QCOMPARE(controller.serviceDescription(), description);
    QCOMPARE(int(controller.startupType()), startupType);

    StateRecorder recorder(program.name());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_STOPPED}, waitMs);
    recorder.takeStates();

    QVERIFY(controller.start({QStringLiteral("one"), QStringLiteral("two")}));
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
    QVERIFY(api().control(service.handle(), SERVICE_CONTROL_SHUTDOWN, &status));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.states(), QList<int>{SERVICE_STOPPED}, waitMs);
    QCOMPARE(program.lastLogLine(), QStringLiteral("stop"));
}

void tst_Services::commandsOutOfRange()
{
    ServiceProgram program;
    bringTo(program, QStringLiteral("installed"));
    QtServiceController controller(program.name());
    QVERIFY(!controller.sendCommand(5));

    QVERIFY(controller.start());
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
    QVERIFY(controller.sendCommand(98));
    QCOMPARE(program.lastLogLine(), QStringLiteral("logoff handled 1 result 1"));
    QVERIFY(controller.isRunning());
}

void tst_Services::slowStop()
{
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
    controller.sendCommand(99);
    QTRY_VERIFY_WITH_TIMEOUT(statuses.statuses().contains(SERVICE_STOPPED), waitMs);
    QVERIFY(!controller.isRunning());
    QCOMPARE(int(serviceStatus(program.name()).dwWin32ExitCode), int(ERROR_PROCESS_ABORTED));
    // It starts again as a new process.
    QVERIFY(controller.start());
    QVERIFY(controller.isRunning());
}

void tst_Services::monitor_data()
{
    QTest::addColumn<bool>("installedFirst");
    QTest::newRow("not installed") << false;
    QTest::newRow("installed") << true;
}

void tst_Services::monitor()
{
    QFETCH(bool, installedFirst);

    ServiceProgram program;
    if (installedFirst)
        bringTo(program, QStringLiteral("installed"));
    StatusCollector collector;
    auto *controller = new QtServiceController(program.name());
    collector.watch(controller);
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
    delete controller;
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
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

    ServiceProgram other({{QStringLiteral("name"), QStringLiteral("Zepharo Service(v3) helper")}});
    QCOMPARE(other.run({QStringLiteral("-i")}).exitCode, 0);
    QtServiceController otherController(other.name());
    QVERIFY(otherController.start());
    QVERIFY(otherController.stop());
    QVERIFY(otherController.uninstall());
    // A change of the watched service after them shows that they went by.
    QVERIFY(controller.pause());
    QVERIFY(controller.stop());
    QTRY_COMPARE_WITH_TIMEOUT(collector.statuses(),
                              (QList<int>{128, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}), waitMs);
}

void tst_Services::platformController()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
    OperationResults results;
    ZPCore::ZPServiceController controller;
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    connect(&controller, SIGNAL(statusChanged(Enums::ServiceStatus, Enums::ServiceStatus)),
            &results, SLOT(onStatusChanged(Enums::ServiceStatus, Enums::ServiceStatus)));

    // No program: nothing happens.
    controller.installService();
    QVERIFY(!controller.isRunning());

    controller.monitorStatus();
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

    controller.stopService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 4, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StopFailed));

    // Installed already: only started, the program is not asked to install.
    QFile::remove(program.path());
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

    controller.installAndStartService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results.size(), 8, waitMs);
    QCOMPARE(results.results.last(), int(Enums::StartSucceeded));
    QTRY_COMPARE_WITH_TIMEOUT(results.changes.last(), qMakePair(2, 4), waitMs);
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
}

void tst_Services::platformControllerBusy()
{
    ServiceProgram program(QVariantMap(), QCoreApplication::applicationDirPath());
    bringTo(program, QStringLiteral("installed"));
    OperationResults results;
    ZPCore::ZPServiceController controller;
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    controller.startService();
    controller.stopService();
    controller.installService();
    QVERIFY(controller.wait(waitMs));
    QTRY_COMPARE_WITH_TIMEOUT(results.results, QList<int>{Enums::StartSucceeded}, waitMs);
    QVERIFY(controller.serviceIsRunning());
    QFile::remove(ZPCore::Consts::zpServiceFilePath);
}

void tst_Services::platformControllerInstallFails()
{
    ServiceProgram program({{QStringLiteral("name"), QStringLiteral("bad/name")}},
                           QCoreApplication::applicationDirPath());
    OperationResults results;
    ZPCore::ZPServiceController controller;
    connect(&controller, SIGNAL(result(Enums::ServiceOperationStatus)),
            &results, SLOT(onResult(Enums::ServiceOperationStatus)));
    controller.installService();
    QTRY_COMPARE_WITH_TIMEOUT(results.results, QList<int>{Enums::InstallFailed}, waitMs);
    controller.wait();
    controller.installAndStartService();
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
    program.reset();
    QtServiceController controller(ZPCore::Consts::zpServiceName);
    QVERIFY(controller.isInstalled());
    QCOMPARE(controller.serviceFilePath(), path);
    QVERIFY(!controller.start());
    QVERIFY(!controller.isRunning());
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
    if (controller.isRunning())
        QVERIFY(controller.stop());
    QCOMPARE(serviceState(program.name()), int(SERVICE_STOPPED));
    QTRY_VERIFY_WITH_TIMEOUT(ZPTest::serviceProcesses(ZPPlatform::platformRoot()).isEmpty(), waitMs);
    // Each run of the service started and stopped once, one after the other.
    const QStringList log = program.log();
    QVERIFY(!log.isEmpty());
    for (int i = 0; i < log.size(); ++i)
        QCOMPARE(log.at(i), QString(i % 2 ? QStringLiteral("stop") : QStringLiteral("start")));
    QVERIFY(controller.start());
    QVERIFY(controller.stop());
}

ZPTEST_PROGRAM_FOLDER_MAIN(tst_Services)

#include "tst_services.moc"
