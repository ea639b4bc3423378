/*
 * Tests a registry kept as files below ZPCORE_PLATFORM_ROOT at three levels: the Reg* functions,
 * the CommonFunc wrappers, and a command-line tool that imports and exports .reg files. The
 * program is also its own helper: tests start it again with a special first argument, and main()
 * then runs one of the helper bodies below instead of the tests, which gives them concurrent,
 * killed or differently privileged processes. The tests share one key in the persistent registry,
 * so init() removes it before each test and each data row. Several tests look past the API at the
 * folders and files it leaves, and so depend on their names on disk.
 */
#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/registry.h>

#include <support/files.h>
#include <support/otheruser.h>
#include <support/smalldisk.h>

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>

#include <string>

#include <csignal>
#include <cstdio>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

// The last argument of the CommonFunc calls: true selects the 32-bit view, false the 64-bit one.
// The Reg* calls take flags instead, where KEY_WOW64_64KEY matches view64 and no view flag at all
// matches view32.
const bool view32 = true;
const bool view64 = false;
// Has upper-case letters and a space on purpose: on disk the name becomes "zepharo%20test", so
// plain use of this key already exercises the lower-casing and the escaping.
const QString testKey = QStringLiteral("SOFTWARE\\Zepharo Test");

// Where wchar_t has 32 bits a surrogate pair becomes one wide character and a lone surrogate is
// replaced; wideUnits() is there for tests that need the lone one to arrive. The result is a
// temporary in the calls below, whose c_str() lasts until the end of the full expression, long
// enough for the call it is passed to.
std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Each UTF-16 unit as a wide character of its own: a lone surrogate stays one.
std::wstring wideUnits(const QString &text)
{
    // The range constructor widens unit by unit and combines nothing, so even a valid pair stays
    // two wide characters.
    return std::wstring(text.utf16(), text.utf16() + text.size());
}

// A path below the registry's folder of the platform root.
QString registryPath(const QString &relative)
{
    // The variable is read at each call, so a test that switches the root gets paths below the new
    // one. The relative part must be spelled as on disk, in lower case and with escapes such as
    // %20, because nothing is converted here.
    return qEnvironmentVariable("ZPCORE_PLATFORM_ROOT") + QStringLiteral("/Registry/") + relative;
}

// The folder of HKEY_CURRENT_USER\<testKey>, below the registry's folder.
const QString testKeyFolder = QStringLiteral("HKEY_CURRENT_USER/software/zepharo%20test");

// Opens the key or creates it together with its missing parents, and gives null on failure. The
// root may also be an open key, as errorCodes() uses it. The caller owns the handle and must close
// it; pass 0 as the view for the 32-bit one.
HKEY createKey(HKEY root, const QString &path, REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Creates the key if needed, writes one value and closes the handle again, so no handle outlives
// the call. The bytes are stored as given: for a string type the caller supplies UTF-16 through
// utf16(), with or without a terminator.
bool setValue(HKEY root, const QString &path, const QString &name, DWORD type, const QByteArray &data,
              REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = createKey(root, path, view);
    if (!key)
        return false;
    // The status is kept until the handle is closed, so that a failed write does not leave the key
    // open.
    const LSTATUS status = RegSetValueExW(key, wide(name).c_str(), 0, type,
                                         reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Registry strings are UTF-16 whatever the width of wchar_t, so the bytes come from QString's own
// units. "hello" gives 5 * 2 + 2 = 12 bytes with its terminator; a character outside the basic
// plane counts as two units.
QByteArray utf16(const QString &text, bool terminated = true)
{
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

// DWORDs are stored low byte first on any host: 70000, or 0x00011170, becomes 70 11 01 00.
QByteArray dword(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A stored value's type and bytes; null when it cannot be read.
QByteArray storedValue(HKEY root, const QString &path, const QString &name, DWORD *type)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return QByteArray();
    // Asked without a buffer, the query gives the type and the size; the second query then fetches
    // the bytes into a buffer of just that size.
    DWORD size = 0;
    QByteArray data;
    LSTATUS status = RegQueryValueExW(key, wide(name).c_str(), nullptr, type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.resize(int(size));
        status = RegQueryValueExW(key, wide(name).c_str(), nullptr, type, reinterpret_cast<BYTE *>(data.data()), &size);
    }
    RegCloseKey(key);
    // A value of zero bytes must not look like an unreadable one, so a null array is turned into
    // an empty, non-null one. Callers that care have to test isNull(), as == treats null and empty
    // alike.
    return status == ERROR_SUCCESS ? (data.isNull() ? QByteArray("") : data) : QByteArray();
}

// The raw size of a stored value, -1 when it cannot be read.
qint64 storedSize(HKEY root, const QString &path, const QString &name, REGSAM view)
{
    // The view is the caller's flag, 0 for the 32-bit one. A size of 0 means that the value exists
    // and is empty, which is why a missing key or value has to be -1.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return -1;
    DWORD size = 0;
    const LSTATUS status = RegQueryValueExW(key, wide(name).c_str(), nullptr, nullptr, nullptr, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? qint64(size) : -1;
}

// Writes count values "<prefix><n>" into the test key: the body of the
// writer processes of the concurrency test.
int writeValues(const QString &prefix, int count)
{
    // Each round opens the key, writes and closes it, so the writes of several processes
    // interleave value by value. The result becomes the process's exit code: the first failed
    // write ends the run with 1.
    for (int i = 0; i < count; ++i) {
        if (!setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Shared"), prefix + QString::number(i), REG_DWORD,
                      dword(quint32(i))))
            return 1;
    }
    return 0;
}

// Rewrites a value of some MiB in the test key of HKEY_CURRENT_USER again and
// again, saying so before each write: the body of the writers the
// killed-writers test kills.
int keepWriting()
{
    // There is no way out but a failed write; the process is otherwise ended from outside.
    for (int i = 0;; ++i) {
        // Standard output is a pipe here and would be buffered. Without the flush the parent,
        // which waits for this line before it times its kill, would not learn that a write is
        // about to start.
        std::printf("writing\n");
        std::fflush(stdout);
        // 4 MiB make a write long enough to be hit part-way. The fill byte changes from round to
        // round, so consecutive writes differ.
        if (!setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Big"), REG_BINARY,
                      QByteArray(4 * 1024 * 1024, char(i))))
            return 1;
    }
}

// The names in a folder, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    // The registry's own files start with a dot, such as ".values" and ".key", and would be missed
    // without the Hidden filter. Sorting by name lets two listings be compared directly.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Tries to write as the user running it: the body of the access test's child.
int tryWrite()
{
    // Asks for write access in two ways, by opening the existing key and by creating one below it,
    // then reads a value to show that reading is a separate right. The status numbers go to the
    // parent as text, which compares the whole line.
    HKEY key = nullptr;
    const LSTATUS open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_WRITE | KEY_WOW64_64KEY, &key);
    HKEY created = nullptr;
    const LSTATUS create = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(testKey + QStringLiteral("\\New")).c_str(), 0,
                                           nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &created, nullptr);
    const QString read = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Name"), view64);
    std::printf("open=%d create=%d read=%s\n", int(open), int(create), qPrintable(read));
    return 0;
}

// Plants an entry below the registry's folder as another process could (a
// link to target, or a FIFO), then runs registry operations on the test key
// of HKEY_CURRENT_USER and prints what each gave: the body of the
// planted-entries test's child. "<pid>" in the entry is this process's id.
int runAmongPlantedEntry(const QString &kind, const QString &entry, const QString &target, const QString &operations)
{
    // The helper fills in its own process id, which the parent cannot know before the start. The
    // replacement is done on a copy because QString::replace() changes the string in place.
    const QString path = registryPath(QString(entry).replace(QLatin1String("<pid>"), QString::number(::getpid())));
    // The place must be free before the entry is planted: the parent's test value has already put
    // a real ".values" there in some rows. The entry may stand for a folder or a file, so both
    // kinds of removal are tried and their results ignored.
    QDir().mkpath(QFileInfo(path).path());
    QDir(path).removeRecursively();
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    // Only a link uses the target; for a FIFO the argument is passed but not looked at.
    if ((kind == QLatin1String("link") ? ::symlink(QFile::encodeName(target).constData(), name.constData())
                                       : ::mkfifo(name.constData(), 0644))
            != 0) {
        std::perror("planting");
        return 1;
    }
    QStringList results;
    // Operations are separated by semicolons and consist of a verb and a sub-key: "set Linked"
    // writes to "SOFTWARE\Zepharo Test\Linked", while "." stands for the test key itself. They run
    // in order in one process, so a later one shows what state an earlier one left behind.
    for (const QString &operation : operations.split(QLatin1Char(';'))) {
        const QString verb = operation.section(QLatin1Char(' '), 0, 0);
        const QString sub = operation.section(QLatin1Char(' '), 1);
        const QString keyPath = sub == QLatin1String(".") ? testKey : testKey + QLatin1Char('\\') + sub;
        if (verb == QLatin1String("set")) {
            HKEY key = nullptr;
            // A failed creation is the reported status; otherwise the status of the write replaces
            // it. One number therefore covers both steps.
            LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide(keyPath).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr);
            if (status == ERROR_SUCCESS) {
                // Four bytes of L"x" are one 32-bit wide character, 78 00 00 00 in little-endian
                // order. Read as UTF-16 that is "x" and its terminator, which the "query" verb
                // gives back as [x].
                status = RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"x"), 4);
                RegCloseKey(key);
            }
            results.append(QString::number(status));
        } else if (verb == QLatin1String("delete")) {
            // Deletes one key without its sub-keys and reports the raw status, unlike "deleteAll",
            // which goes through the wrapper and has only success or failure to report.
            results.append(QString::number(RegDeleteKeyExW(HKEY_CURRENT_USER, wide(keyPath).c_str(), KEY_WOW64_64KEY, 0)));
        } else if (verb == QLatin1String("deleteAll")) {
            results.append(CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, keyPath, view64) ? QStringLiteral("deleted")
                                                                                      : QStringLiteral("kept"));
        } else if (verb == QLatin1String("query")) {
            // The brackets keep an empty answer visible: a value that could not be read prints as
            // [] and not as nothing.
            results.append(QLatin1Char('[') + CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, keyPath, QStringLiteral("v"), view64)
                           + QLatin1Char(']'));
        } else if (verb == QLatin1String("enumerate")) {
            results.append(QLatin1Char('[') + CommonFunc::enumRegKeys(HKEY_CURRENT_USER, keyPath, view64).join(QLatin1Char(','))
                           + QLatin1Char(']'));
        }
    }
    // One line with the results separated by spaces, in the order of the operations: "set .;query
    // ." can give "0 [x]". The parent compares it whole.
    std::printf("%s\n", qPrintable(results.join(QLatin1Char(' '))));
    return 0;
}

// Every file and folder below a folder, with the files' content.
QMap<QString, QByteArray> folderContent(const QString &folder)
{
    // Keyed by relative path, so two snapshots of a folder are equal only if names, kinds and
    // contents are. The iterator is not told to follow links and does not descend into linked
    // folders.
    QMap<QString, QByteArray> content;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // Folders get a marker in place of content. For files the comma expression opens first and
        // then reads; a file that cannot be opened counts as empty.
        content.insert(QDir(folder).relativeFilePath(path),
                       it.fileInfo().isDir() ? QByteArray("<folder>") : (file.open(QIODevice::ReadOnly), file.readAll()));
    }
    return content;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with init() before each run.
class tst_Registry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void errorCodes();
    void namesIgnoreCase();
    void namesKeptWhole_data();
    void namesKeptWhole();
    void views();
    void keptAcrossProcessesAndSharedByWriters();
    void writesNeedTheRight();
    void badPaths_data();
    void badPaths();
    void enumerationBuffers_data();
    void enumerationBuffers();
    void plantedEntries_data();
    void plantedEntries();
    void rootReachedThroughALink();
    void fullDisk_data();
    void fullDisk();
    void killedWritersLeaveNoTemporaries();

    void getRegKeyValue_data();
    void getRegKeyValue();
    void getRegKeyIntValue_data();
    void getRegKeyIntValue();
    void setRegKeyValue();
    void setRegKeyValueNeverCreatesTheKey();
    void enumRegKeysToTheEnd();
    void deleteKeys_data();
    void deleteKeys();
    void delRegValue();
    void viewFlag();
    void regFileTool();
    void regFileToolRefusesBadFiles_data();
    void regFileToolRefusesBadFiles();
    void regFileToolRoundTrip_data();
    void regFileToolRoundTrip();
    void regFileToolReportsWhatItLeavesOut_data();
    void regFileToolReportsWhatItLeavesOut();
    void regFileToolWritesAKeysValuesAtOnce();
};

// Clears what an earlier run or test left, as the registry outlives the process.
// HKEY_LOCAL_MACHINE\SOFTWARE has two views and is cleared in both, while HKEY_CURRENT_USER needs
// one call. The results are ignored because deleting a missing key reports false; the check at the
// end stops the test from running on leftovers.
void tst_Registry::init()
{
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view64);
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32);
    CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, testKey, view64);
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
}

// Walks one small tree through its life, from missing to deleted, and checks the status of each
// step. Later checks rely on the handles and keys of the earlier ones, so the order matters.
void tst_Registry::errorCodes()
{
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
    // The handle was set to null above, so this shows that a failed open leaves nothing in it that
    // looks usable.
    QVERIFY(!key);

    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Child"), QStringLiteral("Text"), REG_SZ,
                     utf16(QStringLiteral("hello"))));
    key = createKey(HKEY_LOCAL_MACHINE, testKey);
    QVERIFY(key);

    DWORD type = 0;
    // Too small on purpose: "hello" takes 5 * 2 + 2 = 12 bytes. The call must fail with
    // ERROR_MORE_DATA and still report the type and the 12 bytes needed, which is what lets a
    // caller allocate and ask again.
    DWORD size = 4;
    BYTE small[4];
    HKEY child = createKey(key, QStringLiteral("Child"));
    QVERIFY(child);
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_MORE_DATA));
    QCOMPARE(size, DWORD(12));
    QCOMPARE(type, DWORD(REG_SZ));
    QCOMPARE(RegQueryValueExW(child, L"Missing", nullptr, &type, small, &size), LSTATUS(ERROR_FILE_NOT_FOUND));

    WCHAR name[16];
    // The length is in characters and goes both ways: in, the room with the terminator; out, the
    // length without it. It has to be set again before each call.
    DWORD length = 16;
    QCOMPARE(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name, int(length)), QStringLiteral("Child"));
    length = 16;
    QCOMPARE(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
    // "Child" needs six characters with its terminator, so three are too few.
    length = 3;
    QCOMPARE(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));

    // A key that still has a sub-key is not deleted; the refusal is reported as a denied access
    // and "Child" stays for the steps below.
    QCOMPARE(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), KEY_WOW64_64KEY, 0), LSTATUS(ERROR_ACCESS_DENIED));
    QCOMPARE(RegDeleteValueW(child, L"Missing"), LSTATUS(ERROR_FILE_NOT_FOUND));
    // Deleted through its parent while the handle "child" is still open, which sets up the next
    // check.
    QCOMPARE(RegDeleteKeyExW(key, L"Child", KEY_WOW64_64KEY, 0), LSTATUS(ERROR_SUCCESS));
    // A handle to a deleted key stays valid, and says so.
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_KEY_DELETED));
    QCOMPARE(RegCloseKey(child), LSTATUS(ERROR_SUCCESS));
    // Closing ends the handle itself, so a second close and a later query report a bad handle and
    // no longer a deleted key.
    QCOMPARE(RegCloseKey(child), LSTATUS(ERROR_INVALID_HANDLE));
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_INVALID_HANDLE));

    HKEY readOnly = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &readOnly),
             LSTATUS(ERROR_SUCCESS));
    // The right belongs to the handle: this process could write to the key, as setValue() did
    // above, but this handle was opened for reading.
    QCOMPARE(RegSetValueExW(readOnly, L"x", 0, REG_SZ, nullptr, 0), LSTATUS(ERROR_ACCESS_DENIED));
    RegCloseKey(readOnly);
    RegCloseKey(key);
    // An empty path names the root itself, which cannot be deleted.
    QCOMPARE(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"", KEY_WOW64_64KEY, 0), LSTATUS(ERROR_ACCESS_DENIED));
}

void tst_Registry::namesIgnoreCase()
{
    // The key name has a dot, a slash and a space besides its capitals, so the test also covers
    // characters that cannot all stand unchanged in a folder name. A slash separates no keys here.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\MixedCase.Key/With Slash"),
                     QStringLiteral("DisplayName"), REG_SZ, utf16(QStringLiteral("first"))));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\MIXEDCASE.KEY/WITH SLASH"),
                     QStringLiteral("displayname"), REG_SZ, utf16(QStringLiteral("second"))));
    // One entry shows that both spellings led to the same key, and that the first spelling is the
    // one kept and listed.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64),
             QStringList{QStringLiteral("MixedCase.Key/With Slash")});
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\mixedcase.key/with slash"),
                                        QStringLiteral("DISPLAYNAME"), view64),
             QStringLiteral("second"));

    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey + QStringLiteral("\\MixedCase.Key/With Slash")).c_str(),
                           0, KEY_READ | KEY_WOW64_64KEY, &key),
             LSTATUS(ERROR_SUCCESS));
    WCHAR name[64];
    DWORD length = 64;
    DWORD type = 0;
    // The same for values: the second write replaced the data but not the spelling, and index 1
    // being past the end shows that no second value was added.
    QCOMPARE(RegEnumValueW(key, 0, name, &length, nullptr, &type, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name, int(length)), QStringLiteral("DisplayName"));
    length = 64;
    QCOMPARE(RegEnumValueW(key, 1, name, &length, nullptr, &type, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
    RegCloseKey(key);
}

void tst_Registry::namesKeptWhole_data()
{
    // "name" serves as key name and value name alike. "other" is the same name without its first
    // U+FEFF, the one it would turn into if that character were dropped on reading.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other");

    // Each would be read back without its first U+FEFF, taken for a byte-order mark.
    QTest::newRow("key name starting with U+FEFF") << QChar(0xFEFF) + QStringLiteral("Key") << QStringLiteral("Key");
    QTest::newRow("key name of U+FEFF twice") << QString(2, QChar(0xFEFF)) << QString(QChar(0xFEFF));
}

void tst_Registry::namesKeptWhole()
{
    QFETCH(QString, name);
    QFETCH(QString, other);

    HKEY key = createKey(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + name);
    QVERIFY(key);
    // No data and size 0 store an empty value, which exists all the same.
    const LSTATUS set = RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, nullptr, 0);
    RegCloseKey(key);
    QCOMPARE(set, LSTATUS(ERROR_SUCCESS));
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64), QStringList{name});
    // The shortened name must not reach the key. Listing alone would not show this, since a lookup
    // may treat a name differently from an enumeration.
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + other, view64));
    DWORD type = 0;
    QCOMPARE(storedValue(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + name, name, &type), QByteArray(""));
    // Checked with isNull(), because an empty result would mean that the value was found under the
    // shortened name.
    QVERIFY(storedValue(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + name, other, &type).isNull());
}

void tst_Registry::views()
{
    // The last argument 0 leaves out the view flag and writes to the 32-bit view; the next line
    // writes the same name in the 64-bit view. The differing data tells which one a read reached.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("32")), 0));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("64"))));

    // The 32-bit keys are the 64-bit view's Wow6432Node.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Wow6432Node\\Zepharo Test"),
                                        QStringLiteral("Bits"), view64),
             QStringLiteral("32"));
    // The 32-bit view accepts the written-out path too and ends at the same key, not at a second
    // Wow6432Node below the first.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Wow6432Node\\Zepharo Test"),
                                        QStringLiteral("Bits"), view32),
             QStringLiteral("32"));
    // The node is listed in the 64-bit view and absent from the 32-bit one, where its content
    // takes the place of SOFTWARE itself.
    QVERIFY(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view64)
                    .contains(QStringLiteral("Wow6432Node")));
    QVERIFY(!CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view32)
                     .contains(QStringLiteral("Wow6432Node")));

    // Only HKEY_LOCAL_MACHINE\SOFTWARE is split.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("one")), 0));
    // Written without the flag and read with view64: in HKEY_CURRENT_USER both lead to one key.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Bits"), view64),
             QStringLiteral("one"));
    // Deleting the key in one view must leave its namesake in the other alone.
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32);
    QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
}

void tst_Registry::keptAcrossProcessesAndSharedByWriters()
{
    const int writers = 4;
    const int count = 40;
    // The processes are all started before the first is waited for, so that their writes overlap.
    // Each has the test object as parent, which keeps it owned if a check below returns early.
    QList<QProcess *> processes;
    for (int i = 0; i < writers; ++i) {
        auto *process = new QProcess(this);
        // Passes the output of the writers on to that of the test, where a failure message would
        // be seen.
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Each writer has its own prefix, "w0_" to "w3_", so no name is written twice and a
        // missing value can only be a lost one.
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--write-values"), QStringLiteral("w%1_").arg(i), QString::number(count)});
        processes.append(process);
    }
    for (QProcess *process : qAsConst(processes)) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
    }
    qDeleteAll(processes);

    // No writer lost another's values.
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey + QStringLiteral("\\Shared")).c_str(), 0,
                           KEY_READ | KEY_WOW64_64KEY, &key),
             LSTATUS(ERROR_SUCCESS));
    DWORD values = 0;
    WCHAR name[32];
    // Counts by asking for index after index until the call fails. The length is set anew in each
    // round because the call overwrites it with the length of the name.
    for (;; ++values) {
        DWORD length = 32;
        if (RegEnumValueW(key, values, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    // 4 writers with 40 values each make 160. A smaller count would mean that one process wrote
    // back a state read before another's write.
    QCOMPARE(int(values), writers * count);
    for (int i = 0; i < writers; ++i) {
        // Samples the last value of each writer, such as "w3_39" with 39, to check the data as
        // well as the names.
        QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Shared"),
                                               QStringLiteral("w%1_%2").arg(i).arg(count - 1), view64),
                 count - 1);
    }
}

void tst_Registry::writesNeedTheRight()
{
    ZPTEST_NOBODYS_PROGRAMS(nobody, {QCoreApplication::applicationFilePath()});
    // A platform root the child can reach, wherever the build tree lies.
    const QByteArray root = qgetenv("ZPCORE_PLATFORM_ROOT");
    // Set up before the variable is changed, so that a failed check, which returns at once, also
    // puts the old root back. The other tests in this process depend on it.
    const auto restoreRoot = qScopeGuard([&root] { qputenv("ZPCORE_PLATFORM_ROOT", root); });
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(nobody.folder() + QStringLiteral("/platform")));
    // The key has to exist before the child runs, as the child opens it and must read the value.
    // The child inherits the changed variable and looks in the same root.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Name"), REG_SZ, utf16(QStringLiteral("kept"))));
    QProcess child;
    nobody.start(&child, QCoreApplication::applicationFilePath(), {QStringLiteral("--try-write")});
    QVERIFY(child.waitForFinished(60000));
    // 5 is ERROR_ACCESS_DENIED. Both ways of writing are refused, while the value can still be
    // read.
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
             QStringLiteral("open=5 create=5 read=kept"));
}

void tst_Registry::badPaths_data()
{
    QTest::addColumn<QString>("path");

    // The doubled backslash leaves a key name of no characters between two separators.
    QTest::newRow("empty part") << QStringLiteral("SOFTWARE\\\\Zepharo Test");
    QTest::newRow("leading separator") << QStringLiteral("\\SOFTWARE\\Zepharo Test");
    // Windows allows 255 characters in a key name; this is one more.
    QTest::newRow("name of 256 characters") << QStringLiteral("SOFTWARE\\") + QString(256, QLatin1Char('n'));
    QTest::newRow("600 levels") << QStringLiteral("d\\").repeated(600);
    // The exception in this table: ".." is an acceptable key name, and badPaths() checks where the
    // key ends up.
    QTest::newRow("dot names") << QStringLiteral("SOFTWARE\\..\\..\\..\\etc");
    // Stored as UTF-8, each would be U+FFFD: one key under three names.
    QTest::newRow("lone high surrogate") << testKey + QStringLiteral("\\") + QChar(0xD800);
    QTest::newRow("lone high surrogate, the last one") << testKey + QStringLiteral("\\") + QChar(0xDBFF);
    QTest::newRow("lone low surrogate") << testKey + QStringLiteral("\\a") + QChar(0xDC00);
}

void tst_Registry::badPaths()
{
    QFETCH(QString, path);

    HKEY key = nullptr;
    // The path goes through wideUnits(), since wide() would replace a lone surrogate before the
    // registry saw it. Creation must fail except in the "dot names" row, where it may succeed.
    QVERIFY(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wideUnits(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr)
            != ERROR_SUCCESS
            || QTest::currentDataTag() == QLatin1String("dot names"));
    if (key) {
        // ".." is a name like any other: the key stays inside the registry.
        QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, path, view32));
        // Removes the key named ".." directly below SOFTWARE and with it the rest of the chain. It
        // has to be done here, as the key lies outside the test key and init() would not reach it.
        // The still open handle is closed afterwards.
        QVERIFY(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\.."), view32));
        RegCloseKey(key);
        return;
    }
    // A refused path must look like a missing key through the wrappers too: false, an empty string
    // or an empty list.
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, path, view64));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("x"), view64), QString());
    QVERIFY(!CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("x"), QStringLiteral("y"), view64));
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, path, view64), QStringList());
    QVERIFY(!CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, path, view64));
}

void tst_Registry::enumerationBuffers_data()
{
    // "values" chooses between listing values and listing sub-keys; "room" is the buffer length
    // told to the call, in characters.
    QTest::addColumn<bool>("values");
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("status");

    // The names are "Child" and "Value", five units each.
    QTest::newRow("sub-key name and its terminator") << false << 6 << int(ERROR_SUCCESS);
    QTest::newRow("sub-key name without room for its terminator") << false << 5 << int(ERROR_MORE_DATA);
    QTest::newRow("value name and its terminator") << true << 6 << int(ERROR_SUCCESS);
    QTest::newRow("value name without room for its terminator") << true << 5 << int(ERROR_MORE_DATA);
}

void tst_Registry::enumerationBuffers()
{
    QFETCH(bool, values);
    QFETCH(int, room);
    QFETCH(int, status);

    // One sub-key and one value in the test key, so that index 0 has a single possible answer for
    // either kind.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Child"), QStringLiteral("x"), REG_SZ, QByteArray()));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Value"), REG_SZ, QByteArray()));
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
             LSTATUS(ERROR_SUCCESS));
    // The buffer is larger than the room announced and filled with a mark, so a character written
    // where none belongs shows up, inside the room or after it.
    const WCHAR mark = 0x2a2a;
    std::wstring buffer(16, mark);
    DWORD length = DWORD(room);
    const LSTATUS result = values ? RegEnumValueW(key, 0, &buffer[0], &length, nullptr, nullptr, nullptr, nullptr)
                                  : RegEnumKeyExW(key, 0, &buffer[0], &length, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    QCOMPARE(result, LSTATUS(status));
    // Five in all four rows, as the terminator is not counted: on success it is the length copied,
    // on failure the length of the name that did not fit.
    QCOMPARE(length, DWORD(5));
    // On success the name and its terminator fill the room of six exactly. On failure the room of
    // five must still hold five marks: a name is not copied in part.
    const std::wstring expected = status == ERROR_SUCCESS ? std::wstring(values ? L"Value" : L"Child") + L'\0'
                                                          : std::wstring(size_t(room), mark);
    QCOMPARE(QString::fromStdWString(buffer.substr(0, size_t(room))), QString::fromStdWString(expected));
    // Nothing past the room given.
    QCOMPARE(QString::fromStdWString(buffer.substr(size_t(room))), QString::fromStdWString(std::wstring(16 - size_t(room), mark)));
}

void tst_Registry::plantedEntries_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("operations");
    QTest::addColumn<QString>("expected");

    // Outside the platform root: "key", a key's folder with its values;
    // "values", a values file; "secret", a file; "lock", nothing yet.
    const QString link = QStringLiteral("link");
    // Spelled as on disk: the operations below call the same key "Linked".
    const QString linked = testKeyFolder + QStringLiteral("/linked");
    // 1015 is ERROR_REGISTRY_CORRUPT, the answer to a key whose folder turns out to be a link.
    QTest::newRow("key folder linked out: a value written")
            << link << linked << QStringLiteral("key") << QStringLiteral("set Linked") << QStringLiteral("1015");
    QTest::newRow("key folder linked out: a value read")
            << link << linked << QStringLiteral("key") << QStringLiteral("query Linked") << QStringLiteral("[]");
    QTest::newRow("key folder linked out: the key deleted")
            << link << linked << QStringLiteral("key") << QStringLiteral("delete Linked") << QStringLiteral("1015");
    // The link sits inside the tree to be deleted. The deletion must report failure and must not
    // go through the link; plantedEntries() compares the outside folder afterwards.
    QTest::newRow("key folder linked out: the parent's tree deleted")
            << link << linked << QStringLiteral("key") << QStringLiteral("deleteAll .") << QStringLiteral("kept");
    QTest::newRow("values file linked to an outside one")
            << link << testKeyFolder + QStringLiteral("/.values") << QStringLiteral("values") << QStringLiteral("query .")
            << QStringLiteral("[]");
    // The trailing 0 belongs to the first temporary name a process uses, and "<pid>" becomes the
    // id of the helper. The write has to succeed in spite of the link, without touching the file
    // it points to.
    QTest::newRow("next temporary values file linked out")
            << link << testKeyFolder + QStringLiteral("/.values.<pid>.0") << QStringLiteral("secret")
            << QStringLiteral("set .;query .") << QStringLiteral("0 [x]");
    // The folder "leak" has a linked name file. It must be left out of the list, and the content
    // of "secret" must not appear as a key name.
    QTest::newRow("key name file linked out")
            << link << testKeyFolder + QStringLiteral("/leak/.key") << QStringLiteral("secret")
            << QStringLiteral("enumerate .") << QStringLiteral("[]");
    // The lock file lies directly in the registry's folder and serves writes to the test key. If
    // it is a link the write is refused with 5, ERROR_ACCESS_DENIED, and the missing target must
    // not be created.
    QTest::newRow("lock file linked out")
            << link << QStringLiteral(".lock") << QStringLiteral("lock") << QStringLiteral("set .") << QStringLiteral("5");

    // A FIFO opened as a file blocks: here while the write lock is held.
    const QString fifo = QStringLiteral("fifo");
    // The first write fails at the FIFO with 1015. The second, to another key, has to succeed,
    // which shows that the write lock was given back after the failure.
    QTest::newRow("values file a FIFO")
            << fifo << testKeyFolder + QStringLiteral("/.values") << QString() << QStringLiteral("set .;set Other")
            << QStringLiteral("1015 0");
    // Here the FIFO stands in the way of a temporary name and not of the data, so both writes
    // succeed.
    QTest::newRow("next temporary values file a FIFO")
            << fifo << testKeyFolder + QStringLiteral("/.values.<pid>.0") << QString()
            << QStringLiteral("set .;set Other") << QStringLiteral("0 0");
    // Enumeration passes over the folder whose name file is a FIFO, and the write after it still
    // goes through.
    QTest::newRow("key name file a FIFO")
            << fifo << testKeyFolder + QStringLiteral("/pipe/.key") << QString()
            << QStringLiteral("enumerate .;set Other") << QStringLiteral("[] 0");
}

void tst_Registry::plantedEntries()
{
    QFETCH(QString, kind);
    QFETCH(QString, entry);
    QFETCH(QString, target);
    QFETCH(QString, operations);
    QFETCH(QString, expected);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // Has the registry write a genuine values file to be copied outside. A link to a made-up file
    // could be refused for its content, and the test would then prove nothing about links.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Source"), QStringLiteral("v"), REG_SZ,
                     utf16(QStringLiteral("outside value"))));
    const QString values = registryPath(testKeyFolder + QStringLiteral("/source/.values"));
    QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("key"))));
    QVERIFY(QFile::copy(values, outside.filePath(QStringLiteral("values"))));
    QVERIFY(QFile::copy(values, outside.filePath(QStringLiteral("key/.values"))));
    // Deleted again once copied, since the "enumerate" rows expect a test key without sub-keys.
    QVERIFY(CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Source"), view64));
    // The name and content for a complete key folder called "Linked", an extra file that a
    // recursive deletion would take along, and the file that must be neither read nor overwritten.
    for (const auto &file : {qMakePair(QStringLiteral("secret"), QByteArray("outside secret")),
                             qMakePair(QStringLiteral("key/.key"), QByteArray("Linked")),
                             qMakePair(QStringLiteral("key/.keep"), QByteArray("kept"))}) {
        QFile out(outside.filePath(file.first));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file.second);
    }
    // Taken when the outside folder is complete and before the helper starts; the last check
    // compares against it.
    const QMap<QString, QByteArray> before = folderContent(outside.path());
    // Creates the folder of the test key, and gives "query ." a real value that the planted values
    // file takes the place of.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("v"), REG_SZ, utf16(QStringLiteral("kept"))));

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--among-planted-entry"), kind, entry, outside.filePath(target), operations});
    // The process id is needed below, and processId() gives it only while the process is running.
    QVERIFY(child.waitForStarted());
    const QString planted = registryPath(QString(entry).replace(QLatin1String("<pid>"), QString::number(child.processId())));
    // The entry is removed by its path as well as with the test key's folder, because ".lock" lies
    // outside that folder. This works on the files directly: deleting through the registry fails
    // on a planted link and would leave it for the next test.
    const auto removePlanted = qScopeGuard([&] {
        QFile::remove(planted);
        QDir(registryPath(testKeyFolder)).removeRecursively();
    });
    // Bounded, as a writer blocked on a FIFO would never end.
    const bool finished = child.waitForFinished(30000);
    if (!finished) {
        // Ends the blocked helper before the check below can return, so that the QProcess is not
        // destroyed with its process still running.
        child.kill();
        child.waitForFinished();
    }
    QVERIFY2(finished, "the registry blocked");
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), expected);
    // Whatever the operations answered, nothing outside may have been added, changed or removed.
    QCOMPARE(folderContent(outside.path()), before);
}

void tst_Registry::rootReachedThroughALink()
{
    // The root may be given through a link; below it, none is followed.
    QTemporaryDir links;
    QVERIFY(links.isValid());
    const QByteArray root = qgetenv("ZPCORE_PLATFORM_ROOT");
    // Restores the real root on each way out, as the folder holding the link is deleted when the
    // test ends.
    const auto restoreRoot = qScopeGuard([&root] { qputenv("ZPCORE_PLATFORM_ROOT", root); });
    const QString linkedRoot = links.filePath(QStringLiteral("root"));
    QVERIFY(QFile::link(QFile::decodeName(root), linkedRoot));
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(linkedRoot));

    // Writes and reads with the link as part of the path, which must work like the plain root.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Child"), QStringLiteral("v"), REG_SZ,
                     utf16(QStringLiteral("through a link"))));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Child"), QStringLiteral("v"),
                                        view64),
             QStringLiteral("through a link"));

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // The same kind of link, now below the root in the place of a key's folder, where it has to be
    // refused.
    QVERIFY(QFile::link(outside.path(), registryPath(testKeyFolder + QStringLiteral("/linked"))));
    // Reading and writing are tried apart, so that a check made for one kind of access alone would
    // be noticed.
    for (const REGSAM access : {REGSAM(KEY_READ), REGSAM(KEY_SET_VALUE)}) {
        HKEY key = nullptr;
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, wide(testKey + QStringLiteral("\\Linked")).c_str(), 0,
                               access | KEY_WOW64_64KEY, &key),
                 LSTATUS(ERROR_REGISTRY_CORRUPT));
    }
    // Removes the link, not the folder it points to. It must go before the next init(), since
    // deleting the tree with a link in it fails.
    QVERIFY(QFile::remove(registryPath(testKeyFolder + QStringLiteral("/linked"))));
}

void tst_Registry::fullDisk_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QByteArray>("data");

    // An empty sub-key means that the value goes into the existing test key; the last row needs a
    // new key first.
    QTest::newRow("new value") << QString() << QStringLiteral("Added") << utf16(QStringLiteral("new"));
    // 3000 characters and a terminator make 6002 bytes in place of the 8 of "old", so the
    // rewritten file needs more room than the present one.
    QTest::newRow("value made longer") << QString() << QStringLiteral("Kept") << utf16(QString(3000, QLatin1Char('n')));
    QTest::newRow("new key") << QStringLiteral("Child") << QStringLiteral("Kept") << utf16(QStringLiteral("new"));
}

void tst_Registry::fullDisk()
{
    QFETCH(QString, subKey);
    QFETCH(QString, valueName);
    QFETCH(QByteArray, data);

    ZPTest::SmallDisk disk;
    if (!disk.isMounted())
        QSKIP(qPrintable(disk.skipReason()));
    disk.makePlatformRoot();

    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Kept"), REG_SZ, utf16(QStringLiteral("old"))));
    const QString folder = registryPath(testKeyFolder);
    // The file and the folder listing are recorded while there is still room. The disk is filled
    // afterwards, as the first value could not be written otherwise.
    const QByteArray values = readFile(folder + QStringLiteral("/.values"));
    const QStringList entries = entriesOf(folder);
    QVERIFY(disk.fill());

    const QString path = subKey.isEmpty() ? testKey : testKey + QLatin1Char('\\') + subKey;
    HKEY key = nullptr;
    if (subKey.isEmpty()) {
        // Opened, not created, and with no more than the right to set values, so that the full
        // disk is met by the write and not by the open.
        QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(RegSetValueExW(key, wide(valueName).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size())),
                 LSTATUS(ERROR_DISK_FULL));
        RegCloseKey(key);
    } else {
        // For a new key the creation itself must report the full disk, and no half-made key may be
        // found afterwards.
        QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                 nullptr, &key, nullptr),
                 LSTATUS(ERROR_DISK_FULL));
        QVERIFY(!CommonFunc::RegKeyExist(HKEY_CURRENT_USER, path, view64));
    }
    // The key is as it was, and nothing was left beside its files.
    QCOMPARE(readFile(folder + QStringLiteral("/.values")), values);
    QCOMPARE(entriesOf(folder), entries);
    DWORD type = 0;
    QCOMPARE(storedValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Kept"), &type), utf16(QStringLiteral("old")));

    // With room again the same write has to succeed, which shows that the failure left nothing in
    // its way.
    disk.release();
    QVERIFY(setValue(HKEY_CURRENT_USER, path, valueName, REG_SZ, data));
    QCOMPARE(storedValue(HKEY_CURRENT_USER, path, valueName, &type), data);
    // In the "value made longer" row "Kept" is the value just replaced, so the new data is
    // expected; in the others it must still be "old".
    QCOMPARE(storedValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Kept"), &type),
             subKey.isEmpty() && valueName == QLatin1String("Kept") ? data : utf16(QStringLiteral("old")));
}

void tst_Registry::killedWritersLeaveNoTemporaries()
{
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Kept"), REG_SZ, utf16(QStringLiteral("old"))));
    const QString folder = registryPath(testKeyFolder);
    // The listing of a key folder at rest. It must be the same again after the killed writers and
    // one more write.
    const QStringList entries = entriesOf(folder);
    // Each writer is killed at another point of its writes of some MiB.
    for (int i = 0; i < 12; ++i) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--keep-writing")});
        // Returns with the first "writing" line, so the delay below starts when the first write
        // does and not while the program is still loading.
        QVERIFY(writer.waitForReadyRead(30000));
        // From 5 ms in the first round to 5 + 7 * 11 = 82 ms in the last.
        QThread::msleep(ulong(5 + 7 * i));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(30000));
        // A process ended by a signal is reported as a crash. A normal exit would mean that a
        // write had failed before the kill.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    }
    // This write is what clears away the remains of the killed ones, so the folder is compared
    // after it and not before.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("After"), REG_SZ, utf16(QStringLiteral("written"))));
    QCOMPARE(entriesOf(folder), entries);
    DWORD type = 0;
    QCOMPARE(storedValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Kept"), &type), utf16(QStringLiteral("old")));

    // A key a killed writer was putting together or taking apart goes with
    // the next key made.
    const QString leftover = registryPath(QStringLiteral(".staging/999999-0/child"));
    QVERIFY(QDir().mkpath(leftover));
    QVERIFY(writeFile(leftover + QStringLiteral("/.key"), "child"));
    HKEY key = createKey(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Made"));
    QVERIFY(key);
    RegCloseKey(key);
    QCOMPARE(entriesOf(registryPath(QStringLiteral(".staging"))), QStringList());
}

void tst_Registry::getRegKeyValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("string") << REG_SZ << utf16(QStringLiteral("Zepharo 3")) << QStringLiteral("Zepharo 3");
    QTest::newRow("string without terminating zero")
            << REG_SZ << utf16(QStringLiteral("abc"), false) << QStringLiteral("abc");
    // "ab" and "cd", each with its terminator: reading stops at the first zero and gives "ab".
    QTest::newRow("string with a zero inside")
            << REG_SZ << utf16(QStringLiteral("ab")) + utf16(QStringLiteral("cd")) << QStringLiteral("ab");
    QTest::newRow("expandable string stays unexpanded")
            << REG_EXPAND_SZ << utf16(QStringLiteral("%SystemRoot%\\x")) << QStringLiteral("%SystemRoot%\\x");
    QTest::newRow("multi-string gives its first string")
            << REG_MULTI_SZ << utf16(QStringLiteral("one")) + utf16(QStringLiteral("two")) + QByteArray(2, '\0')
            << QStringLiteral("one");
    // 41 00 42 00, then a zero unit, then 43 00: the bytes are taken as UTF-16 up to the zero. The
    // length is passed because the literal itself contains zeros.
    QTest::newRow("binary read as text") << REG_BINARY << QByteArray("A\0B\0\0\0C\0", 8) << QStringLiteral("AB");
    // 41 00 is "A"; the third byte is half a unit and is dropped.
    QTest::newRow("binary of odd length") << REG_BINARY << QByteArray("A\0B", 3) << QStringLiteral("A");
    QTest::newRow("dword 70000") << REG_DWORD << dword(70000) << QStringLiteral("70000");
    // DWORDs are turned into text as signed numbers.
    QTest::newRow("dword 0xFFFFFFFF") << REG_DWORD << dword(0xFFFFFFFFu) << QStringLiteral("-1");
    // The largest size that can be read: 511 * 2 + 2 = 1024 bytes. One character more makes 1026,
    // and the value then reads as if it were missing.
    QTest::newRow("1024 bytes") << REG_SZ << utf16(QString(511, QLatin1Char('x'))) << QString(511, QLatin1Char('x'));
    QTest::newRow("1026 bytes read as missing") << REG_SZ << utf16(QString(512, QLatin1Char('x'))) << QString();
}

void tst_Registry::getRegKeyValue()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    // Written without a view flag, so in the 32-bit view, and read with view32.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Value"), DWORD(type), data, 0));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Value"), view32), expected);
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Other"), view32), QString());
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Missing"),
                                        QStringLiteral("Value"), view32),
             QString());
}

void tst_Registry::getRegKeyIntValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");

    QTest::newRow("dword") << REG_DWORD << dword(70000) << 70000;
    QTest::newRow("dword 0xFFFFFFFF") << REG_DWORD << dword(0xFFFFFFFFu) << -1;
    // "AB" is stored as 41 00 42 00, which as a little-endian number is 0x00420041. The type of
    // the value is not looked at.
    QTest::newRow("string: its first four bytes") << REG_SZ << utf16(QStringLiteral("AB")) << 0x00420041;
    // The bytes 01 02 are filled up to 01 02 00 00, giving 0x0201.
    QTest::newRow("two bytes, the rest zero") << REG_BINARY << QByteArray("\x01\x02", 2) << 0x0201;
    // One byte over the limit gives 0, the same as a missing value, so callers cannot tell these
    // from a stored zero.
    QTest::newRow("over 1024 bytes") << REG_BINARY << QByteArray(1025, '\x01') << 0;
}

void tst_Registry::getRegKeyIntValue()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(int, expected);

    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Value"), DWORD(type), data));
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Value"), view64), expected);
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Missing"), view64), 0);
}

void tst_Registry::setRegKeyValue()
{
    // The key must be there first: CommonFunc::setRegKeyValue() writes to existing keys and does
    // not make new ones.
    HKEY key = createKey(HKEY_LOCAL_MACHINE, testKey, 0);
    QVERIFY(key);
    RegCloseKey(key);
    // Characters of one, two, three and four bytes in UTF-8. The last takes two UTF-16 units, so
    // the text has 13 units and is stored in 26 bytes.
    const QString text = QStringLiteral("Zepharo \u00e9\u4e2d \U0001F600");
    QVERIFY(CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), text, view32));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), view32), text);
    // Stored without a terminating zero, as a string.
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), 0), qint64(text.size() * 2));
    // Setting an empty string leaves a value of zero bytes and does not delete it: storedSize()
    // gives 0 and not -1.
    QVERIFY(CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), QString(), view32));
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), 0), qint64(0));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), view32), QString());
    // The other view has no such key.
    QVERIFY(!CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), text, view64));
}

void tst_Registry::setRegKeyValueNeverCreatesTheKey()
{
    QVERIFY(!CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\New"), QStringLiteral("Text"),
                                        QStringLiteral("x"), view64));
    // The parent must not exist either: a failed write may not leave part of the path behind.
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\New"), view64));
}

void tst_Registry::enumRegKeysToTheEnd()
{
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        // Three digits with leading zeros, so that the order of creation is also the alphabetical
        // one and the lists can be compared as they are.
        const QString name = QStringLiteral("Key %1").arg(i, 3, 10, QLatin1Char('0'));
        HKEY key = createKey(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + name);
        QVERIFY(key);
        RegCloseKey(key);
        expected.append(name);
    }
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64), expected);
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view32), QStringList());
    // A key without sub-keys gives an empty list, the same as the key missing from the 32-bit view
    // in the line above.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Key 000"), view64), QStringList());
}

void tst_Registry::deleteKeys_data()
{
    // "tree" holds the paths to create below the test key, an empty one being the key itself. The
    // two flags are the results expected from DelRegKey and, if that refuses, from DelRegKeyAll.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<bool>("delRegKey");
    QTest::addColumn<bool>("delRegKeyAll");

    QTest::newRow("a key alone") << QStringList{QString()} << true << true;
    QTest::newRow("a key with a sub-key") << QStringList{QStringLiteral("\\a")} << false << true;
    QTest::newRow("a deep tree")
            << QStringList{QStringLiteral("\\a\\b\\c"), QStringLiteral("\\a\\d"), QStringLiteral("\\e")} << false
            << true;
    QTest::newRow("no such key") << QStringList() << false << false;
}

void tst_Registry::deleteKeys()
{
    QFETCH(QStringList, tree);
    QFETCH(bool, delRegKey);
    QFETCH(bool, delRegKeyAll);

    for (const QString &path : qAsConst(tree))
        QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + path, QStringLiteral("v"), REG_SZ, utf16(path), 0));
    // DelRegKey takes a key without sub-keys and refuses one that has them. The refused tree is
    // then still there for DelRegKeyAll.
    QCOMPARE(CommonFunc::DelRegKey(HKEY_LOCAL_MACHINE, testKey, view32), delRegKey);
    if (!delRegKey) {
        QCOMPARE(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32), !tree.isEmpty());
        QCOMPARE(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32), delRegKeyAll);
    }
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32));
    // Deletion must stop at the key named and leave its parent.
    QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view32));
}

void tst_Registry::delRegValue()
{
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("a"), REG_SZ, utf16(QStringLiteral("1"))));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("b"), REG_SZ, utf16(QStringLiteral("2"))));
    // Deletes "a" under the name "A". The same call fails the second time, as a missing value
    // counts as a failure, and so does a missing key.
    QVERIFY(CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("A"), view64));
    QVERIFY(!CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("a"), view64));
    QVERIFY(!CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\x"), QStringLiteral("b"), view64));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("b"), view64), QStringLiteral("2"));
}

void tst_Registry::viewFlag()
{
    // The same value name with different data in each view, so a read from the wrong view gives
    // the wrong path instead of nothing.
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Path"), REG_SZ,
                     utf16(QStringLiteral("C:\\Program Files (x86)\\Z")), 0));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Path"), REG_SZ,
                     utf16(QStringLiteral("C:\\Program Files\\Z"))));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Path"), view32),
             QStringLiteral("C:\\Program Files (x86)\\Z"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Path"), view64),
             QStringLiteral("C:\\Program Files\\Z"));
    QVERIFY(CommonFunc::DelRegKey(HKEY_LOCAL_MACHINE, testKey, view32));
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32));
    QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
}

namespace {

// Writes a .reg file for the registry tool.
bool writeRegFile(const QString &path, const QByteArray &content)
{
    // The file is closed on return, which also writes out what is buffered, so the tool can read
    // it straight after the call.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Runs the registry tool; its standard output, or null when it fails (with
// exitCode given, when it crashes; its exit code is then put there).
QByteArray runRegTool(const QStringList &arguments, QString *errorOutput = nullptr, int *exitCode = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral(ZPREG_PROGRAM), arguments);
    if (!tool.waitForFinished(60000))
        return QByteArray();
    // Filled before the exit code is judged, as the messages matter most to callers when the tool
    // fails. After a timeout it is left as it was.
    if (errorOutput)
        *errorOutput = QString::fromUtf8(tool.readAllStandardError());
    // Without exitCode a non-zero code counts as failure and gives null. With it the output is
    // returned in that case too, which is how a partial export with code 1 can be inspected.
    if (tool.exitStatus() != QProcess::NormalExit || (!exitCode && tool.exitCode() != 0))
        return QByteArray();
    if (exitCode)
        *exitCode = tool.exitCode();
    const QByteArray output = tool.readAllStandardOutput();
    // A run that succeeds without printing must differ from a failed one, since callers test the
    // result of an import with isNull().
    return output.isNull() ? QByteArray("") : output;
}

} // namespace

void tst_Registry::regFileTool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Covers the syntax in one file: a comment, the default value "@", escaped backslashes and
    // quotes, long and short root names, and a list of bytes going on over a line. "Gone" and
    // "Removed" are made and then deleted in the same file, so the lines must take effect in
    // order. The bytes of "Expand" are "%TMP%" in UTF-16.
    const QByteArray source = "Windows Registry Editor Version 5.00\r\n\r\n"
                              "; a comment\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zepharo Test]\r\n"
                              "@=\"default\"\r\n"
                              "\"Text\"=\"C:\\\\Program Files\\\\\\\"Z\\\"\"\r\n"
                              "\"Count\"=dword:00011170\r\n"
                              "\"Expand\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n"
                              "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,\\\r\n"
                              "  00,00\r\n"
                              "\"Bin\"=hex:01,02,ff\r\n"
                              "\"Gone\"=\"x\"\r\n"
                              "\"Gone\"=-\r\n"
                              "\r\n"
                              "[HKLM\\SOFTWARE\\Zepharo Test\\Child]\r\n"
                              "\"Name\"=\"child\"\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zepharo Test\\Removed\\Deep]\r\n"
                              "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Zepharo Test\\Removed]\r\n";
    QFile file(dir.filePath(QStringLiteral("machine.reg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(source);
    // Closed so that the buffered text is on disk before the tool opens the file.
    file.close();
    QVERIFY(!runRegTool({QStringLiteral("import"), file.fileName()}).isNull());

    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QString(), view64), QStringLiteral("default"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), view64),
             QStringLiteral("C:\\Program Files\\\"Z\""));
    // dword:00011170 is hexadecimal, 0x11170 = 70000.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Count"), view64),
             QStringLiteral("70000"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Expand"), view64),
             QStringLiteral("%TMP%"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Multi"), view64),
             QStringLiteral("a"));
    // "a", "b" and the final empty string, each with its zero, are five units or 10 bytes. The
    // last two bytes come from the continued line.
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Multi"), KEY_WOW64_64KEY), qint64(10));
    // The bytes 01 02 ff read as a little-endian number, the missing fourth one being zero.
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bin"), view64), 0xff0201);
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Gone"), KEY_WOW64_64KEY), qint64(-1));
    // With "Child" as the single sub-key, "Removed" is gone along with "Deep" below it.
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64), QStringList{QStringLiteral("Child")});
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32));

    // What is exported imports back to the same tree.
    const QByteArray exported = runRegTool({QStringLiteral("export"), QStringLiteral("HKLM\\") + testKey});
    // The export is UTF-16 in little-endian order, beginning with its byte-order mark.
    QVERIFY(exported.startsWith("\xff\xfe"));
    // Deleted first, so that the import has to rebuild the tree and cannot pass on what was still
    // there.
    QVERIFY(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view64));
    QFile again(dir.filePath(QStringLiteral("exported.reg")));
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(exported);
    again.close();
    QVERIFY(!runRegTool({QStringLiteral("import"), again.fileName()}).isNull());
    // Equal bytes from the rebuilt tree. The root is written in its long form this time, which
    // must make no difference to the output.
    QCOMPARE(runRegTool({QStringLiteral("export"), QStringLiteral("HKEY_LOCAL_MACHINE\\") + testKey}), exported);

    // The 32-bit view's keys are below Wow6432Node.
    QVERIFY(!runRegTool({QStringLiteral("import"), file.fileName(), QStringLiteral("--32")}).isNull());
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE,
                                        QStringLiteral("SOFTWARE\\Wow6432Node\\Zepharo Test\\Child"),
                                        QStringLiteral("Name"), view64),
             QStringLiteral("child"));
}

void tst_Registry::regFileToolRefusesBadFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");

    const QByteArray header = "Windows Registry Editor Version 5.00\n";
    QTest::newRow("no header") << QByteArray("[HKEY_LOCAL_MACHINE\\SOFTWARE]\n") << QStringLiteral("line 1:");
    QTest::newRow("unknown root") << header + "[HKEY_NOWHERE\\x]\n" << QStringLiteral("line 2: unknown root key");
    QTest::newRow("value outside a key") << header + "\"a\"=\"b\"\n" << QStringLiteral("line 2:");
    QTest::newRow("bad hex") << header + "[HKCU\\Zepharo]\n\"a\"=hex:1,zz\n" << QStringLiteral("line 3: bad value data");
    // Nine hex digits, where a DWORD has room for eight.
    QTest::newRow("long dword") << header + "[HKCU\\Zepharo]\n\"a\"=dword:123456789\n"
                                << QStringLiteral("line 3: bad value data");
    QTest::newRow("unclosed name") << header + "[HKCU\\Zepharo]\n\"a=\"b\"\n" << QStringLiteral("line 3:");
    // 87 is ERROR_INVALID_PARAMETER: the line can be parsed, and it is the registry that refuses
    // the empty name.
    QTest::newRow("empty key part") << header + "[HKCU\\\\Zepharo]\n" << QStringLiteral("line 2: error 87");

    // Read up to the NUL, these would name "Run" and "Other".
    const QString other = QStringLiteral("[HKEY_CURRENT_USER\\SOFTWARE\\Zepharo Test\\Other]\r\n");
    // Gives the text as UTF-16 with a leading mark. The size is passed explicitly, so a NUL inside
    // the text gets into the file.
    const auto utf16File = [](const QString &lines) {
        const QString text = QStringLiteral("\uFEFFWindows Registry Editor Version 5.00\r\n") + lines;
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    QTest::newRow("NUL in a value name")
            << utf16File(other + QStringLiteral("\"Run") + QChar(0) + QStringLiteral("Later\"=\"x\"\r\n"))
            << QStringLiteral("line 3: bad value name");
    QTest::newRow("NUL in a key path")
            << utf16File(QStringLiteral("[-HKEY_CURRENT_USER\\SOFTWARE\\Zepharo Test\\Other") + QChar(0)
                         + QStringLiteral("\\Sub]\r\n"))
            << QStringLiteral("line 2: bad key path");
    // The NUL is appended as a character of its own, because a string literal added here would end
    // at a NUL inside it.
    QTest::newRow("NUL in a key path, UTF-8")
            << header + "[-HKEY_CURRENT_USER\\SOFTWARE\\Zepharo Test\\Other" + '\0' + "\\Sub]\n"
            << QStringLiteral("line 2: bad key path");
    QTest::newRow("lone surrogate in a value name")
            << utf16File(other + QStringLiteral("\"Run") + QChar(0xD800) + QStringLiteral("\"=\"x\"\r\n"))
            << QStringLiteral("line 3: bad value name");
    // Only lists of hex bytes go on over lines.
    QTest::newRow("string line ending in a backslash")
            << header + other.toLatin1() + "\"a\"=\"x\\\n\"\n[-HKEY_CURRENT_USER\\SOFTWARE\\Zepharo Test\\Other]\n"
            << QStringLiteral("line 3: bad value data");
}

void tst_Registry::regFileToolRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    // What the bad files aim at: the rows read wrongly would overwrite "Run" or delete "Other", so
    // its old content afterwards shows that the refused line had no effect.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Other"), QStringLiteral("Run"), REG_SZ,
                     utf16(QStringLiteral("kept"))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bad.reg"));
    QVERIFY(writeRegFile(file, content));
    QString errorOutput;
    // Called without an exit code, so null here means that the tool ended with an error, and the
    // message is checked next.
    QVERIFY(runRegTool({QStringLiteral("import"), file}, &errorOutput).isNull());
    QVERIFY2(errorOutput.contains(message), qPrintable(errorOutput));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Other"), QStringLiteral("Run"),
                                        view64),
             QStringLiteral("kept"));
}

void tst_Registry::regFileToolRoundTrip_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("string ending in a backslash")
            << QString() << QStringLiteral("Path") << REG_SZ << utf16(QStringLiteral("C:\\Program Files\\"));
    QTest::newRow("name ending in a backslash")
            << QString() << QStringLiteral("Folder\\") << REG_SZ << utf16(QStringLiteral("x"));
    QTest::newRow("string with line breaks")
            << QString() << QStringLiteral("Text") << REG_SZ << utf16(QStringLiteral("one\r\ntwo\n"));
    // Written as text, its lines would read as a key and a value of HKEY_CURRENT_CONFIG.
    QTest::newRow("string whose lines read as commands")
            << QString() << QStringLiteral("Text") << REG_SZ
            << utf16(QStringLiteral("a\\\n\\\"\n[HKEY_CURRENT_CONFIG]\n@=dword:1\n;"));
    QTest::newRow("string with a tab") << QString() << QStringLiteral("Tab") << REG_SZ << utf16(QStringLiteral("a\tb"));
    QTest::newRow("key name starting with U+FEFF")
            << QStringLiteral("\\") + QChar(0xFEFF) + QStringLiteral("Key") << QStringLiteral("v") << REG_SZ
            << utf16(QStringLiteral("x"));
    // Also carries its depth as data, so the value found at the bottom can be told from others.
    QTest::newRow("a key 200 levels deep")
            << QStringLiteral("\\level").repeated(200) << QStringLiteral("Deep") << REG_DWORD << dword(200);
}

void tst_Registry::regFileToolRoundTrip()
{
    QFETCH(QString, subKey);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QByteArray, data);

    const QString exportedKey = testKey + QStringLiteral("\\Exported");
    QVERIFY(setValue(HKEY_CURRENT_USER, exportedKey + subKey, name, DWORD(type), data));
    // A sibling of the exported key. It must come through untouched, as neither the export nor the
    // import has any business with it.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Beside"), QStringLiteral("v"), REG_SZ,
                     utf16(QStringLiteral("kept"))));
    // Cleans up the default value of HKEY_CURRENT_CONFIG in case an import did write it. init()
    // does not clear that root, so it would stay for later runs.
    const auto removeInjected = qScopeGuard([] { RegDeleteValueW(HKEY_CURRENT_CONFIG, L""); });

    const QStringList exportArguments{QStringLiteral("export"), QStringLiteral("HKCU\\") + exportedKey};
    const QByteArray exported = runRegTool(exportArguments);
    QVERIFY(!exported.isEmpty());
    // The key must be gone before the import, or the comparison below would find the original.
    QVERIFY(CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, exportedKey, view64));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("exported.reg"));
    QVERIFY(writeRegFile(file, exported));
    QString errorOutput;
    QVERIFY2(!runRegTool({QStringLiteral("import"), file}, &errorOutput).isNull(), qPrintable(errorOutput));

    DWORD storedType = 0;
    // Type and bytes are compared in the registry, not just in the text, since two exports could
    // agree while both being wrong.
    QCOMPARE(storedValue(HKEY_CURRENT_USER, exportedKey + subKey, name, &storedType), data);
    QCOMPARE(storedType, DWORD(type));
    QCOMPARE(runRegTool(exportArguments), exported);
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, testKey + QStringLiteral("\\Beside"), QStringLiteral("v"),
                                        view64),
             QStringLiteral("kept"));
    // -1 means that the default value does not exist there: the lines inside the exported string
    // were not carried out as commands.
    QCOMPARE(storedSize(HKEY_CURRENT_CONFIG, QString(), QString(), KEY_WOW64_64KEY), qint64(-1));
}

void tst_Registry::regFileToolReportsWhatItLeavesOut_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("problem");

    // Planted below the exported key, whose sub-key "Later" comes after them.
    QTest::newRow("damaged values file") << QStringLiteral("bad") << QStringLiteral(".values")
                                         << QByteArray("ZPREGV1\n\x05") << QStringLiteral("Exported\\Bad: values");
    // 234 is ERROR_MORE_DATA: a name of 300 characters does not fit the room that is enough for
    // valid ones. It is reported by index, as there is no name to show.
    QTest::newRow("sub-key name over the limit")
            << QStringLiteral("aaa") << QStringLiteral(".key") << QByteArray(300, 'a')
            << QStringLiteral("Exported: sub-key 0: error 234");
    // Joined to its parent's path, this name would read as the key "Later" below "a", so it has to
    // be reported and not exported.
    QTest::newRow("sub-key name holding a separator")
            << QStringLiteral("aaa") << QStringLiteral(".key") << QByteArray("a\\Later")
            << QStringLiteral("Exported: a sub-key whose name no key can have");
}

void tst_Registry::regFileToolReportsWhatItLeavesOut()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, problem);

    const QString exportedKey = testKey + QStringLiteral("\\Exported");
    QVERIFY(setValue(HKEY_CURRENT_USER, exportedKey + QStringLiteral("\\Bad"), QStringLiteral("v"), REG_SZ,
                     utf16(QStringLiteral("lost"))));
    QVERIFY(setValue(HKEY_CURRENT_USER, exportedKey + QStringLiteral("\\Later"), QStringLiteral("w"), REG_SZ,
                     utf16(QStringLiteral("after"))));
    // In the first row this is the folder of the existing key "Bad", whose values file is
    // replaced; in the other two "aaa" is a new folder with nothing but a name file.
    const QString damaged = registryPath(testKeyFolder + QStringLiteral("/exported/") + folder);
    QVERIFY(QDir().mkpath(damaged));
    QFile::remove(damaged + QLatin1Char('/') + file);
    QVERIFY(writeRegFile(damaged + QLatin1Char('/') + file, content));
    // Takes the damaged folder away on the file level, so that the deletion in the next init()
    // does not depend on how the registry copes with it.
    const auto removeDamaged = qScopeGuard([&] { QDir(damaged).removeRecursively(); });

    QString errorOutput;
    // Handing over the exit code makes runRegTool() return the output even though the tool ends
    // with 1.
    int exitCode = 0;
    const QByteArray exported = runRegTool({QStringLiteral("export"), QStringLiteral("HKCU\\") + exportedKey},
                                           &errorOutput, &exitCode);
    QCOMPARE(exitCode, 1);
    QVERIFY2(errorOutput.contains(problem), qPrintable(errorOutput));
    // The rest is there.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(exported.constData() + 2),
                                            (exported.size() - 2) / 2);
    QVERIFY2(text.contains(QStringLiteral("Exported\\Later]\r\n\"w\"=\"after\"")), qPrintable(text));
}

void tst_Registry::regFileToolWritesAKeysValuesAtOnce()
{
    const QString key = testKey + QStringLiteral("\\Many");
    // Makes the key's folder, which must exist before it can be watched, and a value that the
    // import has to keep.
    QVERIFY(setValue(HKEY_CURRENT_USER, key, QStringLiteral("first"), REG_DWORD, dword(1)));
    const int count = 5000;
    QByteArray content = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Zepharo Test\\Many]\r\n";
    // Lines such as "v01234"=dword:000004d2: the name is decimal with five digits, the data
    // hexadecimal with eight.
    for (int i = 0; i < count; ++i)
        content += QStringLiteral("\"v%1\"=dword:%2\r\n").arg(i, 5, 10, QLatin1Char('0')).arg(i, 8, 16, QLatin1Char('0')).toLatin1();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("many.reg"));
    QVERIFY(writeRegFile(file, content));

    // Each write of the key's values puts a new values file in place. (Moves
    // from are watched too: identical events in a row would count as one.)
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    const auto closeWatcher = qScopeGuard([watcher] { ::close(watcher); });
    QVERIFY(::inotify_add_watch(watcher, QFile::encodeName(registryPath(testKeyFolder + QStringLiteral("/many"))).constData(),
                                IN_MOVED_FROM | IN_MOVED_TO) >= 0);
    QVERIFY(!runRegTool({QStringLiteral("import"), file}).isNull());
    int writes = 0;
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char events[65536];
    ssize_t size = 0;
    while ((size = ::read(watcher, events, sizeof events)) > 0) {
        // One read can give several events of different sizes: each is a header followed by "len"
        // bytes of name, and the next starts right behind.
        for (const char *at = events; at < events + size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // Counts the values file being moved into place. A queue overflow counts as well, so
            // lost events cannot pass for fewer writes; it is tested first, as such an event
            // carries no name.
            writes += (event->mask & IN_Q_OVERFLOW) || ((event->mask & IN_MOVED_TO) && qstrcmp(event->name, ".values") == 0);
            at += sizeof(inotify_event) + event->len;
        }
    }
    // One for all 5000 values. Writing the file once per value would rewrite a growing file 5000
    // times.
    QCOMPARE(writes, 1);

    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_CURRENT_USER, key, QStringLiteral("first"), view64), 1);
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_CURRENT_USER, key, QStringLiteral("v01234"), view64), 1234);
    HKEY opened = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened),
             LSTATUS(ERROR_SUCCESS));
    WCHAR name[16];
    DWORD length = 16;
    // There are 5001 values, at the indexes 0 to 5000: "first" comes first and the imported ones
    // follow, so "v04999" is at 5000 and 5001 is past the end.
    QCOMPARE(RegEnumValueW(opened, DWORD(count), name, &length, nullptr, nullptr, nullptr, nullptr),
             LSTATUS(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name, int(length)), QStringLiteral("v04999"));
    length = 16;
    QCOMPARE(RegEnumValueW(opened, DWORD(count + 1), name, &length, nullptr, nullptr, nullptr, nullptr),
             LSTATUS(ERROR_NO_MORE_ITEMS));
    RegCloseKey(opened);
}

int main(int argc, char **argv)
{
    // The helper modes are settled before the application object is made, as they need no event
    // loop and Qt Test would not know their arguments. The argument count must match exactly;
    // otherwise the command line goes to Qt Test.
    if (argc == 4 && qstrcmp(argv[1], "--write-values") == 0)
        return writeValues(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
    if (argc == 2 && qstrcmp(argv[1], "--keep-writing") == 0)
        return keepWriting();
    if (argc == 2 && qstrcmp(argv[1], "--try-write") == 0)
        return tryWrite();
    if (argc == 6 && qstrcmp(argv[1], "--among-planted-entry") == 0)
        return runAmongPlantedEntry(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                    QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    // Has to exist before the tests run: they start QProcess children and ask for
    // applicationFilePath() to start this program again.
    QCoreApplication app(argc, argv);
    tst_Registry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
