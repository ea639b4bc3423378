// The service manager's API: the handles and the functions of the Service Control Manager.

#include "servicemanager_p.h"
#include "handletable_p.h"
#include "platformroot.h"
#include "savefile.h"
#include "widestring.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZPServices;
using ZPPlatform::fromWide;

namespace {

const char launchVariable[] = "ZPCORE_SERVICE_LAUNCH";
const int startTimeoutMs = 30000;
const int maxServiceNameLength = 256;
// How often a service without a watch on its channel looks at it.
const int unwatchedChannelIntervalMs = 1000;
// What a run that the database no longer records is given to stop, as
// Windows gives its services at shutdown.
const int unrecordedRunGraceMs = 5000;

// The control channel and process of each service's last known run, by key.
std::mutex channelsMutex;
std::map<QString, std::pair<QString, qint64>> knownChannels;

std::pair<QString, qint64> knownChannel(const QString &key)
{
    std::lock_guard<std::mutex> lock(channelsMutex);
    const auto found = knownChannels.find(key);
    return found == knownChannels.end() ? std::pair<QString, qint64>() : found->second;
}

void setKnownChannel(const QString &key, const QString &control, qint64 pid)
{
    std::lock_guard<std::mutex> lock(channelsMutex);
    knownChannels[key] = {control, pid};
}

// A rewrite of a service's configuration replaces its file by a rename: a
// file of the same identity holds the same record.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    qint64 changed = 0;
    qint64 size = 0;

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && changed == other.changed && size == other.size;
    }
};

bool entryIdentity(const QString &key, FileIdentity *identity)
{
    struct stat info;
    const Descriptor folder(openDatabaseFolder(false));
    if (folder.fd() < 0
        || ::fstatat(folder.fd(), QFile::encodeName(entryName(key)).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(info.st_mode))
        return false;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
    identity->changed = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    identity->size = info.st_size;
    return true;
}

// The names of the services this process has opened, by key, with the
// identity of the configuration they were read from.
std::mutex namesMutex;
std::map<QString, std::pair<FileIdentity, QString>> knownNames;

QString knownServiceName(const QString &key, const FileIdentity &identity)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    const auto found = knownNames.find(key);
    return found != knownNames.end() && found->second.first == identity ? found->second.second : QString();
}

void setKnownServiceName(const QString &key, const FileIdentity &identity, const QString &name)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    knownNames[key] = {identity, name};
}

ZPPlatform::HandleTable<ScObject> openHandles;

std::shared_ptr<ScObject> openObject(SC_HANDLE handle)
{
    return openHandles.find(handle);
}

std::shared_ptr<ScObject> scObject(SC_HANDLE handle, bool manager, DWORD access)
{
    std::shared_ptr<ScObject> object = openObject(handle);
    if (!object || object->manager != manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((object->access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

SC_HANDLE newHandle(ScObject *object)
{
    return reinterpret_cast<SC_HANDLE>(openHandles.add(std::shared_ptr<ScObject>(object)));
}

// The entry of the service a handle names, for a caller allowed to query its
// configuration; false with the last error set otherwise.
bool readConfig(SC_HANDLE service, Entry *entry)
{
    const std::shared_ptr<const ScObject> object = scObject(service, false, SERVICE_QUERY_CONFIG);
    if (!object)
        return false;
    DatabaseLock databaseLock;
    if (const DWORD error = databaseLock.readEntry(object->key, entry)) {
        SetLastError(error);
        return false;
    }
    return true;
}

enum class RunRecord { Held, NotHeld, Unknown };

// Whether the database still holds this process's run of the service;
// Unknown when its files cannot be looked at for want of descriptors or memory.
RunRecord runRecorded(const ServiceProcess *service)
{
    DatabaseLock databaseLock;
    Entry entry;
    const DWORD error = databaseLock.readEntry(service->key, &entry);
    if (!lookedAt(error))
        return RunRecord::Unknown;
    const bool held = error == ERROR_SUCCESS && !entry.stateDamaged && entry.launch == service->launch
        && entry.pid == ::getpid() && entry.status.dwCurrentState != SERVICE_STOPPED;
    return held ? RunRecord::Held : RunRecord::NotHeld;
}

// A run that the database no longer holds can be neither controlled nor
// stopped by anyone, and is not counted when the service starts again: it
// is stopped as at a shutdown, and ended when it has not stopped in time.
void endUnrecordedRun(ServiceProcess *service)
{
    qCWarning(lcServices, "service %s: the service database no longer holds this run; it ends",
              qUtf8Printable(service->name));
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(unrecordedRunGraceMs));
        ::_exit(EXIT_FAILURE);
    }).detach();
    LPHANDLER_FUNCTION handler;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        handler = service->handler;
    }
    if (!handler)
        ::_exit(EXIT_FAILURE);
    handler(SERVICE_CONTROL_SHUTDOWN);
}

} // namespace

extern "C" {

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess)
{
    if ((machineName && *machineName) || (databaseName && *databaseName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *object = new ScObject;
    object->manager = true;
    object->access = desiredAccess | SC_MANAGER_CONNECT;
    std::lock_guard<std::mutex> lock(Notifier::instance().mutex);
    object->journalOffset = journalSize();
    return newHandle(object);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    if (!scObject(manager, true, SC_MANAGER_CONNECT))
        return nullptr;
    const QString name = fromWide(serviceName);
    if (name.isEmpty() || name.size() > maxServiceNameLength) {
        SetLastError(name.isEmpty() ? ERROR_INVALID_NAME : ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // A service opened before is known by its configuration file's identity;
    // only a new or rewritten configuration is read.
    const QString key = serviceKey(name);
    FileIdentity identity;
    QString knownName = entryIdentity(key, &identity) ? knownServiceName(key, identity) : QString();
    if (knownName.isEmpty()) {
        DatabaseLock databaseLock;
        Entry entry;
        const DWORD error = databaseLock.readEntry(key, &entry);
        if (error != ERROR_SUCCESS || !entryIdentity(key, &identity)) {
            SetLastError(error != ERROR_SUCCESS ? error : ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
        knownName = entry.name;
        setKnownServiceName(key, identity, knownName);
    }
    // The journal offset is taken by the handle's first notification request.
    auto *object = new ScObject;
    object->access = desiredAccess;
    object->name = knownName;
    object->key = key;
    return newHandle(object);
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR, LPDWORD tagId, LPCWSTR, LPCWSTR serviceStartName, LPCWSTR)
{
    if (!scObject(manager, true, SC_MANAGER_CREATE_SERVICE))
        return nullptr;
    const QString name = fromWide(serviceName);
    if (name.isEmpty() || name.size() > maxServiceNameLength || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char('/'))) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    const QString binaryPath = fromWide(binaryPathName);
    if (binaryPath.isEmpty() || (serviceType & ~(SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS))
        || startType > SERVICE_DISABLED || tagId) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Entry entry;
    entry.key = serviceKey(name);
    {
        DatabaseLock databaseLock;
        // A damaged entry stays as it is.
        Entry existing;
        const DWORD error = databaseLock.readEntry(entry.key, &existing);
        if (error != ERROR_SERVICE_DOES_NOT_EXIST) {
            SetLastError(error != ERROR_SUCCESS ? error
                         : existing.deletePending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
            return nullptr;
        }
        entry.name = name;
        entry.displayName = displayName && *displayName ? fromWide(displayName) : name;
        entry.binaryPath = binaryPath;
        // The password is for a logon this machine does not make: it is not kept.
        entry.account = fromWide(serviceStartName);
        entry.serviceType = serviceType;
        entry.startType = startType;
        entry.errorControl = errorControl;
        entry.status.dwServiceType = serviceType;
        if (!writeState(entry) || !writeEntry(entry))
            return nullptr;
        // Watchers learn of the service from its record only.
        if (!appendJournal('C', 0, name)) {
            const DWORD error = GetLastError();
            removeEntry(entry.key);
            SetLastError(error);
            return nullptr;
        }
    }
    auto *object = new ScObject;
    object->access = desiredAccess;
    object->name = name;
    object->key = entry.key;
    return newHandle(object);
}

BOOL DeleteService(SC_HANDLE service)
{
    const std::shared_ptr<ScObject> object = scObject(service, false, DELETE);
    if (!object)
        return FALSE;
    DatabaseLock databaseLock;
    Entry entry;
    const DWORD error = databaseLock.readCurrentEntry(object->key, &entry);
    if (error != ERROR_SUCCESS || entry.deletePending) {
        SetLastError(error == ERROR_SUCCESS || error == ERROR_SERVICE_DOES_NOT_EXIST ? DWORD(ERROR_SERVICE_MARKED_FOR_DELETE)
                                                                                    : error);
        return FALSE;
    }
    // A service that runs goes when it stops.
    const bool stopped = entry.status.dwCurrentState == SERVICE_STOPPED;
    entry.deletePending = true;
    if (!(stopped ? removeEntry(entry.key) : writeState(entry)))
        return FALSE;
    // A mark that watchers cannot learn of is taken back; a removal cannot
    // be, and it leaves the journal room for its records.
    if (!appendJournal('P', entry.status.dwCurrentState, entry.name) && !stopped) {
        const DWORD error = GetLastError();
        entry.deletePending = false;
        writeState(entry);
        SetLastError(error);
        return FALSE;
    }
    if (stopped)
        appendJournal('D', 0, entry.name);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    const std::shared_ptr<ScObject> object = openHandles.take(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Notifier::instance().cancel(object.get());
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status)
{
    const std::shared_ptr<ScObject> object = scObject(service, false, SERVICE_QUERY_STATUS);
    if (!object)
        return FALSE;
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DatabaseLock databaseLock;
    Entry entry;
    if (const DWORD error = databaseLock.readCurrentEntry(object->key, &entry)) {
        SetLastError(error);
        return FALSE;
    }
    *status = entry.status;
    return TRUE;
}

BOOL QueryServiceConfigW(SC_HANDLE service, LPQUERY_SERVICE_CONFIGW config, DWORD bufferSize,
                         LPDWORD bytesNeeded)
{
    Entry entry;
    if (!readConfig(service, &entry))
        return FALSE;
    // The strings follow the record in the caller's buffer, as on Windows.
    const std::wstring texts[] = {toWide(entry.binaryPath), std::wstring(), std::wstring(),
                                  toWide(entry.account), toWide(entry.displayName)};
    std::size_t needed = sizeof(QUERY_SERVICE_CONFIGW);
    for (const std::wstring &text : texts)
        needed += (text.size() + 1 + 1) * sizeof(WCHAR);
    if (bytesNeeded)
        *bytesNeeded = DWORD(needed);
    if (!config || bufferSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto *cursor = reinterpret_cast<WCHAR *>(config + 1);
    LPWSTR *targets[] = {&config->lpBinaryPathName, &config->lpLoadOrderGroup, &config->lpDependencies,
                         &config->lpServiceStartName, &config->lpDisplayName};
    for (int i = 0; i < 5; ++i) {
        *targets[i] = cursor;
        texts[i].copy(cursor, texts[i].size());
        cursor[texts[i].size()] = 0;
        cursor[texts[i].size() + 1] = 0;
        cursor += texts[i].size() + 2;
    }
    config->dwServiceType = entry.serviceType;
    config->dwStartType = entry.startType;
    config->dwErrorControl = entry.errorControl;
    config->dwTagId = 0;
    return TRUE;
}

BOOL QueryServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPBYTE buffer, DWORD bufferSize,
                          LPDWORD bytesNeeded)
{
    Entry entry;
    if (!readConfig(service, &entry))
        return FALSE;
    if (infoLevel == SERVICE_CONFIG_DELAYED_AUTO_START_INFO) {
        if (bytesNeeded)
            *bytesNeeded = sizeof(SERVICE_DELAYED_AUTO_START_INFO);
        if (!buffer || bufferSize < sizeof(SERVICE_DELAYED_AUTO_START_INFO)) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        reinterpret_cast<SERVICE_DELAYED_AUTO_START_INFO *>(buffer)->fDelayedAutostart = entry.delayedAutoStart;
        return TRUE;
    }
    if (infoLevel != SERVICE_CONFIG_DESCRIPTION) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    const std::wstring description = toWide(entry.description);
    const std::size_t needed = sizeof(SERVICE_DESCRIPTIONW)
        + (description.empty() ? 0 : (description.size() + 1) * sizeof(WCHAR));
    if (bytesNeeded)
        *bytesNeeded = DWORD(needed);
    if (!buffer || bufferSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto *info = reinterpret_cast<SERVICE_DESCRIPTIONW *>(buffer);
    info->lpDescription = nullptr;
    if (!description.empty()) {
        info->lpDescription = reinterpret_cast<LPWSTR>(info + 1);
        description.copy(info->lpDescription, description.size());
        info->lpDescription[description.size()] = 0;
    }
    return TRUE;
}

BOOL ChangeServiceConfig2W(SC_HANDLE service, DWORD infoLevel, LPVOID info)
{
    const std::shared_ptr<ScObject> object = scObject(service, false, SERVICE_CHANGE_CONFIG);
    if (!object)
        return FALSE;
    if (!info || (infoLevel != SERVICE_CONFIG_DESCRIPTION && infoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO)) {
        SetLastError(info ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DatabaseLock databaseLock;
    Entry entry;
    if (const DWORD error = databaseLock.readEntry(object->key, &entry)) {
        SetLastError(error);
        return FALSE;
    }
    if (infoLevel == SERVICE_CONFIG_DESCRIPTION)
        entry.description = fromWide(static_cast<SERVICE_DESCRIPTIONW *>(info)->lpDescription);
    else
        entry.delayedAutoStart = static_cast<SERVICE_DELAYED_AUTO_START_INFO *>(info)->fDelayedAutostart;
    return writeEntry(entry) ? TRUE : FALSE;
}

BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR *argv)
{
    const std::shared_ptr<ScObject> object = scObject(service, false, SERVICE_START);
    if (!object)
        return FALSE;
    Entry entry;
    const QString launch = QString::number(QRandomGenerator::system()->generate64(), 16)
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    const Descriptor folderWatch(watchServicesFolder());
    {
        DatabaseLock databaseLock;
        if (databaseLock.error() == ERROR_SUCCESS)
            removeAbandonedChannels();
        if (const DWORD error = databaseLock.readCurrentEntry(object->key, &entry)) {
            SetLastError(error);
            return FALSE;
        }
        if (entry.stateDamaged) {
            SetLastError(ERROR_FILE_CORRUPT);
            return FALSE;
        }
        if (entry.deletePending || entry.status.dwCurrentState != SERVICE_STOPPED) {
            SetLastError(entry.deletePending ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_ALREADY_RUNNING);
            return FALSE;
        }
        // The binary path is a command line: a quoted program path, or the
        // first word, never a guess at a longer path with spaces.
        QStringList command = QProcess::splitCommand(entry.binaryPath);
        const QFileInfo program(command.isEmpty() ? QString() : command.takeFirst());
        if (!program.isAbsolute() || !program.isFile() || !program.isExecutable()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(launchVariable), entry.key + QLatin1Char(':') + launch);
        environment.insert(QStringLiteral("ZPCORE_PLATFORM_ROOT"), ZPPlatform::platformRoot());
        QProcess process;
        process.setProgram(program.absoluteFilePath());
        process.setArguments(command);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(ZPPlatform::platformRoot());
        process.setStandardInputFile(QProcess::nullDevice());
        // The program's output goes to a file of the database, which the
        // process opens again through this descriptor; nowhere when that
        // file cannot be had.
        const Descriptor output(openDatabaseFile(entry.key + QStringLiteral(".out"), O_WRONLY | O_CREAT));
        const QString outputPath = output.fd() >= 0 && ::ftruncate(output.fd(), 0) == 0
            ? QStringLiteral("/proc/self/fd/%1").arg(output.fd()) : QProcess::nullDevice();
        process.setStandardOutputFile(outputPath);
        process.setStandardErrorFile(outputPath, QIODevice::Append);
        // The channel's folder is made before anyone can know its name.
        const Descriptor folder(openDatabaseFolder(true));
        if (folder.fd() < 0 || ::mkdirat(folder.fd(), QFile::encodeName(channelName(launch)).constData(), 0700) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        qint64 pid = 0;
        if (!process.startDetached(&pid)) {
            removeChannel(launch);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        entry.arguments.clear();
        for (DWORD i = 0; i < argc && argv; ++i)
            entry.arguments << fromWide(argv[i]);
        // A process whose identity cannot be had could never be told apart
        // from another one that takes its id later: it is not run.
        if (!processStartTime(pid, &entry.pidStart)) {
            const DWORD error = ZPPlatform::isShortOfResources(errno) ? ZPPlatform::errorFromErrno(errno)
                                                                       : DWORD(ERROR_PROCESS_ABORTED);
            ::kill(pid_t(pid), SIGKILL);
            removeChannel(launch);
            SetLastError(error);
            return FALSE;
        }
        entry.pid = pid;
        entry.launch = launch;
        entry.ready = false;
        entry.control.clear();
        entry.status = {entry.serviceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
        // A run that is not recorded is ended before it can connect.
        if (!writeEntry(entry) || !writeState(entry)) {
            ::kill(pid_t(pid), SIGKILL);
            removeChannel(launch);
            return FALSE;
        }
        // A start that watchers cannot learn of is undone: the service
        // stays stopped as they know it.
        if (!appendJournal('S', SERVICE_START_PENDING, entry.name)) {
            const DWORD error = GetLastError();
            ::kill(pid_t(pid), SIGKILL);
            removeChannel(launch);
            entry.pid = 0;
            entry.pidStart = 0;
            entry.status = {entry.serviceType, SERVICE_STOPPED, 0, 0, 0, 0, 0};
            writeState(entry);
            SetLastError(error);
            return FALSE;
        }
    }

    // Answered once the service has reported that it runs (or ended), so
    // that the caller can control it at once; Windows answers earlier, when
    // the dispatcher connects, and refuses controls while the start is pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    const Descriptor processWatch(openPidFd(entry.pid));
    BOOL started = FALSE;
    for (;;) {
        // A look that fails for want of descriptors or memory is made again
        // a little later, until the deadline.
        bool looked;
        {
            DatabaseLock databaseLock;
            Entry current;
            const DWORD error = databaseLock.readCurrentEntry(object->key, &current);
            looked = lookedAt(error);
            const bool late = std::chrono::steady_clock::now() >= deadline;
            if (!looked) {
                if (late) {
                    SetLastError(error);
                    break;
                }
            } else if (error != ERROR_SUCCESS || current.launch != launch
                       || current.status.dwCurrentState == SERVICE_STOPPED) {
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                break;
            } else if (current.ready && (current.status.dwCurrentState != SERVICE_START_PENDING || late)) {
                // Connected but slow to report: it is starting, as Windows would say.
                started = TRUE;
                break;
            } else if (late) {
                if (processState(current.pid, current.pidStart) != ProcessState::Gone)
                    ::kill(pid_t(current.pid), SIGKILL);
                current.status.dwWin32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
                markStopped(&current);
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        const int timeout = int(std::max<qint64>(left, 0)) + 1;
        if (looked)
            waitForChange(folderWatch.fd(), processWatch.fd(), timeout);
        else
            waitForChange(-1, -1, timeout);
    }
    return started;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    DWORD access;
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: access = SERVICE_STOP; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: access = SERVICE_PAUSE_CONTINUE; break;
    case SERVICE_CONTROL_INTERROGATE: access = SERVICE_INTERROGATE; break;
    default:
        if (control < 128 || control > 255) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        access = SERVICE_USER_DEFINED_CONTROL;
    }
    const std::shared_ptr<ScObject> object = scObject(service, false, access);
    if (!object)
        return FALSE;
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The channel of the service's last run is tried first; the database is
    // read only when that run has ended.
    ControlReply reply;
    ControlResult result = ControlResult::NotConnected;
    const std::pair<QString, qint64> known = knownChannel(object->key);
    if (!known.first.isEmpty())
        result = sendControl(known.first, known.second, control, &reply);
    if (result == ControlResult::NotConnected) {
        Entry entry;
        {
            DatabaseLock databaseLock;
            if (const DWORD error = databaseLock.readCurrentEntry(object->key, &entry)) {
                SetLastError(error);
                return FALSE;
            }
        }
        *status = entry.status;
        if (entry.status.dwCurrentState == SERVICE_STOPPED) {
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return FALSE;
        }
        if (!entry.ready) {
            SetLastError(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
            return FALSE;
        }
        setKnownChannel(object->key, entry.control, entry.pid);
        result = sendControl(entry.control, entry.pid, control, &reply);
    }
    if (result == ControlResult::NotTried) {
        SetLastError(reply.error);
        return FALSE;
    }
    if (result != ControlResult::Answered) {
        SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
        return FALSE;
    }
    *status = reply.status;
    if (reply.error != ERROR_SUCCESS) {
        SetLastError(reply.error);
        return FALSE;
    }
    return TRUE;
}

DWORD NotifyServiceStatusChangeW(SC_HANDLE handle, DWORD notifyMask, PSERVICE_NOTIFYW notifyBuffer)
{
    const std::shared_ptr<ScObject> opened = openObject(handle);
    const bool manager = opened && opened->manager;
    const std::shared_ptr<ScObject> object = scObject(handle, manager,
                                                      manager ? SC_MANAGER_ENUMERATE_SERVICE : SERVICE_QUERY_STATUS);
    if (!object)
        return GetLastError();
    const DWORD allowed = manager ? SERVICE_NOTIFY_CREATED | SERVICE_NOTIFY_DELETED
                                  : 0x7Fu | SERVICE_NOTIFY_DELETE_PENDING;
    if (!notifyBuffer || !notifyBuffer->pfnNotifyCallback || !notifyMask || (notifyMask & ~allowed))
        return ERROR_INVALID_PARAMETER;
    if (notifyBuffer->dwVersion != SERVICE_NOTIFY_STATUS_CHANGE)
        return ERROR_INVALID_LEVEL;

    const Registration registration = {object.get(), notifyMask, notifyBuffer, ZPPlatform::currentApcTarget()};
    Notifier &notifier = Notifier::instance();
    std::lock_guard<std::mutex> lock(notifier.mutex);
    // Closed meanwhile: its closing has already cancelled what it had, and
    // would miss what came now.
    if (!openObject(handle))
        return ERROR_INVALID_HANDLE;
    if (!manager) {
        Entry entry;
        {
            DatabaseLock databaseLock;
            const DWORD error = databaseLock.readCurrentEntry(object->key, &entry);
            if (error != ERROR_SUCCESS && error != ERROR_SERVICE_DOES_NOT_EXIST)
                return error;
            if (error != ERROR_SUCCESS || entry.deletePending)
                return ERROR_SERVICE_MARKED_FOR_DELETE;
        }
        // The first registration on a handle reports the state the service
        // is in now; later ones report each change after it, in order.
        if (!object->notified) {
            object->notified = true;
            object->journalOffset = journalSize();
            const DWORD state = entry.status.dwCurrentState;
            if (notifyMask & stateBit(state)) {
                deliver(registration, stateBit(state), state, QString());
                return ERROR_SUCCESS;
            }
        }
    }
    notifier.add(registration);
    return ERROR_SUCCESS;
}

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW *serviceTable)
{
    if (!serviceTable || !serviceTable->lpServiceName || !serviceTable->lpServiceProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only a process that the manager started for the service connects, and
    // only while the database holds its run. One started for a run that is
    // not held (its starter died before recording it) is not told that it was
    // started by hand: its program would start the service anew.
    const QString launchValue = qEnvironmentVariable(launchVariable);
    // Programs that the service starts are not this run: they do not inherit its mark.
    qunsetenv(launchVariable);
    const QString key = launchValue.section(QLatin1Char(':'), 0, 0);
    const QString launch = launchValue.section(QLatin1Char(':'), 1);
    auto *service = new ServiceProcess;
    service->key = key;
    service->launch = launch;
    Entry entry;
    int listener = -1;
    {
        DatabaseLock databaseLock;
        const DWORD error = key.isEmpty() ? DWORD(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
                                          : databaseLock.readCurrentEntry(key, &entry);
        if (error != ERROR_SUCCESS || entry.launch != launch || entry.pid != ::getpid() || entry.ready
            || currentService.load()) {
            delete service;
            SetLastError(key.isEmpty() || !lookedAt(error) ? error : DWORD(ERROR_SERVICE_NOT_ACTIVE));
            return FALSE;
        }
        listener = listenOnChannel(launch);
        service->stateFd = openDatabaseFile(stateName(key), O_RDWR);
        entry.ready = true;
        const bool connected = listener >= 0 && service->stateFd >= 0;
        if (!connected || !writeState(entry)) {
            const DWORD error = connected ? GetLastError() : DWORD(ERROR_ACCESS_DENIED);
            if (listener >= 0)
                ::close(listener);
            if (service->stateFd >= 0)
                ::close(service->stateFd);
            delete service;
            SetLastError(error);
            return FALSE;
        }
        service->name = entry.name;
        service->status.dwServiceType = entry.serviceType;
        appendJournal('R', entry.status.dwCurrentState, entry.name);
    }

    service->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    service->arguments.push_back(toWide(entry.name));
    for (const QString &argument : entry.arguments)
        service->arguments.push_back(toWide(argument));
    for (std::wstring &argument : service->arguments)
        service->argv.push_back(&argument[0]);
    currentService = service;

    const LPSERVICE_MAIN_FUNCTIONW serviceMain = serviceTable->lpServiceProc;
    std::thread([service, serviceMain] {
        serviceMain(DWORD(service->argv.size()), service->argv.data());
    }).detach();

    // The channel goes when the manager takes the run for ended: the run
    // then checks that the database still holds it.
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(channelName(launch)), false));
    Descriptor channelWatch(channel.fd() >= 0 ? watchChannel(channel.fd()) : -1);
    bool watching = true;
    while (!service->stopped) {
        pollfd fds[3] = {{listener, POLLIN, 0}, {service->wakeFd, POLLIN, 0}, {channelWatch.fd(), POLLIN, 0}};
        const int timeout = watching && channelWatch.fd() < 0 ? unwatchedChannelIntervalMs : -1;
        const int ready = ::poll(fds, 3, timeout);
        if (watching && (ready == 0 || (fds[2].revents & POLLIN))) {
            char buffer[4096];
            while (::read(channelWatch.fd(), buffer, sizeof buffer) > 0) {
            }
            if (channel.fd() < 0 || !channelIntact(channel.fd())) {
                // What cannot be looked at now is looked at again later.
                const RunRecord record = service->stopReported ? RunRecord::Held : runRecorded(service);
                channelWatch.reset(-1);
                watching = record == RunRecord::Unknown;
                if (record == RunRecord::NotHeld)
                    endUnrecordedRun(service);
            }
        }
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serveControl(service, connection);
        ::close(connection);
    }
    ::close(listener);
    return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR serviceName, LPHANDLER_FUNCTION handler)
{
    ServiceProcess *service = currentService;
    if (!service || !handler || !sameName(fromWide(serviceName), service->name)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(service->mutex);
    service->handler = handler;
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(service);
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE statusHandle, LPSERVICE_STATUS status)
{
    ServiceProcess *service = currentService;
    if (!service || reinterpret_cast<ServiceProcess *>(statusHandle) != service) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SERVICE_STATUS reported;
    {
        // A report that repeats the last one changes nothing in the database.
        std::lock_guard<std::mutex> lock(service->mutex);
        const bool repeated = std::memcmp(&service->status, status, sizeof *status) == 0;
        reported = service->status;
        service->status = *status;
        if (repeated && status->dwCurrentState != SERVICE_STOPPED)
            return TRUE;
    }
    if (status->dwCurrentState == SERVICE_STOPPED)
        service->stopReported = true;
    // A report that cannot be recorded is taken back, and fails with the cause.
    const auto refuse = [service, status, &reported](DWORD error) {
        std::lock_guard<std::mutex> lock(service->mutex);
        if (std::memcmp(&service->status, status, sizeof *status) == 0)
            service->status = reported;
        if (status->dwCurrentState == SERVICE_STOPPED)
            service->stopReported = false;
        SetLastError(error);
        return FALSE;
    };
    {
        DatabaseLock databaseLock;
        if (databaseLock.error() != ERROR_SUCCESS)
            return refuse(databaseLock.error());
        struct stat info;
        if (service->stateFd < 0 || ::fstat(service->stateFd, &info) != 0 || info.st_nlink == 0) {
            if (service->stateFd >= 0)
                ::close(service->stateFd);
            service->stateFd = openDatabaseFile(stateName(service->key), O_RDWR);
            // Out of descriptors, the record says nothing about the run.
            if (service->stateFd < 0 && ZPPlatform::isShortOfResources(errno))
                return refuse(ZPPlatform::errorFromErrno(errno));
        }
        StateRecord state;
        const int stateFd = service->stateFd;
        if (readStateRecord(stateFd, &state) && service->launch == QLatin1String(state.launch)) {
            const DWORD previous = state.status.dwCurrentState;
            if (status->dwCurrentState == SERVICE_STOPPED) {
                Entry entry;
                const DWORD error = databaseLock.readEntry(service->key, &entry);
                if (!lookedAt(error))
                    return refuse(error);
                if (error == ERROR_SUCCESS && !entry.stateDamaged && entry.launch == service->launch) {
                    entry.status = *status;
                    entry.status.dwCurrentState = previous;
                    markStopped(&entry);
                }
            } else if (std::memcmp(&state.status, status, sizeof *status) != 0) {
                // Only the state record changes while the service runs. A
                // change that watchers cannot learn of is taken back.
                const StateRecord old = state;
                state.status = *status;
                DWORD error = ERROR_SUCCESS;
                if (!overwriteStateRecord(stateFd, state)) {
                    error = ZPPlatform::errorFromErrno(errno);
                    overwriteStateRecord(stateFd, old);
                } else if (previous != status->dwCurrentState
                           && !appendJournal('S', status->dwCurrentState, service->name)) {
                    error = GetLastError();
                    overwriteStateRecord(stateFd, old);
                }
                if (error != ERROR_SUCCESS)
                    return refuse(error);
            }
        }
    }
    if (status->dwCurrentState == SERVICE_STOPPED) {
        service->stopped = true;
        const quint64 one = 1;
        if (::write(service->wakeFd, &one, sizeof one) < 0)
            qCWarning(lcServices, "service dispatcher: cannot wake");
    }
    return TRUE;
}

} // extern "C"
