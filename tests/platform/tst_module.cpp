// Modules found by an address they hold, and their files' paths.

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/module.h>
#include <zpcore/platform/threads.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtTest/QtTest>

#include <vector>

namespace {

// Checks which module an address belongs to and what path is reported for that module's file.
// moduleOf() turns an address into either a path or an error text, and the table-driven
// moduleByAddress() compares that text with its rows. fileNameBuffer() calls the path function
// itself, with a short buffer and with a handle that is no module.
const DWORD fromAddress = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;

// Nothing calls this function; its address serves as a place inside the test's own executable.
int inThisProgram()
{
    return 1;
}

// The file name of the module holding `address`, or "error N".
QString moduleOf(const void *address, DWORD flags = fromAddress)
{
    HMODULE module = nullptr;
    SetLastError(0);
    // With the refcount left unchanged, the handle is borrowed, so no path out of here has to free
    // it.
    if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module))
        return QStringLiteral("error %1").arg(GetLastError());
    std::vector<WCHAR> path(32768);
    const DWORD length = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    // This text does not begin with "error", so it matches no row: it is neither an expected error
    // nor an absolute path.
    if (length == 0)
        return QStringLiteral("no name: error %1").arg(GetLastError());
    return QString::fromWCharArray(path.data(), int(length));
}

} // namespace

class tst_Module : public QObject
{
    Q_OBJECT

private slots:
    void moduleByAddress_data();
    void moduleByAddress();
    void fileNameBuffer();
};

void tst_Module::moduleByAddress_data()
{
    QTest::addColumn<quintptr>("address");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("module");

    // Readable storage holding zero: if the address were taken for a name, there would be an empty
    // one to read.
    static const int inTheProgram = 0;
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QTest::newRow("this program") << quintptr(&inThisProgram) << uint(fromAddress) << program;
    QTest::newRow("the library") << quintptr(&GetModuleHandleExW) << uint(fromAddress)
                                 << "libzpcore.so";
    QTest::newRow("the kernel's library") << quintptr(&CreateFileW) << uint(fromAddress)
                                          << "libkernel32.so";
    // The test object lies outside every loaded module, and 126 is ERROR_MOD_NOT_FOUND.
    QTest::newRow("no module's address") << quintptr(this) << uint(fromAddress) << "error 126";
    QTest::newRow("flags not offered") << quintptr(&inTheProgram) << 0u << "error 87";
}

void tst_Module::moduleByAddress()
{
    QFETCH(quintptr, address);
    QFETCH(uint, flags);
    QFETCH(QString, module);

    const QString found = moduleOf(reinterpret_cast<const void *>(address), flags);
    // A row that expects an error needs the exact text. The others give only the start of the file
    // name, so "libzpcore.so" also accepts a file with a version number after it.
    if (module.startsWith(QLatin1String("error")))
        QCOMPARE(found, module);
    else
        QVERIFY2(QFileInfo(found).isAbsolute() && QFileInfo(found).fileName().startsWith(module)
                         && QFileInfo::exists(found),
                 qPrintable(found));
}

void tst_Module::fileNameBuffer()
{
    HMODULE module = nullptr;
    QVERIFY(GetModuleHandleExW(fromAddress, reinterpret_cast<LPCWSTR>(&CreateFileW), &module));
    WCHAR path[4];
    SetLastError(0);
    // Four characters hold three of the path and the terminating zero. A result equal to the
    // buffer size, together with the error, is how a cut path is told from one that fits.
    QCOMPARE(GetModuleFileNameW(module, path, 4), DWORD(4));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INSUFFICIENT_BUFFER));
    QCOMPARE(path[3], L'\0');

    SetLastError(0);
    // The buffer's own address is no module handle, so the result is 0 instead of a length.
    QCOMPARE(GetModuleFileNameW(reinterpret_cast<HMODULE>(path), path, 4), DWORD(0));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
}

QTEST_GUILESS_MAIN(tst_Module)
#include "tst_module.moc"
