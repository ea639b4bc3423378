#ifndef ZPCORE_TESTS_PROBE_H
#define ZPCORE_TESTS_PROBE_H

// Runs the client-type probe as a program of its own folder, so that the
// library reads that folder's ClientType file when it loads.

#include "programfolder.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QStringList>

struct ProbeRun
{
    QString folder;              // canonical path of the probe's folder
    QMap<QString, QString> keys; // "key=value" lines, the last one of a key wins
    QStringList logs;            // the "log=" lines in order
};

// Writes content into the file fileName beside the probe (a null content
// writes no file) and runs the probe there with the arguments.
inline bool runProbe(const QString &fileName, const QByteArray &content, const QStringList &arguments,
                     ProbeRun *run)
{
    const ZPTest::ProgramCopy probe(QStringLiteral(ZPCORE_PROBE));
    if (!probe.isValid())
        return false;
    if (!content.isNull()) {
        QFile file(probe.filePath(fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    QByteArray output;
    if (!probe.run(arguments, &output))
        return false;

    run->folder = QFileInfo(probe.folder()).canonicalFilePath();
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("log"))
            run->logs.append(value);
        else
            run->keys.insert(key, value);
    }
    return true;
}

#endif // ZPCORE_TESTS_PROBE_H
