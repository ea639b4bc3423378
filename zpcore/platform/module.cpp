// Modules: the running program's path, and kernel32's functions by name.

#include "module.h"
#include "sysinfo.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <climits>
#include <unistd.h>

namespace {

const DWORD errorProcNotFound = 127;

const HMODULE kernel32 = reinterpret_cast<HMODULE>(ULONG_PTR(0x7ff00000u));

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    const QString name = moduleName ? QString::fromWCharArray(moduleName) : QString();
    if (name.compare(QLatin1String("kernel32.dll"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("kernel32"), Qt::CaseInsensitive) == 0)
        return kernel32;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char *procName)
{
    if (module == kernel32) {
        if (const FARPROC function = ZPPlatform::kernel32Export(procName))
            return function;
    }
    SetLastError(errorProcNotFound);
    return nullptr;
}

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
