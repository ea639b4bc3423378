#ifndef ZPCORE_PLATFORM_SERVICEMANAGER_P_H
#define ZPCORE_PLATFORM_SERVICEMANAGER_P_H

// What the pieces of the service manager share: the database (servicestore),
// the notifier (servicenotifier), the control channel (servicechannel) and
// the handles of the API (servicemanager).

#include "platformroot.h"
#include "servicemanager.h"
#include "servicestate_p.h"
#include "threads.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace ZPServices {

// The service manager's diagnostics, "zpcore.services"; warnings and above
// are on by default.
Q_DECLARE_LOGGING_CATEGORY(lcServices)

// The database -------------------------------------------------------------

// The database lies below the platform root, which is outside input: its
// files are opened without following links or blocking, and only regular
// files are taken.
QByteArray databasePath(const QString &name);
int openDatabaseFile(const QString &name, int flags);

// The database's folder, made when missing with `create`; -1 when it cannot
// be had.
int openDatabaseFolder(bool create);

// Service names compare without regard to case, as on Windows.
QString serviceKey(const QString &name);
QString entryName(const QString &key);
QString stateName(const QString &key);

// The folder of a run's control channel, made by the process that starts the
// service, which only that user can write: nobody else can take the channel.
QString channelName(const QString &launch);

const char channelSocket[] = "control";

struct Entry;

// The lock of the database between processes, and between the threads of
// this one: a flock belongs to the open file, which the threads share.
class DatabaseLock
{
public:
    DatabaseLock();
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;

    // ERROR_SUCCESS, or why the lock could not be taken: the process is out
    // of descriptors or memory to open the lock file.
    DWORD error() const { return m_error; }

    // readEntry and readCurrentEntry under the lock; its error when it is
    // not held.
    DWORD readEntry(const QString &key, Entry *entry) const;
    DWORD readCurrentEntry(const QString &key, Entry *entry) const;

private:
    static std::mutex &threadsMutex();

    std::lock_guard<std::mutex> m_threads;
    int m_fd = -1;
    DWORD m_error = ERROR_SUCCESS;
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

// The file holds one valid record and nothing after it.
bool readStateRecord(int fd, StateRecord *state);
// Over a file that readStateRecord has just found to hold one record; false
// with errno set.
bool overwriteStateRecord(int fd, const StateRecord &state);
// Writes the record whole; false with the last error set.
bool writeStateRecord(const QString &key, const StateRecord &state);

using ZPPlatform::Descriptor;

// The service's entry: ERROR_SUCCESS, ERROR_SERVICE_DOES_NOT_EXIST when it
// has no configuration, ERROR_FILE_CORRUPT when that cannot be read, or
// ERROR_TOO_MANY_OPEN_FILES or ERROR_NO_SYSTEM_RESOURCES when its files
// cannot be looked at for want of descriptors or memory.
DWORD readEntry(const QString &key, Entry *entry);
// Both write the file whole or leave it as it was; false with the last
// error set.
bool writeState(const Entry &entry);

// Writes the configuration; the state record is written apart.
bool writeEntry(const Entry &entry);

// Removes the files of the entry; false with the last error set when its
// configuration stays.
bool removeEntry(const QString &key);

// Removes the control channel of a run, when this process may.
void removeChannel(const QString &launch);

// Journal records: kind ('C' created, 'D' deleted, 'S' state, 'P' delete
// pending, 'R' dispatcher ready), state, base64 of the service name.
struct JournalRecord
{
    char kind = 0;
    DWORD state = 0;
    QString name;
};

// Appends a record whole or not at all; false with the last error set when
// it is not written. A journal that is no file of the database (a link, a
// FIFO) is done without.
// Called with the database lock held, which guards the kept journal.
bool appendJournal(char kind, DWORD state, const QString &name);
qint64 journalSize();

// Reads complete records from the offset on until one matches; the offset
// moves past every record read.
bool nextJournalRecord(qint64 *offset, const std::function<bool(const JournalRecord &)> &match,
                       JournalRecord *found);

// The start time of process `pid`; false with errno set: ENOENT or ESRCH
// when it has ended (a zombie has), another value when it cannot be looked at.
bool processStartTime(qint64 pid, qint64 *start);

// Gone only when no such process runs or another one has its id; Unknown,
// with errno set, when that cannot be told (out of descriptors or memory).
enum class ProcessState { Alive, Gone, Unknown };
ProcessState processState(qint64 pid, qint64 start);

bool sameName(const QString &a, const QString &b);

// Records the stop of the service's process; a service marked for deletion
// goes now.
void markStopped(Entry *entry);

// The entry with its process looked at: a service whose process has gone is
// marked stopped. A look that fails changes nothing and gives its error.
DWORD readCurrentEntry(const QString &key, Entry *entry);

// False for the errors of a look that the process was short of descriptors or
// memory to make, which say nothing about the service.
bool lookedAt(DWORD error);

int openPidFd(qint64 pid);

// Waits until the journal grows past the offset or the process's descriptor
// signals its end; false on time-out.
// Without a watch (the user's inotify instances used up) the wait looks
// again every 50 ms instead.
const int unwatchedIntervalMs = 50;

bool waitForChange(int inotifyFd, int pidFd, int timeoutMs);
int watchServicesFolder();

std::wstring toWide(const QString &text);

// Handles and notifications ------------------------------------------------

struct ScObject
{
    bool manager = false;
    DWORD access = 0;
    QString name;
    QString key;
    qint64 journalOffset = 0;
    bool notified = false;
};

DWORD stateBit(DWORD state);

struct Registration
{
    ScObject *handle;
    DWORD mask;
    PSERVICE_NOTIFYW buffer;
    ZPPlatform::ApcTarget target;
};

void deliver(const Registration &registration, DWORD triggered, DWORD state, const QString &names);

// One thread a process follows the journal for every waiting registration
// and watches the processes of the services they name.
class Notifier
{
public:
    static Notifier &instance();

    std::mutex mutex;

    // Called with the mutex held. The thread starts with the first
    // registration: a process that never waits for a change runs none.
    void ensureRunning();

    // Called with the mutex held. A handle waits with one registration at a
    // time: a new one replaces the one still waiting.
    void add(const Registration &registration);

    void cancel(ScObject *handle);

private:
    Notifier();

    void removePending(ScObject *handle);
    void wake();
    void run();
    static bool updateProcesses(const std::set<QString> &watched,
                                std::map<QString, std::pair<qint64, int>> *processes);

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
    // Set as the stop is reported, before the manager removes the channel.
    std::atomic<bool> stopReported{false};
    int wakeFd = -1;
    // The service's state record, kept open for its status reports and
    // opened again once it has been removed or replaced; the launch in it
    // tells whether it is still ours.
    int stateFd = -1;
    std::vector<std::wstring> arguments;
    std::vector<LPWSTR> argv;
};

extern std::atomic<ServiceProcess *> currentService;

// Listens on the socket of a run's channel, whose folder must be this user's
// alone; -1 when it is not or the socket cannot be made.
int listenOnChannel(const QString &launch);

// A watch on the channel open as `channel`, which signals when its socket or
// the folder itself goes; -1 when no watch can be had.
int watchChannel(int channel);

// Whether the channel open as `channel` still lies in the database with its
// socket.
bool channelIntact(int channel);

// Removes the channels of this user that no state record names and no
// process listens on: those of runs whose starter died before it recorded
// them. Called with the database lock held, so that no start is half done.
void removeAbandonedChannels();

// NotTried: the process is short of descriptors or memory, whose error the
// reply carries.
enum class ControlResult { NotConnected, NotTried, Answered, NoAnswer };

// One request over the service's channel. The peer must be the service's
// own process.
ControlResult sendControl(const QString &control, qint64 pid, DWORD code, ControlReply *reply);

// One control request from a peer of the same user: handed to the service's
// handler on this (the dispatcher's) thread, answered with the status after.
void serveControl(ServiceProcess *service, int connection);

} // namespace ZPServices

#endif // ZPCORE_PLATFORM_SERVICEMANAGER_P_H
