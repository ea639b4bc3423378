/*
 * Gathers facts about the machine and decrypts text. The inventory getters ask WMI through
 * readWmiClass and build their structs from the returned maps with property; the network getters
 * walk Qt's interface or address list in the order it comes; the Office lookup reads uninstall
 * keys with getRegKeyValue. Decryption stands apart and runs decodeBase64, AES-256-CBC and
 * lengthWithoutPadding in that order. Nothing is cached, so each call asks the system again.
 */
#include "commonfunc.h"

#include "wmi.h"
#include "wmiobject.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>

#include <openssl/evp.h>

#include <memory>

namespace ZPCore {

namespace {

const QString officeKeyPattern = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{%1}");
// Filled in two steps: version and product first, which leaves %3 open for the caller to try more
// than one value.
const QString officeCodePattern = QStringLiteral("%1-%2-0000-%3-0000000FF1CE");

bool isLoopBack(const QNetworkInterface &networkInterface)
{
    return networkInterface.flags().testFlag(QNetworkInterface::IsLoopBack);
}

// Goes by the adapter's display name alone, so "VMware Network Adapter VMnet8" matches and a
// renamed adapter may not.
bool isVirtualMachineAdapter(const QNetworkInterface &networkInterface)
{
    const QString name = networkInterface.humanReadableName();
    return name.contains(QLatin1String("VirtualBox"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("VMware"), Qt::CaseInsensitive);
}

// The alphabet's values; -1 for every other character.
struct Base64Alphabet
{
    // Built at compile time. The array is value-initialised first because a constexpr constructor
    // had to initialise every member before C++20.
    constexpr Base64Alphabet()
        : values()
    {
        for (int c = 0; c < 128; ++c)
            values[c] = -1;
        // Upper case takes 0 to 25, lower case 26 to 51 and the digits 52 to 61, so 'b' gives 27
        // and '7' gives 59.
        for (int i = 0; i < 26; ++i) {
            values['A' + i] = i;
            values['a' + i] = 26 + i;
        }
        for (int i = 0; i < 10; ++i)
            values['0' + i] = 52 + i;
        values[int('+')] = 62;
        values[int('/')] = 63;
    }
    // The range test comes before the lookup, as a QChar can be far beyond the 128 entries.
    int value(char16_t c) const { return c < 128 ? values[c] : -1; }

    signed char values[128];
};
constexpr Base64Alphabet base64Alphabet;

// Base64 read as Qt reads it: characters outside the alphabet ("=" too) are
// skipped and the bits of a last part group give the whole bytes they hold.
// The whole groups go through libcrypto's block decoder.
QByteArray decodeBase64(const QString &text)
{
    // Sized for the case that every character is kept; end marks how much is really used.
    QByteArray digits(text.size(), Qt::Uninitialized);
    char *end = digits.data();
    for (const QChar c : text) {
        if (base64Alphabet.value(c.unicode()) >= 0)
            *end++ = char(c.unicode());
    }
    const int count = int(end - digits.constData());
    // Rounded down to whole groups of four: 22 digits give 20 for the block decoder and leave 2
    // for the loop below.
    const int whole = count / 4 * 4;
    // Three bytes for each group, plus room for the two that up to three left-over digits can
    // hold. The size is cut to the true length at the end.
    QByteArray bytes(whole / 4 * 3 + 2, Qt::Uninitialized);
    int size = 0;
    if (whole > 0)
        size = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(bytes.data()),
                               reinterpret_cast<const unsigned char *>(digits.constData()), whole);
    if (size < 0)
        return QByteArray();
    unsigned bits = 0;
    int bitCount = 0;
    for (int i = whole; i < count; ++i) {
        bits = (bits << 6) | unsigned(base64Alphabet.value(char16_t(digits.at(i))));
        bitCount += 6;
        // A byte is taken as soon as eight bits are there and the rest is carried on. For "QUI"
        // the values 16 and 20 make 1044 in 12 bits: 1044 >> 4 is 65, "A", and 4 remains. With 8
        // that makes 264 in 10 bits, and 264 >> 2 is 66, "B". A single left-over digit has only
        // six bits and gives nothing.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes[size++] = char(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    bytes.resize(size);
    return bytes;
}

// Lets unique_ptr free the context on each early return of decryptString.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// Length of the bytes kept once the final run of equal bytes (the padding,
// and plain-text bytes equal to it) is cut off. Output that is one run stays
// whole, unless it is a run of a padding value: the cipher text of an empty
// text is one block of padding and must give an empty text back.
int lengthWithoutPadding(const QByteArray &bytes)
{
    const int size = bytes.size();
    if (size <= 1)
        return size;
    const char last = bytes.at(size - 1);
    // Walks back to the start of the final run. "hello" followed by eleven bytes of value 11 stops
    // at 5, and those 5 bytes are kept. The padding value is not compared with the length of the
    // run.
    int start = size - 1;
    while (start > 0 && bytes.at(start - 1) == last)
        --start;
    // Sixteen bytes of value 16 pass this test and give 0, the empty text; sixteen times "A" (65)
    // is no padding value and is kept whole.
    if (start == 0 && (last < 1 || last > 16))
        return size;
    return start;
}

// Every object of a class of ROOT\CIMV2 with every property; none when WMI
// cannot be reached. The result set goes before its client.
QList<QVariantMap> readWmiClass(const char *className)
{
    Wmi wmi;
    if (!wmi.connect(QStringLiteral("ROOT\\CIMV2")))
        return {};
    const std::unique_ptr<WmiObject> result(wmi.query(QStringLiteral("SELECT * FROM ") + QLatin1String(className)));
    if (!result)
        return {};
    return result->reader(false, false);
}

// A property that is absent or null becomes an empty string, so callers need no check of their
// own.
QString property(const QVariantMap &object, const char *name)
{
    return object.value(QLatin1String(name)).toString().trimmed();
}

} // namespace

// Takes the first object only. Without any, the fields keep their defaults.
CommonFunc::BiosInfo CommonFunc::getBiosInfo()
{
    const QList<QVariantMap> objects = readWmiClass("Win32_BIOS");
    if (objects.isEmpty())
        return BiosInfo();
    const QVariantMap &bios = objects.first();
    // The braces fill the struct by position, here and in the getters below, so this order must
    // follow the order of its fields.
    return {property(bios, "SerialNumber"), property(bios, "SMBIOSBIOSVersion"), property(bios, "Manufacturer"),
            property(bios, "Name")};
}

// One entry for each Win32_Processor object. An empty list can also mean that WMI could not be
// reached, which holds for the other lists too.
QList<CommonFunc::CpuInfo> CommonFunc::getCpuInfo()
{
    QList<CpuInfo> processors;
    for (const QVariantMap &cpu : readWmiClass("Win32_Processor"))
        processors.append({property(cpu, "ProcessorId"), property(cpu, "Name"), property(cpu, "Manufacturer"),
                           property(cpu, "NumberOfCores")});
    return processors;
}

QList<CommonFunc::DiskInfo> CommonFunc::getDiskInfo()
{
    QList<DiskInfo> disks;
    for (const QVariantMap &disk : readWmiClass("Win32_DiskDrive"))
        disks.append({property(disk, "SerialNumber"), property(disk, "Caption"), property(disk, "Size"),
                      property(disk, "Name")});
    return disks;
}

QList<CommonFunc::GpuInfo> CommonFunc::getGpuInfo()
{
    QList<GpuInfo> displays;
    for (const QVariantMap &display : readWmiClass("Win32_DisplayConfiguration"))
        displays.append({property(display, "Caption"), property(display, "Description")});
    return displays;
}

QList<CommonFunc::NetCardInfo> CommonFunc::getNetCardInfo()
{
    QList<NetCardInfo> adapters;
    for (const QVariantMap &adapter : readWmiClass("Win32_NetworkAdapter")) {
        const QString macAddress = property(adapter, "MACAddress");
        // Adapters without a hardware address are left out.
        if (!macAddress.isEmpty())
            adapters.append({property(adapter, "Name"), property(adapter, "Caption"),
                             property(adapter, "Description"), macAddress});
    }
    return adapters;
}

QList<CommonFunc::PhysicalMemory> CommonFunc::getPhysicalMemoryInfo()
{
    QList<PhysicalMemory> modules;
    for (const QVariantMap &module : readWmiClass("Win32_PhysicalMemory"))
        modules.append({property(module, "SerialNumber"), property(module, "Manufacturer"),
                        property(module, "Capacity")});
    return modules;
}

// Tries each product with each version in the order of the tables. With all false the first name
// found is returned as it is; otherwise every hit is added with a comma after it, the last one
// included, and duplicates stay. Empty when nothing is installed under these codes.
QString CommonFunc::getOfficeName(bool all)
{
    static const char *const products[] = {"0011", "011D", "0012", "0013", "0014"};
    static const char *const versions[] = {"90140000", "90150000", "90160000", "91140000", "91150000", "91160000"};
    const QString displayName = QStringLiteral("DisplayName");

    QString names;
    for (const char *product : products) {
        for (const char *version : versions) {
            // For the first pair this gives "90140000-0011-0000-%3-0000000FF1CE"; the later arg
            // call fills the remaining marker.
            const QString code = officeCodePattern.arg(QLatin1String(version), QLatin1String(product));
            QString name = getRegKeyValue(HKEY_LOCAL_MACHINE, officeKeyPattern.arg(code.arg(QLatin1String("0000"))),
                                          displayName, true);
            // The second code is looked up in the 64-bit registry view, which is what false
            // selects in getRegKeyValue.
            if (name.isEmpty())
                name = getRegKeyValue(HKEY_LOCAL_MACHINE, officeKeyPattern.arg(code.arg(QLatin1String("1000"))),
                                      displayName, false);
            if (name.isEmpty())
                continue;
            if (!all)
                return name;
            names += name + QLatin1Char(',');
        }
    }
    return names;
}

// Joins the addresses of all interfaces but loopback, each followed by ";". An interface without a
// hardware address still adds its ";".
QString CommonFunc::getAllMac()
{
    QString addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (!isLoopBack(networkInterface))
            addresses += networkInterface.hardwareAddress() + QLatin1Char(';');
    }
    return addresses;
}

// Packs the address of the first interface that is not loopback into the low 48 bits of a number;
// 0 when there is none.
quint64 CommonFunc::getMacAddress()
{
    QString address;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (!isLoopBack(networkInterface)) {
            address = networkInterface.hardwareAddress();
            break;
        }
    }
    const QStringList pieces = address.split(QLatin1Char(':'));
    quint64 number = 0;
    for (int i = 0; i < 6; ++i) {
        const quint64 octet = i < pieces.size() ? pieces.at(i).toULongLong(nullptr, 16) : 0;
        // The first octet lands highest: 00:1A:2B:3C:4D:5E shifts 0x1A by 32 bits and 0x5E by 0,
        // giving 0x1A2B3C4D5E. Pieces that are absent or not hexadecimal count as 0.
        number += octet << (8 * (5 - i));
    }
    return number;
}

// Like getMacAddress, but as text and passing over virtual machine adapters. The result depends on
// the order in which Qt lists the interfaces.
QString CommonFunc::getComputerId()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (!isLoopBack(networkInterface) && !isVirtualMachineAdapter(networkInterface))
            return networkInterface.hardwareAddress();
    }
    return QString();
}

QString CommonFunc::getHostIpAddress()
{
    const QHostAddress anyIPv4(QHostAddress::AnyIPv4);
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost)
            && address != anyIPv4)
            return address.toString();
    }
    return QHostAddress(QHostAddress::LocalHost).toString();
}

// Expects Base64 of AES-256-CBC data. An empty input comes back unchanged and each failure gives a
// null string, so both look empty to the caller. A wrong pass phrase is not reported as such: it
// yields other bytes.
QString CommonFunc::decryptString(const QString &passPhrase, const QString &cipherText)
{
    if (cipherText.isEmpty())
        return cipherText;
    QByteArray bytes = decodeBase64(cipherText);
    // A part block cannot be deciphered without reading past the data: the
    // text is damaged.
    if (bytes.isEmpty() || bytes.size() % 16 != 0)
        return QString();

    unsigned char key[32];
    unsigned char iv[16];
    // As `openssl enc -md md5 -nosalt` derives them: MD5, one round, no salt.
    const QByteArray pass = passPhrase.toUtf8();
    // The call returns the length of the key it derived, which must be 32 bytes; the next 16 bytes
    // become the iv.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), nullptr, reinterpret_cast<const unsigned char *>(pass.constData()),
                       pass.size(), 1, key, iv) != int(sizeof key))
        return QString();

    // Deciphered in place: CBC decryption of whole blocks writes no more than it reads.
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    auto *data = reinterpret_cast<unsigned char *>(bytes.data());
    int written = 0;
    // Padding is turned off after the init and before any data. Otherwise the update would hold
    // back the last block: 32 bytes in would give only 16 out, and written would not match.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1
        || EVP_DecryptUpdate(context.get(), data, &written, data, bytes.size()) != 1 || written != bytes.size())
        return QString();

    const int kept = lengthWithoutPadding(bytes);
    // The text also ends at the first zero byte within the kept length.
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(kept))));
}

} // namespace ZPCore
