/*
 * Copies programs and the build's libraries into one folder open to all users, then launches a
 * copy through setpriv under another account. The constructor does the copying and leaves a
 * message in m_error at the first failure, so validity is to be checked before start(). Switching
 * users takes root, which unavailableReason() tests beforehand.
 */
#include "otheruser.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <pwd.h>
#include <unistd.h>

namespace ZPTest {

namespace {

// This is mode 0755: others may read and run, only the owner may write. On a folder the execute
// bit is what lets them enter.
const QFileDevice::Permissions everyoneRuns = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;

const passwd *nobody()
{
    // Null when there is no such account. The result lies in storage that later passwd lookups may
    // overwrite.
    return ::getpwnam("nobody");
}

} // namespace

// Not the caller's temporary folder: TMPDIR may lie in a home folder too.
NobodysPrograms::NobodysPrograms(const QStringList &programs)
    : m_dir(QStringLiteral("/tmp/zpcore-nobody-XXXXXX"))
{
    // QTemporaryDir creates its folder for the owner alone, so it has to be opened up.
    if (!m_dir.isValid() || !QFile::setPermissions(m_dir.path(), everyoneRuns)) {
        m_error = QStringLiteral("cannot make a folder every user can enter: ") + m_dir.errorString();
        return;
    }
    QStringList files = programs;
    for (const char *library : {ZPTEST_BUILD_LIBRARIES})
        files.append(QFile::decodeName(library));
    for (const QString &file : files) {
        // Folders are dropped and only the file name stays. Two files of the same name therefore
        // fail, as QFile::copy() does not overwrite.
        const QString copy = m_dir.filePath(QFileInfo(file).fileName());
        if (!QFile::copy(file, copy) || !QFile::setPermissions(copy, everyoneRuns)) {
            m_error = QStringLiteral("cannot copy %1 to %2").arg(file, m_dir.path());
            return;
        }
    }
}

QString NobodysPrograms::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run programs as another user");
    if (!nobody())
        return QStringLiteral("this machine has no user nobody");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv (util-linux) is not installed");
    return QString();
}

void NobodysPrograms::start(QProcess *process, const QString &program, const QStringList &arguments) const
{
    const passwd *account = nobody();
    const QString group = account ? QString::number(account->pw_gid) : QStringLiteral("nogroup");
    QProcessEnvironment environment = process->processEnvironment();
    // An empty environment means the process inherits ours. Inserting one variable would end that
    // and leave it as the only one, so the system's is filled in first.
    if (environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    const QString libraryPath = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
    // The copies' folder comes first, so the loader prefers the copied libraries to those on an
    // inherited path.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                       libraryPath.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char(':') + libraryPath);
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(m_dir.path());
    // setpriv replaces itself with the program, so the exit code and signals seen through process
    // are the program's own. Clearing the groups drops root's supplementary ones.
    process->start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=") + group,
                               QStringLiteral("--clear-groups"), m_dir.filePath(QFileInfo(program).fileName())}
                           + arguments);
}

} // namespace ZPTest
