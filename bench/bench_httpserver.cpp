// Requests per second of a small route under wrk (keep-alive, 8 and 64
// connections): the HTTP server front against a bare libmicrohttpd handler
// that writes the same answer in the same way, and against the same bare
// handler crossing into the main thread by a signal with a blocking queued
// connection, the common Qt way to wait for another thread, which shows what
// the front's own crossing saves. The three servers take turns over several
// rounds; a benchmark's time is the time per request, one over wrk's rate.

#include <support/httpfixture.h>

#include <zpcore/httpserver/httprequest.h>
#include <zpcore/httpserver/httpresponse.h>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char body[] = "<p>hello</p>";
const int wrkSeconds = 3;

void helloRoute(HttpRequest &, HttpResponse &, QByteArray &page)
{
    page = body;
}

ssize_t readBody(void *, uint64_t position, char *buffer, size_t max)
{
    const size_t size = sizeof(body) - 1;
    if (position >= size)
        return MHD_CONTENT_READER_END_OF_STREAM;
    const size_t count = std::min(max, size_t(size - position));
    std::memcpy(buffer, body + position, count);
    return ssize_t(count);
}

// Stands for a route table in the main thread: its slot runs there and does nothing.
class MainThreadTarget : public QObject
{
    Q_OBJECT

public:
    MainThreadTarget() { connect(this, &MainThreadTarget::cross, this, &MainThreadTarget::touch, Qt::BlockingQueuedConnection); }

Q_SIGNALS:
    void cross();

private:
    void touch() {}
};

struct BareServer
{
    MHD_Daemon *daemon = nullptr;
    MainThreadTarget *crossTo = nullptr;
    quint16 port = 0;

    // The same answer as the front's: chunked HTML, sent when the handler
    // returns, from a block no larger than the body, as the front's adapter does.
    static enum MHD_Result answer(void *cls, MHD_Connection *connection, const char *, const char *, const char *,
                                  const char *, size_t *, void **context)
    {
        if (!*context) {
            *context = connection;
            return MHD_YES;
        }
        auto *server = static_cast<BareServer *>(cls);
        if (server->crossTo)
            Q_EMIT server->crossTo->cross();
        MHD_Response *response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, sizeof(body) - 1, readBody,
                                                                   nullptr, nullptr);
        MHD_add_response_header(response, "Content-Type", "text/html; charset=UTF-8");
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }

    explicit BareServer(MainThreadTarget *target)
        : crossTo(target)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        daemon = MHD_start_daemon(MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL, 0,
                                  nullptr, nullptr, &BareServer::answer, this, MHD_OPTION_SOCK_ADDR, &address,
                                  MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_END);
        if (daemon)
            port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~BareServer()
    {
        if (daemon)
            MHD_stop_daemon(daemon);
    }
};

struct Servers
{
    QTemporaryDir folder;
    std::unique_ptr<ZPTest::RouteServer> front;
    MainThreadTarget target;
    std::unique_ptr<BareServer> bare;
    std::unique_ptr<BareServer> bareCrossing;
};
Servers *servers = nullptr;

double requestsPerSecond(quint16 port, int connections)
{
    const QByteArray output = ZPTest::runProgram(
        QStringLiteral("wrk"),
        {QStringLiteral("-t%1").arg(std::min(connections, 4)), QStringLiteral("-c%1").arg(connections),
         QStringLiteral("-d%1s").arg(wrkSeconds), QStringLiteral("http://127.0.0.1:%1/hello").arg(port)},
        (wrkSeconds + 60) * 1000);
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("Requests/sec:"))
            return line.mid(13).trimmed().toDouble();
    }
    std::fprintf(stderr, "wrk: %s\n", output.constData());
    return 0;
}

// One wrk run against the server; its time is the time per request.
void BM_Requests(benchmark::State &state, quint16 (*port)(), int connections)
{
    double rate = 0;
    for (auto _ : state) {
        rate = requestsPerSecond(port(), connections);
        if (rate <= 0) {
            state.SkipWithError("wrk did not run");
            return;
        }
        state.SetIterationTime(1 / rate);
    }
    state.counters["req/s"] = rate;
}

quint16 frontPort()
{
    return servers->front->port();
}

quint16 barePort()
{
    return servers->bare->port;
}

quint16 bareCrossingPort()
{
    return servers->bareCrossing->port;
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Servers instance;
    servers = &instance;
    instance.front = std::make_unique<ZPTest::RouteServer>(ZPTest::writeIni(
        instance.folder.path(), {{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), 0}}));
    instance.front->AddUrl(QStringLiteral("/hello"), helloRoute);
    instance.bare = std::make_unique<BareServer>(nullptr);
    instance.bareCrossing = std::make_unique<BareServer>(&instance.target);
    if (!instance.front->port() || !instance.bare->port || !instance.bareCrossing->port) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }

    RatioReporter reporter;
    const int connectionCounts[] = {8, 64};
    for (const int connections : connectionCounts) {
        const std::string arg = '/' + std::to_string(connections);
        reporter.addGoal("http-front-" + std::to_string(connections), "Front" + arg, "Bare" + arg,
                         RatioReporter::AtLeast, 0.5);
    }
    const std::pair<const char *, quint16 (*)()> sides[] = {
        {"Front", frontPort},
        {"Bare", barePort},
        {"BareWithSignal", bareCrossingPort},
    };
    for (int round = 0; round < rounds; ++round) {
        for (const int connections : connectionCounts) {
            for (const auto &side : sides) {
                reporter.add(side.first + ('/' + std::to_string(connections)), BM_Requests, side.second, connections)
                    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
            }
        }
    }
    reporter.run([&reporter, &connectionCounts] {
        std::printf("\nmedians of %d interleaved rounds\n", rounds);
        // Times are in microseconds per request.
        const auto rate = [&reporter](const std::string &name) {
            const double time = reporter.time(name);
            return time > 0 ? 1e6 / time : 0;
        };
        for (const int connections : connectionCounts) {
            const std::string arg = '/' + std::to_string(connections);
            std::printf("%d connections: front %.0f req/s, bare %.0f req/s, bare with a blocking queued signal "
                        "%.0f req/s\n",
                        connections, rate("Front" + arg), rate("Bare" + arg), rate("BareWithSignal" + arg));
        }
    });
    benchmark::Shutdown();
    servers = nullptr;
    return 0;
}

#include "bench_httpserver.moc"
