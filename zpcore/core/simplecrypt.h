#ifndef ZPCORE_SIMPLECRYPT_H
#define ZPCORE_SIMPLECRYPT_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVector>

namespace ZPCore {

// A light cipher for short texts at rest: a keyed XOR chain over a 64-bit key
// behind a random first byte, with optional compression and an integrity
// check (ciphertext format version 3). It hides text from a casual reader;
// it is no protection against a determined one.
class ZPCORE_EXPORT SimpleCrypt
{
public:
    enum CompressionMode {
        CompressionAuto,   // compress when that makes the text shorter
        CompressionAlways,
        CompressionNever
    };

    enum IntegrityProtectionMode {
        ProtectionNone,
        ProtectionChecksum, // 16-bit CRC
        ProtectionHash      // SHA-1
    };

    enum Error {
        ErrorNoError,
        ErrorNoKeySet,
        ErrorInvalidVersion,
        ErrorIntegrityFailed
    };

    // Both reseed the calling thread's qrand() generator from the clock.
    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const;

    void setCompressionMode(CompressionMode mode);
    CompressionMode compressionMode() const;
    void setIntegrityProtectionMode(IntegrityProtectionMode mode);
    IntegrityProtectionMode integrityProtectionMode() const;

    Error lastError() const;

    QByteArray encryptToByteArray(QByteArray plaintext);
    QByteArray encryptToByteArray(const QString &plaintext);
    // Base64 of the ciphertext.
    QString encryptToString(QByteArray plaintext);
    QString encryptToString(const QString &plaintext);

    // Empty on failure; an empty plaintext also comes back null.
    QByteArray decryptToByteArray(QByteArray cypher);
    QByteArray decryptToByteArray(const QString &cyphertext);
    QString decryptToString(QByteArray cypher);
    QString decryptToString(const QString &cyphertext);

private:
    void splitKey();

    quint64 m_key = 0;
    QVector<char> m_keyParts;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
};

} // namespace ZPCore

#endif // ZPCORE_SIMPLECRYPT_H
