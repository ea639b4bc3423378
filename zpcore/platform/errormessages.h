#ifndef ZPCORE_PLATFORM_ERRORMESSAGES_H
#define ZPCORE_PLATFORM_ERRORMESSAGES_H

// The system's message table: the texts Windows gives for the error codes
// that the platform's functions return. Part of the "kernel32" shared object.

#include "wintypes.h"

#include <cstdarg>

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u

#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_MR_MID_NOT_FOUND 317L

extern "C" {

// The text of the system message `messageId` (with its closing "\r\n", as on
// Windows) into `buffer` of `size` characters, or into memory for LocalFree
// whose address goes to `buffer` with FORMAT_MESSAGE_ALLOCATE_BUFFER. Only
// FORMAT_MESSAGE_FROM_SYSTEM is known, and inserts are left as they are. The
// number of characters written, without the terminating zero; 0 with
// ERROR_MR_MID_NOT_FOUND for a code the table does not hold.
ZPPLATFORM_EXPORT DWORD FormatMessageW(DWORD flags, const void *source, DWORD messageId, DWORD languageId,
                                       LPWSTR buffer, DWORD size, va_list *arguments);

} // extern "C"

#endif // ZPCORE_PLATFORM_ERRORMESSAGES_H
