#include "platformroot.h"
#include "wintypes.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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

QString platformRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ZPCORE_PLATFORM_ROOT");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());

    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/zpcore/platform"));
}

QString platformPath(const QString &relativePath)
{
    const QString path = platformRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

namespace {

// The components of `path` below the root, or false when it is not below it.
bool componentsBelowRoot(const QByteArray &path, QList<QByteArray> *components)
{
    const QByteArray root = QFile::encodeName(platformRoot());
    if (!path.startsWith(root) || (path.size() > root.size() && path.at(root.size()) != '/'))
        return false;
    for (const QByteArray &component : path.mid(root.size()).split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        if (component == "..")
            return false;
        components->append(component);
    }
    return true;
}

int openRoot(bool create)
{
    const QString root = platformRoot();
    if (create)
        QDir().mkpath(root);
    return ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

int walkFolders(const QList<QByteArray> &components, int count, bool create)
{
    int fd = openRoot(create);
    for (int i = 0; fd >= 0 && i < count; ++i)
        fd = enterFolder(fd, components.at(i), create);
    return fd;
}

} // namespace

int openFolderBelowRoot(const QByteArray &path, bool create)
{
    QList<QByteArray> components;
    if (!componentsBelowRoot(path, &components)) {
        errno = EINVAL;
        return -1;
    }
    return walkFolders(components, components.size(), create);
}

int openFileBelowRoot(const QByteArray &path, int flags, mode_t mode)
{
    QList<QByteArray> components;
    if (!componentsBelowRoot(path, &components) || components.isEmpty()) {
        errno = EINVAL;
        return -1;
    }
    const int parent = walkFolders(components, components.size() - 1, flags & O_CREAT);
    if (parent < 0)
        return -1;
    const int fd = openFileAt(parent, components.last().constData(), flags, mode);
    const int saved = errno;
    ::close(parent);
    errno = saved;
    return fd;
}

int openFileAt(int folder, const char *name, int flags, mode_t mode)
{
    const int fd = ::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == ENXIO)
            errno = EINVAL; // a FIFO without a reader
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (!(flags & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace ZPPlatform
