#ifndef ZPCORE_TESTS_PROBE_H
#define ZPCORE_TESTS_PROBE_H

// Runs the client-type probe as a program of its own folder, so that the
// library reads that folder's ClientType file when it loads.

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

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
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString program = dir.filePath(QStringLiteral("probe"));
    if (!QFile::copy(QStringLiteral(ZPCORE_PROBE), program))
        return false;
    if (!content.isNull()) {
        QFile file(dir.filePath(fileName));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(QDir::tempPath());
    process.start();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << "probe failed:" << process.readAllStandardError();
        return false;
    }

    run->folder = QFileInfo(dir.path()).canonicalFilePath();
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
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
