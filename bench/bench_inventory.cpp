// The computer-description helpers against the least their work needs:
//   decryptString of 1 MB against what "openssl enc -d -aes-256-cbc -md md5
//   -nosalt -a" does with the same cipher text, in-process through EVP
//   (Base64 decoding, key derivation, decryption with the padding check);
//   a round of getCpuInfo, getDiskInfo and getNetCardInfo (three WMI
//   connections, queries and readings) against reading the same facts
//   straight from /proc/cpuinfo, /sys/block and /sys/class/net.
// Both sides of each pair take turns over several rounds in one process, on
// its default heap.

#include <zpcore/core/commonfunc.h>

#include "ratioreporter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QSet>

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

using ZPCore::CommonFunc;

namespace {

// Both sides must use the same phrase: deriveKey feeds its bytes to OpenSSL, while DecryptString
// passes it as text through fromLatin1.
const QByteArray passPhrase = "bench pass phrase";
// Filled once by main before the benchmarks run, and the reference both decryption results are
// compared with.
QByteArray plainText;
QByteArray cipherText; // Base64 in 64-character lines, as "openssl enc -a" writes it

// One deleter with an overload per context type, so that each early return in encrypt and
// opensslDecrypt still frees its OpenSSL context.
struct ContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
    void operator()(EVP_ENCODE_CTX *context) const { EVP_ENCODE_CTX_free(context); }
};

// Fills 32 bytes of key and 16 of IV. One MD5 round without salt yields 16 bytes per digest, so
// three chained digests make the 48 bytes: the first two are the key, the third the IV.
// EVP_BytesToKey returns the key length, hence the comparison with 32; 0 would mean failure.
bool deriveKey(unsigned char *key, unsigned char *iv)
{
    return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), nullptr,
                          reinterpret_cast<const unsigned char *>(passPhrase.constData()), passPhrase.size(), 1, key,
                          iv)
        == 32;
}

// Makes the cipher text both decryptions read: AES-256-CBC with padding, then Base64. An empty
// result means that a step failed.
QByteArray encrypt(const QByteArray &plain)
{
    unsigned char key[32];
    unsigned char iv[16];
    if (!deriveKey(key, iv))
        return QByteArray();
    const std::unique_ptr<EVP_CIPHER_CTX, ContextFree> cipher(EVP_CIPHER_CTX_new());
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. The bench's 1048576 bytes are a
    // whole number of 16-byte blocks and therefore gain a full block, giving 1048592.
    QByteArray bytes(plain.size() + 32, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(bytes.data());
    if (EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1
        || EVP_EncryptUpdate(cipher.get(), out, &written, reinterpret_cast<const unsigned char *>(plain.constData()),
                             plain.size())
            != 1
        || EVP_EncryptFinal_ex(cipher.get(), out + written, &last) != 1)
        return QByteArray();
    bytes.resize(written + last);

    const std::unique_ptr<EVP_ENCODE_CTX, ContextFree> encoder(EVP_ENCODE_CTX_new());
    // Each 48 bytes become 64 characters and a newline, about 1.35 times the input, and the
    // encoder also writes a closing NUL. Double the size plus 128 covers this even for short
    // input.
    QByteArray text(bytes.size() * 2 + 128, Qt::Uninitialized);
    auto *textOut = reinterpret_cast<unsigned char *>(text.data());
    EVP_EncodeInit(encoder.get());
    if (EVP_EncodeUpdate(encoder.get(), textOut, &written, reinterpret_cast<const unsigned char *>(bytes.constData()),
                         bytes.size())
        != 1)
        return QByteArray();
    EVP_EncodeFinal(encoder.get(), textOut + written, &last);
    text.resize(written + last);
    return text;
}

// "openssl enc -d -a" in-process: Base64 lines decoded, key derived, padding checked.
QByteArray opensslDecrypt(const QByteArray &text)
{
    const std::unique_ptr<EVP_ENCODE_CTX, ContextFree> decoder(EVP_ENCODE_CTX_new());
    // Base64 turns four characters into at most three bytes, so the text's own size is an upper
    // bound.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    auto *bytesOut = reinterpret_cast<unsigned char *>(bytes.data());
    int written = 0;
    int last = 0;
    EVP_DecodeInit(decoder.get());
    // EVP_DecodeUpdate returns 0, not 1, once it has met the end of the Base64 data, so only a
    // negative value is an error here. EVP_DecodeFinal then rejects an incomplete group of four.
    if (EVP_DecodeUpdate(decoder.get(), bytesOut, &written, reinterpret_cast<const unsigned char *>(text.constData()),
                         text.size())
            < 0
        || EVP_DecodeFinal(decoder.get(), bytesOut + written, &last) != 1)
        return QByteArray();
    bytes.resize(written + last);

    unsigned char key[32];
    unsigned char iv[16];
    if (!deriveKey(key, iv))
        return QByteArray();
    const std::unique_ptr<EVP_CIPHER_CTX, ContextFree> cipher(EVP_CIPHER_CTX_new());
    // EVP_DecryptUpdate may need up to one block more than its input, hence the 16 extra bytes.
    QByteArray plain(bytes.size() + 16, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    // The final call checks and strips the padding, so it fails on damaged padding; its count in
    // last is what the resize below adds to written.
    if (EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1
        || EVP_DecryptUpdate(cipher.get(), out, &written, reinterpret_cast<const unsigned char *>(bytes.constData()),
                             bytes.size())
            != 1
        || EVP_DecryptFinal_ex(cipher.get(), out + written, &last) != 1)
        return QByteArray();
    plain.resize(written + last);
    return plain;
}

void DecryptString(benchmark::State &state)
{
    // The conversions to QString stay outside the loop, so only decryptString is timed.
    const QString pass = QString::fromLatin1(passPhrase);
    const QString text = QString::fromLatin1(cipherText);
    for (auto _ : state) {
        const QString plain = CommonFunc::decryptString(pass, text);
        benchmark::DoNotOptimize(plain.constData());
    }
    // Checked once after the timed loop, so the comparison costs the measurement nothing. The
    // plain text is ASCII, which makes the Latin-1 conversion exact.
    if (CommonFunc::decryptString(pass, text) != QString::fromLatin1(plainText))
        state.SkipWithError("decryptString did not give the plain text back");
    state.SetBytesProcessed(state.iterations() * plainText.size());
}

void OpensslDecrypt(benchmark::State &state)
{
    for (auto _ : state) {
        const QByteArray plain = opensslDecrypt(cipherText);
        benchmark::DoNotOptimize(plain.constData());
    }
    if (opensslDecrypt(cipherText) != plainText)
        state.SkipWithError("the EVP decryption did not give the plain text back");
    state.SetBytesProcessed(state.iterations() * plainText.size());
}

// Gives the first line without its newline, or a null string when the file cannot be opened, so an
// attribute a device lacks simply adds nothing to its entry.
QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readLine()).trimmed();
}

// The inventory's facts read straight from the kernel: per processor package
// its name, maker and cores; per disk its size, model and serial; per
// Ethernet adapter its name and address.
struct DirectInventory
{
    // Each entry is one item's facts joined without separators; the benchmark uses only the number
    // of entries.
    QStringList processors;
    QStringList disks;
    QStringList adapters;
};

DirectInventory readDirectly()
{
    DirectInventory inventory;

    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        struct Package
        {
            QString name;
            QString maker;
            // A set, because hardware threads of one core repeat its id: eight logical processors
            // with core ids 0 to 3, each seen twice, count as four cores.
            QSet<QByteArray> cores;
        };
        QMap<int, Package> packages;
        int package = 0;
        QString name;
        QString maker;
        QByteArray core;
        // Files the values gathered from one processor block under its package. The package number
        // goes back to 0, so a block without a "physical id" line counts for package 0.
        const auto flush = [&] {
            Package &p = packages[package];
            p.name = name;
            p.maker = maker;
            p.cores.insert(core);
            package = 0;
        };
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            // An empty line ends a logical processor's block in /proc/cpuinfo.
            if (line.isEmpty()) {
                flush();
                continue;
            }
            const int colon = line.indexOf(':');
            const QByteArray key = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (key == "physical id")
                package = value.toInt();
            else if (key == "model name")
                name = QString::fromUtf8(value);
            else if (key == "vendor_id")
                maker = QString::fromUtf8(value);
            else if (key == "core id")
                core = value;
        }
        for (const Package &p : qAsConst(packages))
            inventory.processors << p.name + p.maker + QString::number(p.cores.size());
    }

    const QDir block(QStringLiteral("/sys/block"));
    for (const QString &disk : block.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString device = block.filePath(disk) + QStringLiteral("/device/");
        // Keeps disks with a device behind them; purely virtual block devices have no "device"
        // entry.
        if (!QFileInfo::exists(device) || disk.startsWith(QLatin1String("loop")))
            continue;
        // The kernel gives the size in 512-byte sectors whatever the disk's own sector size: 2048
        // means 1048576 bytes.
        inventory.disks << QString::number(firstLine(block.filePath(disk) + QStringLiteral("/size")).toULongLong() * 512)
                + firstLine(device + QStringLiteral("model")) + firstLine(device + QStringLiteral("serial"));
    }

    const QDir net(QStringLiteral("/sys/class/net"));
    for (const QString &adapter : net.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString folder = net.filePath(adapter) + QLatin1Char('/');
        // Type 1 is Ethernet; loopback has another type, and an entry without a readable type
        // gives an empty string, so both are passed over.
        if (firstLine(folder + QStringLiteral("type")) == QLatin1String("1"))
            inventory.adapters << adapter + firstLine(folder + QStringLiteral("ifindex"))
                    + firstLine(folder + QStringLiteral("address")).toUpper();
    }
    return inventory;
}

void InventoryThroughWmi(benchmark::State &state)
{
    // Keeps the last iteration's count, so that a run that found nothing is reported as an error
    // instead of as a fast time.
    int found = 0;
    for (auto _ : state) {
        const QList<CommonFunc::CpuInfo> processors = CommonFunc::getCpuInfo();
        const QList<CommonFunc::DiskInfo> disks = CommonFunc::getDiskInfo();
        const QList<CommonFunc::NetCardInfo> adapters = CommonFunc::getNetCardInfo();
        found = processors.size() + disks.size() + adapters.size();
        benchmark::DoNotOptimize(found);
    }
    if (found == 0)
        state.SkipWithError("the inventory found nothing");
}

void InventoryDirect(benchmark::State &state)
{
    int found = 0;
    for (auto _ : state) {
        // Files are opened and read anew in each iteration; nothing is kept between them.
        const DirectInventory inventory = readDirectly();
        found = inventory.processors.size() + inventory.disks.size() + inventory.adapters.size();
        benchmark::DoNotOptimize(found);
    }
    if (found == 0)
        state.SkipWithError("the direct reading found nothing");
}

const int rounds = 7;

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const QByteArray line = "Inventory of the computer, written as a settings value would be. ";
    // The line has 65 characters, so 16132 copies give 1048580 bytes and the truncation drops the
    // last 4.
    while (plainText.size() < (1 << 20))
        plainText += line;
    plainText.truncate(1 << 20);
    // Must come before the reporter runs, since both decryption benchmarks read these globals.
    cipherText = encrypt(plainText);
    if (cipherText.isEmpty()) {
        std::fprintf(stderr, "cannot encrypt the bench data\n");
        return 1;
    }

    RatioReporter reporter;
    // The names tie each goal to the benchmarks added below, so a renamed benchmark must be
    // renamed here too.
    reporter.addGoal("decrypt-string", "DecryptString", "OpensslDecrypt", RatioReporter::AtLeast, 0.8);
    reporter.addGoal("inventory-round", "InventoryThroughWmi", "InventoryDirect", RatioReporter::AtMost, 3);
    // Adds the four benchmarks again in each round under unchanged names, so each name gets seven
    // runs spread over the whole session.
    for (int round = 0; round < rounds; ++round) {
        reporter.add("DecryptString", DecryptString)->Unit(benchmark::kMicrosecond);
        reporter.add("OpensslDecrypt", OpensslDecrypt)->Unit(benchmark::kMicrosecond);
        reporter.add("InventoryThroughWmi", InventoryThroughWmi)->Unit(benchmark::kMicrosecond);
        reporter.add("InventoryDirect", InventoryDirect)->Unit(benchmark::kMicrosecond);
    }
    reporter.run();
    return 0;
}
