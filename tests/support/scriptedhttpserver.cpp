/*
 * Accepts loopback connections, collects each request until its head and declared body have come,
 * then plays back the scripted bytes without looking at what was asked. What has come of a request
 * sits in m_requestBytes from the accept until the answer; a socket with no entry there has been
 * answered. listen() must succeed before url() can give a usable port. Repeated pieces are driven
 * by a timer or by the socket's bytesWritten signal, so sending depends on a running event loop.
 */
#include "scriptedhttpserver.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace ZPTest {

namespace {

// What a client that reads slowly may leave unsent before more is written.
const qint64 sendAhead = 256 * 1024;

} // namespace

ScriptedHttpServer::ScriptedHttpServer(const Script &script, QObject *parent)
    : QObject(parent),
      m_script(script)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The sockets are children of m_server, which is destroyed after m_requestBytes. Without this,
    // a disconnected signal during that teardown would reach the lambda that uses the hash already
    // gone.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

bool ScriptedHttpServer::listen()
{
    // Port 0 lets the system pick a free port, which url() reads back.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedHttpServer::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray ScriptedHttpServer::head(const QByteArray &headerLines)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + headerLines + "\r\n";
}

QByteArray ScriptedHttpServer::chunked(const QByteArray &body, int chunkSize)
{
    QByteArray out;
    for (int offset = 0; offset < body.size(); offset += chunkSize) {
        const QByteArray chunk = body.mid(offset, chunkSize);
        // The size line is hexadecimal, so 26 bytes are announced as "1a". chunkSize must be above
        // 0 for the loop to advance.
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

void ScriptedHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_requestBytes.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_requestBytes.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto request = m_requestBytes.find(socket);
    if (request == m_requestBytes.end()) {
        socket->readAll();
        return;
    }
    *request += socket->readAll();
    const int headEnd = request->indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    // Without a Content-Length line the body counts as empty. With headEnd 40 and a length of 5,
    // the request is complete at 40 + 4 + 5 = 49 bytes.
    int length = 0;
    for (const QByteArray &line : request->left(headEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toInt();
    }
    if (request->size() < headEnd + 4 + length)
        return;
    // Forgotten before answering, so that later input on this socket is read and dropped.
    m_requestBytes.erase(request);
    ++m_requests;
    emit requestReceived();
    answer(socket);
}

void ScriptedHttpServer::answer(QTcpSocket *socket)
{
    socket->write(m_script.answer);
    if (m_script.repeat.isEmpty() || m_script.repeatTimes == 0) {
        if (m_script.close)
            socket->disconnectFromHost();
        return;
    }
    // Sends one more piece while some are left; false once none are.
    auto left = std::make_shared<int>(m_script.repeatTimes);
    // The count is shared because the lambda is copied into the slots. A negative count never
    // reaches 0; with 2, the second call writes the last piece and may close, and a third gives
    // false.
    auto sendOne = [this, socket, left] {
        if (*left == 0)
            return false;
        socket->write(m_script.repeat);
        if (*left > 0 && --*left == 0 && m_script.close)
            socket->disconnectFromHost();
        return true;
    };
    if (m_script.repeatIntervalMs > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [timer, sendOne] {
            if (!sendOne())
                timer->stop();
        });
        timer->start(m_script.repeatIntervalMs);
        return;
    }
    // As fast as the client takes them, a little ahead of it.
    auto sendMore = [socket, sendOne] {
        // A close begun by sendOne leaves ConnectedState, which also ends the loop.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < sendAhead) {
            if (!sendOne())
                return;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, sendMore);
    sendMore();
}

} // namespace ZPTest
