#include "socketclient.h"
#include "messagetimeout_p.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/consts.h>
#include <zpcore/core/logger.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/codetable_p.h>
#include <zpcore/message/framebuffer_p.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/s2cmessage.h>
#include <zpcore/message/substitution_p.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/user.h>

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>

#include <utility>

namespace {

using ZPModel::keptBytesLimit;
using ZPModel::lengthSize;

const int heartbeatInterval = 12000;
// A server that takes the connection and never finishes the handshake would
// otherwise hold the client connected, unencrypted and idle for good.
const int handshakeTimeout = 30000;
const quint16 aliasPort = 13322;
const int typeSize = 4;

// The longest frame the client takes: far above the largest reply (the
// software list, a few megabytes) and low enough that a server announcing
// more cannot make the client hold gigabytes.
const int maxFrameLength = 64 * 1024 * 1024;

// A frame over twice this size goes to TLS in slices of it.
const int sliceSize = 128 * 1024;

// The deployment's TLS identity, as the license store gives it. Every missing
// or unreadable part is logged: without a certificate and its key the client
// presents none and the server refuses it; without a CA certificate the server
// is checked against the system's. The server is always verified.
QSslConfiguration tlsConfiguration(QSslConfiguration configuration)
{
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);

    const QByteArray certificatePem = ZPCore::Configure::getMessageClientCertificate();
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(certificatePem, QSsl::Pem);
    const QByteArray keyPem = ZPCore::Configure::getMessageClientPrivateKey();
    const QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    bool identity = true;
    if (certificatePem.isEmpty()) {
        LOG_WARNING() << "message server TLS identity: no client certificate configured"
                         " (license setting message_client_certificate)";
        identity = false;
    } else if (certificates.isEmpty()) {
        LOG_WARNING() << "message server TLS identity: the client certificate is not a readable PEM certificate";
        identity = false;
    }
    if (keyPem.isEmpty()) {
        LOG_WARNING() << "message server TLS identity: no client private key configured"
                         " (license setting message_client_private_key)";
        identity = false;
    } else if (key.isNull()) {
        LOG_WARNING() << "message server TLS identity: the client private key is not a readable PEM RSA key"
                         " without pass phrase";
        identity = false;
    }
    if (identity) {
        configuration.setLocalCertificate(certificates.first());
        configuration.setPrivateKey(key);
    }

    const QByteArray caPem = ZPCore::Configure::getMessageServerCaCertificate();
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(caPem, QSsl::Pem);
    if (caPem.isEmpty())
        LOG_WARNING() << "message server TLS identity: no CA certificate configured"
                         " (license setting message_server_ca_certificate),"
                         " the server must verify against the system's CA certificates";
    else if (authorities.isEmpty())
        LOG_WARNING() << "message server TLS identity: the CA certificate is not a readable PEM certificate,"
                         " the server must verify against the system's CA certificates";
    else
        configuration.setCaCertificates(authorities);
    return configuration;
}

// Deletes a request's time-out so that it cannot fire any more. One that has
// fired may still be in its signal (a slot of receiveMessageTimeout that runs
// an event loop) and has scheduled its own deletion: it is only cut off.
void callOff(MessageTimeout *timeout)
{
    if (!timeout)
        return;
    if (timeout->isPending())
        delete timeout;
    else
        timeout->disconnect();
}

} // namespace

SocketClient::SocketClient(QObject *parent)
    : QSslSocket(parent)
    , m_baseCodeTable(ZPModel::baseCodeTable())
    , m_messageOffset(0)
    , m_heartbeatTimer(new QTimer(this))
    , m_handshakeTimer(new QTimer(this))
    , m_loginState(Enums::UserNotLogged)
    , m_nextMessageId(0)
    , m_analyzing(false)
{
    // The names that signatures and queued connections spell.
    qRegisterMetaType<ZPModel::Message *>("Message*");
    qRegisterMetaType<ZPCore::Enums::UserLoginState>("Enums::UserLoginState");
    qRegisterMetaType<ZPCore::Enums::C2SMessageType>("Enums::C2SMessageType");

    m_heartbeatTimer->setObjectName(QStringLiteral("heartbeatTimer"));
    m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
    m_heartbeatTimer->setInterval(heartbeatInterval);
    connect(m_heartbeatTimer, &QTimer::timeout, this, &SocketClient::on_heartbeatTimer_timeout);
    m_handshakeTimer->setObjectName(QStringLiteral("handshakeTimer"));
    m_handshakeTimer->setSingleShot(true);
    m_handshakeTimer->setInterval(handshakeTimeout);
    connect(m_handshakeTimer, &QTimer::timeout, this, &SocketClient::abandonHandshake);
    connect(this, &QSslSocket::encrypted, m_handshakeTimer, &QTimer::stop);
    connect(this, &QAbstractSocket::connected, this, &SocketClient::on_socket_connected);
    connect(this, &QIODevice::readyRead, this, &SocketClient::on_socket_readyRead);
    connect(this, &QAbstractSocket::disconnected, this, &SocketClient::on_socket_disconnected);
    connect(this, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            &SocketClient::reportTlsErrors);
    connect(this, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError
            || error == QAbstractSocket::SslInvalidUserDataError)
            LOG_WARNING() << "TLS connection failed {" << errorString() << "}";
    });

    setSslConfiguration(tlsConfiguration(sslConfiguration()));
}

SocketClient::~SocketClient()
{
    // The socket's own destructor still reports the disconnection; the slots
    // here must not run on members that are gone by then.
    disconnect(this, nullptr, this, nullptr);
}

void SocketClient::connectToServer()
{
    if (state() != QAbstractSocket::UnconnectedState)
        return;

    const QString host = ZPCore::Configure::getMessageServerHost();
    qDebug() << "host" << host;
    int port = ZPCore::Consts::messageServerPort;
    const QString alias = ZPCore::Configure::getMessageServerPortAlias();
    if (!alias.isEmpty() && ZPCore::Configure::getCustomerAliasFromLicense() == alias)
        port = aliasPort;
    LOG_INFO() << "connect to server { host: " << host << ":" << port << "}";
    connectToHostEncrypted(host, quint16(port), QIODevice::ReadWrite);
}

int SocketClient::sendMessage(Message *message)
{
    if (!message)
        return -1;
    message->deleteLater();

    const Enums::C2SMessageType type = message->c2sType();
    const bool connected = state() == QAbstractSocket::ConnectedState;
    if (type == Enums::C2SUserLogout)
        setLoginState(Enums::UserNotLogged);
    else if (type == Enums::C2SUserLogin && connected)
        setLoginState(Enums::UserLogging);

    int id = -1;
    if (type != Enums::C2SConnectionHeartbeat)
        id = m_nextMessageId++;

    if (!connected) {
        // Nothing is written, so no reply can come: the request does not wait
        // for one. The caller learns it as a time-out once it holds the id.
        if (id >= 0) {
            LOG_WARNING() << "message not sent: not connected { c2sType: " << type << "; messageId:" << id << "}";
            if (message->reply() != 0)
                QMetaObject::invokeMethod(this, [this, id, type] { reportNotSent(id, type); }, Qt::QueuedConnection);
        }
        return id;
    }

    if (id >= 0) {
        if (message->reply() != 0) {
            MessageTimeout *timeout = nullptr;
            if (message->timeout() > 0) {
                timeout = new MessageTimeout(id, message->timeout(), type, this);
                connect(timeout, QOverload<int, Enums::C2SMessageType>::of(&MessageTimeout::timeout), this,
                        &SocketClient::on_messageTimeout_timeout);
            }
            m_pendingReplies.insert(id, QPointer<MessageTimeout>(timeout));
        }
        LOG_INFO() << "send message { c2sType: " << type << "; messageId:" << id << "}";
    }

    if (message->encodeFrame(m_codeTable, m_sentFrame))
        writeFrame(m_sentFrame);
    if (m_sentFrame.capacity() > keptBytesLimit)
        m_sentFrame = QByteArray();
    return id;
}

// The socket holds on to a frame until it has passed it to TLS, which flush()
// does at once once the connection is encrypted; a frame still held is left
// to the socket and the next one gets new memory. A large frame is passed on
// in slices, each sent at once, so that the server takes in the first while
// the next is encrypted. A flush can reach slots (bytesWritten, readyRead)
// that send again: until the large frame and those sent meanwhile are all
// written, what they send waits its turn.
void SocketClient::writeFrame(const QByteArray &frame)
{
    if (m_writingSlices) {
        m_framesAfterSlices.append(frame);
        return;
    }
    if (frame.size() <= 2 * sliceSize || !isEncrypted()) {
        write(frame);
        flush();
        return;
    }
    m_writingSlices = true;
    QByteArray next = frame;
    for (;;) {
        for (int at = 0; at < next.size() && state() == QAbstractSocket::ConnectedState; at += sliceSize) {
            write(next.constData() + at, qMin(sliceSize, next.size() - at));
            flush();
        }
        if (m_framesAfterSlices.isEmpty() || state() != QAbstractSocket::ConnectedState)
            break;
        next = m_framesAfterSlices.takeFirst();
    }
    m_framesAfterSlices.clear();
    m_writingSlices = false;
}

void SocketClient::cancelReceiveMessage(const int &messageId)
{
    if (m_pendingReplies.contains(messageId))
        m_cancelledMessageIds.append(messageId);
}

void SocketClient::sendInit()
{
    sendMessage(C2SMessage::Connection::init(m_messageOffset));
}

bool SocketClient::logged() const
{
    return m_loginState == Enums::UserLogged;
}

bool SocketClient::logging() const
{
    return m_loginState == Enums::UserLogging;
}

SocketClient::Enums::UserLoginState SocketClient::loginState() const
{
    return m_loginState;
}

ZPModel::User *SocketClient::loggedUser() const
{
    return m_loggedUser.data();
}

void SocketClient::on_socket_connected()
{
    // Each frame goes out in one write. Without this, the tail of a large one
    // can wait for the server's delayed acknowledgement, tens of
    // milliseconds, once the connection has seen a request and its reply.
    setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!isEncrypted())
        m_handshakeTimer->start();
    useCodeTable(m_baseCodeTable);
    m_messageOffset = ZPCore::CommonFunc::randomNumber(0, 255);
    sendInit();
    generateCodeTable(m_messageOffset);
    LOG_INFO() << "server is connected { messageOffset:" << m_messageOffset << "}";
}

void SocketClient::on_socket_readyRead()
{
    // A slot of messageReceived that writes may bring more data in; the loop
    // below is still running and picks it up in order.
    if (m_analyzing)
        return;
    m_analyzing = true;
    while (bytesAvailable() > 0 && analyzeS2cMessage()) {
    }
    m_analyzing = false;
}

// Reads what the frame at the front of the stream still lacks, its length
// field first, and handles the frame once it is whole. The body goes into a
// buffer of its own and each piece is substituted back as it comes, while
// the rest is still on its way; the whole body then becomes the message's.
// False when nothing more can be read now or the connection was closed.
bool SocketClient::analyzeS2cMessage()
{
    if (m_lengthFieldSize < lengthSize) {
        const qint64 count = read(m_lengthField + m_lengthFieldSize, lengthSize - m_lengthFieldSize);
        if (count <= 0)
            return false;
        m_lengthFieldSize += int(count);
        if (m_lengthFieldSize < lengthSize)
            return true;
        m_frameLength = ZPCore::CommonFunc::bytesToInt(QByteArray::fromRawData(m_lengthField, lengthSize));
        if (m_frameLength < 0 || m_frameLength > maxFrameLength) {
            LOG_WARNING() << "close connection: invalid frame length {" << m_frameLength
                          << "; limit:" << maxFrameLength << "}";
            m_lengthFieldSize = 0;
            closeAtOnce();
            return false;
        }
        // Room for the whole body at once, and no more.
        m_receivedBytes = ZPModel::frameBuffer(m_frameLength);
    }

    const int size = m_receivedBytes.size();
    if (size < m_frameLength) {
        m_receivedBytes.resize(m_frameLength);
        char *data = m_receivedBytes.data() + size;
        const qint64 count = read(data, m_frameLength - size);
        m_receivedBytes.resize(size + int(qMax<qint64>(count, 0)));
        if (count <= 0)
            return false;
        if (m_inverseTableValid)
            ZPModel::substitute(m_inverseTable, data, data, int(count));
        if (m_receivedBytes.size() < m_frameLength)
            return true;
    }
    m_lengthFieldSize = 0;

    // Too short to hold a type: no reply, so it answers no request.
    if (m_frameLength < typeSize) {
        LOG_WARNING() << "drop frame without a type { length:" << m_frameLength << "}";
        m_receivedBytes.clear();
        return true;
    }

    auto *message = new Message;
    QByteArray received = std::exchange(m_receivedBytes, QByteArray());
    message->fromBytes(m_inverseTableValid ? std::move(received) : QByteArray());
    // The type as it came, known or not.
    const QByteArray body = message->bytes();
    const int wireType = body.size() < typeSize ? 0 : ZPCore::CommonFunc::bytesToInt(body);
    LOG_INFO() << "analyze s2c message { s2cType:" << wireType << "; receivedBytes remain:" << bytesAvailable() << "}";
    dispatch(message);
    return state() == QAbstractSocket::ConnectedState;
}

// The parameters of a reply, by its type; null for a type that has no parser.
ZPModel::Parameters *SocketClient::parse(Message *message)
{
    switch (message->s2cType()) {
    case Enums::S2CUserProfile:
        return S2CMessage::User::profile(message);
    case Enums::S2CUserValidate:
        return S2CMessage::User::validate(message);
    case Enums::S2CUserLogin:
        return S2CMessage::User::login(message);
    case Enums::S2CConnectionInit:
        return S2CMessage::Connection::init(message);
    case Enums::S2CWsusServer:
        return S2CMessage::Wsus::getWsusServer(message);
    case Enums::S2CAppCategoryList:
        return S2CMessage::AppCategory::list(message);
    case Enums::S2CSoftwareCategoryList:
        return S2CMessage::Software::categoryList(message);
    case Enums::S2CSoftwareList:
        return S2CMessage::Software::list(message);
    case Enums::S2CExchangeBegin:
        return S2CMessage::Exchange::exchangeBegin(message);
    }
    return nullptr;
}

// Matches a decoded frame to the oldest request that awaits a reply, parses
// and delivers it.
void SocketClient::dispatch(Message *message)
{
    if (m_pendingReplies.isEmpty()) {
        delete message;
        return;
    }
    const int id = m_pendingReplies.firstKey();
    const QPointer<MessageTimeout> timeout = m_pendingReplies.take(id);
    callOff(timeout);

    if (m_cancelledMessageIds.contains(id)) {
        LOG_DEBUG() << "cancel message { messageId:" << id << "}";
        if (message->s2cType() == Enums::S2CUserLogin)
            setLoginState(Enums::UserNotLogged);
        delete message;
        return;
    }

    ZPModel::Parameters *parameters = parse(message);
    if (message->m_recordsOverLimit) {
        LOG_WARNING() << "close connection: records over the limit { s2cType:" << int(message->s2cType())
                      << "; length:" << message->bytes().size() << "}";
        delete parameters;
        delete message;
        closeAtOnce();
        return;
    }
    if (parameters)
        message->replaceUnseenParameters(parameters);

    switch (message->s2cType()) {
    case Enums::S2CUserLogin: {
        const auto *success = qobject_cast<ZPModel::Boolean *>(message->parameters()->at(0));
        if (success && success->value()) {
            auto *user = qobject_cast<ZPModel::User *>(message->parameters()->at(2));
            m_loggedUser.reset(user ? qobject_cast<ZPModel::User *>(user->clone(nullptr)) : nullptr);
            setLoginState(Enums::UserLogged);
        } else {
            setLoginState(Enums::UserNotLogged);
        }
        break;
    }
    case Enums::S2CConnectionInit:
        m_heartbeatTimer->start();
        break;
    default:
        break;
    }

    Q_EMIT messageReceived(message);
    message->deleteLater();
}

// For a server that breaks the limits: whatever it still sends is not read.
void SocketClient::closeAtOnce()
{
    disconnectFromHost();
    if (state() != QAbstractSocket::UnconnectedState)
        abort();
}

void SocketClient::on_socket_disconnected()
{
    LOG_INFO() << "socket is disconnected.";
    m_lengthFieldSize = 0;
    m_receivedBytes.clear();
    m_sentFrame.clear();
    m_framesAfterSlices.clear();
    m_cancelledMessageIds.clear();
    m_heartbeatTimer->stop();
    m_handshakeTimer->stop();
    setLoginState(Enums::UserNotLogged);
    for (const QPointer<MessageTimeout> &timeout : qAsConst(m_pendingReplies))
        callOff(timeout);
    m_pendingReplies.clear();
    m_nextMessageId = 0;
}

void SocketClient::on_heartbeatTimer_timeout()
{
    sendMessage(C2SMessage::Connection::heartbeat());
}

void SocketClient::on_messageTimeout_timeout(int messageId, Enums::C2SMessageType c2sType)
{
    LOG_DEBUG() << "receive message timeout { messageId: " << messageId << "c2sType:" << c2sType << "}";
    m_cancelledMessageIds.append(messageId);
    Q_EMIT receiveMessageTimeout(messageId);
    if (c2sType == Enums::C2SUserLogin)
        setLoginState(Enums::UserNotLogged);
}

void SocketClient::reportNotSent(int messageId, Enums::C2SMessageType c2sType)
{
    Q_EMIT receiveMessageTimeout(messageId);
    if (c2sType == Enums::C2SUserLogin)
        setLoginState(Enums::UserNotLogged);
}

void SocketClient::generateCodeTable(const int &offset)
{
    useCodeTable(ZPModel::rotateCodeTable(m_baseCodeTable, offset));
}

// The table that frames are sent through from now on, and its inverse, which
// turns received frames back.
void SocketClient::useCodeTable(const QByteArray &codeTable)
{
    m_codeTable = codeTable;
    m_inverseTableValid = ZPModel::inverseCodeTable(m_codeTable, m_inverseTable);
}

void SocketClient::setLoginState(Enums::UserLoginState state)
{
    m_loginState = state;
    if (state == Enums::UserNotLogged)
        m_loggedUser.reset();
    Q_EMIT userLoginStateChanged(state);
}

// Reported as the socket reports its own failures, then closed, so that the
// disconnection steps run and the host may connect again.
void SocketClient::abandonHandshake()
{
    if (isEncrypted() || state() != QAbstractSocket::ConnectedState)
        return;
    LOG_WARNING() << "close connection: TLS handshake not finished { timeout:" << m_handshakeTimer->interval() << "}";
    setSocketError(QAbstractSocket::SocketTimeoutError);
    setErrorString(tr("TLS handshake timed out"));
    Q_EMIT errorOccurred(QAbstractSocket::SocketTimeoutError);
    abort();
}

void SocketClient::reportTlsErrors(const QList<QSslError> &errors)
{
    for (const QSslError &error : errors)
        LOG_WARNING() << "TLS verification failed {" << error.errorString() << "}";
}
