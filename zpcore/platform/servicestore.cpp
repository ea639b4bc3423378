// The service manager's database: its files, the journal of changes and the liveness of service processes.

#include "servicemanager_p.h"
#include "platformroot.h"
#include "process_p.h"
#include "savefile.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The database is a folder of one file per service plus a journal of every
// creation, deletion and state change, all under one file lock. Processes
// that watch services follow the journal, so no notification is lost between
// two registrations; a service process that dies without reporting is found
// through its process identity (pid and start time) and reported stopped.

namespace ZPServices {

Q_LOGGING_CATEGORY(lcServices, "zpcore.services", QtWarningMsg)

namespace {

// The platform root is fixed for the life of a process.
QString servicesFolder()
{
    static const QString folder = ZPPlatform::platformRoot() + QStringLiteral("/services");
    return folder;
}

// A file of the database from `offset` on; false with errno set when it
// cannot be opened or read (EIO for a failed read).
bool readDatabaseFile(const QString &name, qint64 offset, QByteArray *data)
{
    const Descriptor file(openDatabaseFile(name, O_RDONLY));
    if (file.fd() < 0)
        return false;
    if (ZPPlatform::readFileFrom(file.fd(), offset, data))
        return true;
    errno = EIO;
    return false;
}

const QString journalName = QStringLiteral("journal");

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

// Unreadable: the record could not be looked at for want of descriptors or
// memory, which says nothing about it (errno tells why).
enum class StateFile { Read, Missing, Damaged, Unreadable };

StateFile readState(const QString &key, StateRecord *state)
{
    const Descriptor file(openDatabaseFile(stateName(key), O_RDONLY));
    if (file.fd() < 0) {
        if (errno == ENOENT)
            return StateFile::Missing;
        return ZPPlatform::isShortOfResources(errno) ? StateFile::Unreadable : StateFile::Damaged;
    }
    return readStateRecord(file.fd(), state) ? StateFile::Read : StateFile::Damaged;
}

// A service whose process has gone without reporting is stopped with an
// error exit code; one whose process cannot be looked at stays as it is.
// Called with the database lock held.
DWORD refreshEntry(Entry *entry)
{
    if (entry->status.dwCurrentState == SERVICE_STOPPED)
        return ERROR_SUCCESS;
    switch (processState(entry->pid, entry->pidStart)) {
    case ProcessState::Alive:
        return ERROR_SUCCESS;
    case ProcessState::Unknown:
        return ZPPlatform::errorFromErrno(errno);
    case ProcessState::Gone:
        break;
    }
    if (entry->status.dwWin32ExitCode == ERROR_SUCCESS)
        entry->status.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    markStopped(entry);
    return ERROR_SUCCESS;
}

} // namespace

QByteArray databasePath(const QString &name)
{
    return QFile::encodeName(servicesFolder() + QLatin1Char('/') + name);
}

int openDatabaseFile(const QString &name, int flags)
{
    return ZPPlatform::openFileBelowRoot(databasePath(name), flags);
}

int openDatabaseFolder(bool create)
{
    return ZPPlatform::openFolderBelowRoot(QFile::encodeName(servicesFolder()), create);
}

QString serviceKey(const QString &name)
{
    return QString::fromLatin1(QCryptographicHash::hash(name.toLower().toUtf8(),
                                                        QCryptographicHash::Sha1).toHex());
}

QString entryName(const QString &key)
{
    return key + QStringLiteral(".service");
}

DatabaseLock::DatabaseLock()
    : m_threads(threadsMutex())
{
    // Never destroyed: detached threads may still take the lock at exit.
    static KeptFile *file = new KeptFile(QStringLiteral("lock"), O_RDWR | O_CREAT);
    m_fd = file->fd();
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_EX);
    else if (ZPPlatform::isShortOfResources(errno))
        m_error = ZPPlatform::errorFromErrno(errno);
}

DWORD DatabaseLock::readEntry(const QString &key, Entry *entry) const
{
    return m_error != ERROR_SUCCESS ? m_error : ZPServices::readEntry(key, entry);
}

DWORD DatabaseLock::readCurrentEntry(const QString &key, Entry *entry) const
{
    return m_error != ERROR_SUCCESS ? m_error : ZPServices::readCurrentEntry(key, entry);
}

DatabaseLock::~DatabaseLock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

std::mutex &DatabaseLock::threadsMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString stateName(const QString &key)
{
    return key + QStringLiteral(".state");
}

QString channelName(const QString &launch)
{
    return launch + QStringLiteral(".channel");
}

bool readStateRecord(int fd, StateRecord *state)
{
    // One byte more than a record, to know that the file holds exactly one.
    char record[sizeof *state + 1];
    if (fd < 0 || ::pread(fd, record, sizeof record, 0) != ssize_t(sizeof *state))
        return false;
    std::memcpy(state, record, sizeof *state);
    return validState(*state);
}

bool overwriteStateRecord(int fd, const StateRecord &state)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    const ssize_t written = ::pwrite(fd, &state, sizeof state, 0);
    if (written == ssize_t(sizeof state))
        return true;
    if (written >= 0)
        errno = ENOSPC;
    return false;
}

bool writeStateRecord(const QString &key, const StateRecord &state)
{
    // A running service keeps its record open and writes it in place: a
    // record that is there is overwritten, which takes no new space and, as
    // one write within a block, reaches the disk whole. A new one (or one of
    // another size) is put in place whole; what is no regular file is refused.
    const Descriptor file(openDatabaseFile(stateName(key), O_WRONLY));
    struct stat info;
    if (file.fd() < 0 && errno != ENOENT) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return false;
    }
    bool written = false;
    if (file.fd() >= 0 && ::fstat(file.fd(), &info) == 0 && info.st_size == sizeof state) {
        written = overwriteStateRecord(file.fd(), state) && ::fdatasync(file.fd()) == 0;
    } else {
        const Descriptor folder(openDatabaseFolder(true));
        written = folder.fd() >= 0
            && ZPPlatform::replaceFileAt(folder.fd(), QFile::encodeName(stateName(key)).constData(),
                                         QByteArray(reinterpret_cast<const char *>(&state), sizeof state));
    }
    if (!written)
        SetLastError(ZPPlatform::errorFromErrno(errno));
    return written;
}

DWORD readEntry(const QString &key, Entry *entry)
{
    QByteArray data;
    if (!readDatabaseFile(entryName(key), 0, &data)) {
        if (errno == ENOENT)
            return ERROR_SERVICE_DOES_NOT_EXIST;
        return ZPPlatform::isShortOfResources(errno) ? ZPPlatform::errorFromErrno(errno) : DWORD(ERROR_FILE_CORRUPT);
    }
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(data, &error).object();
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

    // A stopped record of another run is a start whose starter died between
    // writing the configuration and the state: nothing of that run goes on.
    StateRecord state;
    const StateFile stateFile = readState(key, &state);
    if (stateFile == StateFile::Unreadable)
        return ZPPlatform::errorFromErrno(errno);
    if (stateFile == StateFile::Read
        && (entry->launch == QLatin1String(state.launch) || state.status.dwCurrentState == SERVICE_STOPPED)) {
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
    const Descriptor folder(openDatabaseFolder(true));
    if (folder.fd() < 0
        || !ZPPlatform::replaceFileAt(folder.fd(), QFile::encodeName(entryName(entry.key)).constData(),
                                      QJsonDocument(o).toJson(QJsonDocument::Compact))) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return false;
    }
    return true;
}

bool removeEntry(const QString &key)
{
    const Descriptor folder(openDatabaseFolder(false));
    const auto remove = [&folder](const QString &name) {
        return ::unlinkat(folder.fd(), QFile::encodeName(name).constData(), 0) == 0 || errno == ENOENT;
    };
    if (folder.fd() < 0 || !remove(entryName(key))) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        return false;
    }
    remove(stateName(key));
    return true;
}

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

bool appendJournal(char kind, DWORD state, const QString &name)
{
    static KeptFile *journal = new KeptFile(journalName, O_RDWR | O_APPEND | O_CREAT);
    QByteArray line = QByteArray(1, kind) + ' ' + QByteArray::number(state) + ' '
        + name.toUtf8().toBase64() + '\n';
    const int fd = journal->fd();
    // A journal that is no file of the database is done without; one that
    // only wants room or descriptors is not.
    if (fd < 0 && errno != ENOSPC && errno != EDQUOT && errno != EMFILE && errno != ENFILE) {
        qCWarning(lcServices, "service journal: cannot be had");
        return true;
    }
    struct stat info;
    char last = '\n';
    if (fd < 0 || ::fstat(fd, &info) != 0
        || (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        qCWarning(lcServices, "service journal: cannot be appended to");
        return false;
    }
    // A line that a writer killed mid-way left is ended first: readers then
    // skip it alone instead of joining it to this record.
    if (last != '\n')
        line.prepend('\n');
    if (!ZPPlatform::appendWhole(fd, info.st_size, line, false)) {
        SetLastError(ZPPlatform::errorFromErrno(errno));
        qCWarning(lcServices, "service journal: record not written");
        return false;
    }
    return true;
}

qint64 journalSize()
{
    const Descriptor file(openDatabaseFile(journalName, O_RDONLY));
    struct stat info;
    return file.fd() >= 0 && ::fstat(file.fd(), &info) == 0 ? info.st_size : 0;
}

bool nextJournalRecord(qint64 *offset, const std::function<bool(const JournalRecord &)> &match, JournalRecord *found)
{
    QByteArray data;
    if (!readDatabaseFile(journalName, *offset, &data))
        return false;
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

bool processStartTime(qint64 pid, qint64 *start)
{
    if (pid <= 0) {
        errno = ESRCH;
        return false;
    }
    QByteArray text;
    if (!ZPPlatform::readProcessFile(pid, "stat", &text))
        return false;
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 3 is the state, field 22 the start time; both counted from the
    // command name's closing parenthesis on. A zombie has ended.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X") {
        errno = ESRCH;
        return false;
    }
    *start = fields.at(19).toLongLong();
    return true;
}

ProcessState processState(qint64 pid, qint64 start)
{
    qint64 current = 0;
    if (start <= 0)
        return ProcessState::Gone;
    if (processStartTime(pid, &current))
        return current == start ? ProcessState::Alive : ProcessState::Gone;
    return ZPPlatform::isProcessGone(errno) ? ProcessState::Gone : ProcessState::Unknown;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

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

DWORD readCurrentEntry(const QString &key, Entry *entry)
{
    const DWORD error = readEntry(key, entry);
    return error == ERROR_SUCCESS ? refreshEntry(entry) : error;
}

int openPidFd(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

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

} // namespace ZPServices
