#include "savefile.h"
#include "platformroot.h"

#include <QtCore/QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZPPlatform {

namespace {

// "<name>.<pid>.<n>": the pid of the process that made it, or 0.
qint64 writerOf(const char *entry, const QByteArray &name)
{
    if (std::strncmp(entry, name.constData(), size_t(name.size())) != 0 || entry[name.size()] != '.')
        return 0;
    const QList<QByteArray> numbers = QByteArray(entry + name.size() + 1).split('.');
    if (numbers.size() != 2 || numbers.at(0).isEmpty() || numbers.at(1).isEmpty())
        return 0;
    for (const QByteArray &number : numbers) {
        if (!std::all_of(number.cbegin(), number.cend(), [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
    }
    bool ok = false;
    const qint64 pid = numbers.at(0).toLongLong(&ok);
    return ok && pid > 0 && pid <= 0x7fffffff ? pid : 0;
}

// Removes the temporaries of `name` whose writer has ended (killed before it
// could remove them). A process of another user counts as alive.
void removeLeftovers(int folder, const QByteArray &name)
{
    const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // The copy shares its position with the caller's descriptor, which an
    // earlier listing left at the end.
    ::rewinddir(dir);
    const qint64 self = ::getpid();
    while (const dirent *entry = ::readdir(dir)) {
        const qint64 pid = writerOf(entry->d_name, name);
        if (pid > 0 && pid != self && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(dir);
}

bool writeAll(int fd, const QByteArray &content)
{
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// A file in `folder` that has no name yet; -1 with EOPNOTSUPP where the file
// system (or an older kernel, which says EISDIR) cannot make one.
int openUnnamed(int folder)
{
    const int fd = ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EISDIR || errno == EINVAL))
        errno = EOPNOTSUPP;
    return fd;
}

// Gives the unnamed file `fd` the name `temporary` in `folder`.
bool linkUnnamed(int fd, int folder, const QByteArray &temporary)
{
    // Naming a descriptor directly needs a privilege; its /proc entry does not.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const auto link = [&] {
        return ::linkat(fd, "", folder, temporary.constData(), AT_EMPTY_PATH) == 0
            || (errno != EEXIST
                && ::linkat(AT_FDCWD, self.constData(), folder, temporary.constData(), AT_SYMLINK_FOLLOW) == 0);
    };
    // A name of this process's is in use by no other writer: one found there
    // was left by an ended process that had the same pid.
    return link() || (errno == EEXIST && ::unlinkat(folder, temporary.constData(), 0) == 0 && link());
}

} // namespace

bool replaceFileAt(int folder, const char *name, const QByteArray &content)
{
    static std::atomic<unsigned> counter{0};
    const QByteArray target(name);
    const QByteArray temporary = target + '.' + QByteArray::number(qint64(::getpid())) + '.'
            + QByteArray::number(counter.fetch_add(1));
    removeLeftovers(folder, target);

    int fd = openUnnamed(folder);
    const bool unnamed = fd >= 0;
    if (!unnamed && errno == EOPNOTSUPP) {
        // Made new, so that nothing left at that name (a link, a FIFO) is opened.
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        fd = ::openat(folder, temporary.constData(), flags, 0644);
        if (fd < 0 && errno == EEXIST && ::unlinkat(folder, temporary.constData(), 0) == 0)
            fd = ::openat(folder, temporary.constData(), flags, 0644);
    }
    if (fd < 0)
        return false;
    bool named = !unnamed;
    bool done = writeAll(fd, content) && ::fsync(fd) == 0;
    if (done && unnamed)
        done = named = linkUnnamed(fd, folder, temporary);
    int error = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    // Readers take no lock: they see the old file or the new one, never a part.
    if (done && ::renameat(folder, temporary.constData(), folder, name) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        if (named)
            ::unlinkat(folder, temporary.constData(), 0);
        errno = error;
        return false;
    }
    // The rename itself reaches the disk with the folder (where the file
    // system can sync a folder at all).
    return ::fsync(folder) == 0 || errno == EINVAL;
}

bool replaceFileBelowRoot(const QByteArray &path, const QByteArray &content)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0 || slash == path.size() - 1) {
        errno = EINVAL;
        return false;
    }
    const Descriptor folder(openFolderBelowRoot(path.left(slash), true));
    return folder.fd() >= 0 && replaceFileAt(folder.fd(), path.constData() + slash + 1, content);
}

bool appendWhole(int fd, qint64 end, const QByteArray &record, bool sync)
{
    if (writeAll(fd, record) && (!sync || ::fdatasync(fd) == 0))
        return true;
    const int error = errno;
    // Readers take whole records only: the part that got in goes.
    if (::ftruncate(fd, end) != 0)
        qWarning("a record cut short by a failed write stays in its file");
    errno = error;
    return false;
}

DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NO_SYSTEM_RESOURCES;
    default:
        return ERROR_ACCESS_DENIED;
    }
}

bool isShortOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

} // namespace ZPPlatform
