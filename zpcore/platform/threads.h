#ifndef ZPCORE_PLATFORM_THREADS_H
#define ZPCORE_PLATFORM_THREADS_H

// Threads, waits, asynchronous procedure calls and handles. An APC queued to a
// thread runs on that thread during its next alertable wait, as on Windows.
// Exported like the rest of the kernel's stand-in, for the platform's shared
// objects and for programs that wait on what they start.

#include "process.h"
#include "wintypes.h"

#include <functional>
#include <memory>

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
typedef void (*PAPCFUNC)(ULONG_PTR parameter);
typedef void *HLOCAL;

#define WAIT_IO_COMPLETION 0x000000C0u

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

// WaitForSingleObject and CloseHandle for the handles of CreateThread.
DWORD waitForThread(HANDLE thread, DWORD milliseconds);
bool closeThreadHandle(HANDLE thread);

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_THREADS_H
