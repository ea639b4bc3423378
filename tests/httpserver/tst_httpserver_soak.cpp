#include <support/httpfixture.h>

#include <zpcore/httpserver/httprequest.h>
#include <zpcore/httpserver/httpresponse.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using ZPTest::RouteServer;

#if defined(__SANITIZE_ADDRESS__)
#define ZPTEST_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZPTEST_ADDRESS_SANITIZER
#endif
#endif

#ifdef ZPTEST_ADDRESS_SANITIZER
// From the sanitizer's allocator interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

void helloRoute(HttpRequest &request, HttpResponse &, QByteArray &body)
{
    body = "<p>hello " + request.getParameter("n") + "</p>";
}

struct Usage
{
    int threads;
    int fileDescriptors;
    // Resident memory. Under AddressSanitizer, which holds freed blocks back
    // (up to 256 MB) to catch late uses and keeps the shadow of all the heap
    // it ever mapped, the heap blocks allocated and not freed instead.
    qint64 memoryKiB;
};

Usage currentUsage()
{
    Usage usage{};
    usage.threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    usage.fileDescriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
#ifdef ZPTEST_ADDRESS_SANITIZER
    usage.memoryKiB = qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.memoryKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
#endif
    return usage;
}

// wrk's request count and its count of answers that were not 2xx or 3xx.
QPair<qint64, qint64> wrkCounts(const QByteArray &output)
{
    qint64 requests = 0;
    qint64 refused = 0;
    for (const QByteArray &line : output.split('\n')) {
        const QByteArray text = line.trimmed();
        if (text.contains("requests in"))
            requests = text.split(' ').value(0).toLongLong();
        if (text.startsWith("Non-2xx or 3xx responses:"))
            refused = text.mid(26).trimmed().toLongLong();
    }
    return {requests, refused};
}

} // namespace

class tst_HttpServerSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundedRunLeavesNothingBehind();
};

void tst_HttpServerSoak::boundedRunLeavesNothingBehind()
{
    QTemporaryDir folder;
    // Fewer connection threads than wrk's connections: the run meets refusals too.
    RouteServer server(ZPTest::writeIni(folder.path(), {{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                                                        {QStringLiteral("port"), 0},
                                                        {QStringLiteral("maxThreads"), 12}}));
    server.AddUrl(QStringLiteral("/hello"), helloRoute);
    QVERIFY(server.port() != 0);
    const QString address = QStringLiteral("http://127.0.0.1:%1/hello?n=1").arg(server.port());
    auto runWrk = [&address](int seconds) {
        return ZPTest::runProgram(QStringLiteral("wrk"),
                                  {QStringLiteral("-t2"), QStringLiteral("-c16"), QStringLiteral("-d%1s").arg(seconds),
                                   QStringLiteral("--timeout"), QStringLiteral("5s"), address},
                                  (seconds + 60) * 1000);
    };

    // A first run brings the heap and the connection machinery to their working size.
    runWrk(3);
    const Usage idle = currentUsage();
    QTRY_VERIFY_WITH_TIMEOUT(currentUsage().threads <= idle.threads, 10000);
    const Usage before = currentUsage();

    const QByteArray output = runWrk(60);
    const auto counts = wrkCounts(output);
    qInfo("%lld requests, %lld refused", counts.first, counts.second);
    QVERIFY2(counts.first > counts.second, output.constData());

    // Connection threads end with their connections, shortly after the run.
    QTRY_VERIFY_WITH_TIMEOUT(currentUsage().threads <= before.threads, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(currentUsage().fileDescriptors <= before.fileDescriptors, 15000);
    const Usage after = currentUsage();
    qInfo("threads %d -> %d, file descriptors %d -> %d, memory %lld KiB -> %lld KiB", before.threads,
          after.threads, before.fileDescriptors, after.fileDescriptors, before.memoryKiB, after.memoryKiB);
    // The heap may keep some freed memory; a leak per request would be far more.
    QVERIFY2(after.memoryKiB - before.memoryKiB < 8 * 1024, "memory grew by 8 MiB or more");

    // And the server still serves.
    const ZPTest::CurlReply reply = ZPTest::runCurl({address});
    QCOMPARE(reply.body, QByteArray("<p>hello 1</p>"));
}

QTEST_GUILESS_MAIN(tst_HttpServerSoak)
#include "tst_httpserver_soak.moc"
