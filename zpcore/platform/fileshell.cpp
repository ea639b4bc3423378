#include "fileshell.h"
#include "platformroot.h"

#include <QtCore/QString>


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

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows"), buffer, size);
}

UINT GetSystemDirectoryW(LPWSTR buffer, UINT size)
{
    return copyFolderPath(ZPPlatform::platformRoot() + QStringLiteral("/Windows/System32"),
                          buffer, size);
}
