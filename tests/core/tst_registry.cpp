#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/registry.h>

#include <support/otheruser.h>

#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtTest/QtTest>

#include <string>

#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

const bool view32 = true;
const bool view64 = false;
const QString testKey = QStringLiteral("SOFTWARE\\Zepharo Test");

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

HKEY createKey(HKEY root, const QString &path, REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
        return nullptr;
    return key;
}

bool setValue(HKEY root, const QString &path, const QString &name, DWORD type, const QByteArray &data,
              REGSAM view = KEY_WOW64_64KEY)
{
    HKEY key = createKey(root, path, view);
    if (!key)
        return false;
    const LSTATUS status = RegSetValueExW(key, wide(name).c_str(), 0, type,
                                         reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

QByteArray utf16(const QString &text, bool terminated = true)
{
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    if (terminated)
        bytes.append(2, '\0');
    return bytes;
}

QByteArray dword(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// The raw size of a stored value, -1 when it cannot be read.
qint64 storedSize(HKEY root, const QString &path, const QString &name, REGSAM view)
{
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
    for (int i = 0; i < count; ++i) {
        if (!setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Shared"), prefix + QString::number(i), REG_DWORD,
                      dword(quint32(i))))
            return 1;
    }
    return 0;
}

// Tries to write as the user running it: the body of the access test's child.
int tryWrite()
{
    HKEY key = nullptr;
    const LSTATUS open = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_WRITE | KEY_WOW64_64KEY, &key);
    HKEY created = nullptr;
    const LSTATUS create = RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(testKey + QStringLiteral("\\New")).c_str(), 0,
                                           nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &created, nullptr);
    const QString read = CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Name"), view64);
    std::printf("open=%d create=%d read=%s\n", int(open), int(create), qPrintable(read));
    return 0;
}

} // namespace

class tst_Registry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void errorCodes();
    void namesIgnoreCase();
    void views();
    void keptAcrossProcessesAndSharedByWriters();
    void writesNeedTheRight();
    void badPaths_data();
    void badPaths();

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
};

void tst_Registry::init()
{
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view64);
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32);
    CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, testKey, view64);
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
}

void tst_Registry::errorCodes()
{
    HKEY key = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
    QVERIFY(!key);

    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Child"), QStringLiteral("Text"), REG_SZ,
                     utf16(QStringLiteral("hello"))));
    key = createKey(HKEY_LOCAL_MACHINE, testKey);
    QVERIFY(key);

    DWORD type = 0;
    DWORD size = 4;
    BYTE small[4];
    HKEY child = createKey(key, QStringLiteral("Child"));
    QVERIFY(child);
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_MORE_DATA));
    QCOMPARE(size, DWORD(12));
    QCOMPARE(type, DWORD(REG_SZ));
    QCOMPARE(RegQueryValueExW(child, L"Missing", nullptr, &type, small, &size), LSTATUS(ERROR_FILE_NOT_FOUND));

    WCHAR name[16];
    DWORD length = 16;
    QCOMPARE(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name, int(length)), QStringLiteral("Child"));
    length = 16;
    QCOMPARE(RegEnumKeyExW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
    length = 3;
    QCOMPARE(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), LSTATUS(ERROR_MORE_DATA));

    QCOMPARE(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), KEY_WOW64_64KEY, 0), LSTATUS(ERROR_ACCESS_DENIED));
    QCOMPARE(RegDeleteValueW(child, L"Missing"), LSTATUS(ERROR_FILE_NOT_FOUND));
    QCOMPARE(RegDeleteKeyExW(key, L"Child", KEY_WOW64_64KEY, 0), LSTATUS(ERROR_SUCCESS));
    // A handle to a deleted key stays valid, and says so.
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_KEY_DELETED));
    QCOMPARE(RegCloseKey(child), LSTATUS(ERROR_SUCCESS));
    QCOMPARE(RegCloseKey(child), LSTATUS(ERROR_INVALID_HANDLE));
    QCOMPARE(RegQueryValueExW(child, L"Text", nullptr, &type, small, &size), LSTATUS(ERROR_INVALID_HANDLE));

    HKEY readOnly = nullptr;
    QCOMPARE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(testKey).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &readOnly),
             LSTATUS(ERROR_SUCCESS));
    QCOMPARE(RegSetValueExW(readOnly, L"x", 0, REG_SZ, nullptr, 0), LSTATUS(ERROR_ACCESS_DENIED));
    RegCloseKey(readOnly);
    RegCloseKey(key);
    QCOMPARE(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"", KEY_WOW64_64KEY, 0), LSTATUS(ERROR_ACCESS_DENIED));
}

void tst_Registry::namesIgnoreCase()
{
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\MixedCase.Key/With Slash"),
                     QStringLiteral("DisplayName"), REG_SZ, utf16(QStringLiteral("first"))));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\MIXEDCASE.KEY/WITH SLASH"),
                     QStringLiteral("displayname"), REG_SZ, utf16(QStringLiteral("second"))));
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
    QCOMPARE(RegEnumValueW(key, 0, name, &length, nullptr, &type, nullptr, nullptr), LSTATUS(ERROR_SUCCESS));
    QCOMPARE(QString::fromWCharArray(name, int(length)), QStringLiteral("DisplayName"));
    length = 64;
    QCOMPARE(RegEnumValueW(key, 1, name, &length, nullptr, &type, nullptr, nullptr), LSTATUS(ERROR_NO_MORE_ITEMS));
    RegCloseKey(key);
}

void tst_Registry::views()
{
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("32")), 0));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("64"))));

    // The 32-bit keys are the 64-bit view's Wow6432Node.
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Wow6432Node\\Zepharo Test"),
                                        QStringLiteral("Bits"), view64),
             QStringLiteral("32"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Wow6432Node\\Zepharo Test"),
                                        QStringLiteral("Bits"), view32),
             QStringLiteral("32"));
    QVERIFY(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view64)
                    .contains(QStringLiteral("Wow6432Node")));
    QVERIFY(!CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view32)
                     .contains(QStringLiteral("Wow6432Node")));

    // Only HKEY_LOCAL_MACHINE\SOFTWARE is split.
    QVERIFY(setValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Bits"), REG_SZ, utf16(QStringLiteral("one")), 0));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_CURRENT_USER, testKey, QStringLiteral("Bits"), view64),
             QStringLiteral("one"));
    CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32);
    QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
}

void tst_Registry::keptAcrossProcessesAndSharedByWriters()
{
    const int writers = 4;
    const int count = 40;
    QList<QProcess *> processes;
    for (int i = 0; i < writers; ++i) {
        auto *process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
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
    for (;; ++values) {
        DWORD length = 32;
        if (RegEnumValueW(key, values, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
    QCOMPARE(int(values), writers * count);
    for (int i = 0; i < writers; ++i) {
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
    const auto restoreRoot = qScopeGuard([&root] { qputenv("ZPCORE_PLATFORM_ROOT", root); });
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(nobody.folder() + QStringLiteral("/platform")));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Name"), REG_SZ, utf16(QStringLiteral("kept"))));
    QProcess child;
    nobody.start(&child, QCoreApplication::applicationFilePath(), {QStringLiteral("--try-write")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(),
             QStringLiteral("open=5 create=5 read=kept"));
}

void tst_Registry::badPaths_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("empty part") << QStringLiteral("SOFTWARE\\\\Zepharo Test");
    QTest::newRow("leading separator") << QStringLiteral("\\SOFTWARE\\Zepharo Test");
    QTest::newRow("name of 256 characters") << QStringLiteral("SOFTWARE\\") + QString(256, QLatin1Char('n'));
    QTest::newRow("600 levels") << QStringLiteral("d\\").repeated(600);
    QTest::newRow("dot names") << QStringLiteral("SOFTWARE\\..\\..\\..\\etc");
}

void tst_Registry::badPaths()
{
    QFETCH(QString, path);

    HKEY key = nullptr;
    QVERIFY(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
            != ERROR_SUCCESS
            || QTest::currentDataTag() == QLatin1String("dot names"));
    if (key) {
        // ".." is a name like any other: the key stays inside the registry.
        QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, path, view32));
        QVERIFY(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\.."), view32));
        RegCloseKey(key);
        return;
    }
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, path, view64));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("x"), view64), QString());
    QVERIFY(!CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, path, QStringLiteral("x"), QStringLiteral("y"), view64));
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, path, view64), QStringList());
    QVERIFY(!CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, path, view64));
}

void tst_Registry::getRegKeyValue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("string") << REG_SZ << utf16(QStringLiteral("Zepharo 3")) << QStringLiteral("Zepharo 3");
    QTest::newRow("string without terminating zero")
            << REG_SZ << utf16(QStringLiteral("abc"), false) << QStringLiteral("abc");
    QTest::newRow("string with a zero inside")
            << REG_SZ << utf16(QStringLiteral("ab")) + utf16(QStringLiteral("cd")) << QStringLiteral("ab");
    QTest::newRow("expandable string stays unexpanded")
            << REG_EXPAND_SZ << utf16(QStringLiteral("%SystemRoot%\\x")) << QStringLiteral("%SystemRoot%\\x");
    QTest::newRow("multi-string gives its first string")
            << REG_MULTI_SZ << utf16(QStringLiteral("one")) + utf16(QStringLiteral("two")) + QByteArray(2, '\0')
            << QStringLiteral("one");
    QTest::newRow("binary read as text") << REG_BINARY << QByteArray("A\0B\0\0\0C\0", 8) << QStringLiteral("AB");
    QTest::newRow("binary of odd length") << REG_BINARY << QByteArray("A\0B", 3) << QStringLiteral("A");
    QTest::newRow("dword 70000") << REG_DWORD << dword(70000) << QStringLiteral("70000");
    QTest::newRow("dword 0xFFFFFFFF") << REG_DWORD << dword(0xFFFFFFFFu) << QStringLiteral("-1");
    QTest::newRow("1024 bytes") << REG_SZ << utf16(QString(511, QLatin1Char('x'))) << QString(511, QLatin1Char('x'));
    QTest::newRow("1026 bytes read as missing") << REG_SZ << utf16(QString(512, QLatin1Char('x'))) << QString();
}

void tst_Registry::getRegKeyValue()
{
    QFETCH(int, type);
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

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
    QTest::newRow("string: its first four bytes") << REG_SZ << utf16(QStringLiteral("AB")) << 0x00420041;
    QTest::newRow("two bytes, the rest zero") << REG_BINARY << QByteArray("\x01\x02", 2) << 0x0201;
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
    HKEY key = createKey(HKEY_LOCAL_MACHINE, testKey, 0);
    QVERIFY(key);
    RegCloseKey(key);
    const QString text = QStringLiteral("Zepharo \u00e9\u4e2d \U0001F600");
    QVERIFY(CommonFunc::setRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), text, view32));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), view32), text);
    // Stored without a terminating zero, as a string.
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), 0), qint64(text.size() * 2));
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
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view64));
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\New"), view64));
}

void tst_Registry::enumRegKeysToTheEnd()
{
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("Key %1").arg(i, 3, 10, QLatin1Char('0'));
        HKEY key = createKey(HKEY_LOCAL_MACHINE, testKey + QLatin1Char('\\') + name);
        QVERIFY(key);
        RegCloseKey(key);
        expected.append(name);
    }
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64), expected);
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view32), QStringList());
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\Key 000"), view64), QStringList());
}

void tst_Registry::deleteKeys_data()
{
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
    QCOMPARE(CommonFunc::DelRegKey(HKEY_LOCAL_MACHINE, testKey, view32), delRegKey);
    if (!delRegKey) {
        QCOMPARE(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32), !tree.isEmpty());
        QCOMPARE(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view32), delRegKeyAll);
    }
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32));
    QVERIFY(CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE"), view32));
}

void tst_Registry::delRegValue()
{
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("a"), REG_SZ, utf16(QStringLiteral("1"))));
    QVERIFY(setValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("b"), REG_SZ, utf16(QStringLiteral("2"))));
    QVERIFY(CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("A"), view64));
    QVERIFY(!CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("a"), view64));
    QVERIFY(!CommonFunc::DelRegValue(HKEY_LOCAL_MACHINE, testKey + QStringLiteral("\\x"), QStringLiteral("b"), view64));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("b"), view64), QStringLiteral("2"));
}

void tst_Registry::viewFlag()
{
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

// Runs the registry tool; its standard output, or null when it fails.
QByteArray runRegTool(const QStringList &arguments, QString *errorOutput = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral(ZPREG_PROGRAM), arguments);
    if (!tool.waitForFinished(60000))
        return QByteArray();
    if (errorOutput)
        *errorOutput = QString::fromUtf8(tool.readAllStandardError());
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QByteArray();
    const QByteArray output = tool.readAllStandardOutput();
    return output.isNull() ? QByteArray("") : output;
}

} // namespace

void tst_Registry::regFileTool()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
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
    file.close();
    QVERIFY(!runRegTool({QStringLiteral("import"), file.fileName()}).isNull());

    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QString(), view64), QStringLiteral("default"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Text"), view64),
             QStringLiteral("C:\\Program Files\\\"Z\""));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Count"), view64),
             QStringLiteral("70000"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Expand"), view64),
             QStringLiteral("%TMP%"));
    QCOMPARE(CommonFunc::getRegKeyValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Multi"), view64),
             QStringLiteral("a"));
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Multi"), KEY_WOW64_64KEY), qint64(10));
    QCOMPARE(CommonFunc::getRegKeyIntValue(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Bin"), view64), 0xff0201);
    QCOMPARE(storedSize(HKEY_LOCAL_MACHINE, testKey, QStringLiteral("Gone"), KEY_WOW64_64KEY), qint64(-1));
    QCOMPARE(CommonFunc::enumRegKeys(HKEY_LOCAL_MACHINE, testKey, view64), QStringList{QStringLiteral("Child")});
    QVERIFY(!CommonFunc::RegKeyExist(HKEY_LOCAL_MACHINE, testKey, view32));

    // What is exported imports back to the same tree.
    const QByteArray exported = runRegTool({QStringLiteral("export"), QStringLiteral("HKLM\\") + testKey});
    QVERIFY(exported.startsWith("\xff\xfe"));
    QVERIFY(CommonFunc::DelRegKeyAll(HKEY_LOCAL_MACHINE, testKey, view64));
    QFile again(dir.filePath(QStringLiteral("exported.reg")));
    QVERIFY(again.open(QIODevice::WriteOnly));
    again.write(exported);
    again.close();
    QVERIFY(!runRegTool({QStringLiteral("import"), again.fileName()}).isNull());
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
    QTest::newRow("long dword") << header + "[HKCU\\Zepharo]\n\"a\"=dword:123456789\n"
                                << QStringLiteral("line 3: bad value data");
    QTest::newRow("unclosed name") << header + "[HKCU\\Zepharo]\n\"a=\"b\"\n" << QStringLiteral("line 3:");
    QTest::newRow("empty key part") << header + "[HKCU\\\\Zepharo]\n" << QStringLiteral("line 2: error 87");
}

void tst_Registry::regFileToolRefusesBadFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("bad.reg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QString errorOutput;
    QVERIFY(runRegTool({QStringLiteral("import"), file.fileName()}, &errorOutput).isNull());
    QVERIFY2(errorOutput.contains(message), qPrintable(errorOutput));
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--write-values") == 0)
        return writeValues(QString::fromUtf8(argv[2]), QByteArray(argv[3]).toInt());
    if (argc == 2 && qstrcmp(argv[1], "--try-write") == 0)
        return tryWrite();
    QCoreApplication app(argc, argv);
    tst_Registry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registry.moc"
