// Files opened, described, moved and listed with the kernel's calls: their
// results and last-error values as Windows gives them, share modes that hold
// between handles, and links that are followed only when asked.

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/threads.h>

#include "../support/descriptors.h"
#include "../support/files.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class AtName { Nothing, File, Folder, Fifo, LinkToFile, LinkToNothing, MissingFolder, LinkToFolder, LinkLoop };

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
        return true;
    case AtName::File:
        return writeFile(path, "held");
    case AtName::Folder:
        return QDir().mkdir(path);
    case AtName::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case AtName::LinkToFile:
        return writeFile(target, "target") && QFile::link(target, path);
    case AtName::LinkToNothing:
        return QFile::link(target, path);
    case AtName::LinkToFolder:
        return QDir().mkdir(target) && writeFile(target + QStringLiteral("/inside"), "x") && QFile::link(target, path);
    case AtName::LinkLoop:
        return QFile::link(path, path);
    }
    return false;
}

// What a listing gives: "error N", or "name:attributes:size:tag" for each
// entry, sorted, "." and ".." left out.
QString listFolder(const QString &pattern, FINDEX_SEARCH_OPS search = FindExSearchNameMatch)
{
    WIN32_FIND_DATAW entry;
    SetLastError(12345);
    const HANDLE find = search == FindExSearchNameMatch
            ? FindFirstFileW(wide(pattern).c_str(), &entry)
            : FindFirstFileExW(wide(pattern).c_str(), FindExInfoBasic, &entry, search, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return QStringLiteral("error %1").arg(GetLastError());
    QStringList entries;
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            entries << QStringLiteral("%1:%2:%3:%4")
                               .arg(name)
                               .arg(entry.dwFileAttributes, 0, 16)
                               .arg(quint64(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow)
                               .arg(entry.dwReserved0, 0, 16);
    } while (FindNextFileW(find, &entry));
    const DWORD error = GetLastError();
    if (!FindClose(find))
        return QStringLiteral("not closed");
    if (error != ERROR_NO_MORE_FILES)
        return QStringLiteral("ended by %1").arg(error);
    entries.sort();
    return entries.join(QLatin1Char(' '));
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

HANDLE openFile(const QString &path, DWORD shareMode, DWORD disposition = OPEN_ALWAYS, DWORD flags = 0)
{
    return CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, shareMode, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

} // namespace

Q_DECLARE_METATYPE(AtName)

class tst_FileShell : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void createFile_data();
    void createFile();
    void shareModes_data();
    void shareModes();
    void moveFile_data();
    void moveFile();
    void fileInformation();
    void descriptorTakesTheHandle();
    void openForAttributes_data();
    void openForAttributes();
    void findFirstFile_data();
    void findFirstFile();
    void findEntries();
    void findHandles();
    void findShortOfDescriptors();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_FileShell::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_FileShell::createFile_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<uint>("disposition");
    QTest::addColumn<bool>("noFollow");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<uint>("lastError");
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<bool>("targetMade");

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
    QTest::newRow("link to a file, not followed") << AtName::LinkToFile << uint(OPEN_EXISTING) << true << true << 0u
                                                  << link << true;
    QTest::newRow("link to a file, not followed, OPEN_ALWAYS")
            << AtName::LinkToFile << uint(OPEN_ALWAYS) << true << true << uint(ERROR_ALREADY_EXISTS) << link << true;
    QTest::newRow("link to nothing, not followed, OPEN_ALWAYS")
            << AtName::LinkToNothing << uint(OPEN_ALWAYS) << true << true << uint(ERROR_ALREADY_EXISTS) << link
            << false;
    QTest::newRow("link to nothing, followed, OPEN_ALWAYS")
            << AtName::LinkToNothing << uint(OPEN_ALWAYS) << false << true << 0u << normal << true;
    QTest::newRow("link to nothing, CREATE_NEW") << AtName::LinkToNothing << uint(CREATE_NEW) << true << false
                                                 << uint(ERROR_FILE_EXISTS) << 0u << false;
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
    const QString path = atName == AtName::MissingFolder ? m_dir->filePath(QStringLiteral("missing/name"))
                                                         : m_dir->filePath(QStringLiteral("name"));
    QVERIFY(makeEntry(atName, path, target));

    SetLastError(12345);
    const HANDLE file = openFile(path, FILE_SHARE_READ, disposition, noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const DWORD error = GetLastError();
    QCOMPARE(file != INVALID_HANDLE_VALUE, opened);
    QCOMPARE(uint(error), lastError);
    QCOMPARE(QFileInfo::exists(target), targetMade);
    if (!opened)
        return;
    BY_HANDLE_FILE_INFORMATION information;
    QVERIFY(GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(information.dwFileAttributes), attributes);
    QVERIFY(CloseHandle(file));
    if (atName == AtName::LinkToFile)
        QCOMPARE(readFile(target), QByteArray("target"));
}

void tst_FileShell::shareModes_data()
{
    QTest::addColumn<uint>("firstShare");
    QTest::addColumn<uint>("secondShare");
    QTest::addColumn<bool>("throughDescriptor");
    QTest::addColumn<bool>("shared");

    const uint all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    QTest::newRow("alone, then alone") << 0u << 0u << false << false;
    QTest::newRow("alone but for renames, then shared") << uint(FILE_SHARE_DELETE) << all << false << false;
    QTest::newRow("shared, then alone") << all << 0u << false << false;
    QTest::newRow("shared, then shared") << all << all << false << true;
    QTest::newRow("reading shared, then shared") << uint(FILE_SHARE_READ) << all << false << true;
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
    HANDLE first = openFile(path, firstShare);
    QVERIFY(first != INVALID_HANDLE_VALUE);
    QFile held;
    if (throughDescriptor) {
        const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(first), 0);
        QVERIFY(fd >= 0);
        QVERIFY(held.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle));
        first = nullptr;
    }

    const HANDLE second = openFile(path, secondShare, OPEN_EXISTING);
    QCOMPARE(second != INVALID_HANDLE_VALUE, shared);
    if (shared)
        QVERIFY(CloseHandle(second));
    else
        QCOMPARE(uint(GetLastError()), uint(ERROR_SHARING_VIOLATION));

    if (throughDescriptor)
        held.close();
    else
        QVERIFY(CloseHandle(first));
    const HANDLE third = openFile(path, secondShare, OPEN_EXISTING);
    QVERIFY(third != INVALID_HANDLE_VALUE);
    QVERIFY(CloseHandle(third));
}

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
    QTest::newRow("folder at the new name, replacing") << true << AtName::Folder << replace << false
                                                       << uint(ERROR_ACCESS_DENIED);
    QTest::newRow("missing folder of the new name") << true << AtName::MissingFolder << replace << false
                                                    << uint(ERROR_PATH_NOT_FOUND);
    QTest::newRow("missing source") << false << AtName::Nothing << replace << false << uint(ERROR_FILE_NOT_FOUND);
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
    const QByteArray before = readFile(newName);

    SetLastError(0);
    QCOMPARE(bool(MoveFileExW(wide(source).c_str(), wide(newName).c_str(), flags)), moved);
    QCOMPARE(uint(GetLastError()), lastError);
    QCOMPARE(readFile(newName), moved ? QByteArray("moved") : before);
    QCOMPARE(QFileInfo::exists(source), sourceExists && !moved);
    if (atNewName == AtName::LinkToFile)
        QCOMPARE(readFile(target), QByteArray("target"));
}

void tst_FileShell::fileInformation()
{
    const QString path = m_dir->filePath(QStringLiteral("file"));
    const QString second = m_dir->filePath(QStringLiteral("second"));
    QVERIFY(writeFile(path, QByteArray(5000, 'x')));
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
    const quint64 now = quint64(QDateTime::currentSecsSinceEpoch() + Q_INT64_C(11644473600)) * 10000000u;
    QVERIFY(written <= now + 10000000u && written + 3600u * 10000000u > now);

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
    QVERIFY(!GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
}

void tst_FileShell::descriptorTakesTheHandle()
{
    const QString path = m_dir->filePath(QStringLiteral("file"));
    QVERIFY(writeFile(path, "content"));
    const HANDLE file = openFile(path, FILE_SHARE_READ, OPEN_EXISTING);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0);
    QVERIFY(fd >= 0);
    QVERIFY(!CloseHandle(file));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QFile opened;
    QVERIFY(opened.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(opened.readAll(), QByteArray("content"));
    opened.close();

    errno = 0;
    QCOMPARE(_open_osfhandle(reinterpret_cast<std::intptr_t>(file), 0), -1);
    QCOMPARE(errno, EBADF);
}

void tst_FileShell::openForAttributes_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<uint>("access");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<uint>("lastError");
    QTest::addColumn<uint>("attributes");

    const uint backup = FILE_FLAG_BACKUP_SEMANTICS;
    const uint read = GENERIC_READ;
    const uint readWrite = GENERIC_READ | GENERIC_WRITE;
    const uint denied = ERROR_ACCESS_DENIED;
    QTest::newRow("file, attributes only") << AtName::File << 0u << 0u << true << 0u << uint(FILE_ATTRIBUTE_NORMAL);
    QTest::newRow("folder, attributes only") << AtName::Folder << 0u << backup << true << 0u
                                             << uint(FILE_ATTRIBUTE_DIRECTORY);
    QTest::newRow("folder, attributes only, no backup semantics") << AtName::Folder << 0u << 0u << false << denied
                                                                  << 0u;
    QTest::newRow("folder, read") << AtName::Folder << read << backup << true << 0u << uint(FILE_ATTRIBUTE_DIRECTORY);
    QTest::newRow("folder, read and write") << AtName::Folder << readWrite << backup << false << denied << 0u;
    QTest::newRow("link to a folder, followed") << AtName::LinkToFolder << 0u << backup << true << 0u
                                                << uint(FILE_ATTRIBUTE_DIRECTORY);
    QTest::newRow("link to a folder, not followed")
            << AtName::LinkToFolder << 0u << uint(backup | FILE_FLAG_OPEN_REPARSE_POINT) << true << 0u
            << uint(FILE_ATTRIBUTE_REPARSE_POINT);
    QTest::newRow("link to a file, attributes only") << AtName::LinkToFile << 0u << 0u << true << 0u
                                                     << uint(FILE_ATTRIBUTE_NORMAL);
    QTest::newRow("link to nothing, attributes only") << AtName::LinkToNothing << 0u << 0u << false
                                                      << uint(ERROR_FILE_NOT_FOUND) << 0u;
    QTest::newRow("FIFO, attributes only") << AtName::Fifo << 0u << backup << false << denied << 0u;
    QTest::newRow("nothing, attributes only") << AtName::Nothing << 0u << 0u << false << uint(ERROR_FILE_NOT_FOUND)
                                              << 0u;
    QTest::newRow("missing folder, attributes only") << AtName::MissingFolder << 0u << 0u << false
                                                     << uint(ERROR_PATH_NOT_FOUND) << 0u;
}

// A handle for attributes alone, or on a folder: what it describes, and that
// it holds off no one.
void tst_FileShell::openForAttributes()
{
    QFETCH(AtName, atName);
    QFETCH(uint, access);
    QFETCH(uint, flags);
    QFETCH(bool, opened);
    QFETCH(uint, lastError);
    QFETCH(uint, attributes);

    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QString path = atName == AtName::MissingFolder ? m_dir->filePath(QStringLiteral("missing/name"))
                                                         : m_dir->filePath(QStringLiteral("name"));
    QVERIFY(makeEntry(atName, path, target));

    SetLastError(12345);
    const HANDLE file = CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags,
                                    nullptr);
    QCOMPARE(file != INVALID_HANDLE_VALUE, opened);
    QCOMPARE(uint(GetLastError()), lastError);
    if (!opened)
        return;
    BY_HANDLE_FILE_INFORMATION information;
    QVERIFY(GetFileInformationByHandle(file, &information));
    QCOMPARE(uint(information.dwFileAttributes), attributes);
    if (access == 0 && (attributes & FILE_ATTRIBUTE_NORMAL)) {
        // It reads nothing, so a handle that shares nothing may open the file beside it.
        const HANDLE alone = openFile(path, 0, OPEN_EXISTING);
        QVERIFY(alone != INVALID_HANDLE_VALUE);
        QVERIFY(CloseHandle(alone));
    }
    QVERIFY(CloseHandle(file));

    SetLastError(0);
    QCOMPARE(CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, flags, nullptr),
             INVALID_HANDLE_VALUE);
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_PARAMETER));
}

void tst_FileShell::findFirstFile_data()
{
    QTest::addColumn<AtName>("atName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("listing");

    const QString inside = QStringLiteral("inside:80:1:0");
    QTest::newRow("folder") << AtName::Folder << "/*" << "";
    QTest::newRow("folder, backslash") << AtName::Folder << "\\*" << "";
    QTest::newRow("link to a folder: followed") << AtName::LinkToFolder << "/*" << inside;
    QTest::newRow("missing folder") << AtName::Nothing << "/*" << "error 3";
    QTest::newRow("missing folder on the way") << AtName::MissingFolder << "/*" << "error 3";
    QTest::newRow("a file is no folder") << AtName::File << "/*" << "error 3";
    QTest::newRow("link to nothing") << AtName::LinkToNothing << "/*" << "error 3";
    QTest::newRow("link loop") << AtName::LinkLoop << "/*" << "error 1921";
    QTest::newRow("a file by its name") << AtName::File << "" << "name:80:4:0";
    QTest::newRow("a link by its name: not followed") << AtName::LinkToFolder << "" << "name:400:<target>:a000000c";
    QTest::newRow("a missing name") << AtName::Nothing << "" << "error 2";
    QTest::newRow("a name in a missing folder") << AtName::MissingFolder << "" << "error 3";
    QTest::newRow("a wildcard is a name") << AtName::Folder << "/*.txt" << "error 2";
    QTest::newRow("a folder's path ending in a slash") << AtName::Folder << "/" << "error 87";
}

void tst_FileShell::findFirstFile()
{
    QFETCH(AtName, atName);
    QFETCH(QString, suffix);
    QFETCH(QString, listing);

    const QString path = atName == AtName::MissingFolder ? m_dir->filePath(QStringLiteral("missing/name"))
                                                         : m_dir->filePath(QStringLiteral("name"));
    const QString target = m_dir->filePath(QStringLiteral("target"));
    QVERIFY(makeEntry(atName, path, target));
    // A link's own size is the length of the path it holds.
    QCOMPARE(listFolder(path + suffix),
             QString(listing).replace(QLatin1String("<target>"), QString::number(QFile::encodeName(target).size())));
}

// Each kind of entry with its attributes, size and reparse tag; a link is
// reported as itself and its folder is not entered.
void tst_FileShell::findEntries()
{
    const QString folder = m_dir->filePath(QStringLiteral("listed"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/file"), "12345"));
    QVERIFY(writeFile(folder + QStringLiteral("/.hidden"), "123"));
    QVERIFY(writeFile(folder + QStringLiteral("/readonly"), "1"));
    QVERIFY(QFile::setPermissions(folder + QStringLiteral("/readonly"), QFileDevice::ReadOwner));
    QVERIFY(QDir().mkdir(folder + QStringLiteral("/sub")));
    QVERIFY(writeFile(folder + QStringLiteral("/sub/deeper"), "1234567"));
    QVERIFY(QFile::link(QStringLiteral("sub"), folder + QStringLiteral("/link")));
    QVERIFY(QFile::link(QStringLiteral("nowhere"), folder + QStringLiteral("/dangling")));
    QVERIFY(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo")).constData(), 0600) == 0);
    QVERIFY(writeFile(folder + QStringLiteral("/large"), "x", Q_INT64_C(5) << 30));

    QCOMPARE(listFolder(folder + QStringLiteral("/*")),
             QStringLiteral(".hidden:2:3:0 dangling:400:7:a000000c fifo:4:0:0 file:80:5:0 large:80:5368709121:0 "
                            "link:400:3:a000000c readonly:1:1:0 sub:10:4096:0")
                     .replace(QLatin1String(":4096:"),
                              QStringLiteral(":%1:").arg(QFileInfo(folder + QStringLiteral("/sub")).size())));

    // Folders and links only: the files, the FIFO and the hidden file are left out.
    QCOMPARE(listFolder(folder + QStringLiteral("/*"), FindExSearchLimitToDirectories),
             QStringLiteral("dangling:400:7:a000000c link:400:3:a000000c sub:10:%1:0")
                     .arg(QFileInfo(folder + QStringLiteral("/sub")).size()));

    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(wide(folder + QStringLiteral("/*")).c_str(), &entry);
    QVERIFY(find != INVALID_HANDLE_VALUE);
    int dots = 0;
    do {
        if (std::wcscmp(entry.cFileName, L".") == 0 || std::wcscmp(entry.cFileName, L"..") == 0) {
            QCOMPARE(uint(entry.dwFileAttributes), uint(FILE_ATTRIBUTE_DIRECTORY));
            ++dots;
        }
    } while (FindNextFileW(find, &entry));
    QCOMPARE(dots, 2);
    QVERIFY(FindClose(find));
}

// Read whole at the start: no folder stays open, entries made later are not
// listed, and a closed handle is refused.
void tst_FileShell::findHandles()
{
    const QString folder = m_dir->filePath(QStringLiteral("listed"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/first"), "1"));
    const int before = openDescriptors();
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(wide(folder + QStringLiteral("/*")).c_str(), &entry);
    QVERIFY(find != INVALID_HANDLE_VALUE);
    QCOMPARE(openDescriptors(), before);
    QVERIFY(writeFile(folder + QStringLiteral("/later"), "1"));
    int entries = 1;
    while (FindNextFileW(find, &entry))
        ++entries;
    QCOMPARE(entries, 3);
    QCOMPARE(uint(GetLastError()), uint(ERROR_NO_MORE_FILES));
    SetLastError(0);
    QVERIFY(!FindNextFileW(find, &entry));
    QCOMPARE(uint(GetLastError()), uint(ERROR_NO_MORE_FILES));
    QVERIFY(FindClose(find));
    QVERIFY(!FindNextFileW(find, &entry));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QVERIFY(!FindClose(find));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));

    // A file's handle is no listing.
    const HANDLE file = openFile(folder + QStringLiteral("/first"), FILE_SHARE_READ, OPEN_EXISTING);
    QVERIFY(file != INVALID_HANDLE_VALUE);
    QVERIFY(!FindClose(file));
    QCOMPARE(uint(GetLastError()), uint(ERROR_INVALID_HANDLE));
    QVERIFY(CloseHandle(file));
}

// A folder that cannot be opened for want of descriptors is that error, never
// an empty listing; one that cannot be read is ERROR_ACCESS_DENIED.
void tst_FileShell::findShortOfDescriptors()
{
    const QString folder = m_dir->filePath(QStringLiteral("listed"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/file"), "12345"));
    const QString failure = ZPTest::checkShortOfDescriptors({QStringLiteral("--list-short-of-descriptors"), folder},
                                                            QStringLiteral("file:80:5:0"), QStringLiteral("error 4"));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    if (::geteuid() == 0)
        QSKIP("root reads a folder whatever its permissions say");
    QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString listing = listFolder(folder + QStringLiteral("/*"));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(listing, QStringLiteral("error 5"));
    // Names that can be read but not described are no listing either.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString unsearchable = listFolder(folder + QStringLiteral("/*"));
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(unsearchable, QStringLiteral("error 5"));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--list-short-of-descriptors") == 0) {
        const QString pattern = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/*");
        // Descriptors free below the highest one inherited would be left over too.
        int highest = 2;
        for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System))
            highest = qMax(highest, fd.toInt());
        int filler;
        while ((filler = ::dup(0)) >= 0 && filler < highest) {
        }
        ::close(filler);
        // Once with every descriptor first: the sanitizers' type checks read files the first time they run.
        listFolder(pattern);
        return ZPTest::printShortOfDescriptors([&pattern] {
            // The count of open descriptors left the one it used free below the limit.
            const int taken = ::dup(0);
            const QString listing = listFolder(pattern);
            ::close(taken);
            return listing;
        });
    }
    QCoreApplication app(argc, argv);
    tst_FileShell test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fileshell.moc"
