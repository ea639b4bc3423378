// Request/reply round trips over TLS on loopback: SocketClient against the
// message server of examples/, and a bare QSslSocket ping-pong that moves the
// same number of bytes each way. The servers run in a thread of their own.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/message/s2cmessage.h>
#include <zpcore/message/socketclient.h>

#include <messagepeer.h>

#include "ratioreporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

const quint16 messageServerPort = 5386;
const char exchangeReplyPrefix[] = "unknown exchange: ";

QTemporaryDir *certificates = nullptr;

QString certificatePath(const char *file)
{
    return certificates->filePath(QLatin1String(file));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QSslConfiguration serverConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setLocalCertificate(QSslCertificate::fromPath(certificatePath("server.pem")).first());
    configuration.setPrivateKey(QSslKey(readFile(certificatePath("server.key")), QSsl::Rsa));
    configuration.setCaCertificates(QSslCertificate::fromPath(certificatePath("ca.pem")));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

// Runs objects in a thread with its own event loop.
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~ServerThread()
    {
        QThread *owner = QThread::currentThread();
        run([this, owner] {
            qDeleteAll(m_context.children());
            m_context.moveToThread(owner);
        });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()> &work)
    {
        QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }
    QObject *context() { return &m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

QString payload(int size)
{
    return QString(size, QLatin1Char('p'));
}

// The message server's answer to an exchange of that payload size.
ZPPeer::Frame exchangeReply(int size)
{
    ZPPeer::Frame reply;
    reply.type = 7001;
    reply.records << ZPPeer::PeerCatalogue::textRecord(QLatin1String(exchangeReplyPrefix) + payload(size));
    return reply;
}

// The sizes on the wire of one exchange request and its reply.
QPair<int, int> frameSizes(int size)
{
    std::unique_ptr<ZPModel::Message> request(C2SMessage::Exchange::exchangeBegin(payload(size)));
    return {request->toBytes().size(), ZPPeer::encodeFrame(exchangeReply(size), ZPModel::baseCodeTable()).size()};
}

// Answers each request of an exchange's size with the exchange's reply, made
// once, doing no other work. For the message client it first takes the
// connection's first message and answers it, and its replies go through the
// connection's table.
class PingPongServer : public QTcpServer
{
public:
    PingPongServer(int payloadSize, bool protocol, QObject *parent)
        : QTcpServer(parent)
        , m_payloadSize(payloadSize)
        , m_requestSize(frameSizes(payloadSize).first)
        , m_protocol(protocol)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        struct State
        {
            bool initialised = false;
            ZPPeer::FrameReader reader;
            qint64 pending = 0;
            QByteArray reply;
        };
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(serverConfiguration());
        socket->setSocketDescriptor(descriptor);
        auto state = std::make_shared<State>();
        state->initialised = !m_protocol;
        state->reply = ZPPeer::encodeFrame(exchangeReply(m_payloadSize), ZPModel::baseCodeTable());
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, state] {
            if (!state->initialised) {
                state->reader.append(socket->readAll());
                ZPPeer::Frame init;
                if (state->reader.next(ZPModel::baseCodeTable(), &init, nullptr) != ZPPeer::FrameReader::Complete)
                    return;
                const QByteArray table = ZPPeer::rotatedTable(
                    ZPModel::baseCodeTable(), ZPPeer::PeerCatalogue::readInt(init.records, 0));
                ZPPeer::Frame reply;
                reply.type = 3003;
                reply.records << ZPPeer::PeerCatalogue::boolRecord(true);
                socket->write(ZPPeer::encodeFrame(reply, table));
                socket->flush();
                state->reply = ZPPeer::encodeFrame(exchangeReply(m_payloadSize), table);
                state->initialised = true;
                return;
            }
            state->pending += socket->readAll().size();
            while (state->pending >= m_requestSize) {
                state->pending -= m_requestSize;
                socket->write(state->reply);
                socket->flush();
            }
        });
        socket->startServerEncryption();
    }

private:
    int m_payloadSize;
    int m_requestSize;
    bool m_protocol;
};

// Runs the loop until it is told to exit or ten seconds have passed.
bool waitFor(QEventLoop &loop)
{
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    limit.start(10000);
    return loop.exec() == 0;
}

// Times round trips: each sends a request, then runs the loop until the
// reply is in.
void timeRoundTrips(benchmark::State &state, QEventLoop &loop, const QPair<int, int> &sizes,
                    const std::function<void()> &send)
{
    for (auto _ : state) {
        send();
        if (!waitFor(loop)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (sizes.first + sizes.second));
}

// Round trips of the message client, against the project's message server
// (withPeer) or against a server that only answers with ready frames.
void socketClientRoundTrips(benchmark::State &state, int size, bool withPeer)
{
    const QPair<int, int> sizes = frameSizes(size);
    ServerThread server;
    server.run([&] {
        QTcpServer *listener = nullptr;
        QString error;
        if (withPeer) {
            auto *peer = new ZPPeer::MessagePeer(server.context());
            peer->setRecording(false);
            peer->setIdentity(certificatePath("server.pem"), certificatePath("server.key"),
                              certificatePath("ca.pem"), &error);
            listener = peer;
        } else {
            listener = new PingPongServer(size, true, server.context());
        }
        if (!listener->listen(QHostAddress::LocalHost, messageServerPort))
            qFatal("message server: %s", qPrintable(error + listener->errorString()));
    });

    SocketClient client;
    QEventLoop loop;
    QObject::connect(&client, &SocketClient::messageReceived, &loop, [&loop] { loop.exit(0); });
    client.connectToServer();
    if (!waitFor(loop)) {
        state.SkipWithError("no connection");
        return;
    }
    const QString text = payload(size);
    timeRoundTrips(state, loop, sizes, [&] { client.sendMessage(C2SMessage::Exchange::exchangeBegin(text)); });
    client.disconnectFromHost();
}

void BM_SocketClient(benchmark::State &state, int size)
{
    socketClientRoundTrips(state, size, false);
}

void BM_SocketClientAndPeer(benchmark::State &state, int size)
{
    socketClientRoundTrips(state, size, true);
}

// The bare ping-pong: the same bytes each way over a plain QSslSocket. With
// frames, the client also does the message work of SocketClient's round trip
// (building and substituting the request, decoding and parsing the reply), so
// that what is left between it and SocketClient is the client's own machinery.
void bareRoundTrips(benchmark::State &state, int size, bool frames)
{
    const QPair<int, int> sizes = frameSizes(size);
    ServerThread server;
    quint16 port = 0;
    server.run([&] {
        auto *pingPong = new PingPongServer(size, false, server.context());
        pingPong->listen(QHostAddress::LocalHost);
        port = pingPong->serverPort();
    });

    QSslSocket client;
    QSslConfiguration configuration = client.sslConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates(QSslCertificate::fromPath(certificatePath("ca.pem")));
    configuration.setLocalCertificate(QSslCertificate::fromPath(certificatePath("client.pem")).first());
    configuration.setPrivateKey(QSslKey(readFile(certificatePath("client.key")), QSsl::Rsa));
    client.setSslConfiguration(configuration);

    QEventLoop loop;
    QObject::connect(&client, &QSslSocket::encrypted, &loop, [&loop] { loop.exit(0); });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!waitFor(loop)) {
        state.SkipWithError("no connection");
        return;
    }
    const QByteArray table = ZPModel::baseCodeTable();
    QByteArray received;
    QObject::connect(&client, &QSslSocket::readyRead, &loop, [&] {
        received += client.readAll();
        if (received.size() < sizes.second)
            return;
        if (frames) {
            ZPModel::Message reply;
            reply.fromEncryptedBytes(table, QByteArray::fromRawData(received.constData() + 4, sizes.second - 4));
            reply.setParameters(S2CMessage::Exchange::exchangeBegin(&reply));
        }
        received.remove(0, sizes.second);
        loop.exit(0);
    });
    const QString text = payload(size);
    const QByteArray request(sizes.first, 'q');
    timeRoundTrips(state, loop, sizes, [&] {
        if (frames) {
            std::unique_ptr<ZPModel::Message> message(C2SMessage::Exchange::exchangeBegin(text));
            client.write(message->toEncryptedBytes(table));
        } else {
            client.write(request);
        }
        client.flush();
    });
    client.disconnectFromHost();
}

void BM_BareSslSocket(benchmark::State &state, int size)
{
    bareRoundTrips(state, size, false);
}

void BM_BareSslSocketAndFrames(benchmark::State &state, int size)
{
    bareRoundTrips(state, size, true);
}

const int rounds = 5;
const int sizes[] = {16, 1024, 16384, 65536, 262144, 1048576};

// After the table, the median time of each kind and size and the ratio of the
// bare round trip's time to the others': 1 means no cost over TLS itself. The
// goals are on SocketClient against the bare round trip.
void printMedians(const RatioReporter &reporter)
{
    std::printf("\nround trips in us, medians of %d interleaved runs; ratios are the bare time over the other\n",
                rounds);
    std::printf("%8s %8s %14s %8s %12s %8s %10s %8s\n", "size", "bare", "bare+frames", "ratio",
                "SocketClient", "ratio", "with peer", "ratio");
    for (int size : sizes) {
        const std::string arg = '/' + std::to_string(size);
        const double b = reporter.time("BM_BareSslSocket" + arg);
        if (b <= 0)
            continue;
        const double f = reporter.time("BM_BareSslSocketAndFrames" + arg);
        const double c = reporter.time("BM_SocketClient" + arg);
        const double p = reporter.time("BM_SocketClientAndPeer" + arg);
        // A kind that did not run shows 0.
        const auto over = [b](double time) { return time > 0 ? b / time : 0; };
        std::printf("%8d %8.1f %14.1f %8.2f %12.1f %8.2f %10.1f %8.2f\n", size, b, f, over(f), c, over(c), p, over(p));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    QTemporaryDir directory;
    certificates = &directory;
    if (QProcess::execute(QStringLiteral("bash"), {QStringLiteral(ZPCORE_SOURCE_DIR "/scripts/make-certs.sh"),
                                                   directory.path(), QStringLiteral("zpcore bench")}) != 0)
        qFatal("cannot make the certificates");

    // The client's deployment settings, beside this program.
    const QString licensePath = ZPCore::CommonFunc::currentPath() + QStringLiteral("/license");
    {
        ZPCore::Configure license(licensePath, nullptr);
        license.set(QStringLiteral("message_server_host"), QStringLiteral("127.0.0.1"));
        license.set(QStringLiteral("message_client_certificate"), QString::fromUtf8(readFile(certificatePath("client.pem"))));
        license.set(QStringLiteral("message_client_private_key"), QString::fromUtf8(readFile(certificatePath("client.key"))));
        license.set(QStringLiteral("message_server_ca_certificate"), QString::fromUtf8(readFile(certificatePath("ca.pem"))));
    }

    // The kinds take turns, so that a change in the machine's load falls on all.
    RatioReporter reporter;
    for (int size : sizes) {
        const std::string arg = '/' + std::to_string(size);
        reporter.addGoal("round-trip-" + std::to_string(size), "BM_SocketClient" + arg, "BM_BareSslSocket" + arg,
                         RatioReporter::AtLeast, 0.8);
    }
    const std::pair<const char *, void (*)(benchmark::State &, int)> kinds[] = {
        {"BM_BareSslSocket", BM_BareSslSocket},
        {"BM_BareSslSocketAndFrames", BM_BareSslSocketAndFrames},
        {"BM_SocketClient", BM_SocketClient},
        {"BM_SocketClientAndPeer", BM_SocketClientAndPeer},
    };
    for (int round = 0; round < rounds; ++round) {
        for (int size : sizes) {
            for (const auto &kind : kinds) {
                reporter.add(kind.first + ('/' + std::to_string(size)), kind.second, size)
                    ->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
            }
        }
    }
    reporter.run([&reporter] { printMedians(reporter); });
    QFile::remove(licensePath);
    benchmark::Shutdown();
    return 0;
}
