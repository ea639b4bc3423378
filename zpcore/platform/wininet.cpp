/*
 * Decides whether the machine is connected by joining two views of the network: the kernel's route
 * tables under /proc, and the interface flags from getifaddrs. Routes are read first, and the
 * interfaces are queried only when some default route exists. An interface counts when it appears
 * in both and its flags pass. No packet is sent, so the answer says nothing about whether a remote
 * host can be reached.
 */
#include "wininet.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QList>

#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>

namespace {

QList<QByteArray> procLines(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\n');
}

bool isUsableRoute(unsigned long flags)
{
    return (flags & RTF_UP) && !(flags & RTF_REJECT);
}

// Interfaces that carry a usable IPv4 or IPv6 default route.
QList<QByteArray> defaultRouteInterfaces()
{
    QList<QByteArray> interfaces;

    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hex, host order)
    const QList<QByteArray> ipv4 = procLines("/proc/net/route");
    for (int i = 1; i < ipv4.size(); ++i) {
        const QList<QByteArray> fields = ipv4.at(i).simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool ok = false;
        const unsigned long flags = fields.at(3).toULong(&ok, 16);
        // A default route has both destination and mask 0; a destination of 0 with another mask
        // covers only part of the addresses.
        if (ok && fields.at(1).toULong(nullptr, 16) == 0 && fields.at(7).toULong(nullptr, 16) == 0
            && isUsableRoute(flags))
            interfaces.append(fields.at(0));
    }

    // Destination PrefixLength Source SourcePrefixLength NextHop Metric RefCnt Use Flags Iface
    const QList<QByteArray> ipv6 = procLines("/proc/net/ipv6_route");
    for (const QByteArray &line : ipv6) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        bool ok = false;
        const unsigned long flags = fields.at(8).toULong(&ok, 16);
        // The IPv6 destination is 32 hex digits, too long for an integer, so it is tested for
        // being all zeros as text.
        if (ok && fields.at(0).count('0') == fields.at(0).size() && fields.at(1).toInt(nullptr, 16) == 0
            && isUsableRoute(flags))
            interfaces.append(fields.at(9));
    }
    return interfaces;
}

// Interface name to its flags, with IFF_RUNNING as the kernel reports it.
QHash<QByteArray, unsigned int> interfaceFlags()
{
    QHash<QByteArray, unsigned int> flags;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return flags;
    // An interface is listed once per address; the repeated inserts just overwrite the same name's
    // entry.
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next)
        flags.insert(QByteArray(entry->ifa_name), entry->ifa_flags);
    freeifaddrs(list);
    return flags;
}

} // namespace

BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved)
{
    if (reserved != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    DWORD state = 0;
    const QList<QByteArray> routed = defaultRouteInterfaces();
    if (!routed.isEmpty()) {
        const QHash<QByteArray, unsigned int> interfaces = interfaceFlags();
        for (const QByteArray &name : routed) {
            // A name that is not in the table gives 0, which fails the IFF_UP test and is skipped.
            const unsigned int interfaceState = interfaces.value(name);
            if (!(interfaceState & IFF_UP) || !(interfaceState & IFF_RUNNING) || (interfaceState & IFF_LOOPBACK))
                continue;
            state |= (interfaceState & IFF_POINTOPOINT) ? INTERNET_CONNECTION_MODEM : INTERNET_CONNECTION_LAN;
        }
    }

    // The caller may pass null when only the return value matters.
    if (flags)
        *flags = state;
    SetLastError(ERROR_SUCCESS);
    return state != 0 ? TRUE : FALSE;
}
