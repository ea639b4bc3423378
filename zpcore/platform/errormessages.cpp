/*
 * Turns Win32 error codes into English text. FormatMessageW finds the text in a fixed table,
 * widens it, adds a line end and writes it either to the caller's buffer or to a newly allocated
 * one. A return of 0 means failure, with the reason left in the thread's last error.
 */
#include "errormessages.h"
#include "process.h"
#include "registry.h"
#include "security.h"
#include "servicemanager.h"
#include "shell.h"
#include "threads.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One table row. The text must stay ASCII, because FormatMessageW widens it one char at a time.
struct Message
{
    DWORD code;
    const char *text;
};

// Windows' own texts, in its order of codes.
const Message messages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    // ERROR_BAD_FORMAT, and below ERROR_INVALID_WINDOW_HANDLE, ERROR_INVALID_INDEX,
    // ERROR_RESOURCE_DATA_NOT_FOUND and ERROR_RESOURCE_TYPE_NOT_FOUND: codes of
    // the window and version resource functions, whose headers need the GUI.
    {11, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_INVALID_LEVEL, "The system call level is not correct."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or the "
     "system's memory image of the file is corrupted, or the file could not be recovered because the alternate "
     "copy or log was absent or corrupted."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_DEPENDENT_SERVICES_RUNNING, "A stop control has been sent to a service that other running services are dependent on."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_REQUEST_TIMEOUT, "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "The service process could not connect to the service controller."},
    {ERROR_PROCESS_ABORTED, "The process terminated unexpectedly."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges or groups referenced are assigned to the caller."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_FILE_CORRUPT, "The file or directory is corrupted and unreadable."},
    {1400, "Invalid window handle."},
    {1413, "Invalid index."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {1812, "The specified image file did not contain a resource section."},
    {1813, "The specified resource type cannot be found in the image file."},
};

// Scans from the top, so the first row with the code wins and the order of rows does not matter
// for the result. An unknown code gives null; ERROR_SUCCESS is an ordinary row with a text.
const char *messageText(DWORD code)
{
    for (const Message &message : messages) {
        if (message.code == code)
            return message.text;
    }
    return nullptr;
}

} // namespace

extern "C" {

// The source, language and argument parameters are unnamed and have no effect. Texts go out as
// they stand in the table, so a mark such as %1 stays in the output.
DWORD FormatMessageW(DWORD flags, const void *, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list *)
{
    // The table is the only source of texts, so a call without FORMAT_MESSAGE_FROM_SYSTEM ends
    // like one with an unknown code.
    const char *text = (flags & FORMAT_MESSAGE_FROM_SYSTEM) ? messageText(messageId) : nullptr;
    if (!buffer || !text) {
        // A null buffer is reported first, even when the code is unknown as well.
        SetLastError(!buffer ? DWORD(ERROR_INVALID_PARAMETER) : DWORD(ERROR_MR_MID_NOT_FOUND));
        return 0;
    }
    std::wstring message(text, text + std::strlen(text));
    message += L"\r\n";
    // Counted in characters, including the closing zero. "Access is denied." has 17, the line end
    // makes 19, and needed is 20.
    const std::size_t needed = message.size() + 1;
    LPWSTR target = buffer;
    // With this flag, buffer is not text space but the address of a pointer that receives the new
    // block, which then belongs to the caller. Without it, size is the room in buffer.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // The size is then the least number of characters to allocate.
        target = static_cast<LPWSTR>(ZPPlatform::localAlloc(std::max<std::size_t>(needed, size) * sizeof(WCHAR)));
        // On this path the caller's pointer has not been written.
        if (!target) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        *reinterpret_cast<LPWSTR *>(buffer) = target;
    } else if (size < needed) {
        // Nothing is cut short: for the 20 characters above, a size of 19 fails and leaves the
        // buffer untouched.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // std::wstring::copy writes no closing zero, so the next line has to.
    message.copy(target, message.size());
    target[message.size()] = 0;
    // The closing zero is left out, giving 19 in the example. The line end keeps a success from
    // ever returning 0.
    return DWORD(message.size());
}

} // extern "C"
