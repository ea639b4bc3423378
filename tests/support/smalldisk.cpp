/*
 * Mounts a tmpfs of a chosen size on a temporary folder, fills it on demand with one filler file
 * and detaches it at the end. A constructor that cannot mount leaves a reason in m_skipReason and
 * m_mounted false, so callers check isMounted() before fill(). The platform root variable is
 * changed only by makePlatformRoot() and put back by the destructor.
 */
#include "smalldisk.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace ZPTest {

namespace {

const char fillerName[] = "/.filler";

} // namespace

SmallDisk::SmallDisk(qint64 bytes)
{
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("Mounting a small file system to fill needs root");
        return;
    }
    if (!m_dir.isValid()) {
        m_skipReason = QStringLiteral("No temporary folder to mount on");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("zpcore-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData())
            != 0) {
        m_skipReason = QStringLiteral("The machine refuses to mount a tmpfs: %1").arg(QString::fromLocal8Bit(
            std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    if (m_isPlatformRoot)
        qputenv("ZPCORE_PLATFORM_ROOT", m_previousRoot);
    // Detached, so that a file a process still holds open cannot keep it.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallDisk::makePlatformRoot()
{
    // Saved on the first call only; a second call would otherwise record this disk as the previous
    // root.
    if (!m_isPlatformRoot)
        m_previousRoot = qgetenv("ZPCORE_PLATFORM_ROOT");
    m_isPlatformRoot = true;
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(m_dir.path()));
}

bool SmallDisk::fill()
{
    const QByteArray path = QFile::encodeName(m_dir.path()) + fillerName;
    // Appending lets a later fill() go on from an existing filler and take space freed since.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'x');
    ssize_t n = 0;
    // A short write is no end yet: the next one takes what is left or fails.
    while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
    }
    // Only ENOSPC counts as full; another error, or a write of 0 bytes, gives false.
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallDisk::release()
{
    ::unlink((QFile::encodeName(m_dir.path()) + fillerName).constData());
}

} // namespace ZPTest
