#ifndef ZPCORE_PLATFORM_PROCESS_P_H
#define ZPCORE_PLATFORM_PROCESS_P_H

// The table of kernel handles (processes, snapshots, tokens) that the
// process and security functions share.

#include "wintypes.h"

#include <QtCore/QByteArray>

#include <atomic>
#include <memory>

namespace ZPPlatform {

// GetCurrentProcess's pseudo-handle.
const HANDLE currentProcess = reinterpret_cast<HANDLE>(ULONG_PTR(-1));

struct KernelObject
{
    virtual ~KernelObject() = default;
};

HANDLE addHandle(std::shared_ptr<KernelObject> object);
// The object of a handle; null for an unknown one.
std::shared_ptr<KernelObject> kernelObject(HANDLE handle);

template <typename T>
std::shared_ptr<T> objectOf(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(kernelObject(handle));
}

// The object of a handle opened with the right; null, with the last error set, otherwise.
template <typename T>
std::shared_ptr<T> objectWithRight(HANDLE handle, DWORD right)
{
    auto object = objectOf<T>(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(object->access & right)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object;
}

// A file of process `pid`'s /proc folder; false with errno set when it
// cannot be read. A process that has ended reads as ENOENT, ESRCH or empty.
ZPPLATFORM_EXPORT bool readProcessFile(qint64 pid, const char *name, QByteArray *content);

// Whether a failed look at a process (an errno value) says that it has gone;
// any other failure (out of descriptors or memory) says nothing about it.
ZPPLATFORM_EXPORT bool isProcessGone(int error);

// CloseHandle for the handles of processes, snapshots and tokens; false
// for a handle that is none of these.
bool closeObjectHandle(HANDLE object);
// WaitForSingleObject for a process's handle; false for a handle that is
// no process's.
bool waitForProcess(HANDLE object, DWORD milliseconds, DWORD *result);

// SeDebugPrivilege as the process token has it; enabled by AdjustTokenPrivileges.
extern std::atomic<bool> debugPrivilegeEnabled;

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_PROCESS_P_H
