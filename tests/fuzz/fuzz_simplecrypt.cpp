// libFuzzer target: any bytes through the cipher's decryption, as a
// ciphertext and as its Base64 text, and any bytes enciphered and read back.

#include <zpcore/core/simplecrypt.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// No deflate stream expands more than 1032 times; with the cipher's framing
// a plaintext can never be larger than this for a ciphertext of that size.
bool boundedBy(const QByteArray &plaintext, qint64 cypherSize)
{
    return plaintext.size() <= cypherSize * 1032;
}

void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using ZPCore::SimpleCrypt;
    // The cipher warns about every text that is no ciphertext.
    static const bool silenced = (qInstallMessageHandler(ignoreMessage), true);
    Q_UNUSED(silenced)
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    SimpleCrypt crypt(Q_UINT64_C(0x0f1e2d3c4b5a6978));
    if (!boundedBy(crypt.decryptToByteArray(input), input.size()))
        std::abort();
    crypt.decryptToString(QString::fromLatin1(input));

    // The first byte picks the modes; the rest is the plaintext.
    if (size > 0) {
        const int modes = data[0];
        crypt.setCompressionMode(SimpleCrypt::CompressionMode(modes % 3));
        crypt.setIntegrityProtectionMode(SimpleCrypt::IntegrityProtectionMode(modes / 3 % 3));
        const QByteArray plaintext = input.mid(1);
        const QByteArray back = crypt.decryptToByteArray(crypt.encryptToByteArray(plaintext));
        if (crypt.lastError() != SimpleCrypt::ErrorNoError || back != plaintext)
            std::abort();
    }
    return 0;
}
