#include "platformroot.h"
#include "wintypes.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD errorCode)
{
    lastError = errorCode;
}

namespace ZPPlatform {

namespace {

struct Root {
    QByteArray variable, dataHome, home;
    QString folder;
    QByteArray bytes;
};

// Worked out again only when a variable it depends on changes: every open
// below the root asks for it.
const Root &currentRoot()
{
    thread_local Root cached;
    const QByteArray variable = qgetenv("ZPCORE_PLATFORM_ROOT");
    const QByteArray dataHome = variable.isEmpty() ? qgetenv("XDG_DATA_HOME") : QByteArray();
    const QByteArray home = variable.isEmpty() ? qgetenv("HOME") : QByteArray();
    // A relative root also depends on the working folder.
    const bool relative = !variable.isEmpty() && !variable.startsWith('/');
    if (!cached.folder.isEmpty() && !relative && variable == cached.variable && dataHome == cached.dataHome
            && home == cached.home)
        return cached;

    QString folder;
    if (!variable.isEmpty()) {
        folder = QDir::cleanPath(QDir(QFile::decodeName(variable)).absolutePath());
    } else {
        QString base = QFile::decodeName(dataHome);
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        folder = QDir::cleanPath(base + QStringLiteral("/zpcore/platform"));
    }
    cached = {variable, dataHome, home, folder, QFile::encodeName(folder)};
    return cached;
}

} // namespace

QString platformRoot()
{
    return currentRoot().folder;
}

QByteArray platformRootBytes()
{
    return currentRoot().bytes;
}

QString platformPath(const QString &relativePath)
{
    const QString path = platformRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

namespace {

// `fd` when it is a regular file; closed otherwise. It was opened without
// blocking, so that a FIFO could not hold the open; the flag stays, as it
// changes nothing for a regular file.
int checkedFile(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Where the part of `path` below `root` starts, or -1 when `path` does not
// name the root or a place below it (a ".." on the way counts as outside).
int belowRoot(const QByteArray &path, const QByteArray &root)
{
    if (!path.startsWith(root) || (path.size() > root.size() && path.at(root.size()) != '/'))
        return -1;
    int start = root.size();
    while (start < path.size() && path.at(start) == '/')
        ++start;
    for (int i = start; i < path.size();) {
        int end = path.indexOf('/', i);
        if (end < 0)
            end = path.size();
        if (end - i == 2 && path.at(i) == '.' && path.at(i + 1) == '.')
            return -1;
        i = end + 1;
    }
    return start;
}

// The names on the way from the root, for walking it step by step.
QList<QByteArray> components(const QByteArray &relative)
{
    QList<QByteArray> names;
    for (const QByteArray &name : relative.split('/')) {
        if (!name.isEmpty() && name != ".")
            names.append(name);
    }
    return names;
}

int openRoot(const QByteArray &root, bool create)
{
    if (create)
        QDir().mkpath(QFile::decodeName(root));
    return ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One step down from the folder `parent` (closed here) to its sub-folder.
int enterFolder(int parent, const QByteArray &name, bool create)
{
    int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        if (::mkdirat(parent, name.constData(), 0777) == 0 || errno == EEXIST)
            fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0 && errno == ENOTDIR) {
        struct stat info;
        if (::fstatat(parent, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            errno = ELOOP;
    }
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return fd;
}

int walkFolders(const QByteArray &root, const QList<QByteArray> &components, int count, bool create)
{
    int fd = openRoot(root, create);
    for (int i = 0; fd >= 0 && i < count; ++i)
        fd = enterFolder(fd, components.at(i), create);
    return fd;
}

// openat(2) that follows no symbolic link on the whole path, and with
// `beneath` never leaves `folder`; -1 with ENOSYS where the kernel cannot.
int openWithoutLinks(int folder, const char *path, int flags, mode_t mode, bool beneath)
{
    open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = quint64(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | (beneath ? RESOLVE_BENEATH : 0);
    const int fd = int(::syscall(SYS_openat2, folder, path, &how, sizeof how));
    if (fd < 0 && (errno == E2BIG || errno == EPERM))
        errno = ENOSYS; // a kernel or seccomp filter that knows the call but not its arguments
    return fd;
}

// `relative` below the root, without a link on the way: first the whole path
// at once, then, when a link was met (which may be in the root's own path,
// where links are allowed), from the root. -1 with ENOSYS where the kernel
// cannot resolve so; ENOENT lets the caller create what is missing.
int openBelowRootWithoutLinks(const QByteArray &path, const QByteArray &root, const char *relative, int flags,
                              mode_t mode)
{
    int fd = openWithoutLinks(AT_FDCWD, path.constData(), flags, mode, false);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    const int rootFd = openRoot(root, false);
    if (rootFd < 0)
        return -1;
    fd = openWithoutLinks(rootFd, relative, flags, mode, true);
    const int saved = errno;
    ::close(rootFd);
    errno = saved;
    return fd;
}

} // namespace

int openFolderBelowRoot(const QByteArray &path, bool create)
{
    const QByteArray root = platformRootBytes();
    const int start = belowRoot(path, root);
    if (start < 0) {
        errno = EINVAL;
        return -1;
    }
    if (start < path.size()) {
        const int fd = openBelowRootWithoutLinks(path, root, path.constData() + start, O_RDONLY | O_DIRECTORY, 0);
        if (fd >= 0 || (errno != ENOSYS && !(errno == ENOENT && create)))
            return fd;
    }
    const QList<QByteArray> names = components(path.mid(start));
    return walkFolders(root, names, names.size(), create);
}

int openFileBelowRoot(const QByteArray &path, int flags, mode_t mode)
{
    const QByteArray root = platformRootBytes();
    const int start = belowRoot(path, root);
    if (start < 0 || start == path.size()) {
        errno = EINVAL;
        return -1;
    }
    const int fd = openBelowRootWithoutLinks(path, root, path.constData() + start, flags | O_NONBLOCK, mode);
    if (fd >= 0)
        return checkedFile(fd);
    if (errno == ENXIO)
        errno = EINVAL; // a FIFO without a reader
    if (errno != ENOSYS && !(errno == ENOENT && (flags & O_CREAT)))
        return -1;
    const QList<QByteArray> names = components(path.mid(start));
    if (names.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const int parent = walkFolders(root, names, names.size() - 1, flags & O_CREAT);
    if (parent < 0)
        return -1;
    const int file = openFileAt(parent, names.last().constData(), flags, mode);
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return file;
}

bool readFileFrom(int fd, qint64 offset, QByteArray *content)
{
    content->resize(4096);
    qint64 done = 0;
    for (;;) {
        if (done == content->size()) {
            if (content->size() >= 0x40000000)
                return false;
            content->resize(content->size() * 2);
        }
        const size_t wanted = size_t(content->size() - done);
        const ssize_t n = ::pread(fd, content->data() + done, wanted, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += n;
        // A file reads short only at its end.
        if (size_t(n) < wanted)
            break;
    }
    content->resize(int(done));
    return true;
}

int openFileAt(int folder, const char *name, int flags, mode_t mode)
{
    const int fd = ::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ENXIO)
            errno = EINVAL; // a FIFO without a reader
        return -1;
    }
    return checkedFile(fd);
}

} // namespace ZPPlatform
