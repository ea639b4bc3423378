/*
 * Table-driven QtTest cases check both directions of Json: parse() from text to QVariant, and
 * stringify() from QVariant to text. A slot ending in _data fills a table, and the slot of the
 * same name without that ending then runs once for every row. Parsed values are compared through
 * describe(), so a wrong type fails just as a wrong value does, while written text is compared
 * character by character. The last two pairs chain both calls: roundTrip() demands the same types
 * back, and numberReadsBackTheSameValue() demands only the same number.
 */
#include <zpcore/core/json.h>

#include <QtCore/QDate>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

#include <limits>

using ZPCore::Json;

namespace {

// Spells out a value tree with the type of every node, so that an int and a
// qlonglong of the same number, or a null and an empty string, differ.
QString describe(const QVariant &value)
{
    // Json null and a failed parse both end up here, so at the top level the two look alike.
    // Inside a container the null still shows, as in [invalid] or {a=invalid}.
    if (!value.isValid())
        return QStringLiteral("invalid");
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        QStringList entries;
        const QVariantMap map = value.toMap();
        // QVariantMap iterates in key order, so the order in which entries were inserted never
        // affects the text.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            entries << it.key() + QLatin1Char('=') + describe(it.value());
        return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        QStringList items;
        for (const QVariant &item : value.toList())
            items << describe(item);
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::Double:
        // 17 significant digits tell any two different doubles apart: 0.1 + 0.2 gives
        // 0.30000000000000004, while 0.3 gives 0.29999999999999999.
        return QStringLiteral("double:") + QString::number(value.toDouble(), 'g', 17);
    case QMetaType::QString:
        // QString's == treats a null and an empty string as equal, so the null state has to be
        // spelled out to be compared.
        return value.toString().isNull() ? QStringLiteral("QString:<null>")
                                         : QStringLiteral("QString:\"") + value.toString() + QLatin1Char('"');
    default:
        // The type name comes first, so 12 gives int:12 or qlonglong:12. A type without a
        // conversion to QString shows its name alone, and two different values of it would look
        // the same.
        return QString::fromLatin1(value.typeName()) + QLatin1Char(':') + value.toString();
    }
}

// Builds a map from nested braces, with plain literals turning into QVariants: {{"a", 1}} holds an
// int and {{"a", "x"}} a QString. If a key is listed twice, the later entry replaces the earlier
// one.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries)
{
    QVariantMap result;
    for (const auto &entry : entries)
        result.insert(entry.first, entry.second);
    return result;
}

QString nested(int depth, const QString &open, const QString &close)
{
    // All openers come first, then all closers: depth 2 with brackets gives [[]]. The innermost
    // pair stays empty, so with an opener such as {"a": the last key has no value.
    return open.repeated(depth) + close.repeated(depth);
}

} // namespace

// QtTest finds tests through the meta-object, so a new test has to be declared as a private slot
// here, and its table needs the same name plus _data. The object holds no data, so no test depends
// on another having run.
class tst_Json : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseNestedAtTheLimit();
    void parseNestedTooDeep_data();
    void parseNestedTooDeep();
    void stringify_data();
    void stringify();
    void roundTrip_data();
    void roundTrip();
    void numberReadsBackTheSameValue_data();
    void numberReadsBackTheSameValue();
};

void tst_Json::parse_data()
{
    // Column names and types must match the QFETCH lines in parse(), because they are looked up by
    // name at run time and not checked by the compiler.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");

    const QVariant invalid;

    QTest::newRow("empty text") << QString() << invalid;
    QTest::newRow("white space only") << QStringLiteral(" \t\r\n ") << invalid;
    // No-break space and em space are not white space in the JSON standard, yet they are expected
    // to be skipped before a value.
    QTest::newRow("unicode white space before a value") << QStringLiteral("\u00a0\u2003[1]")
                                                        << QVariant(QVariantList{1});

    // Objects
    QTest::newRow("object") << QStringLiteral(R"({"b": "x", "a": 1})")
                            << QVariant(map({{"a", 1}, {"b", "x"}}));
    QTest::newRow("empty object") << QStringLiteral("{}") << QVariant(QVariantMap());
    QTest::newRow("repeated key keeps the last value") << QStringLiteral(R"({"a":1,"a":2})")
                                                       << QVariant(map({{"a", 2}}));
    QTest::newRow("key without value is dropped") << QStringLiteral(R"({"a":1,"b"})")
                                                  << QVariant(map({{"a", 1}}));
    // A value in the place of a key fails the whole text, unlike the stray letters before a value
    // further down, which are skipped.
    QTest::newRow("value without key is an error") << QStringLiteral(R"({1})") << invalid;
    QTest::newRow("object value without key is an error") << QStringLiteral(R"({"a":1,[2]})") << invalid;
    QTest::newRow("colons and commas are optional") << QStringLiteral(R"({"a" 1 "b" "c"})")
                                                    << QVariant(map({{"a", 1}, {"b", "c"}}));
    QTest::newRow("extra colons and commas are ignored") << QStringLiteral(R"({,,"a"::,1,,})")
                                                         << QVariant(map({{"a", 1}}));
    // The key must survive with an invalid value: {a=invalid} is a different result from the empty
    // map {}.
    QTest::newRow("null value keeps its key") << QStringLiteral(R"({"a":null})")
                                              << QVariant(map({{"a", QVariant()}}));
    QTest::newRow("stray characters before a value are skipped") << QStringLiteral(R"({"a": abc 5})")
                                                                  << QVariant(map({{"a", 5}}));
    QTest::newRow("object ends early") << QStringLiteral(R"({"a":1)") << invalid;
    QTest::newRow("object ends after key") << QStringLiteral(R"({"a":)") << invalid;
    QTest::newRow("nested") << QStringLiteral(R"({"a":[{"b":[true,false,null]},{}],"c":{"d":-1}})")
                            << QVariant(map({{"a", QVariantList{map({{"b", QVariantList{true, false, QVariant()}}}),
                                                                QVariantMap()}},
                                             {"c", map({{"d", -1}})}}));

    // Arrays
    QTest::newRow("array") << QStringLiteral("[1,\"a\",true]") << QVariant(QVariantList{1, "a", true});
    QTest::newRow("empty array") << QStringLiteral("[ ]") << QVariant(QVariantList());
    QTest::newRow("elements separated by blanks") << QStringLiteral("[1 2\t3\n4]")
                                                  << QVariant(QVariantList{1, 2, 3, 4});
    QTest::newRow("extra commas") << QStringLiteral("[,,1,,2,]") << QVariant(QVariantList{1, 2});
    // An unclosed container gives an invalid value as a whole; the elements already read are not
    // handed back.
    QTest::newRow("unclosed array ending in a number") << QStringLiteral("[1, 2") << invalid;
    QTest::newRow("unclosed array ending in a comma") << QStringLiteral("[1, ") << invalid;
    QTest::newRow("only an opening bracket") << QStringLiteral("[") << invalid;
    // After the x a value is still awaited, so the bracket is passed over and the text ends with
    // the array open. In [x1] of the next row, the 1 is that value and the bracket closes the
    // array as usual.
    QTest::newRow("stray character swallows the bracket") << QStringLiteral("[x]") << invalid;
    QTest::newRow("stray character before a number") << QStringLiteral("[x1]") << QVariant(QVariantList{1});
    // The inner list is wrapped in QVariant because a list braced around a single list can be
    // taken as a copy of it, which would lose one level of nesting.
    QTest::newRow("arrays in arrays") << QStringLiteral("[[],[[1]]]")
                                      << QVariant(QVariantList{QVariantList(), QVariantList{QVariant(QVariantList{1})}});

    // Strings
    QTest::newRow("string") << QStringLiteral(R"("a b")") << QVariant(QStringLiteral("a b"));
    // The result must be empty but not null, since stringify() writes a null string as null and
    // not as a pair of quotes.
    QTest::newRow("empty string") << QStringLiteral(R"("")") << QVariant(QStringLiteral(""));
    QTest::newRow("empty string in a list") << QStringLiteral(R"(["",""])")
                                            << QVariant(QVariantList{QStringLiteral(""), QStringLiteral("")});
    QTest::newRow("empty key and value") << QStringLiteral(R"({"":""})")
                                         << QVariant(map({{QStringLiteral(""), QStringLiteral("")}}));
    QTest::newRow("white space kept") << QStringLiteral("\" \t\n\"") << QVariant(QStringLiteral(" \t\n"));
    // An unknown escape loses its backslash and keeps the character, so \q becomes q.
    QTest::newRow("escapes") << QStringLiteral(R"("\b\f\n\r\t\"\\\/\q")")
                             << QVariant(QStringLiteral("\b\f\n\r\t\"\\/q"));
    QTest::newRow("unicode escape") << QStringLiteral(R"("\u0041\u00e9\u4E2D")")
                                    << QVariant(QStringLiteral("A\u00e9\u4e2d"));
    // One escape gives one UTF-16 unit, and half a surrogate pair is kept without its partner.
    QTest::newRow("unicode escape of a surrogate half") << QStringLiteral(R"("\uD83D")")
                                                        << QVariant(QString(QChar(0xd83d)));
    QTest::newRow("unicode escape with invalid digits") << QStringLiteral(R"("a\u00G1b")")
                                                        << QVariant(QStringLiteral("ab"));
    // A number conversion that accepts a leading plus would read +041 as 0x41 and give aAb; the
    // sign has to make the escape invalid instead.
    QTest::newRow("unicode escape with a sign") << QStringLiteral(R"("a\u+041b")")
                                                << QVariant(QStringLiteral("ab"));
    // The four characters taken here are "12b, quote included. That quote therefore does not end
    // the string, which runs on to the one after "more".
    QTest::newRow("unicode escape takes a quote as a digit") << QStringLiteral(R"(["a\u"12b and more", 1])")
                                                             << QVariant(QVariantList{"a and more", 1});
    QTest::newRow("non-ASCII taken as it stands") << QStringLiteral("\"\u00e9\u4e2d\"")
                                                  << QVariant(QStringLiteral("\u00e9\u4e2d"));
    QTest::newRow("unclosed string") << QStringLiteral(R"("abc)") << invalid;
    QTest::newRow("string ends in a backslash") << QStringLiteral(R"("abc\)") << invalid;
    QTest::newRow("string ends inside a unicode escape") << QStringLiteral(R"("\u12")") << invalid;

    // Literals and numbers
    QTest::newRow("true") << QStringLiteral("true") << QVariant(true);
    QTest::newRow("false") << QStringLiteral("false") << QVariant(false);
    QTest::newRow("null") << QStringLiteral("null") << invalid;
    // The first letter decides the literal and its length: t and n take four characters, f takes
    // five, whatever the others are.
    QTest::newRow("misspelt literals") << QStringLiteral("[trux,fals3,nuLL]")
                                       << QVariant(QVariantList{true, false, QVariant()});
    QTest::newRow("short literal at the end") << QStringLiteral("t") << QVariant(true);
    // The n takes four characters, nul and the bracket, so nothing is left to close the array.
    QTest::newRow("short literal swallows the bracket") << QStringLiteral("[nul]") << invalid;
    QTest::newRow("int") << QStringLiteral("12") << QVariant(12);
    QTest::newRow("negative int") << QStringLiteral("-12") << QVariant(-12);
    QTest::newRow("leading zeros") << QStringLiteral("007") << QVariant(7);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not be an int expression.
    QTest::newRow("smallest int") << QStringLiteral("-2147483648") << QVariant(int(-2147483647 - 1));
    // Integers are int as long as they fit and qlonglong from the first value beyond, here 2^31.
    // Code that checks the type of a parsed number sees this switch.
    QTest::newRow("beyond int") << QStringLiteral("2147483648") << QVariant(qlonglong(2147483648LL));
    QTest::newRow("below int") << QStringLiteral("-2147483649") << QVariant(qlonglong(-2147483649LL));
    QTest::newRow("largest qlonglong") << QStringLiteral("9223372036854775807")
                                       << QVariant(std::numeric_limits<qlonglong>::max());
    QTest::newRow("smallest qlonglong") << QStringLiteral("-9223372036854775808")
                                        << QVariant(std::numeric_limits<qlonglong>::min());
    // One past the largest qlonglong. An integer that cannot be converted is expected as a
    // qlonglong 0, neither as an invalid value nor as a double; the two malformed rows below
    // follow the same rule.
    QTest::newRow("beyond qlonglong") << QStringLiteral("9223372036854775808") << QVariant(qlonglong(0));
    QTest::newRow("malformed integer") << QStringLiteral("1-2") << QVariant(qlonglong(0));
    QTest::newRow("minus alone") << QStringLiteral("-") << QVariant(qlonglong(0));
    QTest::newRow("decimal") << QStringLiteral("1.5") << QVariant(1.5);
    // A decimal point or an exponent makes the number a double even when its value is whole, so
    // 1e5 is not an int.
    QTest::newRow("exponent") << QStringLiteral("1e5") << QVariant(100000.0);
    QTest::newRow("signed exponent") << QStringLiteral("-2.5E-3") << QVariant(-0.0025);
    QTest::newRow("malformed decimal") << QStringLiteral("1.2.3") << QVariant(0.0);
    // The a ends the number 12 and is then skipped as a stray character, so 3 starts a new element
    // without any comma.
    QTest::newRow("number ends at a letter") << QStringLiteral("[12a3]") << QVariant(QVariantList{12, 3});
    QTest::newRow("only stray characters") << QStringLiteral("xyz") << invalid;

    // What follows the first value
    QTest::newRow("text after the value is ignored") << QStringLiteral("[1] ]]{") << QVariant(QVariantList{1});
    QTest::newRow("second value is ignored") << QStringLiteral("1 2") << QVariant(1);
}

void tst_Json::parse()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);

    // QVariant's own == may convert numbers before comparing, so an int 1 would match a qlonglong
    // 1. Comparing the descriptions rules that out.
    QCOMPARE(describe(Json::parse(text)), describe(expected));
}

void tst_Json::parseNestedAtTheLimit()
{
    QVariant level = Json::parse(nested(1024, QStringLiteral("["), QStringLiteral("]")));
    // Peels off 1023 of the 1024 levels, each of which must be a list of exactly one item. What
    // remains is the innermost, empty list.
    for (int depth = 1; depth < 1024; ++depth) {
        QCOMPARE(level.userType(), int(QMetaType::QVariantList));
        QCOMPARE(level.toList().size(), 1);
        // The size check above returns from the test on failure, so constFirst() is not reached
        // with an empty list, which it does not allow.
        level = level.toList().constFirst();
    }
    QCOMPARE(describe(level), QStringLiteral("[]"));
}

// Text nested far deeper than any real reply gives an invalid value instead
// of running the reader off the end of the stack.
void tst_Json::parseNestedTooDeep_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("arrays") << nested(100000, QStringLiteral("["), QStringLiteral("]"));
    // Objects need their own row, since a limit counted for arrays alone would let this text
    // recurse 100000 levels deep.
    QTest::newRow("objects") << nested(100000, QStringLiteral("{\"a\":"), QStringLiteral("}"));
    QTest::newRow("unclosed arrays") << QStringLiteral("[").repeated(100000);
    // Together with parseNestedAtTheLimit() this pins the boundary exactly: 1024 levels are read,
    // 1025 are refused.
    QTest::newRow("one level past the limit") << nested(1025, QStringLiteral("["), QStringLiteral("]"));
}

void tst_Json::parseNestedTooDeep()
{
    QFETCH(QString, text);
    QCOMPARE(describe(Json::parse(text)), QStringLiteral("invalid"));
}

void tst_Json::stringify_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("invalid") << QVariant() << QStringLiteral("null");
    QTest::newRow("null string") << QVariant(QString()) << QStringLiteral("null");
    QTest::newRow("empty string") << QVariant(QStringLiteral("")) << QStringLiteral(R"("")");
    QTest::newRow("true") << QVariant(true) << QStringLiteral("true");
    QTest::newRow("false") << QVariant(false) << QStringLiteral("false");
    QTest::newRow("int") << QVariant(-12) << QStringLiteral("-12");
    QTest::newRow("qlonglong") << QVariant(std::numeric_limits<qlonglong>::min())
                               << QStringLiteral("-9223372036854775808");
    // 4000000000 is above the int range; written through an int it would come out as -294967296.
    // The next row guards the 64-bit case, where a signed conversion would give -1.
    QTest::newRow("uint") << QVariant(4000000000u) << QStringLiteral("4000000000");
    QTest::newRow("qulonglong") << QVariant(std::numeric_limits<qulonglong>::max())
                                << QStringLiteral("18446744073709551615");
    QTest::newRow("double one million") << QVariant(1000000.0) << QStringLiteral("1e+06");
    QTest::newRow("double half") << QVariant(0.5) << QStringLiteral("0.5");
    QTest::newRow("double one hundred thousand") << QVariant(100000.0) << QStringLiteral("100000");
    // Six significant digits, the usual default for %g, would give 1.23457e+08 here and lose the
    // value.
    QTest::newRow("double of nine digits") << QVariant(123456789.0) << QStringLiteral("123456789");
    QTest::newRow("double beyond six digits") << QVariant(3.14159265) << QStringLiteral("3.14159265");
    QTest::newRow("double sum") << QVariant(0.1 + 0.2) << QStringLiteral("0.30000000000000004");
    QTest::newRow("double tiny") << QVariant(1.5e-7) << QStringLiteral("1.5e-07");
    // The exponent matters for reading back: as 21 plain digits the text would count as an integer
    // beyond qlonglong, which parse() turns into 0.
    QTest::newRow("double of 21 digits") << QVariant(-5.393510913738906e+20)
                                         << QStringLiteral("-5.393510913738906e+20");
    // JSON has no notation for NaN or the infinities, so they are written as null and read back as
    // an invalid value.
    QTest::newRow("double NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << QStringLiteral("null");
    QTest::newRow("double infinity") << QVariant(std::numeric_limits<double>::infinity()) << QStringLiteral("null");
    QTest::newRow("double minus infinity") << QVariant(-std::numeric_limits<double>::infinity())
                                           << QStringLiteral("null");
    QTest::newRow("non-finite in a map") << QVariant(map({{"a", qQNaN()}, {"b", 1.5}}))
                                         << QStringLiteral(R"({"a":null,"b":1.5})");
    QTest::newRow("map in key order") << QVariant(map({{"b", 1}, {"a", "x"}}))
                                      << QStringLiteral(R"({"a":"x","b":1})");
    QTest::newRow("empty map") << QVariant(QVariantMap()) << QStringLiteral("{}");
    QTest::newRow("map with null") << QVariant(map({{"a", QVariant()}})) << QStringLiteral(R"({"a":null})");
    QTest::newRow("empty list") << QVariant(QVariantList()) << QStringLiteral("[]");
    QTest::newRow("list of one string") << QVariant(QVariantList{"a"}) << QStringLiteral(R"(["a"])");
    QTest::newRow("nested list") << QVariant(QVariantList{1, QVariantList{true, QVariant()}, QVariantMap()})
                                 << QStringLiteral("[1,[true,null],{}]");
    QTest::newRow("string list") << QVariant(QStringList{"a", "b\"c"}) << QStringLiteral(R"(["a","b\"c"])");
    QTest::newRow("empty string list") << QVariant(QStringList()) << QStringLiteral("[]");
    // One entry only, because QHash has no defined order and a second key would make the expected
    // text unpredictable.
    QTest::newRow("hash") << QVariant(QVariantHash{{"k", 1}}) << QStringLiteral(R"({"k":1})");
    QTest::newRow("escaped characters") << QVariant(QStringLiteral("\b\f\n\r\t\"\\/"))
                                        << QStringLiteral(R"("\b\f\n\r\t\"\\\/")");
    QTest::newRow("other control characters") << QVariant(QString(QChar(0)) + QStringLiteral("\u0001\u000b\u001f"))
                                              << QStringLiteral(R"("\u0000\u0001\u000b\u001f")");
    QTest::newRow("other characters unchanged") << QVariant(QStringLiteral(" \u007f\u00e9\u4e2d"))
                                                << QStringLiteral("\" \u007f\u00e9\u4e2d\"");
    QTest::newRow("date as text") << QVariant(QDate(2024, 1, 2)) << QStringLiteral(R"("2024-01-02")");
    QTest::newRow("byte array as text") << QVariant(QByteArray("a/b")) << QStringLiteral(R"("a\/b")");
    // QSize has no conversion to QString, and the expected text is a pair of quotes, unlike the
    // null written for a null string.
    QTest::newRow("type without text form") << QVariant(QSize(1, 2)) << QStringLiteral(R"("")");
}

void tst_Json::stringify()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(Json::stringify(value), expected);
}

void tst_Json::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");

    // The key holds special characters as well as the value, so escaping has to cover both.
    QTest::newRow("quote, backslash and slash") << QVariant(map({{"k\"\\/", "a\"b\\c/d"}}));
    QTest::newRow("control characters") << QVariant(map({{"t", "\b\f\n\r\t"}}));
    QTest::newRow("every control character")
            << QVariant(map({{"c", [] {
                                  QString all;
                                  // Starts at 0, a character that would end a plain C string
                                  // literal; appending QChars keeps it in the text.
                                  for (ushort c = 0; c < 0x20; ++c)
                                      all.append(QChar(c));
                                  return all;
                              }()}}));
    QTest::newRow("empty strings") << QVariant(map({{"", ""}, {"list", QVariantList{"", QVariantList{""}}}}));
    // Each of these is written with a point or an exponent and so comes back as a double. A whole
    // one such as 123456789.0 would return as an int and fail the type check, so it belongs in the
    // number test below.
    QTest::newRow("doubles") << QVariant(QVariantList{0.1 + 0.2, 1e-300, 5e-324, 1.7976931348623157e308, 1234567.5});
    // The shifted value, 1099511627776, is beyond int and stays a qlonglong. A small qlonglong
    // such as 5 would read back as int:5 and not match.
    QTest::newRow("tree") << QVariant(map({{"list", QVariantList{1, qlonglong(1) << 40, "x", false, QVariant()}},
                                           {"map", map({{"inner", QVariantList()}})},
                                           {"n", 2.5}}));
}

void tst_Json::roundTrip()
{
    QFETCH(QVariant, value);
    QCOMPARE(describe(Json::parse(Json::stringify(value))), describe(value));
}

// A double is written so that it reads back as the same number; a whole
// number without exponent reads back as an int or qlonglong of that value.
void tst_Json::numberReadsBackTheSameValue_data()
{
    QTest::addColumn<double>("number");

    QTest::newRow("one million") << 1000000.0;
    QTest::newRow("nine digits") << 123456789.0;
    QTest::newRow("seven digits") << 1234567.0;
    QTest::newRow("one tenth") << 0.1;
    QTest::newRow("sum with rounding error") << 0.1 + 0.2;
    QTest::newRow("two to the 53") << 9007199254740992.0;
    QTest::newRow("seventeen digits") << 12345678901234568.0;
    QTest::newRow("largest double") << std::numeric_limits<double>::max();
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min();
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min();
    QTest::newRow("negative") << -2.718281828459045;
    QTest::newRow("beyond the 64-bit integers") << -5.393510913738906e+20;
}

void tst_Json::numberReadsBackTheSameValue()
{
    QFETCH(double, number);
    const QVariant read = Json::parse(Json::stringify(number));
    // An invalid variant converts to 0.0, so this check separates text that could not be read from
    // text that gave the wrong number. On failure the message shows the written text.
    QVERIFY2(read.isValid(), qPrintable(Json::stringify(number)));
    // Exactly, not within QCOMPARE's tolerance for doubles.
    QVERIFY2(read.toDouble() == number, qPrintable(Json::stringify(number)));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_GUILESS_MAIN(tst_Json)
#include "tst_json.moc"
