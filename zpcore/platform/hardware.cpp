/*
 * Answers WMI-style hardware queries from the proc and sysfs files below a given root.
 * hardwareInstances finds the class by name and runs its reader over a SysTree; the reader returns
 * one map of values by property name for each device, and toRow lays each map out in the class's
 * sorted property order. A fact that cannot be read is left out of the map or stored as null, and
 * ends as a null QVariant in the row. Devices are read afresh on each call; only the class list
 * and the table of readers are kept.
 */
#include "hardware_p.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ZPPlatform {

namespace {

// The numbers are WMI's own CIMTYPE values, so they must not be renumbered.
enum CimType : int {
    CimString = 8,
    CimBoolean = 11,
    CimUint8 = 17,
    CimUint16 = 18,
    CimUint32 = 19,
    CimUint64 = 21,
    CimDatetime = 101
};

// Takes the properties by value so that it can sort them. The order made here is also the column
// order of the rows that toRow builds.
HardwareClass makeClass(const QString &name, const QStringList &keys, QVector<HardwareProperty> properties)
{
    // WMI lists a class's properties by name, case aside.
    std::sort(properties.begin(), properties.end(), [](const HardwareProperty &a, const HardwareProperty &b) {
        // Ignoring case puts SerialNumber before SMBIOSBIOSVersion (e before m); a plain
        // comparison would reverse them, as capitals sort before small letters.
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return HardwareClass{name, keys, properties};
}

// Declares each class with its key names and typed properties. The order written here is free,
// since makeClass sorts. A property that its reader never sets, such as BitsPerPel, still has its
// column and comes out null.
QVector<HardwareClass> buildClasses()
{
    return {
        makeClass(QStringLiteral("Win32_BIOS"),
                  {QStringLiteral("Name"), QStringLiteral("SoftwareElementID"), QStringLiteral("SoftwareElementState"),
                   QStringLiteral("TargetOperatingSystem"), QStringLiteral("Version")},
                  {{QStringLiteral("Caption"), CimString},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("Manufacturer"), CimString},
                   {QStringLiteral("Name"), CimString},
                   {QStringLiteral("PrimaryBIOS"), CimBoolean},
                   {QStringLiteral("ReleaseDate"), CimDatetime},
                   {QStringLiteral("SerialNumber"), CimString},
                   {QStringLiteral("SMBIOSBIOSVersion"), CimString},
                   {QStringLiteral("SMBIOSMajorVersion"), CimUint16},
                   {QStringLiteral("SMBIOSMinorVersion"), CimUint16},
                   {QStringLiteral("SMBIOSPresent"), CimBoolean},
                   {QStringLiteral("SoftwareElementID"), CimString},
                   {QStringLiteral("SoftwareElementState"), CimUint16},
                   {QStringLiteral("SystemBiosMajorVersion"), CimUint8},
                   {QStringLiteral("SystemBiosMinorVersion"), CimUint8},
                   {QStringLiteral("TargetOperatingSystem"), CimUint16},
                   {QStringLiteral("Version"), CimString}}),
        makeClass(QStringLiteral("Win32_Processor"), {QStringLiteral("DeviceID")},
                  {{QStringLiteral("Architecture"), CimUint16},
                   {QStringLiteral("Caption"), CimString},
                   {QStringLiteral("CurrentClockSpeed"), CimUint32},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("DeviceID"), CimString},
                   {QStringLiteral("Manufacturer"), CimString},
                   {QStringLiteral("MaxClockSpeed"), CimUint32},
                   {QStringLiteral("Name"), CimString},
                   {QStringLiteral("NumberOfCores"), CimUint32},
                   {QStringLiteral("NumberOfLogicalProcessors"), CimUint32},
                   {QStringLiteral("ProcessorId"), CimString},
                   {QStringLiteral("ProcessorType"), CimUint16}}),
        makeClass(QStringLiteral("Win32_DiskDrive"), {QStringLiteral("DeviceID")},
                  {{QStringLiteral("BytesPerSector"), CimUint32},
                   {QStringLiteral("Caption"), CimString},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("DeviceID"), CimString},
                   {QStringLiteral("FirmwareRevision"), CimString},
                   {QStringLiteral("Index"), CimUint32},
                   {QStringLiteral("InterfaceType"), CimString},
                   {QStringLiteral("MediaType"), CimString},
                   {QStringLiteral("Model"), CimString},
                   {QStringLiteral("Name"), CimString},
                   {QStringLiteral("Partitions"), CimUint32},
                   {QStringLiteral("SerialNumber"), CimString},
                   {QStringLiteral("Size"), CimUint64}}),
        makeClass(QStringLiteral("Win32_DisplayConfiguration"), {QStringLiteral("SettingID")},
                  {{QStringLiteral("BitsPerPel"), CimUint32},
                   {QStringLiteral("Caption"), CimString},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("DeviceName"), CimString},
                   {QStringLiteral("DisplayFrequency"), CimUint32},
                   {QStringLiteral("PelsHeight"), CimUint32},
                   {QStringLiteral("PelsWidth"), CimUint32},
                   {QStringLiteral("SettingID"), CimString}}),
        makeClass(QStringLiteral("Win32_NetworkAdapter"), {QStringLiteral("DeviceID")},
                  {{QStringLiteral("AdapterType"), CimString},
                   {QStringLiteral("AdapterTypeId"), CimUint16},
                   {QStringLiteral("Caption"), CimString},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("DeviceID"), CimString},
                   {QStringLiteral("Index"), CimUint32},
                   {QStringLiteral("InterfaceIndex"), CimUint32},
                   {QStringLiteral("MACAddress"), CimString},
                   {QStringLiteral("Name"), CimString},
                   {QStringLiteral("NetConnectionID"), CimString},
                   {QStringLiteral("NetConnectionStatus"), CimUint16},
                   {QStringLiteral("NetEnabled"), CimBoolean},
                   {QStringLiteral("PhysicalAdapter"), CimBoolean},
                   {QStringLiteral("ProductName"), CimString},
                   {QStringLiteral("ServiceName"), CimString},
                   {QStringLiteral("Speed"), CimUint64}}),
        makeClass(QStringLiteral("Win32_PhysicalMemory"), {QStringLiteral("CreationClassName"), QStringLiteral("Tag")},
                  {{QStringLiteral("BankLabel"), CimString},
                   {QStringLiteral("Capacity"), CimUint64},
                   {QStringLiteral("Caption"), CimString},
                   {QStringLiteral("ConfiguredClockSpeed"), CimUint32},
                   {QStringLiteral("ConfiguredVoltage"), CimUint32},
                   {QStringLiteral("CreationClassName"), CimString},
                   {QStringLiteral("DataWidth"), CimUint16},
                   {QStringLiteral("Description"), CimString},
                   {QStringLiteral("DeviceLocator"), CimString},
                   {QStringLiteral("Manufacturer"), CimString},
                   {QStringLiteral("Name"), CimString},
                   {QStringLiteral("PartNumber"), CimString},
                   {QStringLiteral("SerialNumber"), CimString},
                   {QStringLiteral("SMBIOSMemoryType"), CimUint32},
                   {QStringLiteral("Speed"), CimUint32},
                   {QStringLiteral("Tag"), CimString},
                   {QStringLiteral("TotalWidth"), CimUint16},
                   {QStringLiteral("TypeDetail"), CimUint16}}),
    };
}

// An instance under construction: values by property name.
using Instance = QHash<QString, QVariant>;

// An empty text is a fact the machine does not have: null, as WMI gives it.
QVector<QVariant> toRow(const HardwareClass &cls, const Instance &instance)
{
    // The class drives the loop, not the map: a missing value becomes null, and a map key that the
    // class does not declare is dropped without notice. A misspelt name in a reader therefore
    // shows up as a null column.
    QVector<QVariant> row;
    row.reserve(cls.properties.size());
    for (const HardwareProperty &property : cls.properties) {
        const QVariant value = instance.value(property.name);
        const bool emptyText = value.type() == QVariant::String && value.toString().isEmpty();
        row.append(emptyText ? QVariant() : value);
    }
    return row;
}

// Files below the root of the tree that stands for this machine. sysfs
// attributes are costly to open: the readers open no more than they use, and
// go straight to the system calls.
class SysTree
{
public:
    // cleanPath removes a trailing slash before one is added, so "/tmp/tree" and "/tmp/tree/" give
    // the same root. Relative paths are appended as they are and need no leading slash.
    explicit SysTree(const QString &root) : m_root(QFile::encodeName(QDir::cleanPath(root) + QLatin1Char('/'))) {}

    QByteArray path(const QString &relative) const { return m_root + QFile::encodeName(relative); }

    // Pseudo files report a size they do not have: read to the end, in
    // pieces, up to a limit that no real file read here comes near.
    QByteArray bytes(const QString &relative, int limit = 1 << 20) const
    {
        // A file that cannot be opened gives the same empty result as an empty file, so the
        // readers need no separate error path.
        const int fd = ::open(path(relative).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return QByteArray();
        QByteArray content;
        char piece[16384];
        while (content.size() < limit) {
            // Each read asks for no more than what is left of the limit, so the content never
            // grows past it.
            const ssize_t got = ::read(fd, piece, size_t(qMin<qint64>(sizeof piece, limit - content.size())));
            // A read interrupted by a signal is tried again; any other error ends the loop and
            // keeps what was read so far.
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            content.append(piece, int(got));
        }
        ::close(fd);
        return content;
    }

    // The first line without surrounding white space; null when the file
    // cannot be read or says nothing.
    QString text(const QString &relative) const
    {
        // Only the first line is wanted, so reading stops at 4 KiB.
        const QByteArray content = bytes(relative, 4096);
        const int end = content.indexOf('\n');
        const QString line = QString::fromUtf8(end < 0 ? content : content.left(end)).trimmed();
        return line.isEmpty() ? QString() : line;
    }

    QVariant number(const QString &relative) const
    {
        bool ok = false;
        // Base 0 reads the prefix: "0x1003" is taken as hexadecimal and "1500" as decimal. A
        // missing or empty file gives an empty text, which fails to parse and so becomes null.
        const qlonglong value = text(relative).toLongLong(&ok, 0);
        return ok ? QVariant(value) : QVariant();
    }

    // Follows links, so a link to nothing counts as absent.
    bool exists(const QString &relative) const { return ::access(path(relative).constData(), F_OK) == 0; }

    // Where a link points, as written; empty for anything but a link.
    QString linkTarget(const QString &relative) const
    {
        // readlink writes no terminating zero, so the length it returns marks the end of the
        // target.
        char target[4096];
        const ssize_t length = ::readlink(path(relative).constData(), target, sizeof target);
        return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
    }

    QString linkName(const QString &relative) const
    {
        // The last part of the target: "../../bus/pci/drivers/nvme" gives "nvme". Without a slash
        // lastIndexOf is -1, and mid(0) keeps the whole text.
        const QString target = linkTarget(relative);
        return target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    }

    // The names in a folder, sorted.
    QStringList entries(const QString &relative) const
    {
        QStringList names;
        DIR *dir = ::opendir(path(relative).constData());
        if (!dir)
            return names;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names.append(name);
        }
        ::closedir(dir);
        // readdir promises no order, and diskInstances numbers drives by position, so sorting
        // keeps the numbers repeatable. The order is plain text order: sdaa comes before sdb.
        names.sort();
        return names;
    }

private:
    QByteArray m_root;
};

// Narrows a signed number to the unsigned type the class declares. Null, negative and too large
// values become null instead of wrapping: with a maximum of 0xFF, 255 passes and 256 does not. The
// maximum must itself fit a uint.
QVariant uintOrNull(const QVariant &value, qlonglong max = 0xFFFFFFFFLL)
{
    if (!value.isValid())
        return QVariant();
    const qlonglong n = value.toLongLong();
    return n >= 0 && n <= max ? QVariant(uint(n)) : QVariant();
}

// ---- Win32_BIOS -----------------------------------------------------------

// "MM/DD/YYYY" as SMBIOS gives it (two-digit years are of the 1900s) in
// DMTF's "yyyymmddHHMMSS.mmmmmmsUUU".
QVariant dmtfDate(const QString &smbiosDate)
{
    // A null text splits into a single empty part and so fails the count below. "01/15/2019"
    // passes and ends as "20190115000000.000000+000".
    const QStringList parts = smbiosDate.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2
        || (parts[2].size() != 4 && parts[2].size() != 2))
        return QVariant();
    bool okMonth = false, okDay = false, okYear = false;
    const int month = parts[0].toInt(&okMonth);
    const int day = parts[1].toInt(&okDay);
    int year = parts[2].toInt(&okYear);
    if (parts[2].size() == 2)
        year += 1900;
    // QDate rejects days that do not exist, such as 02/30. Building it before the parse flags are
    // tested is harmless, since a failed toInt gives 0.
    const QDate date(year, month, day);
    if (!okMonth || !okDay || !okYear || !date.isValid())
        return QVariant();
    return date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000.000000+000");
}

// Both members are set or both are null; biosInstances tests the major one to learn whether an
// entry point was found.
struct SmbiosVersion
{
    QVariant major;
    QVariant minor;
};

// The 64-bit entry point ("_SM3_") holds the version in bytes 7 and 8, the 32-bit one ("_SM_") in
// bytes 6 and 7. The size tests cover the last byte read, so a cut-off file gives nulls.
SmbiosVersion smbiosVersion(const QByteArray &entryPoint)
{
    if (entryPoint.startsWith("_SM3_") && entryPoint.size() >= 9)
        return {uint(quint8(entryPoint[7])), uint(quint8(entryPoint[8]))};
    if (entryPoint.startsWith("_SM_") && entryPoint.size() >= 8)
        return {uint(quint8(entryPoint[6])), uint(quint8(entryPoint[7]))};
    return {};
}

QVector<Instance> biosInstances(const SysTree &sys)
{
    const QString id = QStringLiteral("sys/class/dmi/id/");
    Instance bios;
    // One text serves as name, caption, description, element id and version, so these five
    // properties always agree.
    const QString version = sys.text(id + QStringLiteral("bios_version"));
    bios[QStringLiteral("Name")] = version;
    bios[QStringLiteral("Caption")] = version;
    bios[QStringLiteral("Description")] = version;
    bios[QStringLiteral("SoftwareElementID")] = version;
    bios[QStringLiteral("SMBIOSBIOSVersion")] = version;
    bios[QStringLiteral("Manufacturer")] = sys.text(id + QStringLiteral("bios_vendor"));
    bios[QStringLiteral("ReleaseDate")] = dmtfDate(sys.text(id + QStringLiteral("bios_date")));
    QString serial = sys.text(id + QStringLiteral("product_serial"));
    // text() returns null both for an unreadable file and for a blank one, so either case falls
    // back to the board's serial number.
    if (serial.isNull())
        serial = sys.text(id + QStringLiteral("board_serial"));
    bios[QStringLiteral("SerialNumber")] = serial;

    // "1.12" gives major 1 and minor 12. value() returns an empty text for a missing part, which
    // fails to parse, and the size test below turns away forms such as "1.2.3".
    const QStringList release = sys.text(id + QStringLiteral("bios_release")).split(QLatin1Char('.'));
    bool okMajor = false, okMinor = false;
    const int major = release.value(0).toInt(&okMajor);
    const int minor = release.value(1).toInt(&okMinor);
    if (release.size() == 2 && okMajor && okMinor) {
        // The properties are 8 bits wide, so a larger number becomes null.
        bios[QStringLiteral("SystemBiosMajorVersion")] = uintOrNull(major, 0xFF);
        bios[QStringLiteral("SystemBiosMinorVersion")] = uintOrNull(minor, 0xFF);
    }

    const QByteArray entryPoint = sys.bytes(QStringLiteral("sys/firmware/dmi/tables/smbios_entry_point"), 64);
    const SmbiosVersion smbios = smbiosVersion(entryPoint);
    bios[QStringLiteral("SMBIOSMajorVersion")] = smbios.major;
    bios[QStringLiteral("SMBIOSMinorVersion")] = smbios.minor;
    // Without a readable entry point, the presence of the kernel's DMI folder still shows that the
    // firmware has SMBIOS.
    bios[QStringLiteral("SMBIOSPresent")] = smbios.major.isValid() || sys.exists(id);

    // The one system BIOS, running, for no particular operating system.
    bios[QStringLiteral("PrimaryBIOS")] = true;
    bios[QStringLiteral("SoftwareElementState")] = 3u;
    bios[QStringLiteral("TargetOperatingSystem")] = 0u;
    return {bios};
}

// ---- Win32_Processor -------------------------------------------------------

// CPUID leaf 1's EDX bits by the names the kernel gives them.
const char *const edxFeatureNames[32] = {
    "fpu", "vme", "de", "pse", "tsc", "msr", "pae", "mce", "cx8", "apic", nullptr, "sep", "mtrr", "pge", "mca",
    "cmov", "pat", "pse36", "pn", "clflush", nullptr, "dts", "acpi", "mmx", "fxsr", "sse", "sse2", "ss", "ht", "tm",
    "ia64", "pbe"};

using CpuEntry = QHash<QString, QString>;

// The fields of a processor's entry that the class is made of.
bool isWantedCpuField(const QByteArray &key)
{
    // parseCpuinfo drops a field that is not listed here, so a field that a function below looks
    // up must be added to this list as well. "processor" has to stay: entries without it are
    // discarded.
    static const char *const wanted[] = {"processor", "vendor_id", "cpu family", "model", "model name",
                                         "stepping", "cpu MHz", "physical id", "core id", "cpu cores",
                                         "flags", "CPU architecture"};
    return std::any_of(std::begin(wanted), std::end(wanted), [&key](const char *name) { return key == name; });
}

// Splits the text into one map for each logical processor. An entry ends at a blank line, at a
// second "processor" field or at the end of the text.
QVector<CpuEntry> parseCpuinfo(const QByteArray &content)
{
    QVector<CpuEntry> entries;
    CpuEntry current;
    auto finishEntry = [&entries, &current] {
        // Entries without a processor number are the summary lines some
        // architectures add; they describe no processor.
        if (current.contains(QStringLiteral("processor")))
            entries.append(current);
        // Cleared whether or not the entry was kept, so that a summary's fields do not leak into
        // the next processor.
        current.clear();
    };
    int lineStart = 0;
    while (lineStart < content.size()) {
        int lineEnd = content.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = content.size();
        // A view into content without a copy, valid only while content lives. What is kept is
        // converted to QString first.
        const QByteArray line = QByteArray::fromRawData(content.constData() + lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        const int colon = line.indexOf(':');
        if (colon < 0) {
            // Only a blank line closes the entry; other lines without a colon are skipped.
            if (line.trimmed().isEmpty())
                finishEntry();
            continue;
        }
        const QByteArray key = line.left(colon).trimmed();
        // Covers entries that follow one another with no blank line between them.
        if (key == "processor" && current.contains(QStringLiteral("processor")))
            finishEntry();
        const QString name = QString::fromLatin1(key);
        // The first value of a repeated field wins within an entry.
        if (isWantedCpuField(key) && !current.contains(name))
            current.insert(name, QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    // The last entry may have no blank line after it. If one did follow, the map is empty and
    // nothing is added.
    finishEntry();
    return entries;
}

// A non-negative number from an entry, else null; a missing field is an empty text and fails to
// parse. Base 0 accepts hexadecimal with its "0x" as well as decimal.
QVariant cpuNumber(const CpuEntry &entry, const char *key)
{
    bool ok = false;
    const int value = entry.value(QLatin1String(key)).toInt(&ok, 0);
    return ok && value >= 0 ? QVariant(value) : QVariant();
}

// The identifier Windows forms from CPUID leaf 1: EDX then EAX in hexadecimal.
QVariant processorId(const CpuEntry &entry)
{
    const QVariant family = cpuNumber(entry, "cpu family");
    const QVariant model = cpuNumber(entry, "model");
    const QVariant stepping = cpuNumber(entry, "stepping");
    // Without the family, model, stepping and flags the identifier would be partly invented, so it
    // is left null.
    if (!family.isValid() || !model.isValid() || !stepping.isValid() || !entry.contains(QStringLiteral("flags")))
        return QVariant();
    const uint fam = family.toUInt(), mod = model.toUInt(), step = stepping.toUInt();
    // The widest values the register layout can hold: family 15 + 255, an 8-bit model and a 4-bit
    // stepping. Anything larger would spill into the neighbouring bits.
    if (fam > 0xF + 0xFF || mod > 0xFF || step > 0xF)
        return QVariant();
    // The base family field has four bits; what exceeds 15 goes into the extended family. Family
    // 23 is stored as 15 and 8.
    const uint baseFamily = qMin(fam, 0xFu);
    // Stepping sits in bits 0-3, the low model digit in 4-7, the family in 8-11, the high model
    // digit in 16-19 and the extended family from 20. Family 6, model 158 (0x9E), stepping 10
    // gives 0x906EA.
    const uint eax = step | (mod & 0xF) << 4 | baseFamily << 8 | (mod >> 4) << 16 | (fam - baseFamily) << 20;

    const QStringList flagList = entry.value(QStringLiteral("flags")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A set, as up to 32 names are looked up in it.
    const QSet<QString> flags(flagList.cbegin(), flagList.cend());
    uint edx = 0;
    for (int bit = 0; bit < 32; ++bit) {
        // Bits 10 and 20 have no name in the table and stay 0. With each named flag present but
        // "pn" and "ia64", EDX comes to 0xBFEBFBFF.
        if (edxFeatureNames[bit] && flags.contains(QLatin1String(edxFeatureNames[bit])))
            edx |= 1u << bit;
    }
    // Both halves are padded to eight digits, so the text is always 16 characters long: the
    // examples above join to "BFEBFBFF000906EA".
    return QStringLiteral("%1%2").arg(edx, 8, 16, QLatin1Char('0')).arg(eax, 8, 16, QLatin1Char('0')).toUpper();
}

bool isX86(const CpuEntry &entry)
{
    // Judged by the field's presence alone: ARM entries describe their maker under other names.
    return entry.contains(QStringLiteral("vendor_id"));
}

bool hasFlag(const CpuEntry &entry, const QString &flag)
{
    // Compares whole words. A search in the raw text would find "lm" inside "lahf_lm" and take a
    // 32-bit processor for a 64-bit one.
    return entry.value(QStringLiteral("flags")).split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(flag);
}

QVariant architecture(const CpuEntry &entry)
{
    // WMI's architecture codes: 9 is x64, 0 is x86, 12 is ARM64 and 5 is ARM. The "lm" flag (long
    // mode) marks a 64-bit x86 processor; on ARM, architecture version 8 and up counts as 64-bit.
    if (isX86(entry))
        return hasFlag(entry, QStringLiteral("lm")) ? 9u : 0u;
    const QVariant armVersion = cpuNumber(entry, "CPU architecture");
    if (armVersion.isValid())
        return armVersion.toInt() >= 8 ? 12u : 5u;
    return QVariant();
}

// "Intel64 Family 6 Model 158 Stepping 10", as Windows captions x86 processors.
QVariant processorCaption(const CpuEntry &entry)
{
    const QVariant family = cpuNumber(entry, "cpu family");
    const QVariant model = cpuNumber(entry, "model");
    const QVariant stepping = cpuNumber(entry, "stepping");
    // The caption needs all three numbers, so one missing field makes it null rather than
    // incomplete.
    if (!isX86(entry) || !family.isValid() || !model.isValid() || !stepping.isValid())
        return QVariant();
    QString prefix = QStringLiteral("x86");
    // Without long mode the prefix stays "x86" whatever the vendor. With it, one vendor has its
    // own prefix and the others share "AMD64".
    if (hasFlag(entry, QStringLiteral("lm"))) {
        prefix = entry.value(QStringLiteral("vendor_id")) == QLatin1String("GenuineIntel") ? QStringLiteral("Intel64")
                                                                                          : QStringLiteral("AMD64");
    }
    return QStringLiteral("%1 Family %2 Model %3 Stepping %4")
        .arg(prefix, family.toString(), model.toString(), stepping.toString());
}

// Groups the logical processors into packages and describes each package by its first processor,
// so one row stands for one socket.
QVector<Instance> processorInstances(const SysTree &sys)
{
    // cpuinfo grows with the number of processors, hence the 16 MiB limit instead of the usual 1
    // MiB.
    const QVector<CpuEntry> entries = parseCpuinfo(sys.bytes(QStringLiteral("proc/cpuinfo"), 16 << 20));
    // Packages in the order of their numbers; without "physical id" all
    // processors share one.
    QMap<int, QVector<CpuEntry>> packages;
    for (const CpuEntry &entry : entries)
        packages[cpuNumber(entry, "physical id").toInt()].append(entry);

    QVector<Instance> result;
    for (const QVector<CpuEntry> &package : qAsConst(packages)) {
        // A package is never empty: its list is created above only when an entry is appended to
        // it.
        const CpuEntry &first = package.first();
        Instance cpu;
        // Counts the packages listed so far, so the ids have no gaps: physical ids 0 and 2 become
        // CPU0 and CPU1.
        cpu[QStringLiteral("DeviceID")] = QStringLiteral("CPU%1").arg(result.size());
        cpu[QStringLiteral("Name")] = first.value(QStringLiteral("model name"));
        cpu[QStringLiteral("Manufacturer")] = first.value(QStringLiteral("vendor_id"));
        cpu[QStringLiteral("Architecture")] = architecture(first);
        cpu[QStringLiteral("Caption")] = processorCaption(first);
        cpu[QStringLiteral("Description")] = cpu[QStringLiteral("Caption")];
        cpu[QStringLiteral("ProcessorId")] = processorId(first);
        cpu[QStringLiteral("ProcessorType")] = 3u; // central processor
        cpu[QStringLiteral("NumberOfLogicalProcessors")] = uint(package.size());

        // Threads of one core share its core id, so the set counts cores: eight logical processors
        // with ids 0 to 3, each twice, make four. Without core ids the kernel's own "cpu cores" is
        // used, or null.
        QSet<QString> coreIds;
        for (const CpuEntry &entry : package) {
            if (entry.contains(QStringLiteral("core id")))
                coreIds.insert(entry.value(QStringLiteral("core id")));
        }
        if (!coreIds.isEmpty())
            cpu[QStringLiteral("NumberOfCores")] = uint(coreIds.size());
        else
            cpu[QStringLiteral("NumberOfCores")] = uintOrNull(cpuNumber(first, "cpu cores"));

        bool ok = false;
        const double mhz = first.value(QStringLiteral("cpu MHz")).toDouble(&ok);
        if (ok && mhz >= 0 && mhz < 1e9)
            cpu[QStringLiteral("CurrentClockSpeed")] = uint(std::lround(mhz));
        // The file gives kilohertz and the class wants megahertz: 4700000 becomes 4700. Where the
        // file is missing, the property stays unset.
        const QVariant maxKhz = sys.number(QStringLiteral("sys/devices/system/cpu/cpu%1/cpufreq/cpuinfo_max_freq")
                                               .arg(cpuNumber(first, "processor").toInt()));
        if (maxKhz.isValid())
            cpu[QStringLiteral("MaxClockSpeed")] = uintOrNull(maxKhz.toLongLong() / 1000);

        result.append(cpu);
    }
    return result;
}

// ---- Win32_DiskDrive -------------------------------------------------------

// Block devices that are no physical drive, or a drive of another class
// (optical and floppy drives).
bool isPhysicalDisk(const SysTree &sys, const QString &name)
{
    static const char *const excluded[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"};
    for (const char *prefix : excluded) {
        if (name.startsWith(QLatin1String(prefix)))
            return false;
    }
    // A name that passes the prefixes must also have a device entry, which purely virtual block
    // devices lack.
    return sys.exists(QStringLiteral("sys/block/%1/device").arg(name));
}

// The unit serial number of a SCSI device: VPD page 0x80 after its header.
QString vpdSerial(const QByteArray &page)
{
    // Byte 1 is the page code, and bytes 2 and 3 hold the length, high byte first. The length is
    // cut to the data at hand, so a truncated page gives a shorter serial number and no read past
    // its end.
    if (page.size() < 4 || quint8(page[1]) != 0x80)
        return QString();
    const int length = qMin(int(qFromBigEndian<quint16>(page.constData() + 2)), page.size() - 4);
    return QString::fromLatin1(page.mid(4, length)).trimmed();
}

QVector<Instance> diskInstances(const SysTree &sys)
{
    QVector<Instance> result;
    for (const QString &name : sys.entries(QStringLiteral("sys/block"))) {
        if (!isPhysicalDisk(sys, name))
            continue;
        const QString block = QStringLiteral("sys/block/") + name + QLatin1Char('/');
        const QString device = block + QStringLiteral("device/");
        Instance disk;
        // Counts the drives accepted so far, so skipped loop or optical devices leave no gaps. It
        // is also the number in the device id, here \\.\PHYSICALDRIVE0 for the first.
        const uint index = uint(result.size());
        const QString deviceId = QStringLiteral("\\\\.\\PHYSICALDRIVE%1").arg(index);
        disk[QStringLiteral("DeviceID")] = deviceId;
        disk[QStringLiteral("Name")] = deviceId;
        disk[QStringLiteral("Index")] = index;
        disk[QStringLiteral("Description")] = QStringLiteral("Disk drive");

        const QVariant sectors = sys.number(block + QStringLiteral("size"));
        // sysfs counts in units of 512 bytes whatever the drive's logical block size, so the
        // factor is fixed: 1953525168 units are 1000204886016 bytes.
        if (sectors.isValid() && sectors.toLongLong() >= 0)
            disk[QStringLiteral("Size")] = quint64(sectors.toLongLong()) * 512u;
        disk[QStringLiteral("BytesPerSector")] = uintOrNull(sys.number(block + QStringLiteral("queue/logical_block_size")));

        // A vendor given as a bus number ("0x1af4") names nobody; "ATA" is
        // the SCSI translation's placeholder, which Windows leaves out too.
        QString vendor = sys.text(device + QStringLiteral("vendor"));
        if (vendor.startsWith(QLatin1String("0x")) || vendor == QLatin1String("ATA"))
            vendor.clear();
        const QString model = sys.text(device + QStringLiteral("model"));
        // Trimming removes the space that join leaves when the vendor or the model is empty. With
        // both empty the text is empty too, and toRow makes it null.
        const QString fullModel = QStringList({vendor, model}).join(QLatin1Char(' ')).trimmed();
        disk[QStringLiteral("Model")] = fullModel;
        disk[QStringLiteral("Caption")] = fullModel;

        // The place depends on the driver: NVMe keeps the serial number with the device, virtio
        // with the block device, and SCSI drives give it in a VPD page. The first one that says
        // something wins.
        QString serial = sys.text(device + QStringLiteral("serial"));
        if (serial.isEmpty())
            serial = sys.text(block + QStringLiteral("serial"));
        if (serial.isEmpty())
            serial = vpdSerial(sys.bytes(device + QStringLiteral("vpd_pg80"), 4096));
        disk[QStringLiteral("SerialNumber")] = serial;

        // NVMe names the attribute firmware_rev, SCSI names it rev.
        QString firmware = sys.text(device + QStringLiteral("firmware_rev"));
        if (firmware.isEmpty())
            firmware = sys.text(device + QStringLiteral("rev"));
        disk[QStringLiteral("FirmwareRevision")] = firmware;

        // The drive's place on its bus: the path sysfs links the drive to.
        QString busPath = sys.linkTarget(QStringLiteral("sys/block/") + name);
        if (busPath.isEmpty())
            busPath = sys.linkTarget(block + QStringLiteral("device"));
        QVariant interfaceType;
        // The slash ties the match to the start of a path component such as "/usb2" or "/ata1".
        // The bus decides before the name does, so a USB drive called sda is USB and not SCSI. A
        // name that fits no case leaves the type null.
        if (busPath.contains(QLatin1String("/usb")))
            interfaceType = QStringLiteral("USB");
        else if (busPath.contains(QLatin1String("/ata")))
            interfaceType = QStringLiteral("IDE");
        else if (name.startsWith(QLatin1String("sd")) || name.startsWith(QLatin1String("vd"))
                 || name.startsWith(QLatin1String("nvme")))
            interfaceType = QStringLiteral("SCSI");
        disk[QStringLiteral("InterfaceType")] = interfaceType;

        // The removable flag is tested first, so a USB stick that sets it is removable media and
        // not an external hard disk.
        if (sys.text(block + QStringLiteral("removable")) == QLatin1String("1"))
            disk[QStringLiteral("MediaType")] = QStringLiteral("Removable Media");
        else if (interfaceType == QStringLiteral("USB"))
            disk[QStringLiteral("MediaType")] = QStringLiteral("External hard disk media");
        else
            disk[QStringLiteral("MediaType")] = QStringLiteral("Fixed hard disk media");

        // Partitions are the entries named after the drive: sda1, nvme0n1p1.
        const QStringList entries = sys.entries(block);
        // The size test requires something after the drive's name; for sda, "queue" and "size" do
        // not count and "sda1" does.
        disk[QStringLiteral("Partitions")] = uint(std::count_if(entries.cbegin(), entries.cend(), [&name](const QString &entry) {
            return entry.size() > name.size() && entry.startsWith(name);
        }));
        result.append(disk);
    }
    return result;
}

// ---- Win32_DisplayConfiguration --------------------------------------------

QString driverName(const SysTree &sys, const QString &device)
{
    // The driver link is preferred; the DRIVER= line of uevent is the fallback. A device with
    // neither gives a null text, which toRow turns into null.
    const QString link = sys.linkName(device + QStringLiteral("/driver"));
    if (!link.isEmpty())
        return link;
    for (const QByteArray &line : sys.bytes(device + QStringLiteral("/uevent"), 65536).split('\n')) {
        if (line.startsWith("DRIVER="))
            return QString::fromUtf8(line.mid(7)).trimmed();
    }
    return QString();
}

bool isCard(const QString &name)
{
    // "card0" is a card; its outputs, such as "card0-HDMI-A-1", are not. The bare word "card" is
    // turned away here because all_of is true for an empty range.
    if (!name.startsWith(QLatin1String("card")) || name.size() == 4)
        return false;
    return std::all_of(name.begin() + 4, name.end(), [](QChar c) { return c.isDigit(); });
}

QVector<Instance> displayInstances(const SysTree &sys)
{
    const QString drm = QStringLiteral("sys/class/drm/");
    const QStringList entries = sys.entries(drm);
    QVector<Instance> result;
    for (const QString &card : entries) {
        if (!isCard(card) || !sys.exists(drm + card + QStringLiteral("/device")))
            continue;
        Instance display;
        // The driver's name is the one name at hand, so it fills the four text properties.
        const QVariant name = driverName(sys, drm + card + QStringLiteral("/device"));
        display[QStringLiteral("SettingID")] = name;
        display[QStringLiteral("Caption")] = name;
        display[QStringLiteral("Description")] = name;
        display[QStringLiteral("DeviceName")] = name;

        // The current mode is that of the card's first connected output,
        // whose preferred mode the kernel lists first.
        const QString prefix = card + QLatin1Char('-');
        // The prefix ends in a dash, so the outputs of card10 are not taken for those of card1.
        for (const QString &connector : entries) {
            if (!connector.startsWith(prefix)
                || sys.text(drm + connector + QStringLiteral("/status")) != QLatin1String("connected"))
                continue;
            const QString mode = sys.text(drm + connector + QStringLiteral("/modes"));
            const int x = mode.indexOf(QLatin1Char('x'));
            bool okWidth = false, okHeight = false;
            const uint width = mode.left(x).toUInt(&okWidth);
            // Interlaced modes end in a letter: "1920x1080i" is cut back to a height of 1080.
            QString heightText = mode.mid(x + 1);
            while (!heightText.isEmpty() && !heightText.back().isDigit())
                heightText.chop(1);
            const uint height = heightText.toUInt(&okHeight);
            // Without an "x" the index is -1, and left() and mid() both return the whole text, so
            // a plain number would parse as width and height. The test on x keeps that out.
            if (x > 0 && okWidth && okHeight) {
                display[QStringLiteral("PelsWidth")] = width;
                display[QStringLiteral("PelsHeight")] = height;
            }
            // Only the first connected output counts. If its mode cannot be read, the size stays
            // null and no other output is tried.
            break;
        }
        result.append(display);
    }
    return result;
}

// ---- Win32_NetworkAdapter --------------------------------------------------

constexpr int arphrdEther = 1;
// The lowest bit of the interface flags, Linux's IFF_UP.
constexpr qlonglong iffUp = 0x1;

// An Ethernet address in upper case with colons; null for anything else and
// for the all-zero address of adapters without one.
QVariant macAddress(const QString &address, int linkType)
{
    // Six pairs of digits and five colons make 17 characters.
    if (linkType != arphrdEther || address.size() != 17 || address == QLatin1String("00:00:00:00:00:00"))
        return QVariant();
    return address.toUpper();
}

QVector<Instance> networkInstances(const SysTree &sys)
{
    const QString net = QStringLiteral("sys/class/net/");
    // Windows numbers adapters in the order they were installed: here the
    // order of the interface indexes.
    QMap<qlonglong, QString> byIndex;
    for (const QString &name : sys.entries(net)) {
        // Entries that are no interface have no ifindex and drop out here. The map's ascending
        // keys give the order for the numbering below.
        const QVariant ifindex = sys.number(net + name + QStringLiteral("/ifindex"));
        if (ifindex.isValid())
            byIndex.insert(ifindex.toLongLong(), name);
    }

    QVector<Instance> result;
    for (auto it = byIndex.cbegin(); it != byIndex.cend(); ++it) {
        const QString &name = it.value();
        const QString dir = net + name + QLatin1Char('/');
        // A position in this list, not the kernel's number: interfaces 1, 2 and 5 get Index 0, 1
        // and 2, and InterfaceIndex keeps 1, 2 and 5.
        const uint index = uint(result.size());
        Instance adapter;
        adapter[QStringLiteral("DeviceID")] = QString::number(index);
        adapter[QStringLiteral("Index")] = index;
        adapter[QStringLiteral("InterfaceIndex")] = uintOrNull(it.key());
        adapter[QStringLiteral("Name")] = name;
        adapter[QStringLiteral("Description")] = name;
        adapter[QStringLiteral("ProductName")] = name;
        adapter[QStringLiteral("NetConnectionID")] = name;
        // The index is padded to eight digits, as in "[00000001] eth0".
        adapter[QStringLiteral("Caption")] = QStringLiteral("[%1] %2").arg(index, 8, 10, QLatin1Char('0')).arg(name);

        // A missing type file reads as 0, which is not Ethernet, so the address and the adapter
        // type stay null.
        const int linkType = sys.number(dir + QStringLiteral("type")).toInt();
        adapter[QStringLiteral("MACAddress")] = macAddress(sys.text(dir + QStringLiteral("address")), linkType);
        if (linkType == arphrdEther) {
            adapter[QStringLiteral("AdapterType")] = QStringLiteral("Ethernet 802.3");
            adapter[QStringLiteral("AdapterTypeId")] = 0u;
        }

        // Loopback, bridges and other software interfaces have no device entry; a driver is looked
        // up only where there is one.
        const bool physical = sys.exists(dir + QStringLiteral("device"));
        adapter[QStringLiteral("PhysicalAdapter")] = physical;
        if (physical)
            adapter[QStringLiteral("ServiceName")] = driverName(sys, dir + QStringLiteral("device"));

        // Carrier and speed are known only of a link that is up.
        const QVariant flags = sys.number(dir + QStringLiteral("flags"));
        // Unreadable flags count as 0, so the link is treated as down, but the validity test below
        // then leaves NetEnabled and the status null.
        const bool up = flags.toLongLong() & iffUp;
        const bool carrier = up && sys.text(dir + QStringLiteral("carrier")) == QLatin1String("1");
        if (flags.isValid()) {
            adapter[QStringLiteral("NetEnabled")] = up;
            // Disconnected, Connected or Media disconnected.
            adapter[QStringLiteral("NetConnectionStatus")] = !up ? 0u : carrier ? 2u : 7u;
        }
        const QVariant megabits = carrier ? sys.number(dir + QStringLiteral("speed")) : QVariant();
        // The kernel may report -1 for an unknown speed, which is dropped here. Megabits become
        // bits per second: 1000 gives 1000000000.
        if (megabits.isValid() && megabits.toLongLong() > 0)
            adapter[QStringLiteral("Speed")] = quint64(megabits.toLongLong()) * 1000000u;
        result.append(adapter);
    }
    return result;
}

// ---- Win32_PhysicalMemory --------------------------------------------------

// One SMBIOS structure: its formatted area and the strings after it.
struct SmbiosStructure
{
    // Includes the four header bytes, so offsets are counted from the start of the structure.
    // smbiosStructures admits none shorter than that, and type() relies on it.
    QByteArray formatted;
    QList<QByteArray> strings;

    int type() const { return quint8(formatted[0]); }
    // Structures grow with the SMBIOS version, so a field may lie past the end of an older one.
    // The accessors below test this first and return null for such a field.
    bool has(int offset, int width) const { return offset + width <= formatted.size(); }
    QVariant byte(int offset) const { return has(offset, 1) ? QVariant(uint(quint8(formatted[offset]))) : QVariant(); }
    QVariant word(int offset) const
    {
        return has(offset, 2) ? QVariant(uint(qFromLittleEndian<quint16>(formatted.constData() + offset))) : QVariant();
    }
    QVariant dword(int offset) const
    {
        return has(offset, 4) ? QVariant(qFromLittleEndian<quint32>(formatted.constData() + offset)) : QVariant();
    }
    // String numbers start at 1; 0 is "no string".
    QVariant string(int offset) const
    {
        // A field past the end reads as 0 and so counts as no string. Number 1 is strings[0], and
        // a number beyond the list is null.
        const int number = byte(offset).toInt();
        if (number < 1 || number > strings.size())
            return QVariant();
        return QString::fromLatin1(strings[number - 1]);
    }
};

// The structures of a table up to its end marker. A structure that runs past
// the end of the data, or whose strings are not closed, ends the walk.
QVector<SmbiosStructure> smbiosStructures(const QByteArray &table)
{
    QVector<SmbiosStructure> structures;
    int offset = 0;
    while (offset + 4 <= table.size()) {
        // Byte 1 is the length of the formatted area with its four-byte header, so a smaller value
        // can only be damage.
        const int length = quint8(table[offset + 1]);
        if (length < 4 || offset + length > table.size())
            break;
        SmbiosStructure structure;
        structure.formatted = table.mid(offset, length);
        // The strings end at two zero bytes in a row. With a length of 27 and the strings "A" and
        // "B", they are found 30 bytes after the offset; the slice "A\0B" splits into two strings,
        // and the next structure starts at 32.
        const int stringsEnd = table.indexOf(QByteArray("\0\0", 2), offset + length);
        if (stringsEnd < 0)
            break;
        // An area with no strings is just the two zero bytes.
        if (stringsEnd > offset + length)
            structure.strings = table.mid(offset + length, stringsEnd - offset - length).split('\0');
        // Type 127 is the end marker. It is not returned, and bytes after it are ignored.
        if (structure.type() == 127)
            break;
        structures.append(structure);
        offset = stringsEnd + 2;
    }
    return structures;
}

// Size of a memory device in bytes; null when SMBIOS says it is unknown.
QVariant memoryDeviceSize(const SmbiosStructure &device)
{
    // The plain size counts megabytes: 0x4000 is 16384 MB, or 17179869184 bytes.
    const uint size = device.word(0x0C).toUInt();
    // Tested before bit 15, which this value has set too.
    if (size == 0xFFFF)
        return QVariant();
    // 0x7FFF says that the size is in the 32-bit field at 0x1C, in megabytes, whose top bit is
    // masked off. A value of 65536 there gives 68719476736 bytes.
    if (size == 0x7FFF && device.has(0x1C, 4))
        return quint64(device.dword(0x1C).toUInt() & 0x7FFFFFFFu) << 20;
    // Bit 15 switches the unit to kilobytes: 0x8200 is 512 KB.
    if (size & 0x8000)
        return quint64(size & 0x7FFF) << 10;
    return quint64(size) << 20;
}

// Turns 0 and the field's own marker for an unknown value into null, and passes other values
// through unchanged. Callers whose field has no further marker pass 0.
QVariant knownOrNull(const QVariant &value, uint unknown)
{
    return value.isValid() && value.toUInt() != unknown && value.toUInt() != 0 ? value : QVariant();
}

// The SMBIOS type number of a memory device, one structure for each slot.
constexpr int memoryDeviceType = 17;
// The formatted area up to the speed field: a shorter memory device is damaged.
constexpr int memoryDeviceMinimumLength = 0x15;

QVector<Instance> memoryFromSmbios(const QByteArray &table)
{
    QVector<Instance> result;
    const QString name = QStringLiteral("Physical Memory");
    for (const SmbiosStructure &device : smbiosStructures(table)) {
        if (device.type() != memoryDeviceType || device.formatted.size() < memoryDeviceMinimumLength)
            continue;
        // A size of 0 is an empty slot, which Windows does not list.
        if (device.word(0x0C).toUInt() == 0)
            continue;
        Instance memory;
        memory[QStringLiteral("CreationClassName")] = QStringLiteral("Win32_PhysicalMemory");
        // Numbered by the modules listed so far, so empty slots leave no gap. With the constant
        // class name it forms the key, so it must stay unique.
        memory[QStringLiteral("Tag")] = QStringLiteral("Physical Memory %1").arg(result.size());
        memory[QStringLiteral("Name")] = name;
        memory[QStringLiteral("Caption")] = name;
        memory[QStringLiteral("Description")] = name;
        // Null for a module of unknown size, which is still listed.
        memory[QStringLiteral("Capacity")] = memoryDeviceSize(device);
        memory[QStringLiteral("TotalWidth")] = knownOrNull(device.word(0x08), 0xFFFF);
        memory[QStringLiteral("DataWidth")] = knownOrNull(device.word(0x0A), 0xFFFF);
        memory[QStringLiteral("DeviceLocator")] = device.string(0x10);
        memory[QStringLiteral("BankLabel")] = device.string(0x11);
        memory[QStringLiteral("SMBIOSMemoryType")] = device.byte(0x12);
        memory[QStringLiteral("TypeDetail")] = device.word(0x13);
        QVariant speed = knownOrNull(device.word(0x15), 0xFFFF);
        // 0xFFFF says that the speed does not fit 16 bits and is in the 32-bit field at 0x54. A
        // structure too short to have that field gives null.
        if (device.word(0x15).toUInt() == 0xFFFF)
            speed = knownOrNull(device.dword(0x54), 0);
        memory[QStringLiteral("Speed")] = speed;
        memory[QStringLiteral("Manufacturer")] = device.string(0x17);
        memory[QStringLiteral("SerialNumber")] = device.string(0x18);
        memory[QStringLiteral("PartNumber")] = device.string(0x1A);
        QVariant configuredSpeed = knownOrNull(device.word(0x20), 0xFFFF);
        // The same scheme as for the speed above, with the wide field at 0x58.
        if (device.word(0x20).toUInt() == 0xFFFF)
            configuredSpeed = knownOrNull(device.dword(0x58), 0);
        memory[QStringLiteral("ConfiguredClockSpeed")] = configuredSpeed;
        memory[QStringLiteral("ConfiguredVoltage")] = knownOrNull(device.word(0x26), 0xFFFF);
        result.append(memory);
    }
    return result;
}

// Without SMBIOS the machine knows only its total memory: one module.
QVector<Instance> memoryFromMeminfo(const SysTree &sys)
{
    for (const QByteArray &line : sys.bytes(QStringLiteral("proc/meminfo")).split('\n')) {
        if (!line.startsWith("MemTotal:"))
            continue;
        // "MemTotal:" has nine characters, and simplified() reduces the padding after it to single
        // spaces, leaving the number and "kB" as two fields.
        const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
        bool ok = false;
        const quint64 kilobytes = fields.value(0).toULongLong(&ok);
        // The last test keeps the shift by 10 from overflowing 64 bits. A line that fails any of
        // the tests ends the search, and no module is reported.
        if (!ok || fields.value(1) != "kB" || kilobytes > (~quint64(0) >> 10))
            break;
        Instance memory;
        memory[QStringLiteral("CreationClassName")] = QStringLiteral("Win32_PhysicalMemory");
        memory[QStringLiteral("Tag")] = QStringLiteral("Physical Memory 0");
        // 16318480 kB becomes 16710123520 bytes.
        memory[QStringLiteral("Capacity")] = kilobytes << 10;
        return {memory};
    }
    return {};
}

QVector<Instance> memoryInstances(const SysTree &sys)
{
    const QVector<Instance> devices =
        memoryFromSmbios(sys.bytes(QStringLiteral("sys/firmware/dmi/tables/DMI"), 16 << 20));
    // The table may be unreadable without root rights, damaged, or without a filled slot; in each
    // case the list is empty and the total from meminfo stands in.
    return devices.isEmpty() ? memoryFromMeminfo(sys) : devices;
}

} // namespace

const QVector<HardwareClass> &hardwareClasses()
{
    // Built on the first call, with the initialisation guarded by the language against concurrent
    // callers. The reference stays valid while the program runs.
    static const QVector<HardwareClass> classes = buildClasses();
    return classes;
}

QVector<QVector<QVariant>> hardwareInstances(const QString &className, const QString &sysRoot)
{
    using Reader = QVector<Instance> (*)(const SysTree &);
    // Must name the same classes as buildClasses. The keys are case-sensitive, which is why the
    // lookup below uses the class's own spelling and not the caller's.
    static const QHash<QString, Reader> readers = {
        {QStringLiteral("Win32_BIOS"), biosInstances},
        {QStringLiteral("Win32_Processor"), processorInstances},
        {QStringLiteral("Win32_DiskDrive"), diskInstances},
        {QStringLiteral("Win32_DisplayConfiguration"), displayInstances},
        {QStringLiteral("Win32_NetworkAdapter"), networkInstances},
        {QStringLiteral("Win32_PhysicalMemory"), memoryInstances},
    };
    // WMI takes class names in any case.
    for (const HardwareClass &cls : hardwareClasses()) {
        if (cls.name.compare(className, Qt::CaseInsensitive) != 0)
            continue;
        QVector<QVector<QVariant>> rows;
        // value() gives a null function pointer for a name without a reader, and calling that is
        // undefined, so a new class needs its reader entered above.
        for (const Instance &instance : readers.value(cls.name)(SysTree(sysRoot)))
            rows.append(toRow(cls, instance));
        return rows;
    }
    // An unknown class gives the same empty list as a known class with no devices; callers that
    // must tell them apart can consult hardwareClasses.
    return {};
}

} // namespace ZPPlatform
