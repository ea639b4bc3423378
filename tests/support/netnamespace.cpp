/*
 * Gives the process a private network by unsharing its namespace, through a new user namespace if
 * the direct way is refused, then switches the loopback on.
 */
#include "netnamespace.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ZPTest {

namespace {

bool writeFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QString enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        // Read before unshare(), since inside an unmapped user namespace these calls return the
        // overflow ids.
        const QByteArray uid = QByteArray::number(::getuid());
        const QByteArray gid = QByteArray::number(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return systemError("this machine refuses a network namespace");
        // The kernel lets an unprivileged process write gid_map only after setgroups is denied.
        writeFile("/proc/self/setgroups", "deny");
        // For uid 1000 the line "0 1000 1" maps one id: root inside is 1000 outside.
        if (!writeFile("/proc/self/uid_map", "0 " + uid + " 1") || !writeFile("/proc/self/gid_map", "0 " + gid + " 1"))
            return QStringLiteral("cannot map the user into the new user namespace");
    }
    // A new namespace starts with its loopback down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // The flags were read first so that setting IFF_UP keeps the others.
        request.ifr_flags = short(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Built before close(), which could change errno.
    const QString problem = up ? QString() : systemError("cannot bring the loopback up");
    if (fd >= 0)
        ::close(fd);
    return problem;
}

} // namespace ZPTest
