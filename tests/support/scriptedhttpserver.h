#ifndef ZPTEST_SCRIPTEDHTTPSERVER_H
#define ZPTEST_SCRIPTEDHTTPSERVER_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtNetwork/QTcpServer>

class QTcpSocket;

namespace ZPTest {

// A peer on the loopback address that answers every HTTP request with the
// bytes it is given, whatever they are: a head and body made by hand, then,
// if set, a piece sent again and again for as long as the connection lasts.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Script
    {
        // Sent once the request's head and body have come.
        QByteArray answer;
        // Sent after the answer without end: one piece every repeatIntervalMs,
        // or, at 0, as fast as the client takes them.
        QByteArray repeat;
        int repeatIntervalMs = 0;
        // How often the piece is sent; -1 for ever.
        int repeatTimes = -1;
        // Closes the connection once everything is sent.
        bool close = true;
    };

    explicit ScriptedHttpServer(const Script &script, QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool listen();
    QString url() const;
    int requestCount() const { return m_requests; }

    // An HTTP/1.1 200 head with the header lines given, each ending in CRLF.
    static QByteArray head(const QByteArray &headerLines);
    // A body in chunks of the chunked transfer coding, with its last chunk.
    static QByteArray chunked(const QByteArray &body, int chunkSize);

signals:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket);

    const Script m_script;
    QTcpServer m_server;
    // What has come of each request not answered yet.
    QHash<QTcpSocket *, QByteArray> m_requestBytes;
    int m_requests = 0;
};

} // namespace ZPTest

#endif // ZPTEST_SCRIPTEDHTTPSERVER_H
