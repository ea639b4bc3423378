#ifndef ZPCORE_PLATFORM_THREADS_H
#define ZPCORE_PLATFORM_THREADS_H

// Threads, waits, asynchronous procedure calls and handles. An APC queued to a
// thread runs on that thread during its next alertable wait, as on Windows.
// Exported like the rest of the kernel's stand-in, for the platform's shared
// objects and for programs that wait on what they start.

#include "wintypes.h"

#include <functional>
#include <memory>

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef void (*PAPCFUNC)(ULONG_PTR parameter);
typedef void *HLOCAL;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(ULONG_PTR(-1)))
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

// Processes and threads; WAIT_OBJECT_0 once it has ended.
ZPPLATFORM_EXPORT BOOL CloseHandle(HANDLE object);
ZPPLATFORM_EXPORT DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

ZPPLATFORM_EXPORT HANDLE CreateThread(void *threadAttributes, std::size_t stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
ZPPLATFORM_EXPORT DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data);
ZPPLATFORM_EXPORT DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// Frees memory that a platform call allocated for its caller.
ZPPLATFORM_EXPORT HLOCAL LocalFree(HLOCAL memory);

namespace ZPPlatform {

class ApcQueue;
using ApcTarget = std::shared_ptr<ApcQueue>;

// The calling thread's queue, for calls that deliver their results as APCs
// to the thread that asked for them.
ZPPLATFORM_EXPORT ApcTarget currentApcTarget();
ZPPLATFORM_EXPORT void queueApc(const ApcTarget &target, std::function<void()> call);

// Memory that LocalFree releases.
ZPPLATFORM_EXPORT HLOCAL localAlloc(std::size_t size);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_THREADS_H
