#ifndef ZPCORE_PLATFORM_PLATFORMROOT_H
#define ZPCORE_PLATFORM_PLATFORMROOT_H

#include "wintypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <sys/types.h>
#include <unistd.h>

namespace ZPPlatform {

// The folder that holds the simulated machine state (registry, services,
// Windows folders). Taken from ZPCORE_PLATFORM_ROOT, else a per-user folder.
ZPPLATFORM_EXPORT QString platformRoot();
// The same, as the bytes of a file name.
ZPPLATFORM_EXPORT QByteArray platformRootBytes();

// A path below the platform root; the folder part is created when missing.
ZPPLATFORM_EXPORT QString platformPath(const QString &relativePath);

// The platform root is outside input: the functions below never follow a
// symbolic link below it, never block on a FIFO or device, and open only
// regular files and folders. `path` is an absolute path that names the root or
// a place below it (as platformRoot() spells it). They return a descriptor
// (O_CLOEXEC), or -1 with errno set: ELOOP for a link, EINVAL for another kind
// of file or a path outside the root.

// The folder at `path`; with `create`, missing folders on the way are made.
ZPPLATFORM_EXPORT int openFolderBelowRoot(const QByteArray &path, bool create);

// The regular file at `path`, opened with open(2)'s `flags` and `mode`. With
// O_CREAT, missing folders on the way are made. The descriptor may carry
// O_NONBLOCK, which changes nothing for a regular file.
ZPPLATFORM_EXPORT int openFileBelowRoot(const QByteArray &path, int flags, mode_t mode = 0644);

// The regular file `name` in the folder open as `folder` (a descriptor from
// the functions above), opened in the same way.
ZPPLATFORM_EXPORT int openFileAt(int folder, const char *name, int flags, mode_t mode = 0644);

// Reads the open file `fd` from `offset` to its end (1 GiB at most) into
// `content`; false on a read error.
ZPPLATFORM_EXPORT bool readFileFrom(int fd, qint64 offset, QByteArray *content);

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
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_PLATFORMROOT_H
