/*
 * Pins down the wire format of the records, from the layout of the schema to the exact bytes
 * written and accepted. Records filled through the generated setters are compared as hex, and
 * hand-written hex is parsed to show what the runtime takes, refuses or preserves. As a check from
 * outside the process, decodedByProtoc pipes serialized records into the protoc program and
 * compares the text it prints. The build has to define ZPCORE_PROTOC and ZPCORE_PROTO_DIR as
 * string literals.
 */
#include <zpcore/model/pbmessage.h>

#include <google/protobuf/descriptor.pb.h>

#include <QtTest/QtTest>

#include <memory>

namespace {

QByteArray serialized(const google::protobuf::Message &message)
{
    // The partial form skips the check for required fields, so a record whose value was never set
    // can still be written, as zero bytes.
    const std::string bytes = message.SerializePartialAsString();
    // The length is passed on because records contain zero bytes, as in 08 00, and a C string
    // would end there.
    return QByteArray(bytes.data(), int(bytes.size()));
}

template <typename Record>
bool parse(Record &record, const QByteArray &bytes)
{
    // Parsing clears the record first and gives false when a required field is missing. Fields
    // read before an error stay in the record.
    return record.ParseFromArray(bytes.constData(), bytes.size());
}

// Nests ___generic -> gl -> entry -> ___generic ... depth times, by hand, so
// that the bytes exist without the runtime having built them.
QByteArray nestedGeneric(int levels)
{
    QByteArray inner;
    // Works from the innermost message outwards, each pass putting a tag and a length in front of
    // what exists so far. With levels = 2, the first pass gives 0a 00 and the second 42 02 0a 00.
    // The parity is counted from the outside, so the outermost tag is 0x42 for any depth.
    for (int i = 0; i < levels; ++i) {
        // From the outside in: gl of a generic, entry of a list, gl, entry...
        const char tag = ((levels - 1 - i) % 2 == 0) ? char(0x42) : char(0x0A);
        QByteArray length;
        quint64 n = quint64(inner.size());
        // Writes the length as a varint: seven bits per byte, lowest group first, with the high
        // bit set while more follow. The 65th pass wraps 128 bytes, which gives 80 01. The loop
        // runs at least once, so an empty inner message still gets its length byte 00.
        do {
            char byte = char(n & 0x7F);
            n >>= 7;
            if (n)
                byte = char(byte | 0x80);
            length.append(byte);
        } while (n);
        inner = tag + length + inner;
    }
    return inner;
}

} // namespace

class tst_WireSchema : public QObject
{
    Q_OBJECT

private slots:
    void schemaShape();
    void singleValueEncodings_data();
    void singleValueEncodings();
    void genericEncodings();
    void parsingRules();
    void nestingLimit();
    void decodedByProtoc_data();
    void decodedByProtoc();
};

void tst_WireSchema::schemaShape()
{
    const google::protobuf::FileDescriptor *file = ___generic::descriptor()->file();
    QCOMPARE(QByteArray::fromStdString(file->name()), QByteArray("pbmessage.proto"));
    QVERIFY(file->package().empty());

    // Descriptors keep the order of declaration, so moving a message within the schema fails here
    // just as renaming one does.
    const QList<QByteArray> order = {"___stringlist", "___int32list", "___int64list", "___floatlist",
                                     "___doublelist", "___boollist", "___string", "___int32",
                                     "___int64", "___float", "___double", "___bool",
                                     "___generic", "___genericlist"};
    QCOMPARE(file->message_type_count(), order.size());
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(QByteArray::fromStdString(file->message_type(i)->full_name()), order.at(i));

    // The serialized file descriptor of exactly this schema.
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    // The size also reacts to changes the list of names cannot show, such as a field added to one
    // of the messages.
    QCOMPARE(int(proto.ByteSizeLong()), 551);

    // nestedGeneric() relies on these two numbers: a tag is the field number shifted left by three
    // plus the wire type, so 8 gives 0x42 and 1 gives 0x0A with wire type 2.
    QCOMPARE(___generic::kGlFieldNumber, 8);
    QCOMPARE(___genericlist::kEntryFieldNumber, 1);
}

void tst_WireSchema::singleValueEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    auto int32 = [](int v) { ___int32 m; m.set_value(v); return serialized(m); };
    auto int64 = [](qint64 v) { ___int64 m; m.set_value(v); return serialized(m); };
    auto boolean = [](bool v) { ___bool m; m.set_value(v); return serialized(m); };
    auto text = [](const char *v) { ___string m; m.set_value(v); return serialized(m); };

    // 08 is field 1 as a varint. 150 is split into its low seven bits, 0x16, sent as 96 with the
    // continuation bit, and a remaining 1, sent as 01.
    QTest::newRow("int32 150") << int32(150) << QByteArray::fromHex("089601");
    // A value set to zero is still written. That keeps it apart from a value never set, which the
    // last row shows as no bytes.
    QTest::newRow("int32 0") << int32(0) << QByteArray::fromHex("0800");
    // Negative numbers are widened to 64 bits first, so they take ten bytes after the tag,
    // whatever their size.
    QTest::newRow("int32 -1 sign-extended") << int32(-1) << QByteArray::fromHex("08ffffffffffffffffff01");
    QTest::newRow("int64 150") << int64(150) << QByteArray::fromHex("089601");
    QTest::newRow("bool true") << boolean(true) << QByteArray::fromHex("0801");
    QTest::newRow("bool false") << boolean(false) << QByteArray::fromHex("0800");
    QTest::newRow("string abc") << text("abc") << QByteArray::fromHex("0a03616263");
    QTest::newRow("string empty but set") << text("") << QByteArray::fromHex("0a00");
    ___float f; f.set_value(1.0f);
    // Floats and doubles have a fixed width and go out lowest byte first: 1.0f is 0x3f800000 and
    // becomes 00 00 80 3f.
    QTest::newRow("float 1.0") << serialized(f) << QByteArray::fromHex("0d0000803f");
    ___double d; d.set_value(1.0);
    QTest::newRow("double 1.0") << serialized(d) << QByteArray::fromHex("09000000000000f03f");
    QTest::newRow("unset value writes nothing") << serialized(___int32()) << QByteArray();
}

void tst_WireSchema::singleValueEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(bytes.toHex(' '), expected.toHex(' '));
}

void tst_WireSchema::genericEncodings()
{
    ___generic generic;
    generic.add_s("x");
    generic.add_b(true);
    generic.add_i32(1);
    generic.add_i32(2);
    // Fields are written in order of their numbers, and each number in i32 carries its own tag 18.
    // The packed form would be 1a 02 01 02.
    QCOMPARE(serialized(generic).toHex(' '), QByteArray("0a 01 78 10 01 18 01 18 02"));

    QCOMPARE(serialized(___generic()), QByteArray());
    QCOMPARE(serialized(___genericlist()), QByteArray());

    ___genericlist list;
    list.add_entry();
    // An entry with no content still costs a tag and a zero length, so the number of entries
    // survives.
    QCOMPARE(serialized(list).toHex(' '), QByteArray("0a 00"));
    ___generic holder;
    *holder.add_gl() = list;
    QCOMPARE(serialized(holder).toHex(' '), QByteArray("42 02 0a 00"));
}

void tst_WireSchema::parsingRules()
{
    // Packed input is accepted and written back unpacked.
    ___generic packed;
    // 1a is field 3 with a length, here two bytes holding 1 and 2.
    QVERIFY(parse(packed, QByteArray::fromHex("1a020102")));
    QCOMPARE(packed.i32_size(), 2);
    QCOMPARE(serialized(packed).toHex(' '), QByteArray("18 01 18 02"));

    // Unknown fields survive a round trip.
    ___int32 withUnknown;
    // 10 07 is field 2 with the value 7, which ___int32 does not declare.
    QVERIFY(parse(withUnknown, QByteArray::fromHex("08051007")));
    QCOMPARE(withUnknown.value(), 5);
    QCOMPARE(serialized(withUnknown).toHex(' '), QByteArray("08 05 10 07"));

    // Required field missing, truncated varint, zero tag before the end.
    ___int32 empty;
    QVERIFY(!parse(empty, QByteArray()));
    QCOMPARE(empty.value(), 0);
    ___int32 truncated;
    QVERIFY(!parse(truncated, QByteArray::fromHex("08")));
    ___int32 zeroTag;
    QVERIFY(!parse(zeroTag, QByteArray::fromHex("080500")));
    // The 5 was read before the zero tag stopped the parser, and a failed parse does not undo it.
    // A caller must go by the result and not by the fields.
    QCOMPARE(zeroTag.value(), 5);
    ___string wrongWireType;
    // Field 1 arrives as a varint where a string needs a length, so it does not count as the
    // value, which is then missing.
    QVERIFY(!parse(wrongWireType, QByteArray::fromHex("0801")));

    // Split runs of one repeated field collect in order.
    ___generic split;
    // The bytes hold i32 = 1, then s = "x", then i32 = 2. Writing them back groups the fields by
    // number.
    QVERIFY(parse(split, QByteArray::fromHex("18010a01781802")));
    QCOMPARE(split.i32_size(), 2);
    QCOMPARE(split.i32(1), 2);
    QCOMPARE(serialized(split).toHex(' '), QByteArray("0a 01 78 18 01 18 02"));

    // A record carries no type.
    ___bool asBool;
    ___int32 asInt;
    // The same two bytes parse as either type, so the reader has to know which record to expect.
    QVERIFY(parse(asBool, QByteArray::fromHex("0801")));
    QVERIFY(parse(asInt, QByteArray::fromHex("0801")));
    QCOMPARE(asBool.value(), true);
    QCOMPARE(asInt.value(), 1);

    // Zero bytes are a valid empty generic record.
    ___generic none;
    QVERIFY(parse(none, QByteArray()));
    ___genericlist noneList;
    QVERIFY(parse(noneList, QByteArray()));
}

void tst_WireSchema::nestingLimit()
{
    ___generic shallow;
    // Each level costs one step of protobuf's default recursion limit of 100, and the outermost
    // record is not counted, so 100 levels pass and 101 fail.
    QVERIFY(parse(shallow, nestedGeneric(100)));
    ___generic deep;
    QVERIFY(!parse(deep, nestedGeneric(101)));
}

void tst_WireSchema::decodedByProtoc_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("expected");

    ___generic generic;
    generic.add_s("Zepharo");
    // protoc prints bytes outside ASCII as octal escapes, so e4 b8 ad shows up in the expected
    // text as \344\270\255.
    generic.add_s("\xe4\xb8\xad\xe6\x96\x87");
    generic.add_b(false);
    generic.add_i32(-7);
    generic.add_i64(639330930152500000LL);
    generic.add_d(2.5);
    generic.add_f(0.5f);
    // Both add calls return pointers into the outer record, which keeps ownership of what they
    // point to.
    ___generic *nestedEntry = generic.add_gl()->add_entry();
    nestedEntry->add_s("inner");
    QTest::newRow("generic with every field") << QByteArray("___generic") << serialized(generic)
                                              << QStringLiteral(
                                                     "s: \"Zepharo\"\n"
                                                     "s: \"\\344\\270\\255\\346\\226\\207\"\n"
                                                     "b: false\n"
                                                     "i32: -7\n"
                                                     "i64: 639330930152500000\n"
                                                     "d: 2.5\n"
                                                     "f: 0.5\n"
                                                     "gl {\n"
                                                     "  entry {\n"
                                                     "    s: \"inner\"\n"
                                                     "  }\n"
                                                     "}\n");

    ___string text;
    text.set_value("abc");
    QTest::newRow("string") << QByteArray("___string") << serialized(text) << QStringLiteral("value: \"abc\"\n");
    ___int32 number;
    number.set_value(-1);
    QTest::newRow("negative int32") << QByteArray("___int32") << serialized(number) << QStringLiteral("value: -1\n");
}

void tst_WireSchema::decodedByProtoc()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, record);
    QFETCH(QString, expected);

    QProcess protoc;
    // protoc reads the binary record from standard input and prints its fields as text. The bytes
    // do not name their type, so it has to be given by --decode.
    protoc.start(QStringLiteral(ZPCORE_PROTOC), {QStringLiteral("--proto_path=" ZPCORE_PROTO_DIR),
                                                 QStringLiteral("--decode=") + QString::fromLatin1(type),
                                                 QStringLiteral("pbmessage.proto")});
    QVERIFY2(protoc.waitForStarted(), qPrintable(protoc.errorString()));
    protoc.write(record);
    // protoc reads until the end of its input. Without this it would keep waiting, and the wait
    // below would time out.
    protoc.closeWriteChannel();
    QVERIFY(protoc.waitForFinished(30000));
    QCOMPARE(protoc.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(protoc.readAllStandardOutput()), expected);
}

QTEST_GUILESS_MAIN(tst_WireSchema)
#include "tst_wireschema.moc"
