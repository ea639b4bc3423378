// Request/reply round trips over TLS on loopback: SocketClient against the
// message server of examples/, and a bare QSslSocket ping-pong that moves the
// same number of bytes each way. The servers run in a thread of their own.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/message/socketclient.h>

#include <messagepeer.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMap>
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
        run([this] { qDeleteAll(m_context.children()); });
        m_thread.quit();
        m_thread.wait();
        m_context.moveToThread(QThread::currentThread());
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

// Answers each request of requestSize bytes with replySize bytes.
class PingPongServer : public QTcpServer
{
public:
    PingPongServer(int requestSize, int replySize, QObject *parent)
        : QTcpServer(parent)
        , m_requestSize(requestSize)
        , m_reply(replySize, 'r')
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSslConfiguration(serverConfiguration());
        socket->setSocketDescriptor(descriptor);
        auto pending = std::make_shared<qint64>(0);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, pending] {
            *pending += socket->readAll().size();
            while (*pending >= m_requestSize) {
                *pending -= m_requestSize;
                socket->write(m_reply);
                socket->flush();
            }
        });
        socket->startServerEncryption();
    }

private:
    int m_requestSize;
    QByteArray m_reply;
};

bool waitFor(QEventLoop &loop)
{
    QTimer::singleShot(10000, &loop, [&loop] { loop.exit(1); });
    return loop.exec() == 0;
}

QString payload(int size)
{
    return QString(size, QLatin1Char('p'));
}

// The sizes on the wire of one exchange request and its reply.
QPair<int, int> frameSizes(int size)
{
    std::unique_ptr<ZPModel::Message> request(C2SMessage::Exchange::exchangeBegin(payload(size)));
    ZPPeer::Frame reply;
    reply.type = 7001;
    reply.records << ZPPeer::PeerCatalogue::textRecord(QLatin1String(exchangeReplyPrefix) + payload(size));
    return {request->toBytes().size(), ZPPeer::encodeFrame(reply, ZPModel::baseCodeTable()).size()};
}

void BM_SocketClient(benchmark::State &state)
{
    const int size = int(state.range(0));
    ServerThread server;
    server.run([&server] {
        auto *peer = new ZPPeer::MessagePeer(server.context());
        QString error;
        if (!peer->setIdentity(certificatePath("server.pem"), certificatePath("server.key"),
                               certificatePath("ca.pem"), &error)
            || !peer->listen(QHostAddress::LocalHost, messageServerPort))
            qFatal("message server: %s", qPrintable(error + peer->errorString()));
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
    for (auto _ : state) {
        client.sendMessage(C2SMessage::Exchange::exchangeBegin(text));
        if (!waitFor(loop)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    const QPair<int, int> sizes = frameSizes(size);
    state.SetBytesProcessed(state.iterations() * (sizes.first + sizes.second));
    client.disconnectFromHost();
}

void BM_BareSslSocket(benchmark::State &state)
{
    const QPair<int, int> sizes = frameSizes(int(state.range(0)));
    ServerThread server;
    quint16 port = 0;
    server.run([&] {
        auto *pingPong = new PingPongServer(sizes.first, sizes.second, server.context());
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
    QByteArray received;
    QObject::connect(&client, &QSslSocket::readyRead, &loop, [&] {
        received += client.readAll();
        if (received.size() >= sizes.second) {
            received.remove(0, sizes.second);
            loop.exit(0);
        }
    });
    const QByteArray request(sizes.first, 'q');
    for (auto _ : state) {
        client.write(request);
        client.flush();
        if (!waitFor(loop)) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (sizes.first + sizes.second));
    client.disconnectFromHost();
}

BENCHMARK(BM_SocketClient)->Arg(16)->Arg(1024)->Arg(16384)->Arg(262144)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSslSocket)->Arg(16)->Arg(1024)->Arg(16384)->Arg(262144)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints, after the table, each size's ratio of the bare round trip's time to
// the client's: 1 means no cost over TLS itself.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const QString name = QString::fromStdString(run.benchmark_name());
            const QString size = name.section(QLatin1Char('/'), 1, 1);
            const double time = run.GetAdjustedRealTime();
            if (name.startsWith(QLatin1String("BM_SocketClient")))
                m_client[size.toInt()] = time;
            else
                m_bare[size.toInt()] = time;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nsize (bytes)  SocketClient (us)  bare QSslSocket (us)  ratio bare/client\n");
        for (auto it = m_client.constBegin(); it != m_client.constEnd(); ++it) {
            if (!m_bare.contains(it.key()))
                continue;
            std::printf("%12d  %17.1f  %20.1f  %17.2f\n", it.key(), it.value(), m_bare.value(it.key()),
                        m_bare.value(it.key()) / it.value());
        }
    }

private:
    QMap<int, double> m_client;
    QMap<int, double> m_bare;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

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

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    QFile::remove(licensePath);
    return 0;
}
