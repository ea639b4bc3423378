#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/json.h>
#include <zpcore/core/remoteconsts.h>

#include <support/httptestserver.h>
#include <support/logcapture.h>
#include <support/programfolder.h>
#include <support/scriptedhttpserver.h>
#include <support/zlibstreams.h>

#include <QtCore/QDir>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

#include <csignal>
#include <sys/resource.h>

using ZPCore::RemoteConsts;
using ZPTest::HttpTestServer;
using ZPTest::gzip;
using ZPTest::ScriptedHttpServer;

using Call = std::function<void(RemoteConsts &)>;
Q_DECLARE_METATYPE(Call)

namespace {

const QByteArray softListBody = R"({"data":[{"id":1,"name":"Editor","version":"1.2.0.0"},{"id":2,"name":"Viewer"}]})";
const QByteArray cachedBody =
        R"({"data":[{"id":9,"name":"Cached package","description":"a cached list longer than the server's"}],"total":1})";

QString cacheFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/cache/data");
}

QByteArray readCache()
{
    QFile file(cacheFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeCache(const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(cacheFile()).path());
    QFile file(cacheFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// The deployment's web API address, set in the license store beside the program.
void setRemoteUrl(const QString &url)
{
    ZPCore::Configure license(ZPCore::CommonFunc::currentPath() + QDir::separator() + QStringLiteral("license"));
    QVERIFY(license.set(QStringLiteral("remote_url"), url));
}

QByteArray json(const QVariant &value)
{
    return ZPCore::Json::stringify(value).toUtf8();
}

// The longest answer the client takes, after decompression, as docs/network.md gives it.
const int answerLimit = 16 * 1024 * 1024;

// What the process holds now, and the most it held since the peak was reset,
// in bytes.
qint64 memoryFigure(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1 && clearRefs.flush();
}

// A JSON document of exactly size bytes: the soft list, then blanks.
QByteArray paddedSoftList(int size)
{
    return softListBody + QByteArray(size - softListBody.size(), ' ');
}

QList<QByteArray> headerNames(const HttpTestServer::Request &request)
{
    QList<QByteArray> names;
    for (const auto &header : request.headers)
        names << header.first.toLower();
    std::sort(names.begin(), names.end());
    return names;
}

// A scripted server in a thread of its own, which goes on sending while the
// test's thread is busy.
class ServerThread : public QThread
{
public:
    explicit ServerThread(const ScriptedHttpServer::Script &script)
        : m_script(script)
    {
        start();
        m_ready.acquire();
    }

    ~ServerThread() override
    {
        quit();
        wait();
    }

    QString url() const { return m_url; }
    int requestCount() const { return m_requests.loadAcquire(); }

protected:
    void run() override
    {
        ScriptedHttpServer server(m_script);
        if (server.listen())
            m_url = server.url();
        connect(&server, &ScriptedHttpServer::requestReceived, &server,
                [this] { m_requests.fetchAndAddRelease(1); });
        m_ready.release();
        exec();
    }

private:
    const ScriptedHttpServer::Script m_script;
    QString m_url;
    QAtomicInt m_requests;
    QSemaphore m_ready;
};

} // namespace

class tst_RemoteConsts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void requests_data();
    void requests();
    void baseAddressReadAtEachCall();
    void baseIsNotNormalised();
    void cache_data();
    void cache();
    void failedSoftListKeepsTheCache_data();
    void failedSoftListKeepsTheCache();
    void cacheThatCannotBeWrittenStaysWhole();
    void otherAnswersLeaveTheCache_data();
    void otherAnswersLeaveTheCache();
    void answerSizeLimit_data();
    void answerSizeLimit();
    void failedRequest_data();
    void failedRequest();
    void compressedAnswerMemory_data();
    void compressedAnswerMemory();
    void answerHeadWithoutEnd();
    void updateRequestIsLogged();
    void tokenIsNotLogged();

private:
    // Waits until the client has handled count answers.
    bool waitForAnswers(int count);

    HttpTestServer m_server;
    std::unique_ptr<LogCapture> m_log;
};

void tst_RemoteConsts::initTestCase()
{
    QVERIFY(m_server.listen());
    // The server's answer is the shorter: it must leave exactly its own bytes.
    QVERIFY(cachedBody.size() > softListBody.size());
    HttpTestServer::Resource answer;
    answer.contentType = "application/json";
    answer.body = softListBody;
    m_server.setResource("/soft/list", answer);
    m_server.setResource("/api/soft/list", answer);
    answer.body = R"({"categories":[{"id":3,"name":"Tools"}]})";
    m_server.setResource("/soft", answer);
    answer.body = R"({"customer":"Acme"})";
    m_server.setResource("/info/customer", answer);
    answer.body = R"({"token":"s3cr3t-t0ken-value"})";
    m_server.setResource("/token", answer);
    answer.body = R"({"version":"3.0.9.0","url":"http:\/\/example.invalid\/setup.exe"})";
    m_server.setResource("/update/main", answer);
}

void tst_RemoteConsts::init()
{
    QVERIFY(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/cache")).removeRecursively());
    setRemoteUrl(m_server.url());
    m_server.clearRequests();
    m_log = std::make_unique<LogCapture>();
}

bool tst_RemoteConsts::waitForAnswers(int count)
{
    auto answers = [this] {
        int handled = 0;
        for (const QString &message : m_log->messages())
            handled += message.startsWith(QLatin1String("httpresponse:"));
        return handled;
    };
    return QTest::qWaitFor([&] { return answers() >= count; }, 10000) && answers() == count;
}

void tst_RemoteConsts::requests_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    const QString base = m_server.url();
    QTest::newRow("softList()") << base << Call([](RemoteConsts &c) { c.softList(); })
                                << QByteArray("POST") << QByteArray("/soft/list") << QByteArray();
    QTest::newRow("cacheSoftList") << base << Call([](RemoteConsts &c) { c.cacheSoftList(); })
                                   << QByteArray("POST") << QByteArray("/soft/list") << QByteArray();
    QTest::newRow("softList(3, 2, 20)") << base << Call([](RemoteConsts &c) { c.softList(3, 2, 20); })
                                        << QByteArray("GET") << QByteArray("/soft?categoryid=3&page=2&size=20")
                                        << QByteArray();
    QTest::newRow("softCategoryList") << base << Call([](RemoteConsts &c) { c.softCategoryList(); })
                                      << QByteArray("GET") << QByteArray("/soft?category") << QByteArray();
    QTest::newRow("customerList") << base << Call([](RemoteConsts &c) { c.customerList(); })
                                  << QByteArray("GET") << QByteArray("/info/customer") << QByteArray();
    QTest::newRow("userToken") << base << Call([](RemoteConsts &c) { c.userToken(); })
                               << QByteArray("POST") << QByteArray("/token") << QByteArray();
    QTest::newRow("mainClientUpdateInfo")
            << base << Call([](RemoteConsts &c) { c.mainClientUpdateInfo(QStringLiteral("3.0.8.2"), QStringLiteral("acme")); })
            << QByteArray("POST") << QByteArray("/update/main") << QByteArray("version=3.0.8.2&customer_alias=acme");
    QTest::newRow("mainClientUpdateInfo, characters to encode")
            << base
            << Call([](RemoteConsts &c) { c.mainClientUpdateInfo(QStringLiteral("3.0 b+1"), QStringLiteral("a&b=c%\u00e9")); })
            << QByteArray("POST") << QByteArray("/update/main")
            << QByteArray("version=3.0%20b%2B1&customer_alias=a%26b%3Dc%25%C3%A9");
    QTest::newRow("base with a path") << base + QStringLiteral("/api") << Call([](RemoteConsts &c) { c.softList(); })
                                      << QByteArray("POST") << QByteArray("/api/soft/list") << QByteArray();
}

// Each request as the server receives it; every answer comes back through data.
void tst_RemoteConsts::requests()
{
    QFETCH(QString, base);
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    setRemoteUrl(base);
    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    call(client);
    QVERIFY(waitForAnswers(1));

    QCOMPARE(m_server.requests().size(), 1);
    const HttpTestServer::Request request = m_server.requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.body, body);
    // Only what the access manager itself sends, and the form's type on a POST.
    QList<QByteArray> expected{"accept-encoding", "accept-language", "connection", "host", "user-agent"};
    if (method == "POST") {
        expected << "content-length" << "content-type";
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(headerNames(request), expected);
    // The codings the access manager itself would ask for.
    QCOMPARE(request.header("Accept-Encoding"), QByteArray("gzip, deflate"));

    QCOMPARE(data.count(), 1);
    const QByteArray answer = m_server.resource(target.split('?').first()).body;
    QCOMPARE(json(data.first().first()), json(ZPCore::Json::parse(QString::fromUtf8(answer))));
    QTRY_VERIFY(client.findChildren<QNetworkReply *>().isEmpty());
}

void tst_RemoteConsts::baseAddressReadAtEachCall()
{
    RemoteConsts client;
    client.customerList();
    QVERIFY(waitForAnswers(1));
    setRemoteUrl(m_server.url(QStringLiteral("/api")));
    client.softList();
    QVERIFY(waitForAnswers(2));
    QCOMPARE(m_server.requests().at(0).target, QByteArray("/info/customer"));
    QCOMPARE(m_server.requests().at(1).target, QByteArray("/api/soft/list"));
}

// The base is joined to the path as text, a trailing slash included.
void tst_RemoteConsts::baseIsNotNormalised()
{
    setRemoteUrl(m_server.url(QStringLiteral("/")));
    RemoteConsts client;
    client.mainClientUpdateInfo(QStringLiteral("1"), QStringLiteral("a"));
    QVERIFY(waitForAnswers(1));
    QVERIFY(m_log->messages().contains(QStringLiteral("url: \"%1//update/main\"").arg(m_server.url())));
    // Qt's HTTP layer sends a path that begins with two slashes with one.
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().target, QByteArray("/update/main"));
}

void tst_RemoteConsts::cache_data()
{
    QTest::addColumn<QByteArray>("cache");       // "<missing>": no cache file
    QTest::addColumn<bool>("emitResponse");
    QTest::addColumn<QList<QByteArray>>("emitted"); // each emission, written back as JSON

    const QByteArray missing("<missing>");
    const QByteArray fromCache = json(ZPCore::Json::parse(QString::fromUtf8(cachedBody)));
    const QByteArray fromServer = json(ZPCore::Json::parse(QString::fromUtf8(softListBody)));
    QTest::newRow("cache, emitResponse false: one emission") << cachedBody << false << QList<QByteArray>{fromCache};
    QTest::newRow("cache, emitResponse true: two emissions") << cachedBody << true
                                                             << QList<QByteArray>{fromCache, fromServer};
    QTest::newRow("no cache folder: the answer") << missing << false << QList<QByteArray>{fromServer};
    QTest::newRow("empty cache: null at once") << QByteArray() << false << QList<QByteArray>{"null"};
    QTest::newRow("empty cache, emitResponse true") << QByteArray() << true << QList<QByteArray>{"null", fromServer};
}

void tst_RemoteConsts::cache()
{
    QFETCH(QByteArray, cache);
    QFETCH(bool, emitResponse);
    QFETCH(QList<QByteArray>, emitted);

    if (cache != "<missing>")
        writeCache(cache);
    RemoteConsts client;
    QList<QByteArray> received;
    int requestsAtFirstEmission = -1;
    connect(&client, &RemoteConsts::data, this, [&](const QVariant &value) {
        if (received.isEmpty())
            requestsAtFirstEmission = m_server.requests().size();
        received << json(value);
    });

    client.cacheSoftList(emitResponse);
    if (cache != "<missing>") {
        // Delivered from the file inside the call, before any network traffic.
        QCOMPARE(received.size(), 1);
        QCOMPARE(requestsAtFirstEmission, 0);
    } else {
        QVERIFY(received.isEmpty());
    }
    QVERIFY(waitForAnswers(1));
    QCOMPARE(received, emitted);
    // The server's answer always becomes the cache, exactly as it came; the
    // folder "cache" is made when it is missing.
    QCOMPARE(readCache(), softListBody);
}

void tst_RemoteConsts::failedSoftListKeepsTheCache_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("500 with an error page") << 500 << QByteArray("<html>Internal error</html>");
    QTest::newRow("404 with JSON") << 404 << QByteArray(R"({"error":"not found"})");
    QTest::newRow("503 without body") << 503 << QByteArray();
    QTest::newRow("connection refused") << 0 << QByteArray();
}

// A soft-list answer that failed is still delivered, but never replaces a good cache.
void tst_RemoteConsts::failedSoftListKeepsTheCache()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    writeCache(cachedBody);
    HttpTestServer failing;
    QVERIFY(failing.listen());
    HttpTestServer::Resource answer;
    answer.status = status;
    answer.body = body;
    failing.setResource("/soft/list", answer);
    const QString base = failing.url();
    if (status == 0)
        failing.close();
    setRemoteUrl(base);

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    client.softList();
    QVERIFY(waitForAnswers(1));
    QCOMPARE(data.count(), 1);
    QCOMPARE(json(data.first().first()), json(ZPCore::Json::parse(QString::fromUtf8(body))));
    QCOMPARE(readCache(), cachedBody);
}

// A cache the disk has no room for (here: files may hold 32 bytes at most)
// leaves the former cache whole, never a part of the new answer.
void tst_RemoteConsts::cacheThatCannotBeWrittenStaysWhole()
{
    writeCache(cachedBody);
    HttpTestServer server;
    QVERIFY(server.listen());
    HttpTestServer::Resource answer;
    answer.body = softListBody;
    server.setResource("/soft/list", answer);
    setRemoteUrl(server.url());

    struct FileSizeLimit
    {
        rlimit saved{};
        void (*savedHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
        FileSizeLimit(rlim_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = bytes;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            ::signal(SIGXFSZ, savedHandler);
        }
    };
    QVERIFY(softListBody.size() > 32);

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    {
        const FileSizeLimit limit(32);
        client.softList();
        QVERIFY(waitForAnswers(1));
    }
    QCOMPARE(data.count(), 1);
    QCOMPARE(json(data.first().first()), json(ZPCore::Json::parse(QString::fromUtf8(softListBody))));
    QCOMPARE(readCache(), cachedBody);
}

void tst_RemoteConsts::otherAnswersLeaveTheCache_data()
{
    QTest::addColumn<Call>("call");

    QTest::newRow("softCategoryList") << Call([](RemoteConsts &c) { c.softCategoryList(); });
    QTest::newRow("softList(1, 1, 10)") << Call([](RemoteConsts &c) { c.softList(1, 1, 10); });
    QTest::newRow("customerList") << Call([](RemoteConsts &c) { c.customerList(); });
    QTest::newRow("userToken") << Call([](RemoteConsts &c) { c.userToken(); });
    QTest::newRow("mainClientUpdateInfo") << Call([](RemoteConsts &c) { c.mainClientUpdateInfo("1", "a"); });
}

// After the soft list has set the cache mode, the other answers are emitted
// and never written to the cache file.
void tst_RemoteConsts::otherAnswersLeaveTheCache()
{
    QFETCH(Call, call);

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    client.softList();
    QVERIFY(waitForAnswers(1));
    QCOMPARE(readCache(), softListBody);

    call(client);
    QVERIFY(waitForAnswers(2));
    QCOMPARE(data.count(), 2);
    QVERIFY(data.last().first().toMap() != data.first().first().toMap());
    QCOMPARE(readCache(), softListBody);
}

void tst_RemoteConsts::answerSizeLimit_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<bool>("taken");

    const QByteArray zeros(64 * 1024 * 1024, '\0');
    QTest::newRow("gzip inflating to 64 MiB of NUL bytes") << zeros << true << false << false;
    QTest::newRow("plain body one byte over") << paddedSoftList(answerLimit + 1) << false << false << false;
    QTest::newRow("endless plain body") << paddedSoftList(answerLimit + 1024 * 1024) << false << true << false;
    QTest::newRow("gzip at the limit") << paddedSoftList(answerLimit) << true << false << true;
}

// An answer is taken up to the limit, counted as it inflates; one past it is
// cut off while it arrives and fails like a failed request: a null value is
// delivered and the cache keeps the last good list.
void tst_RemoteConsts::answerSizeLimit()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, compressed);
    QFETCH(bool, endless);
    QFETCH(bool, taken);

    writeCache(cachedBody);
    HttpTestServer server;
    QVERIFY(server.listen());
    HttpTestServer::Resource answer;
    answer.contentType = "application/json";
    answer.body = compressed ? gzip(body) : body;
    QVERIFY(!answer.body.isEmpty());
    if (compressed)
        answer.extraHeaders = "Content-Encoding: gzip\r\n";
    // An endless body announces far more than it sends and never ends.
    if (endless) {
        answer.announcedLength = qint64(1) << 30;
        answer.stallAfter = body.size() - 1;
    }
    server.setResource("/soft/list", answer);
    setRemoteUrl(server.url());

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    client.softList();
    QVERIFY(waitForAnswers(1));
    QCOMPARE(data.count(), 1);
    if (taken) {
        QCOMPARE(json(data.first().first()), json(ZPCore::Json::parse(QString::fromUtf8(softListBody))));
        QCOMPARE(readCache(), body);
    } else {
        QVERIFY(data.first().first().isNull());
        QCOMPARE(readCache(), cachedBody);
    }
}

// How the client is asked, and what it emits when the request fails.
enum class Ask { SoftList, SilentRefresh, LoudRefresh, Customers };
Q_DECLARE_METATYPE(Ask)

void tst_RemoteConsts::failedRequest_data()
{
    QTest::addColumn<QByteArray>("answer"); // all the server sends before it closes
    QTest::addColumn<Ask>("ask");
    QTest::addColumn<QList<QByteArray>>("emitted");

    const QByteArray fromCache = json(ZPCore::Json::parse(QString::fromUtf8(cachedBody)));
    const QByteArray partialGzip = gzip(paddedSoftList(64 * 1024));
    const QByteArray overLimitGzip = gzip(paddedSoftList(answerLimit + 1));
    const struct
    {
        const char *name;
        QByteArray answer;
    } failures[] = {
        {"cut short of its length", ScriptedHttpServer::head("Content-Length: 100\r\n") + R"({"data":[1]})"},
        {"chunked, cut before its last chunk",
         ScriptedHttpServer::head("Transfer-Encoding: chunked\r\n") + "c\r\n" + R"({"data":[1]})" + "\r\n"},
        {"gzip without a length, cut mid-stream",
         ScriptedHttpServer::head("Content-Encoding: gzip\r\n") + partialGzip.left(partialGzip.size() / 2)},
        {"gzip over the limit",
         ScriptedHttpServer::head("Content-Encoding: gzip\r\nContent-Length: "
                                  + QByteArray::number(overLimitGzip.size()) + "\r\n")
                 + overLimitGzip},
        {"closed without an answer", QByteArray()},
    };
    const struct
    {
        const char *name;
        Ask ask;
        QList<QByteArray> emitted;
    } asks[] = {
        {"softList()", Ask::SoftList, {"null"}},
        // The cache's list alone: a silent refresh that fails says nothing.
        {"cacheSoftList(false)", Ask::SilentRefresh, {fromCache}},
        {"cacheSoftList(true)", Ask::LoudRefresh, {fromCache, "null"}},
        {"customerList", Ask::Customers, {"null"}},
    };
    for (const auto &failure : failures) {
        for (const auto &ask : asks) {
            QTest::addRow("%s, %s", failure.name, ask.name) << failure.answer << ask.ask << ask.emitted;
        }
    }
}

// A request that failed is delivered as a null value where its answer would
// have been delivered, never as data, and the cache keeps the last good list.
void tst_RemoteConsts::failedRequest()
{
    QFETCH(QByteArray, answer);
    QFETCH(Ask, ask);
    QFETCH(QList<QByteArray>, emitted);

    writeCache(cachedBody);
    ScriptedHttpServer::Script script;
    script.answer = answer;
    ScriptedHttpServer server(script);
    QVERIFY(server.listen());
    setRemoteUrl(server.url());

    RemoteConsts client;
    QList<QByteArray> received;
    connect(&client, &RemoteConsts::data, this, [&](const QVariant &value) { received << json(value); });
    switch (ask) {
    case Ask::SoftList: client.softList(); break;
    case Ask::SilentRefresh: client.cacheSoftList(false); break;
    case Ask::LoudRefresh: client.cacheSoftList(true); break;
    case Ask::Customers: client.customerList(); break;
    }
    QVERIFY(waitForAnswers(1));
    QTRY_VERIFY(client.findChildren<QNetworkReply *>().isEmpty());
    QCoreApplication::processEvents();
    // A connection closed before any answer is tried once more.
    QVERIFY(server.requestCount() >= 1);
    QCOMPARE(received, emitted);
    QCOMPARE(readCache(), cachedBody);
}

void tst_RemoteConsts::compressedAnswerMemory_data()
{
    QTest::addColumn<QByteArray>("answer");

    // Each inflates to 1 GiB of NUL bytes; a gzip member is a raw deflate
    // stream behind a 10-byte head, with an 8-byte tail.
    const QByteArray gzipped = ZPTest::compressed(QByteArray(), 16 + MAX_WBITS, qint64(1) << 30);
    QVERIFY(!gzipped.isEmpty());
    const QByteArray raw = gzipped.mid(10, gzipped.size() - 18);
    QTest::newRow("gzip with its length")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped.size())
                                        + "\r\n")
                    + gzipped;
    QTest::newRow("raw deflate with its length")
            << ScriptedHttpServer::head("Content-Encoding: deflate\r\nContent-Length: " + QByteArray::number(raw.size())
                                        + "\r\n")
                    + raw;
    QTest::newRow("chunked gzip")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n")
                    + ScriptedHttpServer::chunked(gzipped, 4096);
}

// A small compressed answer that inflates far past the limit costs the host
// about the limit, not what it inflates to, even when the host's thread is
// busy while the answer arrives.
void tst_RemoteConsts::compressedAnswerMemory()
{
    QFETCH(QByteArray, answer);

    writeCache(cachedBody);
    ScriptedHttpServer::Script script;
    script.answer = answer;
    ServerThread server(script);
    setRemoteUrl(server.url());

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    const qint64 before = memoryFigure("VmRSS:");
    if (!resetPeakMemory())
        QSKIP("the peak of the process's memory cannot be reset here (/proc/self/clear_refs)");
    client.softList();
    QTRY_VERIFY(server.requestCount() == 1);
    // The access manager's own thread goes on receiving meanwhile.
    QThread::sleep(2);
    QVERIFY(waitForAnswers(1));
    const qint64 peak = memoryFigure("VmHWM:");
    QVERIFY(before > 0 && peak > 0);
    QCOMPARE(data.count(), 1);
    QVERIFY(data.first().first().isNull());
    QCOMPARE(readCache(), cachedBody);
    // The limit, the piece being inflated and what the access manager buffers.
    const QString figures = QStringLiteral("peak %1 MiB above %2 MiB").arg((peak - before) >> 20).arg(before >> 20);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(peak - before < 4 * answerLimit, qPrintable(figures));
}

// An answer's head that never ends is a request that makes no progress: it
// ends at the time-out of no progress as a failed request.
void tst_RemoteConsts::answerHeadWithoutEnd()
{
    writeCache(cachedBody);
    ScriptedHttpServer::Script script;
    script.answer = "HTTP/1.1 200 OK\r\n";
    script.repeat = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    ScriptedHttpServer server(script);
    QVERIFY(server.listen());
    setRemoteUrl(server.url());

    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    client.cacheSoftList(true);
    QCOMPARE(data.count(), 1);
    // The time-out of no progress is 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(client.findChildren<QNetworkReply *>().isEmpty(), 60000);
    QCOMPARE(data.count(), 2);
    QVERIFY(data.last().first().isNull());
    QCOMPARE(readCache(), cachedBody);
    QVERIFY(m_log->messages().contains(
            QStringLiteral("httpresponse: request timed out, dropped { nothing came for 30000 ms }")));
}

void tst_RemoteConsts::updateRequestIsLogged()
{
    RemoteConsts client;
    client.mainClientUpdateInfo(QStringLiteral("3.0.8.2"), QStringLiteral("acme"));
    QVERIFY(waitForAnswers(1));
    const QStringList messages = m_log->messages();
    QCOMPARE(messages.size(), 4);
    QCOMPARE(messages.at(0), QStringLiteral("current: \"3.0.8.2\" customalias: \"acme\""));
    QCOMPARE(messages.at(1), QStringLiteral("url: \"%1/update/main\"").arg(m_server.url()));
    QCOMPARE(messages.at(2), QStringLiteral("p data: \"version=3.0.8.2&customer_alias=acme\""));
    QVERIFY(messages.at(3).startsWith(QStringLiteral("httpresponse: \"{")));
    QVERIFY(messages.at(3).contains(QStringLiteral("3.0.9.0")));
    for (const LogCapture::Record &record : qAsConst(m_log->records))
        QCOMPARE(record.level, int(Logger::Info));
}

void tst_RemoteConsts::tokenIsNotLogged()
{
    RemoteConsts client;
    QSignalSpy data(&client, &RemoteConsts::data);
    client.userToken();
    QVERIFY(waitForAnswers(1));
    QCOMPARE(data.first().first().toMap().value(QStringLiteral("token")).toString(),
             QStringLiteral("s3cr3t-t0ken-value"));
    for (const QString &message : m_log->messages())
        QVERIFY2(!message.contains(QStringLiteral("s3cr3t")), qPrintable(message));
}

ZPTEST_PROGRAM_FOLDER_MAIN(tst_RemoteConsts)
#include "tst_remoteconsts.moc"
