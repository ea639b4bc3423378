// The Win32_Process provider: this machine's processes; Create starts a real one.

#include "wbem_p.h"
#include "process.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>

namespace ZPPlatform {
namespace Wbem {

namespace Process {

namespace {

// Lists processes by walking a snapshot and filling a Row for each from the snapshot entry, /proc
// and a process handle; a detail that cannot be read becomes null and does not cost the row.
// Method calls arrive at the invoke callback set in definition, which chooses create, terminate or
// owner by name and puts their results into fixed places of the out row. Their failures are
// reported in ReturnValue, while invoke itself returns WBEM_S_NO_ERROR. The enumerators are Row
// indices and have to match the property order in definition.
enum Property { Caption, CommandLine, ExecutablePath, Handle, Name, ParentProcessId, ProcessId, ThreadCount };

// Windows' return codes of the process methods.
enum ReturnCode : uint { Success = 0, AccessDenied = 2, UnknownFailure = 8, PathNotFound = 9, InvalidParameter = 21 };

QString quotedArgument(const QByteArray &argument)
{
    const QString text = QFile::decodeName(argument);
    // An empty argument is quoted so that it stays visible: cp, my file and an empty argument
    // become cp "my file" "".
    return text.isEmpty() || text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QVariant commandLineOf(DWORD pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    QByteArray bytes = file.readAll();
    // Arguments in this file each end with a zero byte. Without dropping the last one, split would
    // add an empty argument at the end.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    // Kernel threads have no command line, and theirs reads as null, not as an empty string.
    if (bytes.isEmpty())
        return QVariant();
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        arguments.append(quotedArgument(argument));
    return arguments.join(QLatin1Char(' '));
}

QVariant executablePathOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return QVariant();
    WCHAR path[4096];
    // The size is passed in characters, not bytes. A returned length of 0 means failure and
    // becomes null below.
    const DWORD length = K32GetModuleFileNameExW(process, nullptr, path, DWORD(sizeof path / sizeof path[0]));
    CloseHandle(process);
    return length ? QVariant(QString::fromWCharArray(path, int(length))) : QVariant();
}

QVector<Row> instances()
{
    QVector<Row> rows;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return rows;
    PROCESSENTRY32W entry;
    // Process32FirstW requires the structure's size to be set before the call.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const QString name = QString::fromWCharArray(entry.szExeFile);
        Row row(ThreadCount + 1);
        row[Caption] = name;
        // A process may end after the snapshot was taken; this value and the path are then null,
        // and the rest still comes from the entry.
        row[CommandLine] = commandLineOf(entry.th32ProcessID);
        row[ExecutablePath] = executablePathOf(entry.th32ProcessID);
        // The key is the process id as text, the same number that ProcessId holds as an integer.
        row[Handle] = QString::number(entry.th32ProcessID);
        row[Name] = name;
        row[ParentProcessId] = uint(entry.th32ParentProcessID);
        row[ProcessId] = uint(entry.th32ProcessID);
        row[ThreadCount] = uint(entry.cntThreads);
        rows.append(row);
    }
    CloseHandle(snapshot);
    return rows;
}

// Create(CommandLine, CurrentDirectory) -> (ProcessId, ReturnValue). The
// command line is split into arguments as Windows does; no shell sees it.
uint create(const QVariant &commandLine, const QVariant &currentDirectory, uint *processId)
{
    // A quoted part stays together: "my tool" -x gives the program my tool and one argument.
    QStringList arguments = QProcess::splitCommand(commandLine.toString());
    if (arguments.isEmpty())
        return InvalidParameter;
    const QString program = arguments.takeFirst();
    // A program with a slash is a path, and a relative one starts from this process's own
    // directory, not from CurrentDirectory. A bare name is searched for in PATH.
    const QString path = program.contains(QLatin1Char('/'))
        ? (QFileInfo::exists(program) ? QFileInfo(program).absoluteFilePath() : QString())
        : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return PathNotFound;
    const QFileInfo file(path);
    // Directories are ruled out separately because the execute permission on them means search, so
    // isExecutable can be true for one.
    if (file.isDir() || !file.isExecutable())
        return AccessDenied;
    // A null CurrentDirectory becomes an empty string, and the new process then inherits this
    // one's directory.
    const QString directory = currentDirectory.toString();
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return PathNotFound;
    qint64 pid = 0;
    // The new process runs detached and can outlive this one. processId is written only after a
    // successful start.
    if (!QProcess::startDetached(path, arguments, directory, &pid))
        return UnknownFailure;
    *processId = uint(pid);
    return Success;
}

uint terminate(DWORD pid, const QVariant &reason)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED ? AccessDenied : UnknownFailure;
    // The reason becomes the exit code; a null reason converts to 0.
    const BOOL terminated = TerminateProcess(process, reason.toUInt());
    // Read before CloseHandle, which could change the last error.
    const DWORD error = GetLastError();
    CloseHandle(process);
    if (terminated)
        return Success;
    return error == ERROR_ACCESS_DENIED ? AccessDenied : UnknownFailure;
}

uint owner(DWORD pid, QVariant *user, QVariant *domain)
{
    // The owner of the process's /proc directory is taken as its user. When the process is gone,
    // user and domain stay invalid and reach the caller as null.
    struct stat info;
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &info) != 0)
        return UnknownFailure;
    const struct passwd *account = ::getpwuid(info.st_uid);
    *user = account ? QString::fromLocal8Bit(account->pw_name) : QString::number(info.st_uid);
    *domain = serverName();
    return Success;
}

} // namespace

ClassDefPtr definition()
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("Win32_Process");
    definition->derivation = derivationOf(definition->name);
    definition->keys = QStringList{QStringLiteral("Handle")};
    definition->properties = {{QStringLiteral("Caption"), CIM_STRING},
                              {QStringLiteral("CommandLine"), CIM_STRING},
                              {QStringLiteral("ExecutablePath"), CIM_STRING},
                              {QStringLiteral("Handle"), CIM_STRING},
                              {QStringLiteral("Name"), CIM_STRING},
                              {QStringLiteral("ParentProcessId"), CIM_UINT32},
                              {QStringLiteral("ProcessId"), CIM_UINT32},
                              {QStringLiteral("ThreadCount"), CIM_UINT32}};
    const PropertyDef returnValue{QStringLiteral("ReturnValue"), CIM_UINT32};
    definition->methods = {
        {QStringLiteral("Create"), true,
         parameters({{QStringLiteral("CommandLine"), CIM_STRING}, {QStringLiteral("CurrentDirectory"), CIM_STRING}}),
         parameters({{QStringLiteral("ProcessId"), CIM_UINT32}, returnValue})},
        {QStringLiteral("GetOwner"), false, nullptr,
         parameters({{QStringLiteral("Domain"), CIM_STRING}, returnValue, {QStringLiteral("User"), CIM_STRING}})},
        {QStringLiteral("Terminate"), false, parameters({{QStringLiteral("Reason"), CIM_UINT32}}),
         parameters({returnValue})},
    };
    definition->instances = instances;
    definition->invoke = [](const MethodDef &method, const Row *instance, const Row &in, Row *out) {
        // Places follow the parameter lists above: Create reads CommandLine at 0 and
        // CurrentDirectory at 1, and writes ProcessId at 0 and ReturnValue at 1; GetOwner writes
        // Domain, ReturnValue and User at 0, 1 and 2. Changing a list means changing these
        // numbers. The out row must already have its full size, and instance may be null only for
        // Create, as the other methods read ProcessId from it.
        if (method.name == QLatin1String("Create")) {
            uint pid = 0;
            const uint result = create(in.value(0), in.value(1), &pid);
            (*out)[0] = result == Success ? QVariant(pid) : QVariant();
            (*out)[1] = result;
        } else if (method.name == QLatin1String("GetOwner")) {
            QVariant user;
            QVariant domain;
            (*out)[1] = owner(instance->at(ProcessId).toUInt(), &user, &domain);
            (*out)[0] = domain;
            (*out)[2] = user;
        } else {
            (*out)[0] = terminate(instance->at(ProcessId).toUInt(), in.value(0));
        }
        return WBEM_S_NO_ERROR;
    };
    return definition;
}

} // namespace Process

} // namespace Wbem
} // namespace ZPPlatform
