#ifndef ZPCORE_PLATFORM_EVENTLOG_H
#define ZPCORE_PLATFORM_EVENTLOG_H

// The event log: a text file under the platform root, one record a line
// ("EventLog/Application.log"). Part of the "advapi32" shared object.

#include "wintypes.h"

#define EVENTLOG_SUCCESS 0x0000u
#define EVENTLOG_ERROR_TYPE 0x0001u
#define EVENTLOG_WARNING_TYPE 0x0002u
#define EVENTLOG_INFORMATION_TYPE 0x0004u

extern "C" {

ZPPLATFORM_EXPORT HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName);
ZPPLATFORM_EXPORT BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                                    WORD numStrings, DWORD dataSize, LPCWSTR *strings, LPVOID rawData);
ZPPLATFORM_EXPORT BOOL DeregisterEventSource(HANDLE eventLog);

} // extern "C"

#endif // ZPCORE_PLATFORM_EVENTLOG_H
