// Requests per second of a small route under wrk (keep-alive, 8 and 64
// connections): the HTTP server front against a bare libmicrohttpd handler
// that writes the same answer in the same way, and against the same bare
// handler crossing into the main thread by a signal with a blocking queued
// connection, the common Qt way to wait for another thread, which shows what
// the front's own crossing saves. The three servers take turns within each
// repetition.

#include <support/httpfixture.h>

#include <zpcore/httpserver/httprequest.h>
#include <zpcore/httpserver/httpresponse.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Median requests per second of each server, by number of connections.
std::map<int, std::map<std::string, double>> results;

void BM_Requests(benchmark::State &state)
{
    const int connections = int(state.range(0));
    const std::vector<std::pair<std::string, quint16>> sides = {
        {"front", servers->front->port()},
        {"bare", servers->bare->port},
        {"bare with signal", servers->bareCrossing->port},
    };
    std::map<std::string, std::vector<double>> rates;
    int round = 0;
    for (auto _ : state) {
        // Turns alternate their order so that drift of the machine's load falls on every side.
        for (size_t i = 0; i < sides.size(); ++i) {
            const auto &side = sides[(i + size_t(round)) % sides.size()];
            const double rate = requestsPerSecond(side.second, connections);
            if (rate <= 0) {
                state.SkipWithError("wrk did not run");
                return;
            }
            rates[side.first].push_back(rate);
        }
        ++round;
    }
    for (const auto &side : rates) {
        results[connections][side.first] = median(side.second);
        state.counters[side.first + " req/s"] = median(side.second);
    }
    state.counters["front / bare"] = results[connections]["front"] / results[connections]["bare"];
}

BENCHMARK(BM_Requests)->Arg(8)->Arg(64)->Iterations(5)->Unit(benchmark::kSecond);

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

    benchmark::RunSpecifiedBenchmarks();
    for (const auto &byConnections : results) {
        const auto &rates = byConnections.second;
        std::printf("%d connections: front %.0f req/s, bare %.0f req/s, bare with a blocking queued signal %.0f "
                    "req/s; front / bare = %.2f (goal >= 0.5), signal / bare = %.2f\n",
                    byConnections.first, rates.at("front"), rates.at("bare"), rates.at("bare with signal"),
                    rates.at("front") / rates.at("bare"), rates.at("bare with signal") / rates.at("bare"));
    }
    benchmark::Shutdown();
    servers = nullptr;
    return 0;
}

#include "bench_httpserver.moc"
