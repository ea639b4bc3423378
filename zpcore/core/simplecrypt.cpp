/*
 * Enciphers bytes and texts with a 64-bit key and turns them back. Encryption compresses first,
 * computes the integrity check over the result, puts a random byte in front and runs an XOR chain
 * over the whole; decryption undoes these steps in reverse order. The text overloads only add
 * UTF-8 and Base64 around the byte array ones. A key must be set, by constructor or setKey(),
 * before either direction works. The two mode settings steer encryption alone, since decryption
 * goes by the flags stored in the ciphertext.
 */
#include "simplecrypt.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtCore/QtEndian>

namespace ZPCore {

namespace {

// The cipher's diagnostics; warnings and above are on by default.
Q_LOGGING_CATEGORY(lcCrypt, "zpcore.crypt", QtWarningMsg)

const char formatVersion = 3;

// These bits are written into the second byte of the ciphertext, so changing a value makes texts
// already stored unreadable.
enum CryptoFlag {
    CryptoFlagCompression = 0x01,
    CryptoFlagChecksum = 0x02,
    CryptoFlagHash = 0x04
};

// Bytes the check takes up between the random byte and the payload: a quint16 and a SHA-1 digest.
// Decryption skips exactly this many.
const int checksumSize = 2;
const int hashSize = 20;

// Deflate never expands its input more than this: a 258-byte match costs at
// least two bits.
const qint64 maxDeflateRatio = 1032;

// qUncompress allocates the size its 4-byte header announces before it
// inflates. A payload that announces more than its stream could ever give
// was not written by qCompress: it is refused before anything is allocated.
bool plausiblyCompressed(const QByteArray &payload)
{
    if (payload.size() < 4)
        return false;
    // The header is the big-endian uncompressed length. A 14-byte payload has 10 bytes of stream,
    // so it may announce at most 10 * 1032 = 10320 bytes. The product is computed in 64 bits and
    // cannot overflow.
    const qint64 announced = qFromBigEndian<quint32>(payload.constData());
    return announced <= (payload.size() - 4) * maxDeflateRatio;
}

void seedFromClock()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentMSecsSinceEpoch() & 0xFFFF));
    QT_WARNING_POP
}

char randomByte()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return char(qrand() & 0xFF);
    QT_WARNING_POP
}

quint16 checksum(const QByteArray &data)
{
    return qChecksum(data.constData(), uint(data.size()));
}

} // namespace

// Leaves m_keyParts empty, so both directions fail with ErrorNoKeySet until setKey() is called.
SimpleCrypt::SimpleCrypt()
{
    seedFromClock();
}

SimpleCrypt::SimpleCrypt(quint64 key)
    : m_key(key)
{
    seedFromClock();
    splitKey();
}

void SimpleCrypt::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

bool SimpleCrypt::hasKey() const
{
    // Tests the split parts and not m_key, so a key of 0 that was set explicitly counts as a key.
    return !m_keyParts.isEmpty();
}

void SimpleCrypt::setCompressionMode(CompressionMode mode)
{
    m_compressionMode = mode;
}

SimpleCrypt::CompressionMode SimpleCrypt::compressionMode() const
{
    return m_compressionMode;
}

void SimpleCrypt::setIntegrityProtectionMode(IntegrityProtectionMode mode)
{
    m_protectionMode = mode;
}

SimpleCrypt::IntegrityProtectionMode SimpleCrypt::integrityProtectionMode() const
{
    return m_protectionMode;
}

SimpleCrypt::Error SimpleCrypt::lastError() const
{
    return m_lastError;
}

// Splits the key into 8 bytes, lowest first: 0x0102 gives 0x02, 0x01 and six zeros. The order is
// part of the format, as byte i of the chain uses part i % 8.
void SimpleCrypt::splitKey()
{
    m_keyParts.clear();
    m_keyParts.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyParts[i] = char((m_key >> (8 * i)) & 0xFF);
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plaintext)
{
    if (m_keyParts.isEmpty()) {
        qCWarning(lcCrypt, "No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray payload = plaintext;
    char flags = 0;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(payload, 9);
        flags |= CryptoFlagCompression;
    } else if (m_compressionMode == CompressionAuto) {
        // qCompress adds a length header and zlib framing, so short texts often grow. They then
        // stay as they are and the flag stays clear; equal size also counts as no gain.
        const QByteArray compressed = qCompress(payload, 9);
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= CryptoFlagCompression;
        }
    }

    // The check covers the payload as stored, after compression, so that decryption can verify it
    // before inflating anything.
    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= CryptoFlagChecksum;
        integrity.resize(checksumSize);
        qToBigEndian<quint16>(checksum(payload), integrity.data());
    } else if (m_protectionMode == ProtectionHash) {
        flags |= CryptoFlagHash;
        integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    QByteArray result;
    result.reserve(3 + integrity.size() + payload.size());
    result.append(formatVersion);
    result.append(flags);
    result.append(randomByte());
    result.append(integrity);
    result.append(payload);

    // Each byte is chained to the enciphered byte before it.
    char *body = result.data() + 2;
    // The version and flags stay in clear because decryption needs them before it can undo the
    // chain. The random byte is the first one enciphered and through the chain alters every byte
    // after it.
    const int bodySize = result.size() - 2;
    char last = 0;
    for (int i = 0; i < bodySize; ++i) {
        // With key parts 0x02 and 0x01, the bytes 0x41 0x41 become 0x41 ^ 0x02 = 0x43, then 0x41 ^
        // 0x01 ^ 0x43 = 0x03.
        body[i] = char(body[i] ^ m_keyParts.at(i % 8) ^ last);
        last = body[i];
    }

    m_lastError = ErrorNoError;
    return result;
}

QByteArray SimpleCrypt::encryptToByteArray(const QString &plaintext)
{
    return encryptToByteArray(plaintext.toUtf8());
}

QString SimpleCrypt::encryptToString(QByteArray plaintext)
{
    return QString::fromLatin1(encryptToByteArray(plaintext).toBase64());
}

QString SimpleCrypt::encryptToString(const QString &plaintext)
{
    return encryptToString(plaintext.toUtf8());
}

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher)
{
    if (m_keyParts.isEmpty()) {
        qCWarning(lcCrypt, "No key set.");
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    if (cypher.size() < 3)
        return QByteArray();
    if (cypher.at(0) != formatVersion) {
        qCWarning(lcCrypt, "Invalid version or not a cyphertext.");
        m_lastError = ErrorInvalidVersion;
        return QByteArray();
    }

    const char flags = cypher.at(1);
    // A copy without the two clear bytes, so index 0 meets key part 0 just as it did in
    // encryption.
    QByteArray body = cypher.mid(2);
    char *data = body.data();
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        // The enciphered byte is saved before it is overwritten, because the next step needs it:
        // 0x03 ^ 0x43 ^ 0x01 gives back 0x41.
        const char current = data[i];
        data[i] = char(current ^ last ^ m_keyParts.at(i % 8));
        last = current;
    }

    // Past the random byte.
    int offset = 1;
    bool intact = true;
    if (flags & CryptoFlagChecksum) {
        // The length is tested before the stored check is read, which keeps the read inside the
        // buffer when the input is cut short.
        if (body.size() - offset < checksumSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = qFromBigEndian<quint16>(body.constData() + offset);
        offset += checksumSize;
        intact = stored == qChecksum(body.constData() + offset, uint(body.size() - offset));
    } else if (flags & CryptoFlagHash) {
        if (body.size() - offset < hashSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.mid(offset, hashSize);
        offset += hashSize;
        intact = stored == QCryptographicHash::hash(body.mid(offset), QCryptographicHash::Sha1);
    }
    if (!intact) {
        m_lastError = ErrorIntegrityFailed;
        return QByteArray();
    }

    QByteArray payload = body.mid(offset);
    if (flags & CryptoFlagCompression) {
        if (!plausiblyCompressed(payload)) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        // An empty plaintext compressed under CompressionAlways announces 0 bytes, and an empty
        // result is then correct. For any other announced length, empty means that inflating
        // failed.
        const bool expectsData = qFromBigEndian<quint32>(payload.constData()) != 0;
        payload = qUncompress(payload);
        if (payload.isEmpty() && expectsData) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }

    m_lastError = ErrorNoError;
    if (payload.isEmpty())
        return QByteArray();
    return payload;
}

QByteArray SimpleCrypt::decryptToByteArray(const QString &cyphertext)
{
    // fromBase64 skips characters outside its alphabet, so line breaks in the text do no harm.
    return decryptToByteArray(QByteArray::fromBase64(cyphertext.toUtf8()));
}

QString SimpleCrypt::decryptToString(QByteArray cypher)
{
    // Bytes that are not valid UTF-8 come out as replacement characters; binary content needs
    // decryptToByteArray().
    return QString::fromUtf8(decryptToByteArray(cypher));
}

QString SimpleCrypt::decryptToString(const QString &cyphertext)
{
    return QString::fromUtf8(decryptToByteArray(cyphertext));
}

} // namespace ZPCore
