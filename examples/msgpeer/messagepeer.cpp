/*
 * Serves TLS connections and answers each request frame under rules that can delay, damage or
 * suppress the reply. MessagePeer accepts a socket and makes a PeerConnection for it, which cuts
 * the incoming bytes into frames, asks the catalogue for replies, encodes them into a queue and
 * writes them when they fall due. The connections share the peer's clock, rules, catalogue and
 * recordings, while session, code table and queue belong to each one. setIdentity has to succeed
 * before connections arrive, and a client's first frame has to be the init message, because it
 * fixes the table for all that follows.
 */
#include "messagepeer.h"

#include <zpcore/message/codetable.h>

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>

#include <utility>

namespace ZPPeer {

namespace {

const qint32 connectionInit = 3002;
// Type of the additional frame that a rule with extra puts behind the reply.
const qint32 unsolicitedType = 2015;

// Leaves error alone on success, so several reads can share one string and a failure in any of
// them stays visible.
QByteArray readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return QByteArray();
    }
    return file.readAll();
}

} // namespace

// One client connection: cuts its frames, answers them through the catalogue
// and writes the replies in request order, as the rules of each type say.
class PeerConnection : public QObject
{
public:
    PeerConnection(MessagePeer *peer, int number, qintptr descriptor);

private:
    // One queue entry: the encoded frames answering one request, or an order to close the
    // connection. The types are kept beside the bytes because they can't be read back once
    // encoded.
    struct Outgoing
    {
        // Milliseconds on the peer's clock, the same scale as elapsed().
        qint64 due;
        QByteArray bytes;
        QList<qint32> types;
        int splitBytes;
        int splitGap;
        bool close;
    };

    void readFrames();
    void handle(const Frame &frame);
    void enqueue(const QList<Frame> &replies, const ReplyRule &rule);
    void pump();
    void fail(const QString &reason);

    MessagePeer *m_peer;
    int m_number;
    QSslSocket *m_socket;
    FrameReader m_reader;
    QByteArray m_table;
    bool m_initialised = false;
    bool m_encrypted = false;
    Session m_session;
    // Only the head is ever examined, which keeps replies in request order even when a later one
    // is due earlier.
    QList<Outgoing> m_queue;
    QTimer m_pumpTimer;
};

PeerConnection::PeerConnection(MessagePeer *peer, int number, qintptr descriptor)
    : QObject(peer)
    , m_peer(peer)
    , m_number(number)
    , m_socket(new QSslSocket(this))
    , m_table(peer->baseTable())
{
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &PeerConnection::pump);

    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_encrypted = true;
        m_peer->log(QStringLiteral("connection %1: encrypted").arg(m_number));
        Q_EMIT m_peer->encrypted(m_number);
    });
    // The errors are only noted. As nothing tells the socket to ignore them, the handshake still
    // fails.
    connect(m_socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) {
                for (const QSslError &error : errors)
                    m_peer->m_handshakeErrors.append(error.errorString());
            });
    // Once encrypted, errors are left to the disconnected handler; a client hanging up also raises
    // one and is no failed handshake.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (!m_encrypted)
            fail(m_socket->errorString());
    });
    connect(m_socket, &QSslSocket::readyRead, this, &PeerConnection::readFrames);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        m_peer->log(QStringLiteral("connection %1: closed").arg(m_number));
        Q_EMIT m_peer->connectionClosed(m_number);
        // Deferred, because the signal comes from the socket, a child of this object that must not
        // be destroyed while it is still emitting.
        deleteLater();
    });

    m_socket->setSslConfiguration(m_peer->m_configuration);
    // The constructor can't report failure, so the object removes itself from the event loop; the
    // peer's QPointer then turns null.
    if (!m_socket->setSocketDescriptor(descriptor)) {
        deleteLater();
        return;
    }
    m_peer->log(QStringLiteral("connection %1: from %2").arg(number).arg(m_socket->peerAddress().toString()));
    m_socket->startServerEncryption();
}

void PeerConnection::fail(const QString &reason)
{
    m_peer->m_handshakeErrors.append(reason);
    m_peer->log(QStringLiteral("connection %1: refused: %2").arg(m_number).arg(reason));
    Q_EMIT m_peer->handshakeFailed(m_number, reason);
    m_socket->abort();
}

void PeerConnection::readFrames()
{
    // A read may bring part of a frame or several at once, hence the buffer and the loop.
    m_reader.append(m_socket->readAll());
    for (;;) {
        Frame frame;
        QByteArray raw;
        // The first frame comes through the base table, later ones through
        // the rotated table it announces.
        const FrameReader::Result result = m_reader.next(m_table, &frame, m_peer->m_recording ? &raw : nullptr);
        if (result == FrameReader::NeedMore)
            return;
        if (result == FrameReader::Invalid) {
            m_peer->log(QStringLiteral("connection %1: invalid frame, closing").arg(m_number));
            m_reader.clear();
            m_socket->abort();
            return;
        }
        // Recorded before the init check, so a first frame that gets refused still shows up among
        // the received ones.
        m_peer->record({m_number, frame, raw, m_peer->elapsed()});
        if (!m_initialised) {
            // readInt gives 0 for a missing or unreadable record, so an init message without an
            // offset counts as offset 0.
            const qint32 offset = PeerCatalogue::readInt(frame.records, 0);
            if (frame.type != connectionInit || offset < 0 || offset > 255) {
                m_peer->log(QStringLiteral("connection %1: no init message first, closing").arg(m_number));
                m_reader.clear();
                m_socket->abort();
                return;
            }
            m_initialised = true;
            m_peer->m_messageOffset = offset;
            // Switched before handle runs, so the reply to the init message already goes out
            // through the rotated table.
            m_table = rotatedTable(m_peer->baseTable(), offset);
        }
        handle(frame);
        // handle may have begun closing the connection; frames still in the buffer then go
        // unanswered.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void PeerConnection::handle(const Frame &frame)
{
    if (m_peer->verbose())
        m_peer->log(QStringLiteral("connection %1: request %2").arg(m_number).arg(frame.type));
    const ReplyRule rule = m_peer->rule(frame.type);
    // Asked before the rule is applied, so the session changes even when the reply is dropped: a
    // login with drop set still logs the user in.
    QList<Frame> replies = m_peer->catalogue().reply(frame, &m_session);
    // Outranks the other options and also works for types that have no reply. It takes its place
    // in the queue, behind earlier replies.
    if (rule.close) {
        m_queue.append({m_peer->elapsed() + rule.delay, QByteArray(), {}, 0, 0, true});
        pump();
        return;
    }
    // A type without a reply gets nothing, not even the extra frame.
    if (rule.drop || replies.isEmpty())
        return;
    enqueue(replies, rule);
}

void PeerConnection::enqueue(const QList<Frame> &replies, const ReplyRule &rule)
{
    // Counted from the request, not from the previous reply. A request at 1000 with delay 300 is
    // due at 1300; one at 1010 without delay is due at once but waits behind it until 1300.
    Outgoing outgoing{m_peer->elapsed() + rule.delay, QByteArray(), {}, rule.splitBytes,
                      rule.splitGap, false};
    // Not entered in types, so it is never reported as a sent frame.
    if (rule.shortFrame >= 0)
        outgoing.bytes += encodeShortFrame(rule.shortFrame, m_table);
    for (Frame reply : replies) {
        if (rule.listEntries >= 0 && !reply.records.isEmpty())
            reply.records[0] = PeerCatalogue::listRecord(rule.listEntries, rule.entryText);
        if (rule.padding > 0)
            reply.records.append(QByteArray(rule.padding, 'p'));
        outgoing.bytes += rule.badLength ? encodeFrame(reply, m_table, rule.lengthField)
                                         : encodeFrame(reply, m_table);
        outgoing.types.append(reply.type);
    }
    if (rule.extra) {
        Frame unsolicited;
        unsolicited.type = unsolicitedType;
        unsolicited.records << PeerCatalogue::boolRecord(false)
                            << PeerCatalogue::textRecord(QStringLiteral("unsolicited"));
        outgoing.bytes += encodeFrame(unsolicited, m_table);
        outgoing.types.append(unsolicited.type);
    }
    m_queue.append(outgoing);
    // The closing entry shares the due time, so the connection ends right after the shortened
    // bytes.
    if (rule.cutBytes >= 0) {
        m_queue.last().bytes.truncate(rule.cutBytes);
        m_queue.append({outgoing.due, QByteArray(), {}, 0, 0, true});
    }
    pump();
}

// Writes every reply that is due, in order, in one write; a split reply goes
// out piece by piece and holds back the replies behind it.
void PeerConnection::pump()
{
    // Read once, so that all entries of this pass are judged against the same moment.
    const qint64 now = m_peer->elapsed();
    QByteArray batch;
    QList<qint32> types;
    bool close = false;
    while (!m_queue.isEmpty() && m_queue.first().due <= now) {
        Outgoing &head = m_queue.first();
        if (head.close) {
            close = true;
            // Whatever waits behind a close is discarded, but replies already in the batch are
            // still written below.
            m_queue.clear();
            break;
        }
        // With 250 bytes, pieces of 100 and a gap of 20 ms, 100 bytes go now, 100 after 20 ms and
        // the last 50 after 40 ms. The last piece is no longer above the limit and takes the
        // ordinary path.
        if (head.splitBytes > 0 && head.bytes.size() > head.splitBytes) {
            // Reports the reply with its first piece and empties the list, so later pieces don't
            // report it again.
            if (!head.types.isEmpty())
                types += std::exchange(head.types, {});
            batch += head.bytes.left(head.splitBytes);
            // A copy of the rest, so that a large reply's memory goes with this piece.
            head.bytes = head.bytes.mid(head.splitBytes);
            head.due = now + head.splitGap;
            break;
        }
        if (batch.isEmpty())
            batch = head.bytes;
        else
            batch += head.bytes;
        types += head.types;
        m_queue.removeFirst();
    }
    if (!batch.isEmpty()) {
        m_socket->write(batch);
        // Pushes the bytes out now; left to the event loop, they could merge with what is written
        // next.
        m_socket->flush();
        for (qint32 type : qAsConst(types))
            m_peer->recordSent(m_number, type);
    }
    if (close) {
        m_peer->log(QStringLiteral("connection %1: closing as told").arg(m_number));
        // Unlike abort, this lets bytes already written go out first.
        m_socket->disconnectFromHost();
        return;
    }
    // Restarting replaces a pending timeout, so the timer follows the current head.
    if (!m_queue.isEmpty())
        m_pumpTimer.start(int(qMax<qint64>(0, m_queue.first().due - now)));
}

MessagePeer::MessagePeer(QObject *parent)
    : QTcpServer(parent)
    , m_baseTable(ZPModel::baseCodeTable())
{
    m_clock.start();
}

MessagePeer::~MessagePeer() = default;

bool MessagePeer::setIdentity(const QString &certificateFile, const QString &keyFile,
                              const QString &caFile, QString *error)
{
    QString reason;
    const QByteArray certificatePem = readFile(certificateFile, &reason);
    const QByteArray keyPem = readFile(keyFile, &reason);
    const QByteArray caPem = readFile(caFile, &reason);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(certificatePem);
    const QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(caPem);
    // Each check runs only while no reason is set, so a file that can't be read is reported as
    // such and not as lacking a certificate.
    if (reason.isEmpty() && certificates.isEmpty())
        reason = QStringLiteral("no certificate in %1").arg(certificateFile);
    if (reason.isEmpty() && key.isNull())
        reason = QStringLiteral("no RSA private key in %1").arg(keyFile);
    if (reason.isEmpty() && authorities.isEmpty())
        reason = QStringLiteral("no CA certificate in %1").arg(caFile);
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setLocalCertificate(certificates.first());
    configuration.setPrivateKey(key);
    configuration.setCaCertificates(authorities);
    // A server socket by default lets a client without a certificate through; this makes the
    // handshake fail.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Assigned last, so a failed call leaves the previous identity in force.
    m_configuration = configuration;
    return true;
}

// Rules go too, but accounts, clock and connection count stay, so connection numbers aren't
// reused.
void MessagePeer::reset()
{
    for (const QPointer<PeerConnection> &connection : qAsConst(m_connections))
        delete connection.data();
    m_connections.clear();
    m_received.clear();
    m_sent.clear();
    m_handshakeErrors.clear();
    m_messageOffset = -1;
    m_rules.clear();
}

void MessagePeer::incomingConnection(qintptr socketDescriptor)
{
    // The peer owns the connection as its parent; the list holds guarded pointers, because
    // connections delete themselves.
    m_connections.append(new PeerConnection(this, ++m_connectionCount, socketDescriptor));
}

void MessagePeer::record(const ReceivedFrame &frame)
{
    if (m_recording)
        m_received.append(frame);
    // Emitted even with recording off, so listeners don't depend on that setting.
    Q_EMIT frameReceived(frame.connection, frame.frame.type);
}

void MessagePeer::recordSent(int connection, qint32 type)
{
    if (m_recording)
        m_sent.append({connection, type, elapsed()});
    if (m_verbose)
        log(QStringLiteral("connection %1: reply %2").arg(connection).arg(type));
    Q_EMIT frameSent(connection, type);
}

void MessagePeer::log(const QString &text) const
{
    if (m_verbose)
        QTextStream(stderr) << "zpmsgpeer: " << text << Qt::endl;
}

} // namespace ZPPeer
