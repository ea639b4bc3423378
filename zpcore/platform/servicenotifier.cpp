// The service manager's notifier: one thread a process delivers the changes that handles wait for.

#include "servicemanager_p.h"

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ZPServices {

namespace {

// Allocates the name with room for two closing zeros, so "abc" takes five characters. The copy
// writes the text alone, so both zeros have to come from the allocation. A failed allocation gives
// null.
LPWSTR serviceNameList(const QString &name)
{
    const std::wstring text = toWide(name);
    auto *list = static_cast<LPWSTR>(ZPPlatform::localAlloc((text.size() + 2) * sizeof(WCHAR)));
    if (list)
        text.copy(list, text.size());
    return list;
}

// Delivers the handle's next journal record that its mask asks for. Called
// with the notifier's mutex held, which guards the handles' offsets.
bool deliverFromJournal(const Registration &registration)
{
    ScObject *handle = registration.handle;
    const DWORD mask = registration.mask;
    JournalRecord record;
    // A manager handle matches only creations and deletions, of whatever service; a service handle
    // matches only state changes and pending deletions recorded under its own name.
    const auto wanted = [handle, mask](const JournalRecord &r) {
        if (handle->manager)
            return (r.kind == 'C' && (mask & SERVICE_NOTIFY_CREATED))
                || (r.kind == 'D' && (mask & SERVICE_NOTIFY_DELETED));
        if (!sameName(r.name, handle->name))
            return false;
        return (r.kind == 'S' && (mask & stateBit(r.state)))
            || (r.kind == 'P' && (mask & SERVICE_NOTIFY_DELETE_PENDING));
    };
    // The offset moves past the records that do not match too, so a change the mask leaves out now
    // is not found by a later registration of the same handle.
    if (!nextJournalRecord(&handle->journalOffset, wanted, &record))
        return false;
    switch (record.kind) {
    case 'C':
        // The leading slash tells a created name from a deleted one, which is delivered bare.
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

} // namespace

// Tells an answer about a service, which may be that it does not exist, from a failure for want of
// resources that says nothing about it.
bool lookedAt(DWORD error)
{
    return error != ERROR_TOO_MANY_OPEN_FILES && error != ERROR_NO_SYSTEM_RESOURCES;
}

// Maps a state to its notification bit: SERVICE_STOPPED (1) gives 1, SERVICE_RUNNING (4) gives 8.
// Anything out of range gives 0, which no mask matches.
DWORD stateBit(DWORD state)
{
    return state >= SERVICE_STOPPED && state <= SERVICE_PAUSED ? 1u << (state - 1) : 0;
}

// Fills the caller's buffer, then queues the callback to the registering thread. The buffer is
// passed on by pointer, so it must stay valid until that callback has run.
void deliver(const Registration &registration, DWORD triggered, DWORD state, const QString &names)
{
    PSERVICE_NOTIFYW buffer = registration.buffer;
    buffer->dwNotificationStatus = ERROR_SUCCESS;
    std::memset(&buffer->ServiceStatus, 0, sizeof buffer->ServiceStatus);
    buffer->ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    buffer->ServiceStatus.dwCurrentState = state;
    buffer->dwNotificationTriggered = triggered;
    // A null string leaves the list pointer null; the state changes and pending deletions pass
    // one.
    buffer->pszServiceNames = names.isNull() ? nullptr : serviceNameList(names);
    const PFN_SC_NOTIFY_CALLBACK callback = buffer->pfnNotifyCallback;
    ZPPlatform::queueApc(registration.target, [callback, buffer] { callback(buffer); });
}

// Never destroyed, because the detached thread goes on using it until the process ends.
Notifier &Notifier::instance()
{
    static Notifier *notifier = new Notifier;
    return *notifier;
}

void Notifier::ensureRunning()
{
    if (m_started)
        return;
    m_started = true;
    std::thread([this] { run(); }).detach();
}

// Takes no lock, unlike cancel(): the caller must hold the mutex, which guards the pending list
// and the journal offsets. A handle has one registration at most, so a new one replaces the old.
void Notifier::add(const Registration &registration)
{
    removePending(registration.handle);
    ensureRunning();
    // Changes recorded since the handle's last delivery are served at once. Only without one does
    // the registration wait, and the wake makes the thread take it into account.
    if (!deliverFromJournal(registration)) {
        m_pending.push_back(registration);
        wake();
    }
}

// Drops the waiting registration only; a callback already queued still runs.
void Notifier::cancel(ScObject *handle)
{
    std::lock_guard<std::mutex> lock(mutex);
    removePending(handle);
}

void Notifier::removePending(ScObject *handle)
{
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->handle == handle)
            it = m_pending.erase(it);
        else
            ++it;
    }
}

Notifier::Notifier()
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void Notifier::wake()
{
    const quint64 one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0)
        qCWarning(lcServices, "service notifier: cannot wake");
}

void Notifier::run()
{
    // Made first, so that it can be watched.
    const int folder = openDatabaseFolder(true);
    if (folder >= 0)
        ::close(folder);
    const int inotifyFd = watchServicesFolder();
    std::map<QString, std::pair<qint64, int>> processes;
    // A process that could not be looked at (out of descriptors or memory)
    // is looked at again after a while, whether or not it has ended.
    bool lookAgain = false;
    for (;;) {
        // Slots 0 and 1 are fixed; the processes follow from slot 2 in map order, which the loop
        // after the poll relies on.
        std::vector<pollfd> fds = {{m_wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}};
        // The descriptor of an ended process stays readable, so polling it while it cannot be
        // looked at would return at once, over and over. A timed wait replaces it.
        if (!lookAgain) {
            for (const auto &process : processes)
                fds.push_back({process.second.second, POLLIN, 0});
        }
        ::poll(fds.data(), nfds_t(fds.size()), inotifyFd >= 0 && !lookAgain ? -1 : unwatchedIntervalMs);
        // Both descriptors are emptied before anything is read, so a change that comes during the
        // work below wakes the next poll.
        quint64 counter;
        while (::read(m_wakeFd, &counter, sizeof counter) > 0) {
        }
        char buffer[4096];
        while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
        }
        bool looked = true;
        std::size_t index = 2;
        // Looking at an ended process marks its service stopped and journals that, so the pass
        // below can already deliver it. After a failed look each process is looked at, whatever
        // its descriptor says.
        for (const auto &process : processes) {
            if (!lookAgain && !fds[index++].revents)
                continue;
            DatabaseLock databaseLock;
            Entry entry;
            if (!lookedAt(databaseLock.readCurrentEntry(process.first, &entry)))
                looked = false;
        }
        lookAgain = !looked;

        std::set<QString> watched;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                if (deliverFromJournal(*it)) {
                    it = m_pending.erase(it);
                } else {
                    // Only handles of a service need its process watched; what a manager handle
                    // waits for comes from the journal.
                    if (!it->handle->manager)
                        watched.insert(it->handle->key);
                    ++it;
                }
            }
        }
        if (!updateProcesses(watched, &processes))
            lookAgain = true;
    }
}

// Keeps a process descriptor for each running service that a
// registration waits on, so that its end is noticed without polling. False
// when a service or its process could not be looked at: what was known of it
// is kept.
bool Notifier::updateProcesses(const std::set<QString> &watched,
                               std::map<QString, std::pair<qint64, int>> *processes)
{
    std::map<QString, std::pair<qint64, int>> next;
    bool complete = true;
    for (const QString &key : watched) {
        Entry entry;
        DWORD error;
        {
            DatabaseLock databaseLock;
            error = databaseLock.readCurrentEntry(key, &entry);
        }
        const auto known = processes->find(key);
        const bool looked = lookedAt(error);
        // The same pid keeps its descriptor, and so does a service that could not be looked at.
        if (!looked || (error == ERROR_SUCCESS && known != processes->end() && known->second.first == entry.pid)) {
            complete = complete && looked;
            if (known != processes->end()) {
                next[key] = known->second;
                // Taken out of the old map, so that the closing loop below spares the descriptor
                // now held by the new one.
                processes->erase(known);
            }
            continue;
        }
        if (error != ERROR_SUCCESS || entry.status.dwCurrentState == SERVICE_STOPPED)
            continue;
        // One that has just ended is marked stopped by the next look.
        const int fd = openPidFd(entry.pid);
        if (fd >= 0)
            next[key] = {entry.pid, fd};
        else
            complete = false;
    }
    // What is left belongs to services that are no longer watched, have stopped or run under
    // another pid.
    for (const auto &process : *processes)
        ::close(process.second.second);
    processes->swap(next);
    return complete;
}

} // namespace ZPServices
