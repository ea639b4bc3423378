// Downloading a 512 MB file from nginx on loopback: the library's downloader
// against curl fetching the same file into the same folder.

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
#include <memory>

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

void BM_HttpGet(benchmark::State &state)
{
    const QString target = QCoreApplication::applicationDirPath() + QStringLiteral("/Download/big.bin");
    for (auto _ : state) {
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
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (QFileInfo(path).size() != fileSize) {
            state.SkipWithError("the download did not complete");
            break;
        }
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

void BM_Curl(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    const QString target = QCoreApplication::applicationDirPath() + QStringLiteral("/Download/big-curl.bin");
    for (auto _ : state) {
        QFile::remove(target);
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), target, server->url});
        process.waitForFinished(600000);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (process.exitCode() != 0 || QFileInfo(target).size() != fileSize) {
            state.SkipWithError("curl did not complete");
            break;
        }
    }
    QFile::remove(target);
    state.SetBytesProcessed(state.iterations() * fileSize);
}

BENCHMARK(BM_HttpGet)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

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
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("HttpGet throughput / curl throughput = %.2f (goal >= 0.9)\n",
                reporter.speedup("BM_HttpGet", "BM_Curl"));
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return ZPTest::runInTemporaryProgramFolder(argc, argv, run);
}
