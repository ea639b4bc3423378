#include "fileshell.h"
#include "platformroot.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <climits>
#include <unistd.h>

namespace {

// Copies text into a Windows-style buffer: the length without the terminator
// when it fits, else the size needed.
UINT copyFolderPath(const QString &path, LPWSTR buffer, UINT size)
{
    const std::wstring text = path.toStdWString();
    const UINT needed = UINT(text.size()) + 1;
    if (!buffer || size < needed)
        return needed;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return UINT(text.size());
}

} // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // readlink directly: the settings accessors ask for the program's folder
    // on every call, and QFile's link resolution costs twice as much.
    char target[PATH_MAX];
    const ssize_t targetLength = readlink("/proc/self/exe", target, sizeof target);
    const bool complete = targetLength > 0 && targetLength < ssize_t(sizeof target);
    const QString path = complete ? QFile::decodeName(QByteArray(target, int(targetLength))) : QString();
    if (path.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::wstring text = path.toStdWString();
    if (text.size() >= size) {
        text.copy(fileName, size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    text.copy(fileName, text.size());
    fileName[text.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return DWORD(text.size());
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows"), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows/System32"),
                          buffer, size);
}
