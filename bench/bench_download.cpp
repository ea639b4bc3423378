// Downloading a 512 MB file from nginx on loopback: the library's downloader
// against curl fetching the same file into the same folder. The two take
// turns over several rounds, each fetching the same source file, which one
// untimed download by each side first brings into the page cache; each
// downloaded file is removed as soon as its round is timed, so that no
// side's written data is left for the next to compete with.

#include <zpcore/core/httpget.h>

#include <support/nginxserver.h>
#include <support/programfolder.h>

#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

const qint64 fileSize = 512LL * 1024 * 1024;

struct Server
{
    QTemporaryDir root;
    ZPTest::NginxServer nginx;
    QString url;
    QString error;
};

Server *server = nullptr;

// The file is made here at run time, never kept in the source tree.
bool writeSourceFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(2024);
    for (qint64 written = 0; written < fileSize; written += block.size()) {
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// The downloader's time for the file; a negative time when it did not complete.
double downloadWithHttpGet()
{
    const QString target = QCoreApplication::applicationDirPath() + QStringLiteral("/Download/big.bin");
    QFile::remove(target);
    ZPCore::HttpGet downloader;
    QEventLoop loop;
    QString path;
    QObject::connect(&downloader, &ZPCore::HttpGet::finished, &loop, [&](int, const QString &filePath) {
        path = filePath;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    downloader.downloadFile(1, server->url);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool complete = QFileInfo(path).size() == fileSize;
    QFile::remove(target);
    return complete ? seconds : -1;
}

// curl's time for the file; a negative time when it did not complete.
double downloadWithCurl()
{
    const QString target = QCoreApplication::applicationDirPath() + QStringLiteral("/Download/big-curl.bin");
    QFile::remove(target);
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QStandardPaths::findExecutable(QStringLiteral("curl")),
                  {QStringLiteral("-s"), QStringLiteral("-o"), target, server->url});
    process.waitForFinished(600000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool complete = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
            && QFileInfo(target).size() == fileSize;
    QFile::remove(target);
    return complete ? seconds : -1;
}

void timeDownloads(benchmark::State &state, double (*download)())
{
    for (auto _ : state) {
        const double seconds = download();
        if (seconds < 0) {
            state.SkipWithError("the download did not complete");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_HttpGet(benchmark::State &state)
{
    timeDownloads(state, downloadWithHttpGet);
}

void BM_Curl(benchmark::State &state)
{
    timeDownloads(state, downloadWithCurl);
}

const int rounds = 9;

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    Server nginxServer;
    server = &nginxServer;
    const QString source = nginxServer.root.filePath(QStringLiteral("big.bin"));
    if (!nginxServer.root.isValid() || !writeSourceFile(source)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    if (!nginxServer.nginx.start(nginxServer.root.path())) {
        std::fprintf(stderr, "%s\n", qPrintable(nginxServer.nginx.errorString()));
        return 1;
    }
    nginxServer.url = nginxServer.nginx.url(QStringLiteral("/big.bin"));
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/Download"));

    RatioReporter reporter;
    reporter.addGoal("download", "BM_HttpGet", "BM_Curl", RatioReporter::AtLeast, 2.0);
    // The order within a round alternates, so that a drift of the machine's load falls on both.
    for (int round = 0; round < rounds; ++round) {
        for (const bool ours : {round % 2 == 0, round % 2 != 0}) {
            if (ours)
                reporter.add("BM_HttpGet", BM_HttpGet)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
            else
                reporter.add("BM_Curl", BM_Curl)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        }
    }
    if ((reporter.selected("BM_HttpGet") && downloadWithHttpGet() < 0)
        || (reporter.selected("BM_Curl") && downloadWithCurl() < 0)) {
        std::fprintf(stderr, "the warm-up download did not complete\n");
        return 1;
    }
    reporter.run();
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return ZPTest::runInTemporaryProgramFolder(argc, argv, run);
}
