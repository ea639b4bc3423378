/*
 * Checks an XOR cipher against ciphertexts worked out by hand, then its settings, error codes and
 * string forms, and lastly a separate text scrambler. A ciphertext is a plain version byte and a
 * plain flags byte, then an enciphered body of one random byte, integrity data and payload. Tests
 * that need a known ciphertext fix the random byte through the generator's seed or build the
 * message themselves; the others encrypt and decrypt again. Result and error code are checked
 * together, because an empty result can also stand for an empty text.
 */
#include <zpcore/core/commonfunc.h>
#include <zpcore/core/simplecrypt.h>

#include <QtTest/QtTest>

using ZPCore::CommonFunc;
using ZPCore::SimpleCrypt;

// Enumerations used as test columns travel through QVariant, so addColumn and QFETCH need them
// declared as metatypes, at global scope and ahead of the first use.
Q_DECLARE_METATYPE(SimpleCrypt::CompressionMode)
Q_DECLARE_METATYPE(SimpleCrypt::IntegrityProtectionMode)
Q_DECLARE_METATYPE(SimpleCrypt::Error)

namespace {

const quint64 testKey = Q_UINT64_C(0x0123456789ABCDEF);

// Seeds the thread's generator so that the next qrand() gives a random byte
// of `wanted`: the cipher's first byte is drawn from it.
void seedForFirstByte(uchar wanted)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    for (uint seed = 1;; ++seed) {
        qsrand(seed);
        if (uchar(qrand() & 0xFF) == wanted) {
            // The trial draw has moved the generator on by one number, so the same seed is set
            // again and the caller's next draw repeats it. The seed belongs to this thread: the
            // cipher has to run in the same one.
            qsrand(seed);
            return;
        }
    }
    QT_WARNING_POP
}

// A ciphertext made by hand: version 3, the flags, then the body (random byte,
// integrity data, payload) enciphered with the key.
QByteArray encipher(char flags, const QByteArray &body, quint64 key)
{
    QByteArray result;
    result.append(char(3));
    result.append(flags);
    // Nothing precedes the first body byte, so it is mixed with its key part alone: 5A ^ EF = B5.
    char last = 0;
    for (int i = 0; i < body.size(); ++i) {
        // The key is used from its lowest byte up and starts over after eight bytes. The byte
        // mixed in is the previous ciphertext byte, not the previous plain one: a second byte 9E
        // gives 9E ^ CD ^ B5 = E6.
        last = char(body.at(i) ^ char(key >> (8 * (i % 8))) ^ last);
        result.append(last);
    }
    return result;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

class tst_SimpleCrypt : public QObject
{
    Q_OBJECT

private slots:
    void handWorkedVector();
    void layout_data();
    void layout();
    void tooShortKeepsLastError_data();
    void tooShortKeepsLastError();
    void invalidVersion();
    void noKey();
    void warningsCategory();
    void wrongKey_data();
    void wrongKey();
    void damagedCiphertext_data();
    void damagedCiphertext();
    void compressedPayload_data();
    void compressedPayload();
    void sameTextEnciphersDifferently();
    void stringForms();
    void copiesShareTheKey();
    void encryptString_data();
    void encryptString();
    void encryptStringIgnoresLastCharacter();
};

// Key parts EF CD AB 89 67 45 23 01; body 5A, CRC-16 (ISO 3309) of "abc"
// = 9E 25, then 61 62 63; each byte XOR its key part XOR the byte before.
void tst_SimpleCrypt::handWorkedVector()
{
    const QByteArray expected = QByteArray::fromHex("0302b5e6688085a3");

    SimpleCrypt crypt(testKey);
    seedForFirstByte(0x5A);
    QCOMPARE(crypt.encryptToByteArray(QByteArray("abc")), expected);
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);

    // The first encryption used up the seeded draw; without seeding again the text form would
    // start from another random byte.
    seedForFirstByte(0x5A);
    QCOMPARE(crypt.encryptToString(QStringLiteral("abc")), QStringLiteral("AwK15miAhaM="));

    QCOMPARE(crypt.decryptToByteArray(expected), QByteArray("abc"));
    QCOMPARE(crypt.decryptToString(QStringLiteral("AwK15miAhaM=")), QStringLiteral("abc"));
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
}

void tst_SimpleCrypt::layout_data()
{
    QTest::addColumn<SimpleCrypt::CompressionMode>("compression");
    QTest::addColumn<SimpleCrypt::IntegrityProtectionMode>("protection");
    QTest::addColumn<QByteArray>("plaintext");
    // Bit 0x01 marks a compressed payload, 0x02 a checksum and 0x04 a hash; with no check the last
    // two stay clear.
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("size"); // -1: depends on the compressor

    const QByteArray hundred(100, 'x');
    const auto automatic = SimpleCrypt::CompressionAuto;
    const auto checksum = SimpleCrypt::ProtectionChecksum;

    // The fixed cost with a checksum is 2 header bytes, 1 random byte and 2 checksum bytes, so an
    // empty text takes 5 bytes and three letters take 8.
    QTest::newRow("empty") << automatic << checksum << QByteArray() << 0x02 << 5;
    QTest::newRow("3 bytes, not compressed") << automatic << checksum << QByteArray("abc") << 0x02 << 8;
    QTest::newRow("100 equal bytes, compressed") << automatic << checksum << hundred << 0x03 << -1;
    QTest::newRow("always compressed") << SimpleCrypt::CompressionAlways << checksum
                                       << QByteArray("abc") << 0x03 << -1;
    QTest::newRow("never compressed") << SimpleCrypt::CompressionNever << checksum << hundred
                                      << 0x02 << 105;
    // A digest of 20 bytes replaces the 2 of the checksum: 2 + 1 + 20 + 3 = 26.
    QTest::newRow("hash") << automatic << SimpleCrypt::ProtectionHash << QByteArray("abc") << 0x04
                          << 26;
    QTest::newRow("hash, compressed") << automatic << SimpleCrypt::ProtectionHash << hundred << 0x05
                                      << -1;
    QTest::newRow("no check") << automatic << SimpleCrypt::ProtectionNone << QByteArray("abc") << 0x00
                              << 6;
    QTest::newRow("binary") << automatic << checksum << QByteArray("\0\x01\xff\x80", 4) << 0x02 << 9;
}

void tst_SimpleCrypt::layout()
{
    QFETCH(SimpleCrypt::CompressionMode, compression);
    QFETCH(SimpleCrypt::IntegrityProtectionMode, protection);
    QFETCH(QByteArray, plaintext);
    QFETCH(int, flags);
    QFETCH(int, size);

    SimpleCrypt crypt(testKey);
    crypt.setCompressionMode(compression);
    crypt.setIntegrityProtectionMode(protection);
    QCOMPARE(crypt.compressionMode(), compression);
    QCOMPARE(crypt.integrityProtectionMode(), protection);

    const QByteArray cypher = crypt.encryptToByteArray(plaintext);
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
    QCOMPARE(int(cypher.at(0)), 3);
    QCOMPARE(int(cypher.at(1)), flags);
    if (size >= 0)
        QCOMPARE(cypher.size(), size);

    const QByteArray back = crypt.decryptToByteArray(cypher);
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
    QCOMPARE(back, plaintext);
    // QByteArray compares null and empty as equal, so this is checked apart: an empty text comes
    // back null, a text with content does not.
    QCOMPARE(back.isNull(), plaintext.isEmpty());
}

void tst_SimpleCrypt::tooShortKeepsLastError_data()
{
    QTest::addColumn<QByteArray>("cypher");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("1 byte") << QByteArray("\x03", 1);
    QTest::newRow("2 bytes") << QByteArray("\x03\x02", 2);
}

void tst_SimpleCrypt::tooShortKeepsLastError()
{
    QFETCH(QByteArray, cypher);
    SimpleCrypt crypt(testKey);

    // The expected warning has to be announced before the call that gives it; it is then kept out
    // of the log, and its absence fails the test.
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    crypt.decryptToByteArray(QByteArray("\x02\x02xyz"));
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorInvalidVersion);
    QVERIFY(crypt.decryptToByteArray(cypher).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorInvalidVersion);

    // A good round trip clears the error, which gives the second starting state: a message that is
    // too short must leave success in place just as it left the failure.
    crypt.decryptToByteArray(crypt.encryptToByteArray(QByteArray("abc")));
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
    QVERIFY(crypt.decryptToByteArray(cypher).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoError);
}

void tst_SimpleCrypt::invalidVersion()
{
    SimpleCrypt crypt(testKey);
    QByteArray cypher = crypt.encryptToByteArray(QByteArray("abc"));
    cypher[0] = 2;
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QVERIFY(crypt.decryptToByteArray(cypher).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorInvalidVersion);
}

void tst_SimpleCrypt::noKey()
{
    SimpleCrypt crypt;
    QVERIFY(!crypt.hasKey());
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(crypt.encryptToByteArray(QByteArray("abc")).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoKeySet);
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(crypt.decryptToByteArray(QByteArray::fromHex("0302b5e6688085a3")).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorNoKeySet);

    // Zero is a key like other numbers; whether a key is set is not told from its value.
    crypt.setKey(0);
    QVERIFY(crypt.hasKey());
    QCOMPARE(crypt.decryptToByteArray(crypt.encryptToByteArray(QByteArray("abc"))), QByteArray("abc"));
}

void tst_SimpleCrypt::warningsCategory()
{
    // The handler below is a plain function pointer, so its lambda can capture nothing and
    // collects into a static list.
    static QStringList categories;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &) { categories.append(context.category); });
    SimpleCrypt crypt;
    crypt.encryptToByteArray(QByteArray("abc"));
    // The former handler goes back before the comparison, which may leave the test early.
    qInstallMessageHandler(previous);
    QCOMPARE(categories, QStringList{QStringLiteral("zpcore.crypt")});
}

void tst_SimpleCrypt::wrongKey_data()
{
    QTest::addColumn<SimpleCrypt::IntegrityProtectionMode>("protection");
    QTest::addColumn<SimpleCrypt::Error>("error");
    QTest::newRow("checksum") << SimpleCrypt::ProtectionChecksum << SimpleCrypt::ErrorIntegrityFailed;
    QTest::newRow("hash") << SimpleCrypt::ProtectionHash << SimpleCrypt::ErrorIntegrityFailed;
    QTest::newRow("no check") << SimpleCrypt::ProtectionNone << SimpleCrypt::ErrorNoError;
}

void tst_SimpleCrypt::wrongKey()
{
    QFETCH(SimpleCrypt::IntegrityProtectionMode, protection);
    QFETCH(SimpleCrypt::Error, error);
    const QByteArray plaintext("server.example.org");

    SimpleCrypt writer(testKey);
    writer.setIntegrityProtectionMode(protection);
    // One bit of the second key part changes, CD to CC. Decryption mixes in ciphertext bytes, so
    // the fault does not spread: body bytes 1, 9, 17 and so on come out wrong by that bit.
    SimpleCrypt reader(testKey ^ 0x0100);
    reader.setIntegrityProtectionMode(protection);

    const QByteArray back = reader.decryptToByteArray(writer.encryptToByteArray(plaintext));
    QCOMPARE(reader.lastError(), error);
    // With no check the wrong key goes unnoticed and yields altered text, for instance r for s in
    // the first place; with one, nothing is handed out.
    if (error == SimpleCrypt::ErrorNoError)
        QVERIFY(!back.isEmpty() && back != plaintext);
    else
        QVERIFY(back.isEmpty());
}

void tst_SimpleCrypt::damagedCiphertext_data()
{
    QTest::addColumn<SimpleCrypt::IntegrityProtectionMode>("protection");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("flipped"); // index of a byte to change, or -1

    // With a checksum, the six letters make 11 bytes and the payload starts at index 5. Index 6 is
    // the letter b; cutting 5 leaves one letter; cutting 8 leaves the header and the random byte.
    QTest::newRow("checksum, changed byte") << SimpleCrypt::ProtectionChecksum << 0 << 6;
    QTest::newRow("checksum, cut short") << SimpleCrypt::ProtectionChecksum << 5 << -1;
    QTest::newRow("checksum, cut into the checksum") << SimpleCrypt::ProtectionChecksum << 8 << -1;
    // With a hash the message has 29 bytes and the payload starts at index 23; cutting 8 leaves 18
    // of the 20 digest bytes.
    QTest::newRow("hash, changed byte") << SimpleCrypt::ProtectionHash << 0 << 24;
    QTest::newRow("hash, cut into the digest") << SimpleCrypt::ProtectionHash << 8 << -1;
}

void tst_SimpleCrypt::damagedCiphertext()
{
    QFETCH(SimpleCrypt::IntegrityProtectionMode, protection);
    QFETCH(int, cut);
    QFETCH(int, flipped);

    SimpleCrypt crypt(testKey);
    crypt.setIntegrityProtectionMode(protection);
    QByteArray cypher = crypt.encryptToByteArray(QByteArray("abcdef"));
    if (cut > 0)
        cypher.chop(cut);
    if (flipped >= 0)
        cypher[flipped] = char(cypher.at(flipped) ^ 0x10);

    QVERIFY(crypt.decryptToByteArray(cypher).isEmpty());
    QCOMPARE(crypt.lastError(), SimpleCrypt::ErrorIntegrityFailed);
}

void tst_SimpleCrypt::compressedPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("plaintext");
    QTest::addColumn<SimpleCrypt::Error>("error");

    const QByteArray zeros(4 * 1024 * 1024, '\0');
    // qCompress puts the expanded size in four bytes before the zlib stream; the stream is also
    // kept alone, to be given other sizes.
    const QByteArray packed = qCompress(zeros, 9);
    const QByteArray stream = packed.mid(4);
    // Zeros compress near deflate's limit of 1032 to 1. The first row proves its point only at
    // such a ratio: a genuine payload close to the limit must still be accepted.
    QVERIFY(qint64(zeros.size()) > 1000 * stream.size());

    QTest::newRow("4 MB of zeros") << packed << zeros << SimpleCrypt::ErrorNoError;
    QTest::newRow("compressed empty text") << qCompress(QByteArray(), 9) << QByteArray() << SimpleCrypt::ErrorNoError;
    QTest::newRow("1.5 GB announced in 5 bytes") << QByteArray::fromHex("5fffffff00") << QByteArray()
                                                 << SimpleCrypt::ErrorIntegrityFailed;
    QTest::newRow("4 GB announced, no stream") << QByteArray::fromHex("ffffffff") << QByteArray()
                                               << SimpleCrypt::ErrorIntegrityFailed;
    // The stream is intact and the size one byte above what it could reach at 1032 to 1, so the
    // announced size is what gets refused.
    QTest::newRow("more announced than deflate can give")
            << bigEndian32(quint32(stream.size() * 1032 + 1)) + stream << QByteArray()
            << SimpleCrypt::ErrorIntegrityFailed;
    QTest::newRow("shorter than the size header") << QByteArray::fromHex("0000") << QByteArray()
                                                  << SimpleCrypt::ErrorIntegrityFailed;
    // Eight bytes could expand to 10 within the limit, so it is left to the decompression itself
    // to fail.
    QTest::newRow("not a zlib stream") << bigEndian32(10) + QByteArray("garbage!") << QByteArray()
                                       << SimpleCrypt::ErrorIntegrityFailed;
}

// A compressed payload announces its expanded size in its first four bytes;
// a size no deflate stream of that length can reach is refused before any
// memory is set aside for it.
void tst_SimpleCrypt::compressedPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, plaintext);
    QFETCH(SimpleCrypt::Error, error);

    QByteArray body("\x5a", 1);
    // The checksum has 16 bits, so the two high bytes are dropped: 00 00 9E 25 becomes 9E 25. It
    // covers the payload as sent, size header and stream, not the expanded text.
    body += bigEndian32(qChecksum(payload.constData(), uint(payload.size()))).mid(2);
    body += payload;
    const QByteArray cypher = encipher(0x03, body, testKey);

    SimpleCrypt crypt(testKey);
    const QByteArray back = crypt.decryptToByteArray(cypher);
    QCOMPARE(crypt.lastError(), error);
    QCOMPARE(back.size(), plaintext.size());
    QVERIFY(back == plaintext);
}

void tst_SimpleCrypt::sameTextEnciphersDifferently()
{
    // The random first byte changes every later byte; four draws that all
    // agree would be a one in 16 million chance.
    SimpleCrypt crypt(testKey);
    QSet<QByteArray> seen;
    for (int i = 0; i < 4; ++i) {
        const QByteArray cypher = crypt.encryptToByteArray(QByteArray("same text"));
        QCOMPARE(crypt.decryptToByteArray(cypher), QByteArray("same text"));
        seen.insert(cypher);
    }
    QVERIFY(seen.size() > 1);
}

void tst_SimpleCrypt::stringForms()
{
    const QString text = QStringLiteral("密码 Pässwort ✓");
    SimpleCrypt crypt(testKey);

    const QString base64 = crypt.encryptToString(text);
    // fromBase64 skips characters outside the alphabet, so the text is encoded again: equality
    // shows that none were there and that the padding is complete.
    QCOMPARE(QByteArray::fromBase64(base64.toLatin1()).toBase64(), base64.toLatin1());
    QCOMPARE(crypt.decryptToString(base64), text);
    QCOMPARE(crypt.decryptToByteArray(base64), text.toUtf8());
    QCOMPARE(crypt.decryptToString(crypt.encryptToByteArray(text)), text);

    // Not Base64 at all: decodes to too little to be a ciphertext.
    QVERIFY(crypt.decryptToString(QStringLiteral("!!")).isEmpty());
}

void tst_SimpleCrypt::copiesShareTheKey()
{
    SimpleCrypt original(testKey);
    original.setIntegrityProtectionMode(SimpleCrypt::ProtectionHash);
    const SimpleCrypt copy(original);
    SimpleCrypt assigned;
    assigned = original;

    for (SimpleCrypt reader : {copy, assigned}) {
        QVERIFY(reader.hasKey());
        QCOMPARE(reader.integrityProtectionMode(), SimpleCrypt::ProtectionHash);
        QCOMPARE(reader.decryptToByteArray(original.encryptToByteArray(QByteArray("abc"))),
                 QByteArray("abc"));
    }
}

void tst_SimpleCrypt::encryptString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // 'a'^'K'^'E', 'b'^'E'^'Y', 'c'^'Y'^0: the key's end counts as a zero.
    QTest::newRow("hand-worked") << "abcd" << "KEY" << "b346";
    // The fourth letter meets the first key part again: 64 ^ 4B ^ 45 = 6A. Seven letters give six
    // bytes, since the last letter is left out.
    QTest::newRow("key wraps round") << "abcdefg" << "KEY" << "b346ank/";
    QTest::newRow("line feed in the key") << "xyzw" << "A\nB" << "MzE4";
    // Two UTF-16 units, so one byte: the first UTF-8 byte of the umlaut.
    QTest::newRow("non-ASCII") << QStringLiteral("ü1") << "KEY" << "zQ==";
    QTest::newRow("one character") << "a" << "KEY" << "";
    QTest::newRow("empty text") << "" << "KEY" << "";
    // With no key the text is handed back as it is, without Base64.
    QTest::newRow("empty key") << "username" << "" << "username";
}

void tst_SimpleCrypt::encryptString()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(CommonFunc::encryptString(text, key), expected);
}

void tst_SimpleCrypt::encryptStringIgnoresLastCharacter()
{
    const QString key = QStringLiteral("I720m*Q=WR0Jv~3b^\nToSd8V9&0D");
    QCOMPARE(CommonFunc::encryptString(QStringLiteral("username"), key),
             CommonFunc::encryptString(QStringLiteral("usernamf"), key));
    QVERIFY(CommonFunc::encryptString(QStringLiteral("username"), key)
            != CommonFunc::encryptString(QStringLiteral("usermame"), key));
}

QTEST_APPLESS_MAIN(tst_SimpleCrypt)
#include "tst_simplecrypt.moc"
