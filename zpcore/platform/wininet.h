#ifndef ZPCORE_PLATFORM_WININET_H
#define ZPCORE_PLATFORM_WININET_H

// Internet connectivity, answered from this machine's interfaces and routes.

#include "wintypes.h"

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02

// Sets *flags to INTERNET_CONNECTION_LAN when an interface other than loopback
// is up, has its carrier and carries a default route (IPv4 or IPv6), and to
// INTERNET_CONNECTION_MODEM when that interface is point-to-point; both when
// both kinds do. Returns TRUE when any flag is set. The reserved value must be 0.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD reserved);

#endif // ZPCORE_PLATFORM_WININET_H
