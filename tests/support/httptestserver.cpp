/*
 * Answers HTTP requests from a table of canned resources, with switches for ranges, wrong lengths,
 * cut, stalled or slow bodies. A new connection gets a buffer in m_buffers; onReadyRead fills it
 * until one whole request is there, records and announces that request, then hands it to answer(),
 * which builds the head and leaves the body to sendBody(). Everything is driven by socket signals
 * and timers, so the thread that owns the server must run its event loop. A connection carries one
 * request, and its buffer entry goes when the socket disconnects.
 */
#include "httptestserver.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace ZPTest {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The first byte of "bytes=FIRST-" or "bytes=FIRST-LAST"; -1 for other forms.
qint64 rangeStart(const QByteArray &range)
{
    // For "bytes=100-199" the dash is at 9, so the three characters from 6 on give 100. For
    // "bytes=-500" the dash is at 6 and for "bytes=7" there is none, so both give -1, which
    // answer() treats as no range.
    if (!range.startsWith("bytes="))
        return -1;
    const int dash = range.indexOf('-');
    bool ok = false;
    const qint64 first = range.mid(6, dash - 6).toLongLong(&ok);
    return ok && dash > 6 ? first : -1;
}

} // namespace

QByteArray HttpTestServer::Request::header(const QByteArray &name) const
{
    // Names compare without regard to case, and the first of several equal headers wins. An absent
    // header and an empty one look alike here; hasHeader() tells them apart.
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

bool HttpTestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
{
    // Registered so that the signal's argument can travel through queued connections and be stored
    // in a QVariant.
    qRegisterMetaType<ZPTest::HttpTestServer::Request>();
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onNewConnection);
}

HttpTestServer::~HttpTestServer()
{
    // The sockets are children of m_server, which is destroyed after m_buffers. Without this, a
    // socket closing at that point could call a handler that touches the destroyed hash.
    for (QTcpSocket *socket : m_buffers.keys())
        socket->disconnect(this);
}

bool HttpTestServer::listen()
{
    // Port 0 lets the system pick a free port; url() reads it back, so it is useful only after
    // this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HttpTestServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void HttpTestServer::setResource(const QByteArray &path, const Resource &resource)
{
    m_resources.insert(path, resource);
}

HttpTestServer::Resource &HttpTestServer::resource(const QByteArray &path)
{
    // A path not yet in the table gets a default Resource here, so from then on it answers 200
    // with an empty body instead of the fallback or 404.
    return m_resources[path];
}

void HttpTestServer::setFallback(const Resource &resource)
{
    m_fallback = resource;
    m_hasFallback = true;
}

void HttpTestServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpTestServer::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in pieces, so bytes add up here across calls until the blank line that
    // ends the headers is seen.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    // Splitting at the line feed leaves the carriage return on each line; trimmed() takes it off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->abort();
        return;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const int bodyLength = request.header("Content-Length").toInt();
    // The 4 is the length of the blank-line mark. With headerEnd at 100 and a Content-Length of
    // 20, the request is whole at 124 bytes. Without the header the length is 0.
    if (buffer.size() < headerEnd + 4 + bodyLength)
        return;
    request.body = buffer.mid(headerEnd + 4, bodyLength);
    buffer.clear();
    // Drops both handlers of this socket, so later bytes are not parsed as a second request. The
    // cleanup went with them and has to be connected again.
    socket->disconnect(this, nullptr);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        socket->deleteLater();
    });

    m_requests.append(request);
    // A directly connected slot runs before answer() looks up the resource, so it can still change
    // what this very request gets.
    emit requestReceived(request);
    answer(socket, request);
}

void HttpTestServer::answer(QTcpSocket *socket, const Request &request)
{
    const int query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    Resource resource;
    if (m_resources.contains(path)) {
        resource = m_resources.value(path);
    } else if (m_hasFallback) {
        resource = m_fallback;
    } else {
        resource.status = 404;
        resource.contentType = "text/html";
        resource.body = "<html><body><h1>404 Not Found</h1></body></html>";
    }

    int status = resource.status;
    QByteArray body = resource.body;
    QByteArray extraHeaders = resource.extraHeaders;
    if (!resource.etag.isEmpty())
        extraHeaders += "ETag: " + resource.etag + "\r\n";
    if (!resource.lastModified.isEmpty())
        extraHeaders += "Last-Modified: " + resource.lastModified + "\r\n";
    const QByteArray ifRange = request.header("If-Range");
    // A validator matching either the ETag or the Last-Modified value keeps the range; with
    // neither matching, the status stays 200 and the whole body goes out.
    const bool otherVersion = resource.honourIfRange && request.hasHeader("If-Range")
            && ifRange != resource.etag && ifRange != resource.lastModified;
    const qint64 first = rangeStart(request.header("Range"));
    if (status == 200 && resource.honourRange && first >= 0 && !otherVersion) {
        if (first >= resource.body.size()) {
            status = 416;
            extraHeaders += "Content-Range: bytes */" + QByteArray::number(resource.body.size()) + "\r\n";
            body.clear();
        } else {
            status = 206;
            extraHeaders += "Content-Range: bytes " + QByteArray::number(first) + '-'
                    + QByteArray::number(resource.body.size() - 1) + '/'
                    + QByteArray::number(resource.body.size()) + "\r\n";
            body = resource.body.mid(int(first));
        }
    }

    // Without an announced length this counts the body after the range was applied, but before
    // sendBody() shortens it, so a cut or stalled answer promises more than it delivers.
    const QByteArray length = resource.closeDelimited
            ? QByteArray()
            : "Content-Length: "
                    + QByteArray::number(resource.announcedLength >= 0 ? resource.announcedLength : body.size())
                    + "\r\n";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n"
            + "Content-Type: " + resource.contentType + "\r\n" + length
            + "Accept-Ranges: bytes\r\n" + extraHeaders + "Connection: close\r\n\r\n";
    socket->write(head);
    sendBody(socket, body, resource);
}

void HttpTestServer::sendBody(QTcpSocket *socket, QByteArray body, const Resource &resource)
{
    bool close = true;
    // Both limits count bytes of the body being sent, after any range. A cut takes precedence over
    // a stall, and a limit at or above the body's size changes nothing.
    if (resource.cutAfter >= 0 && resource.cutAfter < body.size()) {
        body.truncate(int(resource.cutAfter));
    } else if (resource.stallAfter >= 0 && resource.stallAfter < body.size()) {
        body.truncate(int(resource.stallAfter));
        close = false;
    }

    if (resource.chunkSize <= 0) {
        socket->write(body);
        // disconnectFromHost() lets the bytes already written go out before it closes.
        if (close)
            socket->disconnectFromHost();
        return;
    }

    QPointer<QTcpSocket> guarded(socket);
    // As a child of the socket the timer dies with it, so a client that leaves early ends the
    // sending.
    auto *timer = new QTimer(socket);
    auto offset = std::make_shared<int>(0);
    // The offset is shared because the lambda's own copies are const. A body of 25 bytes in pieces
    // of 10 goes out as 10, 10 and 5; the offset then reaches 30 and the timer stops. An empty
    // body still takes one tick before the close.
    connect(timer, &QTimer::timeout, socket, [guarded, timer, body, offset, close, chunk = resource.chunkSize] {
        if (!guarded)
            return;
        guarded->write(body.mid(*offset, chunk));
        *offset += chunk;
        if (*offset >= body.size()) {
            timer->stop();
            if (close)
                guarded->disconnectFromHost();
        }
    });
    timer->start(resource.chunkIntervalMs);
}

} // namespace ZPTest
