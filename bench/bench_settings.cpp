// One static settings accessor (open the store, fetch, decipher, close)
// against the least the database needs for the same record: open, fetch and
// close with UnQLite itself, since nothing is kept between accessor calls.
// A QSettings INI read of one key and a read through a store kept open are
// measured for context. The four take turns over several rounds in one
// process, on its default heap.
//
// The stores live beside the program, so the program first copies itself
// into a temporary folder and runs the copy there.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/storekeys_p.h>

#include "ratioreporter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>

extern "C" {
#include <unqlite.h>
}

#include <cstdio>

namespace {

const char inFolderArgument[] = "--in-program-folder";
const QString remoteUrl = QStringLiteral("https://api.example.org/zepharo/v3");

QString licensePath()
{
    return ZPCore::CommonFunc::currentPath() + QDir::separator() + QStringLiteral("license");
}

QString iniPath()
{
    return ZPCore::CommonFunc::currentPath() + QStringLiteral("/settings.ini");
}

void prepareStores()
{
    ZPCore::Configure license(licensePath());
    license.set(QStringLiteral("remote_url"), remoteUrl);
    // A few neighbours, as a deployment's license store has.
    license.set(QStringLiteral("content_site_url"), QStringLiteral("https://content.example.org"));
    license.set(QStringLiteral("customer_alias"), QStringLiteral("acme"));
    license.set(QStringLiteral("message_server_host"), QStringLiteral("msg.example.org"));

    QSettings ini(iniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("main/remote_url"), remoteUrl);
    ini.setValue(QStringLiteral("main/customer_alias"), QStringLiteral("acme"));
}

void StaticAccessor(benchmark::State &state)
{
    for (auto _ : state) {
        const QString url = ZPCore::Configure::getRemoteUrl();
        benchmark::DoNotOptimize(url.constData());
    }
    if (ZPCore::Configure::getRemoteUrl() != remoteUrl)
        state.SkipWithError("the accessor did not read the stored value");
}

// A store a host keeps open: each read is an access of its own, as a static
// accessor's is, less the handle's opening and closing.
void HeldStoreRead(benchmark::State &state)
{
    ZPCore::Configure license(licensePath());
    for (auto _ : state) {
        const QVariant url = license.get(QStringLiteral("remote_url"));
        benchmark::DoNotOptimize(url.constData());
    }
    if (license.get(QStringLiteral("remote_url")).toString() != remoteUrl)
        state.SkipWithError("the held store did not read the stored value");
}

void UnQLiteFloor(benchmark::State &state)
{
    const QByteArray path = licensePath().toUtf8();
    const QByteArray key = ZPCore::CommonFunc::encryptString(
        QStringLiteral("remote_url"),
        QString::fromLatin1(ZPCore::StoreKeys::nameKey, ZPCore::StoreKeys::nameKeyLength)).toUtf8();
    char buffer[512];
    for (auto _ : state) {
        unqlite *db = nullptr;
        unqlite_open(&db, path.constData(), UNQLITE_OPEN_CREATE);
        unqlite_int64 length = sizeof buffer;
        if (unqlite_kv_fetch(db, key.constData(), key.size(), buffer, &length) != UNQLITE_OK)
            state.SkipWithError("no record");
        benchmark::DoNotOptimize(buffer);
        unqlite_close(db);
    }
}

void QSettingsIniRead(benchmark::State &state)
{
    const QString path = iniPath();
    for (auto _ : state) {
        QSettings ini(path, QSettings::IniFormat);
        const QString url = ini.value(QStringLiteral("main/remote_url")).toString();
        benchmark::DoNotOptimize(url.constData());
    }
}

const int rounds = 5;

int runInProgramFolder(int argc, char **argv)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("bench_settings"));
    if (!folder.isValid() || !QFile::copy(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), copy)) {
        std::fprintf(stderr, "cannot copy the benchmark into a temporary folder\n");
        return 1;
    }
    QStringList arguments{QLatin1String(inFolderArgument)};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(copy, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || qstrcmp(argv[1], inFolderArgument) != 0)
        return runInProgramFolder(argc, argv);

    argv[1] = argv[0];
    --argc;
    ++argv;
    prepareStores();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    reporter.addGoal("settings-read", "StaticAccessor", "UnQLiteFloor", RatioReporter::AtMost, 1.3);
    for (int round = 0; round < rounds; ++round) {
        reporter.add("StaticAccessor", StaticAccessor)->Unit(benchmark::kMicrosecond);
        reporter.add("UnQLiteFloor", UnQLiteFloor)->Unit(benchmark::kMicrosecond);
        reporter.add("QSettingsIniRead", QSettingsIniRead)->Unit(benchmark::kMicrosecond);
        reporter.add("HeldStoreRead", HeldStoreRead)->Unit(benchmark::kMicrosecond);
    }
    reporter.run([&reporter] {
        const double accessor = reporter.time("StaticAccessor");
        const double floor = reporter.time("UnQLiteFloor");
        const double ini = reporter.time("QSettingsIniRead");
        const double held = reporter.time("HeldStoreRead");
        std::printf("\nmedians of %d interleaved rounds\n", rounds);
        // Bare UnQLite's own time swings with the heap's state; its best round is the strictest floor.
        if (accessor > 0 && floor > 0)
            std::printf("static accessor / bare UnQLite's fastest round: %.2fx\n",
                        accessor / reporter.fastest("UnQLiteFloor"));
        if (accessor > 0 && ini > 0)
            std::printf("static accessor / QSettings INI read: %.2fx\n", accessor / ini);
        if (accessor > 0 && held > 0)
            std::printf("read through a held store / static accessor: %.2fx\n", held / accessor);
    });
    benchmark::Shutdown();
    return 0;
}
