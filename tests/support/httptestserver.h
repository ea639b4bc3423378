#ifndef ZPTEST_HTTPTESTSERVER_H
#define ZPTEST_HTTPTESTSERVER_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

namespace ZPTest {

// A small HTTP/1.1 server on the loopback address, run by the test's own
// event loop. Each answer closes its connection.
class HttpTestServer : public QObject
{
    Q_OBJECT

public:
    struct Resource
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        bool honourRange = true;
        // Sent as "ETag" and "Last-Modified" when set.
        QByteArray etag;
        QByteArray lastModified;
        // A range asked "If-Range" another version is answered with the whole
        // body; otherwise "If-Range" is not looked at.
        bool honourIfRange = true;
        // Header lines sent as they are, each ending in CRLF.
        QByteArray extraHeaders;
        // The Content-Length announced; -1 announces the body's size.
        qint64 announcedLength = -1;
        // No Content-Length at all: only the closing connection ends the body.
        bool closeDelimited = false;
        // Body bytes sent before the connection is closed; -1 sends them all.
        qint64 cutAfter = -1;
        // Body bytes sent before the answer stops and the connection stays open.
        qint64 stallAfter = -1;
        // A slow body goes out in pieces of this size, one every tick.
        int chunkSize = 0;
        int chunkIntervalMs = 10;
    };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    bool listen();
    void close() { m_server.close(); }
    QString url(const QString &path = QString()) const;

    // The resource answered for a path (the target without its query).
    void setResource(const QByteArray &path, const Resource &resource);
    Resource &resource(const QByteArray &path);
    // Answered for every path without a resource of its own; when unset, 404.
    void setFallback(const Resource &resource);

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestReceived(const ZPTest::HttpTestServer::Request &request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);
    void sendBody(QTcpSocket *socket, QByteArray body, const Resource &resource);

    QTcpServer m_server;
    QHash<QByteArray, Resource> m_resources;
    Resource m_fallback;
    bool m_hasFallback = false;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

} // namespace ZPTest

Q_DECLARE_METATYPE(ZPTest::HttpTestServer::Request)

#endif // ZPTEST_HTTPTESTSERVER_H
