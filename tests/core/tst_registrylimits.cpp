// The registry at the edge of what the process may hold: no descriptor left
// to open a key's files, and a handle closed while other threads use it.

#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/registry.h>

#include <support/descriptors.h>

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using ZPCore::CommonFunc;

namespace {

const QString testKey = QStringLiteral("SOFTWARE\\Zepharo Limits");
const QString parentKey = testKey + QStringLiteral("\\Parent");
const QStringList childNames = {QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie"),
                                QStringLiteral("Delta"), QStringLiteral("Echo")};

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

HKEY openKey(const QString &path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, access | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr)
            != ERROR_SUCCESS)
        return nullptr;
    return key;
}

LSTATUS setText(HKEY key, const QString &name, const QString &text)
{
    return RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.utf16()),
                          DWORD(text.size() * 2));
}

bool keyExists(const QString &path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The sub-keys of an open key and the answer that ended the list, as
// "259:Alpha,Bravo"; only the answer when it is no end of the list.
QString enumerate(HKEY key)
{
    QStringList names;
    for (DWORD index = 0;; ++index) {
        WCHAR name[64];
        DWORD length = 64;
        const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return QString::number(status) + QLatin1Char(':') + names.join(QLatin1Char(','));
        if (status != ERROR_SUCCESS)
            return QString::number(status);
        names.append(QString::fromWCharArray(name, int(length)));
    }
}

QString queryText(HKEY key, const QString &valueName)
{
    char16_t data[64];
    DWORD size = sizeof data;
    const LSTATUS status = RegQueryValueExW(key, wide(valueName).c_str(), nullptr, nullptr,
                                            reinterpret_cast<BYTE *>(data), &size);
    if (status != ERROR_SUCCESS)
        return QString::number(status);
    return QStringLiteral("0:") + QString::fromUtf16(data, int(size / sizeof(char16_t)));
}

struct Operation
{
    // Run with every descriptor the process may have, before each try.
    std::function<void()> prepare;
    // What the call gave.
    std::function<QString()> run;
    // Run with every descriptor again: what the call lost that it had to keep.
    std::function<QString(const QString &)> lost = [](const QString &) { return QString(); };
};

// Runs one registry call with 0, 1, 2... descriptors left to open and prints
// what each try gave, one line each: the body of the child process of the
// descriptor test, whose lowered limit must not reach the test itself.
int runShortOfDescriptors(const QString &name)
{
    // Whatever was handed down would leave holes below the limit.
    ::close_range(3, ~0u, 0);
    HKEY reader = openKey(parentKey, KEY_READ);
    HKEY writer = openKey(parentKey, KEY_ALL_ACCESS);
    if (!reader || !writer)
        return 1;
    // The reader's first read comes from the values file it opened; after
    // that, a rewrite has replaced the file and each read opens it again.
    queryText(reader, QStringLiteral("v"));
    const auto rewrite = [writer] { setText(writer, QStringLiteral("v"), QStringLiteral("text")); };
    const QString leaf = testKey + QStringLiteral("\\Leaf");
    const QString created = parentKey + QStringLiteral("\\Created");

    // Closed once the descriptors are back: the sanitizers' own checks in
    // what closing frees need descriptors too.
    HKEY opened = nullptr;
    QHash<QString, Operation> operations;
    operations.insert(QStringLiteral("open"), {[] {}, [&opened] {
        return QString::number(RegOpenKeyExW(HKEY_CURRENT_USER, wide(parentKey).c_str(), 0,
                                             KEY_READ | KEY_WOW64_64KEY, &opened));
    }});
    operations.insert(QStringLiteral("openForWriting"), {[] {}, [&opened] {
        return QString::number(RegOpenKeyExW(HKEY_CURRENT_USER, wide(parentKey).c_str(), 0,
                                             KEY_WRITE | KEY_WOW64_64KEY, &opened));
    }});
    const auto removeCreated = [created] { CommonFunc::DelRegKey(HKEY_CURRENT_USER, created, false); };
    operations.insert(QStringLiteral("create"), {removeCreated, [created, &opened] {
        return QString::number(RegCreateKeyExW(HKEY_CURRENT_USER, wide(created).c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &opened, nullptr));
    }});
    operations.insert(QStringLiteral("query"), {rewrite, [reader] { return queryText(reader, QStringLiteral("v")); }});
    operations.insert(QStringLiteral("enumerateValues"), {rewrite, [reader] {
        WCHAR valueName[16];
        DWORD length = 16;
        const LSTATUS status = RegEnumValueW(reader, 0, valueName, &length, nullptr, nullptr, nullptr, nullptr);
        return status == ERROR_SUCCESS ? QStringLiteral("0:") + QString::fromWCharArray(valueName, int(length))
                                       : QString::number(status);
    }});
    operations.insert(QStringLiteral("enumerateKeys"), {[] {}, [reader] { return enumerate(reader); }});
    operations.insert(QStringLiteral("setValue"), {[] {}, [writer] {
        return QString::number(setText(writer, QStringLiteral("w"), QStringLiteral("set")));
    }});
    operations.insert(QStringLiteral("deleteValue"),
                      {[writer] { setText(writer, QStringLiteral("w"), QStringLiteral("set")); },
                       [writer] { return QString::number(RegDeleteValueW(writer, L"w")); },
                       [writer](const QString &result) {
                           const bool kept = queryText(writer, QStringLiteral("w")) == QLatin1String("0:set");
                           return result != QLatin1String("0") && !kept ? QStringLiteral(" value lost") : QString();
                       }});
    operations.insert(QStringLiteral("deleteKeyWithSubKeys"),
                      {[] {},
                       [] {
                           return QString::number(RegDeleteKeyExW(HKEY_CURRENT_USER, wide(parentKey).c_str(),
                                                                  KEY_WOW64_64KEY, 0));
                       },
                       [](const QString &) {
                           return keyExists(parentKey + QStringLiteral("\\Alpha")) ? QString()
                                                                                   : QStringLiteral(" sub-key lost");
                       }});
    operations.insert(QStringLiteral("deleteKey"),
                      {[leaf] { RegCloseKey(openKey(leaf, KEY_READ)); },
                       [leaf] {
                           return QString::number(RegDeleteKeyExW(HKEY_CURRENT_USER, wide(leaf).c_str(),
                                                                  KEY_WOW64_64KEY, 0));
                       },
                       [leaf](const QString &result) {
                           return result != QLatin1String("0") && !keyExists(leaf) ? QStringLiteral(" key lost")
                                                                                   : QString();
                       }});
    if (!operations.contains(name))
        return 2;

    const Operation &operation = operations.value(name);
    // Closed once the descriptors are back, before the line is printed.
    const auto closeOpened = [&opened, &operation](const QString &result) {
        if (opened) {
            RegCloseKey(opened);
            opened = nullptr;
        }
        return operation.lost(result);
    };
    if (const int failed = ZPTest::printShortOfDescriptors(operation.run, operation.prepare, closeOpened))
        return failed;
    RegCloseKey(reader);
    RegCloseKey(writer);
    return 0;
}

} // namespace

class tst_RegistryLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void shortOfDescriptors_data();
    void shortOfDescriptors();
    void handleClosedWhileInUse();
};

void tst_RegistryLimits::init()
{
    CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, testKey, false);
    for (const QString &child : childNames)
        RegCloseKey(openKey(parentKey + QLatin1Char('\\') + child, KEY_READ));
    HKEY parent = openKey(parentKey, KEY_ALL_ACCESS);
    QVERIFY(parent);
    QCOMPARE(setText(parent, QStringLiteral("v"), QStringLiteral("text")), LSTATUS(ERROR_SUCCESS));
    RegCloseKey(parent);
}

void tst_RegistryLimits::cleanupTestCase()
{
    CommonFunc::DelRegKeyAll(HKEY_CURRENT_USER, testKey, false);
}

void tst_RegistryLimits::shortOfDescriptors_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer");

    QTest::newRow("open") << "open" << "0";
    QTest::newRow("open for writing") << "openForWriting" << "0";
    QTest::newRow("create") << "create" << "0";
    QTest::newRow("query a value") << "query" << "0:text";
    QTest::newRow("enumerate values") << "enumerateValues" << "0:v";
    QTest::newRow("enumerate sub-keys") << "enumerateKeys" << "259:" + childNames.join(QLatin1Char(','));
    QTest::newRow("set a value") << "setValue" << "0";
    QTest::newRow("delete a value") << "deleteValue" << "0";
    QTest::newRow("delete a key with sub-keys") << "deleteKeyWithSubKeys" << "5";
    QTest::newRow("delete a key") << "deleteKey" << "0";
}

// Each try either gives the call's own answer or says that descriptors ran
// out; never an empty list, a missing, deleted or damaged key, nor a
// deletion of what the call had to keep.
void tst_RegistryLimits::shortOfDescriptors()
{
    QFETCH(QString, operation);
    QFETCH(QString, answer);

    const QString failure = ZPTest::checkShortOfDescriptors({QStringLiteral("--short-of-descriptors"), operation},
                                                            answer, QString::number(ERROR_TOO_MANY_OPEN_FILES));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(keyExists(parentKey + QStringLiteral("\\Alpha")));
}

// Closing a handle that other threads still use is the host's fault; the
// calls under way finish or fail cleanly, later ones find the handle invalid.
void tst_RegistryLimits::handleClosedWhileInUse()
{
    const int threadCount = 4;
    const int rounds = 300;
    std::atomic<int> unexpected{0};
    std::atomic<LSTATUS> firstUnexpected{ERROR_SUCCESS};
    for (int round = 0; round < rounds; ++round) {
        HKEY key = openKey(parentKey, KEY_READ);
        QVERIFY(key);
        std::atomic<int> started{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                started.fetch_add(1);
                for (DWORD index = 0;; ++index) {
                    WCHAR name[64];
                    DWORD length = 64;
                    const LSTATUS status = t % 2
                            ? RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE *>(name), &length)
                            : RegEnumKeyExW(key, index % 6, name, &length, nullptr, nullptr, nullptr, nullptr);
                    if (status == ERROR_INVALID_HANDLE)
                        return;
                    if (status != ERROR_SUCCESS && status != ERROR_NO_MORE_ITEMS) {
                        LSTATUS none = ERROR_SUCCESS;
                        firstUnexpected.compare_exchange_strong(none, status);
                        unexpected.fetch_add(1);
                        return;
                    }
                }
            });
        }
        while (started.load() < threadCount)
            std::this_thread::yield();
        const LSTATUS closed = RegCloseKey(key);
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(closed, LSTATUS(ERROR_SUCCESS));
        QCOMPARE(RegCloseKey(key), LSTATUS(ERROR_INVALID_HANDLE));
    }
    QCOMPARE(unexpected.load(), 0);
    QCOMPARE(firstUnexpected.load(), LSTATUS(ERROR_SUCCESS));
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--short-of-descriptors") == 0)
        return runShortOfDescriptors(QString::fromUtf8(argv[2]));
    QCoreApplication app(argc, argv);
    tst_RegistryLimits test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_registrylimits.moc"
