// Handles of the platform closed or waited on by several threads at once.
// Closing a handle another thread uses is the host's fault; the answer is
// the one Windows gives: calls under way finish or fail cleanly, later calls
// find the handle invalid, and nothing is freed while in use.

#include <zpcore/platform/eventlog.h>
#include <zpcore/platform/process.h>
#include <zpcore/platform/servicemanager.h>
#include <zpcore/platform/threads.h>

#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Setup, cleanup and the service test all find the service by this one name.
const wchar_t serviceName[] = L"zpclosedhandles";

// Runs `use` on `threadCount` threads until it returns false, closes the
// handle once they all run, and gives how many calls failed otherwise than
// with an invalid handle.
int closeWhileInUse(int threadCount, const std::function<bool(int thread, bool *failed)> &use,
                    const std::function<bool()> &close)
{
    std::atomic<int> started{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The other
        // captures are references to locals, which stay valid since all threads are joined before
        // the function returns.
        threads.emplace_back([&, t] {
            started.fetch_add(1);
            bool failed = false;
            while (use(t, &failed)) {
            }
            // A thread leaves its loop at its first unsuccessful call, so it adds at most one to
            // the total.
            failures.fetch_add(failed ? 1 : 0);
        });
    }
    // Waits until all threads have reported in, so that the close meets running threads. One of
    // them may still be short of its first call, which then has to find the handle invalid.
    while (started.load() < threadCount)
        std::this_thread::yield();
    const bool closed = close();
    for (std::thread &thread : threads)
        thread.join();
    // -1 stands for a close that reported failure. It can't be mistaken for a count, and callers
    // that compare with 0 fail on it.
    return closed ? failures.load() : -1;
}

} // namespace

class tst_ClosedHandles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serviceHandleClosedWhileInUse();
    void eventSourceClosedWhileInUse();
    void processWaitedOnByThreads();
    void snapshotWalkedByThreads();
};

void tst_ClosedHandles::initTestCase()
{
    // A run that crashed leaves its service behind.
    cleanupTestCase();
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    QVERIFY(manager);
    // The service is created for start on demand and not started here, so its state is
    // SERVICE_STOPPED, which the status threads later insist on.
    const SC_HANDLE service = CreateServiceW(manager, serviceName, serviceName, SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             L"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr);
    QVERIFY2(service, qPrintable(QString::number(GetLastError())));
    // Closing the handle leaves the service installed. Removing it takes the DeleteService() call
    // in cleanupTestCase().
    QVERIFY(CloseServiceHandle(service));
    QVERIFY(CloseServiceHandle(manager));
}

void tst_ClosedHandles::cleanupTestCase()
{
    // This runs before the setup as well as after the last test, so a missing manager or service
    // is passed over without failing.
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const SC_HANDLE service = manager ? OpenServiceW(manager, serviceName, DELETE) : nullptr;
    if (service) {
        DeleteService(service);
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
}

void tst_ClosedHandles::serviceHandleClosedWhileInUse()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    QVERIFY(manager);
    // Where the close falls among the calls differs from run to run, so many rounds are needed to
    // hit different moments.
    for (int round = 0; round < 200; ++round) {
        // The two rights asked for are those the two queries in the threads need.
        const SC_HANDLE service = OpenServiceW(manager, serviceName, SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
        QVERIFY(service);
        const int failures = closeWhileInUse(
                4,
                [service](int thread, bool *failed) {
                    BOOL done;
                    // Threads 1 and 3 query the status while 0 and 2 query the configuration, so
                    // the close meets two different calls on one handle.
                    if (thread % 2) {
                        SERVICE_STATUS status;
                        done = QueryServiceStatus(service, &status)
                                && status.dwCurrentState == SERVICE_STOPPED;
                    } else {
                        // The buffer is read as a QUERY_SERVICE_CONFIGW, so it needs that type's
                        // alignment. It is larger than the structure because the strings it points
                        // to are placed behind it.
                        alignas(QUERY_SERVICE_CONFIGW) BYTE buffer[4096];
                        DWORD needed = 0;
                        done = QueryServiceConfigW(service, reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer),
                                                   sizeof buffer, &needed);
                    }
                    // Success keeps the thread looping. The first unsuccessful call ends it, and
                    // ERROR_INVALID_HANDLE is the one error accepted as the result of the close.
                    if (done)
                        return true;
                    *failed = GetLastError() != ERROR_INVALID_HANDLE;
                    return false;
                },
                [service] { return CloseServiceHandle(service) == TRUE; });
        QCOMPARE(failures, 0);
        // A second close must be refused. The error is read right after it, before another call
        // can replace it.
        QVERIFY(!CloseServiceHandle(service));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
    CloseServiceHandle(manager);
}

void tst_ClosedHandles::eventSourceClosedWhileInUse()
{
    for (int round = 0; round < 100; ++round) {
        const HANDLE source = RegisterEventSourceW(nullptr, L"closed handles");
        QVERIFY(source);
        const int failures = closeWhileInUse(
                4,
                [source](int, bool *failed) {
                    LPCWSTR text = L"still open";
                    // The event carries one string and no binary data. A single call is enough for
                    // each pass, since all four threads do the same here.
                    if (ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, &text, nullptr))
                        return true;
                    *failed = GetLastError() != ERROR_INVALID_HANDLE;
                    return false;
                },
                [source] { return DeregisterEventSource(source) == TRUE; });
        QCOMPARE(failures, 0);
        QVERIFY(!DeregisterEventSource(source));
        QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    }
}

// Every waiter sees the child end; it is reaped once.
void tst_ClosedHandles::processWaitedOnByThreads()
{
    for (int round = 0; round < 50; ++round) {
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child lives for two milliseconds, which gives the waiters time to block first. It
        // leaves through _exit() so that exit handlers and buffers inherited from the test process
        // are not run or flushed a second time.
        if (child == 0) {
            ::usleep(2000);
            ::_exit(0);
        }
        const HANDLE process = ZPPlatform::childProcessHandle(child);
        QVERIFY(process);
        std::atomic<int> waited{0};
        std::vector<std::thread> waiters;
        for (int t = 0; t < 4; ++t) {
            waiters.emplace_back([&] {
                // The limit of ten seconds turns a missed wake-up into a count below four instead
                // of a test that hangs.
                if (WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
                    waited.fetch_add(1);
            });
        }
        for (std::thread &waiter : waiters)
            waiter.join();
        QCOMPARE(waited.load(), 4);
        // -1 means that there is no such child left to wait for, so the handle has already reaped
        // it. An unreaped child would give its pid here, and a running one 0.
        QCOMPARE(::waitpid(child, nullptr, WNOHANG), -1);
        QCOMPARE(CloseHandle(process), TRUE);
    }
}

// Threads walking one snapshot take each entry once between them, and the
// walk ends for all of them at its end.
void tst_ClosedHandles::snapshotWalkedByThreads()
{
    for (int round = 0; round < 50; ++round) {
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        QVERIFY(snapshot != INVALID_HANDLE_VALUE);
        PROCESSENTRY32W entry = {};
        // Process32FirstW() and Process32NextW() require the caller to fill in the structure's
        // size first.
        entry.dwSize = sizeof entry;
        QVERIFY(Process32FirstW(snapshot, &entry));
        // A walk by one thread sets the number to expect: one entry from the first call and one
        // more for each successful next call.
        int count = 1;
        while (Process32NextW(snapshot, &entry))
            ++count;

        // Starts the same snapshot again from its first entry. That call already takes one, so
        // taken begins at 1: with ten entries the four walkers share the other nine.
        QVERIFY(Process32FirstW(snapshot, &entry));
        std::atomic<int> taken{1};
        std::vector<std::thread> walkers;
        for (int t = 0; t < 4; ++t) {
            walkers.emplace_back([&] {
                // Each walker fills its own entry, so the position in the snapshot is the only
                // thing they compete for.
                PROCESSENTRY32W next = {};
                next.dwSize = sizeof next;
                while (Process32NextW(snapshot, &next))
                    taken.fetch_add(1);
            });
        }
        for (std::thread &walker : walkers)
            walker.join();
        // A higher total would mean an entry handed out twice, a lower one an entry skipped.
        // Processes started meanwhile don't matter, because the snapshot is fixed when it is
        // taken.
        QCOMPARE(taken.load(), count);
        QCOMPARE(CloseHandle(snapshot), TRUE);
    }
}

QTEST_GUILESS_MAIN(tst_ClosedHandles)

#include "tst_closedhandles.moc"
