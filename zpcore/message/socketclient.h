#ifndef SOCKETCLIENT_H
#define SOCKETCLIENT_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/enums.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>
#include <QtNetwork/QSslSocket>

class QTimer;
class MessageTimeout;

namespace ZPModel {
class Message;
class User;
}

// The client of the platform's message server: a TLS connection that carries
// substituted frames, numbered requests with time-outs, replies matched to
// requests in order, a heartbeat and the login state of the current user.
class ZPCORE_EXPORT SocketClient : public QSslSocket
{
    Q_OBJECT

public:
    // The names the signals and slots are declared with.
    typedef ZPCore::Enums Enums;
    typedef ZPModel::Message Message;

    explicit SocketClient(QObject *parent = nullptr);
    ~SocketClient() override;

    // Opens the connection to the deployment's message server when the socket
    // is unconnected.
    void connectToServer();

    // Takes the message over and deletes it later, sent or not. Returns the
    // message's id, or -1 for the heartbeat.
    int sendMessage(Message *message);

    // The reply to the request, when it comes, is dropped.
    void cancelReceiveMessage(const int &messageId);

    // Sends the connection's first message again, with the same offset.
    void sendInit();

    bool logged() const;
    bool logging() const;
    Enums::UserLoginState loginState() const;

    // The signed-in user or null; owned by the client, valid until the state
    // next becomes UserNotLogged or another login succeeds.
    ZPModel::User *loggedUser() const;

Q_SIGNALS:
    // The message is deleted once control returns to the event loop.
    void messageReceived(Message *message);
    void userLoginStateChanged(Enums::UserLoginState state);
    void receiveMessageTimeout(int messageId);

private Q_SLOTS:
    void on_socket_connected();
    void on_socket_readyRead();
    void on_socket_disconnected();
    void on_heartbeatTimer_timeout();
    void on_messageTimeout_timeout(int messageId, Enums::C2SMessageType c2sType);

private:
    bool analyzeS2cMessage();
    void generateCodeTable(const int &offset);
    void useCodeTable(const QByteArray &codeTable);
    void setLoginState(Enums::UserLoginState state);
    void dispatch(Message *message);
    ZPModel::Parameters *parse(Message *message);
    void closeAtOnce();
    void writeFrame(const QByteArray &frame);
    void reportNotSent(int messageId, Enums::C2SMessageType c2sType);
    void reportTlsErrors(const QList<QSslError> &errors);
    void abandonHandshake();

    // The frame being received: its length field, then its body, which is
    // substituted back as it comes in.
    char m_lengthField[4];
    int m_lengthFieldSize = 0;
    int m_frameLength = 0;
    QByteArray m_receivedBytes;
    // The last frame sent, its memory reused for the next one.
    QByteArray m_sentFrame;
    // While a large frame goes out in slices, the frames sent meanwhile.
    bool m_writingSlices = false;
    QList<QByteArray> m_framesAfterSlices;
    QByteArray m_baseCodeTable;
    int m_messageOffset;
    QByteArray m_codeTable;
    // The code table's inverse; not valid when the table is no permutation.
    unsigned char m_inverseTable[256];
    bool m_inverseTableValid = false;
    QTimer *m_heartbeatTimer;
    QTimer *m_handshakeTimer;
    QSharedPointer<ZPModel::User> m_loggedUser;
    Enums::UserLoginState m_loginState;
    int m_nextMessageId;
    QMap<int, QPointer<MessageTimeout>> m_pendingReplies;
    QList<int> m_cancelledMessageIds;
    bool m_analyzing;
};

#endif // SOCKETCLIENT_H
