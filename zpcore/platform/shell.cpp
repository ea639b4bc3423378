/*
 * Starts a file as a child process, either directly when it is executable or through the command
 * that HKEY_CLASSES_ROOT holds for its extension. ShellExecuteExW checks the request and picks the
 * way, associatedCommand looks up and fills in the registered command, and spawn runs the
 * resulting argument list. An empty list means that no command was found. Once the structure is
 * accepted, a failure is reported both in hInstApp and as the last error.
 */
#include "shell.h"
#include "process.h"
#include "registry.h"
#include "widestring.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <unistd.h>

extern char **environ;

using ZPPlatform::fromWide;

namespace {

// The default value of a key of HKEY_CLASSES_ROOT; empty when there is none.
QString classesValue(const QString &subKey)
{
    HKEY key = nullptr;
    const std::wstring path = subKey.toStdWString();
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QString();
    DWORD type = 0;
    DWORD size = 0;
    QString value;
    // The first query gets type and size only. Sizes are in bytes, so less than 2 cannot hold one
    // UTF-16 unit.
    if (RegQueryValueExW(key, L"", nullptr, &type, nullptr, &size) == ERROR_SUCCESS
            && (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2) {
        QByteArray data(int(size), '\0');
        if (RegQueryValueExW(key, L"", nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size) == ERROR_SUCCESS) {
            value = QString::fromUtf16(reinterpret_cast<const char16_t *>(data.constData()), int(size / 2));
            // The stored terminator counts in the size: "open" with its zero is 10 bytes, read as
            // 5 units and cut to 4.
            const int zero = value.indexOf(QChar(0));
            if (zero >= 0)
                value.truncate(zero);
        }
    }
    RegCloseKey(key);
    return value;
}

// The command for the file's extension and the verb, split into arguments,
// with "%1" replaced by the file.
QStringList associatedCommand(const QString &file, QString verb)
{
    const QString suffix = QFileInfo(file).suffix();
    if (suffix.isEmpty())
        return QStringList();
    const QString progId = classesValue(QLatin1Char('.') + suffix);
    if (progId.isEmpty())
        return QStringList();
    // The caller's verb comes first, then the default of the "shell" key, then "open".
    if (verb.isEmpty())
        verb = classesValue(progId + QStringLiteral("\\shell"));
    if (verb.isEmpty())
        verb = QStringLiteral("open");
    const QString command = classesValue(progId + QStringLiteral("\\shell\\") + verb + QStringLiteral("\\command"));
    // Split before "%1" is replaced, so a path with spaces stays one argument.
    QStringList arguments = QProcess::splitCommand(command);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%1"), file);
    return arguments;
}

// Needs at least one argument, the program's path: posix_spawn does not search PATH. The pointers
// in argv lead into encoded, which must outlive the call.
pid_t spawn(const QStringList &arguments, const QString &directory)
{
    std::vector<QByteArray> encoded;
    for (const QString &argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray folder = QFile::encodeName(directory);
    // The child changes folder before it executes, so a relative program path counts from there.
    // An empty directory keeps the parent's.
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno.
    return error == 0 ? pid : -1;
}

} // namespace

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so that the failures below leave no stale handle.
    info->hProcess = nullptr;
    const QString file = fromWide(info->lpFile);
    const QString verb = fromWide(info->lpVerb);
    const QFileInfo target(file);
    if (file.isEmpty() || !target.exists()) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(ULONG_PTR(SE_ERR_FNF));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    QStringList arguments;
    const bool runsItself = target.isFile() && target.isExecutable()
            && (verb.isEmpty() || verb == QLatin1String("open"));
    if (runsItself)
        arguments << target.absoluteFilePath() << QProcess::splitCommand(fromWide(info->lpParameters));
    else
        arguments = associatedCommand(target.absoluteFilePath(), verb);
    if (arguments.isEmpty()) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(ULONG_PTR(SE_ERR_NOASSOC));
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }

    const pid_t pid = spawn(arguments, fromWide(info->lpDirectory));
    if (pid < 0) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(ULONG_PTR(SE_ERR_FNF));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // By the Windows convention, values above 32 mean success.
    info->hInstApp = reinterpret_cast<HINSTANCE>(ULONG_PTR(33));
    const HANDLE process = ZPPlatform::childProcessHandle(pid);
    // With the flag the caller owns the handle and must close it; otherwise it is closed here,
    // while the process runs on.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process;
    else
        CloseHandle(process);
    return TRUE;
}
