// The shared writer that every rewrite of a platform file goes through: a
// folder that cannot be synced after the rename fails the write, and the
// temporaries of writers that have ended go with the next write of their file.

#include <zpcore/platform/platformroot.h>
#include <zpcore/platform/registry.h>
#include <zpcore/platform/savefile.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "../support/files.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Checks writes from outside, by what they answer and what they leave on disk. The program is its
// own child: folderSyncFails() starts it again with "--write-once", which main() passes to
// writeOnce(), or starts the registry program, and compares output and exit code.
// leftTemporaries() stays in this process, plants a file, writes beside it and lists the folder.
// The key named here is shared with the children, so it has to exist before the first of them runs
// and is removed at the end.
const QString testKey = QStringLiteral("SOFTWARE\\Zepharo Shared Writer");

// Writes one file or value and prints what the write answered: the body of
// the child process that runs with the folder sync failing.
int writeOnce(const QString &what, const QString &where)
{
    if (what == QLatin1String("file")) {
        const int folder = ::open(QFile::encodeName(where).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened skips the write and is reported through errno in the same
        // form as a failed write.
        const bool written = folder >= 0 && ZPPlatform::replaceFileAt(folder, "file", "new");
        std::printf("%s\n", written ? "written" : qPrintable(QStringLiteral("errno %1").arg(errno)));
        return 0;
    }
    HKEY key = nullptr;
    const std::wstring path = testKey.toStdWString();
    // Without the key there is no status to print; exit code 1 sets this apart from a value write
    // that failed, which still exits with 0.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return 1;
    const QString text = QStringLiteral("new");
    // The size counts bytes, two for each UTF-16 unit: "new" gives 6.
    const LSTATUS status = RegSetValueExW(key, L"value", 0, REG_SZ, reinterpret_cast<const BYTE *>(text.utf16()),
                                          DWORD(text.size() * 2));
    RegCloseKey(key);
    std::printf("status %ld\n", long(status));
    return 0;
}

// A process id that no process has: one of a child that has ended.
qint64 endedProcess()
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"), QStringList());
    // The id is read while the child is still known as running, because QProcess reports 0 once it
    // has ended. Waiting for the end also collects the child, so the id does not linger as a
    // zombie's. A child that fails to start or finish gives 0.
    const qint64 pid = child.waitForStarted() ? child.processId() : 0;
    return child.waitForFinished() ? pid : 0;
}

} // namespace

// Qt Test runs initTestCase() before and cleanupTestCase() after the other slots, and finds the
// rows of a test in the slot of the same name with "_data" added.
class tst_SaveFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void folderSyncFails_data();
    void folderSyncFails();
    void leftTemporaries_data();
    void leftTemporaries();
};

// Creates the key while folder syncs still work. The value row with a failing sync expects exit
// code 0, so the create call in the child must succeed; with the key in place it only opens it,
// and the failure falls on the value.
void tst_SaveFile::initTestCase()
{
    HKEY key = nullptr;
    const std::wstring path = testKey.toStdWString();
    QCOMPARE(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
             LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);
}

void tst_SaveFile::cleanupTestCase()
{
    const std::wstring path = testKey.toStdWString();
    RegDeleteKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0);
}

// Each kind of write has two rows that differ in whether the folder sync works. The row with a
// working sync shows that the setup is sound, so that a failure in the other comes from the sync.
void tst_SaveFile::folderSyncFails_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("syncFails");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");

    const QString self = QCoreApplication::applicationFilePath();
    const QStringList file = {QStringLiteral("--write-once"), QStringLiteral("file")};
    const QStringList value = {QStringLiteral("--write-once"), QStringLiteral("value")};
    QTest::newRow("a file, folder synced") << self << file << false << QByteArray("written\n") << 0;
    // 5 is EIO. The exit code stays 0 because the child did its job; only the printed line tells
    // of the failed write.
    QTest::newRow("a file, folder sync fails") << self << file << true << QByteArray("errno 5\n") << 0;
    QTest::newRow("a registry value, folder synced") << self << value << false << QByteArray("status 0\n") << 0;
    QTest::newRow("a registry value, folder sync fails")
        << self << value << true << QByteArray("status ") + QByteArray::number(int(ERROR_ACCESS_DENIED)) + '\n' << 0;
    const QStringList import = {QStringLiteral("import")};
    // The import rows leave the output empty, which means it is not compared: the registry program
    // answers by its exit code.
    QTest::newRow("a registry import, folder synced") << QStringLiteral(ZPREG_PROGRAM) << import << false
                                                      << QByteArray() << 0;
    QTest::newRow("a registry import, folder sync fails") << QStringLiteral(ZPREG_PROGRAM) << import << true
                                                          << QByteArray() << 1;
}

// The new content may be in place, but the write is not known to last: the
// caller is told that it failed.
void tst_SaveFile::folderSyncFails()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, syncFails);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The target exists, empty, before the child starts, so the file rows replace a file instead
    // of making a first one. The unnamed QFile closes it again at the end of the statement.
    QVERIFY(QFile(folder.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
    if (arguments.first() == QLatin1String("import")) {
        QFile reg(folder.filePath(QStringLiteral("import.reg")));
        QVERIFY(reg.open(QIODevice::WriteOnly));
        reg.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + testKey.toUtf8()
                  + "]\r\n\"value\"=\"new\"\r\n");
        reg.close();
        arguments << reg.fileName();
    } else {
        // The value rows get the folder too, although writeOnce() does not use it for them: main()
        // takes the child's path only with exactly four arguments, the program's name included.
        arguments << folder.path();
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (syncFails) {
        // The dynamic linker loads this library ahead of the C library, so its functions take
        // precedence. Only the child's environment has it; this process keeps its own syncs.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAIL_FOLDER_SYNC));
        // The sanitizers' runtime then does not come first; it works all the same.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    child.setProcessEnvironment(environment);
    // Messages on standard error go to the test's log and stay out of the output that is compared.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), exitCode);
    const QByteArray printed = child.readAllStandardOutput();
    if (!output.isEmpty())
        QCOMPARE(printed, output);
}

// A temporary's name is the target's name, the writer's process id and a number, joined by dots.
// The rows vary one part at a time; "removed" tells whether the write of "file" should take the
// planted file away.
void tst_SaveFile::leftTemporaries_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("earlierWrite");
    QTest::addColumn<bool>("removed");

    const QString ended = QString::number(endedProcess());
    const QString running = QString::number(QCoreApplication::applicationPid());
    // An earlier write through the same folder descriptor has listed the folder.
    QTest::newRow("of a writer that has ended") << "file." + ended + ".0" << false << true;
    QTest::newRow("of a writer that has ended, after another write") << "file." + ended + ".0" << true << true;
    QTest::newRow("of a writer that has ended, a later one") << "file." + ended + ".17" << true << true;
    // The parent is a process other than this one that is alive during the test, so the row does
    // not depend on how the writer treats its own id.
    QTest::newRow("of a writer that runs") << "file." + QString::number(::getppid()) + ".0" << true << false;
    QTest::newRow("of this process, whose other writes may be under way") << "file." + running + ".3" << true
                                                                           << false;
    QTest::newRow("of another file") << "other." + ended + ".0" << true << false;
    // Begins with "file" but not with "file.", so a comparison that left out the dot would remove
    // it.
    QTest::newRow("of a file whose name begins alike") << "file2." + ended + ".0" << true << false;
    QTest::newRow("no temporary: a word for its number") << "file." + ended + ".tmp" << true << false;
    QTest::newRow("no temporary: one number only") << "file." + ended << true << false;
}

// Only the next write of the same file removes its temporaries, and only
// those whose writer has ended; whatever else lies in the folder stays.
void tst_SaveFile::leftTemporaries()
{
    QFETCH(QString, planted);
    QFETCH(bool, earlierWrite);
    QFETCH(bool, removed);
    // Stops the row when endedProcess() gave 0: the planted name would then be "file.0.0", which
    // holds ".0." and names no real writer.
    QVERIFY(!planted.contains(QLatin1String(".0.")));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString leftover = folder.filePath(planted);
    QFile plantedFile(leftover);
    QVERIFY(plantedFile.open(QIODevice::WriteOnly));
    plantedFile.write("half written");
    plantedFile.close();

    const ZPPlatform::Descriptor fd(::open(QFile::encodeName(folder.path()).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    QVERIFY(fd.fd() >= 0);
    if (earlierWrite) {
        QVERIFY(ZPPlatform::replaceFileAt(fd.fd(), "unrelated", "written"));
        // The write of another file must leave the planted one alone, or the check after the next
        // write would prove nothing about that write.
        QVERIFY(QFile::exists(leftover));
    }
    QVERIFY(ZPPlatform::replaceFileAt(fd.fd(), "file", "written"));
    QCOMPARE(readFile(folder.filePath(QStringLiteral("file"))), QByteArray("written"));
    QCOMPARE(!QFile::exists(leftover), removed);
    // The full content of the folder is worked out for each row. With an earlier write and a
    // planted "other.N.0" that stays, it is "file", "other.N.0" and "unrelated".
    QStringList expected = {QStringLiteral("file")};
    if (earlierWrite)
        expected << QStringLiteral("unrelated");
    if (!removed)
        expected << planted;
    expected.sort();
    // Comparing the whole listing, hidden files included, also shows a temporary that the writes
    // of this test left behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

int main(int argc, char **argv)
{
    // The child's path comes before the application object and Qt Test, which would take
    // "--write-once" for an option of its own.
    if (argc == 4 && qstrcmp(argv[1], "--write-once") == 0)
        return writeOnce(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    tst_SaveFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savefile.moc"
