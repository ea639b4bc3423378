#include "recordcost_p.h"

#include <zpcore/model/pbmessage.h>

#include "../support/replyframe.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/unknown_field_set.h>

#include <QtTest/QtTest>

#include <limits>
#include <memory>

using ZPModel::RecordKind;

Q_DECLARE_METATYPE(ZPModel::RecordKind)

namespace {

using ReplyFrame::varint;

QByteArray field(quint8 tag, const QByteArray &payload)
{
    return char(tag) + varint(payload.size()) + payload;
}

QByteArray emptyEntries(int count)
{
    return QByteArray::fromHex("0a00").repeated(count);
}

std::unique_ptr<google::protobuf::Message> wireMessage(RecordKind kind)
{
    if (kind == RecordKind::GenericList)
        return std::make_unique<___genericlist>();
    if (kind == RecordKind::Generic)
        return std::make_unique<___generic>();
    if (kind == RecordKind::Number)
        return std::make_unique<___int32>();
    return std::make_unique<___string>();
}

} // namespace

// The cost of a record is counted from its wire form as protobuf's parser
// reads it, before anything is made: never less than what protobuf's parse
// of it holds by protobuf's own figure, wherever that parse ends, and over
// the limit when what it makes is far beyond the record's size.
class tst_RecordCost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void costAsProtobufParses_data();
    void costAsProtobufParses();
    void unknownFieldsAsProtobufReads_data();
    void unknownFieldsAsProtobufReads();

private:
    google::protobuf::LogHandler *m_logHandler = nullptr;
};

void tst_RecordCost::initTestCase()
{
    // Records without their required field would be reported on standard error.
    m_logHandler = google::protobuf::SetLogHandler(nullptr);
}

void tst_RecordCost::cleanupTestCase()
{
    google::protobuf::SetLogHandler(m_logHandler);
}

void tst_RecordCost::costAsProtobufParses_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("overLimit");

    ___generic every;
    every.add_s("a name of some length, past what a string holds inside");
    every.add_b(true);
    every.add_i32(-5);
    every.add_i64(1 << 30);
    every.add_d(2.5);
    every.add_f(1.5f);
    every.add_g()->add_s("nested");
    every.add_gl()->add_entry()->add_i32(7);
    const QByteArray generic = QByteArray::fromStdString(every.SerializePartialAsString());
    QTest::newRow("a record of every field") << RecordKind::Generic << generic << false;
    QTest::newRow("a list of such records") << RecordKind::GenericList << field(0x0a, generic).repeated(20) << false;
    QTest::newRow("a text") << RecordKind::Text << field(0x0a, "some text") << false;
    QTest::newRow("unknown fields of every wire type")
        << RecordKind::Generic
        << QByteArray::fromHex("4801" "510102030405060708" "52027a7a" "5b" "6301" "64" "5c" "650a0b0c0d") << false;

    // A tag of five bytes whose value passes 32 bits: protobuf keeps its low
    // 32 bits (field 100, a number) and reads on.
    QTest::newRow("100,000 empty entries behind a tag past 32 bits")
        << RecordKind::GenericList << QByteArray::fromHex("a08680801000") + emptyEntries(100000) << true;
    QTest::newRow("a tag of five bytes that goes on") << RecordKind::GenericList
                                                      << QByteArray::fromHex("8080808080010a00") << false;
    // A nested length one byte past the data: protobuf parses what there is.
    const QByteArray list = field(0x42, emptyEntries(100000));
    QTest::newRow("100,000 empty entries in an entry one byte too long")
        << RecordKind::GenericList << char(0x0a) + varint(list.size() + 1) + list << true;
    QTest::newRow("an entry whose length passes its list's")
        << RecordKind::Generic << field(0x42, char(0x0a) + varint(8) + QByteArray::fromHex("0a00")) + QByteArray(8, '\x08')
        << false;
    // Texts whose length passes the data inside an entry that does too:
    // protobuf reserves room for them before it finds the bytes missing.
    QTest::newRow("a 60,000-byte text of 3 bytes in an entry too long")
        << RecordKind::GenericList << QByteArray::fromHex("0a8ab0060ae0d403616263") << false;
    QTest::newRow("a 40,000,000-byte text of 3 bytes in an entry too long")
        << RecordKind::GenericList << char(0x0a) + varint(1 << 30) + char(0x0a) + varint(40000000) + "abc" << true;
    QTest::newRow("a text past the end") << RecordKind::Text << QByteArray::fromHex("0a0f616263") << false;
    QTest::newRow("packed numbers past the end in an entry too long")
        << RecordKind::GenericList << char(0x0a) + varint(5000) + char(0x1a) + varint(4000) + QByteArray(40, '\x01')
        << false;
    QTest::newRow("packed doubles past the end in an entry too long")
        << RecordKind::GenericList << char(0x0a) + varint(5000) + char(0x2a) + varint(4000) + QByteArray(40, '\x01')
        << false;
    QTest::newRow("a packed varint running past its field")
        << RecordKind::Generic << QByteArray::fromHex("1a0201818101") << false;
    QTest::newRow("a number running past the end") << RecordKind::Generic << QByteArray::fromHex("0a00188080") << false;
    QTest::newRow("a tag running past the end") << RecordKind::Generic << QByteArray::fromHex("0a0088") << false;
    QTest::newRow("a double past the end") << RecordKind::Generic << QByteArray::fromHex("0a002901") << false;

    // protobuf's parser nests messages and groups 100 deep.
    for (int depth : {99, 100, 101}) {
        QTest::addRow("groups %d deep", depth)
            << RecordKind::Generic
            << QByteArray(depth, '\x4b') + QByteArray::fromHex("0801") + QByteArray(depth, '\x4c') << false;
        QByteArray nested = QByteArray::fromHex("0a0178");
        for (int i = 0; i < depth; ++i)
            nested = field(0x3a, nested);
        QTest::addRow("records %d deep", depth) << RecordKind::Generic << nested << false;
    }
}

void tst_RecordCost::costAsProtobufParses()
{
    QFETCH(RecordKind, kind);
    QFETCH(QByteArray, record);
    QFETCH(bool, overLimit);

    const qint64 unlimited = std::numeric_limits<qint64>::max();
    const ZPModel::RecordCost cost = ZPModel::recordCost(kind, record.constData(), record.size(), unlimited);
    const std::unique_ptr<google::protobuf::Message> message = wireMessage(kind);
    message->ParseFromArray(record.constData(), record.size());
    const qint64 held = qint64(message->SpaceUsedLong());
    QVERIFY2(cost.parsed >= held,
             qPrintable(QStringLiteral("counted %1 bytes, protobuf holds %2").arg(cost.parsed).arg(held)));
    QVERIFY(cost.made >= cost.parsed);

    const qint64 limit = ZPModel::recordCostLimit(record.size());
    QCOMPARE(cost.made > limit, overLimit);
    QCOMPARE(ZPModel::recordCost(kind, record.constData(), record.size(), limit).made > limit, overLimit);
}

// A record of one text or number holds no unknown field when it holds just
// its field 1 in the field's wire type: only then is its wire message kept
// for the next record.
void tst_RecordCost::unknownFieldsAsProtobufReads_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("unknown");

    QTest::newRow("a number") << RecordKind::Number << QByteArray::fromHex("0807") << false;
    QTest::newRow("a negative number") << RecordKind::Number << QByteArray::fromHex("08ffffffffffffffffff01") << false;
    QTest::newRow("a number given twice") << RecordKind::Number << QByteArray::fromHex("08070809") << false;
    QTest::newRow("a number sent as a text") << RecordKind::Number << field(0x0a, "abc") << true;
    QTest::newRow("a number and another field") << RecordKind::Number << QByteArray::fromHex("08071001") << true;
    QTest::newRow("a text") << RecordKind::Text << field(0x0a, "abc") << false;
    QTest::newRow("a text sent as a number") << RecordKind::Text << QByteArray::fromHex("0807") << true;
    QTest::newRow("a text and a group") << RecordKind::Text << field(0x0a, "abc") + QByteArray::fromHex("1314") << true;
}

void tst_RecordCost::unknownFieldsAsProtobufReads()
{
    QFETCH(RecordKind, kind);
    QFETCH(QByteArray, record);
    QFETCH(bool, unknown);

    const std::unique_ptr<google::protobuf::Message> message = wireMessage(kind);
    QVERIFY(message->ParseFromArray(record.constData(), record.size()) || unknown);
    QCOMPARE(!message->GetReflection()->GetUnknownFields(*message).empty(), unknown);
    const ZPModel::RecordCost cost =
            ZPModel::recordCost(kind, record.constData(), record.size(), std::numeric_limits<qint64>::max());
    QCOMPARE(cost.unknownFields > 0, unknown);
}

QTEST_GUILESS_MAIN(tst_RecordCost)
#include "tst_recordcost.moc"
