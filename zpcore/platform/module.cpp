// Modules: the running program's path, and kernel32's functions by name.

#include "module.h"
#include "sysinfo.h"

#include <QtCore/QFile>
#include <QtCore/QString>

#include <climits>
#include <string>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

const DWORD errorProcNotFound = 127;

// A marker value rather than a loaded object's base: GetModuleHandleW hands it out and
// GetProcAddress only compares against it.
const HMODULE kernel32 = reinterpret_cast<HMODULE>(ULONG_PTR(0x7ff00000u));

// The program's own path; empty when it cannot be read.
QString programPath()
{
    // readlink directly: the settings accessors ask for the program's folder
    // on every call, and QFile's link resolution costs twice as much.
    char target[PATH_MAX];
    const ssize_t targetLength = readlink("/proc/self/exe", target, sizeof target);
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // shortened path and counts as unreadable.
    const bool complete = targetLength > 0 && targetLength < ssize_t(sizeof target);
    return complete ? QFile::decodeName(QByteArray(target, int(targetLength))) : QString();
}

// The file of a module that GetModuleHandleExW gave; empty for any other value.
QString moduleFilePath(HMODULE module)
{
    Dl_info info;
    // dladdr accepts any address inside an object; comparing the base rejects pointers into its
    // middle.
    if (!dladdr(module, &info) || info.dli_fbase != module)
        return QString();
    Dl_info program;
    // The program headers lie in the main program's own image, so their base tells whether the
    // module is the program. Its dli_fname may be just argv[0], hence programPath.
    const void *programHeaders = reinterpret_cast<const void *>(getauxval(AT_PHDR));
    if (dladdr(programHeaders, &program) && program.dli_fbase == module)
        return programPath();
    return info.dli_fname ? QFile::decodeName(info.dli_fname) : QString();
}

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
    // A foreign module and an unknown function name end in the same error.
    if (module == kernel32) {
        if (const FARPROC function = ZPPlatform::kernel32Export(procName))
            return function;
    }
    SetLastError(errorProcNotFound);
    return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE *module)
{
    const DWORD fromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    // The match is exact: 0x4 and 0x2 must both be set, so flags of 6 pass and 4 alone fails.
    if (!module || flags != fromAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dl_info info;
    // The name is used as an address here, never read as text.
    if (!dladdr(moduleName, &info) || !info.dli_fbase) {
        *module = nullptr;
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    const QString path = module ? moduleFilePath(module) : programPath();
    // Checked before the buffer, so a bad handle is reported even when no buffer is given.
    if (module && path.isEmpty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.isEmpty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const std::wstring text = path.toStdWString();
    // The terminator needs a place too: a path of 10 characters fits a size of 11, while a size of
    // 10 stores 9 and returns 10. A result equal to size therefore means a cut path.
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
