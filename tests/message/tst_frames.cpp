/*
 * Checks how messages become byte frames and how received bytes become typed values again. An
 * outgoing Message gathers values in its Parameters, which fix each value's record at the moment
 * of appending; toBytes puts a length and a type in front, and toEncryptedBytes sends everything
 * behind the length through a 256-byte substitution table. An incoming Message takes a body
 * without that length, reverses the table, and hands out one value per record index and type,
 * owned by the caller. The helpers build bodies and expected bytes independently with protobuf and
 * plain byte arrays. The later tests turn to malformed input, limits on what a record may cost,
 * and memory reused between decodings in one thread.
 */
#include <zpcore/core/commonfunc.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/integer64.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>

#include "../support/heapinuse.h"
#include "../support/replyframe.h"

#include <QtCore/QCryptographicHash>
#include <QtTest/QtTest>

#include <limits>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

using namespace ZPModel;
using ZPCore::Enums;

namespace {

// The spaces keep a failed comparison readable and let expected frames be written byte by byte, so
// the bytes 0x08 and 0x07 compare as "08 07".
QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

// Partial serialization does not insist on required fields, so tests can also make records that
// protobuf counts as incomplete. The size is passed along because a record may contain zero bytes,
// at which a plain C string would end.
QByteArray record(const google::protobuf::Message &message)
{
    const std::string bytes = message.SerializePartialAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

// Puts the size in front as four little-endian bytes, which is how a record stands in a body: 0a
// 01 78 becomes 03 00 00 00 0a 01 78.
QByteArray lengthPrefixed(const QByteArray &bytes)
{
    // The four bytes may start uninitialized because the next statement overwrites all of them.
    QByteArray prefixed(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(bytes.size(), prefixed.data());
    return prefixed + bytes;
}

// A received body: the type, then each record behind its length.
QByteArray body(int type, const QList<QByteArray> &records)
{
    // Type 7001 is 0x1b59 and goes out as 59 1b 00 00. The frame length that precedes the type on
    // the wire is not part of a body.
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<qint32>(type, bytes.data());
    for (const QByteArray &r : records)
        bytes += lengthPrefixed(r);
    return bytes;
}

// Expects a body alone, since a frame's length is never substituted. The result is what
// fromEncryptedBytes takes when it is given the same table.
QByteArray encryptedBody(const QByteArray &plain, const QByteArray &table = baseCodeTable())
{
    return ReplyFrame::substituted(plain, table);
}

// Takes over a value from Message::parameter and narrows it to the expected class. A value of
// another class is deleted here, so a failed check does not leak it, and the caller gets null, as
// it does for a null argument. Whatever comes back belongs to the caller, usually through a
// unique_ptr.
template <typename T>
T *take(Base *base)
{
    auto *typed = qobject_cast<T *>(base);
    if (!typed)
        delete base;
    return typed;
}

// Carries the verdict out of a destructor that runs while a thread is ending, where no test
// function is left to return a failure to. It is atomic because one thread writes it and another
// reads it.
std::atomic<bool> decodedAtExit{false};

// Decodes and builds a message when it is destroyed.
struct DecodesAtExit
{
    // Goes through both directions, decoding a text and building a record, because either could
    // touch memory that the ending thread has already given up. The flag becomes true only if the
    // text came back and "abc" gave the length 5 followed by 0a 03 61 62 63.
    ~DecodesAtExit()
    {
        ___string text;
        text.set_value("decoded as the thread ends");
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), encryptedBody(body(7001, {record(text)})));
        std::unique_ptr<String> value(take<String>(message.parameter<QString>(0)));
        Parameters parameters;
        parameters.append(new String(QStringLiteral("abc")));
        decodedAtExit = value && value->value() == QString::fromStdString(text.value())
            && parameters.bytes() == QByteArray::fromHex("050000000a03616263");
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data fills the table of
// rows for the test of the same name. A new test therefore has to be declared among these slots to
// run at all.
class tst_Frames : public QObject
{
    Q_OBJECT

private slots:
    void heartbeatFrame();
    void initFrame();
    void recordsOfValues_data();
    void recordsOfValues();
    void appendSkipsWhatHasNoWireForm();
    void parametersOwnTheirValues();
    void encryptedRoundTrip();
    void textRecords_data();
    void textRecords();
    void textsAreTakenWhenAppended();
    void substitutionOfEveryByte_data();
    void substitutionOfEveryByte();
    void codeTableRotation();
    void irreversibleCodeTable_data();
    void irreversibleCodeTable();
    void s2cTypeFromWire_data();
    void s2cTypeFromWire();
    void cuttingRecords_data();
    void cuttingRecords();
    void parameterDefaults();
    void textEndsAtZeroByte();
    void receivedTextRecords_data();
    void receivedTextRecords();
    void genericTree();
    void recordCostLimit_data();
    void recordCostLimit();
    void keptMessageStaysSmall_data();
    void keptMessageStaysSmall();
    void decodingsShareNothing();
    void decodingAsAThreadEnds();
    void arbitraryBodiesAreSafe();
    void propertiesAndParameterReplacement();
};

// The smallest frame: with no parameters the length is 4, for the type alone, and the type 3001 is
// 0x0bb9, so it goes out as b9 0b 00 00.
void tst_Frames::heartbeatFrame()
{
    Message message;
    message.setC2sType(Enums::C2SConnectionHeartbeat);
    QCOMPARE(hex(message.toBytes()), QByteArray("04 00 00 00 b9 0b 00 00"));

    const QByteArray table = baseCodeTable();
    const QByteArray encrypted = message.toEncryptedBytes(table);
    // Encryption keeps the size and leaves the length readable, so a receiver can tell how much to
    // read before it reverses anything. Behind it, each plain byte is the index of its
    // replacement: b9 goes out as table[0xb9].
    QCOMPARE(encrypted.size(), 8);
    QCOMPARE(encrypted.left(4), message.toBytes().left(4));
    QCOMPARE(encrypted.at(4), table.at(0xB9));
    QCOMPARE(encrypted.at(5), table.at(0x0B));
    QCOMPARE(encrypted.at(6), table.at(0x00));
    QCOMPARE(encrypted.at(7), table.at(0x00));
}

void tst_Frames::initFrame()
{
    Message message;
    message.setC2sType(Enums::C2SConnectionInit);
    message.parameters()->append(new Integer(7));
    // The length 10 counts the type (4), the record's own length (4) and the record (2), but not
    // itself. In the record, 08 is the tag of field 1 as a varint and 07 is the value.
    QCOMPARE(hex(message.toBytes()), QByteArray("0a 00 00 00 ba 0b 00 00 02 00 00 00 08 07"));
}

void tst_Frames::recordsOfValues_data()
{
    QTest::addColumn<QSharedPointer<Parameters>>("parameters");
    QTest::addColumn<QByteArray>("expected");

    // Parameters takes ownership of the value it is given, and the shared pointer keeps it alive
    // in the data table until the test has fetched the row.
    auto one = [](Base *value) {
        QSharedPointer<Parameters> parameters(new Parameters);
        parameters->append(value);
        return parameters;
    };
    // Zero, false and the empty text are still written out with their tag. Leaving out default
    // values, as some serializers do, would give an empty record and fail these rows.
    QTest::newRow("Integer 0") << one(new Integer(0)) << QByteArray("02 00 00 00 08 00");
    QTest::newRow("Boolean false") << one(new Boolean(false)) << QByteArray("02 00 00 00 08 00");
    QTest::newRow("Boolean true") << one(new Boolean(true)) << QByteArray("02 00 00 00 08 01");
    QTest::newRow("empty String") << one(new String) << QByteArray("02 00 00 00 0a 00");
    QTest::newRow("String abc") << one(new String(QStringLiteral("abc"))) << QByteArray("05 00 00 00 0a 03 61 62 63");
    // The record counts bytes, not characters: one Chinese character takes three bytes in UTF-8,
    // so the text length is 3 and the record length 5.
    QTest::newRow("String as UTF-8") << one(new String(QString::fromUtf8("\xe4\xb8\xad")))
                                     << QByteArray("05 00 00 00 0a 03 e4 b8 ad");
    // Protobuf widens a negative int32 to 64 bits before writing it as a varint, which takes ten
    // bytes. With the tag that makes 11, hence the length 0b.
    QTest::newRow("negative Integer") << one(new Integer(-1))
                                      << QByteArray("0b 00 00 00 08 ff ff ff ff ff ff ff ff ff 01");
    // These two types keep their place as a record, but one of length 0, whatever follows them.
    QTest::newRow("Generic goes out empty") << one(new Generic) << QByteArray("00 00 00 00");
    QTest::newRow("GenericList goes out empty") << one(new GenericList) << QByteArray("00 00 00 00");
}

void tst_Frames::recordsOfValues()
{
    QFETCH(QSharedPointer<Parameters>, parameters);
    QFETCH(QByteArray, expected);
    QCOMPARE(hex(parameters->bytes()), expected);
}

// Values and records are counted separately. A null is dropped and takes no index, while an
// Integer64 takes an index but adds no bytes, so the Integer after it is value 1 and yet the first
// record on the wire.
void tst_Frames::appendSkipsWhatHasNoWireForm()
{
    Parameters parameters;
    parameters.append(nullptr);
    QVERIFY(!parameters.at(0));
    QVERIFY(parameters.bytes().isEmpty());

    auto *wide = new Integer64(5);
    parameters.append(wide);
    QCOMPARE(parameters.at(0), wide);
    QVERIFY(parameters.bytes().isEmpty());

    auto *next = new Integer(1);
    parameters.append(next);
    QCOMPARE(parameters.at(1), next);
    QCOMPARE(hex(parameters.bytes()), QByteArray("02 00 00 00 08 01"));

    // Records are taken when appended: later changes do not go out.
    next->setValue(9);
    QCOMPARE(hex(parameters.bytes()), QByteArray("02 00 00 00 08 01"));
}

// Appending moves a value from its former parent to the Parameters, which then deletes it along
// with itself. The QPointer turns null when that happens, and formerParent no longer has a child
// to delete.
void tst_Frames::parametersOwnTheirValues()
{
    QObject formerParent;
    auto *parameters = new Parameters;
    QPointer<Integer> value = new Integer(3, &formerParent);
    parameters->append(value);
    QCOMPARE(value->parent(), parameters);
    delete parameters;
    QVERIFY(value.isNull());
}

void tst_Frames::encryptedRoundTrip()
{
    // 7001 is a request type and a reply type alike.
    Message outgoing;
    outgoing.setC2sType(Enums::C2SExchangeBegin);
    outgoing.parameters()->append(new String(QStringLiteral("alias")));
    outgoing.parameters()->append(new String(QString::fromUtf8("\xe7\x94\xa8\xe6\x88\xb7")));
    outgoing.parameters()->append(new Boolean(true));
    outgoing.parameters()->append(new Integer(-42));

    // Offset 0 leaves the table as it is, and 255 is the last one before the rotation comes full
    // circle. Both ends must use the same table, since nothing in the frame tells which offset was
    // used.
    for (int offset : {0, 1, 7, 128, 255}) {
        const QByteArray table = rotateCodeTable(baseCodeTable(), offset);
        const QByteArray frame = outgoing.toEncryptedBytes(table);
        // The leading length counts everything behind it, so it is the frame size less its own
        // four bytes.
        QCOMPARE(ZPCore::CommonFunc::bytesToInt(frame), frame.size() - 4);

        Message incoming;
        // The receiver is given the frame without its length, so the first byte that goes back
        // through the table belongs to the type.
        incoming.fromEncryptedBytes(table, frame.mid(4));
        QCOMPARE(incoming.s2cType(), Enums::S2CExchangeBegin);
        QCOMPARE(incoming.bytes(), outgoing.toBytes().mid(4));

        std::unique_ptr<String> alias(take<String>(incoming.parameter<QString>(0)));
        std::unique_ptr<String> user(take<String>(incoming.parameter<QString>(1)));
        std::unique_ptr<Boolean> flag(take<Boolean>(incoming.parameter<bool>(2)));
        std::unique_ptr<Integer> number(take<Integer>(incoming.parameter<int>(3)));
        QVERIFY(alias && user && flag && number);
        QCOMPARE(alias->value(), QStringLiteral("alias"));
        QCOMPARE(user->value(), QString::fromUtf8("\xe7\x94\xa8\xe6\x88\xb7"));
        QCOMPARE(flag->value(), true);
        QCOMPARE(number->value(), -42);
        // A value read from a received message has no parent, so destroying the message does not
        // delete it. That is why the unique_ptr objects above may own these values.
        QVERIFY(!alias->parent());
    }
}

void tst_Frames::textRecords_data()
{
    QTest::addColumn<QString>("text");

    // Holds the 127 characters from 1 to 0x7f. Zero is left out because a received text ends
    // there, and it has a row of its own below.
    QString everyAscii;
    for (int c = 1; c < 0x80; ++c)
        everyAscii += QChar(c);
    QTest::newRow("empty") << QString();
    QTest::newRow("one letter") << QStringLiteral("a");
    // The sizes 15, 16 and 33 lie around multiples of 16, where code that handles text in blocks
    // would have to switch to a shorter remainder.
    QTest::newRow("15 letters") << QString(15, QLatin1Char('b'));
    QTest::newRow("16 letters") << QString(16, QLatin1Char('c'));
    QTest::newRow("33 letters") << QString(33, QLatin1Char('d'));
    QTest::newRow("every ASCII character, three times") << everyAscii + everyAscii + everyAscii;
    // The first 300 characters take one byte each, and then one takes two. A conversion that
    // starts out assuming ASCII has to notice this late and still get the length right.
    QTest::newRow("long ASCII, then a letter beyond it") << QString(300, QLatin1Char('e')) + QChar(0xe9)
                                                            + QString(40, QLatin1Char('f'));
    QTest::newRow("letter beyond ASCII at the start") << QChar(0x4e2d) + QString(40, QLatin1Char('g'));
    // U+0080 is the first character beyond ASCII and takes two bytes in UTF-8, so these 16
    // characters make 17 bytes.
    QTest::newRow("letter beyond ASCII last of 16") << QString(15, QLatin1Char('h')) + QChar(0x80);
    QTest::newRow("surrogate pair") << QString::fromUtf8("\xf0\x9f\x98\x80 smile");
    QTest::newRow("zero character inside") << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    // Long enough for the text's length to need three varint bytes: 70000 letters make a record of
    // 70004 bytes with the tag.
    QTest::newRow("70000 letters") << QString(70000, QLatin1Char('i'));
}

// A text's record is the serialization of its UTF-8 bytes, however the
// text is made of; the frame is every byte after the length through the table.
void tst_Frames::textRecords()
{
    QFETCH(QString, text);

    ___string wire;
    const QByteArray utf8 = text.toUtf8();
    // The explicit size keeps a zero inside the text: "ab", zero, "cd" goes out as all five bytes,
    // even though the receiver will show only "ab".
    wire.set_value(utf8.constData(), size_t(utf8.size()));
    const QByteArray expectedRecords = lengthPrefixed(record(wire));

    Parameters parameters;
    parameters.append(new String(text));
    QCOMPARE(parameters.bytes(), expectedRecords);

    const QByteArray table = rotateCodeTable(baseCodeTable(), 77);
    Message outgoing;
    outgoing.setC2sType(Enums::C2SExchangeBegin);
    outgoing.parameters()->append(new String(text));
    const QByteArray frame = outgoing.toEncryptedBytes(table);
    const QByteArray plain = outgoing.toBytes();
    // Skipping 8 bytes passes over the frame length and the type, which leaves just the records.
    QCOMPARE(plain.mid(8), expectedRecords);
    QCOMPARE(frame.left(4), plain.left(4));
    QCOMPARE(frame.mid(4), encryptedBody(plain.mid(4), table));

    Message incoming;
    incoming.fromEncryptedBytes(table, frame.mid(4));
    QCOMPARE(incoming.bytes(), plain.mid(4));
    std::unique_ptr<String> value(take<String>(incoming.parameter<QString>(0)));
    QVERIFY(value);
    // Without a zero character indexOf gives -1, and left(-1) returns the whole text, so one line
    // covers both cases. For "ab", zero, "cd" the index is 2 and the expected text is "ab".
    QCOMPARE(value->value(), text.left(text.indexOf(QChar(0))));
}

// A record holds the text as it was at the time of appending, even if the value changes before
// bytes is first called. The Integer between the two texts shows that the order of appending is
// kept across types.
void tst_Frames::textsAreTakenWhenAppended()
{
    Parameters parameters;
    auto *first = new String(QStringLiteral("abc"));
    parameters.append(first);
    parameters.append(new Integer(1));
    auto *second = new String(QStringLiteral("xy"));
    parameters.append(second);
    // Three records in a row: length 5 with "abc", length 2 with the number 1, and length 4 with
    // "xy".
    const QByteArray expected = QByteArray::fromHex("050000000a03616263" "020000000801" "040000000a027879");

    first->setValue(QStringLiteral("changed"));
    // The new text is longer than the old one, so taking it by mistake would change the lengths as
    // well as the letters.
    second->setValue(QString(40, QLatin1Char('z')));
    QCOMPARE(parameters.bytes(), expected);
    // Asked again, or after more values, the records are not made twice.
    QCOMPARE(parameters.bytes(), expected);
    parameters.append(new String(QStringLiteral("q")));
    QCOMPARE(parameters.bytes(), expected + QByteArray::fromHex("030000000a0171"));
    QCOMPARE(parameters.at(0), first);
    QCOMPARE(parameters.at(2), second);
}

void tst_Frames::substitutionOfEveryByte_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("shared");

    // The sizes lie just below, at and just above 32 and 256, so both full blocks and remainders
    // occur. 4 is the size of a body with nothing but its type, and 4099 is many blocks and three
    // bytes over.
    for (int size : {4, 31, 32, 33, 255, 256, 257, 4099}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, handed over").arg(size))) << size << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes, shared").arg(size))) << size << true;
    }
}

// Bodies of all byte values, in every position of a block, come back through
// the table's inverse whether they are decoded in place or copied.
void tst_Frames::substitutionOfEveryByte()
{
    QFETCH(int, size);
    QFETCH(bool, shared);

    for (int offset : {0, 1, 128, 255}) {
        const QByteArray table = rotateCodeTable(baseCodeTable(), offset);
        QByteArray plain(size, Qt::Uninitialized);
        // 7 has no factor in common with 256, so any 256 neighbouring positions hold every byte
        // value once. The offset shifts the start, so the values fall on other positions in each
        // round.
        for (int i = 0; i < size; ++i)
            plain[i] = char((i * 7 + offset) & 0xff);
        QByteArray encrypted = encryptedBody(plain, table);
        // Qt's byte arrays share their data until one of them is written to. With this copy alive
        // the decoder may not write into the buffer it gets, and the last check of the loop would
        // show it if it did. Without the copy, the moved array is the only holder and may be
        // decoded in place.
        const QByteArray copy = shared ? encrypted : QByteArray();

        Message message;
        message.fromEncryptedBytes(table, shared ? encrypted : std::move(encrypted));
        QCOMPARE(message.bytes(), plain);
        if (shared)
            QCOMPARE(copy, encryptedBody(plain, table));
    }
}

// Rotation moves the start of the table: entry j of the result is entry (j + offset) mod 256 of
// the base, so with offset 77 entry 200 comes from entry 21. A negative offset leaves the table as
// it is.
void tst_Frames::codeTableRotation()
{
    const QByteArray base = baseCodeTable();
    QCOMPARE(base.size(), 256);
    QSet<char> values;
    for (char c : base)
        values.insert(c);
    // 256 entries with 256 different values make the table a permutation, which is what lets a
    // receiver reverse it.
    QCOMPARE(values.size(), 256);
    // The server substitutes through these very bytes.
    QCOMPARE(QCryptographicHash::hash(base, QCryptographicHash::Sha256).toHex(),
             QByteArray("a3388b9962d91f4aa1dbd2679432c85f77cc5da4f46e57ae64b9c986128c6c28"));

    QCOMPARE(rotateCodeTable(base, 0), base);
    QCOMPARE(rotateCodeTable(base, -3), base);

    const QByteArray one = rotateCodeTable(base, 1);
    QCOMPARE(one.at(0), base.at(1));
    QCOMPARE(one.at(255), base.at(0));

    const QByteArray last = rotateCodeTable(base, 255);
    QCOMPARE(last.at(0), base.at(255));
    QCOMPARE(last.at(1), base.at(0));

    for (int j = 0; j < 256; ++j)
        QCOMPARE(rotateCodeTable(base, 77).at(j), base.at((j + 77) % 256));
}

void tst_Frames::irreversibleCodeTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QByteArray duplicate = baseCodeTable();
    // Two indexes now give the same byte, and the value that stood at 200 is missing. The size is
    // still 256, so a check of the size alone would let this table through.
    duplicate[200] = duplicate.at(100);
    QTest::newRow("10 bytes") << QByteArray(10, 'x');
    QTest::newRow("257 bytes") << baseCodeTable() + 'x';
    QTest::newRow("one byte value twice") << duplicate;
    QTest::newRow("one byte value throughout") << QByteArray(256, char(0xb9));
}

// Only a permutation can be reversed: any other table gives an empty body
// instead of bytes read from nowhere.
void tst_Frames::irreversibleCodeTable()
{
    QFETCH(QByteArray, table);

    Message outgoing;
    outgoing.setC2sType(Enums::C2SConnectionHeartbeat);
    // For sending, only the size is put to the test here. With fewer than 256 entries some bytes
    // would have no replacement at all.
    if (table.size() != 256)
        QVERIFY(outgoing.toEncryptedBytes(table).isEmpty());

    // The body holds every byte value and is long enough for a type and records, so an empty
    // result can only come from the table being turned down.
    QByteArray body;
    for (int i = 0; i < 256; ++i)
        body += char(i);
    Message incoming;
    incoming.fromEncryptedBytes(table, body);
    QVERIFY(incoming.bytes().isEmpty());
    QCOMPARE(int(incoming.s2cType()), 0);
    // An empty body still gives a default value and not null, so code reading parameters gets 0
    // after a refused decoding.
    std::unique_ptr<Base> value(incoming.parameter<int>(0));
    QCOMPARE(qobject_cast<Integer *>(value.get())->value(), 0);
}

void tst_Frames::s2cTypeFromWire_data()
{
    QTest::addColumn<int>("wire");
    QTest::addColumn<int>("type");
    for (int known : {2008, 2015, 2016, 3003, 4024, 5001, 6005, 6006, 7001})
        QTest::addRow("%d", known) << known << known;
    QTest::newRow("a request type") << int(Enums::C2SUserLogin) << 0;
    QTest::newRow("0") << 0 << 0;
    // 8192 is 2 to the 13th, while the largest type listed above, 7001, fits in 13 bits.
    QTest::newRow("past the enumeration's bits") << 8192 << 0;
    QTest::newRow("largest int") << std::numeric_limits<int>::max() << 0;
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("most negative") << std::numeric_limits<int>::min() << 0;
}

// Any int may come as the type; only the enumeration's values read back as
// one, the rest as 0, and the body keeps what came.
void tst_Frames::s2cTypeFromWire()
{
    QFETCH(int, wire);
    QFETCH(int, type);

    Message message;
    message.fromBytes(body(wire, {}));
    QCOMPARE(int(message.s2cType()), type);
    // An unknown type reads as 0 through s2cType, but its number can still be had from the first
    // four bytes of the body.
    QCOMPARE(ZPCore::CommonFunc::bytesToInt(message.bytes()), wire);
}

void tst_Frames::cuttingRecords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("strings");

    const QByteArray abc = QByteArray::fromHex("0a03616263");
    const QByteArray xy = QByteArray::fromHex("0a027879");
    QTest::newRow("type only") << QByteArray::fromHex("bb0b0000") << 3003 << QList<QByteArray>();
    // Three bytes cannot hold a record length, so they give no record, and still they stay in
    // bytes.
    QTest::newRow("stray bytes after type") << QByteArray::fromHex("bb0b0000010203") << 3003
                                            << QList<QByteArray>();
    QTest::newRow("two records") << body(2016, {abc, xy}) << 2016 << QList<QByteArray>{"abc", "xy"};
    QTest::newRow("stray bytes after last record") << body(2016, {abc}) + QByteArray::fromHex("0102") << 2016
                                                   << QList<QByteArray>{"abc"};
    // The length says 16, but only the five bytes 61 03 61 62 63 are left, and these become the
    // record. 0x61 is the tag of an unknown field with eight bytes of content, which are not
    // there, so the text stays empty.
    QTest::newRow("length past the end takes the rest")
        << QByteArray::fromHex("e00700001000000061") + QByteArray::fromHex("0a03616263").mid(1) << 2016
        << QList<QByteArray>{""};
    // The length is the largest int. Added to a position it would overflow, so it has to be
    // compared with what is left; the five remaining bytes then read as "abc".
    QTest::newRow("huge length") << QByteArray::fromHex("e0070000ffffff7f0a03616263") << 2016
                                 << QList<QByteArray>{"abc"};
    // feffffff is -2. Nothing behind a negative length is read, so the second "abc" does not turn
    // up and index 1 reads as empty.
    QTest::newRow("negative length ends decoding") << body(2016, {abc}) + QByteArray::fromHex("feffffff") + abc
                                                   << 2016 << QList<QByteArray>{"abc"};
    QTest::newRow("empty record") << body(2016, {QByteArray()}) << 2016 << QList<QByteArray>{""};
}

void tst_Frames::cuttingRecords()
{
    QFETCH(QByteArray, body);
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, strings);

    Message message;
    message.fromBytes(body);
    QCOMPARE(int(message.s2cType()), type);
    // Cutting only reads the body: stray bytes and wrong lengths stay in it as they came.
    QCOMPARE(message.bytes(), body);
    for (int i = 0; i < strings.size(); ++i) {
        std::unique_ptr<String> text(take<String>(message.parameter<QString>(i)));
        QVERIFY(text);
        QCOMPARE(text->value().toUtf8(), strings.at(i));
    }
    // One past the records reads as an empty record.
    std::unique_ptr<String> past(take<String>(message.parameter<QString>(strings.size())));
    QVERIFY(past);
    QVERIFY(past->value().isEmpty());
}

// Whatever the index, even a negative one or one past the records, a supported type gives a value
// holding its default. Null is kept for types that have no value class, such as double.
void tst_Frames::parameterDefaults()
{
    Message message;
    message.fromBytes(body(2016, {QByteArray()}));

    std::unique_ptr<Boolean> flag(take<Boolean>(message.parameter<bool>(0)));
    QVERIFY(flag);
    QCOMPARE(flag->value(), false);
    std::unique_ptr<Integer> number(take<Integer>(message.parameter<int>(-1)));
    QVERIFY(number);
    QCOMPARE(number->value(), 0);
    std::unique_ptr<Integer64> wide(take<Integer64>(message.parameter<qint64>(5)));
    QVERIFY(wide);
    QCOMPARE(wide->value(), qint64(0));
    std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(3)));
    QVERIFY(list);
    QVERIFY(list->value().isEmpty());
    QVERIFY(!message.parameter<double>(0));
}

void tst_Frames::textEndsAtZeroByte()
{
    ___string text;
    // The size 5 has to be given, or the string would end at the zero and the test would have
    // nothing to cut.
    text.set_value(std::string("ab\0cd", 5));
    Message message;
    message.fromBytes(body(2016, {record(text)}));
    std::unique_ptr<String> value(take<String>(message.parameter<QString>(0)));
    QCOMPARE(value->value(), QStringLiteral("ab"));
}

void tst_Frames::receivedTextRecords_data()
{
    QTest::addColumn<QByteArray>("record");

    const QByteArray letters(40, 'a');
    QTest::newRow("empty record") << QByteArray();
    QTest::newRow("empty text") << QByteArray::fromHex("0a00");
    QTest::newRow("three letters") << QByteArray::fromHex("0a03616263");
    QTest::newRow("40 letters") << QByteArray::fromHex("0a28") + letters;
    // ac 02 is 300 as a varint: 0x2c is 44, and 2 times 128 adds 256.
    QTest::newRow("300 letters, two-byte length") << QByteArray::fromHex("0aac02") + QByteArray(300, 'b');
    QTest::newRow("zero first") << QByteArray::fromHex("0a29") + QByteArray(1, '\0') + letters;
    QTest::newRow("zero after 33 letters") << QByteArray::fromHex("0a23") + letters.left(33) + QByteArray::fromHex("0063");
    QTest::newRow("UTF-8 after 40 letters") << QByteArray::fromHex("0a2d") + letters + QByteArray::fromHex("c3a9e4b8ad");
    QTest::newRow("UTF-8, then a zero") << QByteArray::fromHex("0a2a") + letters.left(20) + QByteArray::fromHex("c3a9")
                                            + QByteArray(1, '\0') + letters.left(19);
    QTest::newRow("invalid UTF-8") << QByteArray::fromHex("0a03ff6162");
    // Protobuf lets the last occurrence of a single field win, so this reads as "bc".
    QTest::newRow("the field twice") << QByteArray::fromHex("0a01610a026263");
    QTest::newRow("another field behind") << QByteArray::fromHex("0a0161" "1005");
    // 83 00 is 3 written in two bytes where one would do, which a varint may be. left(6) drops the
    // final 64, so the text is "abc" with nothing behind it.
    QTest::newRow("length in more bytes than needed") << QByteArray::fromHex("0a830061626364").left(6);
    QTest::newRow("length in five bytes") << QByteArray::fromHex("0a8380808000616263");
    QTest::newRow("length past the end") << QByteArray::fromHex("0a056162");
    // After the two letters the byte 63 is read as a tag. It opens a group that never ends, so
    // parsing fails after the text has already been set.
    QTest::newRow("length short of the end") << QByteArray::fromHex("0a02616263");
    QTest::newRow("tag only") << QByteArray::fromHex("0a");
    QTest::newRow("length never ends") << QByteArray::fromHex("0a8080");
    QTest::newRow("another tag") << QByteArray::fromHex("1203616263");
}

// A received text record reads as protobuf reads it, whatever its form, and
// its text ends at the first zero byte.
void tst_Frames::receivedTextRecords()
{
    QFETCH(QByteArray, record);

    ___string wire;
    // Expected texts come from protobuf itself, and the result of parsing is ignored on purpose:
    // for a broken record, the fields read before the failure are what counts. A faster reader in
    // Message must give the same in each of these rows.
    wire.ParsePartialFromArray(record.constData(), record.size());
    const std::string &bytes = wire.value();
    const QString expected = QString::fromUtf8(bytes.c_str(), int(std::strlen(bytes.c_str())));

    Message message;
    message.fromBytes(body(2016, {record}));
    std::unique_ptr<String> value(take<String>(message.parameter<QString>(0)));
    QVERIFY(value);
    QCOMPARE(value->value(), expected);
}

void tst_Frames::genericTree()
{
    // Fills one entry with each kind of field and leaves the second empty, to show that lists of
    // unequal content stay apart and an empty entry is kept.
    ___genericlist wire;
    ___generic *entry = wire.add_entry();
    entry->add_s("name");
    entry->add_s(std::string("trunc\0ated", 10));
    entry->add_b(true);
    entry->add_i32(-3);
    entry->add_i64(639330930152500000LL);
    entry->add_d(0.25);
    entry->add_f(1.5f);
    entry->add_g()->add_s("dropped");
    entry->add_gl()->add_entry()->add_i32(11);
    wire.add_entry();

    Message message;
    message.fromBytes(body(6006, {record(wire)}));
    std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(0)));
    QVERIFY(list);
    QCOMPARE(list->value().size(), 2);

    Generic *first = list->value().at(0);
    // Each object is the child of the one that holds it, so only the topmost list is owned by the
    // test. Deleting a nested object separately would take it out from under its parent.
    QCOMPARE(first->parent(), list.get());
    QCOMPARE(first->s(), (QStringList{QStringLiteral("name"), QStringLiteral("trunc")}));
    QCOMPARE(first->b(), QList<bool>{true});
    QCOMPARE(first->i32(), QList<int>{-3});
    QCOMPARE(first->i64(), QList<qint64>{639330930152500000LL});
    QCOMPARE(first->d(), QList<double>{0.25});
    QCOMPARE(first->f(), QList<float>{1.5f});
    QCOMPARE(first->gl().size(), 1);
    GenericList *nested = first->gl().at(0);
    QCOMPARE(nested->parent(), first);
    QCOMPARE(nested->value().size(), 1);
    QCOMPARE(nested->value().at(0)->parent(), nested);
    QCOMPARE(nested->value().at(0)->i32(), QList<int>{11});

    Generic *second = list->value().at(1);
    QVERIFY(second->s().isEmpty() && second->gl().isEmpty());

    // Deleting the top of the tree deletes every record and list below it.
    QPointer<GenericList> nestedGuard(nested);
    list.reset();
    QVERIFY(nestedGuard.isNull());
}

// Decoding reuses the memory of earlier decodings in the same thread; none of
// their contents may show through in a later message or in a kept body.
// A record is read only when what it becomes here, counted from its wire form
// as protobuf reads it, stays within 16 times its size and 32 MiB: about
// 1 KiB for an entry or list, a text's bytes three times over and a number's
// slot. One over the limit reads as an empty record.
void tst_Frames::recordCostLimit_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("readAs");
    QTest::addColumn<int>("count");

    // An empty entry takes two bytes on the wire but about 1 KiB once read, which makes it the
    // cheapest way to fill memory. By the rule above, 100,000 of them come to about 100 MiB
    // against an allowance near 35 MiB, while 5,000 need only about 5 MiB.
    auto emptyEntries = [](int entries) {
        ___genericlist list;
        for (int i = 0; i < entries; ++i)
            list.add_entry();
        return record(list);
    };
    QTest::newRow("4,000 empty entries") << emptyEntries(4000) << "list" << 4000;
    QTest::newRow("5,000 empty entries") << emptyEntries(5000) << "list" << 5000;
    ___genericlist texts;
    for (int i = 0; i < 5000; ++i)
        texts.add_entry()->add_s("0123456789");
    QTest::newRow("5,000 entries of a 10-byte text") << record(texts) << "list" << 5000;
    QTest::newRow("100,000 empty entries") << emptyEntries(100000) << "list" << 0;

    // A first tag of five bytes past 32 bits, read by protobuf as field 100.
    QTest::newRow("100,000 empty entries behind a tag past 32 bits")
        << QByteArray::fromHex("a08680801000") + emptyEntries(100000) << "list" << 0;
    // An entry one byte longer than the record, holding a list: protobuf
    // parses the list, fails at the end and leaves the entry with it.
    ___genericlist inner;
    for (int i = 0; i < 100000; ++i)
        inner.add_entry();
    // 42 is the tag of field 8 with a length, the list inside an entry. The entry around it claims
    // one byte more than follows, so a count that gave up at the broken length would miss what
    // protobuf has already built.
    const QByteArray list = QByteArray::fromHex("42") + ReplyFrame::varint(record(inner).size()) + record(inner);
    QTest::newRow("100,000 empty entries in an entry one byte too long")
        << QByteArray::fromHex("0a") + ReplyFrame::varint(list.size() + 1) + list << "list" << 0;

    ___genericlist nested;
    // Each of the 50,000 entries brings a list and another entry, so about 150,000 objects come
    // out of a record of 300,000 bytes.
    for (int i = 0; i < 50000; ++i)
        nested.add_entry()->add_gl()->add_entry();
    QTest::newRow("50,000 entries holding a list of one") << record(nested) << "list" << 0;

    auto emptyTexts = [](int texts) {
        ___generic generic;
        for (int i = 0; i < texts; ++i)
            generic.add_s(std::string());
        return record(generic);
    };
    QTest::newRow("50,000 empty texts") << emptyTexts(50000) << "record" << 50000;
    QTest::newRow("200,000 empty texts") << emptyTexts(200000) << "record" << 200000;
    QTest::newRow("a million empty texts") << emptyTexts(1000000) << "record" << 0;

    // Field 3 packed: a length, then one byte for each small number.
    QByteArray packed = QByteArray::fromHex("1a80897a") + QByteArray(2000000, '\x05');
    QTest::newRow("2,000,000 packed numbers") << packed << "numbers" << 2000000;

    // Empty groups of an unknown field 2 after the text.
    const QByteArray text = QByteArray::fromHex("0a0161");
    // 13 opens a group of field 2 and 14 closes it. Protobuf keeps unknown fields, so each pair
    // costs memory although no value shows it.
    const QByteArray group = QByteArray::fromHex("1314");
    QTest::newRow("a text and 1,000 unknown groups") << text + group.repeated(1000) << "text" << 1;
    QTest::newRow("a text and 100,000 unknown groups") << text + group.repeated(100000) << "text" << 1;
    QTest::newRow("a text and 4,000,000 unknown groups") << text + group.repeated(4000000) << "text" << 0;
}

void tst_Frames::recordCostLimit()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, readAs);
    QFETCH(int, count);

    Message message;
    message.fromEncryptedBytes(baseCodeTable(), encryptedBody(body(6006, {record})));
    if (readAs == QLatin1String("list")) {
        std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(0)));
        QCOMPARE(list->value().size(), count);
    } else if (readAs == QLatin1String("record") || readAs == QLatin1String("numbers")) {
        std::unique_ptr<Generic> generic(take<Generic>(message.parameter<Generic>(0)));
        // Both kinds of row read a Generic; the name only tells which of its lists is counted. A
        // record over the limit gives a Generic with both lists empty.
        QCOMPARE(readAs == QLatin1String("record") ? generic->s().size() : generic->i32().size(), count);
    } else {
        std::unique_ptr<String> text(take<String>(message.parameter<QString>(0)));
        QCOMPARE(text->value().size(), count);
    }
}

// The wire message a thread keeps for the next record holds, once cleared,
// every element, every text's memory and every unknown field's room it ever
// had. Replies that each fill another entry, each within every bound, must
// not pile up there; the same reply over and over keeps reusing it.
void tst_Frames::keptMessageStaysSmall_data()
{
    QTest::addColumn<bool>("nextEntry");
    QTest::addColumn<bool>("unknownFields");

    QTest::newRow("each reply fills the next entry with a text") << true << false;
    QTest::newRow("each reply fills the next entry with unknown fields") << true << true;
    QTest::newRow("the same reply each time") << false << false;
}

void tst_Frames::keptMessageStaysSmall()
{
    QFETCH(bool, nextEntry);
    QFETCH(bool, unknownFields);

    const std::string text(1500 * 1000, 't');
    // Puts empty entries in front so that the large content lands in entry number slot. Moving the
    // slot on with each reply makes a reused list fill an entry that was still small before.
    auto reply = [&](int slot) {
        ___genericlist list;
        for (int i = 0; i < slot; ++i)
            list.add_entry();
        ___generic *entry = list.add_entry();
        if (!unknownFields) {
            entry->add_s(text);
        } else {
            for (int i = 0; i < 30000; ++i)
                entry->mutable_unknown_fields()->AddVarint(100, 1);
        }
        return encryptedBody(body(6006, {record(list)}));
    };
    // The message and the list are gone when this returns, so what remains on the heap afterwards
    // is what the thread keeps for reuse.
    auto entries = [](QByteArray encrypted) {
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), std::move(encrypted));
        std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(0)));
        return list->value().size();
    };

    // A first decoding comes before the measurement, so that the memory a thread sets up once is
    // not counted as growth.
    QCOMPARE(entries(reply(0)), 1);
    if (!heapInUseShowsBlocks())
        QSKIP("this allocator does not show the heap in use");
    const qint64 before = heapInUse();

    const int replies = 16;
    for (int k = 1; k <= replies; ++k) {
        const int slot = nextEntry ? k : 0;
        QCOMPARE(entries(reply(slot)), slot + 1);
    }
    const qint64 growth = heapInUse() - before;
    // The bound is 4 MiB. Sixteen texts of 1.5 million bytes, one kept in each entry, would come
    // to about 24 million, so piling up shows clearly while the reuse of one reply's memory fits.
    QVERIFY2(growth < 2 * (2 << 20),
             qPrintable(QStringLiteral("%1 bytes more in use after %2 replies").arg(growth).arg(replies)));
}

void tst_Frames::decodingsShareNothing()
{
    ___genericlist full;
    for (int i = 0; i < 3; ++i) {
        ___generic *entry = full.add_entry();
        entry->add_s("entry " + std::to_string(i));
        entry->add_i32(i);
        entry->add_gl()->add_entry()->add_s("nested");
    }
    ___string text;
    // A short text may be stored inside the string object itself. This one needs memory of its
    // own, which is what a reused message might show again by mistake.
    text.set_value("a text long enough to live outside the string object");
    const QByteArray fullBody = body(6006, {record(full), record(text)});
    // The same list cut short inside its second entry, and a record without its text.
    const QByteArray cut = record(full).left(record(full).size() / 2);
    const QByteArray shortBody = body(6006, {cut, QByteArray()});
    QCOMPARE(shortBody.size() < fullBody.size(), true);

    // Runs before and after the short body, so that reused memory is first filled with contents
    // that could show through, and later overwritten under the kept copy. A failed check leaves
    // only the lambda, but the test still counts as failed.
    auto decodeFull = [&] {
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), encryptedBody(fullBody));
        std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(0)));
        std::unique_ptr<String> value(take<String>(message.parameter<QString>(1)));
        QCOMPARE(message.bytes(), fullBody);
        QCOMPARE(list->value().size(), 3);
        QCOMPARE(list->value().at(2)->gl().at(0)->value().at(0)->s(), QStringList{QStringLiteral("nested")});
        QCOMPARE(value->value(), QString::fromStdString(text.value()));
    };
    decodeFull();
    // Lives outside the block so that it outlasts the message it is copied from.
    QByteArray keptBody;
    {
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), encryptedBody(shortBody));
        QCOMPARE(message.bytes(), shortBody);
        std::unique_ptr<GenericList> list(take<GenericList>(message.parameter<GenericList>(0)));
        std::unique_ptr<String> value(take<String>(message.parameter<QString>(1)));
        QCOMPARE(list->value().size(), 2);
        QCOMPARE(list->value().at(0)->s(), QStringList{QStringLiteral("entry 0")});
        QVERIFY(value->value().isEmpty());
        keptBody = message.bytes();
    }
    // A copy taken from an earlier message keeps its bytes.
    decodeFull();
    QCOMPARE(keptBody, shortBody);

    // A thread decodes with memory of its own and leaves none behind.
    QByteArray decodedInThread;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), encryptedBody(fullBody));
        std::unique_ptr<Base> list(message.parameter<GenericList>(0));
        decodedInThread = message.bytes();
    }));
    thread->start();
    QVERIFY(thread->wait(30000));
    // Read only after wait has returned, when the thread no longer writes to it.
    QCOMPARE(decodedInThread, fullBody);
}

// What a thread destroys last may still decode and build messages, after the
// memory the thread kept for reuse is gone.
void tst_Frames::decodingAsAThreadEnds()
{
    // The flag is global, so it is cleared first; a value left from an earlier run would hide a
    // destructor that never ran.
    decodedAtExit = false;
    // Joined, a thread has destroyed its thread-local objects too.
    std::thread thread([] {
        // Made before the thread keeps anything, so destroyed after it.
        thread_local DecodesAtExit atExit;
        (void)atExit;
        // This decoding and the Parameters below make the thread set up its reusable memory after
        // atExit exists. Thread-local objects are destroyed in reverse order, so moving these
        // lines above atExit would turn the order round and the test would no longer reach the
        // case.
        Message message;
        message.fromEncryptedBytes(baseCodeTable(), encryptedBody(body(7001, {QByteArray::fromHex("0a0178")})));
        std::unique_ptr<Base> value(message.parameter<QString>(0));
        Parameters parameters;
        parameters.append(new String(QStringLiteral("kept")));
    });
    thread.join();
    QVERIFY(decodedAtExit);
}

void tst_Frames::arbitraryBodiesAreSafe()
{
    // A fixed seed makes a failing round come up again on the next run with the same library.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 96);
    // Most random records lack their required field; the runtime would say so
    // on standard error thousands of times.
    google::protobuf::LogHandler *previous = google::protobuf::SetLogHandler(nullptr);

    for (int round = 0; round < 4000; ++round) {
        // Sizes start at 0, so bodies too short to hold even a type are among them.
        QByteArray bytes(length(random), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(byte(random));
        // Every other body gets a plausible record length so that the
        // protobuf parser sees random records too.
        if (round % 2 && bytes.size() >= 8)
            qToLittleEndian<qint32>(bytes.size() - 8, bytes.data() + 4);

        Message message;
        message.fromEncryptedBytes(baseCodeTable(), bytes);
        // Random contents have no expected values, so only the size is compared: decoding keeps
        // every byte, whether or not the records make sense.
        QCOMPARE(message.bytes().size(), bytes.size());
        // Asks for each type at an index before the first record and at the first three, with no
        // regard to what the record holds. The results belong to the caller, and deleting a null
        // would do nothing.
        for (int index = -1; index < 3; ++index) {
            delete message.parameter<int>(index);
            delete message.parameter<bool>(index);
            delete message.parameter<QString>(index);
            delete message.parameter<qint64>(index);
            delete message.parameter<Generic>(index);
            delete message.parameter<GenericList>(index);
        }
    }
    google::protobuf::SetLogHandler(previous);
}

void tst_Frames::propertiesAndParameterReplacement()
{
    Message message;
    QCOMPARE(message.reply(), 1);
    QCOMPARE(message.timeout(), 0);
    QVERIFY(!message.parent());

    // Properties are set by name through Qt's meta-object system, which returns false for a name
    // that is not declared or a value that cannot be converted.
    QVERIFY(message.setProperty("c2sType", QVariant::fromValue(Enums::C2SSoftwareList)));
    QCOMPARE(message.c2sType(), Enums::C2SSoftwareList);
    QVERIFY(message.setProperty("timeout", 5000));
    QCOMPARE(message.property("timeout").toInt(), 5000);

    QPointer<Parameters> original = message.parameters();
    QCOMPARE(original->parent(), &message);
    auto *replacement = new Parameters;
    message.setParameters(replacement);
    // Passing null changes nothing, so a message keeps the Parameters it was last given.
    message.setParameters(nullptr);
    QCOMPARE(message.parameters(), replacement);
    QCOMPARE(replacement->parent(), &message);
    // The replaced Parameters still exist right after the switch, so a caller holding the old
    // pointer can finish with it. Their deletion waits as a posted event, and since no event loop
    // runs in a test, the event has to be sent by hand.
    QVERIFY(!original.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(original.isNull());
    QCOMPARE(message.property("parameters").value<Parameters *>(), replacement);
}

// Supplies a main with a QCoreApplication and no GUI, which sending the posted events needs. The
// moc file is included because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_Frames)
#include "tst_frames.moc"
