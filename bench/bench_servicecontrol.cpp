// Control round trips to a running service. A pause and a resume through
// QtServiceController against the floor: the same two messages over the same
// local channel (a Unix socket connection a request, four bytes there and the
// 32-byte reply back) answered by a bare responder process. Between them, for
// where the time goes: a status query (the service database alone) and an
// interrogation (database, channel and the service's dispatcher, without the
// framework's trip to the service's main thread and its status reports).

#include "ratioreporter.h"

#include <zpcore/core/qtservicecontroller.h>
#include <zpcore/platform/servicemanager.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLibrary>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString serviceName = QStringLiteral("Benchmark Service");
QtServiceController *controller = nullptr;
std::string floorName;

decltype(&OpenSCManagerW) openManager;
decltype(&OpenServiceW) openService;
decltype(&QueryServiceStatus) queryStatus;
decltype(&ControlService) controlService;

sockaddr_un abstractAddress(const std::string &name, socklen_t *length)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

// The floor's peer: answers each connection's request with a status-sized reply.
[[noreturn]] void respond(int listener)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    char reply[32] = {};
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        quint32 request;
        if (::read(connection, &request, sizeof request) == sizeof request)
            ::send(connection, reply, sizeof reply, MSG_NOSIGNAL);
        ::close(connection);
    }
}

bool floorRoundTrip(quint32 request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length;
    const sockaddr_un address = abstractAddress(floorName, &length);
    char reply[32];
    const bool done = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
        && ::write(fd, &request, sizeof request) == sizeof request
        && ::recv(fd, reply, sizeof reply, MSG_WAITALL) == sizeof reply;
    ::close(fd);
    return done;
}

void BM_ChannelFloor(benchmark::State &state)
{
    for (auto _ : state) {
        if (!floorRoundTrip(SERVICE_CONTROL_PAUSE) || !floorRoundTrip(SERVICE_CONTROL_CONTINUE)) {
            state.SkipWithError("the responder did not answer");
            return;
        }
    }
}

void BM_PauseResume(benchmark::State &state)
{
    for (auto _ : state) {
        if (!controller->pause() || !controller->resume()) {
            state.SkipWithError("the service did not pause and resume");
            return;
        }
    }
}

template<typename Call>
void withService(benchmark::State &state, DWORD access, Call call)
{
    SC_HANDLE manager = openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    const std::wstring name = serviceName.toStdWString();
    SC_HANDLE service = openService(manager, name.c_str(), access);
    SERVICE_STATUS status;
    for (auto _ : state) {
        if (!call(service, &status) || !call(service, &status)) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}

void BM_QueryStatus(benchmark::State &state)
{
    withService(state, SERVICE_QUERY_STATUS, [](SC_HANDLE service, SERVICE_STATUS *status) {
        return queryStatus(service, status);
    });
}

void BM_Interrogate(benchmark::State &state)
{
    withService(state, SERVICE_INTERROGATE, [](SC_HANDLE service, SERVICE_STATUS *status) {
        return controlService(service, SERVICE_CONTROL_INTERROGATE, status);
    });
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir root;
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(root.path()));

    // The floor's responder is a process of its own, like the service.
    floorName = "zpcore-bench-floor-" + std::to_string(::getpid());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length;
    const sockaddr_un address = abstractAddress(floorName, &length);
    if (::bind(listener, reinterpret_cast<const sockaddr *>(&address), length) != 0 || ::listen(listener, 64) != 0)
        qFatal("cannot listen for the floor");
    const pid_t responder = ::fork();
    if (responder == 0)
        respond(listener);
    ::close(listener);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QLibrary advapi(QStringLiteral(ZPCORE_ADVAPI));
    openManager = reinterpret_cast<decltype(openManager)>(advapi.resolve("OpenSCManagerW"));
    openService = reinterpret_cast<decltype(openService)>(advapi.resolve("OpenServiceW"));
    queryStatus = reinterpret_cast<decltype(queryStatus)>(advapi.resolve("QueryServiceStatus"));
    controlService = reinterpret_cast<decltype(controlService)>(advapi.resolve("ControlService"));
    if (!openManager || !openService || !queryStatus || !controlService)
        qFatal("cannot resolve the service functions");

    QTemporaryDir programFolder;
    const QString program = programFolder.filePath(QStringLiteral("zpservice.exe"));
    QFile::copy(QStringLiteral(ZPCORE_SERVICE_PROGRAM), program);
    {
        QFile ini(programFolder.filePath(QStringLiteral("service.ini")));
        if (!ini.open(QIODevice::WriteOnly) || ini.write("[service]\nname=Benchmark Service\n") < 0)
            qFatal("cannot write the service's settings");
    }
    QtServiceController service(serviceName);
    controller = &service;
    if (!QtServiceController::install(program) || !service.start())
        qFatal("cannot install and start the service");

    // The kinds take turns, so that a change in the machine's load falls on
    // all; many short rounds, as the load of a shared machine changes within
    // seconds.
    const int rounds = 15;
    RatioReporter reporter;
    reporter.addGoal("service-pause-resume", "BM_PauseResume", "BM_ChannelFloor", RatioReporter::AtLeast, 0.5);
    const auto add = [&reporter](const char *name, void (*function)(benchmark::State &)) {
        reporter.add(name, function)->UseRealTime()->MinTime(0.2)->Unit(benchmark::kMicrosecond);
    };
    for (int round = 0; round < rounds; ++round) {
        add("BM_ChannelFloor", BM_ChannelFloor);
        add("BM_QueryStatus", BM_QueryStatus);
        add("BM_Interrogate", BM_Interrogate);
        add("BM_PauseResume", BM_PauseResume);
    }
    reporter.run([&reporter] {
        std::printf("\ntwo control messages, medians of %d interleaved rounds, in us\n", rounds);
        std::printf("  floor (bare channel)          %8.1f\n", reporter.time("BM_ChannelFloor"));
        std::printf("  two status queries            %8.1f\n", reporter.time("BM_QueryStatus"));
        std::printf("  two interrogations            %8.1f\n", reporter.time("BM_Interrogate"));
        std::printf("  pause and resume              %8.1f\n", reporter.time("BM_PauseResume"));
    });

    service.stop();
    service.uninstall();
    ::kill(responder, SIGKILL);
    ::waitpid(responder, nullptr, 0);
    return 0;
}
