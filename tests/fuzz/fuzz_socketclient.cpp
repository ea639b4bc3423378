// libFuzzer target: the message client's reading of its connection. A TLS
// server on loopback sends the input as all it has to say once the client is
// connected, then closes; the client cuts the stream into frames (length
// field, bounds, frames without a type) and matches each to its request.
// The client only connects to its fixed port, so the target takes a network
// namespace of its own: its loopback and port are nobody else's.

#include "programfolder.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/consts.h>
#include <zpcore/message/socketclient.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_socketclient: %s\n", what);
        std::abort();
    }
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// As root directly, otherwise inside a user namespace of its own (before any
// thread starts). A new namespace starts with its loopback down. Where the
// machine refuses namespaces, the target does not run: the fixed port on the
// shared loopback may belong to a test.
void enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const std::string uid = std::to_string(::getuid());
        const std::string gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "fuzz_socketclient: skipped: this machine refuses a network namespace: %s\n",
                         std::strerror(errno));
            std::exit(0);
        }
        writeFile("/proc/self/setgroups", "deny");
        check(writeFile("/proc/self/uid_map", "0 " + uid + " 1") && writeFile("/proc/self/gid_map", "0 " + gid + " 1"),
              "cannot map the user into the new user namespace");
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    check(fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0, "cannot read the loopback's flags");
    request.ifr_flags = short(request.ifr_flags | IFF_UP);
    check(::ioctl(fd, SIOCSIFFLAGS, &request) == 0, "cannot bring the loopback up");
    ::close(fd);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "cannot read a certificate file");
    return file.readAll();
}

// Sends its answer to every client once the TLS handshake is done.
class TlsPeer : public QTcpServer
{
public:
    QByteArray answer;

    explicit TlsPeer(const QString &certificates)
        : m_certificate(readFile(certificates + QStringLiteral("/server.pem")), QSsl::Pem),
          m_key(readFile(certificates + QStringLiteral("/server.key")), QSsl::Rsa, QSsl::Pem)
    {
        check(!m_certificate.isNull() && !m_key.isNull(), "unreadable server identity");
        check(listen(QHostAddress::LocalHost, quint16(ZPCore::Consts::messageServerPort)), "cannot listen");
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        check(socket->setSocketDescriptor(descriptor), "cannot take the connection");
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QSslSocket::encrypted, socket, [this, socket] {
            socket->write(answer);
            socket->disconnectFromHost();
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

std::unique_ptr<TlsPeer> peer;

// The deployment's license: the server's address and the TLS identity.
void writeLicense(const QString &certificates)
{
    ZPCore::Configure license(ZPCore::CommonFunc::currentPath() + QStringLiteral("/license"), nullptr);
    check(license.set(QStringLiteral("message_server_host"), QStringLiteral("127.0.0.1"))
              && license.set(QStringLiteral("message_client_certificate"),
                             QString::fromUtf8(readFile(certificates + QStringLiteral("/client.pem"))))
              && license.set(QStringLiteral("message_client_private_key"),
                             QString::fromUtf8(readFile(certificates + QStringLiteral("/client.key"))))
              && license.set(QStringLiteral("message_server_ca_certificate"),
                             QString::fromUtf8(readFile(certificates + QStringLiteral("/ca.pem")))),
          "cannot write the license store");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzProgramFolder::enter(*argv);
    enterOwnNetwork();
    // The client logs every frame.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    static QCoreApplication application(*argc, *argv);
    const QString certificates = ZPCore::CommonFunc::currentPath() + QStringLiteral("/certificates");
    const std::string command = "bash '" ZPCORE_SOURCE_DIR "/scripts/make-certs.sh' '" + certificates.toStdString()
            + "' 'zpcore fuzz' > /dev/null";
    check(std::system(command.c_str()) == 0, "make-certs.sh failed");
    writeLicense(certificates);
    peer = std::make_unique<TlsPeer>(certificates);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    peer->answer = QByteArray(reinterpret_cast<const char *>(data), int(size));

    auto client = std::make_unique<SocketClient>();
    QEventLoop loop;
    // The server always closes: the client is disconnected, or gives up first.
    QObject::connect(client.get(), &QAbstractSocket::disconnected, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(client.get(), &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QObject::connect(client.get(), &QAbstractSocket::connected, client.get(),
                     [&client] { client->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    client->connectToServer();
    loop.exec();
    client->abort();
    client.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
