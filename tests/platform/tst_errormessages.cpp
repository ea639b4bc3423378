// The system's message table: Windows' texts for the error codes that the
// platform's functions return, and how FormatMessageW hands them out.

#include <zpcore/platform/errormessages.h>
#include <zpcore/platform/registry.h>
#include <zpcore/platform/security.h>
#include <zpcore/platform/servicemanager.h>
#include <zpcore/platform/shell.h>
#include <zpcore/platform/threads.h>

#include <QtTest/QtTest>

// Qt Test pairs a slot with the _data slot of its name: the latter fills a table, and the former
// runs once for each row, fetching the columns by their names. unknownCode() has no table and runs
// once.
class tst_ErrorMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void systemText_data();
    void systemText();
    void unknownCode();
    void callersBuffer_data();
    void callersBuffer();
};

// The texts stand here without their line end; systemText() appends "\r\n" before it compares. A
// new row needs the bare sentence only.
void tst_ErrorMessages::systemText_data()
{
    // The codes are cast to uint because a row's values must have exactly the type that the column
    // was declared with.
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("success") << uint(ERROR_SUCCESS) << "The operation completed successfully.";
    QTest::newRow("file not found") << uint(ERROR_FILE_NOT_FOUND) << "The system cannot find the file specified.";
    QTest::newRow("too many open files") << uint(ERROR_TOO_MANY_OPEN_FILES) << "The system cannot open the file.";
    QTest::newRow("access denied") << uint(ERROR_ACCESS_DENIED) << "Access is denied.";
    QTest::newRow("invalid handle") << uint(ERROR_INVALID_HANDLE) << "The handle is invalid.";
    QTest::newRow("invalid parameter") << uint(ERROR_INVALID_PARAMETER) << "The parameter is incorrect.";
    QTest::newRow("disk full") << uint(ERROR_DISK_FULL) << "There is not enough space on the disk.";
    QTest::newRow("no more items") << uint(ERROR_NO_MORE_ITEMS) << "No more data is available.";
    QTest::newRow("key deleted") << uint(ERROR_KEY_DELETED)
                                 << "Illegal operation attempted on a registry key that has been marked for deletion.";
    QTest::newRow("request timed out") << uint(ERROR_SERVICE_REQUEST_TIMEOUT)
                                       << "The service did not respond to the start or control request in a timely "
                                          "fashion.";
    QTest::newRow("already running") << uint(ERROR_SERVICE_ALREADY_RUNNING)
                                     << "An instance of the service is already running.";
    QTest::newRow("service not active") << uint(ERROR_SERVICE_NOT_ACTIVE) << "The service has not been started.";
    QTest::newRow("no controller connection") << uint(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
                                              << "The service process could not connect to the service controller.";
    QTest::newRow("process aborted") << uint(ERROR_PROCESS_ABORTED) << "The process terminated unexpectedly.";
    QTest::newRow("marked for deletion") << uint(ERROR_SERVICE_MARKED_FOR_DELETE)
                                         << "The specified service has been marked for deletion.";
    QTest::newRow("no association") << uint(ERROR_NO_ASSOCIATION)
                                    << "No application is associated with the specified file for this operation.";
    QTest::newRow("privilege not held") << uint(ERROR_PRIVILEGE_NOT_HELD)
                                        << "A required privilege is not held by the client.";
    QTest::newRow("file corrupt") << uint(ERROR_FILE_CORRUPT) << "The file or directory is corrupted and unreadable.";
    QTest::newRow("no system resources") << uint(ERROR_NO_SYSTEM_RESOURCES)
                                         << "Insufficient system resources exist to complete the requested service.";
}

// The text comes with its line end, as on Windows, in memory for LocalFree.
void tst_ErrorMessages::systemText()
{
    QFETCH(uint, code);
    QFETCH(QString, text);

    // Starts as null so that the check after the call can tell whether a buffer was handed out at
    // all.
    LPWSTR message = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that the
    // function fills in, hence the cast. The size of 0 is then only a minimum for the allocation.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    QVERIFY(message);
    // The text is copied and the buffer freed before the comparisons, because a failing QCOMPARE
    // returns from the function and would leak it.
    const QString written = QString::fromWCharArray(message);
    LocalFree(message);
    QCOMPARE(written, text + QStringLiteral("\r\n"));
    // The returned length counts the line end but not the closing zero: "Access is denied." has 17
    // characters, so the call returns 19.
    QCOMPARE(int(length), written.size());
}

// A code without a text gives length 0 and ERROR_MR_MID_NOT_FOUND, and leaves the caller's buffer
// as it was.
void tst_ErrorMessages::unknownCode()
{
    // The x is a marker: if the failing call wrote even an empty string, the last check would find
    // a zero in its place.
    WCHAR buffer[256] = {L'x', 0};
    // Clears the last error so that the value read below can only come from this call.
    SetLastError(ERROR_SUCCESS);
    QCOMPARE(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buffer, 256, nullptr), DWORD(0));
    QCOMPARE(GetLastError(), DWORD(ERROR_MR_MID_NOT_FOUND));
    QCOMPARE(buffer[0], WCHAR(L'x'));
}

void tst_ErrorMessages::callersBuffer_data()
{
    // The size is in characters, closing zero included, not in bytes.
    QTest::addColumn<uint>("size");
    QTest::addColumn<QString>("written");
    QTest::addColumn<uint>("error");

    // "Access is denied.\r\n" is 19 characters, 20 with its zero.
    QTest::newRow("room for the text and its zero") << 20u << "Access is denied.\r\n" << uint(ERROR_SUCCESS);
    // 19 places hold the text but not its zero, so nothing is cut short to fit: the length is 0
    // and the buffer reads as empty.
    QTest::newRow("no room for the zero") << 19u << "" << uint(ERROR_INSUFFICIENT_BUFFER);
}

void tst_ErrorMessages::callersBuffer()
{
    QFETCH(uint, size);
    QFETCH(QString, written);
    QFETCH(uint, error);

    // Larger than either size passed, and zeroed, so that fromWCharArray() finds an end even when
    // the call writes nothing.
    WCHAR buffer[64] = {0};
    // A successful call is expected to leave this value standing, which is what the first row's
    // ERROR_SUCCESS checks.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, size,
                                        nullptr);
    QCOMPARE(int(length), written.size());
    QCOMPARE(QString::fromWCharArray(buffer), written);
    QCOMPARE(GetLastError(), DWORD(error));
}

QTEST_GUILESS_MAIN(tst_ErrorMessages)

#include "tst_errormessages.moc"
