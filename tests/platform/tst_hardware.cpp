/*
 * Checks the hardware classes and their instances in two ways: against small trees that imitate
 * /sys and /proc, and against what the kernel and common tools report about the running machine.
 * The library gives each instance as a bare row of values, which instances() and byName() turn
 * into maps keyed by property name for both kinds of test. For the trees, makeTree() writes a
 * row's files into a temporary folder that then serves as the root, and fixture() compares the
 * properties that the row names. The trees live until cleanup(), which runs after each row.
 * Builder functions compose the cpuinfo text and SMBIOS tables, so that damaged input is made by
 * the same code as good input.
 */
#include <zpcore/platform/hardware_p.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtTest/QtTest>

#include <sys/sysinfo.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using ZPPlatform::hardwareClasses;
using ZPPlatform::hardwareInstances;

// A file or link in a fixture tree, by its path below the root.
struct FixtureFile
{
    // Relative to the tree's root, without a leading slash.
    QString path;
    // The file's bytes or, for a link, the path it leads to.
    QByteArray content;
    bool isLink = false;
};
using Fixture = QVector<FixtureFile>;
using Expected = QList<QVariantMap>;

// Needed for the table columns of these types, and placed before the first addColumn or QFETCH
// that names them.
Q_DECLARE_METATYPE(Fixture)
Q_DECLARE_METATYPE(Expected)

namespace {

FixtureFile file(const QString &path, const QByteArray &content)
{
    return {path, content, false};
}

// A directory that holds only what the readers ask about its existence.
FixtureFile dir(const QString &path)
{
    // makeTree() creates only the parent folders of its entries, so an otherwise empty folder
    // needs one file inside it to come into being.
    return {path + QStringLiteral("/.keep"), QByteArray(), false};
}

// The target is resolved from the folder that holds the link, not from the tree's root.
FixtureFile link(const QString &path, const QByteArray &target)
{
    return {path, target, true};
}

// A row's values are matched to the class's properties by position. The loop stops at the shorter
// of the two, so a row that is too short leaves properties out of the map, which fixture() then
// reports as missing. An unknown class gives an empty map.
QVariantMap byName(const QString &className, const QVector<QVariant> &row)
{
    QVariantMap map;
    for (const ZPPlatform::HardwareClass &cls : hardwareClasses()) {
        if (cls.name != className)
            continue;
        for (int i = 0; i < cls.properties.size() && i < row.size(); ++i)
            map.insert(cls.properties[i].name, row[i]);
    }
    return map;
}

// The default root "/" reads the running machine; a test tree's path reads the tree instead.
QList<QVariantMap> instances(const QString &className, const QString &root = QStringLiteral("/"))
{
    QList<QVariantMap> maps;
    for (const QVector<QVariant> &row : hardwareInstances(className, root))
        maps.append(byName(className, row));
    return maps;
}

// Returns an empty string when the program can't be started, takes longer than 60 seconds or exits
// with an error. Callers can't tell these apart and treat them as "nothing reported".
QString runText(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A missing or unreadable file gives the same result as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A memory device structure (type 17) of the given length: the locator,
// bank, manufacturer, serial and part number are strings 1 to 5.
QByteArray memoryDevice(int length, quint16 size, const QList<QByteArray> &strings, quint32 extendedSize = 0,
                        quint16 speed = 2666, quint32 extendedSpeed = 0)
{
    // The formatted area has exactly the stated length and starts as zeros, so a field that isn't
    // set reads as 0.
    QByteArray formatted(length, '\0');
    // A field that would reach past the formatted area is dropped, which is how one function
    // builds structures of different SMBIOS versions. With length 0x15 the speed at 0x15 would
    // need 0x17 bytes, so it is left out, while the voltage at 0x26 just fits in 0x28.
    auto put16 = [&formatted](int offset, quint16 value) {
        if (offset + 2 <= formatted.size())
            qToLittleEndian(value, formatted.data() + offset);
    };
    auto put32 = [&formatted](int offset, quint32 value) {
        if (offset + 4 <= formatted.size())
            qToLittleEndian(value, formatted.data() + offset);
    };
    auto put8 = [&formatted](int offset, quint8 value) {
        if (offset < formatted.size())
            formatted[offset] = char(value);
    };
    // The common header of an SMBIOS structure: type, length of the formatted area, and a two-byte
    // handle. The strings that follow are not part of that length.
    put8(0, 17);
    put8(1, quint8(length));
    put16(2, 0x1100);
    put16(0x08, 64);
    put16(0x0A, 64);
    // Holds megabytes, unless bit 15 is set, which makes it kilobytes. 0x7FFF refers to the
    // extended size instead, and 0xFFFF means that the size is unknown.
    put16(0x0C, size);
    // Text fields hold the number of a string, counted from 1, in the list behind the formatted
    // area. The numbers are written even if fewer strings are passed, which the row on string
    // numbers past the strings relies on.
    put8(0x10, 1);
    put8(0x11, 2);
    put8(0x12, 0x1A); // DDR4
    put16(0x13, 0x80);
    put16(0x15, speed);
    put8(0x17, 3);
    put8(0x18, 4);
    put8(0x1A, 5);
    // Counts only when the size field is 0x7FFF; likewise the extended speed counts only when the
    // speed field is 0xFFFF.
    put32(0x1C, extendedSize);
    put32(0x54, extendedSpeed);
    put16(0x20, 2400);
    put16(0x26, 1200);
    QByteArray out = formatted;
    // Each string ends with a zero, and one more zero ends the list. Without strings two zeros
    // must still follow, or a reader would take the next structure's first bytes for text.
    for (const QByteArray &s : strings)
        out += s + '\0';
    out += strings.isEmpty() ? QByteArray(2, '\0') : QByteArray(1, '\0');
    return out;
}

QByteArray endOfTable()
{
    // The size of 6 is passed because the literal contains zero bytes, at which a plain conversion
    // to QByteArray would stop.
    return QByteArray("\x7f\x04\xff\xfe\0\0", 6);
}

// A structure with nothing but its header, for types that the memory reader has to step over. A
// given string receives two zeros: its own end and the end of the list.
QByteArray structure(quint8 type, const QByteArray &strings = QByteArray())
{
    QByteArray out(4, '\0');
    out[0] = char(type);
    out[1] = 4;
    return out + (strings.isEmpty() ? QByteArray(2, '\0') : strings + QByteArray(2, '\0'));
}

// The order matters: memoryDevice() numbers them 1 to 5 as locator, bank, manufacturer, serial and
// part number.
const QList<QByteArray> moduleStrings = {"DIMM_A1", "BANK 0", "Samsung", "35A1B2C3", "M378A1K43CB2-CTD"};

// One processor's block as /proc/cpuinfo prints it. `rest` ends with a line end of its own, so the
// last one added here forms the blank line that separates blocks.
QByteArray cpuEntry(int processor, int package, int core, const QByteArray &rest)
{
    return QByteArray("processor\t: ") + QByteArray::number(processor) + "\nphysical id\t: "
           + QByteArray::number(package) + "\ncore id\t\t: " + QByteArray::number(core) + '\n' + rest + '\n';
}

// The flags are chosen so that the row's ProcessorId can be worked out: each CPUID feature present
// sets its bit, from fpu in bit 0 to pbe in bit 31, which gives BFEBFBFF.
const QByteArray intelFields = "vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                               "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
                               "cpu MHz\t\t: 3192.001\ncpu cores\t: 4\nflags\t\t: fpu vme de pse tsc msr pae mce cx8 "
                               "apic sep mtrr pge mca cmov pat pse36 clflush dts acpi mmx fxsr sse sse2 ss ht tm pbe "
                               "syscall nx lm constant_tsc\n";
// vme, bit 1, is missing here, so the low half of the features ends in FBFD where the other
// processor's ends in FBFF.
const QByteArray amdFields = "vendor_id\t: AuthenticAMD\ncpu family\t: 25\nmodel\t\t: 1\nmodel name\t: AMD EPYC 7763\n"
                             "stepping\t: 1\ncpu MHz\t\t: 2445.5\ncpu cores\t: 2\nflags\t\t: fpu de pse tsc msr pae "
                             "mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush mmx fxsr sse sse2 ht syscall lm\n";

// The values that the network rows share. `index` is the adapter's position in the result, from 0,
// and not the kernel's interface number. The caption pads it to eight digits: 2 and eth0 give
// "[00000002] eth0".
QVariantMap net(uint index, const QString &name, const QVariant &mac)
{
    return {{QStringLiteral("Index"), index},
            {QStringLiteral("DeviceID"), QString::number(index)},
            {QStringLiteral("Name"), name},
            {QStringLiteral("NetConnectionID"), name},
            {QStringLiteral("Caption"), QStringLiteral("[%1] %2").arg(index, 8, 10, QLatin1Char('0')).arg(name)},
            {QStringLiteral("MACAddress"), mac}};
}

// Adds the line end with which sysfs closes its attributes, so the reader's trimming is exercised
// too.
FixtureFile netFile(const QString &interface, const QString &name, const QByteArray &content)
{
    return file(QStringLiteral("sys/class/net/%1/%2").arg(interface, name), content + '\n');
}

} // namespace

// The table-driven slots check the class definitions and the reading of prepared trees. The slots
// named thisMachine compare with another source on the computer that runs them, so what they cover
// varies with that machine.
class tst_Hardware : public QObject
{
    Q_OBJECT

private slots:
    void classes_data();
    void classes();
    void keysAreProperties();

    void fixture_data();
    void fixture();

    void thisMachineProcessors();
    void thisMachineProcessorId();
    void thisMachineDisks();
    void thisMachineNetwork();
    void thisMachineMemory();
    void thisMachineFirmwareAndDisplay();

    void classNames();

private:
    QString makeTree(const Fixture &fixture);
    // Owned here; emptied by cleanup() after each test function or row.
    QList<QTemporaryDir *> m_trees;

private slots:
    // Qt Test calls this even after a failed check, so a tree is removed although QCOMPARE left
    // the test early. The list is cleared as well, or the next call would delete the same pointers
    // again.
    void cleanup()
    {
        qDeleteAll(m_trees);
        m_trees.clear();
    }
};

// Writes the entries in their order and returns the root's path. The path is good only until
// cleanup(), as the folder is deleted with its QTemporaryDir.
QString tst_Hardware::makeTree(const Fixture &fixture)
{
    auto *tree = new QTemporaryDir;
    // Recorded before anything is written, so that the folder is cleaned up whatever happens next.
    m_trees.append(tree);
    for (const FixtureFile &entry : fixture) {
        const QString path = tree->filePath(entry.path);
        // Parents are created as plain folders. A link therefore has to be listed before any entry
        // whose path runs through it, or a folder would already hold its name.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (entry.isLink) {
            // Relative targets, as sysfs writes them.
            if (!QFile::link(QString::fromUtf8(entry.content), path))
                qWarning("cannot link %s", qPrintable(path));
            continue;
        }
        // Local to the loop body: its destructor flushes and closes the file before the next
        // entry, and so before the tree is read.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(entry.content) != entry.content.size())
            qWarning("cannot write %s", qPrintable(path));
    }
    return tree->path();
}

// The properties an inventory reads, and those a user expects, typed as WMI
// types them.
void tst_Hardware::classes_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("cimType");

    // Each entry gives a class, a property and the CIM type number that the library must declare
    // for it. Properties that aren't listed here may exist without failing the test.
    const struct { const char *cls; const char *property; int type; } rows[] = {
        {"Win32_BIOS", "SerialNumber", 8}, {"Win32_BIOS", "SMBIOSBIOSVersion", 8}, {"Win32_BIOS", "Manufacturer", 8},
        {"Win32_BIOS", "Name", 8}, {"Win32_BIOS", "ReleaseDate", 101}, {"Win32_BIOS", "Version", 8},
        {"Win32_BIOS", "SoftwareElementState", 18}, {"Win32_Processor", "ProcessorId", 8},
        {"Win32_Processor", "Name", 8}, {"Win32_Processor", "Manufacturer", 8},
        {"Win32_Processor", "NumberOfCores", 19}, {"Win32_Processor", "NumberOfLogicalProcessors", 19},
        {"Win32_Processor", "MaxClockSpeed", 19}, {"Win32_Processor", "Architecture", 18},
        {"Win32_DiskDrive", "SerialNumber", 8}, {"Win32_DiskDrive", "Caption", 8}, {"Win32_DiskDrive", "Size", 21},
        {"Win32_DiskDrive", "Name", 8}, {"Win32_DiskDrive", "Index", 19}, {"Win32_DiskDrive", "InterfaceType", 8},
        {"Win32_DisplayConfiguration", "Caption", 8}, {"Win32_DisplayConfiguration", "Description", 8},
        {"Win32_DisplayConfiguration", "PelsWidth", 19}, {"Win32_NetworkAdapter", "Name", 8},
        {"Win32_NetworkAdapter", "Caption", 8}, {"Win32_NetworkAdapter", "Description", 8},
        {"Win32_NetworkAdapter", "MACAddress", 8}, {"Win32_NetworkAdapter", "NetEnabled", 11},
        {"Win32_NetworkAdapter", "Speed", 21}, {"Win32_NetworkAdapter", "AdapterType", 8},
        {"Win32_PhysicalMemory", "SerialNumber", 8}, {"Win32_PhysicalMemory", "Manufacturer", 8},
        {"Win32_PhysicalMemory", "Capacity", 21}, {"Win32_PhysicalMemory", "BankLabel", 8},
        {"Win32_PhysicalMemory", "DeviceLocator", 8}, {"Win32_PhysicalMemory", "PartNumber", 8},
    };
    for (const auto &row : rows) {
        // The row is named after the class and property, so a failure says which definition is
        // wrong.
        QTest::addRow("%s.%s", row.cls, row.property)
            << QString::fromLatin1(row.cls) << QString::fromLatin1(row.property) << row.type;
    }
}

void tst_Hardware::classes()
{
    QFETCH(QString, className);
    QFETCH(QString, property);
    QFETCH(int, cimType);

    // Stays -1 if the class or the property doesn't exist, so a missing definition fails the same
    // comparison as a wrong type.
    int found = -1;
    for (const ZPPlatform::HardwareClass &cls : hardwareClasses()) {
        if (cls.name != className)
            continue;
        for (const ZPPlatform::HardwareProperty &p : cls.properties) {
            if (p.name == property)
                found = p.cimType;
        }
    }
    QCOMPARE(found, cimType);
}

// Checks what the other tests and any reader of the rows lean on: each class has keys, the keys
// are properties of it, no property name occurs twice, and rows are as long as the property list.
void tst_Hardware::keysAreProperties()
{
    QStringList names;
    for (const ZPPlatform::HardwareClass &cls : hardwareClasses()) {
        names << cls.name;
        QVERIFY2(!cls.keys.isEmpty(), qPrintable(cls.name));
        QStringList properties;
        for (const ZPPlatform::HardwareProperty &p : cls.properties)
            properties << p.name;
        for (const QString &key : cls.keys)
            QVERIFY2(properties.contains(key), qPrintable(cls.name + QLatin1Char('.') + key));
        // A set drops duplicates, so equal sizes mean unique names. In byName() a repeated name
        // would silently overwrite the earlier value.
        QCOMPARE(QSet<QString>(properties.cbegin(), properties.cend()).size(), properties.size());
        // Every row has a value, null or not, for every property.
        for (const QVector<QVariant> &row : hardwareInstances(cls.name))
            QCOMPARE(row.size(), cls.properties.size());
    }
    // Fixes the set of classes and also their order; a new class has to be added here.
    QCOMPARE(names, QStringList({"Win32_BIOS", "Win32_Processor", "Win32_DiskDrive", "Win32_DisplayConfiguration",
                                 "Win32_NetworkAdapter", "Win32_PhysicalMemory"}));
}

// Each row: a tree standing for a machine, one class, and the values its
// instances must have (a null QVariant: the machine does not have it). Only
// the properties named are checked, with their types.
void tst_Hardware::fixture_data()
{
    // The tree is written to disk by fixture(), not here, so building the table touches no files.
    QTest::addColumn<Fixture>("tree");
    QTest::addColumn<QString>("className");
    QTest::addColumn<Expected>("expected");

    // An invalid QVariant. In an expected map it means that the property must be there but have no
    // value, which differs from leaving it out of the map: that skips the check.
    const QVariant null;

    // ---- processors
    {
        // i % 4 deals the core numbers 0 to 3 out twice, so eight logical processors share four
        // cores of package 0.
        QByteArray cpuinfo;
        for (int i = 0; i < 8; ++i)
            cpuinfo += cpuEntry(i, 0, i % 4, intelFields);
        // The ProcessorId's second half is the signature from family 6, model 158 and stepping 10:
        // 158 is 0x9E, whose 9 goes to the extended model and E to the model, giving 000906EA. The
        // maximum clock comes in kHz, so 4600000 becomes 4600 MHz, and the current 3192.001 MHz
        // becomes 3192.
        QTest::newRow("one package, four cores of two threads")
            << Fixture{file("proc/cpuinfo", cpuinfo),
                       file("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4600000\n")}
            << "Win32_Processor"
            << Expected{{{"DeviceID", "CPU0"},
                         {"Name", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"},
                         {"Manufacturer", "GenuineIntel"},
                         {"NumberOfCores", 4u},
                         {"NumberOfLogicalProcessors", 8u},
                         {"ProcessorId", "BFEBFBFF000906EA"},
                         {"Caption", "Intel64 Family 6 Model 158 Stepping 10"},
                         {"Description", "Intel64 Family 6 Model 158 Stepping 10"},
                         {"Architecture", 9u},
                         {"CurrentClockSpeed", 3192u},
                         {"MaxClockSpeed", 4600u},
                         {"ProcessorType", 3u}}};
    }
    {
        // Package 1 is listed first and owns processors 0 and 1; package 0 owns 2, 3 and 4.
        QByteArray cpuinfo;
        // Package numbers need not come in order.
        cpuinfo += cpuEntry(0, 1, 0, amdFields) + cpuEntry(1, 1, 1, amdFields);
        // Processors 2 and 4 are both on core 0, so package 0 has three logical processors but two
        // cores.
        cpuinfo += cpuEntry(2, 0, 0, amdFields) + cpuEntry(3, 0, 1, amdFields) + cpuEntry(4, 0, 0, amdFields);
        // Family 25 exceeds what the base field holds, so it is split into 15 and an extended 10;
        // with model 1 and stepping 1 the signature is 00A00F11. 2445.5 MHz is rounded up to 2446,
        // and the maximum is null because this tree has no cpufreq file.
        const QVariantMap amd = {{"Name", "AMD EPYC 7763"},
                                 {"Manufacturer", "AuthenticAMD"},
                                 {"NumberOfCores", 2u},
                                 {"ProcessorId", "178BFBFD00A00F11"},
                                 {"Caption", "AMD64 Family 25 Model 1 Stepping 1"},
                                 {"CurrentClockSpeed", 2446u},
                                 {"MaxClockSpeed", null}};
        QVariantMap cpu0 = amd, cpu1 = amd;
        // CPU0 is package 0 although it comes second in the text: instances are ordered by package
        // number.
        cpu0.insert("DeviceID", "CPU0");
        cpu0.insert("NumberOfLogicalProcessors", 3u);
        cpu1.insert("DeviceID", "CPU1");
        cpu1.insert("NumberOfLogicalProcessors", 2u);
        QTest::newRow("two packages") << Fixture{file("proc/cpuinfo", cpuinfo)} << "Win32_Processor"
                                      << Expected{cpu0, cpu1};
    }
    {
        // No package or core numbers: all six processors must form one package, and the core count
        // has to come from "cpu cores". The family is exactly 15, so it needs no extended part and
        // the signature is 0F43; fpu and sse set bits 0 and 25, giving 02000001.
        const QByteArray entry = "vendor_id\t: GenuineIntel\ncpu family\t: 15\nmodel\t\t: 4\nstepping\t: 3\n"
                                 "cpu cores\t: 6\nflags\t\t: fpu sse\n";
        QByteArray cpuinfo;
        for (int i = 0; i < 6; ++i)
            cpuinfo += "processor\t: " + QByteArray::number(i) + '\n' + entry + '\n';
        QTest::newRow("cores counted by the package's own figure")
            << Fixture{file("proc/cpuinfo", cpuinfo)} << "Win32_Processor"
            << Expected{{{"NumberOfCores", 6u},
                         {"NumberOfLogicalProcessors", 6u},
                         {"Name", null},
                         {"Caption", "x86 Family 15 Model 4 Stepping 3"},
                         {"Architecture", 0u},
                         {"ProcessorId", "0200000100000F43"}}};
    }
    {
        // Still one instance for four processors, but with null for what the text doesn't say. In
        // particular, the core count must not be guessed from the number of processors.
        QByteArray cpuinfo;
        for (int i = 0; i < 4; ++i)
            cpuinfo += "processor\t: " + QByteArray::number(i) + "\nBogoMIPS\t: 50.00\nCPU architecture: 8\n\n";
        QTest::newRow("arm: no package, core or vendor")
            << Fixture{file("proc/cpuinfo", cpuinfo)} << "Win32_Processor"
            << Expected{{{"NumberOfLogicalProcessors", 4u},
                         {"NumberOfCores", null},
                         {"Name", null},
                         {"Manufacturer", null},
                         {"ProcessorId", null},
                         {"Caption", null},
                         {"Architecture", 12u}}};
    }
    // Without the source there is no instance at all, not one full of nulls.
    QTest::newRow("no cpuinfo") << Fixture{} << "Win32_Processor" << Expected{};

    // ---- BIOS
    const Fixture dmi = {file("sys/class/dmi/id/bios_vendor", "American Megatrends Inc.\n"),
                         file("sys/class/dmi/id/bios_version", "F.50 \n"),
                         file("sys/class/dmi/id/bios_date", "03/14/2019\n"),
                         file("sys/class/dmi/id/bios_release", "15.80\n"),
                         file("sys/class/dmi/id/product_serial", "5CD912X7QZ\n"),
                         file("sys/class/dmi/id/board_serial", "PXXXB0ARDSN\n"),
                         file("sys/firmware/dmi/tables/smbios_entry_point",
                              QByteArray("_SM3_\x42\x18\x03\x02\x01\x01\0", 12))};
    // The version's trailing blank is trimmed and the same text serves four properties. The date
    // turns from month/day/year into WMI's form, the release "15.80" is split at the dot, and the
    // product's serial number is preferred to the board's.
    QTest::newRow("bios from the dmi folder")
        << dmi << "Win32_BIOS"
        << Expected{{{"Name", "F.50"},
                     {"SMBIOSBIOSVersion", "F.50"},
                     {"Caption", "F.50"},
                     {"SoftwareElementID", "F.50"},
                     {"Manufacturer", "American Megatrends Inc."},
                     {"ReleaseDate", "20190314000000.000000+000"},
                     {"SerialNumber", "5CD912X7QZ"},
                     {"SystemBiosMajorVersion", 15u},
                     {"SystemBiosMinorVersion", 80u},
                     {"SMBIOSMajorVersion", 3u},
                     {"SMBIOSMinorVersion", 2u},
                     {"SMBIOSPresent", true},
                     {"PrimaryBIOS", true},
                     {"SoftwareElementState", 3u},
                     {"TargetOperatingSystem", 0u},
                     {"Version", null}}};
    {
        // The edits go by position in `dmi`: 2 is the date, 3 the release, 4 the product's serial
        // and the last the entry point. Removing 4 leaves the lower positions alone. An entry
        // inserted into `dmi` would shift what these lines replace.
        Fixture board = dmi;
        board.removeAt(4); // product_serial: only root may read it
        // A two-digit year has to be placed in a century: 98 must become 1998.
        board[2] = file("sys/class/dmi/id/bios_date", "12/01/98\n");
        // The older kind of entry point, whose version must be found at its own place in the
        // bytes. The explicit size of 8 cuts the data right after that version.
        board.last() = file("sys/firmware/dmi/tables/smbios_entry_point", QByteArray("_SM_\x1f\x1f\x02\x08", 8));
        QTest::newRow("serial of the board, two-digit year, SMBIOS 2")
            << board << "Win32_BIOS"
            << Expected{{{"SerialNumber", "PXXXB0ARDSN"},
                         {"ReleaseDate", "19981201000000.000000+000"},
                         {"SMBIOSMajorVersion", 2u},
                         {"SMBIOSMinorVersion", 8u}}};
    }
    {
        // Each damaged source must turn only its own properties into null. The month 13 is
        // impossible, "x.y" holds no numbers, and the entry point stops after six bytes, before
        // the version.
        Fixture damaged = dmi;
        damaged[2] = file("sys/class/dmi/id/bios_date", "13/45/2019\n");
        damaged[3] = file("sys/class/dmi/id/bios_release", "x.y\n");
        damaged.last() = file("sys/firmware/dmi/tables/smbios_entry_point", QByteArray("_SM3_\x42", 6));
        QTest::newRow("impossible date, release and entry point")
            << damaged << "Win32_BIOS"
            << Expected{{{"ReleaseDate", null},
                         {"SystemBiosMajorVersion", null},
                         {"SMBIOSMajorVersion", null},
                         {"SMBIOSPresent", true}}};
    }
    // Unlike processors and disks, the BIOS has one instance even on an empty tree, with
    // SMBIOSPresent false and the rest unknown.
    QTest::newRow("no dmi: one bios that knows nothing")
        << Fixture{} << "Win32_BIOS"
        << Expected{{{"Name", null},
                     {"Manufacturer", null},
                     {"SerialNumber", null},
                     {"ReleaseDate", null},
                     {"SMBIOSPresent", false},
                     {"PrimaryBIOS", true}}};

    // ---- disks
    {
        // The serial is padded with blanks that must not reach the result. The header's size is
        // passed explicitly because its first byte is zero.
        const QByteArray pg80 = QByteArray("\0\x80\0\x0c", 4) + "  S3Z9NB0K1";
        // Four drives that keep their details in different places, plus devices that must be left
        // out. Some are reached through a `device` link beside the drive, some lie above the
        // drive's own folder.
        const Fixture disks = {
            file("sys/block/sda/size", "976773168\n"), file("sys/block/sda/removable", "0\n"),
            file("sys/block/sda/queue/logical_block_size", "512\n"),
            dir("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
            link("sys/block/sda/device", "../../devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"),
            file("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/vendor", "ATA     \n"),
            file("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/model", "Samsung SSD 860 \n"),
            file("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/rev", "3B6Q\n"),
            file("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/vpd_pg80", pg80),
            file("sys/block/sda/sda1/partition", "1\n"), file("sys/block/sda/sda2/partition", "2\n"),
            file("sys/block/sda/trace/enable", "0\n"),
            // As sysfs lays it out: the drive's folder lies below its device.
            link("sys/block/sdb", "../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb"),
            file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/size", "60062500\n"),
            file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/removable", "1\n"),
            link("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/device", "../.."),
            file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1/partition", "1\n"),
            file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/vendor", "SanDisk \n"),
            file("sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0/model", "Cruzer\n"),
            file("sys/block/vda/size", "536870912\n"), file("sys/block/vda/serial", "20866374104073328\n"),
            file("sys/block/vda/device/vendor", "0x1af4\n"),
            file("sys/block/nvme0n1/size", "1000215216\n"), file("sys/block/nvme0n1/device/model", "WDC PC SN730\n"),
            file("sys/block/nvme0n1/device/serial", "  2001AB456789  \n"),
            file("sys/block/nvme0n1/device/firmware_rev", "11170101\n"),
            // Not physical drives, or drives of another class.
            file("sys/block/loop0/size", "2048\n"), file("sys/block/zram0/size", "8388608\n"),
            file("sys/block/dm-0/size", "1000\n"), file("sys/block/md0/size", "1000\n"),
            file("sys/block/ram0/size", "1000\n"), file("sys/block/sr0/size", "1000\n"), dir("sys/block/sr0/device"),
            dir("sys/block/loop1/device")};
        // The drives are numbered by name: nvme0n1, sda, sdb, vda. Sizes are in units of 512
        // bytes, even where the sector size is unknown. Two folders of sda hold a `partition`
        // file, so it has 2 partitions, and `trace` isn't counted. The vendor "ATA" is left out of
        // the model, whereas the USB drive's vendor is put before it. The vendor number of vda is
        // no name, so its model is null.
        QTest::newRow("physical drives only")
            << disks << "Win32_DiskDrive"
            << Expected{{{"DeviceID", "\\\\.\\PHYSICALDRIVE0"},
                         {"Name", "\\\\.\\PHYSICALDRIVE0"},
                         {"Index", 0u},
                         {"Size", quint64(1000215216) * 512},
                         {"Model", "WDC PC SN730"},
                         {"Caption", "WDC PC SN730"},
                         {"SerialNumber", "2001AB456789"},
                         {"FirmwareRevision", "11170101"},
                         {"InterfaceType", "SCSI"},
                         {"Partitions", 0u},
                         {"BytesPerSector", null}},
                        {{"DeviceID", "\\\\.\\PHYSICALDRIVE1"},
                         {"Index", 1u},
                         {"Size", quint64(976773168) * 512},
                         {"Model", "Samsung SSD 860"},
                         {"SerialNumber", "S3Z9NB0K1"},
                         {"FirmwareRevision", "3B6Q"},
                         {"InterfaceType", "IDE"},
                         {"MediaType", "Fixed hard disk media"},
                         {"Partitions", 2u},
                         {"BytesPerSector", 512u},
                         {"Description", "Disk drive"}},
                        {{"DeviceID", "\\\\.\\PHYSICALDRIVE2"},
                         {"Size", quint64(60062500) * 512},
                         {"Model", "SanDisk Cruzer"},
                         {"SerialNumber", null},
                         {"InterfaceType", "USB"},
                         {"MediaType", "Removable Media"},
                         {"Partitions", 1u}},
                        {{"DeviceID", "\\\\.\\PHYSICALDRIVE3"},
                         {"Size", quint64(536870912) * 512},
                         {"Model", null},
                         {"Caption", null},
                         {"SerialNumber", "20866374104073328"},
                         {"InterfaceType", "SCSI"}}};
        // The first page states a length far beyond its data, and the reader must stop at the end
        // and keep "AB". The second is shorter than a page's header and gives null.
        QTest::newRow("damaged serial page")
            << Fixture{file("sys/block/sda/size", "8\n"), file("sys/block/sda/device/vpd_pg80", QByteArray("\0\x80\xff\xff", 4) + "AB"),
                       file("sys/block/sdb/size", "8\n"), file("sys/block/sdb/device/vpd_pg80", QByteArray("\0\x80", 2))}
            << "Win32_DiskDrive"
            << Expected{{{"SerialNumber", "AB"}}, {{"SerialNumber", null}}};
    }
    // No drives means no instances, as for the processors.
    QTest::newRow("no block devices") << Fixture{} << "Win32_DiskDrive" << Expected{};

    // ---- display
    QTest::newRow("one configuration a card")
        << Fixture{dir("sys/bus/pci/drivers/i915"),
                   dir("sys/devices/pci0000:00/0000:00:02.0"),
                   link("sys/devices/pci0000:00/0000:00:02.0/driver", "../../../bus/pci/drivers/i915"),
                   link("sys/class/drm/card0/device", "../../../devices/pci0000:00/0000:00:02.0"),
                   file("sys/class/drm/card0-DP-1/status", "disconnected\n"),
                   file("sys/class/drm/card0-HDMI-A-1/status", "connected\n"),
                   file("sys/class/drm/card0-HDMI-A-1/modes", "2560x1440\n1920x1080\n"),
                   file("sys/class/drm/card1/device/uevent", "DRIVER=amdgpu\nPCI_ID=1002:73BF\n"),
                   file("sys/class/drm/card1-DP-2/status", "disconnected\n"),
                   file("sys/class/drm/card2-Virtual-1/status", "connected\n"),
                   file("sys/class/drm/renderD128/dev", "226:128\n"), file("sys/class/drm/version", "drm 1.1.0\n")}
        << "Win32_DisplayConfiguration"
        << Expected{{{"SettingID", "i915"},
                     {"Caption", "i915"},
                     {"Description", "i915"},
                     {"DeviceName", "i915"},
                     {"PelsWidth", 2560u},
                     {"PelsHeight", 1440u},
                     {"BitsPerPel", null}},
                    {{"Caption", "amdgpu"}, {"PelsWidth", null}, {"PelsHeight", null}}};
    // The size comes from the first mode of a connected output, as in the row before. The letter
    // after the height marks interlacing and must not spoil the number.
    QTest::newRow("interlaced mode")
        << Fixture{file("sys/class/drm/card0/device/uevent", "DRIVER=virtio_gpu\n"),
                   file("sys/class/drm/card0-Virtual-1/status", "connected\n"),
                   file("sys/class/drm/card0-Virtual-1/modes", "1920x1080i\n")}
        << "Win32_DisplayConfiguration" << Expected{{{"PelsWidth", 1920u}, {"PelsHeight", 1080u}}};
    // No card, no configuration.
    QTest::newRow("no drm") << Fixture{} << "Win32_DisplayConfiguration" << Expected{};

    // ---- network
    {
        // The kernel's numbers, 1 to 5, run against the alphabetical order, so that sorting by
        // name would be noticed. bonding_masters is a plain file among the interfaces' folders and
        // must not become an adapter.
        const Fixture interfaces = {
            netFile("lo", "ifindex", "1"), netFile("lo", "type", "772"),
            netFile("lo", "address", "00:00:00:00:00:00"), netFile("lo", "flags", "0x9"), netFile("lo", "carrier", "1"),
            netFile("wlp2s0", "ifindex", "2"), netFile("wlp2s0", "type", "1"),
            netFile("wlp2s0", "address", "a4:c3:f0:12:34:56"), netFile("wlp2s0", "flags", "0x1002"),
            dir("sys/bus/pci/drivers/iwlwifi"), dir("sys/devices/pci0000:00/0000:02:00.0"),
            link("sys/devices/pci0000:00/0000:02:00.0/driver", "../../../bus/pci/drivers/iwlwifi"),
            link("sys/class/net/wlp2s0/device", "../../../devices/pci0000:00/0000:02:00.0"),
            netFile("eth0", "ifindex", "3"), netFile("eth0", "type", "1"),
            netFile("eth0", "address", "52:54:00:ab:cd:ef"), netFile("eth0", "flags", "0x1003"),
            netFile("eth0", "carrier", "1"), netFile("eth0", "speed", "1000"),
            file("sys/class/net/eth0/device/uevent", "DRIVER=e1000e\n"),
            netFile("eth1", "ifindex", "4"), netFile("eth1", "type", "1"),
            netFile("eth1", "address", "52:54:00:00:00:02"), netFile("eth1", "flags", "0x1003"),
            netFile("eth1", "carrier", "0"), netFile("eth1", "speed", "-1"),
            netFile("tun0", "ifindex", "5"), netFile("tun0", "type", "65534"), netFile("tun0", "flags", "0x1091"),
            netFile("tun0", "carrier", "1"),
            file("sys/class/net/bonding_masters", "\n")};
        // The kernel numbers this interface 1, while its position in the result is 0: Index and
        // InterfaceIndex differ. Its all-zero address isn't reported.
        QVariantMap lo = net(0, "lo", null);
        lo.insert("PhysicalAdapter", false);
        lo.insert("AdapterType", null);
        lo.insert("NetEnabled", true);
        lo.insert("InterfaceIndex", 1u);
        // Addresses are reported in capitals, while sysfs writes them in small letters.
        QVariantMap wlan = net(1, "wlp2s0", "A4:C3:F0:12:34:56");
        // The flags 0x1002 lack the lowest bit, which marks an interface as up; 0x1003 on eth0 has
        // it.
        wlan.insert("NetEnabled", false);
        wlan.insert("NetConnectionStatus", 0u);
        wlan.insert("ServiceName", "iwlwifi");
        wlan.insert("PhysicalAdapter", true);
        wlan.insert("Speed", null);
        QVariantMap eth0 = net(2, "eth0", "52:54:00:AB:CD:EF");
        // sysfs gives megabits per second and WMI bits per second, so 1000 becomes 1000000000.
        eth0.insert("Speed", quint64(1000000000));
        eth0.insert("NetConnectionStatus", 2u);
        eth0.insert("NetEnabled", true);
        eth0.insert("ServiceName", "e1000e");
        eth0.insert("AdapterType", "Ethernet 802.3");
        eth0.insert("AdapterTypeId", 0u);
        eth0.insert("Description", "eth0");
        eth0.insert("ProductName", "eth0");
        QVariantMap eth1 = net(3, "eth1", "52:54:00:00:00:02");
        // eth1 is up but has no carrier, which sets it apart from both the connected eth0 (2) and
        // the interface that is down (0).
        eth1.insert("NetConnectionStatus", 7u);
        // The kernel writes -1 for an unknown speed; taken as a number it would become a huge
        // unsigned value.
        eth1.insert("Speed", null);
        eth1.insert("ServiceName", null);
        // Its tree has no address file and a type other than Ethernet's, so both the MAC address
        // and the adapter type are null.
        QVariantMap tun = net(4, "tun0", null);
        tun.insert("AdapterType", null);
        QTest::newRow("adapters in the order of their indexes")
            << interfaces << "Win32_NetworkAdapter" << Expected{lo, wlan, eth0, eth1, tun};
    }
    QTest::newRow("no interfaces") << Fixture{} << "Win32_NetworkAdapter" << Expected{};

    // ---- memory
    const QByteArray meminfo = "MemTotal:       16318480 kB\nMemFree:         1234567 kB\n";
    // What is expected when no module can be read: a single instance that stands for the whole
    // memory. meminfo counts in units of 1024 bytes, so 16318480 kB are 16710123520 bytes.
    const QVariantMap fromMeminfo = {{"Tag", "Physical Memory 0"},
                                     {"CreationClassName", "Win32_PhysicalMemory"},
                                     {"Capacity", quint64(16318480) * 1024},
                                     {"Manufacturer", null},
                                     {"SerialNumber", null},
                                     {"Caption", null},
                                     {"BankLabel", null}};
    // The full result for memoryDevice(0x28, 8192, moduleStrings). The size is in megabytes, and
    // 8192 shifted left by 20 is 8 GiB. Other rows reuse it through tagged(), so a change here
    // reaches them all.
    const QVariantMap module = {{"Tag", "Physical Memory 0"},
                                {"CreationClassName", "Win32_PhysicalMemory"},
                                {"Name", "Physical Memory"},
                                {"Capacity", quint64(8192) << 20},
                                {"DeviceLocator", "DIMM_A1"},
                                {"BankLabel", "BANK 0"},
                                {"Manufacturer", "Samsung"},
                                {"SerialNumber", "35A1B2C3"},
                                {"PartNumber", "M378A1K43CB2-CTD"},
                                {"Speed", 2666u},
                                {"ConfiguredClockSpeed", 2400u},
                                {"ConfiguredVoltage", 1200u},
                                {"SMBIOSMemoryType", 0x1Au},
                                {"TotalWidth", 64u},
                                {"DataWidth", 64u}};
    // Takes the map by value and returns the altered copy, leaving `module` as it was. `tag` is
    // the module's position among those reported, not among the table's structures.
    auto tagged = [](QVariantMap map, int tag, const QVariantMap &changes = {}) {
        map.insert("Tag", QStringLiteral("Physical Memory %1").arg(tag));
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };
    const QString dmiPath = QStringLiteral("sys/firmware/dmi/tables/DMI");
    {
        // Six memory structures, of which four count. Size 0 is an empty slot and uses up no tag.
        // 0x7FFF sends the reader to the extended size of 32768 MB. 0x8000 | 512 means 512 KB; the
        // speed 0xFFFF there has no extended field to turn to in 0x28 bytes, so it is null. 0xFFFF
        // is a module of unknown size, reported with a null capacity. The one after the end marker
        // must not be seen.
        const QByteArray table = structure(0, "BIOS vendor") + memoryDevice(0x28, 8192, moduleStrings)
                                 + memoryDevice(0x28, 0, {"DIMM_A2", "BANK 1"})
                                 + memoryDevice(0x28, 0x7FFF, moduleStrings, 32768)
                                 + memoryDevice(0x28, 0x8000 | 512, moduleStrings, 0, 0xFFFF)
                                 + memoryDevice(0x28, 0xFFFF, {"DIMM_B1"}) + endOfTable()
                                 + memoryDevice(0x28, 4096, moduleStrings);
        // meminfo is in the tree as well, to show that the total is not added once modules were
        // found.
        QTest::newRow("populated modules up to the end marker")
            << Fixture{file(dmiPath, table), file("proc/meminfo", meminfo)} << "Win32_PhysicalMemory"
            << Expected{module,
                        tagged(module, 1, {{"Capacity", quint64(32768) << 20}}),
                        tagged(module, 2, {{"Capacity", quint64(512) << 10}, {"Speed", null}}),
                        tagged(module, 3,
                               {{"Capacity", null},
                                {"DeviceLocator", "DIMM_B1"},
                                {"BankLabel", null},
                                {"Manufacturer", null},
                                {"SerialNumber", null},
                                {"PartNumber", null}})};
    }
    // 0x15 bytes reach past the locator and bank but end before the speed and the manufacturer.
    // The strings for the latter are in the list, yet no field refers to them, so they must not be
    // used.
    QTest::newRow("SMBIOS 2.1 module: fields past its length are null")
        << Fixture{file(dmiPath, memoryDevice(0x15, 1024, moduleStrings) + endOfTable())} << "Win32_PhysicalMemory"
        << Expected{{{"Capacity", quint64(1024) << 20},
                     {"DeviceLocator", "DIMM_A1"},
                     {"Speed", null},
                     {"Manufacturer", null},
                     {"SerialNumber", null},
                     {"ConfiguredClockSpeed", null}}};
    // The speed field is at its limit of 0xFFFF, and at 0x5C bytes the structure is long enough
    // for the extended field at 0x54, which gives 8000.
    QTest::newRow("extended speed")
        << Fixture{file(dmiPath, memoryDevice(0x5C, 16384, moduleStrings, 0, 0xFFFF, 8000))}
        << "Win32_PhysicalMemory" << Expected{{{"Speed", 8000u}, {"Capacity", quint64(16384) << 20}}};
    // 0x0E bytes end right after the size, before the locator. The structure is dropped but its
    // end is still found, so the walk goes on and the next module gets tag 0.
    QTest::newRow("damaged module skipped, the next kept")
        << Fixture{file(dmiPath, memoryDevice(0x0E, 2048, {}) + memoryDevice(0x28, 8192, moduleStrings))}
        << "Win32_PhysicalMemory" << Expected{module};
    // The manufacturer field says string 3 although the list has two. The reader must stop at the
    // list's end instead of running on into the bytes behind it.
    QTest::newRow("string numbers past the strings")
        << Fixture{file(dmiPath, memoryDevice(0x28, 8192, {"DIMM_A1", "BANK 0"}))} << "Win32_PhysicalMemory"
        << Expected{{{"DeviceLocator", "DIMM_A1"}, {"Manufacturer", null}, {"PartNumber", null}}};
    // Cutting three bytes removes both closing zeros and the last letter, so the second module's
    // list has no end. That module is given up, and the first one is kept.
    QTest::newRow("strings cut off: the walk ends")
        << Fixture{file(dmiPath, memoryDevice(0x28, 8192, moduleStrings)
                                     + memoryDevice(0x28, 4096, moduleStrings).chopped(3))}
        << "Win32_PhysicalMemory" << Expected{module};
    // Only 0x20 bytes are left of a structure that claims 0x28, so reading its fields would go
    // past the table.
    QTest::newRow("structure longer than the table")
        << Fixture{file(dmiPath, memoryDevice(0x28, 8192, moduleStrings) + memoryDevice(0x28, 4096, {}).left(0x20))}
        << "Win32_PhysicalMemory" << Expected{module};
    // The header alone takes 4 bytes, so a length of 2 leaves no reliable place for the next
    // structure. The walk ends there, and the good module behind it is not reported.
    QTest::newRow("length below a header")
        << Fixture{file(dmiPath, memoryDevice(0x28, 8192, moduleStrings) + QByteArray("\x11\x02\0\0\0\0", 6)
                                     + memoryDevice(0x28, 4096, moduleStrings))}
        << "Win32_PhysicalMemory" << Expected{module};
    // A readable table is not enough: with no memory device in it the total from meminfo is used.
    QTest::newRow("table without modules: total memory")
        << Fixture{file(dmiPath, structure(0, "BIOS") + structure(1) + endOfTable()), file("proc/meminfo", meminfo)}
        << "Win32_PhysicalMemory" << Expected{fromMeminfo};
    QTest::newRow("no table: total memory")
        << Fixture{file("proc/meminfo", meminfo)} << "Win32_PhysicalMemory" << Expected{fromMeminfo};
    // An unreadable total gives no instance rather than one with a capacity of 0.
    QTest::newRow("meminfo without a total")
        << Fixture{file("proc/meminfo", "MemTotal: lots\n")} << "Win32_PhysicalMemory" << Expected{};
}

void tst_Hardware::fixture()
{
    QFETCH(Fixture, tree);
    QFETCH(QString, className);
    QFETCH(Expected, expected);

    // The tree has to exist only while instances() reads it; cleanup() removes it after the row.
    const QList<QVariantMap> actual = instances(className, makeTree(tree));
    // Checked before the loop, which indexes `actual` by the positions in `expected`. The order of
    // the instances is thus part of the expectation.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        for (auto it = expected[i].cbegin(); it != expected[i].cend(); ++it) {
            const QString where = QStringLiteral("instance %1, %2").arg(i).arg(it.key());
            // value() returns an invalid QVariant for an unknown key too, so without this check a
            // property that doesn't exist would pass as null.
            QVERIFY2(actual[i].contains(it.key()), qPrintable(where + QStringLiteral(" is no property")));
            const QVariant value = actual[i].value(it.key());
            // A null expectation is met only by an invalid value; an empty string or a 0 fails,
            // and its text is shown.
            if (!it.value().isValid()) {
                QVERIFY2(!value.isValid(), qPrintable(where + QStringLiteral(": ") + value.toString()));
                continue;
            }
            // QVariant's comparison converts between number types, so a uint would equal a quint64
            // of the same value. Comparing the type names first catches that, and `where` is added
            // to both sides only to name the property in the failure.
            QCOMPARE(QString(value.typeName()) + QLatin1Char(' ') + where,
                     QString(it.value().typeName()) + QLatin1Char(' ') + where);
            QCOMPARE(value, it.value());
        }
    }
}

void tst_Hardware::thisMachineProcessors()
{
    // The kernel's topology, read through sysfs instead of cpuinfo.
    QMap<int, QSet<int>> cores;
    // Counts logical processors per package, while `cores` gathers distinct core numbers, so that
    // two threads of a core count once. Both maps are sorted by package number, the order in which
    // the instances come.
    QMap<int, int> logical;
    const QDir cpus(QStringLiteral("/sys/devices/system/cpu"));
    for (const QString &cpu : cpus.entryList({QStringLiteral("cpu[0-9]*")}, QDir::Dirs)) {
        // A processor without this file has no package to be counted under.
        if (!QFile::exists(cpus.filePath(cpu + QStringLiteral("/topology/physical_package_id"))))
            continue;
        // Processors that can't be switched off may have no `online` file. That reads as empty,
        // not "0", and so counts as online.
        if (readAll(cpus.filePath(cpu + QStringLiteral("/online"))).trimmed() == "0")
            continue;
        const int package = readAll(cpus.filePath(cpu + QStringLiteral("/topology/physical_package_id"))).trimmed().toInt();
        cores[package].insert(readAll(cpus.filePath(cpu + QStringLiteral("/topology/core_id"))).trimmed().toInt());
        ++logical[package];
    }
    // Skipped and not passed, as there is nothing to compare with.
    if (cores.isEmpty())
        QSKIP("this kernel shows no processor topology");

    QString modelName, vendor;
    // If lscpu is missing or fails, the text is empty and so is the array. The two names then stay
    // empty, and their comparisons below are left out.
    const QJsonArray fields = QJsonDocument::fromJson(runText(QStringLiteral("lscpu"), {QStringLiteral("-J")}).toUtf8())
                                  .object()
                                  .value(QStringLiteral("lscpu"))
                                  .toArray();
    for (const QJsonValue &field : fields) {
        if (field[QStringLiteral("field")].toString() == QLatin1String("Model name:"))
            modelName = field[QStringLiteral("data")].toString();
        if (field[QStringLiteral("field")].toString() == QLatin1String("Vendor ID:"))
            vendor = field[QStringLiteral("data")].toString();
    }

    const QList<QVariantMap> processors = instances(QStringLiteral("Win32_Processor"));
    // Must hold before the loop, which takes processors[i] for each package.
    QCOMPARE(processors.size(), cores.size());
    int i = 0;
    for (auto it = cores.cbegin(); it != cores.cend(); ++it, ++i) {
        const QVariantMap &cpu = processors[i];
        QCOMPARE(cpu["DeviceID"].toString(), QStringLiteral("CPU%1").arg(i));
        // Compared as QVariants holding a uint, so that a null count isn't taken for 0, as
        // toUInt() would do.
        QCOMPARE(cpu["NumberOfCores"], QVariant(uint(it.value().size())));
        QCOMPARE(cpu["NumberOfLogicalProcessors"], QVariant(uint(logical[it.key()])));
        if (!modelName.isEmpty())
            QCOMPARE(cpu["Name"].toString(), modelName);
        if (!vendor.isEmpty())
            QCOMPARE(cpu["Manufacturer"].toString(), vendor);
    }
}

void tst_Hardware::thisMachineProcessorId()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 1 puts the signature in eax and the feature bits in edx. ProcessorId shows them
    // as 16 hexadecimal digits, features first: in BFEBFBFF000906EA the signature is the second
    // half.
    QVERIFY(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    const QList<QVariantMap> processors = instances(QStringLiteral("Win32_Processor"));
    QVERIFY(!processors.isEmpty());
    const QString id = processors.first()["ProcessorId"].toString();
    QCOMPARE(id.size(), 16);
    // The signature exactly (without the processor type bits, which the
    // kernel does not show); the features the kernel reports are a subset of
    // what the processor gives, as the kernel only ever clears them.
    QCOMPARE(id.mid(8).toUInt(nullptr, 16), eax & ~0x3000u);
    // No bit may be set here that the processor itself doesn't give; bits that are missing are
    // accepted.
    const uint reported = id.left(8).toUInt(nullptr, 16);
    QCOMPARE(reported & ~edx, 0u);
    QVERIFY(reported & 1u); // the FPU
#else
    QSKIP("CPUID is an x86 instruction");
#endif
}

void tst_Hardware::thisMachineDisks()
{
    // lsblk's view of the whole disks; compressed RAM is no drive.
    QList<quint64> expectedSizes;
    for (const QString &line : runText(QStringLiteral("lsblk"), {"-b", "-d", "-n", "-P", "-o", "NAME,SIZE,TYPE"})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("NAME=\"([^\"]*)\" SIZE=\"(\\d+)\" TYPE=\"([^\"]*)\"")).match(line);
        // Without lsblk the text is empty and the loop doesn't run, so the size comparison passes
        // only if no drive is reported either. A line that doesn't match means that the tool's
        // format was misread.
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // The type "disk" leaves out loop devices and optical drives, but compressed RAM carries
        // it too and has to be excluded by name.
        if (m.captured(3) == QLatin1String("disk") && !m.captured(1).startsWith(QLatin1String("zram")))
            expectedSizes << m.captured(2).toULongLong();
    }
    QList<quint64> sizes;
    QStringList serials;
    for (const QVariantMap &disk : instances(QStringLiteral("Win32_DiskDrive"))) {
        // Checks the type itself, because toULongLong() would turn a null or a text into a number
        // without complaint.
        QCOMPARE(disk["Size"].userType(), int(QMetaType::ULongLong));
        sizes << disk["Size"].toULongLong();
        if (disk["SerialNumber"].isValid())
            serials << disk["SerialNumber"].toString();
    }
    // Sorted on both sides, since lsblk and the library may list the drives in different orders.
    // Equal sizes are kept, so the number of drives is compared as well.
    std::sort(sizes.begin(), sizes.end());
    std::sort(expectedSizes.begin(), expectedSizes.end());
    QCOMPARE(sizes, expectedSizes);

    // Only devices with a `serial` file directly in their folder are looked at. The check goes one
    // way: a serial found elsewhere may be reported in addition, but none of these may be missing.
    QStringList expectedSerials;
    for (const QString &name : QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray serial = readAll(QStringLiteral("/sys/block/%1/serial").arg(name)).trimmed();
        if (!serial.isEmpty())
            expectedSerials << QString::fromLatin1(serial);
    }
    for (const QString &serial : qAsConst(expectedSerials))
        QVERIFY2(serials.contains(serial), qPrintable(serial));
}

void tst_Hardware::thisMachineNetwork()
{
    // Another program may add or drop an interface between the two reads:
    // read again until both see the same interfaces.
    QMap<int, QJsonObject> byIndex;
    QList<QVariantMap> adapters;
    // Five attempts at most. If the lists still differ after the last one, the comparisons below
    // work with that attempt's data and report the difference.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QJsonArray links =
            QJsonDocument::fromJson(runText(QStringLiteral("ip"), {QStringLiteral("-j"), QStringLiteral("link")}).toUtf8())
                .array();
        // Emptied for each attempt, or an interface that has gone since the last one would stay in
        // the map.
        byIndex.clear();
        // Keyed by the kernel's interface number, so going through the map gives the order that
        // the adapters must have.
        for (const QJsonValue &l : links)
            byIndex.insert(l[QStringLiteral("ifindex")].toInt(), l.toObject());
        adapters = instances(QStringLiteral("Win32_NetworkAdapter"));
        QStringList names;
        for (const QVariantMap &adapter : qAsConst(adapters))
            names << adapter["NetConnectionID"].toString();
        QStringList linkNames;
        for (const QJsonObject &l : qAsConst(byIndex))
            linkNames << l[QStringLiteral("ifname")].toString();
        // Compares names and order together; only then can the loop below pair both lists by
        // position.
        if (names == linkNames)
            break;
    }
    // Also fails if the ip tool is missing, so that an empty list can't pass for agreement.
    QVERIFY(!byIndex.isEmpty());
    QCOMPARE(adapters.size(), byIndex.size());
    int i = 0;
    for (const QJsonObject &l : qAsConst(byIndex)) {
        const QVariantMap &adapter = adapters[i++];
        const QString name = l[QStringLiteral("ifname")].toString();
        QCOMPARE(adapter["NetConnectionID"].toString(), name);
        QCOMPARE(adapter["InterfaceIndex"], QVariant(uint(l[QStringLiteral("ifindex")].toInt())));
        // Only Ethernet links have a MAC address to report; for other types, such as the loopback,
        // the property must be null even if the kernel shows an address.
        const bool ether = l[QStringLiteral("link_type")].toString() == QLatin1String("ether");
        if (ether)
            QCOMPARE(adapter["MACAddress"].toString(), l[QStringLiteral("address")].toString().toUpper());
        else
            QVERIFY2(!adapter["MACAddress"].isValid(), qPrintable(name));
        // UP says that the interface was switched on, whether or not a cable or network is there;
        // that is what NetEnabled has to follow.
        const bool up = l[QStringLiteral("flags")].toArray().contains(QStringLiteral("UP"));
        QCOMPARE(adapter["NetEnabled"], QVariant(up));
    }
}

void tst_Hardware::thisMachineMemory()
{
    struct sysinfo info;
    QCOMPARE(::sysinfo(&info), 0);
    // totalram is counted in units of mem_unit bytes, so it is widened to 64 bits before the
    // multiplication.
    const quint64 total = quint64(info.totalram) * info.mem_unit;
    const QList<QVariantMap> modules = instances(QStringLiteral("Win32_PhysicalMemory"));
    QVERIFY(!modules.isEmpty());
    // The table is often readable by root only, so which branch runs depends on the user. Opening
    // it, and not merely testing that it exists, takes the same condition as reading.
    if (QFile(QStringLiteral("/sys/firmware/dmi/tables/DMI")).open(QIODevice::ReadOnly)) {
        // The modules hold at least what the kernel manages.
        quint64 sum = 0;
        // A module of unknown size has a null capacity and adds 0.
        for (const QVariantMap &module : modules)
            sum += module["Capacity"].toULongLong();
        QVERIFY(sum >= total);
    } else {
        // Without the table the library falls back on meminfo: a single instance, whose capacity
        // must equal the kernel's total exactly.
        QCOMPARE(modules.size(), 1);
        QCOMPARE(modules.first()["Capacity"], QVariant(total));
    }
}

void tst_Hardware::thisMachineFirmwareAndDisplay()
{
    const QList<QVariantMap> bios = instances(QStringLiteral("Win32_BIOS"));
    // One instance is expected on any machine, even one without DMI data.
    QCOMPARE(bios.size(), 1);
    const QByteArray vendor = readAll(QStringLiteral("/sys/class/dmi/id/bios_vendor")).trimmed();
    // An unreadable or empty vendor must come out as null, not as an empty string.
    QCOMPARE(bios.first()["Manufacturer"], vendor.isEmpty() ? QVariant() : QVariant(QString::fromUtf8(vendor)));
    QCOMPARE(bios.first()["SMBIOSPresent"], QVariant(QFile::exists(QStringLiteral("/sys/class/dmi/id"))));

    // The folder also lists the outputs, such as card0-HDMI-A-1. The pattern keeps the names that
    // end after the number, so each card counts once.
    const QStringList cards = QDir(QStringLiteral("/sys/class/drm"))
                                  .entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                                  .filter(QRegularExpression(QStringLiteral("^card\\d+$")));
    QCOMPARE(instances(QStringLiteral("Win32_DisplayConfiguration")).size(), cards.size());
}

void tst_Hardware::classNames()
{
    // A class that isn't offered and a null name both give an empty list, which looks the same as
    // a known class without instances.
    QVERIFY(hardwareInstances(QStringLiteral("Win32_Process")).isEmpty());
    QVERIFY(hardwareInstances(QString()).isEmpty());
    // WMI's class names are not case-sensitive.
    QCOMPARE(hardwareInstances(QStringLiteral("win32_bios")).size(), 1);
}

QTEST_GUILESS_MAIN(tst_Hardware)
#include "tst_hardware.moc"
