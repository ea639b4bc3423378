#include "process.h"
#include "process_p.h"
#include "platformroot.h"
#include "savefile.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QVector>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZPPlatform;

namespace {

const char hostProgramName[] = "zppehost";

struct ProcessObject : KernelObject
{
    ~ProcessObject() override
    {
        if (pidfd >= 0)
            ::close(pidfd);
        // A child nobody waited for is reaped when it ends, not left a zombie.
        if (ownChild && !reaped) {
            const pid_t child = pid;
            std::thread([child] {
                while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }

    pid_t pid = 0;
    int pidfd = -1;
    DWORD access = 0;
    bool ownChild = false;
    // Threads waiting on one handle reap the child once: a second waitpid
    // could take another child that got the same id meanwhile.
    std::mutex reapMutex;
    std::atomic<bool> reaped{false};
};

struct SnapshotObject : KernelObject
{
    QVector<PROCESSENTRY32W> entries;
    // Threads walking one snapshot take its entries in turn, each once.
    std::mutex nextMutex;
    int next = 0;
};

std::mutex handlesMutex;
QHash<HANDLE, std::shared_ptr<KernelObject>> handles;
ULONG_PTR nextHandle = 0x100;

int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

// The Windows image of a process: its executable, or the program file that
// the program host runs; false with errno set when it cannot be looked at.
// Another user's executable link cannot be read without root; its command
// line can.
bool imagePath(pid_t pid, QString *path)
{
    char target[4096];
    const ssize_t length = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/exe").constData(), target,
                                      sizeof target);
    if (length < 0 && isShortOfResources(errno))
        return false;
    const QString executable = length > 0 && length < ssize_t(sizeof target)
            ? QFile::decodeName(QByteArray(target, int(length)))
            : QString();
    QByteArray command;
    if (executable.isEmpty() && !readProcessFile(pid, "comm", &command) && !isProcessGone(errno))
        return false;
    const bool hosted = executable.isEmpty() ? command.trimmed() == hostProgramName
                                             : QFileInfo(executable).fileName() == QLatin1String(hostProgramName);
    *path = executable;
    if (!hosted)
        return true;
    // A hosted program is named by the host's first argument.
    QByteArray commandLine;
    if (!readProcessFile(pid, "cmdline", &commandLine) && !isProcessGone(errno))
        return false;
    const QList<QByteArray> arguments = commandLine.split('\0');
    if (arguments.size() > 1 && !arguments.at(1).isEmpty())
        *path = QFileInfo(QFile::decodeName(arguments.at(1))).absoluteFilePath();
    return true;
}

// False with errno set: ENOENT or ESRCH for a process that has gone, another
// value when it cannot be looked at.
bool fillEntry(pid_t pid, PROCESSENTRY32W *entry)
{
    // "pid (comm) state ppid ..."; comm may hold spaces and parentheses.
    QByteArray stat;
    if (!readProcessFile(pid, "stat", &stat))
        return false;
    const int close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = close < 0 ? QList<QByteArray>() : stat.mid(close + 2).split(' ');
    if (fields.size() < 18) {
        errno = ESRCH;
        return false;
    }
    QString image;
    if (!imagePath(pid, &image))
        return false;
    QString name = QFileInfo(image).fileName();
    // Another user's executable cannot be read without root: its short name.
    if (name.isEmpty())
        name = QString::fromUtf8(stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1));
    std::memset(entry, 0, sizeof *entry);
    entry->dwSize = sizeof *entry;
    entry->th32ProcessID = DWORD(pid);
    entry->th32ParentProcessID = fields.at(1).toUInt();
    entry->cntThreads = fields.at(17).toUInt();
    const std::wstring wide = name.left(MAX_PATH - 1).toStdWString();
    wide.copy(entry->szExeFile, wide.size());
    return true;
}

// The owner of the process, or uid_t(-1) with errno set.
uid_t ownerOf(pid_t pid)
{
    struct stat info;
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &info) != 0)
        return uid_t(-1);
    return info.st_uid;
}

// What a failed look at process `pid` means to OpenProcess.
DWORD openError(int error)
{
    if (isProcessGone(error))
        return ERROR_INVALID_PARAMETER;
    return errorFromErrno(error);
}

bool copyEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    const auto object = objectOf<SnapshotObject>(snapshot);
    if (!object || !entry || entry->dwSize != sizeof(PROCESSENTRY32W)) {
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return false;
    }
    std::lock_guard<std::mutex> lock(object->nextMutex);
    if (first)
        object->next = 0;
    if (object->next >= object->entries.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return false;
    }
    *entry = object->entries.at(object->next++);
    return true;
}

} // namespace

HANDLE GetCurrentProcess()
{
    return currentProcess;
}

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A process that cannot be looked at fails the snapshot: a list without
    // it would say that it does not run.
    auto snapshot = std::make_shared<SnapshotObject>();
    DIR *proc = ::opendir("/proc");
    int error = proc ? 0 : errno;
    while (proc && !error) {
        errno = 0;
        const dirent *item = ::readdir(proc);
        if (!item) {
            error = errno;
            break;
        }
        bool ok = false;
        const pid_t pid = pid_t(QByteArray(item->d_name).toInt(&ok));
        PROCESSENTRY32W entry;
        if (!ok || pid <= 0)
            continue;
        if (fillEntry(pid, &entry))
            snapshot->entries.append(entry);
        else if (!isProcessGone(errno))
            error = errno;
    }
    if (proc)
        ::closedir(proc);
    if (error) {
        SetLastError(errorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    return addHandle(snapshot);
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return copyEntry(snapshot, entry, true) ? TRUE : FALSE;
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return copyEntry(snapshot, entry, false) ? TRUE : FALSE;
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    const pid_t pid = pid_t(processId);
    const uid_t owner = pid > 0 ? ownerOf(pid) : uid_t(-1);
    if (owner == uid_t(-1)) {
        SetLastError(pid > 0 ? openError(errno) : DWORD(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    // Another user's process needs the debug privilege, enabled.
    if (owner != ::geteuid() && !(debugPrivilegeEnabled && ZPPlatform::privilegeHeld(SE_DEBUG_NAME))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto process = std::make_shared<ProcessObject>();
    process->pid = pid;
    process->access = desiredAccess;
    process->pidfd = openPidfd(pid);
    if (process->pidfd < 0) {
        SetLastError(openError(errno));
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return addHandle(process);
}

BOOL TerminateProcess(HANDLE object, UINT exitCode)
{
    const auto process = objectWithRight<ProcessObject>(object, PROCESS_TERMINATE);
    if (!process)
        return FALSE;
    // The pidfd names this process even if its id has been taken again.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    info.si_signo = SIGTERM;
    info.si_code = SI_QUEUE;
    info.si_pid = ::getpid();
    info.si_uid = ::getuid();
    info.si_value.sival_int = int(exitCode);
    if (::syscall(SYS_pidfd_send_signal, process->pidfd, SIGTERM, &info, 0) != 0) {
        SetLastError(errno == ESRCH ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

DWORD K32GetModuleFileNameExW(HANDLE object, HMODULE module, LPWSTR fileName, DWORD size)
{
    const auto process = objectOf<ProcessObject>(object);
    if (!process || module) {
        SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    QString path;
    const bool looked = imagePath(process->pid, &path);
    if (!looked || path.isEmpty()) {
        SetLastError(looked ? DWORD(ERROR_ACCESS_DENIED) : errorFromErrno(errno));
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::wstring wide = path.toStdWString();
    const DWORD copied = DWORD(qMin<size_t>(wide.size(), size - 1));
    wide.copy(fileName, copied);
    fileName[copied] = L'\0';
    return copied;
}

namespace ZPPlatform {

bool readProcessFile(qint64 pid, const char *name, QByteArray *content)
{
    const QByteArray path = "/proc/" + QByteArray::number(pid) + '/' + name;
    const Descriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    content->clear();
    return file.fd() >= 0 && readFileFrom(file.fd(), 0, content);
}

bool isProcessGone(int error)
{
    return error == ENOENT || error == ESRCH;
}

HANDLE addHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<std::mutex> locker(handlesMutex);
    nextHandle += 4;
    const HANDLE handle = reinterpret_cast<HANDLE>(nextHandle);
    handles.insert(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> kernelObject(HANDLE handle)
{
    std::lock_guard<std::mutex> locker(handlesMutex);
    return handles.value(handle);
}

HANDLE childProcessHandle(int pid)
{
    auto process = std::make_shared<ProcessObject>();
    process->pid = pid;
    process->access = PROCESS_ALL_ACCESS;
    process->ownChild = true;
    process->pidfd = openPidfd(pid);
    return addHandle(process);
}

bool closeObjectHandle(HANDLE object)
{
    std::shared_ptr<KernelObject> removed;
    {
        std::lock_guard<std::mutex> locker(handlesMutex);
        removed = handles.take(object);
    }
    return removed != nullptr;
}

namespace {

// A child of this process whose descriptor could not be had (none was left
// when it started): its parent waits for it by its id, which stays its own
// until it is reaped.
DWORD waitForChild(ProcessObject *process, DWORD milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            // Held only while looking, so that other waits on the handle look too.
            std::lock_guard<std::mutex> lock(process->reapMutex);
            if (process->reaped)
                return WAIT_OBJECT_0;
            const pid_t reaped = ::waitpid(process->pid, nullptr, WNOHANG);
            if (reaped == process->pid || (reaped < 0 && errno == ECHILD)) {
                process->reaped = true;
                return WAIT_OBJECT_0;
            }
            if (reaped < 0 && errno != EINTR) {
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
        }
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool waitForProcess(HANDLE object, DWORD milliseconds, DWORD *result)
{
    const auto process = objectOf<ProcessObject>(object);
    if (!process)
        return false;
    *result = WAIT_FAILED;
    if (process->pidfd < 0) {
        if (process->ownChild)
            *result = waitForChild(process.get(), milliseconds);
        else
            SetLastError(ERROR_INVALID_HANDLE);
        return true;
    }
    if (!process->reaped) {
        pollfd poller{process->pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&poller, 1, milliseconds == INFINITE ? -1 : int(qMin<DWORD>(milliseconds, 0x7fffffff)));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            *result = WAIT_TIMEOUT;
            return true;
        }
        if (ready < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return true;
        }
        if (process->ownChild) {
            std::lock_guard<std::mutex> lock(process->reapMutex);
            if (!process->reaped) {
                while (::waitpid(process->pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                process->reaped = true;
            }
        }
    }
    *result = WAIT_OBJECT_0;
    return true;
}

} // namespace ZPPlatform
