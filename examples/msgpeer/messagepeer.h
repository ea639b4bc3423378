#ifndef ZPPEER_MESSAGEPEER_H
#define ZPPEER_MESSAGEPEER_H

#include "peercatalogue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>

namespace ZPPeer {

// How the server answers one request type.
struct ReplyRule
{
    int delay = 0;        // ms before the reply may go out; later replies wait behind it
    bool drop = false;    // send no reply
    bool extra = false;   // send an unsolicited frame right after the reply, in the same write
    int splitBytes = 0;   // write the reply in pieces of this many bytes...
    int splitGap = 0;     // ...this many ms apart
    bool close = false;   // close the connection instead of replying
    bool badLength = false; // put lengthField into the reply's length field
    qint32 lengthField = 0;
    int shortFrame = -1;  // send a frame of this many bytes (0 to 3, too short for a type) before the reply
    int padding = 0;      // add a record of this many bytes to the reply
    int cutBytes = -1;    // send only this many bytes of the reply, then close the connection
    int listEntries = -1; // make the reply's first record a generic list of this many entries...
    int entryText = 0;    // ...each holding one text of this many bytes (none for 0)

    // For rules written in one expression: ReplyRule().delayedBy(300).
    ReplyRule &delayedBy(int ms) { delay = ms; return *this; }
    ReplyRule &dropping() { drop = true; return *this; }
    ReplyRule &withExtraFrame() { extra = true; return *this; }
    ReplyRule &splitInto(int bytes, int gap) { splitBytes = bytes; splitGap = gap; return *this; }
    ReplyRule &closing() { close = true; return *this; }
    ReplyRule &withLengthField(qint32 length) { badLength = true; lengthField = length; return *this; }
    ReplyRule &afterShortFrame(int length) { shortFrame = length; return *this; }
    ReplyRule &paddedBy(int bytes) { padding = bytes; return *this; }
    ReplyRule &cutAfter(int bytes) { cutBytes = bytes; return *this; }
    ReplyRule &listOf(int entries, int textBytes) { listEntries = entries; entryText = textBytes; return *this; }
};

struct ReceivedFrame
{
    int connection;
    Frame frame;
    QByteArray raw;   // as it came, substituted
    qint64 at;        // ms on the peer's clock
};

struct SentFrame
{
    int connection;
    qint32 type;
    qint64 at;
};

class PeerConnection;

// The message server of the tests and of the demo: TLS from the first byte,
// a client certificate required and verified, the frame format with the
// substitution and the rotation the client announces in its first message.
class MessagePeer : public QTcpServer
{
    Q_OBJECT

public:
    explicit MessagePeer(QObject *parent = nullptr);
    ~MessagePeer() override;

    // PEM files: the server's certificate and key, and the CA that must have
    // signed client certificates. False with a reason when one is unreadable.
    bool setIdentity(const QString &certificateFile, const QString &keyFile,
                     const QString &caFile, QString *error);

    PeerCatalogue &catalogue() { return m_catalogue; }

    void setRule(qint32 c2sType, const ReplyRule &rule) { m_rules.insert(c2sType, rule); }
    void clearRules() { m_rules.clear(); }
    ReplyRule rule(qint32 c2sType) const { return m_rules.value(c2sType); }

    // Forget what was recorded and drop every open connection.
    void reset();

    qint64 elapsed() const { return m_clock.elapsed(); }
    int connectionCount() const { return m_connectionCount; }
    int messageOffset() const { return m_messageOffset; }
    QList<ReceivedFrame> receivedFrames() const { return m_received; }
    QList<SentFrame> sentFrames() const { return m_sent; }
    QStringList handshakeErrors() const { return m_handshakeErrors; }
    QByteArray baseTable() const { return m_baseTable; }

    void setVerbose(bool verbose) { m_verbose = verbose; }
    // Keep every frame for receivedFrames() and sentFrames() (the default).
    void setRecording(bool recording) { m_recording = recording; }

Q_SIGNALS:
    void encrypted(int connection);
    void frameReceived(int connection, qint32 type);
    void frameSent(int connection, qint32 type);
    void handshakeFailed(int connection, const QString &reason);
    void connectionClosed(int connection);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    friend class PeerConnection;

    void record(const ReceivedFrame &frame);
    void recordSent(int connection, qint32 type);
    bool verbose() const { return m_verbose; }
    void log(const QString &text) const;

    QList<QPointer<PeerConnection>> m_connections;
    QSslConfiguration m_configuration;
    QByteArray m_baseTable;
    PeerCatalogue m_catalogue;
    QHash<qint32, ReplyRule> m_rules;
    QElapsedTimer m_clock;
    int m_connectionCount = 0;
    int m_messageOffset = -1;
    QList<ReceivedFrame> m_received;
    QList<SentFrame> m_sent;
    QStringList m_handshakeErrors;
    bool m_verbose = false;
    bool m_recording = true;
};

} // namespace ZPPeer

#endif // ZPPEER_MESSAGEPEER_H
