// libFuzzer target: the downloader's reading of its task file and of a
// server's answer. The first byte is the number of bytes already held from an
// earlier attempt (0: a fresh download), so that ranges (206) and "already
// whole" (416) answers are judged against a resume. The second byte is the
// length N of what the task file holds after the address (the next N bytes),
// where a validator for "If-Range" is kept. A server on loopback answers
// every request of the download with the rest of the input and closes the
// connection.
// Whatever the record and the answer, the download either finishes with the
// file in place and its task file gone, or leaves both partial files for a
// resume; a request never carries a header line broken by the record.

#include "programfolder.h"

#include <zpcore/core/httpget.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Answers every connection with the same bytes once its request has come.
class AnswerServer : public QTcpServer
{
public:
    QByteArray answer;

    AnswerServer()
    {
        check(listen(QHostAddress::LocalHost));
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray &request = requests[socket];
                    request += socket->readAll();
                    if (request.contains("\r\n\r\n")) {
                        const QByteArray head = request.left(request.indexOf("\r\n\r\n"));
                        check(!head.contains('\0') && head.count('\n') == head.count("\r\n"));
                        requests.remove(socket);
                        socket->disconnect(this);
                        socket->write(answer);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> requests;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    FuzzProgramFolder::enter(*argv);
    // The downloader reports every refusal on qDebug.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_httpget";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static AnswerServer server;
    if (size < 2 || size_t(data[1]) + 2 > size)
        return 0;
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    const QString url = QStringLiteral("http://127.0.0.1:%1/data.bin").arg(server.serverPort());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Download");
    const QString file = folder + QStringLiteral("/data.bin");
    const QString dataFile = file + QStringLiteral(".zp");
    const QString taskFile = file + QStringLiteral(".zp.td");
    for (const QString &path : {file, dataFile, taskFile})
        QFile::remove(path);

    const int held = data[0];
    if (held > 0) {
        QDir().mkpath(folder);
        QFile partial(dataFile);
        check(partial.open(QIODevice::WriteOnly));
        partial.write(QByteArray(held, 'h'));
        QFile task(taskFile);
        check(task.open(QIODevice::WriteOnly));
        task.write(url.toUtf8() + QByteArray(reinterpret_cast<const char *>(data) + 2, data[1]));
    }
    const int answerStart = 2 + data[1];
    server.answer = QByteArray(reinterpret_cast<const char *>(data) + answerStart, int(size) - answerStart);

    auto downloader = std::make_unique<ZPCore::HttpGet>();
    QEventLoop loop;
    // The access manager reports the end of its reply before the downloader
    // handles it; the loop ends once that handler has run and sent no other
    // request (as it does for a range of another version).
    const auto *manager = downloader->findChild<QNetworkAccessManager *>();
    check(manager);
    QObject::connect(manager, &QNetworkAccessManager::finished, &loop, [&loop, manager] {
        const auto replies = manager->findChildren<QNetworkReply *>();
        if (std::none_of(replies.cbegin(), replies.cend(), [](QNetworkReply *reply) { return reply->isRunning(); }))
            loop.quit();
    }, Qt::QueuedConnection);
    QString finishedPath;
    QObject::connect(downloader.get(), &ZPCore::HttpGet::finished,
                     [&finishedPath](int, const QString &path) { finishedPath = path; });
    downloader->downloadFile(1, url);
    // Qt never ends a reply whose chunked body breaks off at a damaged chunk
    // header, though the server has closed the connection: such a download
    // is paused, as its host would pause it.
    QTimer::singleShot(3000, downloader.get(), [&downloader] { downloader->pause(); });
    loop.exec();

    if (!finishedPath.isEmpty()) {
        check(finishedPath == file && QFile::exists(file));
        check(!QFile::exists(dataFile) && !QFile::exists(taskFile));
    } else {
        check(!QFile::exists(file) && QFile::exists(taskFile));
    }
    downloader.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
