// Files opened, described and moved with the kernel's calls: their results
// and last-error values as Windows gives them, share modes that hold between
// handles, and links that are followed only when asked.

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/threads.h>

#include "../support/files.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What stands at the tested name before the call. Both createFile() and moveFile() build their
// starting state from it through makeEntry().
enum class AtName { Nothing, File, Folder, Fifo, LinkToFile, LinkToNothing, MissingFolder };

// Returns a string by value; a c_str() taken from it in a call's arguments stays valid until that
// call returns, but must not be kept longer.
std::wstring wide(const QString &path)
{
    return path.toStdWString();
}

// Puts the row's kind of entry at `path`; `target` is where a link leads.
bool makeEntry(AtName kind, const QString &path, const QString &target)
{
    switch (kind) {
    case AtName::Nothing:
    case AtName::MissingFolder:
        // MissingFolder also creates nothing: the caller chooses a path below a folder that does
        // not exist, and that absence is the case.
        return true;
    case AtName::File:
        return writeFile(path, "held");
    case AtName::Folder:
        return QDir().mkdir(path);
    case AtName::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case AtName::LinkToFile:
        // The target is written first, and the link is made only if that worked. QFile::link()
        // takes the target before the link's own name.
        return writeFile(target, "target") && QFile::link(target, path);
    case AtName::LinkToNothing:
        // The target is left out on purpose, so the link dangles; the tests then look at whether a
        // call brought the target into being.
        return QFile::link(target, path);
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return false;
}

// Asks for reading and writing every time, so two handles from here differ only in share mode,
// disposition and flags. The default OPEN_ALWAYS creates the file when it is missing.
HANDLE openFile(const QString &path, DWORD shareMode, DWORD disposition = OPEN_ALWAYS, DWORD flags = 0)
{
    return CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

} // namespace

// Lets the enum travel in a test table's QVariant columns. It has to stand at global scope and
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(AtName)

class tst_FileShell : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and, for those with a table, before every row.
    // Each row therefore starts in an empty folder, and the fixed names "name", "source" and
    // "target" can't collide.
    void init();

    void createFile_data();
    void createFile();
    void shareModes_data();
    void shareModes();
    void moveFile_data();
    void moveFile();
    void fileInformation();
    void descriptorTakesTheHandle();

private:
    // The folder of the current row; it is deleted with its content when init() replaces it or the
    // test object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FileShell::init()
{
    // The new folder is made before the assignment destroys the old QTemporaryDir, which removes
    // the old folder from the disk.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A row gives the entry at the name, how it is opened, and the state expected afterwards. A last
// error other than 0 doesn't imply failure: OPEN_ALWAYS on an existing entry opens it and reports
// ERROR_ALREADY_EXISTS.
void tst_FileShell::createFile_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<uint>("disposition");
    QTest::addColumn<bool>("noFollow");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<uint>("lastError");
    // Read only when the file was opened, so the refused rows carry a 0 that is never compared.
    QTest::addColumn<uint>("attributes");
    // Whether "target" exists after the call, be it made by makeEntry() or by opening through a
    // link.
    QTest::addColumn<bool>("targetMade");

    // Constants of type uint, since the streamed values must match the column's type exactly; the
    // macros in the rows are cast for the same reason.
    const uint normal = FILE_ATTRIBUTE_NORMAL;
    const uint link = FILE_ATTRIBUTE_REPARSE_POINT;
    QTest::newRow("new file, CREATE_NEW") << AtName::Nothing << uint(CREATE_NEW) << false << true << 0u << normal << false;
    QTest::newRow("file, CREATE_NEW") << AtName::File << uint(CREATE_NEW) << false << false
                                      << uint(ERROR_FILE_EXISTS) << 0u << false;
    QTest::newRow("file, OPEN_EXISTING") << AtName::File << uint(OPEN_EXISTING) << false << true << 0u << normal << false;
    QTest::newRow("nothing, OPEN_EXISTING") << AtName::Nothing << uint(OPEN_EXISTING) << false << false
                                            << uint(ERROR_FILE_NOT_FOUND) << 0u << false;
    QTest::newRow("missing folder, OPEN_EXISTING") << AtName::MissingFolder << uint(OPEN_EXISTING) << false << false
                                                   << uint(ERROR_PATH_NOT_FOUND) << 0u << false;
    QTest::newRow("missing folder, OPEN_ALWAYS") << AtName::MissingFolder << uint(OPEN_ALWAYS) << false << false
                                                 << uint(ERROR_PATH_NOT_FOUND) << 0u << false;
    // The open succeeds, and the last error is the only sign that the file was there before rather
    // than created.
    QTest::newRow("file, OPEN_ALWAYS") << AtName::File << uint(OPEN_ALWAYS) << false << true
                                       << uint(ERROR_ALREADY_EXISTS) << normal << false;
    QTest::newRow("nothing, OPEN_ALWAYS") << AtName::Nothing << uint(OPEN_ALWAYS) << false << true << 0u << normal
                                          << false;
    QTest::newRow("folder, OPEN_EXISTING") << AtName::Folder << uint(OPEN_EXISTING) << false << false
                                           << uint(ERROR_ACCESS_DENIED) << 0u << false;
    QTest::newRow("folder, OPEN_ALWAYS") << AtName::Folder << uint(OPEN_ALWAYS) << false << false
                                         << uint(ERROR_ACCESS_DENIED) << 0u << false;
    QTest::newRow("FIFO, OPEN_EXISTING") << AtName::Fifo << uint(OPEN_EXISTING) << false << false
                                         << uint(ERROR_ACCESS_DENIED) << 0u << false;
    QTest::newRow("link to a file, followed") << AtName::LinkToFile << uint(OPEN_EXISTING) << false << true << 0u
                                              << normal << true;
    // The handle stands for the link itself, so the attribute is that of a reparse point. The
    // target exists only because makeEntry() wrote it.
    QTest::newRow("link to a file, not followed") << AtName::LinkToFile << uint(OPEN_EXISTING) << true << true << 0u
                                                  << link << true;
    QTest::newRow("link to a file, not followed, OPEN_ALWAYS")
            << AtName::LinkToFile << uint(OPEN_ALWAYS) << true << true << uint(ERROR_ALREADY_EXISTS) << link << true;
    // Not followed, the link counts as the existing entry, hence ERROR_ALREADY_EXISTS, and its
    // absent target must stay absent.
    QTest::newRow("link to nothing, not followed, OPEN_ALWAYS")
            << AtName::LinkToNothing << uint(OPEN_ALWAYS) << true << true << uint(ERROR_ALREADY_EXISTS) << link
            << false;
    // Followed, the name leads to a file that doesn't exist yet: OPEN_ALWAYS creates it at the
    // link's target, and the last error is 0 as for any new file.
    QTest::newRow("link to nothing, followed, OPEN_ALWAYS")
            << AtName::LinkToNothing << uint(OPEN_ALWAYS) << false << true << 0u << normal << true;
    // The link occupies the name even though it leads nowhere, so CREATE_NEW refuses and must not
    // create the target.
    QTest::newRow("link to nothing, CREATE_NEW") << AtName::LinkToNothing << uint(CREATE_NEW) << true << false
                                                 << uint(ERROR_FILE_EXISTS) << 0u << false;
    // The name is free, so the refusal can only come from the disposition.
    QTest::newRow("a disposition not offered") << AtName::Nothing << 2u << false << false
                                               << uint(ERROR_INVALID_PARAMETER) << 0u << false;
}

void tst_FileShell::createFile()
{
    QFETCH(AtName, atName);
    QFETCH(uint, disposition);
    QFETCH(bool, noFollow);
    QFETCH(bool, opened);
    QFETCH(uint, lastError);
    QFETCH(uint, attributes);
    QFETCH(bool, targetMade);

    const QString target = m_dir->filePath(QStringLiteral("target"));
    // The folder "missing" is never created, so here the parent is absent and not just the file,
    // which must give ERROR_PATH_NOT_FOUND instead of ERROR_FILE_NOT_FOUND.
    const QString path = atName == AtName::MissingFolder ? m_dir->filePath(QStringLiteral("missing/name"))
                                                         : m_dir->filePath(QStringLiteral("name"));
    QVERIFY(makeEntry(atName, path, target));

    // A value that no row expects: rows with 0 thus prove that a successful open resets the last
    // error instead of leaving it alone.
    SetLastError(12345);
    const HANDLE file = openFile(path, FILE_SHARE_READ, disposition, noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Saved at once, before another call can change the thread's last error.
    const DWORD error = GetLastError();
    QCOMPARE(file != INVALID_HANDLE_VALUE, opened);
    QCOMPARE(uint(error), lastError);
    // Checked before the early return, so that refused opens are also shown to have created no
    // target. A dangling link has no bearing on it, as the target's own path is tested.
    QCOMPARE(QFileInfo::exists(target), targetMade);
    if (!opened)
        return;
    BY_HANDLE_FILE_INFORMATION information;
    QVERIFY(GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(information.dwFileAttributes), attributes);
    QVERIFY(CloseHandle(file));
    // The open must not have truncated or altered the file behind the link, whether or not the
    // link was followed.
    if (atName == AtName::LinkToFile)
        QCOMPARE(readFile(target), QByteArray("target"));
}

// The first and second share modes are those of two handles to one file, both opened for reading
// and writing. throughDescriptor hands the first to a C descriptor before the second open.
void tst_FileShell::shareModes_data()
{
    QTest::addColumn<uint>("firstShare");
    QTest::addColumn<uint>("secondShare");
    QTest::addColumn<bool>("throughDescriptor");
    QTest::addColumn<bool>("shared");

    const uint all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    QTest::newRow("alone, then alone") << 0u << 0u << false << false;
    QTest::newRow("alone but for renames, then shared") << uint(FILE_SHARE_DELETE) << all << false << false;
    // The check works in both directions: the first handle allows everything, but the second would
    // share nothing with a handle that is already open, so it is refused.
    QTest::newRow("shared, then alone") << all << 0u << false << false;
    QTest::newRow("shared, then shared") << all << all << false << true;
    QTest::newRow("reading shared, then shared") << uint(FILE_SHARE_READ) << all << false << true;
    // The denial has to survive the change of owner from handle to descriptor.
    QTest::newRow("alone, held by a descriptor") << uint(FILE_SHARE_DELETE) << all << true << false;
    QTest::newRow("shared, held by a descriptor") << all << all << true << true;
}

// A second handle is refused while the first denies what it asks, and
// allowed once the first is closed.
void tst_FileShell::shareModes()
{
    QFETCH(uint, firstShare);
    QFETCH(uint, secondShare);
    QFETCH(bool, throughDescriptor);
    QFETCH(bool, shared);

    const QString path = m_dir->filePath(QStringLiteral("shared"));
    // OPEN_ALWAYS creates the file here; the later opens use OPEN_EXISTING because it must be
    // there by then.
    HANDLE first = openFile(path, firstShare);
    QVERIFY(first != INVALID_HANDLE_VALUE);
    QFile held;
    if (throughDescriptor) {
        // From here on the descriptor owns the open file, and the handle must no longer be closed
        // or used.
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(first), 0);
        QVERIFY(fd >= 0);
        // AutoCloseHandle makes held.close() close the descriptor too. Without it the file would
        // stay open and the third open would meet the old denial.
        QVERIFY(held.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle));
        // Cleared so that the handed-over handle can't be used by mistake; the release below goes
        // by throughDescriptor.
        first = nullptr;
    }

    const HANDLE second = openFile(path, secondShare, OPEN_EXISTING);
    QCOMPARE(second != INVALID_HANDLE_VALUE, shared);
    if (shared)
        QVERIFY(CloseHandle(second));
    else
        QCOMPARE(uint(GetLastError()), uint(ERROR_SHARING_VIOLATION));

    // Whoever owns the open file releases it. The third open repeats the second's request exactly,
    // so a different outcome can only be due to this.
    if (throughDescriptor)
        held.close();
    else
        QVERIFY(CloseHandle(first));
    const HANDLE third = openFile(path, secondShare, OPEN_EXISTING);
    QVERIFY(third != INVALID_HANDLE_VALUE);
    QVERIFY(CloseHandle(third));
}

// A row says whether there is a source, what holds the new name, the flags, and the outcome. Every
// successful move is expected to leave the last error at 0.
void tst_FileShell::moveFile_data()
{
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<AtName>("atNewName");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<uint>("lastError");

    const uint replace = MOVEFILE_REPLACE_EXISTING;
    QTest::newRow("free name") << true << AtName::Nothing << 0u << true << 0u;
    QTest::newRow("free name, replacing") << true << AtName::Nothing << replace << true << 0u;
    QTest::newRow("file at the new name") << true << AtName::File << 0u << false << uint(ERROR_ALREADY_EXISTS);
    QTest::newRow("file at the new name, replacing") << true << AtName::File << replace << true << 0u;
    QTest::newRow("link at the new name, replacing") << true << AtName::LinkToFile << replace << true << 0u;
    // MOVEFILE_REPLACE_EXISTING replaces files and links but not folders.
    QTest::newRow("folder at the new name, replacing") << true << AtName::Folder << replace << false
                                                       << uint(ERROR_ACCESS_DENIED);
    QTest::newRow("missing folder of the new name") << true << AtName::MissingFolder << replace << false
                                                    << uint(ERROR_PATH_NOT_FOUND);
    QTest::newRow("missing source") << false << AtName::Nothing << replace << false << uint(ERROR_FILE_NOT_FOUND);
    // Source and new name are both fine here, so the refusal is due to the flag alone.
    QTest::newRow("a flag not offered") << true << AtName::Nothing << 2u << false << uint(ERROR_INVALID_PARAMETER);
}

// The file takes the new name whole, or nothing changes; a link at the new
// name is replaced, never followed.
void tst_FileShell::moveFile()
{
    QFETCH(bool, sourceExists);
    QFETCH(AtName, atNewName);
    QFETCH(uint, flags);
    QFETCH(bool, moved);
    QFETCH(uint, lastError);

    const QString source = m_dir->filePath(QStringLiteral("source"));
    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QString newName = atNewName == AtName::MissingFolder ? m_dir->filePath(QStringLiteral("missing/name"))
                                                               : m_dir->filePath(QStringLiteral("name"));
    if (sourceExists)
        QVERIFY(writeFile(source, "moved"));
    QVERIFY(makeEntry(atNewName, newName, target));
    // What the new name reads as before the call; after a refused move the same read must give the
    // same bytes.
    const QByteArray before = readFile(newName);

    SetLastError(0);
    QCOMPARE(bool(MoveFileExW(wide(source).c_str(), wide(newName).c_str(), flags)), moved);
    QCOMPARE(uint(GetLastError()), lastError);
    QCOMPARE(readFile(newName), moved ? QByteArray("moved") : before);
    // The source disappears exactly when the move succeeds. In the row without a source the
    // expression is false, so the call must not have created one either.
    QCOMPARE(QFileInfo::exists(source), sourceExists && !moved);
    // If the move had written through the link, the target would now read "moved".
    if (atNewName == AtName::LinkToFile)
        QCOMPARE(readFile(target), QByteArray("target"));
}

void tst_FileShell::fileInformation()
{
    const QString path = m_dir->filePath(QStringLiteral("file"));
    const QString second = m_dir->filePath(QStringLiteral("second"));
    // 5000 bytes fit in the low half of the size, so the high half must be 0.
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
    // Shares reading and writing because the same file is opened again below, under its second
    // name, while this handle is still open.
    const HANDLE file = openFile(path, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION information;
    QVERIFY(GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(information.nFileSizeLow), 5000u);
    QCOMPARE(uint(information.nFileSizeHigh), 0u);
    QCOMPARE(uint(information.nNumberOfLinks), 1u);
    // 100-ns ticks since 1601: a time of this century lies past 2^56.
    const quint64 written = quint64(information.ftLastWriteTime.dwHighDateTime) << 32
            | information.ftLastWriteTime.dwLowDateTime;
    // 11644473600 is the number of seconds from 1601 to 1970; adding it moves Unix time to the
    // FILETIME origin, and 10000000 ticks make a second.
    const quint64 now = quint64(QDateTime::currentSecsSinceEpoch() + Q_INT64_C(11644473600)) * 10000000u;
    // Allows one second ahead, as the current time is cut to whole seconds, and up to an hour
    // behind. A wrong origin or unit would miss this window by far.
    QVERIFY(written <= now + 10000000u && written + 3600u * 10000000u > now);

    // A hard link gives one file two names. The link count must rise to 2, and the index and
    // volume must agree, since together they tell callers that two handles mean the same file.
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()) == 0);
    const HANDLE other = openFile(second, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION otherInformation;
    QVERIFY(GetFileInformationByHandle(other, &otherInformation));
    QCOMPARE(uint(otherInformation.nNumberOfLinks), 2u);
    QCOMPARE(otherInformation.nFileIndexLow, information.nFileIndexLow);
    QCOMPARE(otherInformation.nFileIndexHigh, information.nFileIndexHigh);
    QCOMPARE(otherInformation.dwVolumeSerialNumber, information.dwVolumeSerialNumber);
    QVERIFY(CloseHandle(other));

    QVERIFY(CloseHandle(file));
    // A closed handle must be recognised as such, not read as if it still referred to the file.
    QVERIFY(!GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
}

// _open_osfhandle() moves the ownership: afterwards the handle is invalid for CloseHandle() and
// for a second conversion, while the descriptor still reads the file.
void tst_FileShell::descriptorTakesTheHandle()
{
    const QString path = m_dir->filePath(QStringLiteral("file"));
    QVERIFY(writeFile(path, "content"));
    const HANDLE file = openFile(path, FILE_SHARE_READ, OPEN_EXISTING);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0);
    QVERIFY(fd >= 0);
    // Were the handle still closable, the file could be closed under the descriptor that now owns
    // it.
    QVERIFY(!CloseHandle(file));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QFile opened;
    // With AutoCloseHandle the QFile takes over the closing of the descriptor.
    QVERIFY(opened.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(opened.readAll(), QByteArray("content"));
    opened.close();

    // Cleared first, so that the EBADF checked below must come from the refused conversion.
    errno = 0;
    QCOMPARE(_open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0), -1);
    QCOMPARE(errno, EBADF);
}

QTEST_GUILESS_MAIN(tst_FileShell)
#include "tst_fileshell.moc"
