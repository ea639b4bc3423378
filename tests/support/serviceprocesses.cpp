/*
 * Finds the service processes of one platform root by reading their environments under /proc, and
 * clears away what an earlier run left. resetServices() kills what serviceProcesses() reports and
 * asks again until nothing is left, and deletes files only after that, so that a dying process
 * does not write them anew. It gives up waiting after 50 rounds and clears the files anyway.
 */
#include "serviceprocesses.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <csignal>

namespace ZPTest {

QList<qint64> serviceProcesses(const QString &platformRoot)
{
    // The whole entry is compared, so /tmp/root does not match a process of /tmp/root2. A trailing
    // slash in the argument is cleaned away first.
    const QByteArray rootEntry = "ZPCORE_PLATFORM_ROOT=" + QFile::encodeName(QDir::cleanPath(platformRoot));
    QList<qint64> found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        // Names such as /proc/sys are no processes; one that has ended or may not be read is
        // passed over.
        if (!number || !environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        bool launched = false;
        bool ours = false;
        for (const QByteArray &variable : variables) {
            launched = launched || variable.startsWith("ZPCORE_SERVICE_LAUNCH=");
            ours = ours || variable == rootEntry;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // The state letter follows the command name in parentheses, as in "123 (sh) Z 1". A zombie
        // is dead already and cannot be killed again.
        const bool zombie = stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
        if (launched && ours && !zombie)
            found << id;
    }
    return found;
}

void resetServices(const QString &platformRoot)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QList<qint64> processes = serviceProcesses(platformRoot);
        if (processes.isEmpty())
            break;
        // Repeated rounds also catch a process started while the others were being killed.
        for (qint64 pid : processes)
            ::kill(pid_t(pid), SIGKILL);
        QThread::msleep(20);
    }
    // The files go, the folders stay: a process that watches them keeps
    // its watch, and one that waits on the lock file keeps its lock. The
    // folders of the runs' control channels go with the runs.
    for (const QString &folder : {QStringLiteral("/services"), QStringLiteral("/EventLog")}) {
        QDir dir(platformRoot + folder);
        for (const QString &file : dir.entryList(QDir::Files | QDir::System)) {
            if (file != QLatin1String("lock"))
                dir.remove(file);
        }
        for (const QString &channel : dir.entryList({QStringLiteral("*.channel")}, QDir::Dirs))
            QDir(dir.filePath(channel)).removeRecursively();
    }
}

} // namespace ZPTest
