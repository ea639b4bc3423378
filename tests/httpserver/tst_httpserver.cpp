/*
 * Tests the HTTP server over real loopback connections, with curl, wrk, QNetworkAccessManager and
 * plain sockets as clients. A test starts its server through startServer, which writes an INI file
 * and registers the route functions, then checks the answer and, through the global routeRecord,
 * what the routes saw. The routes run in the server's thread, which is the test's own thread
 * unless the test moves the server. A test that waits for a routed answer must therefore keep its
 * event loop running; a plain blocking wait would hold up the very route it waits for.
 */
#include <support/httpfixture.h>
#include <support/logcapture.h>

#include <zpcore/httpserver/chttpserver.h>
#include <zpcore/httpserver/httplistener.h>
#include <zpcore/httpserver/httprequest.h>
#include <zpcore/httpserver/httprequesthandler.h>
#include <zpcore/httpserver/httpresponse.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using ZPTest::CurlReply;
using ZPTest::RouteServer;

namespace {

// The type expected on answers with a body. The routes here set none themselves, so it has to come
// from the server.
const QByteArray htmlType = "text/html; charset=UTF-8";
// The body for a path without a route. It comes with status 200, so the tests tell it by its text
// and not by the status.
const QByteArray notFoundPage = "<html><body>404</body></html>";

// What the routes saw, read by the test in the same thread.
struct RouteRecord
{
    // One entry for each slowRoute call. That route leaves calls alone, so the load tests take the
    // size of this list as their count.
    QList<QThread *> threads;
    // The slowRoute calls in progress now, and below it the highest number reached. Two
    // overlapping calls would raise the peak to 2.
    int active = 0;
    int mostActive = 0;
    int calls = 0;
    QByteArray path;
    QByteArray contentType;
    QMultiMap<QByteArray, QByteArray> parameters;
};
// Shared by the routes and the tests without a lock: the routes that write it run in the thread of
// the test that reads it. init() resets it.
RouteRecord routeRecord;

void helloRoute(HttpRequest &, HttpResponse &, QByteArray &body)
{
    ++routeRecord.calls;
    body = "<p>hello</p>";
}

void cafeRoute(HttpRequest &, HttpResponse &, QByteArray &body)
{
    // The body goes out as UTF-8 bytes, so the accented letter takes two bytes, C3 A9, and the
    // client must get both unchanged.
    body = QStringLiteral("<p>caf\u00e9</p>").toUtf8();
}

void emptyRoute(HttpRequest &, HttpResponse &, QByteArray &)
{
    // Leaves the body empty on purpose: the server then answers with Content-Length 0 instead of
    // chunks, and without a Content-Type.
    ++routeRecord.calls;
}

void createdRoute(HttpRequest &, HttpResponse &response, QByteArray &body)
{
    // The status and header set here must survive the server's own handling of the body, which
    // goes out after the route returns.
    response.setStatus(201);
    response.setHeader("X-Route", "created");
    body = "made";
}

void teapotRoute(HttpRequest &, HttpResponse &response, QByteArray &)
{
    response.setStatus(418);
}

void firstRoute(HttpRequest &, HttpResponse &, QByteArray &body)
{
    body = "first";
}

void secondRoute(HttpRequest &, HttpResponse &, QByteArray &body)
{
    body = "second";
}

// Answers with what the request carried.
void echoRoute(HttpRequest &request, HttpResponse &, QByteArray &body)
{
    // The map is sorted by name, so the parameters appear in that order wherever they came from: a
    // and b of the query stand before c and d of a form.
    body = request.getMethod() + ' ' + request.getPath();
    const auto parameters = request.getParameterMap();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        body += ' ' + it.key() + '=' + it.value();
    // Asked for in capitals while the test sends X-Tag, so the value is found only if the lookup
    // ignores case. A missing header leaves the text empty.
    body += " x-tag=" + request.getHeader("X-TAG");
    body += " body=" + QByteArray::number(request.getBody().size());
}

// Answers with the values of the parameter "c" and the one that getParameter picks.
void valuesRoute(HttpRequest &request, HttpResponse &, QByteArray &body)
{
    // The list comes newest first and the single value is the newest: c=3&c=4 gives "4,3 last=4".
    body = request.getParameters("c").join(',') + " last=" + request.getParameter("c");
}

// Keeps the path and the parameters for the test to read.
void recordRoute(HttpRequest &request, HttpResponse &, QByteArray &body)
{
    ++routeRecord.calls;
    routeRecord.path = request.getPath();
    routeRecord.contentType = request.getHeader("Content-Type");
    routeRecord.parameters = request.getParameterMap();
    body = "recorded";
}

// Stays a while, so that concurrent requests would overlap if they could.
void slowRoute(HttpRequest &request, HttpResponse &, QByteArray &body)
{
    routeRecord.threads.append(QThread::currentThread());
    // The count goes up before the peak is taken, so a call running alone records 1.
    routeRecord.mostActive = qMax(routeRecord.mostActive, ++routeRecord.active);
    // Long enough for requests sent together to pile up while one is being served; a route that
    // returned at once would hide an overlap.
    QThread::msleep(20);
    body = "body-" + request.getParameter("n");
    --routeRecord.active;
}

QVariantMap loopbackSettings(const QVariantMap &more = {})
{
    // Port 0 lets the system pick a free port, which server.port() then reports, so runs side by
    // side do not collide.
    QVariantMap keys{{QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), 0}};
    // insert replaces an existing key, so a test can override the host or the port as well as add
    // settings.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        keys.insert(it.key(), it.value());
    return keys;
}

QString url(const RouteServer &server, const QString &path, const QString &scheme = QStringLiteral("http"))
{
    // The path has to go in last: a later arg() would take an escape such as the %20 of
    // "two%20words" for a place marker.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(server.port()).arg(path);
}

// Fetches a page through Qt and fills the same structure as the curl helpers, so one test body can
// check both clients.
CurlReply qnamGet(const QString &address, const QSslConfiguration &ssl = QSslConfiguration())
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    // The default argument is a null configuration; in that case the request keeps Qt's own TLS
    // settings.
    if (!ssl.isNull())
        request.setSslConfiguration(ssl);
    QNetworkReply *reply = manager.get(request);
    // Connecting the spy after get() loses nothing, since the signal comes from the event loop,
    // which first runs in wait() below.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(30000);
    CurlReply result;
    result.exitCode = reply->error() == QNetworkReply::NoError ? 0 : int(reply->error());
    // Without a status line the attribute is invalid and reads as 0. routing() tests for that
    // first and prints the error text.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Names are stored in lower case, so the tests look headers up as "content-type" whatever case
    // the server sends.
    for (const auto &header : reply->rawHeaderPairs())
        result.headers.insert(header.first.toLower(), header.second);
    result.chunked = result.headers.value("transfer-encoding").toLower() == "chunked";
    result.body = reply->readAll();
    result.standardError = reply->errorString().toUtf8();
    delete reply;
    return result;
}

// Reads what the server sends until it closes the connection, with this
// thread's event loop running (routes run in it).
QByteArray readUntilClosed(QTcpSocket &socket, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
        // Waiting through qWait and not waitForReadyRead lets the routes of this thread run;
        // otherwise a request could not be answered while its client waits.
        QTest::qWait(20);
        received += socket.readAll();
    }
    // A last read takes the bytes that came together with the close. After a timeout the caller
    // gets what has arrived so far and has to check the content or the state of the socket.
    return received + socket.readAll();
}

// Reads one chunked answer from a connection that stays open.
QByteArray readAnswer(QTcpSocket &socket, int timeoutMs)
{
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // The zero-size last chunk marks the end. The line break before the 0 keeps a size line such
    // as 10 from matching. An answer without chunks has no such mark and would use up the whole
    // timeout.
    while (!received.endsWith("\r\n0\r\n\r\n") && socket.state() == QAbstractSocket::ConnectedState
           && timer.elapsed() < timeoutMs) {
        QTest::qWait(20);
        received += socket.readAll();
    }
    return received;
}

bool waitClosed(QTcpSocket &socket, int timeoutMs)
{
    // The data is dropped; reading on just keeps events running until the peer's close is noticed
    // or the time is up.
    readUntilClosed(socket, timeoutMs);
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// A connection to the port; not connected when it could not be established.
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // The result is left to the caller, who checks the state. No events are needed here: the
    // kernel completes the connection to a listening port before the server accepts it.
    socket->waitForConnected(10000);
    return socket;
}

// Adds count connections to the port; false as soon as one is not established.
bool openConnections(quint16 port, int count, std::vector<std::unique_ptr<QTcpSocket>> &sockets)
{
    for (int i = 0; i < count; ++i) {
        // The socket is stored before its state is tested, so after a failure the list also holds
        // the one that did not connect.
        sockets.push_back(connectTo(port));
        if (sockets.back()->state() != QAbstractSocket::ConnectedState)
            return false;
    }
    return true;
}

} // namespace

class tst_HttpServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void routing_data();
    void routing();
    void addUrlTwiceKeepsTheSecond();
    void logsEachPath();
    void concurrentRequestsRouteOneAtATime_data();
    void concurrentRequestsRouteOneAtATime();
    void steadyLoadLeavesOtherEventsTheirTurn();
    void requestCarriesItsParts_data();
    void requestCarriesItsParts();
    void repeatedFieldsKeepEachValue_data();
    void repeatedFieldsKeepEachValue();
    void portInUseLeavesNoListener();
    void https();

    void tooManyConnectionsGet503();
    void tooManyConnectionsUnderWrk();
    void oversizedRequestsGet413_data();
    void oversizedRequestsGet413();
    void limitsHoldToTheByte_data();
    void limitsHoldToTheByte();
    void hostileRequests_data();
    void hostileRequests();
    void nulInPathsAndNames_data();
    void nulInPathsAndNames();
    void multipartForms_data();
    void multipartForms();
    void silentConnectionsCloseAfterReadTimeout_data();
    void silentConnectionsCloseAfterReadTimeout();
    void idleConnectionsStayOpenUntilReadTimeout();
    void keepAliveConnectionsServeAfterIdling();
    void outOfFileDescriptorsPausesAccepting();

    void destroyedWithRequestsWaiting();
    void controlThreadEndsWithRequestsWaiting();
    void serviceInTheControlsOwnThread();

private:
    // The keys are added to the loopback defaults, so a test names just the settings it is about.
    std::unique_ptr<RouteServer> startServer(const QVariantMap &keys = {});

    // One folder for all tests of the class: the servers' INI files, the TLS key and certificate
    // and the large upload file are written here.
    QTemporaryDir m_folder;
};

void tst_HttpServer::init()
{
    // Qt Test calls init() before each test function and each data row, so the counts compared at
    // the end of a test start from zero.
    routeRecord = RouteRecord();
}

// The server is listening when this returns, or its port() is 0. The routes are added afterwards,
// which is in time because requests are routed through this thread's event loop.
std::unique_ptr<RouteServer> tst_HttpServer::startServer(const QVariantMap &keys)
{
    auto server = std::make_unique<RouteServer>(ZPTest::writeIni(m_folder.path(), loopbackSettings(keys)));
    server->AddUrl(QStringLiteral("/hello"), helloRoute);
    // Registered in decoded form; a client asks for it as /caf%C3%A9.
    server->AddUrl(QStringLiteral("/caf\u00e9"), cafeRoute);
    server->AddUrl(QStringLiteral("/empty"), emptyRoute);
    server->AddUrl(QStringLiteral("/created"), createdRoute);
    server->AddUrl(QStringLiteral("/teapot"), teapotRoute);
    // A null function counts as no route: the path gets the same page as an unknown one.
    server->AddUrl(QStringLiteral("/null"), nullptr);
    server->AddUrl(QStringLiteral("/echo"), echoRoute);
    server->AddUrl(QStringLiteral("/slow"), slowRoute);
    server->AddUrl(QStringLiteral("/values"), valuesRoute);
    server->AddUrl(QStringLiteral("/record"), recordRoute);
    return server;
}

void tst_HttpServer::routing_data()
{
    QTest::addColumn<bool>("useCurl");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Empty: the answer carries no Content-Type.
    QTest::addColumn<QByteArray>("contentType");
    // Whether the body comes in chunks. In the rows below that goes with the body: chunks when the
    // route wrote something, Content-Length 0 when it wrote nothing.
    QTest::addColumn<bool>("chunked");

    struct Row
    {
        const char *name;
        QString path;
        int status;
        QByteArray body;
        QByteArray contentType;
        bool chunked;
    };
    // Paths match exactly after decoding and without the query, so /hello?x=1&y=2 finds the route
    // while /Hello and /hello/ do not.
    const Row rows[] = {
        {"registered path", QStringLiteral("/hello"), 200, "<p>hello</p>", htmlType, true},
        {"query is not part of the path", QStringLiteral("/hello?x=1&y=2"), 200, "<p>hello</p>", htmlType, true},
        {"percent-encoded path is decoded", QStringLiteral("/caf%C3%A9"), 200,
         QStringLiteral("<p>caf\u00e9</p>").toUtf8(), htmlType, true},
        {"unknown path", QStringLiteral("/nowhere"), 200, notFoundPage, htmlType, true},
        {"path differs in case", QStringLiteral("/Hello"), 200, notFoundPage, htmlType, true},
        {"path with a trailing slash", QStringLiteral("/hello/"), 200, notFoundPage, htmlType, true},
        {"path registered with a null function", QStringLiteral("/null"), 200, notFoundPage, htmlType, true},
        {"route writes nothing", QStringLiteral("/empty"), 200, QByteArray(), QByteArray(), false},
        {"route sets its own status", QStringLiteral("/created"), 201, "made", htmlType, true},
        {"route sets a status and writes nothing", QStringLiteral("/teapot"), 418, QByteArray(), QByteArray(), false},
    };
    // Runs the ten rows with both clients, twenty tests in all. The client's name is part of the
    // row's name, which keeps the names distinct.
    for (const bool useCurl : {true, false}) {
        for (const Row &row : rows) {
            QTest::addRow("%s, %s", row.name, useCurl ? "curl" : "QNetworkAccessManager")
                << useCurl << row.path << row.status << row.body << row.contentType << row.chunked;
        }
    }
}

void tst_HttpServer::routing()
{
    QFETCH(bool, useCurl);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(bool, chunked);

    const auto server = startServer();
    QVERIFY(server->port() != 0);
    const CurlReply reply = useCurl ? ZPTest::runCurl({url(*server, path)}) : qnamGet(url(*server, path));
    // Status 0 means that no answer came at all; the client's own error text says more than a
    // failed comparison of numbers.
    QVERIFY2(reply.status != 0, reply.standardError.constData());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
    // value() gives an empty array for a missing header, which equals the empty type expected for
    // answers without a body.
    QCOMPARE(reply.headers.value("content-type"), contentType);
    QCOMPARE(reply.chunked, chunked);
    // The rows without chunks are the ones with an empty body, so the length must be 0.
    if (!chunked)
        QCOMPARE(reply.headers.value("content-length"), QByteArray("0"));
    // The raw body still has the chunk framing, so this shows that the server ended the stream
    // with a zero-size chunk. The Qt client keeps no raw body, hence the condition.
    if (useCurl && chunked)
        QVERIFY(reply.rawBody.endsWith("0\r\n\r\n"));
}

void tst_HttpServer::addUrlTwiceKeepsTheSecond()
{
    const auto server = startServer();
    server->AddUrl(QStringLiteral("/twice"), firstRoute);
    server->AddUrl(QStringLiteral("/twice"), secondRoute);
    // The second registration of a path replaces the first, and both were made after the server
    // had started.
    QCOMPARE(ZPTest::runCurl({url(*server, QStringLiteral("/twice"))}).body, QByteArray("second"));

    // A later registration replaces a null one too, while the server runs.
    QCOMPARE(ZPTest::runCurl({url(*server, QStringLiteral("/null"))}).body, notFoundPage);
    server->AddUrl(QStringLiteral("/null"), firstRoute);
    QCOMPARE(ZPTest::runCurl({url(*server, QStringLiteral("/null"))}).body, QByteArray("first"));
}

void tst_HttpServer::logsEachPath()
{
    const auto server = startServer();
    // Made after the server is up, since the list compared below must hold the three requests and
    // nothing else.
    LogCapture log;
    ZPTest::runCurl({url(*server, QStringLiteral("/hello?q=1"))});
    ZPTest::runCurl({url(*server, QStringLiteral("/nowhere"))});
    ZPTest::runCurl({url(*server, QStringLiteral("/caf%C3%A9"))});
    // The path is logged decoded and without its query, and a path without a route is logged as
    // well.
    QCOMPARE(log.messages(), QStringList({QStringLiteral("http path=/hello"), QStringLiteral("http path=/nowhere"),
                                          QStringLiteral("http path=/caf\u00e9")}));
    for (const LogCapture::Record &record : log.records)
        QCOMPARE(record.level, int(Logger::Info));
}

void tst_HttpServer::concurrentRequestsRouteOneAtATime_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("two requests") << 2;
    QTest::newRow("twenty requests") << 20;
}

void tst_HttpServer::concurrentRequestsRouteOneAtATime()
{
    QFETCH(int, count);
    const auto server = startServer();
    QList<QStringList> requests;
    // The number in each query comes back in the body, which ties an answer to its request.
    for (int i = 0; i < count; ++i)
        requests.append({url(*server, QStringLiteral("/slow?n=%1").arg(i))});
    const QList<CurlReply> replies = ZPTest::runCurls(requests);

    QCOMPARE(replies.size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(replies.at(i).status, 200);
        // The answers are compared by position: request 3 must get "body-3", so answers swapped
        // between connections would show.
        QCOMPARE(replies.at(i).body, "body-" + QByteArray::number(i));
    }
    QCOMPARE(routeRecord.threads.size(), count);
    // The connections have threads of their own, but a route must run in the thread the server
    // object lives in, here the test's.
    for (QThread *thread : qAsConst(routeRecord.threads))
        QCOMPARE(thread, server->thread());
    // A peak of 1 proves that no two routes overlapped, although the requests came together and
    // each route took 20 ms.
    QCOMPARE(routeRecord.mostActive, 1);
}

void tst_HttpServer::steadyLoadLeavesOtherEventsTheirTurn()
{
    const auto server = startServer();
    // More connections than slow routes can serve: requests keep waiting for the control's thread.
    QProcess wrk;
    // Sixteen connections ask for a route that takes 20 ms, so at most 50 are served in a second
    // and up to 15 wait at any time.
    wrk.start(QStringLiteral("wrk"),
              {QStringLiteral("-t2"), QStringLiteral("-c16"), QStringLiteral("-d3s"), url(*server, QStringLiteral("/slow?n=1"))});
    QVERIFY2(wrk.waitForStarted(10000), qPrintable(wrk.errorString()));
    // The timer must start under full load, so wait until a first batch of 16 has been routed.
    QTRY_VERIFY_WITH_TIMEOUT(routeRecord.threads.size() >= 16, 30000);

    // A value of -1 stands for "not fired yet"; zero or more is the number of routes finished or
    // begun when the timer had its turn.
    int routedBeforeTimer = -1;
    // Fires on the next free turn of the event loop. If the server emptied its queue without going
    // back to the loop, this would run only when the load ended, and the count taken here would be
    // close to the total.
    QTimer::singleShot(0, server.get(), [&] { routedBeforeTimer = routeRecord.threads.size(); });
    QTRY_VERIFY_WITH_TIMEOUT(routedBeforeTimer >= 0, 30000);
    // Waits for the load to end, so that the total compared with the timer's count no longer
    // changes.
    QTRY_COMPARE_WITH_TIMEOUT(wrk.state(), QProcess::NotRunning, 30000);
    // The timer had its turn while requests were still coming.
    QVERIFY2(routeRecord.threads.size() >= routedBeforeTimer + 16,
             qPrintable(QStringLiteral("%1 routed before the timer, %2 in all")
                            .arg(routedBeforeTimer)
                            .arg(routeRecord.threads.size())));
    QCOMPARE(routeRecord.mostActive, 1);
}

void tst_HttpServer::requestCarriesItsParts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("GET with a query")
        << QStringList{QStringLiteral("-H"), QStringLiteral("X-Tag: blue")} << QByteArray("GET /echo a=1 b=two words x-tag=blue body=0");
    // The size is that of the form as sent: c=3&d=%C3%A9 has 12 bytes, although the decoded value
    // of d has two.
    QTest::newRow("POST url-encoded form")
        << QStringList{QStringLiteral("--data"), QStringLiteral("c=3&d=%C3%A9")}
        << QByteArray("POST /echo a=1 b=two words c=3 d=\xc3\xa9 x-tag= body=12");
    QTest::newRow("POST multipart form")
        << QStringList{QStringLiteral("-F"), QStringLiteral("e=five"), QStringLiteral("-F"), QStringLiteral("f=six")}
        << QByteArray("POST /echo a=1 b=two words e=five f=six x-tag= body=");
    // A JSON body adds no parameters; the route just sees its 7 bytes.
    QTest::newRow("POST raw body")
        << QStringList{QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"), QStringLiteral("--data"),
                       QStringLiteral("{\"k\":1}")}
        << QByteArray("POST /echo a=1 b=two words x-tag= body=7");
}

void tst_HttpServer::requestCarriesItsParts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, body);
    const auto server = startServer();
    // The query is the same for all rows, so each also shows that the parameters of the query and
    // of a form end up in one map.
    const CurlReply reply = ZPTest::runCurl(arguments + QStringList{url(*server, QStringLiteral("/echo?a=1&b=two%20words"))});
    QCOMPARE(reply.status, 200);
    // The multipart body's length depends on curl's boundary.
    if (body.endsWith("body="))
        QVERIFY2(reply.body.startsWith(body), reply.body.constData());
    else
        QCOMPARE(reply.body, body);
}

void tst_HttpServer::repeatedFieldsKeepEachValue_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("form");
    // Sent a byte at a time, so that the server reads the form in pieces.
    QTest::addColumn<bool>("inPieces");
    // Newest first, as QMultiMap gives them.
    QTest::addColumn<QByteArray>("values");

    const QByteArray urlEncoded = "application/x-www-form-urlencoded";
    const QByteArray multipart = "multipart/form-data; boundary=XyZ";
    auto part = [](const QByteArray &value) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n" + value + "\r\n";
    };
    QTest::newRow("query") << QByteArray("/values?c=3&c=4") << QByteArray() << QByteArray() << false
                           << QByteArray("4,3 last=4");
    QTest::newRow("url-encoded") << QByteArray("/values") << urlEncoded << QByteArray("c=3&c=4") << false
                                 << QByteArray("4,3 last=4");
    // The last value is an escaped 5. Sent byte by byte, the escape itself is split between reads
    // and must still decode as one character.
    QTest::newRow("url-encoded in pieces") << QByteArray("/values") << urlEncoded
                                           << QByteArray("c=3&c=4&d=x&c=%35") << true << QByteArray("5,4,3 last=5");
    // Empty values are kept as entries: newest first they are empty, 4, empty, which joins to
    // ",4,".
    QTest::newRow("url-encoded, empty values") << QByteArray("/values") << urlEncoded << QByteArray("c=&c=4&c=")
                                               << false << QByteArray(",4, last=");
    // A name without an equals sign counts as a value too, an empty one, and being the newest it
    // is what getParameter returns.
    QTest::newRow("url-encoded, a name without a value") << QByteArray("/values") << urlEncoded
                                                         << QByteArray("c=3&c") << false << QByteArray(",3 last=");
    // The escapes stand for & and =. They must be decoded after the form has been split, or they
    // would cut the value apart.
    QTest::newRow("url-encoded, plus and percent escapes") << QByteArray("/values") << urlEncoded
                                                           << QByteArray("c=a+b&c=%26%3D") << true
                                                           << QByteArray("&=,a b last=&=");
    QTest::newRow("multipart") << QByteArray("/values") << multipart << part("3") + part("4") + "--XyZ--\r\n"
                               << false << QByteArray("4,3 last=4");
    QTest::newRow("multipart in pieces") << QByteArray("/values") << multipart
                                         << part("3") + part("4") + "--XyZ--\r\n" << true
                                         << QByteArray("4,3 last=4");
    // A value of 40000 bytes must come back complete and in its place behind the newer one.
    const QByteArray longValue(40000, 'v');
    QTest::newRow("multipart, a long value") << QByteArray("/values") << multipart
                                             << part(longValue) + part("4") + "--XyZ--\r\n" << false
                                             << "4," + longValue + " last=4";
}

void tst_HttpServer::repeatedFieldsKeepEachValue()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, form);
    QFETCH(bool, inPieces);
    QFETCH(QByteArray, values);
    const auto server = startServer();
    const auto socket = connectTo(server->port());
    QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
    // A row without a form is sent as a GET. With Connection: close the server ends the connection
    // after the answer, so reading until the close needs no timeout.
    QByteArray head = (form.isEmpty() ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!form.isEmpty())
        head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(form.size()) + "\r\n";
    socket->write(head + "\r\n");
    // Steps by one byte or by the whole form. With an empty form the loop is not entered, so a
    // step of zero cannot make it endless.
    for (int i = 0; i < form.size(); i += inPieces ? 1 : form.size()) {
        socket->write(form.mid(i, inPieces ? 1 : -1));
        // Pushes the bytes out before the next ones are added; the short wait after it keeps them
        // from arriving as one piece.
        QVERIFY(socket->waitForBytesWritten(10000));
        if (inPieces)
            QTest::qWait(5);
    }
    const QByteArray answer = readUntilClosed(*socket, 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
    // The line breaks are those around the chunk's data. With them the match covers the whole
    // body, so an extra value before or after would fail.
    QVERIFY2(answer.contains("\r\n" + values + "\r\n"), answer.constData());
}

void tst_HttpServer::portInUseLeavesNoListener()
{
    const auto first = startServer();
    QVERIFY(first->port() != 0);
    // The exact text matters twice: ignoreMessage keeps the message out of the output and fails
    // the test if it does not come.
    const QString expected = QStringLiteral("HttpListener: Cannot bind on port %1: Address already in use").arg(first->port());
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(expected));
    QTemporaryDir other;
    // Uses a folder of its own, so its INI file does not replace the one of the first server. The
    // port key overrides the default 0 with the port already taken.
    RouteServer second(ZPTest::writeIni(other.path(), loopbackSettings({{QStringLiteral("port"), first->port()}})));
    // Port 0 is how the front reports that it is not listening; the constructor itself still
    // completes.
    QCOMPARE(second.port(), quint16(0));
    QVERIFY(!second.findChild<HttpListener *>()->isListening());
    // The first one serves on.
    QCOMPARE(ZPTest::runCurl({url(*first, QStringLiteral("/hello"))}).body, QByteArray("<p>hello</p>"));
}

void tst_HttpServer::https()
{
    // Key and certificate are made here, next to the INI file that names them relatively.
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("tls")));
    int exitCode = -1;
    // Makes a self-signed certificate with an unencrypted key, valid for one day. The address is
    // also given as subjectAltName, because clients check the host they connect to against it.
    const QByteArray output = ZPTest::runProgram(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
         QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
         QStringLiteral("-keyout"), m_folder.filePath(QStringLiteral("tls/key.pem")), QStringLiteral("-out"),
         m_folder.filePath(QStringLiteral("tls/cert.pem"))},
        60000, &exitCode);
    QVERIFY2(exitCode == 0, output.constData());

    // The names are relative to the folder of the INI file, which is m_folder, and not to the
    // directory the test runs in.
    const auto server = startServer({{QStringLiteral("sslKeyFile"), QStringLiteral("tls/key.pem")},
                                     {QStringLiteral("sslCertFile"), QStringLiteral("tls/cert.pem")}});
    QVERIFY(server->port() != 0);

    // A self-signed certificate is its own issuer, so naming it as the authority is enough for
    // curl to accept the server.
    const CurlReply viaCurl = ZPTest::runCurl({QStringLiteral("--cacert"), m_folder.filePath(QStringLiteral("tls/cert.pem")),
                                               url(*server, QStringLiteral("/hello"), QStringLiteral("https"))});
    QVERIFY2(viaCurl.exitCode == 0, viaCurl.standardError.constData());
    QCOMPARE(viaCurl.body, QByteArray("<p>hello</p>"));
    QCOMPARE(viaCurl.headers.value("content-type"), htmlType);

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities, so the Qt client trusts this certificate alone.
    ssl.setCaCertificates(QSslCertificate::fromPath(m_folder.filePath(QStringLiteral("tls/cert.pem"))));
    const CurlReply viaQt = qnamGet(url(*server, QStringLiteral("/created"), QStringLiteral("https")), ssl);
    QVERIFY2(viaQt.exitCode == 0, viaQt.standardError.constData());
    QCOMPARE(viaQt.status, 201);
    QCOMPARE(viaQt.body, QByteArray("made"));

    // Plain HTTP gets no page from the TLS port, and a client that does not
    // trust the certificate refuses it.
    QVERIFY(ZPTest::runCurl({url(*server, QStringLiteral("/hello"))}).body.isEmpty());
    // The same request without the authority has to fail, which shows that the successes above
    // rest on a checked certificate.
    QVERIFY(ZPTest::runCurl({url(*server, QStringLiteral("/hello"), QStringLiteral("https"))}).exitCode != 0);
}

void tst_HttpServer::tooManyConnectionsGet503()
{
    // Three connections use up the threads. The cleanup interval of ten minutes lies far beyond
    // the test, so cleanup cannot free a thread in the middle of it.
    const auto server = startServer({{QStringLiteral("maxThreads"), 3}, {QStringLiteral("cleanupInterval"), 600000}});
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QVERIFY(openConnections(server->port(), 3, held));
    // Accepted in order: these three now hold every connection thread.
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(extra.waitForConnected(10000));
    // A complete and valid request, so that the refusal can only come from the number of
    // connections.
    extra.write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    const QByteArray refused = readUntilClosed(extra, 10000);
    QVERIFY2(refused.startsWith("HTTP/1.1 503 too many connections\r\n"), refused.constData());
    QCOMPARE(extra.state(), QAbstractSocket::UnconnectedState);
    // The refused request must not have reached its route.
    QCOMPARE(routeRecord.calls, 0);

    // A held connection is served normally.
    held.front()->write("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY(readUntilClosed(*held.front(), 10000).startsWith("HTTP/1.1 200"));
    // Closes the remaining clients. The server notices this a little later, so the check below
    // tries again until it succeeds.
    held.clear();

    // Once the threads are free, new connections are served again.
    QTRY_COMPARE_WITH_TIMEOUT(ZPTest::runCurl({url(*server, QStringLiteral("/hello"))}).status, 200, 10000);
}

void tst_HttpServer::tooManyConnectionsUnderWrk()
{
    // wrk opens 24 connections against 4 threads, so a part of them must be refused while others
    // are served.
    const auto server = startServer({{QStringLiteral("maxThreads"), 4}});
    const QByteArray output = ZPTest::runProgram(
        QStringLiteral("wrk"),
        {QStringLiteral("-t2"), QStringLiteral("-c24"), QStringLiteral("-d2s"), url(*server, QStringLiteral("/hello"))},
        60000);
    // wrk prints this line when some answers had an error status, here the refusals.
    QVERIFY2(output.contains("Non-2xx or 3xx responses"), output.constData());
    // Some requests got through during the load, so the refusals did not shut out everything.
    QVERIFY(routeRecord.calls > 0);

    // The server stays up and serves normally afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(ZPTest::runCurl({url(*server, QStringLiteral("/hello"))}).body,
                              QByteArray("<p>hello</p>"), 10000);
}

void tst_HttpServer::oversizedRequestsGet413_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");

    // The sizes are chosen around the limits of the test, 2000 for a request and 10000 for a
    // multipart body: 500 fits both, 5000 is too large for a plain request but fits a form, and
    // 20000 fits neither.
    const QString small(500, QLatin1Char('s'));
    const QString large(5000, QLatin1Char('l'));
    const QString huge(20000, QLatin1Char('h'));
    QTest::newRow("body within maxRequestSize") << QStringList{QStringLiteral("--data-raw"), small} << 200;
    QTest::newRow("body over maxRequestSize") << QStringList{QStringLiteral("--data-raw"), large} << 413;
    // The header section counts against the limit too, even when there is no body.
    QTest::newRow("header over maxRequestSize")
        << QStringList{QStringLiteral("-H"), QStringLiteral("X-Big: ") + large} << 413;
    // With chunks no length is announced, so the server has to count the bytes as they arrive.
    QTest::newRow("chunked body over maxRequestSize")
        << QStringList{QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"), QStringLiteral("--data-raw"), large}
        << 413;
    QTest::newRow("multipart within maxMultiPartSize")
        << QStringList{QStringLiteral("-F"), QStringLiteral("field=") + large} << 200;
    QTest::newRow("multipart over maxMultiPartSize")
        << QStringList{QStringLiteral("-F"), QStringLiteral("field=") + huge} << 413;

    // Far beyond the limit the server stops reading and closes: no status at all.
    const QString endless = m_folder.filePath(QStringLiteral("endless.bin"));
    // Written while the rows are made, since curl reads the file when its row runs. Its 4 MiB are
    // about two thousand times the request limit.
    QFile file(endless);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4 * 1024 * 1024, 'e'));
    file.close();
    QTest::newRow("chunked body that does not stop")
        << QStringList{QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"), QStringLiteral("--data-binary"),
                       QLatin1Char('@') + endless}
        << 0;
}

void tst_HttpServer::oversizedRequestsGet413()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    // The same two limits hold for all rows, so the status depends on the size and the kind of the
    // body alone.
    const auto server = startServer({{QStringLiteral("maxRequestSize"), 2000}, {QStringLiteral("maxMultiPartSize"), 10000}});
    const CurlReply reply = ZPTest::runCurl(arguments + QStringList{url(*server, QStringLiteral("/echo"))});
    QCOMPARE(reply.status, status);
    // Refused requests never reach the routes; the server goes on.
    QCOMPARE(ZPTest::runCurl({url(*server, QStringLiteral("/hello"))}).status, 200);
}

void tst_HttpServer::limitsHoldToTheByte_data()
{
    QTest::addColumn<bool>("multipart");
    // Bytes past the limit.
    QTest::addColumn<int>("excess");
    QTest::addColumn<int>("status");

    // The limits are inclusive: a size equal to the limit passes and one more byte is refused.
    QTest::newRow("request of exactly maxRequestSize") << false << 0 << 200;
    QTest::newRow("request one byte over maxRequestSize") << false << 1 << 413;
    QTest::newRow("multipart body of exactly maxMultiPartSize") << true << 0 << 200;
    QTest::newRow("multipart body one byte over maxMultiPartSize") << true << 1 << 413;
}

// maxRequestSize bounds the whole request, its body with the rest;
// maxMultiPartSize bounds a multipart body alone.
void tst_HttpServer::limitsHoldToTheByte()
{
    QFETCH(bool, multipart);
    QFETCH(int, excess);
    QFETCH(int, status);
    const int maxRequestSize = 2000;
    const int maxMultiPartSize = 10000;
    const auto server = startServer({{QStringLiteral("maxRequestSize"), maxRequestSize},
                                     {QStringLiteral("maxMultiPartSize"), maxMultiPartSize}});

    const QByteArray contentType = multipart ? "multipart/form-data; boundary=XyZ" : "application/octet-stream";
    // Builds the headers for a given body size. Their own length changes with the number of digits
    // in that size.
    auto head = [&contentType](int bodySize) {
        return "POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";
    };
    QByteArray body;
    if (multipart) {
        const QByteArray start = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n";
        const QByteArray end = "\r\n--XyZ--\r\n";
        // The filler takes what the framing leaves, so the whole body measures maxMultiPartSize
        // plus the excess. The headers are not counted here.
        body = start + QByteArray(maxMultiPartSize + excess - start.size() - end.size(), 'm') + end;
    } else {
        // A first guess with a one-digit length. The headers then have 110 bytes, which leaves
        // 1890 for the body when the excess is 0.
        int bodySize = maxRequestSize + excess - head(0).size();
        // Corrects the guess for the digits of the length: with 1890 the headers grow to 113 bytes
        // and the request to 2003, so the body shrinks to 1887, and 113 + 1887 is exactly 2000.
        while (head(bodySize).size() + bodySize != maxRequestSize + excess)
            bodySize = maxRequestSize + excess - head(bodySize).size();
        body = QByteArray(bodySize, 'b');
    }
    const QByteArray request = head(body.size()) + body;
    // Checks the test's own arithmetic before anything is sent; a wrong size here would make the
    // row prove nothing.
    QCOMPARE(request.size() - (multipart ? head(body.size()).size() : 0),
             (multipart ? maxMultiPartSize : maxRequestSize) + excess);

    const auto socket = connectTo(server->port());
    QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
    socket->write(request);
    const QByteArray answer = readUntilClosed(*socket, 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.constData());
    // The route reports the size it received, so a passing request must also have arrived
    // complete.
    if (status == 200)
        QVERIFY2(answer.contains("body=" + QByteArray::number(body.size())), answer.constData());
}

void tst_HttpServer::hostileRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    // The start of the answer, up to its status code.
    QTest::addColumn<QByteArray>("status");
    // Text the answer must hold; empty when the route must not be reached.
    QTest::addColumn<QByteArray>("page");

    // The two lengths disagree about where the body ends, so the request is refused instead of
    // picking one of them.
    QTest::newRow("two different Content-Length headers")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    QTest::newRow("Content-Length list of different values")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 5\r\n\r\nabcde")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    // A length and chunked encoding are two ways to find the end of the body. Both orders of the
    // headers are tried, here and in the next row, and both must be refused.
    QTest::newRow("Content-Length with chunked transfer encoding")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "5\r\nabcde\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    QTest::newRow("chunked transfer encoding with Content-Length after it")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n"
                      "5\r\nabcde\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    // Repeating the same length leaves no doubt about the end of the body, so this one is served.
    QTest::newRow("two equal Content-Length headers")
        << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5\r\n"
                      "Content-Length: 5\r\n\r\nabcde")
        << QByteArray("HTTP/1.1 200") << QByteArray("body=5");

    QByteArray query;
    // Makes p0=0 up to p499=499. The separator after the last one is cut off below, and the check
    // for p499 shows that the end of the list was kept.
    for (int i = 0; i < 500; ++i)
        query += "p" + QByteArray::number(i) + '=' + QByteArray::number(i) + '&';
    query.chop(1);
    QTest::newRow("500 query parameters")
        << QByteArray("GET /echo?" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200") << QByteArray("p499=499");
    // 12000 separators with nothing between them. The row expects 414, so a query need not hold a
    // single name to be refused.
    QTest::newRow("more query parameters than the server keeps")
        << QByteArray("GET /echo?" + QByteArray(12000, '&') + " HTTP/1.1\r\nHost: x\r\n\r\n")
        << QByteArray("HTTP/1.1 414") << QByteArray();
}

// Each request is sent as it stands over a connection of its own; the server
// answers and closes it.
void tst_HttpServer::hostileRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, page);
    const auto server = startServer();
    const auto socket = connectTo(server->port());
    QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
    socket->write(request);
    const QByteArray answer = readUntilClosed(*socket, 5000);
    QVERIFY2(answer.startsWith(status), answer.left(200).constData());
    // contains() is true for an empty text, so this check has effect just in the rows that name
    // one.
    QVERIFY2(answer.contains(page), answer.right(200).constData());
    // The refused requests did not ask for the connection to be closed, so the server has to do
    // that on its own after an error.
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    // The echo route writes the path into its answer; a refusal without it shows that the route
    // did not run.
    if (page.isEmpty())
        QVERIFY2(!answer.contains("/echo"), answer.constData());
}

void tst_HttpServer::nulInPathsAndNames_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // What the route saw, names and values percent-encoded; empty when it must not be reached.
    QTest::addColumn<QByteArray>("parameters");

    const auto get = [](const QByteArray &target) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    };
    const auto post = [](const QByteArray &contentType, const QByteArray &body) {
        return "POST /record HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + contentType
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    const QByteArray urlEncoded = "application/x-www-form-urlencoded";
    const QByteArray multipart = "multipart/form-data; boundary=XyZ";

    // Cut at the NUL, this path would read as /record and reach that route, so it must be refused.
    QTest::newRow("NUL inside the path") << get("/record%00x") << 400 << QByteArray();
    QTest::newRow("NUL ending the path") << get("/record%00") << 400 << QByteArray();
    // Cut at the NUL, the second name would read as role. Being the newer one, its value admin
    // would then win over user in getParameter.
    QTest::newRow("NUL in a query name") << get("/record?role=user&role%00x=admin") << 400 << QByteArray();
    QTest::newRow("NUL ending a query name") << get("/record?role%00=admin") << 400 << QByteArray();
    // Values may hold a NUL and must reach the route with it; the rule concerns paths and names.
    QTest::newRow("NUL in a query value")
        << get("/record?role=user&v=a%00b") << 200 << QByteArray("role=user&v=a%00b");
    QTest::newRow("NUL ending a query value") << get("/record?v=ab%00") << 200 << QByteArray("v=ab%00");
    // %25 is an escaped percent sign, so v%2500 decodes once to the text v%00, which has no NUL in
    // it. Decoding twice would refuse a valid request.
    QTest::newRow("escaped percent sign before 00 in a query")
        << get("/record?v%2500=a%2500") << 200 << QByteArray("v%2500=a%2500");
    QTest::newRow("NUL in a url-encoded name") << post(urlEncoded, "role=user&role%00x=admin") << 400 << QByteArray();
    QTest::newRow("NUL in a url-encoded value")
        << post(urlEncoded, "role=user&v=a%00b") << 200 << QByteArray("role=user&v=a%00b");
    // The byte is added as an array of its own, because a plain string literal would end at the
    // NUL when converted.
    QTest::newRow("NUL in a multipart value")
        << post(multipart, "--XyZ\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\na" + QByteArray(1, '\0')
                               + "b\r\n--XyZ--\r\n")
        << 200 << QByteArray("v=a%00b");
    QTest::newRow("NUL in a multipart name")
        << post(multipart, "--XyZ\r\nContent-Disposition: form-data; name=\"role" + QByteArray(1, '\0')
                               + "x\"\r\n\r\nadmin\r\n--XyZ--\r\n")
        << 400 << QByteArray();
    const QByteArray nul(1, '\0');
    // Text stands right before the boundary on the same line. The form is still read from there,
    // so its names must still be checked.
    QTest::newRow("NUL in a multipart name after a preamble")
        << post(multipart, "x--XyZ\r\nContent-Disposition: form-data; name=\"role" + nul
                               + "x\"\r\n\r\nadmin\r\n--XyZ--\r\n")
        << 400 << QByteArray();
    QTest::newRow("NUL in a multipart file name after a preamble")
        << post(multipart, "preamble--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + nul
                               + "\"\r\n\r\nadmin\r\n--XyZ--\r\n")
        << 400 << QByteArray();
    // A CR alone ends the X-Note line here, so the disposition after it counts as a header of its
    // own and its name must be checked.
    QTest::newRow("NUL in a multipart name after a line ended by a CR alone")
        << post(multipart, "--XyZ\r\nX-Note: a\rContent-Disposition: form-data; name=\"role" + nul
                               + "x\"\r\n\r\nadmin\r\n--XyZ--\r\n")
        << 400 << QByteArray();
    // The first Content-Type is the one that the form is read by.
    QTest::newRow("NUL in a multipart name under the first of two Content-Type headers")
        << post("multipart/form-data; boundary=AAA\r\nContent-Type: multipart/form-data; boundary=BBB",
                "--BBB\r\nContent-Disposition: form-data; name=\"ok\"\r\n\r\n"
                "--AAA\r\nContent-Disposition: form-data; name=\"role" + nul
                    + "x\"\r\n\r\nadmin\r\n--AAA--\r\n--BBB--\r\n")
        << 400 << QByteArray();
    // A raw NUL byte in the request line is refused in the query too, where the escaped form is
    // allowed in a value.
    QTest::newRow("NUL byte in the path") << get("/record" + QByteArray(1, '\0') + "x") << 400 << QByteArray();
    QTest::newRow("NUL byte in the query") << get("/record?v=a" + QByteArray(1, '\0') + "b") << 400 << QByteArray();
}

// The route table matches exact paths and the routes look parameters up by
// name: a NUL must not make one path or name pass for another.
void tst_HttpServer::nulInPathsAndNames()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, parameters);
    const auto server = startServer();
    const auto socket = connectTo(server->port());
    QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
    socket->write(request);
    const QByteArray answer = readUntilClosed(*socket, 5000);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.left(200).constData());
    // An empty expectation stands for a refused request, so the route must not have been called.
    if (parameters.isEmpty()) {
        QCOMPARE(routeRecord.calls, 0);
        return;
    }
    QCOMPARE(routeRecord.calls, 1);
    QCOMPARE(routeRecord.path, QByteArray("/record"));
    QByteArrayList seen;
    // Encoding names and values again makes a NUL visible as %00, so the whole map can be compared
    // as one text in the order of its names.
    for (auto it = routeRecord.parameters.cbegin(); it != routeRecord.parameters.cend(); ++it)
        seen.append(it.key().toPercentEncoding() + '=' + it.value().toPercentEncoding());
    QCOMPARE(seen.join('&'), parameters);
}

void tst_HttpServer::multipartForms_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // The fields the route saw and the size of the last one; -1 when it must not be reached.
    QTest::addColumn<int>("fields");
    QTest::addColumn<int>("lastSize");

    // The index is padded to four digits, f0007 for 7, so that sorting by name keeps the order of
    // sending and the last field sent is also the last in the map.
    const auto part = [](int index, const QByteArray &value) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"f" + QByteArray::number(index).rightJustified(4, '0')
            + "\"\r\n\r\n" + value;
    };
    const QByteArray value(1000, 'v');
    // 999 short parts and one of 1000 bytes, left without a line end so that the rows decide how
    // the body finishes.
    QByteArray parts;
    for (int i = 0; i < 999; ++i)
        parts += part(i, "value") + "\r\n";
    parts += part(999, value);
    const QByteArray type = "multipart/form-data; boundary=XyZ";

    QTest::newRow("one part, closed") << type << part(0, value) + "\r\n--XyZ--\r\n" << 200 << 1 << 1000;
    // The closing boundary itself ends the form; neither the line end after it nor an epilogue
    // changes the result.
    QTest::newRow("one part, closed without a line end")
        << type << part(0, value) + "\r\n--XyZ--" << 200 << 1 << 1000;
    QTest::newRow("one part, closed, with an epilogue")
        << type << part(0, value) + "\r\n--XyZ--\r\nepilogue" << 200 << 1 << 1000;
    QTest::newRow("a thousand parts, closed") << type << parts + "\r\n--XyZ--\r\n" << 200 << 1000 << 1000;
    // From here the body matches its Content-Length but the form is not closed. The route must not
    // see such a form, however many parts came through.
    QTest::newRow("one part without its closing boundary") << type << part(0, value) << 400 << -1 << -1;
    QTest::newRow("one part ended by a line end") << type << part(0, value) + "\r\n" << 400 << -1 << -1;
    // This boundary lacks the two closing dashes, so it announces another part that does not come.
    QTest::newRow("one part ended by a boundary that opens another")
        << type << part(0, value) + "\r\n--XyZ\r\n" << 400 << -1 << -1;
    QTest::newRow("closing boundary cut short") << type << part(0, value) + "\r\n--XyZ-" << 400 << -1 << -1;
    QTest::newRow("a part cut in its headers")
        << type << QByteArray("--XyZ\r\nContent-Disposition: form-da") << 400 << -1 << -1;
    QTest::newRow("a thousand parts, the last unterminated") << type << parts << 400 << -1 << -1;
    QTest::newRow("empty body") << type << QByteArray() << 400 << -1 << -1;
    QTest::newRow("quoted boundary, closed") << QByteArray("multipart/form-data; boundary=\"XyZ\"")
                                             << part(0, value) + "\r\n--XyZ--\r\n" << 200 << 1 << 1000;
    QTest::newRow("no boundary named") << QByteArray("multipart/form-data")
                                       << part(0, value) + "\r\n--XyZ--\r\n" << 400 << -1 << -1;

    // A complete form with one field of 1000 bytes for any boundary, so that the header and the
    // body can be varied separately.
    const auto closed = [&](const QByteArray &boundary) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + value + "\r\n--" + boundary
            + "--\r\n";
    };
    QTest::newRow("boundary parameter in capitals")
        << QByteArray("multipart/form-data; BOUNDARY=XyZ") << closed("XyZ") << 200 << 1 << 1000;
    QTest::newRow("boundary parameter with a capital")
        << QByteArray("Multipart/Form-Data; charset=UTF-8; Boundary=\"XyZ\"") << closed("XyZ") << 200 << 1 << 1000;
    // The reader is given the type as "multipart/form-data;boundary=XyZ", in the place of the value it reads.
    QTest::newRow("boundary parameter with a capital, the value as short as can be")
        << QByteArray("multipart/form-data;Boundary=XyZ") << closed("XyZ") << 200 << 1 << 1000;
    // The backslash belongs to the quoting in the header; the boundary in the body is X\"Z without
    // the backslash.
    QTest::newRow("quoted boundary holding an escaped quote")
        << QByteArray("multipart/form-data; boundary=\"X\\\"Z\"") << closed("X\"Z") << 200 << 1 << 1000;
    QTest::newRow("boundary followed by another parameter")
        << QByteArray("multipart/form-data; boundary=XyZ; charset=UTF-8") << closed("XyZ") << 200 << 1 << 1000;
    // A semicolon inside the quotes is part of the boundary and must not start the next parameter.
    QTest::newRow("quoted boundary holding a semicolon")
        << QByteArray("multipart/form-data; boundary=\"X;Z\"") << closed("X;Z") << 200 << 1 << 1000;
    // A boundary of a single character is refused, quoted or not, although the body is well
    // formed.
    QTest::newRow("one-character boundary")
        << QByteArray("multipart/form-data; boundary=a") << closed("a") << 400 << -1 << -1;
    QTest::newRow("quoted one-character boundary")
        << QByteArray("multipart/form-data; boundary=\"a\"") << closed("a") << 400 << -1 << -1;
    QTest::newRow("boundary of 9000 characters")
        << "multipart/form-data; boundary=" + QByteArray(9000, 'b') << closed(QByteArray(9000, 'b')) << 400 << -1
        << -1;
    // The longest boundary that is accepted; one character more, in the next row, is refused.
    QTest::newRow("boundary of 8191 characters")
        << "multipart/form-data; boundary=" + QByteArray(8191, 'b') << closed(QByteArray(8191, 'b')) << 200 << 1
        << 1000;
    QTest::newRow("boundary of 8192 characters")
        << "multipart/form-data; boundary=" + QByteArray(8192, 'b') << closed(QByteArray(8192, 'b')) << 400 << -1
        << -1;
    QTest::newRow("preamble before the first part") << type << "preamble\r\n" + closed("XyZ") << 200 << 1 << 1000;
    QTest::newRow("preamble without a line end") << type << "preamble" + closed("XyZ") << 200 << 1 << 1000;
    // The line starts with the boundary but goes on, so it is not a delimiter. The form is refused
    // although a proper one follows.
    QTest::newRow("first boundary followed by other text")
        << type << "--XyZW\r\n" + closed("XyZ") << 400 << -1 << -1;
    QTest::newRow("header lines ended by line feeds alone")
        << type << "--XyZ\nContent-Disposition: form-data; name=\"f\"\n\n" + value + "\r\n--XyZ--" << 200 << 1
        << 1000;
    // An inner form with a boundary of its own, 60 bytes long. The next two rows use it with the
    // part typed differently: as multipart/mixed the request is refused, as plain text the bytes
    // are simply the field's value.
    const QByteArray nested = "--QQ\r\nContent-Disposition: file; filename=\"a\"\r\n\r\nAAA\r\n--QQ--";
    QTest::newRow("nested parts")
        << type
        << "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\nContent-Type: multipart/mixed; boundary=QQ\r\n\r\n"
            + nested + "\r\n--XyZ--\r\n"
        << 400 << -1 << -1;
    // Only a part's first type counts.
    QTest::newRow("a part typed twice, multipart/mixed second")
        << type
        << "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\nContent-Type: text/plain\r\n"
           "Content-Type: multipart/mixed; boundary=QQ\r\n\r\n" + nested + "\r\n--XyZ--\r\n"
        << 200 << 1 << nested.size();
}

// The route sees a multipart form only when it was read whole: a body whose
// closing boundary never came was cut short on its way, and a form that the
// reader cannot take would reach it empty.
void tst_HttpServer::multipartForms()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, fields);
    QFETCH(int, lastSize);
    const auto server = startServer();
    const auto socket = connectTo(server->port());
    QVERIFY(socket->state() == QAbstractSocket::ConnectedState);
    socket->write("POST /record HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: " + contentType
                  + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    const QByteArray answer = readUntilClosed(*socket, 5000);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + QByteArray::number(status)), answer.left(200).constData());
    // A negative count marks the rows in which the request must be refused before the route.
    if (fields < 0) {
        QCOMPARE(routeRecord.calls, 0);
        return;
    }
    QCOMPARE(routeRecord.calls, 1);
    // The route sees the header as it came, whatever the reader was given.
    QCOMPARE(routeRecord.contentType, contentType);
    QCOMPARE(routeRecord.parameters.size(), fields);
    // last() is the value under the greatest name, which the padded names make the last part sent.
    // Its size shows that the end of the form was not cut.
    QCOMPARE(routeRecord.parameters.last().size(), lastSize);
}

void tst_HttpServer::silentConnectionsCloseAfterReadTimeout_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing sent") << QByteArray();
    QTest::newRow("request line only") << QByteArray("GET /hello HTTP/1.1\r\n");
    // Announces 10 bytes and sends 3, so the server is left waiting in the middle of a body.
    QTest::newRow("body cut short") << QByteArray("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc");
    // A complete request on a connection that stays open: the timeout must also end the wait for a
    // next request.
    QTest::newRow("idle after an answer") << QByteArray("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
}

void tst_HttpServer::silentConnectionsCloseAfterReadTimeout()
{
    QFETCH(QByteArray, sent);
    // The read timeout is one second while cleanup comes every ten minutes, so a close within the
    // test can only be due to the timeout.
    const auto server = startServer({{QStringLiteral("readTimeout"), 1000}, {QStringLiteral("cleanupInterval"), 600000}});
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(socket.waitForConnected(10000));
    socket.write(sent);
    // The limit is generous, since this is about the close happening at all and not about its
    // exact time.
    QVERIFY(waitClosed(socket, 15000));
}

void tst_HttpServer::idleConnectionsStayOpenUntilReadTimeout()
{
    // Three connections with just one thread to be kept when idle: a cleanup that took a waiting
    // connection for an idle thread would close two of them.
    const auto server = startServer({{QStringLiteral("minThreads"), 1}, {QStringLiteral("cleanupInterval"), 200},
                                     {QStringLiteral("readTimeout"), 2000}});
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QVERIFY(openConnections(server->port(), 3, sockets));
    for (auto &socket : sockets) {
        socket->write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        // Reads the complete answer first, so that the connection is idle afterwards and not still
        // in the middle of a request.
        QVERIFY(readAnswer(*socket, 10000).startsWith("HTTP/1.1 200"));
    }
    // Drains each socket and counts the open ones; the comparison adds 1 or 0. The state is kept
    // up to date by the event loop running between the calls.
    auto openCount = [&sockets] {
        int open = 0;
        for (auto &socket : sockets) {
            socket->readAll();
            open += socket->state() == QAbstractSocket::ConnectedState;
        }
        return open;
    };
    // Many cleanup intervals, but less than the read timeout.
    QTest::qWait(1000);
    // After one second about five cleanups have passed, but just half of the read timeout of 2000
    // ms.
    QCOMPARE(openCount(), 3);
    // Later the timeout does close them, so they were not simply forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(openCount(), 0, 10000);
}

void tst_HttpServer::keepAliveConnectionsServeAfterIdling()
{
    const auto server = startServer();
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    QVERIFY(openConnections(server->port(), 2, sockets));
    for (int round = 0; round < 2; ++round) {
        // Idle a while between the requests, well within the default read timeout.
        if (round > 0)
            QTest::qWait(4000);
        for (auto &socket : sockets) {
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
            socket->write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
            // The connection stays open, so the end of the answer is found by its last chunk and
            // not by a close.
            const QByteArray answer = readAnswer(*socket, 10000);
            QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("<p>hello</p>"), answer.constData());
        }
    }
    // Two rounds over two connections, all routed.
    QCOMPARE(routeRecord.calls, 4);
}

void tst_HttpServer::outOfFileDescriptorsPausesAccepting()
{
    const auto server = startServer();
    // The client's socket is made first; it connects once every further
    // descriptor is taken, so that the server cannot accept it.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(client >= 0);
    rlimit original{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // Sets the limit a little above the descriptors in use, so the loop below reaches it after a
    // few opens.
    lowered.rlim_cur = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size() + 16);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    // Opens until the call fails, which leaves no descriptor for an accept.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(server->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This succeeds although the server cannot accept: the kernel completes the connection and
    // keeps it in the listen queue, where the request sent next waits as well.
    const bool connected = ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    const QByteArray request = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const bool sent = connected && ::send(client, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();

    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    // Runs the event loop for a second with a connection pending, the time in which a server
    // retrying without a pause would burn processor time.
    QTest::qWait(1000);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // Descriptors and limit are given back before the results are checked: a failing check returns
    // at once and would leave the following tests without descriptors.
    for (int fd : taken)
        ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &original), 0);
    QVERIFY(connected && sent);
    // User and system time of the whole process in milliseconds. A busy loop would use nearly all
    // of the 1000 ms waited, so the bound of 500 tells the two cases apart.
    const auto cpuMs = [](const rusage &usage) {
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    // Polling a listening socket it cannot accept from would take a whole core.
    QVERIFY2(cpuMs(after) - cpuMs(before) < 500, qPrintable(QString::number(cpuMs(after) - cpuMs(before))));

    // With descriptors free again the waiting connection is served.
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    for (char buffer[4096]; timer.elapsed() < 10000;) {
        QTest::qWait(20);
        // Does not block, since the route needs this thread. 0 means that the server closed after
        // its answer; -1 mostly means nothing has come yet, and the loop goes on until its time is
        // up.
        const ssize_t count = ::recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (count == 0)
            break;
        if (count > 0)
            answer.append(buffer, int(count));
    }
    ::close(client);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
}

void tst_HttpServer::destroyedWithRequestsWaiting()
{
    auto server = startServer();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QVERIFY(openConnections(server->port(), 5, clients));
    for (auto &client : clients) {
        client->write("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        // Sends the request without running the event loop. The routes therefore cannot run and
        // the requests stay waiting for this thread.
        QVERIFY(client->waitForBytesWritten(10000));
    }
    // One more only half-way through its request.
    QTcpSocket partial;
    partial.connectToHost(QHostAddress::LocalHost, server->port());
    QVERIFY(partial.waitForConnected(10000));
    // Lacks the rest of its headers, so there is no request to answer; this connection has just to
    // be closed.
    partial.write("GET /hello HTTP/1.1\r\n");
    // Without events, the connection threads reach the blocking call and wait there.
    QThread::msleep(500);

    std::atomic<bool> destroyed{false};
    // The destructor runs in this thread, so a hang can be noticed only from another one. After
    // 300 steps of 100 ms, half a minute, qFatal ends the program.
    std::unique_ptr<QThread> watchdog(QThread::create([&destroyed] {
        for (int i = 0; i < 300 && !destroyed; ++i)
            QThread::msleep(100);
        if (!destroyed)
            qFatal("the server's destructor hangs");
    }));
    watchdog->start();
    server.reset();
    // Set right after the destructor returns; the watchdog then leaves its loop within one step
    // and can be joined.
    destroyed = true;
    watchdog->wait();
    // The waiting requests must be turned away and not routed while the server is being taken
    // down.
    QCOMPARE(routeRecord.calls, 0);

    for (auto &client : clients) {
        // Each complete request still gets an answer, a 503, before its connection closes, so the
        // client is not left with a bare disconnect.
        const QByteArray answer = readUntilClosed(*client, 10000);
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), answer.constData());
        QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
    }
    QVERIFY(waitClosed(partial, 10000));
}

void tst_HttpServer::controlThreadEndsWithRequestsWaiting()
{
    QThread worker;
    // Released from the smart pointer, because the server moves to another thread and is deleted
    // by hand once that thread has ended.
    auto *server = startServer().release();
    // The first request ends the worker's event loop and keeps it busy a while;
    // the others queue up behind it.
    server->AddUrl(QStringLiteral("/stall"), [](HttpRequest &, HttpResponse &, QByteArray &body) {
        // quit() takes effect when control returns to the loop, so this route still finishes and
        // answers while the others wait behind it for 300 ms.
        QThread::currentThread()->quit();
        QThread::msleep(300);
        body = "stalled";
    });
    // Moved before the thread starts and from the thread that owns it, as Qt requires. From then
    // on the routes run in the worker.
    server->moveToThread(&worker);
    worker.start();
    QList<QStringList> requests;
    for (int i = 0; i < 4; ++i)
        requests.append({url(*server, QStringLiteral("/stall"))});
    const QList<CurlReply> replies = ZPTest::runCurls(requests, 30000);
    // The worker ends although requests were queued; a request still blocked on it must be
    // released and not wait for a loop that is gone.
    QVERIFY(worker.wait(10000));

    int served = 0;
    for (const CurlReply &reply : replies) {
        // How many are served before the loop ends depends on timing, so both outcomes are
        // allowed. A request without an answer has status 0 and fails here.
        QVERIFY2(reply.status == 200 || reply.status == 503, reply.standardError.constData());
        served += reply.status == 200;
    }
    // The request that ended the loop is itself answered, so there is at least one 200.
    QVERIFY(served >= 1);
    // With its thread gone the server answers at once instead of waiting forever.
    QCOMPARE(ZPTest::runCurl({url(*server, QStringLiteral("/hello"))}, 30000).status, 503);
    // Possible from this thread because the worker has finished and no longer handles events of
    // the server.
    delete server;
}

// A handler that hands every request to the front in the front's own thread.
class ForwardingHandler : public HttpRequestHandler
{
public:
    explicit ForwardingHandler(CHttpServer *target)
        : m_target(target)
    {
    }

    void service(HttpRequest &request, HttpResponse &response) override
    {
        // Blocks the connection thread until the call is done, which keeps the two captured
        // references valid. Called from the target's own thread it would wait for itself.
        QMetaObject::invokeMethod(
            m_target, [&] { m_target->service(request, response); }, Qt::BlockingQueuedConnection);
    }

private:
    // Not owned; the server that holds it has to outlive this handler.
    CHttpServer *m_target;
};

void tst_HttpServer::serviceInTheControlsOwnThread()
{
    const auto server = startServer();
    // Takes the front inside the server. Its service() is then called in its own thread, where
    // handing the request over with another blocking call would wait forever; the route has to run
    // directly.
    ForwardingHandler forwarding(server->findChild<CHttpServer *>());
    QSettings settings(ZPTest::writeIni(m_folder.path(), loopbackSettings()), QSettings::IniFormat);
    // A second listener with a port of its own. It is declared last and so destroyed first, while
    // the settings and the handler it points to still exist.
    HttpListener listener(&settings, &forwarding);
    const QString address = QStringLiteral("http://127.0.0.1:%1/hello").arg(listener.serverPort());
    const CurlReply reply = ZPTest::runCurl({address}, 30000);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("<p>hello</p>"));
    // Counted in the same record, which shows that the request went through the server's route
    // table and ran once.
    QCOMPARE(routeRecord.calls, 1);
}

QTEST_GUILESS_MAIN(tst_HttpServer)
#include "tst_httpserver.moc"
