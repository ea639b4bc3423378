/*
 * Runs curl and other programs as child processes while an event loop keeps turning, so that a
 * server living in the calling thread can answer them. runCurls() starts its processes together,
 * waits for them in one loop and has parseCurlOutput() take each output apart; runCurl() is the
 * same for a single request, and runProgram() returns plain output. RouteServer::port() and
 * writeIni() supply a server's port and settings file.
 */
#include "httpfixture.h"

#include <zpcore/httpserver/httplistener.h>

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include <memory>
#include <vector>

namespace ZPTest {

namespace {

// Expects the headers in front of the body and the chunk framing left in, as the options given by
// runCurls() make curl print them. Output without a complete final header block gives a reply with
// no status set here.
CurlReply parseCurlOutput(const QByteArray &output)
{
    CurlReply reply;
    int start = 0;
    int headerEnd;
    QList<QByteArray> lines;
    // Interim answers (100 Continue) come first; the final one is the last block.
    for (;;) {
        headerEnd = output.indexOf("\r\n\r\n", start);
        if (headerEnd < 0)
            return reply;
        lines = output.mid(start, headerEnd - start).split('\n');
        // The second word of the status line: "HTTP/1.1 200 OK" gives 200. A line without a number
        // gives 0 and is passed over like an interim answer.
        const int status = lines.value(0).trimmed().split(' ').value(1).toInt();
        start = headerEnd + 4;
        if (status >= 200) {
            reply.status = status;
            break;
        }
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    reply.rawBody = output.mid(start);
    reply.chunked = reply.headers.value("transfer-encoding").toLower() == "chunked";
    if (!reply.chunked) {
        reply.body = reply.rawBody;
        return reply;
    }
    // Undoes the chunk framing. For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, five
    // bytes are taken from 3, and the position moves to 1 + 2 + 5 + 2 = 10, where size 0 ends the
    // body. Cut or malformed framing also ends it, keeping what was decoded so far.
    int position = 0;
    for (;;) {
        const int lineEnd = reply.rawBody.indexOf("\r\n", position);
        if (lineEnd < 0)
            break;
        bool ok = false;
        // Sizes are hexadecimal, and anything after a semicolon is a chunk extension.
        const int size = reply.rawBody.mid(position, lineEnd - position).split(';').value(0).trimmed().toInt(&ok, 16);
        if (!ok || size == 0)
            break;
        reply.body.append(reply.rawBody.mid(lineEnd + 2, size));
        position = lineEnd + 2 + size + 2;
    }
    return reply;
}

} // namespace

quint16 RouteServer::port() const
{
    const auto *listener = findChild<HttpListener *>();
    return listener ? listener->serverPort() : 0;
}

QString writeIni(const QString &folder, const QVariantMap &keys)
{
    const QString path = QDir(folder).filePath(QStringLiteral("server.ini"));
    QSettings settings(path, QSettings::IniFormat);
    // An earlier call for the same folder used the same file; its keys must not remain.
    settings.clear();
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return path;
}

QList<CurlReply> runCurls(const QList<QStringList> &argumentLists, int timeoutMs)
{
    // A QProcess can be neither copied nor moved, so the vector holds pointers and may grow while
    // processes run.
    std::vector<std::unique_ptr<QProcess>> processes;
    QEventLoop loop;
    int running = 0;
    for (const QStringList &arguments : argumentLists) {
        auto process = std::make_unique<QProcess>();
        QObject::connect(process.get(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                         [&running, &loop] {
                             if (--running == 0)
                                 loop.quit();
                         });
        process->start(QStringLiteral("curl"),
                       QStringList{QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("--raw")} + arguments);
        ++running;
        processes.push_back(std::move(process));
    }
    // One deadline for all processes together, counted from after the last start.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // With no processes nothing would end the loop before the deadline.
    if (running > 0)
        loop.exec();

    QList<CurlReply> replies;
    for (const auto &process : processes) {
        // A process still running at the deadline is killed, which makes its exit code -1; what it
        // printed until then is still parsed. Replies keep the order of the argument lists.
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
        CurlReply reply = parseCurlOutput(process->readAllStandardOutput());
        reply.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        reply.standardError = process->readAllStandardError();
        replies.append(reply);
    }
    return replies;
}

CurlReply runCurl(const QStringList &arguments, int timeoutMs)
{
    return runCurls({arguments}, timeoutMs).value(0);
}

QByteArray runProgram(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    process.start(program, arguments);
    // A program that cannot start never finishes, so the loop is entered only after a successful
    // start.
    if (process.waitForStarted())
        loop.exec();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Standard output comes first and standard error after it, whatever order they were written
    // in.
    return process.readAllStandardOutput() + process.readAllStandardError();
}

} // namespace ZPTest
