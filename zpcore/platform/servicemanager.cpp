#include "servicemanager.h"
#include "platformroot.h"
#include "servicestate_p.h"
#include "threads.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

// The database is a folder of one file per service plus a journal of every
// creation, deletion and state change, all under one file lock. Processes
// that watch services follow the journal, so no notification is lost between
// two registrations; a service process that dies without reporting is found
// through its process identity (pid and start time) and reported stopped.

namespace {

const char launchVariable[] = "ZPCORE_SERVICE_LAUNCH";
const int controlTimeoutMs = 30000;
const int startTimeoutMs = 30000;
const int maxServiceNameLength = 256;

// The platform root is fixed for the life of a process.
QString servicesFolder()
{
    static const QString folder = ZPPlatform::platformRoot() + QStringLiteral("/services");
    return folder;
}

// The database lies below the platform root, which is outside input: its
// files are opened without following links or blocking, and only regular
// files are taken.
QByteArray databasePath(const QString &name)
{
    return QFile::encodeName(servicesFolder() + QLatin1Char('/') + name);
}

int openDatabaseFile(const QString &name, int flags)
{
    return ZPPlatform::openFileBelowRoot(databasePath(name), flags);
}

// A file of the database read through `file`; false with errno set when it
// cannot be opened.
bool openForReading(const QString &name, QFile *file)
{
    const int fd = openDatabaseFile(name, O_RDONLY);
    if (fd < 0)
        return false;
    if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    errno = EIO;
    return false;
}

// The database's folder, made when missing with `create`; -1 when it cannot
// be had.
int openDatabaseFolder(bool create)
{
    return ZPPlatform::openFolderBelowRoot(QFile::encodeName(servicesFolder()), create);
}

const QString journalName = QStringLiteral("journal");

// Service names compare without regard to case, as on Windows.
QString serviceKey(const QString &name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toLower().toUtf8(),
                                                        QCryptographicHash::Sha1).toHex());
}

QString entryName(const QString &key)
{
    return key + QStringLiteral(".service");
}

// A file of the database that a process keeps open instead of opening it
// for each access. A file that has been removed or replaced (no link left)
// is opened again, so that every process keeps using the same file.
class KeptFile
{
public:
    KeptFile(const QString &name, int flags)
        : m_name(name)
        , m_flags(flags)
    {
    }
    ~KeptFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    KeptFile(const KeptFile &) = delete;
    KeptFile &operator=(const KeptFile &) = delete;

    // The descriptor, or -1 when the file cannot be opened.
    int fd()
    {
        struct stat info;
        if (m_fd >= 0 && (::fstat(m_fd, &info) != 0 || info.st_nlink == 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0)
            m_fd = openDatabaseFile(m_name, m_flags);
        return m_fd;
    }

private:
    QString m_name;
    int m_flags;
    int m_fd = -1;
};

// The lock of the database between processes, and between the threads of
// this one: a flock belongs to the open file, which the threads share.
class DatabaseLock
{
public:
    DatabaseLock()
        : m_threads(threadsMutex())
    {
        // Never destroyed: detached threads may still take the lock at exit.
        static KeptFile *file = new KeptFile(QStringLiteral("lock"), O_RDWR | O_CREAT);
        m_fd = file->fd();
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~DatabaseLock()
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_UN);
    }
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

private:
    static std::mutex &threadsMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    std::lock_guard<std::mutex> m_threads;
    int m_fd = -1;
};

struct Entry
{
    QString key;
    QString name;
    QString displayName;
    QString binaryPath;
    QString account;
    QString description;
    DWORD serviceType = SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    DWORD errorControl = SERVICE_ERROR_NORMAL;
    bool delayedAutoStart = false;
    SERVICE_STATUS status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
    qint64 pid = 0;
    qint64 pidStart = 0;
    QString launch;
    QString control;
    bool ready = false;
    bool deletePending = false;
    // The state record could not be read: the service is stopped, and
    // reports the damage until it is deleted.
    bool stateDamaged = false;
    QStringList arguments;
};

QString stateName(const QString &key)
{
    return key + QStringLiteral(".state");
}

// The folder of a run's control channel, made by the process that starts the
// service, which only that user can write: nobody else can take the channel.
QString channelName(const QString &launch)
{
    return launch + QStringLiteral(".channel");
}

const char channelSocket[] = "control";

// A record as the manager writes them: a running service has a process, and
// only a starting one may not have connected yet.
bool validState(const StateRecord &state)
{
    const DWORD current = state.status.dwCurrentState;
    if (current < SERVICE_STOPPED || current > SERVICE_PAUSED || state.ready > 1 || state.deletePending > 1
        || !std::memchr(state.launch, 0, sizeof state.launch))
        return false;
    if (current == SERVICE_STOPPED)
        return !state.ready && state.pid == 0;
    return state.pid > 0 && (state.ready || current == SERVICE_START_PENDING);
}

// The file holds one valid record and nothing after it.
bool readStateRecord(int fd, StateRecord *state)
{
    char beyond;
    return fd >= 0 && ::pread(fd, state, sizeof *state, 0) == ssize_t(sizeof *state)
        && ::pread(fd, &beyond, 1, sizeof *state) == 0 && validState(*state);
}

bool writeStateRecord(int fd, const StateRecord &state)
{
    return fd >= 0 && ::pwrite(fd, &state, sizeof state, 0) == ssize_t(sizeof state)
        && ::ftruncate(fd, sizeof state) == 0;
}

// A descriptor closed when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

enum class StateFile { Read, Missing, Damaged };

StateFile readState(const QString &key, StateRecord *state)
{
    const Descriptor file(openDatabaseFile(stateName(key), O_RDONLY));
    if (file.fd() < 0)
        return errno == ENOENT ? StateFile::Missing : StateFile::Damaged;
    return readStateRecord(file.fd(), state) ? StateFile::Read : StateFile::Damaged;
}

bool writeStateRecord(const QString &key, const StateRecord &state)
{
    const Descriptor file(openDatabaseFile(stateName(key), O_WRONLY | O_CREAT));
    return writeStateRecord(file.fd(), state);
}

// The service's entry: ERROR_SUCCESS, ERROR_SERVICE_DOES_NOT_EXIST when it
// has no configuration, or ERROR_FILE_CORRUPT when that cannot be read.
DWORD readEntry(const QString &key, Entry *entry)
{
    QFile file;
    if (!openForReading(entryName(key), &file))
        return errno == ENOENT ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_FILE_CORRUPT;
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll(), &error).object();
    entry->name = o.value(QStringLiteral("name")).toString();
    if (error.error != QJsonParseError::NoError || entry->name.isEmpty() || serviceKey(entry->name) != key)
        return ERROR_FILE_CORRUPT;
    entry->key = key;
    entry->displayName = o.value(QStringLiteral("displayName")).toString();
    entry->binaryPath = o.value(QStringLiteral("binaryPath")).toString();
    entry->account = o.value(QStringLiteral("account")).toString();
    entry->description = o.value(QStringLiteral("description")).toString();
    entry->serviceType = DWORD(o.value(QStringLiteral("type")).toDouble());
    entry->startType = DWORD(o.value(QStringLiteral("startType")).toDouble());
    entry->errorControl = DWORD(o.value(QStringLiteral("errorControl")).toDouble());
    entry->delayedAutoStart = o.value(QStringLiteral("delayedAutoStart")).toBool();
    entry->launch = o.value(QStringLiteral("launch")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("arguments")).toArray())
        entry->arguments << v.toString();

    StateRecord state;
    const StateFile stateFile = readState(key, &state);
    if (stateFile == StateFile::Read && entry->launch == QLatin1String(state.launch)) {
        entry->status = state.status;
        entry->pid = state.pid;
        entry->pidStart = state.pidStart;
        entry->ready = state.ready;
        entry->deletePending = state.deletePending;
    } else if (stateFile != StateFile::Missing) {
        entry->stateDamaged = true;
        entry->status.dwWin32ExitCode = ERROR_FILE_CORRUPT;
    }
    entry->control = entry->ready ? channelName(entry->launch) : QString();
    return ERROR_SUCCESS;
}

bool writeState(const Entry &entry)
{
    StateRecord state;
    std::memset(&state, 0, sizeof state);
    state.status = entry.status;
    state.pid = entry.pid;
    state.pidStart = entry.pidStart;
    state.ready = entry.ready;
    state.deletePending = entry.deletePending;
    const QByteArray launch = entry.launch.toLatin1().left(int(sizeof state.launch) - 1);
    std::memcpy(state.launch, launch.constData(), size_t(launch.size()));
    return writeStateRecord(entry.key, state);
}

// Writes the configuration; the state record is written apart.
bool writeEntry(const Entry &entry)
{
    const QJsonObject o{
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("displayName"), entry.displayName},
        {QStringLiteral("binaryPath"), entry.binaryPath},
        {QStringLiteral("account"), entry.account},
        {QStringLiteral("description"), entry.description},
        {QStringLiteral("type"), double(entry.serviceType)},
        {QStringLiteral("startType"), double(entry.startType)},
        {QStringLiteral("errorControl"), double(entry.errorControl)},
        {QStringLiteral("delayedAutoStart"), entry.delayedAutoStart},
        {QStringLiteral("launch"), entry.launch},
        {QStringLiteral("arguments"), QJsonArray::fromStringList(entry.arguments)}};
    // Replaced whole by a rename, so that a reader never sees half a record;
    // not synced to disk, as the manager's state does not outlive the machine.
    // The temporary file is made new: whatever lay under its name goes.
    const Descriptor folder(openDatabaseFolder(true));
    if (folder.fd() < 0)
        return false;
    const QByteArray name = QFile::encodeName(entryName(entry.key));
    const QByteArray temporary = name + ".new";
    ::unlinkat(folder.fd(), temporary.constData(), 0);
    const int fd = ::openat(folder.fd(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0644);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray data = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const bool written = file.write(data) == data.size();
    file.close();
    return written && ::renameat(folder.fd(), temporary.constData(), folder.fd(), name.constData()) == 0;
}

// Removes the files of the entry; false when its configuration stays.
bool removeEntry(const QString &key)
{
    const Descriptor folder(openDatabaseFolder(false));
    const auto remove = [&folder](const QString &name) {
        return ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
    };
    if (folder.fd() < 0 || !remove(entryName(key)))
        return false;
    remove(stateName(key));
    return true;
}

// Removes the control channel of a run, when this process may.
void removeChannel(const QString &launch)
{
    if (launch.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(channelName(launch));
    const Descriptor folder(openDatabaseFolder(false));
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(channelName(launch)), false));
    if (folder.fd() < 0 || channel.fd() < 0)
        return;
    ::unlinkat(channel.fd(), channelSocket, 0);
    ::unlinkat(folder.fd(), name.constData(), AT_REMOVEDIR);
}

// Journal records: kind ('C' created, 'D' deleted, 'S' state, 'P' delete
// pending, 'R' dispatcher ready), state, base64 of the service name.
struct JournalRecord
{
    char kind = 0;
    DWORD state = 0;
    QString name;
};

// Called with the database lock held, which guards the kept journal.
void appendJournal(char kind, DWORD state, const QString &name)
{
    static KeptFile *journal = new KeptFile(journalName, O_WRONLY | O_APPEND | O_CREAT);
    const QByteArray line = QByteArray(1, kind) + ' ' + QByteArray::number(state) + ' '
        + name.toUtf8().toBase64() + '\n';
    const int fd = journal->fd();
    if (fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("service journal: short write");
}

qint64 journalSize()
{
    QFile file;
    return openForReading(journalName, &file) ? file.size() : 0;
}

// Reads complete records from the offset on until one matches; the offset
// moves past every record read.
template<typename Match>
bool nextJournalRecord(qint64 *offset, const Match &match, JournalRecord *found)
{
    QFile file;
    if (!openForReading(journalName, &file) || !file.seek(*offset))
        return false;
    const QByteArray data = file.readAll();
    int position = 0;
    for (;;) {
        const int end = data.indexOf('\n', position);
        if (end < 0)
            return false;
        const QList<QByteArray> fields = data.mid(position, end - position).split(' ');
        *offset += end + 1 - position;
        position = end + 1;
        if (fields.size() != 3 || fields.at(0).size() != 1)
            continue;
        JournalRecord record;
        record.kind = fields.at(0).at(0);
        record.state = DWORD(fields.at(1).toUInt());
        record.name = QString::fromUtf8(QByteArray::fromBase64(fields.at(2)));
        if (match(record)) {
            *found = record;
            return true;
        }
    }
}

qint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 3 is the state, field 22 the start time; both counted from the
    // command name's closing parenthesis on.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return -1;
    return fields.at(19).toLongLong();
}

bool processAlive(qint64 pid, qint64 start)
{
    return start > 0 && processStartTime(pid) == start;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Records the stop of the service's process; a service marked for deletion
// goes now.
void markStopped(Entry *entry)
{
    const bool changed = entry->status.dwCurrentState != SERVICE_STOPPED;
    entry->status.dwCurrentState = SERVICE_STOPPED;
    entry->status.dwCheckPoint = 0;
    entry->status.dwWaitHint = 0;
    entry->status.dwControlsAccepted = 0;
    entry->pid = 0;
    entry->pidStart = 0;
    entry->ready = false;
    entry->control.clear();
    if (changed)
        appendJournal('S', SERVICE_STOPPED, entry->name);
    removeChannel(entry->launch);
    if (entry->deletePending && removeEntry(entry->key))
        appendJournal('D', 0, entry->name);
    else
        writeState(*entry);
}

// A service whose process has gone without reporting is stopped with an
// error exit code. Called with the database lock held.
void refreshEntry(Entry *entry)
{
    if (entry->status.dwCurrentState == SERVICE_STOPPED || processAlive(entry->pid, entry->pidStart))
        return;
    if (entry->status.dwWin32ExitCode == ERROR_SUCCESS)
        entry->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    markStopped(entry);
}

DWORD readCurrentEntry(const QString &key, Entry *entry)
{
    const DWORD error = readEntry(key, entry);
    if (error == ERROR_SUCCESS)
        refreshEntry(entry);
    return error;
}

int openPidFd(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

// Waits until the journal grows past the offset or the process's descriptor
// signals its end; false on time-out.
// Without a watch (the user's inotify instances used up) the wait looks
// again every 50 ms instead.
const int unwatchedIntervalMs = 50;

bool waitForChange(int inotifyFd, int pidFd, int timeoutMs)
{
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
    if (inotifyFd < 0)
        timeoutMs = std::min(timeoutMs, unwatchedIntervalMs);
    const int ready = ::poll(fds, pidFd >= 0 ? 2 : 1, timeoutMs);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        char buffer[4096];
        while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
        }
    }
    return ready > 0;
}

int watchServicesFolder()
{
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd >= 0)
        ::inotify_add_watch(fd, QFile::encodeName(servicesFolder()).constData(),
                            IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DONT_FOLLOW | IN_ONLYDIR);
    return fd;
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

QString fromWide(LPCWSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

// Handles ------------------------------------------------------------------

struct ScObject
{
    bool manager = false;
    DWORD access = 0;
    QString name;
    QString key;
    qint64 journalOffset = 0;
    bool notified = false;
};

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

std::mutex handlesMutex;
std::set<ScObject *> openHandles;

ScObject *scObject(SC_HANDLE handle, bool manager, DWORD access)
{
    std::lock_guard<std::mutex> lock(handlesMutex);
    auto *object = reinterpret_cast<ScObject *>(handle);
    if (!openHandles.count(object) || object->manager != manager) {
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
    std::lock_guard<std::mutex> lock(handlesMutex);
    openHandles.insert(object);
    return reinterpret_cast<SC_HANDLE>(object);
}

// The entry of the service a handle names, for a caller allowed to query its
// configuration; false with the last error set otherwise.
bool readConfig(SC_HANDLE service, Entry *entry)
{
    const ScObject *object = scObject(service, false, SERVICE_QUERY_CONFIG);
    if (!object)
        return false;
    DatabaseLock databaseLock;
    if (const DWORD error = readEntry(object->key, entry)) {
        SetLastError(error);
        return false;
    }
    return true;
}

// Notifications ------------------------------------------------------------

DWORD stateBit(DWORD state)
{
    return state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? 1u << (state - 1) : 0;
}

LPWSTR serviceNameList(const QString &name)
{
    const std::wstring text = toWide(name);
    auto *list = static_cast<LPWSTR>(ZPPlatform::localAlloc((text.size() + 2) * sizeof(WCHAR)));
    if (list)
        text.copy(list, text.size());
    return list;
}

struct Registration
{
    ScObject *handle;
    DWORD mask;
    PSERVICE_NOTIFYW buffer;
    ZPPlatform::ApcTarget target;
};

void deliver(const Registration &registration, DWORD triggered, DWORD state, const QString &names)
{
    PSERVICE_NOTIFYW buffer = registration.buffer;
    buffer->dwNotificationStatus = ERROR_SUCCESS;
    std::memset(&buffer->ServiceStatus, 0, sizeof buffer->ServiceStatus);
    buffer->ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    buffer->ServiceStatus.dwCurrentState = state;
    buffer->dwNotificationTriggered = triggered;
    buffer->pszServiceNames = names.isNull() ? nullptr : serviceNameList(names);
    const PFN_SC_NOTIFY_CALLBACK callback = buffer->pfnNotifyCallback;
    ZPPlatform::queueApc(registration.target, [callback, buffer] { callback(buffer); });
}

// Delivers the handle's next journal record that its mask asks for. Called
// with the notifier's mutex held, which guards the handles' offsets.
bool deliverFromJournal(const Registration &registration)
{
    ScObject *handle = registration.handle;
    const DWORD mask = registration.mask;
    JournalRecord record;
    const auto wanted = [handle, mask](const JournalRecord &r) {
        if (handle->manager)
            return (r.kind == 'C' && (mask & SERVICE_NOTIFY_CREATED))
                || (r.kind == 'D' && (mask & SERVICE_NOTIFY_DELETED));
        if (!sameName(r.name, handle->name))
            return false;
        return (r.kind == 'S' && (mask & stateBit(r.state)))
            || (r.kind == 'P' && (mask & SERVICE_NOTIFY_DELETE_PENDING));
    };
    if (!nextJournalRecord(&handle->journalOffset, wanted, &record))
        return false;
    switch (record.kind) {
    case 'C':
        deliver(registration, SERVICE_NOTIFY_CREATED, 0, QLatin1Char('/') + record.name);
        break;
    case 'D':
        deliver(registration, SERVICE_NOTIFY_DELETED, 0, record.name);
        break;
    case 'P':
        deliver(registration, SERVICE_NOTIFY_DELETE_PENDING, record.state, QString());
        break;
    default:
        deliver(registration, stateBit(record.state), record.state, QString());
        break;
    }
    return true;
}

// One thread a process follows the journal for every waiting registration
// and watches the processes of the services they name.
class Notifier
{
public:
    static Notifier &instance()
    {
        static Notifier *notifier = new Notifier;
        return *notifier;
    }

    std::mutex mutex;

    // Called with the mutex held. The thread starts with the first
    // registration: a process that never waits for a change runs none.
    void ensureRunning()
    {
        if (m_started)
            return;
        m_started = true;
        std::thread([this] { run(); }).detach();
    }

    // Called with the mutex held. A handle waits with one registration at a
    // time: a new one replaces the one still waiting.
    void add(const Registration &registration)
    {
        removePending(registration.handle);
        ensureRunning();
        if (!deliverFromJournal(registration)) {
            m_pending.push_back(registration);
            wake();
        }
    }

    void cancel(ScObject *handle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        removePending(handle);
    }

private:
    void removePending(ScObject *handle)
    {
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->handle == handle)
                it = m_pending.erase(it);
            else
                ++it;
        }
    }

    Notifier()
        : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    void wake()
    {
        const quint64 one = 1;
        if (::write(m_wakeFd, &one, sizeof one) < 0)
            qWarning("service notifier: cannot wake");
    }

    void run()
    {
        // Made first, so that it can be watched.
        const int folder = openDatabaseFolder(true);
        if (folder >= 0)
            ::close(folder);
        const int inotifyFd = watchServicesFolder();
        std::map<QString, std::pair<qint64, int>> processes;
        for (;;) {
            std::vector<pollfd> fds = {{m_wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
            std::vector<QString> keys;
            for (const auto &process : processes) {
                fds.push_back({process.second.second, POLLIN, 0});
                keys.push_back(process.first);
            }
            ::poll(fds.data(), nfds_t(fds.size()), inotifyFd >= 0 ? -1 : unwatchedIntervalMs);
            quint64 counter;
            while (::read(m_wakeFd, &counter, sizeof counter) > 0) {
            }
            char buffer[4096];
            while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents) {
                    DatabaseLock databaseLock;
                    Entry entry;
                    readCurrentEntry(keys[i - 2], &entry);
                }
            }

            std::set<QString> watched;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto it = m_pending.begin(); it != m_pending.end();) {
                    if (deliverFromJournal(*it)) {
                        it = m_pending.erase(it);
                    } else {
                        if (!it->handle->manager)
                            watched.insert(it->handle->key);
                        ++it;
                    }
                }
            }
            updateProcesses(watched, &processes);
        }
    }

    // Keeps a process descriptor for each running service that a
    // registration waits on, so that its end is noticed without polling.
    static void updateProcesses(const std::set<QString> &watched,
                                std::map<QString, std::pair<qint64, int>> *processes)
    {
        std::map<QString, std::pair<qint64, int>> next;
        for (const QString &key : watched) {
            Entry entry;
            {
                DatabaseLock databaseLock;
                if (readCurrentEntry(key, &entry) != ERROR_SUCCESS || entry.status.dwCurrentState == SERVICE_STOPPED)
                    continue;
            }
            const auto known = processes->find(key);
            if (known != processes->end() && known->second.first == entry.pid) {
                next[key] = known->second;
                processes->erase(known);
                continue;
            }
            const int fd = openPidFd(entry.pid);
            if (fd >= 0)
                next[key] = {entry.pid, fd};
        }
        for (const auto &process : *processes)
            ::close(process.second.second);
        processes->swap(next);
    }

    int m_wakeFd;
    bool m_started = false;
    std::vector<Registration> m_pending;
};

// The service side --------------------------------------------------------

struct ControlReply
{
    DWORD error;
    SERVICE_STATUS status;
};

struct ServiceProcess
{
    QString name;
    QString key;
    QString launch;
    std::mutex mutex;
    LPHANDLER_FUNCTION handler = nullptr;
    SERVICE_STATUS status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 0};
    std::atomic<bool> stopped{false};
    int wakeFd = -1;
    // The service's state record, kept open for its status reports. Unlike
    // the shared files it needs no look for a replacement: a running
    // service's record is removed only once its process has ended or
    // reported its stop, and the launch in it tells whether it is still ours.
    int stateFd = -1;
    std::vector<std::wstring> arguments;
    std::vector<LPWSTR> argv;
};

std::atomic<ServiceProcess *> currentService{nullptr};

// The socket in a channel's folder, named through the folder's descriptor:
// nothing on the way is followed, and the name stays short.
sockaddr_un channelAddress(int folder, socklen_t *length)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(folder) + '/' + channelSocket;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
}

// Listens on the socket of a run's channel, whose folder must be this user's
// alone; -1 when it is not or the socket cannot be made.
int listenOnChannel(const QString &launch)
{
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(channelName(launch)), false));
    struct stat info;
    if (channel.fd() < 0 || ::fstat(channel.fd(), &info) != 0 || info.st_uid != ::geteuid()
        || (info.st_mode & 077))
        return -1;
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length;
    const sockaddr_un address = channelAddress(channel.fd(), &length);
    if (listener >= 0 && ::bind(listener, reinterpret_cast<const sockaddr *>(&address), length) == 0
        && ::listen(listener, 16) == 0)
        return listener;
    if (listener >= 0)
        ::close(listener);
    return -1;
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd pfd = {fd, POLLIN, 0};
    return timeoutMs > 0 && ::poll(&pfd, 1, timeoutMs) > 0;
}

// Reads what is there at once and waits only for what is still missing.
bool readFully(int fd, void *data, std::size_t size, int timeoutMs)
{
    auto *bytes = static_cast<char *>(data);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= std::size_t(got);
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (!waitReadable(fd, int(left)))
            return false;
    }
    return true;
}

bool writeFully(int fd, const void *data, std::size_t size)
{
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

enum class ControlResult { NotConnected, Answered, NoAnswer };

// One request over the service's channel. The peer must be the service's
// own process.
ControlResult sendControl(const QString &control, qint64 pid, DWORD code, ControlReply *reply)
{
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(control), false));
    if (channel.fd() < 0)
        return ControlResult::NotConnected;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ControlResult::NotConnected;
    socklen_t length;
    const sockaddr_un address = channelAddress(channel.fd(), &length);
    ucred peer;
    socklen_t peerLength = sizeof peer;
    ControlResult result = ControlResult::NotConnected;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0
        && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) == 0 && peer.pid == pid) {
        // The reply takes the service's handling: wait for it before reading.
        result = writeFully(fd, &code, sizeof code) && waitReadable(fd, controlTimeoutMs)
                && readFully(fd, reply, sizeof *reply, controlTimeoutMs)
            ? ControlResult::Answered : ControlResult::NoAnswer;
    }
    ::close(fd);
    return result;
}

DWORD acceptedFor(DWORD control)
{
    switch (control) {
    case SERVICE_CONTROL_STOP: return SERVICE_ACCEPT_STOP;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: return SERVICE_ACCEPT_PAUSE_CONTINUE;
    case SERVICE_CONTROL_SHUTDOWN: return SERVICE_ACCEPT_SHUTDOWN;
    default: return 0;
    }
}

// One control request from a peer of the same user: handed to the service's
// handler on this (the dispatcher's) thread, answered with the status after.
void serveControl(ServiceProcess *service, int connection)
{
    static const uid_t ownUid = ::getuid();
    ucred peer;
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0
        || (peer.uid != ownUid && peer.uid != 0))
        return;
    DWORD control = 0;
    if (!readFully(connection, &control, sizeof control, controlTimeoutMs))
        return;
    ControlReply reply = {ERROR_SUCCESS, {}};
    LPHANDLER_FUNCTION handler;
    {
        std::lock_guard<std::mutex> lock(service->mutex);
        handler = service->handler;
        reply.status = service->status;
    }
    const DWORD state = reply.status.dwCurrentState;
    const DWORD needed = acceptedFor(control);
    if (!handler || (control != SERVICE_CONTROL_INTERROGATE
                     && (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING
                         || state == SERVICE_STOPPED)))
        reply.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else if (needed && !(reply.status.dwControlsAccepted & needed))
        reply.error = ERROR_INVALID_SERVICE_CONTROL;
    if (reply.error == ERROR_SUCCESS) {
        handler(control);
        std::lock_guard<std::mutex> lock(service->mutex);
        reply.status = service->status;
    }
    writeFully(connection, &reply, sizeof reply);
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
        const DWORD error = readEntry(key, &entry);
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
        const DWORD error = readEntry(entry.key, &existing);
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
        if (!writeState(entry) || !writeEntry(entry)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        appendJournal('C', 0, name);
    }
    auto *object = new ScObject;
    object->access = desiredAccess;
    object->name = name;
    object->key = entry.key;
    return newHandle(object);
}

BOOL DeleteService(SC_HANDLE service)
{
    ScObject *object = scObject(service, false, DELETE);
    if (!object)
        return FALSE;
    DatabaseLock databaseLock;
    Entry entry;
    const DWORD error = readCurrentEntry(object->key, &entry);
    if (error != ERROR_SUCCESS || entry.deletePending) {
        SetLastError(error == ERROR_FILE_CORRUPT ? error : ERROR_SERVICE_MARKED_FOR_DELETE);
        return FALSE;
    }
    // A service that runs goes when it stops.
    const bool stopped = entry.status.dwCurrentState == SERVICE_STOPPED;
    entry.deletePending = true;
    if (!(stopped ? removeEntry(entry.key) : writeState(entry))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    appendJournal('P', entry.status.dwCurrentState, entry.name);
    if (stopped)
        appendJournal('D', 0, entry.name);
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    auto *object = reinterpret_cast<ScObject *>(handle);
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        if (!openHandles.erase(object)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    Notifier::instance().cancel(object);
    delete object;
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status)
{
    ScObject *object = scObject(service, false, SERVICE_QUERY_STATUS);
    if (!object)
        return FALSE;
    if (!status) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DatabaseLock databaseLock;
    Entry entry;
    if (const DWORD error = readCurrentEntry(object->key, &entry)) {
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
    ScObject *object = scObject(service, false, SERVICE_CHANGE_CONFIG);
    if (!object)
        return FALSE;
    if (!info || (infoLevel != SERVICE_CONFIG_DESCRIPTION && infoLevel != SERVICE_CONFIG_DELAYED_AUTO_START_INFO)) {
        SetLastError(info ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DatabaseLock databaseLock;
    Entry entry;
    if (const DWORD error = readEntry(object->key, &entry)) {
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
    ScObject *object = scObject(service, false, SERVICE_START);
    if (!object)
        return FALSE;
    Entry entry;
    const QString launch = QString::number(QRandomGenerator::system()->generate64(), 16)
        + QString::number(QRandomGenerator::system()->generate64(), 16);
    const Descriptor folderWatch(watchServicesFolder());
    {
        DatabaseLock databaseLock;
        if (const DWORD error = readCurrentEntry(object->key, &entry)) {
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
        entry.pid = pid;
        entry.pidStart = processStartTime(pid);
        entry.launch = launch;
        entry.ready = false;
        entry.control.clear();
        entry.status = {entry.serviceType, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
        // A run that is not recorded is ended before it can connect.
        if (!writeEntry(entry) || !writeState(entry)) {
            ::kill(pid_t(pid), SIGKILL);
            removeChannel(launch);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        appendJournal('S', SERVICE_START_PENDING, entry.name);
    }

    // Answered once the service has reported that it runs (or ended), so
    // that the caller can control it at once; Windows answers earlier, when
    // the dispatcher connects, and refuses controls while the start is pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    const Descriptor processWatch(openPidFd(entry.pid));
    BOOL started = FALSE;
    for (;;) {
        {
            DatabaseLock databaseLock;
            Entry current;
            if (readCurrentEntry(object->key, &current) != ERROR_SUCCESS || current.launch != launch
                || current.status.dwCurrentState == SERVICE_STOPPED) {
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                break;
            }
            if (current.ready && current.status.dwCurrentState != SERVICE_START_PENDING) {
                started = TRUE;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                // Connected but slow to report: it is starting, as Windows would say.
                if (current.ready) {
                    started = TRUE;
                    break;
                }
                if (processAlive(current.pid, current.pidStart))
                    ::kill(pid_t(current.pid), SIGKILL);
                current.status.dwWin32ExitCode = ERROR_SERVICE_REQUEST_TIMEOUT;
                markStopped(&current);
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        waitForChange(folderWatch.fd(), processWatch.fd(), int(std::max<qint64>(left, 0)) + 1);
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
    ScObject *object = scObject(service, false, access);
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
            if (const DWORD error = readCurrentEntry(object->key, &entry)) {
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
    const bool manager = [handle] {
        std::lock_guard<std::mutex> lock(handlesMutex);
        auto *object = reinterpret_cast<ScObject *>(handle);
        return openHandles.count(object) && object->manager;
    }();
    ScObject *object = scObject(handle, manager, manager ? SC_MANAGER_ENUMERATE_SERVICE : SERVICE_QUERY_STATUS);
    if (!object)
        return GetLastError();
    const DWORD allowed = manager ? SERVICE_NOTIFY_CREATED | SERVICE_NOTIFY_DELETED
                                  : 0x7Fu | SERVICE_NOTIFY_DELETE_PENDING;
    if (!notifyBuffer || !notifyBuffer->pfnNotifyCallback || !notifyMask || (notifyMask & ~allowed))
        return ERROR_INVALID_PARAMETER;
    if (notifyBuffer->dwVersion != SERVICE_NOTIFY_STATUS_CHANGE)
        return ERROR_INVALID_LEVEL;

    const Registration registration = {object, notifyMask, notifyBuffer, ZPPlatform::currentApcTarget()};
    Notifier &notifier = Notifier::instance();
    std::lock_guard<std::mutex> lock(notifier.mutex);
    if (!manager) {
        Entry entry;
        {
            DatabaseLock databaseLock;
            if (readCurrentEntry(object->key, &entry) != ERROR_SUCCESS || entry.deletePending)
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
    // Only a process that the manager started for the service connects.
    const QString launchValue = qEnvironmentVariable(launchVariable);
    const QString key = launchValue.section(QLatin1Char(':'), 0, 0);
    const QString launch = launchValue.section(QLatin1Char(':'), 1);
    auto *service = new ServiceProcess;
    service->key = key;
    service->launch = launch;
    Entry entry;
    int listener = -1;
    {
        DatabaseLock databaseLock;
        if (key.isEmpty() || readCurrentEntry(key, &entry) != ERROR_SUCCESS || entry.launch != launch
            || entry.pid != ::getpid() || entry.ready || currentService.load()) {
            delete service;
            SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
            return FALSE;
        }
        listener = listenOnChannel(launch);
        service->stateFd = openDatabaseFile(stateName(key), O_RDWR);
        entry.ready = true;
        if (listener < 0 || service->stateFd < 0 || !writeState(entry)) {
            if (listener >= 0)
                ::close(listener);
            if (service->stateFd >= 0)
                ::close(service->stateFd);
            delete service;
            SetLastError(ERROR_ACCESS_DENIED);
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

    while (!service->stopped) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {service->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || !(fds[0].revents & POLLIN))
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
    {
        // A report that repeats the last one changes nothing in the database.
        std::lock_guard<std::mutex> lock(service->mutex);
        const bool repeated = std::memcmp(&service->status, status, sizeof *status) == 0;
        service->status = *status;
        if (repeated && status->dwCurrentState != SERVICE_STOPPED)
            return TRUE;
    }
    {
        DatabaseLock databaseLock;
        StateRecord state;
        const int stateFd = service->stateFd;
        if (readStateRecord(stateFd, &state) && service->launch == QLatin1String(state.launch)) {
            const DWORD previous = state.status.dwCurrentState;
            if (status->dwCurrentState == SERVICE_STOPPED) {
                Entry entry;
                if (readEntry(service->key, &entry) == ERROR_SUCCESS) {
                    entry.status = *status;
                    entry.status.dwCurrentState = previous;
                    markStopped(&entry);
                }
            } else if (std::memcmp(&state.status, status, sizeof *status) != 0) {
                // Only the state record changes while the service runs.
                state.status = *status;
                writeStateRecord(stateFd, state);
                if (previous != status->dwCurrentState)
                    appendJournal('S', status->dwCurrentState, service->name);
            }
        }
    }
    if (status->dwCurrentState == SERVICE_STOPPED) {
        service->stopped = true;
        const quint64 one = 1;
        if (::write(service->wakeFd, &one, sizeof one) < 0)
            qWarning("service dispatcher: cannot wake");
    }
    return TRUE;
}

} // extern "C"
