// The service manager's control channel: the socket over which a service's process takes its controls.

#include "servicemanager_p.h"
#include "platformroot.h"
#include "savefile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZPServices {

namespace {

// Bounds each wait on its own, not a whole exchange: sendControl waits up to this long for the
// reply's first byte, and readFully then starts a new deadline of the same length.
const int controlTimeoutMs = 30000;

// The socket in a channel's folder, named through the folder's descriptor:
// nothing on the way is followed, and the name stays short.
sockaddr_un channelAddress(int folder, socklen_t *length)
{
    // The zeroed structure supplies the terminator that memcpy leaves out and that the returned
    // length counts with its + 1. For descriptor 7 the path is "/proc/self/fd/7/" and the socket's
    // name, so `folder` must stay open until bind or connect has resolved it.
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(folder) + '/' + channelSocket;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return address;
}

// A hangup or an error also counts as readable, and the recv that follows reports it. The test for
// a positive timeout matters, because poll takes a negative one as a wait without end.
bool waitReadable(int fd, int timeoutMs)
{
    pollfd pfd = {fd, POLLIN, 0};
    return timeoutMs > 0 && ::poll(&pfd, 1, timeoutMs) > 0;
}

// Reads what is there at once and waits only for what is still missing.
bool readFully(int fd, void *data, std::size_t size, int timeoutMs)
{
    auto *bytes = static_cast<char *>(data);
    // One deadline covers all the pieces: if the first part takes 12000 of 30000 ms, 18000 are
    // left for the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t got = ::recv(fd, bytes, size, MSG_DONTWAIT);
        if (got > 0) {
            bytes += got;
            size -= std::size_t(got);
            continue;
        }
        // Zero means that the peer closed before `size` bytes had come, which is a failure here
        // even when some of them arrived.
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (!waitReadable(fd, int(left)))
            return false;
    }
    return true;
}

// A short count is a failure and the rest is not sent. MSG_NOSIGNAL turns a peer that has gone
// into an error return, where SIGPIPE would by default end the process.
bool writeFully(int fd, const void *data, std::size_t size)
{
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}

// Whether a process listens on the channel open as `folder`: a connection
// that is taken, or would be once the backlog drains.
bool channelInUse(int folder)
{
    // The socket does not block, so a full backlog fails at once with EAGAIN and counts as in use.
    // Only a refused connection or a missing socket proves that nobody listens; any other failure
    // reads as in use, which keeps the folder.
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd() < 0)
        return true;
    socklen_t length;
    const sockaddr_un address = channelAddress(folder, &length);
    return ::connect(fd.fd(), reinterpret_cast<const sockaddr *>(&address), length) == 0
        || (errno != ECONNREFUSED && errno != ENOENT);
}

// The launches that the database's state records name, whatever their
// state; false when the folder or a record cannot be read, as then nothing
// is known to be abandoned.
bool recordedLaunches(int folder, std::set<QByteArray> *launches, std::set<QByteArray> *channels)
{
    // closedir closes the descriptor it works on, so the listing gets a duplicate and the caller
    // keeps its own. Both share one read position, hence the rewind before reading.
    const int listingFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *listing = listingFd >= 0 ? ::fdopendir(listingFd) : nullptr;
    if (!listing) {
        if (listingFd >= 0)
            ::close(listingFd);
        return false;
    }
    ::rewinddir(listing);
    bool complete = true;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *item = ::readdir(listing);
        if (!item) {
            complete = errno == 0;
            break;
        }
        const QByteArray name(item->d_name);
        if (name.endsWith(".channel")) {
            channels->insert(name);
            continue;
        }
        if (!name.endsWith(".state"))
            continue;
        // Damaged records count too: the launch is all that is needed.
        const Descriptor file(ZPPlatform::openFileAt(folder, name.constData(), O_RDONLY));
        StateRecord state;
        if (file.fd() < 0) {
            // A record removed since it was listed names no launch any more, so the listing still
            // counts as complete.
            if (errno == ENOENT)
                continue;
            complete = false;
            break;
        }
        if (::pread(file.fd(), &state, sizeof state, 0) == ssize_t(sizeof state)
            && std::memchr(state.launch, 0, sizeof state.launch))
            launches->insert(QByteArray(state.launch));
    }
    ::closedir(listing);
    return complete;
}

// Zero means that the control needs no accept bit, as for SERVICE_CONTROL_INTERROGATE and the
// user-defined codes; serveControl then skips that check.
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

} // namespace

// StartServiceCtrlDispatcherW sets this before it starts the service's main thread, so that the
// handler registration and the status reports made there find it. A dispatcher call that finds it
// set is refused.
std::atomic<ServiceProcess *> currentService{nullptr};

int listenOnChannel(const QString &launch)
{
    // The folder must belong to this user and be closed to everyone else: mode 0700 passes, while
    // 0750 leaves 050 under the mask and is refused.
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(channelName(launch)), false));
    struct stat info;
    if (channel.fd() < 0 || ::fstat(channel.fd(), &info) != 0 || info.st_uid != ::geteuid()
        || (info.st_mode & 077))
        return -1;
    // The caller owns the returned listener. The dispatcher serves one connection at a time, and
    // others wait in the backlog.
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

int watchChannel(int channel)
{
    // Non-blocking, because the dispatcher reads events until none are left. An event only says
    // that something changed; channelIntact decides whether the channel is gone.
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(channel);
    if (fd >= 0 && ::inotify_add_watch(fd, path.constData(),
                                       IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool channelIntact(int channel)
{
    // Only what is seen gone is gone: a look that fails says nothing.
    struct stat info;
    if (::fstat(channel, &info) != 0)
        return true;
    // The open descriptor keeps a removed folder reachable, but its link count drops to zero.
    if (info.st_nlink == 0)
        return false;
    if (::fstatat(channel, channelSocket, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno != ENOENT;
    return S_ISSOCK(info.st_mode);
}

// StartServiceW calls this under the database lock, before it makes the folder of its own run. A
// folder goes only if no state record names its launch, this user owns it and nobody listens in
// it.
void removeAbandonedChannels()
{
    const Descriptor folder(openDatabaseFolder(false));
    std::set<QByteArray> launches;
    std::set<QByteArray> channels;
    if (folder.fd() < 0 || !recordedLaunches(folder.fd(), &launches, &channels))
        return;
    for (const QByteArray &name : channels) {
        // Runs are marked in hexadecimal digits: any other name is not a run's.
        const QByteArray launch = name.left(name.size() - int(sizeof ".channel") + 1);
        // sizeof counts the terminator, so it is 9 here: "ab12.channel" has 12 characters, and 12
        // - 9 + 1 leaves the 4 of "ab12". The test for empty is needed because all_of accepts an
        // empty range.
        const bool runMark = !launch.isEmpty() && std::all_of(launch.begin(), launch.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        });
        if (!runMark || launches.count(launch))
            continue;
        const QString channelFolder = channelName(QString::fromLatin1(launch));
        const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(channelFolder), false));
        struct stat info;
        if (channel.fd() < 0 || ::fstat(channel.fd(), &info) != 0 || info.st_uid != ::geteuid()
            || channelInUse(channel.fd()))
            continue;
        removeChannel(QString::fromLatin1(launch));
    }
}

// ControlService reads the database and tries again only on NotConnected, when no code has been
// sent. NoAnswer must stay distinct, since the service may already have acted on the control.
ControlResult sendControl(const QString &control, qint64 pid, DWORD code, ControlReply *reply)
{
    // Out of descriptors or memory, the channel cannot be tried at all.
    const auto notTried = [reply] {
        if (!ZPPlatform::isShortOfResources(errno))
            return ControlResult::NotConnected;
        reply->error = ZPPlatform::errorFromErrno(errno);
        return ControlResult::NotTried;
    };
    const Descriptor channel(ZPPlatform::openFolderBelowRoot(databasePath(control), false));
    if (channel.fd() < 0)
        return notTried();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return notTried();
    socklen_t length;
    const sockaddr_un address = channelAddress(channel.fd(), &length);
    // The credentials are those of the process that listens. Comparing its id with the recorded
    // one comes before sending, so another process on the channel is never given the control.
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

void serveControl(ServiceProcess *service, int connection)
{
    // Only the same user or root is served. Others get no reply: the caller closes the connection,
    // which sendControl reports as NoAnswer.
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
        // Handler and status are copied together under the mutex, so the checks below judge one
        // consistent state.
        std::lock_guard<std::mutex> lock(service->mutex);
        handler = service->handler;
        reply.status = service->status;
    }
    const DWORD state = reply.status.dwCurrentState;
    const DWORD needed = acceptedFor(control);
    // An interrogation passes in the pending and stopped states, but still needs a handler. A
    // pause sent to a service that accepts only SERVICE_ACCEPT_STOP fails the second test with
    // ERROR_INVALID_SERVICE_CONTROL.
    if (!handler || (control != SERVICE_CONTROL_INTERROGATE
                     && (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING
                         || state == SERVICE_STOPPED)))
        reply.error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    else if (needed && !(reply.status.dwControlsAccepted & needed))
        reply.error = ERROR_INVALID_SERVICE_CONTROL;
    if (reply.error == ERROR_SUCCESS) {
        // Called without the mutex, because a handler usually calls SetServiceStatus, which locks
        // it too. The status is read again afterwards so that the reply shows what the handler
        // reported.
        handler(control);
        std::lock_guard<std::mutex> lock(service->mutex);
        reply.status = service->status;
    }
    // A refusal is sent as well, with the current status, which ControlService hands to its caller
    // before it fails.
    writeFully(connection, &reply, sizeof reply);
}

} // namespace ZPServices
