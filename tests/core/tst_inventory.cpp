/*
 * Checks CommonFunc's decryption, its Office lookup and its identity and hardware queries against
 * a second source: the openssl tool, registry keys written by the test, or what /sys, /proc, ip
 * and dmidecode say about the running machine. Two further tests start a probe program inside
 * Linux namespaces, where the interfaces or the whole of /sys are made up, and compare the lines
 * it prints. initTestCase finds out once whether such network namespaces can be had. Around each
 * data row, init sets up an empty registry root and cleanup checks that no COM object, allocation
 * or initialization is left.
 */
#include "../support/comstate.h"

#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/registry.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>
#include <string>

#if defined(__i386__) || defined(__x86_64__)
#  include <cpuid.h>
#endif

using ZPCore::CommonFunc;

// Files of a fixture tree by their paths below its root.
using FixtureFiles = QMap<QString, QByteArray>;
// The alias is needed because the comma in QMap<QString, QByteArray> would split the macro's
// argument in two. The declaration lets the type travel through QVariant as a test data column.
Q_DECLARE_METATYPE(FixtureFiles)

namespace {

// The placeholder stands inside the braces, so callers pass the product code without them.
const QString uninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{%1}");

// The Base64 cipher text "openssl enc" makes of the bytes; empty on failure.
QString opensslEncrypt(const QByteArray &plain, const QByteArray &passPhrase, bool pad = true)
{
    // With -nosalt and MD5 the key and the initialization vector follow from the pass phrase
    // alone, and the output has no salt header in front of the cipher bytes. -a makes it Base64
    // broken into lines, so decryptString is also given line breaks to cope with.
    QStringList arguments{QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-md"),
                          QStringLiteral("md5"), QStringLiteral("-nosalt"), QStringLiteral("-a"),
                          QStringLiteral("-pass"), QStringLiteral("stdin")};
    // Without padding openssl accepts only whole blocks of 16 bytes. Any other length makes it
    // fail, and the function then returns an empty string.
    if (!pad)
        arguments << QStringLiteral("-nopad");
    QProcess openssl;
    openssl.setStandardErrorFile(QProcess::nullDevice());
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForStarted())
        return QString();
    // The first line of the input is the pass phrase, the rest the plain text.
    openssl.write(passPhrase + '\n' + plain);
    // openssl reads to the end of its input, so without closing the channel it would wait for more
    // and the call below would run into its timeout.
    openssl.closeWriteChannel();
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return QString();
    return QString::fromLatin1(openssl.readAllStandardOutput());
}

// One uninstall entry to be written to the registry. A null displayName makes a key without the
// value, while an empty one makes a value holding an empty string; the rows of officeName_data
// rely on the difference.
struct OfficeEntry
{
    bool view32;
    QString code;
    QString displayName;
};

// A key of the given view, created with its folders.
bool writeDisplayName(const OfficeEntry &entry)
{
    HKEY key = nullptr;
    const std::wstring path = uninstallKey.arg(entry.code).toStdWString();
    // Only the 64-bit view is asked for by flag; an entry with view32 set goes to the default
    // view. The same code can thus exist in both views with different names.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS | (entry.view32 ? 0 : KEY_WOW64_64KEY), nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    LSTATUS status = ERROR_SUCCESS;
    // The test is isNull and not isEmpty, so that an empty name is still written.
    if (!entry.displayName.isNull()) {
        // The size of a REG_SZ value is counted in bytes and includes the terminator, which
        // utf16() provides: the name "A" takes (1 + 1) * 2 = 4 bytes.
        const QByteArray data(reinterpret_cast<const char *>(entry.displayName.utf16()),
                              (entry.displayName.size() + 1) * 2);
        status = RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE *>(data.constData()),
                                DWORD(data.size()));
    }
    // The status is kept aside so that the key is closed whether or not the value could be
    // written.
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// "90140000" and "0012" give 90140000-0012-0000-0000-0000000FF1CE in the 32-bit view. The fourth
// group is what sets it apart from the code office64 makes.
OfficeEntry office32(const QString &version, const QString &product, const QString &name)
{
    return {true, QStringLiteral("%1-%2-0000-0000-0000000FF1CE").arg(version, product), name};
}

// The fourth group is 1000 here, and the entry goes to the 64-bit view. Some rows pair the code of
// one helper with the view of the other to show that such a key is not found.
OfficeEntry office64(const QString &version, const QString &product, const QString &name)
{
    return {false, QStringLiteral("%1-%2-0000-1000-0000000FF1CE").arg(version, product), name};
}

// An adapter to be created in a namespace. The members are filled by position in the data rows, so
// their order matters; for "lo" nothing but the kind is used.
struct Interface
{
    // "vxlan" (up with carrier once up, so that Qt lists its addresses),
    // "tun" (no hardware address) or "lo" (the namespace's loopback, brought up)
    QString kind;
    QString name;
    QString mac;
    QString address; // with its prefix length; empty for none
};

// Builds the script that sh runs inside the new namespace, with the probe's path as $0. Interfaces
// are created in list order, which gives them rising kernel indexes and so fixes which one counts
// as the first. "set -e" stops at the first command that fails, so the probe never runs on a
// half-built set.
QString namespaceScript(const QList<Interface> &interfaces)
{
    QStringList commands{QStringLiteral("set -e")};
    for (const Interface &i : interfaces) {
        if (i.kind == QLatin1String("lo")) {
            commands << QStringLiteral("ip link set dev lo up");
            continue;
        }
        // The number of commands so far serves as the vxlan id. It grows with each interface,
        // which keeps the ids distinct, as devices sharing id and port would clash: with eth0 and
        // eth1 the ids are 1 and, after the three commands for eth0, 4.
        if (i.kind == QLatin1String("vxlan"))
            commands << QStringLiteral("ip link add dev %1 type vxlan id %2 dstport 4789 local 10.0.0.1")
                            .arg(i.name)
                            .arg(commands.size());
        else
            commands << QStringLiteral("ip tuntap add dev %1 mode %2").arg(i.name, i.kind);
        // A fixed address replaces the random one the kernel would choose, so the expected strings
        // can be written down.
        if (!i.mac.isEmpty())
            commands << QStringLiteral("ip link set dev %1 address %2").arg(i.name, i.mac);
        if (!i.address.isEmpty())
            commands << QStringLiteral("ip addr add %1 dev %2").arg(i.address, i.name);
        commands << QStringLiteral("ip link set dev %1 up").arg(i.name);
    }
    // exec replaces the shell, so the exit code and output the test sees are the probe's own.
    commands << QStringLiteral("exec \"$0\"");
    return commands.join(QLatin1Char('\n'));
}

// The interfaces of this machine's namespace in the kernel's order, read from /sys.
struct SysInterface
{
    // The kernel's interface index, by which the list is sorted. The address is kept in upper
    // case, the form the tests expect from CommonFunc.
    int index;
    QString name;
    QString address;
    bool loopBack;
};

// Reads one small file per attribute. A file that cannot be read gives an empty string, which
// becomes index 0, no flags or an empty address instead of an error.
QList<SysInterface> sysInterfaces()
{
    QList<SysInterface> interfaces;
    const QDir net(QStringLiteral("/sys/class/net"));
    const QStringList names = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    auto read = [&net](const QString &name, const char *file) {
        QFile f(net.filePath(name + QLatin1Char('/') + QLatin1String(file)));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
    };
    for (const QString &name : names) {
        // The flags are written in hexadecimal, and bit 0x8 marks loopback: "0x9" is an interface
        // that is up and loopback, while "0x1003" lacks the bit.
        const int flags = read(name, "flags").toInt(nullptr, 16);
        interfaces.append({read(name, "ifindex").toInt(), name, read(name, "address").toUpper(), (flags & 0x8) != 0});
    }
    // entryList sorts by name, which would put docker0 before eth0 even if it was created later.
    // The expected results depend on index order.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const SysInterface &a, const SysInterface &b) { return a.index < b.index; });
    return interfaces;
}


// Null when the file is missing or may not be read, as happens with serial numbers under /sys for
// ordinary users. Trimming removes the newline and any blanks around the value.
QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The last part of a link's target: a driver link to /sys/bus/pci/drivers/amdgpu gives "amdgpu". A
// path that is not a link gives a null string.
QString symLinkName(const QString &path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

// The processors of /proc/cpuinfo, one map of "key: value" lines each.
QList<QMap<QString, QString>> cpuinfoEntries()
{
    QList<QMap<QString, QString>> entries;
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    QMap<QString, QString> entry;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // A line without a colon, normally the blank one between processors, ends the current
        // block.
        const int colon = line.indexOf(':');
        if (colon < 0) {
            // Some architectures add a block about the whole machine. It has no "processor" key
            // and is dropped.
            if (entry.contains(QStringLiteral("processor")))
                entries.append(entry);
            entry.clear();
            continue;
        }
        const QString key = QString::fromUtf8(line.left(colon)).trimmed();
        // When a key is repeated within a block, its first value is kept.
        if (!entry.contains(key))
            entry.insert(key, QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    // Covers text that ends without a blank line. Otherwise the loop has already cleared the
    // entry, and nothing is added twice.
    if (entry.contains(QStringLiteral("processor")))
        entries.append(entry);
    return entries;
}

// The memory devices "dmidecode -t 17" lists as installed: size in bytes,
// manufacturer and serial number ("Not Specified" read as nothing).
QList<QStringList> dmidecodeMemoryDevices(bool *ran)
{
    QList<QStringList> devices;
    QProcess dmidecode;
    // -q leaves out handles and notices, and -t 17 limits the output to memory devices.
    dmidecode.start(QStringLiteral("dmidecode"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("17")});
    *ran = dmidecode.waitForFinished(60000) && dmidecode.exitStatus() == QProcess::NormalExit
        && dmidecode.exitCode() == 0;
    const QStringList lines = QString::fromUtf8(dmidecode.readAllStandardOutput()).split(QLatin1Char('\n'));
    QStringList device;
    const auto field = [](const QString &value) {
        return value == QLatin1String("Not Specified") ? QString() : value;
    };
    for (const QString &rawLine : lines) {
        const QString line = rawLine.trimmed();
        // The heading opens a new device with three empty slots for size, manufacturer and serial
        // number. An empty list means that no device is open.
        if (line == QLatin1String("Memory Device")) {
            device = QStringList{QString(), QString(), QString()};
            continue;
        }
        if (device.isEmpty())
            continue;
        // Everything past the first colon is taken, so a value that contains colons itself stays
        // whole.
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (line.startsWith(QLatin1String("Size:"))) {
            // "8192 MB" splits into 8192 and a shift of 20, which gives 8589934592 bytes. "No
            // Module Installed" does not parse as a number and yields 0, so the size stays empty
            // and marks an empty slot.
            const QStringList parts = value.split(QLatin1Char(' '));
            const qulonglong number = parts.value(0).toULongLong();
            const QString unit = parts.value(1);
            const int shift = unit == QLatin1String("kB") ? 10 : unit == QLatin1String("MB") ? 20
                : unit == QLatin1String("GB") ? 30 : unit == QLatin1String("TB") ? 40 : -1;
            device[0] = number && shift >= 0 ? QString::number(number << shift) : QString();
        } else if (line.startsWith(QLatin1String("Manufacturer:"))) {
            device[1] = field(value);
        } else if (line.startsWith(QLatin1String("Serial Number:"))) {
            // dmidecode prints the serial number after the size and the manufacturer, so the
            // device is complete at this point. Empty slots are left out here, and clearing the
            // list makes the loop ignore the remaining lines up to the next heading.
            device[2] = field(value);
            if (!device.at(0).isEmpty())
                devices.append(device);
            device.clear();
        }
    }
    return devices;
}

} // namespace

// The macro specializes a Qt template and must stand at global scope, after the types and outside
// their unnamed namespace. QFETCH and addColumn need it for both lists.
Q_DECLARE_METATYPE(QList<OfficeEntry>)
Q_DECLARE_METATYPE(QList<Interface>)

class tst_Inventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void decryptOpensslOutput_data();
    void decryptOpensslOutput();
    void decryptPaddingCut_data();
    void decryptPaddingCut();
    void decryptWrongPassPhrase_data();
    void decryptWrongPassPhrase();
    void decryptDamagedCipherText_data();
    void decryptDamagedCipherText();

    void officeName_data();
    void officeName();

    void identityOfThisMachine();

    void biosInfo();
    void cpuInfo();
    void diskInfo();
    void gpuInfo();
    void netCardInfo();
    void physicalMemoryInfo();
    void inventoryOnFixtureMachine_data();
    void inventoryOnFixtureMachine();
    void identityInNamespace_data();
    void identityInNamespace();

private:
    // Held by pointer so that init can swap in a new folder for each row; the assignment deletes
    // the previous folder with its contents.
    std::unique_ptr<QTemporaryDir> m_root;
    // Why identityInNamespace has to be skipped; empty when the machine can run it.
    QString m_namespaceRefusal;
};

void tst_Inventory::initTestCase()
{
    // Tries the two kinds of device the rows need in a throwaway user and network namespace. -r
    // maps the user to root inside it, so no real privileges are needed, and the devices vanish
    // together with the namespace.
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("ip link add dev zp0 type vxlan id 1 dstport 4789 local 10.0.0.1"
                                " && ip tuntap add dev zp1 mode tun")});
    // waitForFinished is also false when unshare could not be started, so a machine without the
    // tool counts as refusing.
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        m_namespaceRefusal = QStringLiteral("this machine refuses network namespaces with vxlan and tun devices: %1")
                                 .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed());
}

// Every test case gets a machine of its own: an empty registry.
void tst_Inventory::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Set anew each time because the path changes with every folder. It has to be in place before
    // the test function touches the registry.
    qputenv("ZPCORE_PLATFORM_ROOT", QFile::encodeName(m_root->path()));
}

// Every inventory call gives back what it took from COM.
void tst_Inventory::cleanup()
{
    // Qt Test calls this after each data row, so a leak is reported by the row that caused it and
    // does not surface in a later one.
    QCOMPARE(ZPPlatform::comLiveObjects(), 0L);
    QCOMPARE(ZPPlatform::comLiveAllocations(), 0L);
    QVERIFY(!comInitialized());
}

void tst_Inventory::decryptOpensslOutput_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("passPhrase");

    const QByteArray text = "The quick brown fox jumps over the lazy dog; Pack my box with five dozen liquor jugs! 0123456789.";
    // The lengths pass through every remainder of 16, with exact multiples among them: 16 bytes of
    // text get a whole extra block of padding, and so does the empty text.
    for (int length = 0; length <= 100; ++length) {
        // The text has 97 bytes, and the three added letters bring it to the 100 of the last row.
        const QByteArray plain = QByteArray(text + "xyz").left(length);
        QTest::addRow("%d bytes", length) << plain << QByteArray("correct horse battery staple");
    }
    QTest::newRow("UTF-8 text") << QStringLiteral("Zepharo \u5ba2\u6237\u7aef \u00e9t\u00e9").toUtf8()
                                << QByteArray("secret");
    // openssl takes the pass phrase as bytes and decryptString takes it as a QString. The two
    // agree only if the string is turned into UTF-8 before the key is derived from it.
    QTest::newRow("UTF-8 pass phrase") << QByteArray("deployment value")
                                       << QStringLiteral("s\u00e9same \u5bc6\u7801").toUtf8();
    QTest::newRow("empty pass phrase") << QByteArray("no pass phrase at all") << QByteArray();
    // 1048579 bytes, three past a block boundary, so a large input also has padding to be removed.
    QTest::newRow("1 MB") << QByteArray(1 << 20, 'z') + "end" << QByteArray("large");
}

void tst_Inventory::decryptOpensslOutput()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, passPhrase);

    const QString cipherText = opensslEncrypt(plain, passPhrase);
    // Even an empty text encrypts to one block of padding, so an empty result can only mean that
    // openssl failed.
    QVERIFY(!cipherText.isEmpty());
    QCOMPARE(CommonFunc::decryptString(QString::fromUtf8(passPhrase), cipherText), QString::fromUtf8(plain));
}

// openssl's padding repeats its own length: 4 bytes of text are followed by 12 bytes of value 12.
// The rows pin down what decryptString does when the text itself ends in bytes of that value,
// since it cuts the run and not just the counted padding.
void tst_Inventory::decryptPaddingCut_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<bool>("padded");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("last byte unlike the padding stays") << QByteArray("abc\x0e") << true << QByteArray("abc\x0e");
    // 14 bytes of text get two bytes of value 2, so the block ends in three of them. All three go,
    // and 13 letters remain.
    QTest::newRow("text ending in the padding value loses it")
        << QByteArray("abcdefghijklm\x02") << true << QByteArray("abcdefghijklm");
    QTest::newRow("run of padding-valued bytes before one byte of padding")
        << QByteArray("abcdefghijklm\x01\x01") << true << QByteArray("abcdefghijklm");
    // The text fills its block, and 16 bytes of value 0x10 follow. The run is 17 bytes long and
    // reaches back into the first block.
    QTest::newRow("text ending in 0x10 before a whole padding block")
        << QByteArray("abcdefghijklmno\x10") << true << QByteArray("abcdefghijklmno");
    // The length is given because QByteArray would otherwise stop at the zero byte and the row
    // would test "abc" alone.
    QTest::newRow("zero byte ends the text") << QByteArray("abc\0def", 7) << true << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray() << true << QByteArray();
    QTest::newRow("text of padding-valued bytes only") << QByteArray(15, '\x01') << true << QByteArray();
    QTest::newRow("unpadded block of one byte stays whole") << QByteArray(16, 'a') << false << QByteArray(16, 'a');
    // 32 bytes, exactly two blocks, with no padding at all. The closing "uu" is still taken for a
    // run and cut, which leaves 30 bytes.
    QTest::newRow("unpadded blocks lose their last run")
        << QByteArray("0123456789abcdefghijklmnopqrstuu") << false << QByteArray("0123456789abcdefghijklmnopqrst");
}

void tst_Inventory::decryptPaddingCut()
{
    QFETCH(QByteArray, plain);
    QFETCH(bool, padded);
    QFETCH(QByteArray, expected);

    // Rows with padded set to false must hold a multiple of 16 bytes, or the encryption fails and
    // the check below stops the test.
    const QString cipherText = opensslEncrypt(plain, "key", padded);
    QVERIFY(!cipherText.isEmpty());
    QCOMPARE(CommonFunc::decryptString(QStringLiteral("key"), cipherText), QString::fromUtf8(expected));
}

void tst_Inventory::decryptWrongPassPhrase_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("passPhrase");

    QTest::newRow("one block") << QByteArray("short") << QStringLiteral("wrong");
    // "Right" differs from the true pass phrase "right" in the case of one letter only.
    QTest::newRow("several blocks") << QByteArray("a text that runs over three cipher blocks.")
                                    << QStringLiteral("Right");
    QTest::newRow("empty pass phrase") << QByteArray("some text") << QString();
}

// No integrity check: garbage comes back, never the text, never a crash.
void tst_Inventory::decryptWrongPassPhrase()
{
    QFETCH(QByteArray, plain);
    QFETCH(QString, passPhrase);

    const QString cipherText = opensslEncrypt(plain, "right");
    QVERIFY(!cipherText.isEmpty());
    const QString garbage = CommonFunc::decryptString(passPhrase, cipherText);
    QVERIFY(garbage != QString::fromUtf8(plain));
    // UTF-8 decoding makes at most one UTF-16 unit out of each byte, so a longer result would mean
    // that something beyond the decrypted blocks was read.
    QVERIFY(garbage.size() <= QByteArray::fromBase64(cipherText.toLatin1()).size());
}

void tst_Inventory::decryptDamagedCipherText_data()
{
    QTest::addColumn<int>("keptBytes");
    QTest::addColumn<QByteArray>("insertedNoise");
    QTest::addColumn<QString>("expected");

    // 39 bytes, which 9 bytes of padding bring to 48, or three blocks. The same text is encrypted
    // in the test function, so both places have to change together.
    const QString text = QStringLiteral("forty bytes of text for three blocks..!");
    QTest::newRow("whole cipher text") << 48 << QByteArray() << text;
    QTest::newRow("stray characters are skipped") << 48 << QByteArray("\n*  \t#") << text;
    // An equals sign normally ends Base64 text. Here it stands in the middle, and the characters
    // after it must still be decoded.
    QTest::newRow("padding and URL characters inside are skipped") << 48 << QByteArray("==-_=") << text;
    QTest::newRow("characters outside Latin-1 are skipped")
        << 48 << QStringLiteral("\u00e9\u4e2d=").toUtf8() << text;
    // Only multiples of 16 are accepted: 47, 33, 15 and 1 each leave an incomplete block, and the
    // whole result is then empty, including the blocks that are complete.
    QTest::newRow("one byte short of the blocks") << 47 << QByteArray() << QString();
    QTest::newRow("one byte past a block") << 33 << QByteArray() << QString();
    QTest::newRow("less than a block") << 15 << QByteArray() << QString();
    QTest::newRow("a single byte") << 1 << QByteArray() << QString();
    QTest::newRow("nothing but noise") << 0 << QByteArray("!!!!") << QString();
}

// Cipher bytes that are not whole blocks are refused rather than read past.
void tst_Inventory::decryptDamagedCipherText()
{
    QFETCH(int, keptBytes);
    QFETCH(QByteArray, insertedNoise);
    QFETCH(QString, expected);

    const QString cipherText = opensslEncrypt("forty bytes of text for three blocks..!", "pass");
    const QByteArray cipherBytes = QByteArray::fromBase64(cipherText.toLatin1());
    // The rows count on three blocks; this fails first if the text is changed without them.
    QCOMPARE(cipherBytes.size(), 48);
    // The bytes are encoded again after the cut, so the Base64 text is itself well formed and only
    // the byte count is wrong.
    QString damaged = QString::fromLatin1(cipherBytes.left(keptBytes).toBase64());
    // The noise goes into the middle, with good characters on both sides. For 48 bytes the text
    // has 64 characters, and the noise starts at index 32.
    damaged.insert(damaged.size() / 2, QString::fromUtf8(insertedNoise));
    QCOMPARE(CommonFunc::decryptString(QStringLiteral("pass"), damaged), expected);
}

// "first" is what getOfficeName(false) returns and "all" what getOfficeName(true) returns, where
// every name is followed by a comma, the last one too. The entries are often listed against the
// expected order, to show that the order of writing plays no part.
void tst_Inventory::officeName_data()
{
    QTest::addColumn<QList<OfficeEntry>>("entries");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("all");

    const QString std2010 = QStringLiteral("Microsoft Office Standard 2010");
    const QString pro2016 = QStringLiteral("Microsoft Office Professional Plus 2016");
    const QString pro2013 = QStringLiteral("Microsoft Office Professional Plus 2013");

    QTest::newRow("nothing installed") << QList<OfficeEntry>{} << QString() << QString();
    QTest::newRow("32-bit edition") << QList<OfficeEntry>{office32("90140000", "0012", std2010)} << std2010
                                    << std2010 + QLatin1Char(',');
    QTest::newRow("64-bit edition") << QList<OfficeEntry>{office64("90160000", "0011", pro2016)} << pro2016
                                    << pro2016 + QLatin1Char(',');
    QTest::newRow("32-bit code in the 64-bit view is not read")
        << QList<OfficeEntry>{{false, office32("90140000", "0012", std2010).code, std2010}} << QString() << QString();
    QTest::newRow("64-bit code in the 32-bit view is not read")
        << QList<OfficeEntry>{{true, office64("90160000", "0011", pro2016).code, pro2016}} << QString() << QString();
    // Both codes share version and product and differ in the fourth group. The 32-bit name wins,
    // and the 64-bit one is missing even from the full list.
    QTest::newRow("32-bit name hides the 64-bit one of the same code")
        << QList<OfficeEntry>{office64("90150000", "0011", pro2013), office32("90150000", "0011", std2010)}
        << std2010 << std2010 + QLatin1Char(',');
    // An empty name counts as none, so the search goes on to the 64-bit view as if the 32-bit key
    // were not there.
    QTest::newRow("empty 32-bit name falls back to the 64-bit one")
        << QList<OfficeEntry>{office32("90150000", "0011", QStringLiteral("")), office64("90150000", "0011", pro2013)}
        << pro2013 << pro2013 + QLatin1Char(',');
    QTest::newRow("key without a display name")
        << QList<OfficeEntry>{office32("90150000", "0011", QString()), office64("90160000", "0014", pro2016)}
        << pro2016 << pro2016 + QLatin1Char(',');
    // 0011 is found before 0012 although it is in the 64-bit view: all views of one product part
    // are tried before the next part.
    QTest::newRow("product part comes before the view")
        << QList<OfficeEntry>{office32("90140000", "0012", std2010), office64("90160000", "0011", pro2016)}
        << pro2016 << pro2016 + QLatin1Char(',') + std2010 + QLatin1Char(',');
    // The order of the product parts is not numeric: 011D follows 0011 and precedes 0012, as the
    // last row shows for all five.
    QTest::newRow("011D comes before 0012")
        << QList<OfficeEntry>{office32("90140000", "0012", std2010), office32("90150000", "011D", pro2013)}
        << pro2013 << pro2013 + QLatin1Char(',') + std2010 + QLatin1Char(',');
    // Within product 0013 the names come out by version, 90150000, 91140000, 91160000, whichever
    // view they are in.
    QTest::newRow("version parts in order inside a product")
        << QList<OfficeEntry>{office32("91160000", "0013", pro2016), office32("90150000", "0013", pro2013),
                              office64("91140000", "0013", std2010)}
        << pro2013 << pro2013 + QLatin1Char(',') + std2010 + QLatin1Char(',') + pro2016 + QLatin1Char(',');
    QTest::newRow("unknown product part is not searched")
        << QList<OfficeEntry>{office32("90160000", "0015", pro2016)} << QString() << QString();
    QTest::newRow("every product part")
        << QList<OfficeEntry>{office32("90160000", "0014", QStringLiteral("E")),
                              office64("90160000", "0013", QStringLiteral("D")),
                              office32("90160000", "0012", QStringLiteral("C")),
                              office64("90160000", "011D", QStringLiteral("B")),
                              office32("90160000", "0011", QStringLiteral("A"))}
        << QStringLiteral("A") << QStringLiteral("A,B,C,D,E,");
}

void tst_Inventory::officeName()
{
    QFETCH(QList<OfficeEntry>, entries);
    QFETCH(QString, first);
    QFETCH(QString, all);

    // qAsConst keeps the range loop from detaching the shared list. The keys go into the empty
    // registry that init made for this row.
    for (const OfficeEntry &entry : qAsConst(entries))
        QVERIFY(writeDisplayName(entry));
    QCOMPARE(CommonFunc::getOfficeName(false), first);
    QCOMPARE(CommonFunc::getOfficeName(true), all);
}

// This machine's own interfaces, read independently from /sys and "ip".
void tst_Inventory::identityOfThisMachine()
{
    // Rebuilds the expected values by the rules CommonFunc is held to, from the interfaces in
    // index order with loopback left out.
    const QList<SysInterface> interfaces = sysInterfaces();
    QVERIFY(!interfaces.isEmpty());

    QString allMac;
    QString firstMac;
    QString computerId;
    bool firstFound = false;
    for (const SysInterface &i : interfaces) {
        if (i.loopBack)
            continue;
        // The separator is added even for an adapter without an address, so such an adapter shows
        // up as a bare semicolon.
        allMac += i.address + QLatin1Char(';');
        // A flag is used because the first adapter may have an empty address. It still counts as
        // the first, and the numeric address is then 0.
        if (!firstFound) {
            firstMac = i.address;
            firstFound = true;
        }
        // Adapters named after VirtualBox or VMware, in any letter case, are passed over for the
        // computer id alone; the other two values include them.
        if (computerId.isNull() && !i.name.contains(QLatin1String("virtualbox"), Qt::CaseInsensitive)
            && !i.name.contains(QLatin1String("vmware"), Qt::CaseInsensitive))
            computerId = i.address;
    }
    QCOMPARE(CommonFunc::getAllMac(), allMac);
    QCOMPARE(CommonFunc::getComputerId(), computerId);
    // 00:1A:2B:3C:4D:5E becomes 001A2B3C4D5E and then the number 0x1A2B3C4D5E. Twelve digits are
    // the 48 bits of an Ethernet address; longer hardware addresses are cut to that.
    const QString hex = QString(firstMac).remove(QLatin1Char(':'));
    QCOMPARE(CommonFunc::getMacAddress(), hex.isEmpty() ? 0 : hex.left(12).toULongLong(nullptr, 16));

    QProcess ip;
    // -o puts each address on a line of its own, -4 leaves out IPv6, and "up" leaves out
    // interfaces that are down.
    ip.start(QStringLiteral("ip"), {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr"),
                                    QStringLiteral("show"), QStringLiteral("up")});
    QVERIFY(ip.waitForFinished(60000));
    // The answer when no other IPv4 address turns up.
    QString hostIp = QStringLiteral("127.0.0.1");
    const QStringList lines = QString::fromLatin1(ip.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        const int inet = fields.indexOf(QStringLiteral("inet"));
        if (inet < 0 || inet + 1 >= fields.size())
            continue;
        const QString address = fields.at(inet + 1).section(QLatin1Char('/'), 0, 0);
        if (address != QLatin1String("127.0.0.1") && address != QLatin1String("0.0.0.0")) {
            hostIp = address;
            break;
        }
    }
    QCOMPARE(CommonFunc::getHostIpAddress(), hostIp);
}

void tst_Inventory::biosInfo()
{
    const QString id = QStringLiteral("/sys/class/dmi/id/");
    QString serial = firstLine(id + QStringLiteral("product_serial"));
    // The board's serial number stands in when the product's is empty or may not be read. Both
    // this test and the library see the files with the same rights, so the comparison also holds
    // without root.
    if (serial.isEmpty())
        serial = firstLine(id + QStringLiteral("board_serial"));
    const CommonFunc::BiosInfo bios = CommonFunc::getBiosInfo();
    QCOMPARE(bios.serialNumber, serial);
    QCOMPARE(bios.smbiosBiosVersion, firstLine(id + QStringLiteral("bios_version")));
    QCOMPARE(bios.manufacturer, firstLine(id + QStringLiteral("bios_vendor")));
    // The name and the version both come from bios_version.
    QCOMPARE(bios.name, firstLine(id + QStringLiteral("bios_version")));
}

void tst_Inventory::cpuInfo()
{
    // Packages in the order of their numbers; no "physical id" is one package.
    QMap<int, QList<QMap<QString, QString>>> packages;
    // A missing "physical id" converts to 0, which puts all such processors into one package. QMap
    // then iterates by number, the order expected of getCpuInfo.
    for (const auto &entry : cpuinfoEntries())
        packages[entry.value(QStringLiteral("physical id")).toInt()].append(entry);
    QVERIFY(!packages.isEmpty());

    const QList<CommonFunc::CpuInfo> processors = CommonFunc::getCpuInfo();
    QCOMPARE(processors.size(), packages.size());
    int i = 0;
    for (const auto &package : qAsConst(packages)) {
        const CommonFunc::CpuInfo &cpu = processors.at(i++);
        const QMap<QString, QString> &first = package.first();
        QCOMPARE(cpu.name, first.value(QStringLiteral("model name")));
        QCOMPARE(cpu.manufacturer, first.value(QStringLiteral("vendor_id")));
        // Hardware threads of one core share a "core id", so counting distinct ids gives cores:
        // eight entries with ids 0 to 3 make "4". Where the kernel gives no ids, the "cpu cores"
        // line is used.
        QSet<QString> cores;
        for (const auto &entry : package) {
            if (entry.contains(QStringLiteral("core id")))
                cores.insert(entry.value(QStringLiteral("core id")));
        }
        QCOMPARE(cpu.numberOfCores,
                 cores.isEmpty() ? first.value(QStringLiteral("cpu cores")) : QString::number(cores.size()));
#if defined(__i386__) || defined(__x86_64__)
        // The processor's own signature, CPUID leaf 1, ends the identifier.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        QVERIFY(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
        // The identifier is 16 hexadecimal digits, and its last 8 hold the signature that CPUID
        // returns in eax. The mask leaves bits 12 to 15 and 28 to 31 out of the expected value.
        QCOMPARE(cpu.processorId.size(), 16);
        QCOMPARE(cpu.processorId.right(8).toUInt(nullptr, 16), eax & 0x0FFF0FFFu);
#endif
    }
}

void tst_Inventory::diskInfo()
{
    // Prefixes of block devices that are not counted as disks, such as loop devices, RAM disks,
    // device mapper volumes and optical drives.
    static const char *const notDisks[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"};
    const QDir block(QStringLiteral("/sys/block"));
    QStringList drives;
    for (const QString &name : block.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const bool excluded = std::any_of(std::begin(notDisks), std::end(notDisks),
                                          [&name](const char *prefix) { return name.startsWith(QLatin1String(prefix)); });
        // The "device" entry exists only for block devices backed by a device of their own, which
        // filters out further virtual ones that no prefix names.
        if (!excluded && QFileInfo::exists(block.filePath(name + QStringLiteral("/device"))))
            drives.append(name);
    }

    const QList<CommonFunc::DiskInfo> disks = CommonFunc::getDiskInfo();
    QCOMPARE(disks.size(), drives.size());
    for (int i = 0; i < disks.size(); ++i) {
        const QString folder = block.filePath(drives.at(i)) + QLatin1Char('/');
        // Drives are numbered by their place in the sorted list, so sda and sdb become
        // \\.\PHYSICALDRIVE0 and \\.\PHYSICALDRIVE1.
        QCOMPARE(disks.at(i).name, QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(i));
        // The kernel counts this size in units of 512 bytes whatever the drive's own sector size:
        // 2048 means 1048576 bytes.
        QCOMPARE(disks.at(i).size, QString::number(firstLine(folder + QStringLiteral("size")).toULongLong() * 512));
        const QString model = firstLine(folder + QStringLiteral("device/model"));
        // Only the end is compared, which leaves room for text such as a vendor in front of the
        // model. With no model file the check passes for any caption.
        QVERIFY2(disks.at(i).caption.endsWith(model), qPrintable(disks.at(i).caption));
        // Many drives have no serial number file here, and for those the library's answer is not
        // checked.
        const QString serial = firstLine(folder + QStringLiteral("device/serial"));
        if (!serial.isEmpty())
            QCOMPARE(disks.at(i).serialNumber, serial);
    }
}

void tst_Inventory::gpuInfo()
{
    const QDir drm(QStringLiteral("/sys/class/drm"));
    // The anchors keep out connectors such as card0-HDMI-A-1 and render nodes such as renderD128,
    // which live in the same folder.
    const QRegularExpression card(QStringLiteral("^card\\d+$"));
    QStringList drivers;
    for (const QString &name : drm.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // The driver's name serves as caption and description alike. A card without a driver link
        // adds an empty name, so the two lists keep the same length.
        if (card.match(name).hasMatch() && QFileInfo::exists(drm.filePath(name + QStringLiteral("/device"))))
            drivers.append(symLinkName(drm.filePath(name + QStringLiteral("/device/driver"))));
    }
    const QList<CommonFunc::GpuInfo> displays = CommonFunc::getGpuInfo();
    QCOMPARE(displays.size(), drivers.size());
    for (int i = 0; i < displays.size(); ++i) {
        QCOMPARE(displays.at(i).caption, drivers.at(i));
        QCOMPARE(displays.at(i).description, drivers.at(i));
    }
}

// Every adapter is numbered; those without an Ethernet address are left out.
void tst_Inventory::netCardInfo()
{
    QList<CommonFunc::NetCardInfo> expected;
    const QList<SysInterface> interfaces = sysInterfaces();
    // The index counts all interfaces, including those skipped below. With lo at 0, eth0 gets the
    // caption "[00000001] eth0".
    for (int index = 0; index < interfaces.size(); ++index) {
        const SysInterface &i = interfaces.at(index);
        const QString type = firstLine(QStringLiteral("/sys/class/net/%1/type").arg(i.name));
        // Type 1 is Ethernet in the kernel's numbering. Loopback has another type, and an address
        // of zeros is no address.
        if (type != QLatin1String("1") || i.address.isEmpty() || i.address == QLatin1String("00:00:00:00:00:00"))
            continue;
        expected.append({i.name, QStringLiteral("[%1] %2").arg(index, 8, 10, QLatin1Char('0')).arg(i.name), i.name,
                         i.address});
    }
    const QList<CommonFunc::NetCardInfo> adapters = CommonFunc::getNetCardInfo();
    QCOMPARE(adapters.size(), expected.size());
    for (int i = 0; i < adapters.size(); ++i) {
        QCOMPARE(adapters.at(i).name, expected.at(i).name);
        QCOMPARE(adapters.at(i).caption, expected.at(i).caption);
        QCOMPARE(adapters.at(i).description, expected.at(i).description);
        QCOMPARE(adapters.at(i).macAddress, expected.at(i).macAddress);
    }
}

// The DMI table's memory devices when this machine has a readable one, else
// one module of all the memory /proc/meminfo counts.
void tst_Inventory::physicalMemoryInfo()
{
    QList<QStringList> expected;
    QFile table(QStringLiteral("/sys/firmware/dmi/tables/DMI"));
    // Opening the table only tests whether it may be read; dmidecode does the parsing. An
    // unreadable table leads to the /proc/meminfo branch.
    if (table.open(QIODevice::ReadOnly)) {
        bool ran = false;
        expected = dmidecodeMemoryDevices(&ran);
        if (!ran)
            QSKIP("this machine has a DMI table, and dmidecode could not read it");
    }
    // Also reached when the table is readable but lists no installed module, as can happen on
    // virtual machines.
    if (expected.isEmpty()) {
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        QVERIFY(meminfo.open(QIODevice::ReadOnly));
        const QString total = QString::fromLatin1(meminfo.readLine()).simplified();
        QVERIFY(total.startsWith(QLatin1String("MemTotal:")) && total.endsWith(QLatin1String(" kB")));
        // /proc/meminfo counts in units of 1024 bytes: "MemTotal: 16384 kB" gives 16777216. Maker
        // and serial number are unknown there and expected to be empty.
        expected.append({QString::number(total.section(QLatin1Char(' '), 1, 1).toULongLong() * 1024), QString(),
                         QString()});
    }
    const QList<CommonFunc::PhysicalMemory> modules = CommonFunc::getPhysicalMemoryInfo();
    QCOMPARE(modules.size(), expected.size());
    for (int i = 0; i < modules.size(); ++i) {
        QCOMPARE(modules.at(i).capacity, expected.at(i).at(0));
        QCOMPARE(modules.at(i).manufacturer, expected.at(i).at(1));
        QCOMPARE(modules.at(i).serialNumber, expected.at(i).at(2));
    }
}

// A memory device of SMBIOS 2.8 with its maker and serial number strings.
QByteArray memoryDevice(quint16 megabytes, const QByteArray &maker, const QByteArray &serial)
{
    // The fixed part is 0x28 = 40 bytes long. Fields that are not set below stay zero.
    QByteArray formatted(0x28, '\0');
    // An SMBIOS structure starts with its type, 17 for a memory device, and the length of the
    // fixed part, which tells a reader where the strings begin.
    formatted[0] = 17;
    formatted[1] = char(formatted.size());
    // The size field is little-endian whatever the host, and counts megabytes for values below
    // 0x7FFF.
    qToLittleEndian<quint16>(megabytes, formatted.data() + 0x0C);
    // Manufacturer and serial number are given as positions, counted from 1, in the list of
    // strings after the fixed part.
    formatted[0x17] = 1;
    formatted[0x18] = 2;
    // Each string ends in a zero byte, and one more zero byte closes the list. Without it the next
    // structure would be read as further strings.
    return formatted + maker + '\0' + serial + '\0' + '\0';
}

void tst_Inventory::inventoryOnFixtureMachine_data()
{
    QTest::addColumn<FixtureFiles>("files");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QStringList>("expected");

    // Paths are relative to /sys. The blanks around "F.50" must be trimmed from the result, and
    // the table ends with the type 127 structure that marks its end, given with its length because
    // it contains zero bytes. The 8192 and 4096 megabytes appear in the expected lines as
    // 8589934592 and 4294967296.
    const FixtureFiles machine = {
        {QStringLiteral("class/dmi/id/bios_vendor"), "American Megatrends Inc.\n"},
        {QStringLiteral("class/dmi/id/bios_version"), " F.50 \n"},
        {QStringLiteral("class/dmi/id/product_serial"), "5CD912X7QZ\n"},
        {QStringLiteral("class/drm/card0/device/uevent"), "DRIVER=virtio_gpu\n"},
        {QStringLiteral("class/drm/card1/device/uevent"), "DRIVER=amdgpu\nPCI_ID=1002:73BF\n"},
        {QStringLiteral("firmware/dmi/tables/DMI"), memoryDevice(8192, "Samsung", "35A1B2C3")
                                                        + memoryDevice(4096, "Micron", "F00DCAFE")
                                                        + QByteArray("\x7f\x04\xff\xfe\0\0", 6)}};
    QTest::newRow("BIOS, two display cards, two memory modules")
        << machine << true
        << QStringList{QStringLiteral("bios=5CD912X7QZ|F.50|American Megatrends Inc.|F.50"),
                       QStringLiteral("gpu=virtio_gpu|virtio_gpu"), QStringLiteral("gpu=amdgpu|amdgpu"),
                       QStringLiteral("memory=35A1B2C3|Samsung|8589934592"),
                       QStringLiteral("memory=F00DCAFE|Micron|4294967296")};
    // The same files are there, but only the BIOS line is printed, with its four fields empty;
    // there is no line for a display card or a memory module.
    QTest::newRow("WMI cannot be reached: every result empty")
        << machine << false << QStringList{QStringLiteral("bios=|||")};
}

// The inventory as the library reads it on a machine whose /sys is a fixture
// tree, mounted over /sys in a mount namespace of the probe's own.
void tst_Inventory::inventoryOnFixtureMachine()
{
    QFETCH(FixtureFiles, files);
    QFETCH(bool, reachable);
    QFETCH(QStringList, expected);

    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    for (auto entry = files.cbegin(); entry != files.cend(); ++entry) {
        const QString path = sys.filePath(entry.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // The file is closed, and so flushed, at the end of each round, before the probe reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(entry.value()), qint64(entry.value().size()));
    }

    QProcess probe;
    // Inside sh, $0 is the probe and $1 the fixture folder. $2 is left unquoted on purpose: when
    // it is empty the shell drops it, so that the probe gets no second argument at all. The bind
    // mount is visible only in this namespace, so the machine's own /sys is untouched.
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount --bind \"$1\" /sys && exec \"$0\" hardware $2"),
                 QStringLiteral(ZPCORE_IDENTITY_PROBE), sys.path(),
                 reachable ? QString() : QStringLiteral("mta")});
    QVERIFY(probe.waitForFinished(60000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    const QByteArray output = probe.readAllStandardOutput();
    // Failure without any output is taken as a refusal by unshare or mount and skips the row. Once
    // something has been printed, a bad exit code is a test failure.
    if (probe.exitCode() != 0 && output.isEmpty())
        QSKIP(qPrintable(QStringLiteral("this machine refuses mount namespaces: %1")
                             .arg(QString::fromLocal8Bit(probe.readAllStandardError()).trimmed())));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
}

void tst_Inventory::identityInNamespace_data()
{
    QTest::addColumn<QList<Interface>>("interfaces");
    QTest::addColumn<QString>("allMac");
    QTest::addColumn<QString>("macAddress");
    QTest::addColumn<QString>("computerId");
    QTest::addColumn<QString>("hostIpAddress");

    // The addresses are given in lower case and expected back in upper case. macAddress is a
    // hexadecimal number without leading zeros, so 00:1a:2b:3c:4d:5e reads 1a2b3c4d5e, and a
    // missing computer id is printed as "(null)".
    const Interface physical{QStringLiteral("vxlan"), QStringLiteral("eth0"), QStringLiteral("00:1a:2b:3c:4d:5e"), {}};
    const Interface second{QStringLiteral("vxlan"), QStringLiteral("eth1"), QStringLiteral("02:00:00:00:00:02"), {}};
    const Interface virtualBox{QStringLiteral("vxlan"), QStringLiteral("VirtualBoxHost0"),
                               QStringLiteral("0a:00:27:00:00:00"), {}};
    const Interface vmware{QStringLiteral("vxlan"), QStringLiteral("vmware-net1"), QStringLiteral("00:50:56:c0:00:01"),
                           {}};
    const Interface loopBack{QStringLiteral("lo"), {}, {}, {}};

    // A new namespace has a loopback interface that is down, so this row and the next differ only
    // in whether it has been brought up.
    QTest::newRow("loopback only") << QList<Interface>{} << QString() << QStringLiteral("0")
                                   << QStringLiteral("(null)") << QStringLiteral("127.0.0.1");
    QTest::newRow("loopback up only") << QList<Interface>{loopBack} << QString() << QStringLiteral("0")
                                      << QStringLiteral("(null)") << QStringLiteral("127.0.0.1");
    QTest::newRow("one physical adapter") << QList<Interface>{physical} << QStringLiteral("00:1A:2B:3C:4D:5E;")
                                          << QStringLiteral("1a2b3c4d5e") << QStringLiteral("00:1A:2B:3C:4D:5E")
                                          << QStringLiteral("127.0.0.1");
    QTest::newRow("two interfaces") << QList<Interface>{physical, second}
                                    << QStringLiteral("00:1A:2B:3C:4D:5E;02:00:00:00:00:02;")
                                    << QStringLiteral("1a2b3c4d5e") << QStringLiteral("00:1A:2B:3C:4D:5E")
                                    << QStringLiteral("127.0.0.1");
    // The VirtualBox adapter comes first and supplies macAddress, while computerId passes over it
    // to eth0. The two values therefore name different adapters.
    QTest::newRow("VirtualBox adapter before the physical one")
        << QList<Interface>{loopBack, virtualBox, physical}
        << QStringLiteral("0A:00:27:00:00:00;00:1A:2B:3C:4D:5E;") << QStringLiteral("a0027000000")
        << QStringLiteral("00:1A:2B:3C:4D:5E") << QStringLiteral("127.0.0.1");
    QTest::newRow("VMware adapter named in lower case") << QList<Interface>{vmware, second}
                                                        << QStringLiteral("00:50:56:C0:00:01;02:00:00:00:00:02;")
                                                        << QStringLiteral("5056c00001")
                                                        << QStringLiteral("02:00:00:00:00:02")
                                                        << QStringLiteral("127.0.0.1");
    QTest::newRow("only virtual adapters and loopback")
        << QList<Interface>{loopBack, virtualBox, vmware}
        << QStringLiteral("0A:00:27:00:00:00;00:50:56:C0:00:01;") << QStringLiteral("a0027000000")
        << QStringLiteral("(null)") << QStringLiteral("127.0.0.1");
    // eth0 has no address, so the search goes past loopback and eth0 to eth1, and the prefix
    // length is dropped from the result.
    QTest::newRow("first IPv4 address past loopback")
        << QList<Interface>{loopBack, physical,
                            {QStringLiteral("vxlan"), QStringLiteral("eth1"), QStringLiteral("02:00:00:00:00:02"),
                             QStringLiteral("10.20.30.40/24")}}
        << QStringLiteral("00:1A:2B:3C:4D:5E;02:00:00:00:00:02;") << QStringLiteral("1a2b3c4d5e")
        << QStringLiteral("00:1A:2B:3C:4D:5E") << QStringLiteral("10.20.30.40");
    // Being virtual rules an adapter out for the computer id but not for the host address.
    QTest::newRow("address of a virtual adapter counts too")
        << QList<Interface>{{QStringLiteral("vxlan"), QStringLiteral("VirtualBoxHost0"),
                             QStringLiteral("0a:00:27:00:00:00"), QStringLiteral("192.168.56.1/24")},
                            {QStringLiteral("vxlan"), QStringLiteral("eth1"), QStringLiteral("02:00:00:00:00:02"),
                             QStringLiteral("10.20.30.40/24")}}
        << QStringLiteral("0A:00:27:00:00:00;02:00:00:00:00:02;") << QStringLiteral("a0027000000")
        << QStringLiteral("02:00:00:00:00:02") << QStringLiteral("192.168.56.1");
    QTest::newRow("IPv6 addresses are passed over")
        << QList<Interface>{{QStringLiteral("vxlan"), QStringLiteral("eth0"), QStringLiteral("00:1a:2b:3c:4d:5e"),
                             QStringLiteral("fd00::1/64")},
                            {QStringLiteral("vxlan"), QStringLiteral("eth1"), QStringLiteral("02:00:00:00:00:02"),
                             QStringLiteral("10.20.30.40/24")}}
        << QStringLiteral("00:1A:2B:3C:4D:5E;02:00:00:00:00:02;") << QStringLiteral("1a2b3c4d5e")
        << QStringLiteral("00:1A:2B:3C:4D:5E") << QStringLiteral("10.20.30.40");
    // tun0 comes first and has no address. It leaves an empty entry before the first semicolon,
    // makes macAddress 0, and leaves the computer id null although eth0 follows with a usable
    // address.
    QTest::newRow("interface without a hardware address")
        << QList<Interface>{{QStringLiteral("tun"), QStringLiteral("tun0"), {}, {}}, physical}
        << QStringLiteral(";00:1A:2B:3C:4D:5E;") << QStringLiteral("0") << QStringLiteral("(null)")
        << QStringLiteral("127.0.0.1");
}

void tst_Inventory::identityInNamespace()
{
    QFETCH(QList<Interface>, interfaces);
    QFETCH(QString, allMac);
    QFETCH(QString, macAddress);
    QFETCH(QString, computerId);
    QFETCH(QString, hostIpAddress);

    if (!m_namespaceRefusal.isEmpty())
        QSKIP(qPrintable(m_namespaceRefusal));

    QProcess probe;
    // The argument after the script becomes its $0, which the script's last command executes.
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("sh"), QStringLiteral("-c"),
                                            namespaceScript(interfaces), QStringLiteral(ZPCORE_IDENTITY_PROBE)});
    QVERIFY(probe.waitForFinished(60000));
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             probe.readAllStandardError().constData());

    QMap<QString, QString> reported;
    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'));
    // Each line is "key=value", split at the first equals sign so that the value may contain more
    // of them. Looking values up by key makes the order of the lines irrelevant.
    for (const QString &line : lines)
        reported.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    QCOMPARE(reported.value(QStringLiteral("allMac")), allMac);
    QCOMPARE(reported.value(QStringLiteral("macAddress")), macAddress);
    QCOMPARE(reported.value(QStringLiteral("computerId")), computerId);
    QCOMPARE(reported.value(QStringLiteral("hostIpAddress")), hostIpAddress);
}

// Sets up a QCoreApplication, so the tests run without a display. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Inventory)
#include "tst_inventory.moc"
