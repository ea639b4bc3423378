// The file and registry helpers against the least their work needs:
//   dirSize of a tree against "du -sb" of it,
//   findFile of an absent name against "find TREE -name NAME",
//   getRegKeyValue against reading the key's values file of the registry
//   store and picking the value out, without the Windows layer.
// Both sides of each pair take turns over several rounds in one process, on
// its default heap, with the tree in the page cache (a first walk warms it).
// Usage: bench_system [TREE] [benchmark options]    (TREE: /usr)

#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/registry.h>

#include "ratioreporter.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

QString tree = QStringLiteral("/usr");
const QString absentName = QStringLiteral("zpcore-no-such-file.xyz");
const QString keyPath = QStringLiteral("SOFTWARE\\Zepharo\\Client");
const QString valueName = QStringLiteral("InstallPath");
const QString installPath = QStringLiteral("C:\\Program Files\\Zepharo\\Client");
QByteArray valuesFile;

bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit;
}

void DirSize(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(CommonFunc::dirSize(tree));
}

void DuSb(benchmark::State &state)
{
    for (auto _ : state) {
        if (!runTool(QStringLiteral("du"), {QStringLiteral("-sb"), tree}))
            state.SkipWithError("du failed");
    }
}

void FindFile(benchmark::State &state)
{
    for (auto _ : state) {
        if (!CommonFunc::findFile(tree, absentName).isEmpty())
            state.SkipWithError("found a file that should be absent");
    }
}

void Find(benchmark::State &state)
{
    for (auto _ : state) {
        if (!runTool(QStringLiteral("find"), {tree, QStringLiteral("-name"), absentName}))
            state.SkipWithError("find failed");
    }
}

void GetRegKeyValue(benchmark::State &state)
{
    for (auto _ : state) {
        const QString value = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, keyPath, valueName, false);
        benchmark::DoNotOptimize(value.constData());
    }
    if (CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, keyPath, valueName, false) != installPath)
        state.SkipWithError("the helper did not read the stored value");
}

// The store's values file: a header line, then records of name length,
// type and data length (32 bits each), the UTF-16 name and the data.
QString bareRead()
{
    const int fd = ::open(valuesFile.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    char buffer[16384];
    const ssize_t size = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    qint64 offset = 8;
    while (offset + 12 <= size) {
        const quint32 nameUnits = qFromLittleEndian<quint32>(buffer + offset);
        const quint32 dataSize = qFromLittleEndian<quint32>(buffer + offset + 8);
        const QStringView name(reinterpret_cast<const char16_t *>(buffer + offset + 12), qsizetype(nameUnits));
        offset += 12 + qint64(nameUnits) * 2;
        if (name.compare(QStringView(valueName), Qt::CaseInsensitive) == 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer + offset), int(dataSize / 2) - 1);
        offset += dataSize;
    }
    return QString();
}

void BareStoreRead(benchmark::State &state)
{
    for (auto _ : state) {
        const QString value = bareRead();
        benchmark::DoNotOptimize(value.constData());
    }
    if (bareRead() != installPath)
        state.SkipWithError("the bare read did not find the value");
}

bool prepareRegistry(const QString &root)
{
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(root));
    HKEY key = nullptr;
    const std::wstring path = keyPath.toStdWString();
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                        &key, nullptr)
            != ERROR_SUCCESS)
        return false;
    // A few neighbours first, as an installation's key has.
    const QStringList names{QStringLiteral("DisplayName"), QStringLiteral("Publisher"), QStringLiteral("Version"),
                            QStringLiteral("Language"), valueName, QStringLiteral("UninstallString")};
    for (const QString &name : names) {
        const QString value = name == valueName ? installPath : name + QStringLiteral(" of Zepharo");
        const std::wstring wideName = name.toStdWString();
        RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.utf16()),
                       DWORD(value.size() + 1) * 2);
    }
    RegCloseKey(key);
    valuesFile = QFile::encodeName(root + QStringLiteral("/Registry/HKEY_LOCAL_MACHINE/software/zepharo/client/.values"));
    return bareRead() == installPath;
}

const int rounds = 5;

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && argv[1][0] != '-') {
        tree = QFile::decodeName(argv[1]);
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    QTemporaryDir root;
    if (!root.isValid() || !prepareRegistry(root.path())) {
        std::fprintf(stderr, "cannot set up the registry\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CommonFunc::dirSize(tree);
    runTool(QStringLiteral("du"), {QStringLiteral("-sb"), tree});

    RatioReporter reporter;
    reporter.addGoal("dir-size", "DirSize", "DuSb", RatioReporter::AtLeast, 0.8);
    reporter.addGoal("find-file", "FindFile", "Find", RatioReporter::AtLeast, 0.8);
    reporter.addGoal("registry-read", "GetRegKeyValue", "BareStoreRead", RatioReporter::AtMost, 1.5);
    for (int round = 0; round < rounds; ++round) {
        reporter.add("DirSize", DirSize)->Unit(benchmark::kMillisecond)->Iterations(2);
        reporter.add("DuSb", DuSb)->Unit(benchmark::kMillisecond)->Iterations(2);
        reporter.add("FindFile", FindFile)->Unit(benchmark::kMillisecond)->Iterations(2);
        reporter.add("Find", Find)->Unit(benchmark::kMillisecond)->Iterations(2);
        reporter.add("GetRegKeyValue", GetRegKeyValue)->Unit(benchmark::kMicrosecond);
        reporter.add("BareStoreRead", BareStoreRead)->Unit(benchmark::kMicrosecond);
    }
    reporter.run();
    return 0;
}
