#ifndef ZPCORE_PLATFORM_CLOCK_H
#define ZPCORE_PLATFORM_CLOCK_H

// The local time of the simulated machine: this machine's clock plus an
// offset kept in "System/clock" below the platform root. SetLocalTime moves
// the offset, never this machine's clock, and needs the right to change the
// system time, which only an administrator holds.

#include "wintypes.h"

typedef struct _SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Exported so that tests and tools can read the machine's time.
ZPPLATFORM_EXPORT void GetLocalTime(LPSYSTEMTIME time);
ZPPLATFORM_EXPORT BOOL SetLocalTime(const SYSTEMTIME *time);

#endif // ZPCORE_PLATFORM_CLOCK_H
