/*
 * Runs programs from temporary folders of their own. ProgramCopy places another program there and
 * runs it on request. runInTemporaryProgramFolder() does it to the current program: the first pass
 * places a copy, starts it with a marker in the environment and passes on its exit code; the copy
 * sees the marker and calls the given function.
 */
#include "programfolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace ZPTest {

namespace {

const char copyMarker[] = "ZPTEST_IN_PROGRAM_FOLDER";

// A hard link or a copy, never a symbolic link: the program's folder is found
// through the running file's own path.
bool placeProgram(const QString &original, const QString &copy)
{
    // A hard link is quick but cannot cross file systems; the copy covers that case.
    return ::link(QFile::encodeName(original).constData(), QFile::encodeName(copy).constData()) == 0
        || QFile::copy(original, copy);
}

} // namespace

ProgramCopy::ProgramCopy(const QString &program)
    : m_program(m_dir.filePath(QFileInfo(program).fileName()))
{
    m_valid = m_dir.isValid() && placeProgram(program, m_program);
}

bool ProgramCopy::run(const QStringList &arguments, QByteArray *output) const
{
    QProcess process;
    process.setWorkingDirectory(QDir::tempPath());
    process.start(m_program, arguments);
    // More than 60 seconds, a crash or a nonzero exit code all count as failure, and output is
    // then left untouched.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        qWarning() << QFileInfo(m_program).fileName() << arguments << "failed:" << process.readAllStandardError();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

int runInTemporaryProgramFolder(int argc, char **argv, const std::function<int(int, char **)> &run)
{
    // Only the copy has this variable set, which keeps it from starting a further copy.
    if (qEnvironmentVariableIsSet(copyMarker)) {
        // The copy goes when the original is stopped (ctest's time limit).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal is not sent for a parent that ended before prctl(). An orphan adopted
        // by process 1 is caught here instead.
        if (getppid() == 1)
            return 1;
        return run(argc, argv);
    }

    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary program folder: %s\n",
                     qPrintable(folder.errorString()));
        return 1;
    }
    const QString original = QCoreApplication::applicationFilePath();
    const QString copy = folder.filePath(QFileInfo(original).fileName());
    if (!placeProgram(original, copy)) {
        std::fprintf(stderr, "cannot place the program in %s\n", qPrintable(folder.path()));
        return 1;
    }

    // Declared after the folder, so it is destroyed before the folder is removed.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setInputChannelMode(QProcess::ForwardedInputChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(copyMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // The program name is left out, because QProcess supplies its own.
    child.start(copy, QCoreApplication::arguments().mid(1));
    if (!child.waitForStarted(-1)) {
        std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(copy), qPrintable(child.errorString()));
        return 1;
    }
    // No limit of its own: the copy may run as long as the tests need.
    child.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is turned into 1.
    if (child.exitStatus() != QProcess::NormalExit) {
        std::fprintf(stderr, "the test program crashed\n");
        return 1;
    }
    return child.exitCode();
}

} // namespace ZPTest
