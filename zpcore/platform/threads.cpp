/*
 * Runs threads on std::thread behind Windows-style handles and delivers queued calls to them.
 * CreateThread makes a ThreadState that the handle's object and the running thread share, so
 * either may go first. QueueUserAPC finds that state through the handle and pushes to its queue,
 * which the thread empties in an alertable SleepEx. Handles are looked up in openHandles under
 * handlesMutex before use, and waits sleep on the state's own mutex and condition.
 */
#include "threads.h"
#include "process_p.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace ZPPlatform {

class ApcQueue
{
public:
    void push(std::function<void()> call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        m_ready.notify_one();
    }

    // Runs what is queued, waiting up to the time given for the first call.
    bool runQueued(DWORD milliseconds)
    {
        std::deque<std::function<void()>> calls;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto ready = [this] { return !m_calls.empty(); };
            if (milliseconds == INFINITE)
                m_ready.wait(lock, ready);
            else if (!m_ready.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
                return false;
            // Taking the whole batch lets the calls run without the mutex, so a call may push to
            // this same queue without deadlock. What it pushes stays for the next runQueued.
            calls.swap(m_calls);
        }
        for (const std::function<void()> &call : calls)
            call();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_calls;
};

} // namespace ZPPlatform

namespace {

thread_local ZPPlatform::ApcTarget threadQueue;

// The virtual destructor lets closeThreadHandle delete through the base and makes the dynamic_cast
// in threadState possible.
struct KernelObject
{
    virtual ~KernelObject() = default;
};

struct ThreadState
{
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    ZPPlatform::ApcTarget queue = std::make_shared<ZPPlatform::ApcQueue>();
};

struct ThreadObject : KernelObject
{
    std::shared_ptr<ThreadState> state;
};

// Handles the process has open, so that a stale or foreign value is refused
// instead of being dereferenced.
std::mutex handlesMutex;
std::set<KernelObject *> openHandles;

// The handle is only compared as a pointer until it is found in the set. The state is copied out
// under the lock, so closing the handle during a wait cannot free it.
std::shared_ptr<ThreadState> threadState(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(handlesMutex);
    const auto found = openHandles.find(static_cast<KernelObject *>(handle));
    const auto *object = found == openHandles.end() ? nullptr : dynamic_cast<ThreadObject *>(*found);
    return object ? object->state : nullptr;
}

DWORD waitForThread(HANDLE handle, DWORD milliseconds)
{
    const std::shared_ptr<ThreadState> state = threadState(handle);
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(state->mutex);
    // finished is never reset, so a wait begun after the thread's end returns at once, and a time
    // of 0 merely polls.
    const auto finished = [&state] { return state->finished; };
    if (milliseconds == INFINITE) {
        state->finishedChanged.wait(lock, finished);
        return WAIT_OBJECT_0;
    }
    return state->finishedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), finished)
        ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

bool closeThreadHandle(HANDLE handle)
{
    KernelObject *object = static_cast<KernelObject *>(handle);
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        // Of two threads closing one handle, only the one whose erase succeeds goes on to delete
        // the object.
        if (!openHandles.erase(object)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    delete object;
    return true;
}

} // namespace

namespace ZPPlatform {

// Threads not started by CreateThread, such as the main one, get their queue on first use.
ApcTarget currentApcTarget()
{
    if (!threadQueue)
        threadQueue = std::make_shared<ApcQueue>();
    return threadQueue;
}

// A null target drops the call. A target outlives its thread, but calls pushed after the thread
// has ended are not run.
void queueApc(const ApcTarget &target, std::function<void()> call)
{
    if (target)
        target->push(std::move(call));
}

HLOCAL localAlloc(std::size_t size)
{
    return std::calloc(1, size);
}

} // namespace ZPPlatform

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

// Nonzero creation flags are refused; attributes and stack size are ignored, and the start
// routine's return value is not kept.
HANDLE CreateThread(void *, std::size_t, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (!startAddress || creationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto *object = new ThreadObject;
    object->state = std::make_shared<ThreadState>();
    std::shared_ptr<ThreadState> state = object->state;
    std::thread([state, startAddress, parameter] {
        // Set before the routine starts, so that SleepEx on this thread empties the same queue
        // that QueueUserAPC fills through the handle.
        threadQueue = state->queue;
        startAddress(parameter);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->finished = true;
        state->finishedChanged.notify_all();
    }).detach();
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        openHandles.insert(object);
    }
    if (threadId)
        *threadId = DWORD(reinterpret_cast<std::uintptr_t>(object));
    return object;
}

// A null function is reported as an invalid handle too. Success means queued, not run.
DWORD QueueUserAPC(PAPCFUNC function, HANDLE thread, ULONG_PTR data)
{
    const std::shared_ptr<ThreadState> state = threadState(thread);
    if (!state || !function) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    state->queue->push([function, data] { function(data); });
    return 1;
}

// An alertable sleep ends early once calls have run and then gives WAIT_IO_COMPLETION; 0 means the
// time passed with none queued.
DWORD SleepEx(DWORD milliseconds, BOOL alertable)
{
    if (alertable)
        return ZPPlatform::currentApcTarget()->runQueued(milliseconds) ? WAIT_IO_COMPLETION : 0;
    if (milliseconds == INFINITE) {
        // A thread that sleeps without limit and without alerts never wakes.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

BOOL CloseHandle(HANDLE object)
{
    if (ZPPlatform::closeObjectHandle(object))
        return TRUE;
    return closeThreadHandle(object) ? TRUE : FALSE;
}

// Process handles are tried first; waitForThread sets the error for a value neither side knows.
// Waiting on a thread here is not alertable, so the caller's queued calls stay queued.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    DWORD result;
    if (ZPPlatform::waitForProcess(object, milliseconds, &result))
        return result;
    return waitForThread(object, milliseconds);
}
