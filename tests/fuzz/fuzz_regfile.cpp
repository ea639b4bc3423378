// libFuzzer target: any bytes as a .reg file. What the reader makes of them
// is written out, and reading that into an empty registry must give the same
// registry again: the same keys, values, types and bytes, so the same export.

#include "regfile.h"

#include <zpcore/platform/registry.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const char *const roots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                             "HKEY_CURRENT_CONFIG"};

QTemporaryDir &platformRoot()
{
    static QTemporaryDir root(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/zpcore-fuzz-registry-XXXXXX")
                                                        : QDir::tempPath() + QStringLiteral("/zpcore-fuzz-registry-XXXXXX"));
    return root;
}

void clearRegistry()
{
    QDir(platformRoot().filePath(QStringLiteral("Registry"))).removeRecursively();
}

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Every root key as a .reg file of its own.
QVector<QByteArray> exportAll()
{
    QVector<QByteArray> files;
    for (const char *root : roots) {
        QByteArray content;
        QStringList problems;
        if (!RegFile::exportKey(QLatin1String(root), false, &content, &problems))
            fail("export left out", problems.join(QLatin1Char('\n')));
        files.append(content);
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!platformRoot().isValid())
        fail("no temporary folder", platformRoot().errorString());
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(platformRoot().path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    clearRegistry();
    QString error;
    // A file refused part way leaves what came before its bad line.
    RegFile::import(QByteArray(reinterpret_cast<const char *>(data), int(size)), false, &error);
    const QVector<QByteArray> written = exportAll();

    clearRegistry();
    for (const QByteArray &file : written) {
        if (!RegFile::import(file, false, &error))
            fail("an export does not import", error);
    }
    if (exportAll() != written)
        fail("read, written and read again, the registry differs", QString());
    return 0;
}
