// zpreg: the registry of the simulated machine (the platform root named by
// ZPCORE_PLATFORM_ROOT) in and out of .reg files.
//
//   zpreg import FILE.reg [--32]
//   zpreg export KEY [FILE.reg] [--32]
//
// Paths are taken as written (the 64-bit view); --32 reads and writes the
// 32-bit view, where HKEY_LOCAL_MACHINE\SOFTWARE is its Wow6432Node.

#include "regfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zpreg import FILE.reg [--32]\n"
                         "       zpreg export KEY [FILE.reg] [--32]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool view32 = arguments.removeAll(QStringLiteral("--32")) > 0;
    if (arguments.size() < 2)
        return usage();
    const QString command = arguments.at(0);
    QString error;

    if (command == QLatin1String("import") && arguments.size() == 2) {
        QFile file(arguments.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "zpreg: %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
            return 1;
        }
        if (!RegFile::import(file.readAll(), view32, &error)) {
            std::fprintf(stderr, "zpreg: %s: %s\n", qPrintable(file.fileName()), qPrintable(error));
            return 1;
        }
        return 0;
    }

    if (command == QLatin1String("export") && arguments.size() <= 3) {
        QByteArray content;
        QStringList problems;
        const bool complete = RegFile::exportKey(arguments.at(1), view32, &content, &problems);
        for (const QString &problem : qAsConst(problems))
            std::fprintf(stderr, "zpreg: %s\n", qPrintable(problem));
        if (content.isEmpty())
            return 1;
        QFile out;
        const bool opened = arguments.size() == 3 ? (out.setFileName(arguments.at(2)), out.open(QIODevice::WriteOnly))
                                                  : out.open(stdout, QIODevice::WriteOnly);
        if (!opened || out.write(content) != content.size()) {
            std::fprintf(stderr, "zpreg: cannot write: %s\n", qPrintable(out.errorString()));
            return 1;
        }
        // What could be read is written; the exit code says it is not all.
        return complete ? 0 : 1;
    }
    return usage();
}
