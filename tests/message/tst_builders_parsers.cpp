/*
 * Pins down the wire format of client requests and the objects made from server replies. On the
 * request side, table rows hold a factory call and the payload bytes it must give, and the test
 * puts the frame around them itself before comparing. On the reply side, small helpers serialise
 * hand-filled records, receive() turns them into a message, and the parser under test turns that
 * into a parameter list. Further tests look inside the parsed entities, at the choice of login
 * reader and at the ownership of the parsed objects. The helpers' numbers and texts are shared, so
 * changing one shifts expectations in several tests.
 */
#include "../support/logcapture.h"
#include "../support/probe.h"
#include "../support/replyframe.h"

#include <zpcore/core/corefuncs.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/s2cmessage.h>
#include <zpcore/model/appcategories.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/user.h>

#include <QtCore/QPointer>
#include <QtTest/QtTest>

using Builder = ZPModel::Message *(*)();
using Parser = ZPModel::Parameters *(*)(ZPModel::Message *);
// QTest stores table cells by metatype, so the function pointer types must be declared before
// addColumn() and QFETCH can use them.
Q_DECLARE_METATYPE(Builder)
Q_DECLARE_METATYPE(Parser)

namespace {

using namespace ReplyFrame;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The user that the profile and login tests expect: id 9, name "Ann", user name "ann", customer
// "Acme". The sixth text matters most, since only the web form of the login reads it as a
// password.
QByteArray userRecord()
{
    ___generic user;
    fill(&user, {9, 1}, {"Ann", "ann", "ann@example.org", "Sales", "Acme", "secret"});
    return record(user);
}

// Categories with two, one and no applications.
QByteArray catalogueRecord()
{
    ___genericlist catalogue;
    for (int category = 1; category <= 3; ++category) {
        ___generic *entry = catalogue.add_entry();
        fill(entry, {category}, {QStringLiteral("Category %1").arg(category)});
        // The nested list is added even for the third category, which then stays empty.
        ___genericlist *apps = entry->add_gl();
        // The bound 3 - category gives category 1 the applications 10 and 11, category 2 the
        // application 20, and category 3 none. The ownership test counts on these three
        // applications.
        for (int app = 0; app < 3 - category; ++app)
            fill(apps->add_entry(), {category * 10 + app, category}, {"App", "", "", ""});
    }
    return record(catalogue);
}

// The second number of an entry is its count, here three times its id, so that a reader mixing up
// the two would show: entry 2 must come back with count 6.
QByteArray softwareCategoriesRecord(int count)
{
    ___genericlist categories;
    for (int i = 1; i <= count; ++i)
        fill(categories.add_entry(), {i, i * 3}, {QStringLiteral("Category %1").arg(i)});
    return record(categories);
}

// Every package has the same content except for its id. The last argument holds the 64-bit
// numbers, and its second one, 1024, is what fileSize() must return.
QByteArray softwareListRecord(int count)
{
    ___genericlist packages;
    for (int i = 1; i <= count; ++i)
        fill(packages.add_entry(), {i, 1, 1}, {"Package", "", "", "", "", "", ""}, {0, 1024});
    return record(packages);
}

// Lists the run-time classes in order, stopping at the first null from at(). It therefore relies
// on at() returning null past the end, and its result also fixes the number of parameters.
QStringList classNames(const ZPModel::Parameters *parameters)
{
    QStringList names;
    for (int i = 0; parameters->at(i); ++i)
        names.append(QString::fromLatin1(parameters->at(i)->metaObject()->className()));
    return names;
}

// The client type of the test process itself is not set here, so the expected log line is worked
// out from the same setting that the parser goes by.
QString expectedLoginReader()
{
    return ZPCore::CoreFuncs::GetClientType() == ZPCore::Enums::WebClient
        ? QStringLiteral("web client parse generic")
        : QStringLiteral("normal client parse generic");
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, so the two
// names must stay in step.
class tst_BuildersParsers : public QObject
{
    Q_OBJECT

private slots:
    void builders_data();
    void builders();
    void loginVector();

    void parsers_data();
    void parsers();
    void parsedEntities();
    void loginParserLogsItsChoice();
    void loginByClientType_data();
    void loginByClientType();
    void parametersOwnWhatTheyHold();
};

// The records column holds bare payloads without their length prefix, which builders() adds. In
// these rows a request that expects no reply has timeout 0, and one that expects a reply has a
// positive timeout.
void tst_BuildersParsers::builders_data()
{
    QTest::addColumn<Builder>("builder");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QStringList>("classes");

    const QString text = QStringLiteral("ZPModel::String");
    const QString integer = QStringLiteral("ZPModel::Integer");

    // The rows use lambdas without captures because only those convert to a plain function
    // pointer. They also bind the arguments, so builders with different signatures fit one column.
    QTest::newRow("user logout")
        << Builder([] { return C2SMessage::User::logout(); }) << 2003 << 0 << 0
        << QList<QByteArray>{} << QStringList{};
    QTest::newRow("user profile")
        << Builder([] { return C2SMessage::User::profile(); }) << 2005 << 30000 << 1
        << QList<QByteArray>{} << QStringList{};
    // A text is written as 0a, its length and its bytes: "yz" gives 0a 02 79 7a.
    QTest::newRow("user client info")
        << Builder([] { return C2SMessage::User::clientInfo("x", "yz"); }) << 2010 << 0 << 0
        << QList<QByteArray>{hex("0a0178"), hex("0a02797a")} << QStringList{text, text};
    QTest::newRow("user validate")
        << Builder([] { return C2SMessage::User::validate("a", "b", "c"); }) << 2011 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a0162"), hex("0a0163")} << QStringList{text, text, text};
    // An empty text is still sent as a record of its own, 0a 00. Dropping it would change the
    // record count and the position of what follows.
    QTest::newRow("user login")
        << Builder([] { return C2SMessage::User::login("a", "b", ""); }) << 2012 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a0162"), hex("0a00")} << QStringList{text, text, text};
    // The extra number selects another message type, 2013 instead of 2011, even when it is 0. The
    // zero is written out as 08 00 and not left out as a default.
    QTest::newRow("user validate with a number")
        << Builder([] { return C2SMessage::User::validate("a", "b", "c", 0); }) << 2013 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a0162"), hex("0a0163"), hex("0800")}
        << QStringList{text, text, text, integer};
    // Numbers follow the byte 08 in groups of seven bits, lowest first, with the top bit set while
    // more follow. 150 is 22 + 1 * 128, so the bytes are 22 + 128 = 0x96, then 01.
    QTest::newRow("user login with a number")
        << Builder([] { return C2SMessage::User::login("a", "b", "", 150); }) << 2014 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a0162"), hex("0a00"), hex("089601")}
        << QStringList{text, text, text, integer};
    QTest::newRow("user validate by token")
        << Builder([] { return C2SMessage::User::validateByToken("a", "tok"); }) << 2018 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a03746f6b")} << QStringList{text, text};
    QTest::newRow("user virtual login")
        << Builder([] { return C2SMessage::User::virtualLogin("a", "b", "c"); }) << 2019 << 30000 << 1
        << QList<QByteArray>{hex("0a0161"), hex("0a0162"), hex("0a0163")} << QStringList{text, text, text};
    QTest::newRow("connection heartbeat")
        << Builder([] { return C2SMessage::Connection::heartbeat(); }) << 3001 << 0 << 0
        << QList<QByteArray>{} << QStringList{};
    QTest::newRow("connection init")
        << Builder([] { return C2SMessage::Connection::init(7); }) << 3002 << 30000 << 1
        << QList<QByteArray>{hex("0807")} << QStringList{integer};
    // The largest value of one byte already needs two here: 255 is 127 + 1 * 128, which gives ff
    // 01.
    QTest::newRow("connection init, offset 255")
        << Builder([] { return C2SMessage::Connection::init(255); }) << 3002 << 30000 << 1
        << QList<QByteArray>{hex("08ff01")} << QStringList{integer};
    QTest::newRow("wsus server")
        << Builder([] { return C2SMessage::Wsus::getServer(); }) << 4027 << 5000 << 1
        << QList<QByteArray>{} << QStringList{};
    QTest::newRow("application list")
        << Builder([] { return C2SMessage::App::list(); }) << 5001 << 5000 << 1
        << QList<QByteArray>{} << QStringList{};
    QTest::newRow("software categories")
        << Builder([] { return C2SMessage::Software::categoryList(); }) << 6005 << 5000 << 1
        << QList<QByteArray>{} << QStringList{};
    QTest::newRow("software list")
        << Builder([] { return C2SMessage::Software::list(); }) << 6006 << 30000 << 1
        << QList<QByteArray>{} << QStringList{};
    // The length counts UTF-8 bytes and not characters: one "é" is c3 a9, hence length 2.
    QTest::newRow("exchange begin")
        << Builder([] { return C2SMessage::Exchange::exchangeBegin(QStringLiteral("é")); }) << 7001 << 5000 << 1
        << QList<QByteArray>{hex("0a02c3a9")} << QStringList{text};
}

void tst_BuildersParsers::builders()
{
    QFETCH(Builder, builder);
    QFETCH(int, type);
    QFETCH(int, timeout);
    QFETCH(int, reply);
    QFETCH(QList<QByteArray>, records);
    QFETCH(QStringList, classes);

    // The builder hands over a message without a parent, as the next check confirms, so the test
    // must delete it. With a parent there would be two owners.
    const std::unique_ptr<ZPModel::Message> message(builder());
    QCOMPARE(message->parent(), nullptr);
    QCOMPARE(int(message->c2sType()), type);
    QCOMPARE(message->timeout(), timeout);
    QCOMPARE(message->reply(), reply);
    QCOMPARE(classNames(message->parameters()), classes);

    // A frame is the body length, then the type, then each record behind its own length. The body
    // length leaves out its own four bytes: init(7) has 4 for the type, 4 for the record length
    // and 2 for the record, so the frame starts with 10.
    QByteArray body = littleEndian(type);
    for (const QByteArray &entry : qAsConst(records))
        body += littleEndian(entry.size()) + entry;
    QCOMPARE(message->toBytes().toHex(), (littleEndian(body.size()) + body).toHex());
}

// One whole frame written out by hand, so that a mistake in littleEndian(), which builders() uses
// for its expectation, cannot hide the same mistake in the message. The first number is 0x18 = 24:
// 4 for the type, 7 for each of the two one-letter texts and 6 for the empty one.
void tst_BuildersParsers::loginVector()
{
    const std::unique_ptr<ZPModel::Message> message(C2SMessage::User::login("a", "b", ""));
    QCOMPARE(message->toBytes().toHex(' '),
             QByteArray("18 00 00 00 dc 07 00 00 03 00 00 00 0a 01 61 03 00 00 00 0a 01 62 02 00 00 00 0a 00"));
}

// Besides well-formed replies, the rows fix what short or mismatched ones give: the parameters are
// still created, with false, 0 or an empty text as value, so callers can index them without first
// counting records.
void tst_BuildersParsers::parsers_data()
{
    QTest::addColumn<Parser>("parser");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QByteArray>>("records");
    QTest::addColumn<QStringList>("classes");
    // The value property of each parameter; an invalid entry is an entity.
    QTest::addColumn<QVariantList>("values");

    const QString boolean = QStringLiteral("ZPModel::Boolean");
    const QString text = QStringLiteral("ZPModel::String");
    const QString integer = QStringLiteral("ZPModel::Integer");
    const QString user = QStringLiteral("ZPModel::User");
    const QVariant entity;
    using Records = QList<QByteArray>;

    QTest::newRow("profile")
        << Parser(S2CMessage::User::profile) << 2008 << Records{userRecord()} << QStringList{user}
        << QVariantList{entity};
    QTest::newRow("profile without a record")
        << Parser(S2CMessage::User::profile) << 2008 << Records{} << QStringList{user} << QVariantList{entity};
    QTest::newRow("validate")
        << Parser(S2CMessage::User::validate) << 2015 << Records{ReplyFrame::boolean(true), ReplyFrame::text("ok")}
        << QStringList{boolean, text} << QVariantList{true, "ok"};
    QTest::newRow("validate without records")
        << Parser(S2CMessage::User::validate) << 2015 << Records{} << QStringList{boolean, text}
        << QVariantList{false, ""};
    // A record of the wrong class does not stop the parser: the number 1 in the first place reads
    // as true, and the number 7 in the place of the text reads as an empty text.
    QTest::newRow("validate with records of another class")
        << Parser(S2CMessage::User::validate) << 2015
        << Records{ReplyFrame::integer(1), ReplyFrame::integer(7)} << QStringList{boolean, text}
        << QVariantList{true, ""};
    QTest::newRow("login refused")
        << Parser(S2CMessage::User::login) << 2016 << Records{ReplyFrame::boolean(false), ReplyFrame::text("no")}
        << QStringList{boolean, text} << QVariantList{false, "no"};
    // The boolean decides how far the login parser reads. After false it stops at the text, even
    // if a user and a token follow.
    QTest::newRow("login refused, further records unread")
        << Parser(S2CMessage::User::login) << 2016
        << Records{ReplyFrame::boolean(false), ReplyFrame::text("no"), userRecord(), ReplyFrame::text("t")}
        << QStringList{boolean, text} << QVariantList{false, "no"};
    QTest::newRow("login without records reads as refused")
        << Parser(S2CMessage::User::login) << 2016 << Records{} << QStringList{boolean, text}
        << QVariantList{false, ""};
    QTest::newRow("login accepted")
        << Parser(S2CMessage::User::login) << 2016
        << Records{ReplyFrame::boolean(true), ReplyFrame::text("welcome"), userRecord(), ReplyFrame::text("token")}
        << QStringList{boolean, text, user, text} << QVariantList{true, "welcome", entity, "token"};
    // After true there are four parameters whatever was received, so the user at index 2 and the
    // token at index 3 exist even when their records are missing.
    QTest::newRow("login accepted, user and token missing")
        << Parser(S2CMessage::User::login) << 2016 << Records{ReplyFrame::boolean(true), ReplyFrame::text("")}
        << QStringList{boolean, text, user, text} << QVariantList{true, "", entity, ""};
    QTest::newRow("connection init")
        << Parser(S2CMessage::Connection::init) << 3003 << Records{ReplyFrame::boolean(true)}
        << QStringList{boolean} << QVariantList{true};
    QTest::newRow("connection init without a record")
        << Parser(S2CMessage::Connection::init) << 3003 << Records{} << QStringList{boolean} << QVariantList{false};
    QTest::newRow("wsus server")
        << Parser(S2CMessage::Wsus::getWsusServer) << 4024 << Records{ReplyFrame::text("http://wsus:8530")}
        << QStringList{text} << QVariantList{"http://wsus:8530"};
    QTest::newRow("application catalogue")
        << Parser(S2CMessage::AppCategory::list) << 5001 << Records{catalogueRecord()}
        << QStringList{"ZPModel::AppCategories"} << QVariantList{entity};
    QTest::newRow("application catalogue without a record")
        << Parser(S2CMessage::AppCategory::list) << 5001 << Records{}
        << QStringList{"ZPModel::AppCategories"} << QVariantList{entity};
    QTest::newRow("software categories")
        << Parser(S2CMessage::Software::categoryList) << 6005 << Records{softwareCategoriesRecord(2)}
        << QStringList{"ZPModel::SoftwareCategories"} << QVariantList{entity};
    QTest::newRow("software list")
        << Parser(S2CMessage::Software::list) << 6006 << Records{softwareListRecord(3)}
        << QStringList{"ZPModel::Softwares"} << QVariantList{entity};
    // This parser and the one for the software list alone both take type 6006, so the type does
    // not tell the layouts apart. Here the categories must come first and the packages second.
    QTest::newRow("categories and software")
        << Parser(S2CMessage::Software::categoryAndSoftwareList) << 6006
        << Records{softwareCategoriesRecord(2), softwareListRecord(3)}
        << QStringList{"ZPModel::SoftwareCategories", "ZPModel::Softwares"} << QVariantList{entity, entity};
    QTest::newRow("categories and software without the second")
        << Parser(S2CMessage::Software::categoryAndSoftwareList) << 6006 << Records{softwareCategoriesRecord(2)}
        << QStringList{"ZPModel::SoftwareCategories", "ZPModel::Softwares"} << QVariantList{entity, entity};
    // A text that is not empty ends the reply, and the number after it is ignored. Only an empty
    // text makes the parser add the number, which is 0 if its record is missing, as the next rows
    // show.
    QTest::newRow("exchange, a text")
        << Parser(S2CMessage::Exchange::exchangeBegin) << 7001
        << Records{ReplyFrame::text("busy"), ReplyFrame::integer(5)} << QStringList{text} << QVariantList{"busy"};
    QTest::newRow("exchange, an empty text and a number")
        << Parser(S2CMessage::Exchange::exchangeBegin) << 7001
        << Records{ReplyFrame::text(""), ReplyFrame::integer(5)} << QStringList{text, integer}
        << QVariantList{"", 5};
    QTest::newRow("exchange, an empty text alone")
        << Parser(S2CMessage::Exchange::exchangeBegin) << 7001 << Records{ReplyFrame::text("")}
        << QStringList{text, integer} << QVariantList{"", 0};
    QTest::newRow("exchange without records")
        << Parser(S2CMessage::Exchange::exchangeBegin) << 7001 << Records{} << QStringList{text, integer}
        << QVariantList{"", 0};
}

void tst_BuildersParsers::parsers()
{
    QFETCH(Parser, parser);
    QFETCH(int, type);
    QFETCH(QList<QByteArray>, records);
    QFETCH(QStringList, classes);
    QFETCH(QVariantList, values);

    const auto message = receive(type, records);
    QCOMPARE(int(message->s2cType()), type);

    const std::unique_ptr<ZPModel::Parameters> parameters(parser(message.get()));
    QCOMPARE(parameters->parent(), nullptr);
    // This must come before the loop. It proves that there are as many parameters as class names,
    // and each row has one value per class, so at(i) below cannot be null.
    QCOMPARE(classNames(parameters.get()), classes);
    for (int i = 0; i < values.size(); ++i) {
        QCOMPARE(parameters->at(i)->parent(), parameters.get());
        // Reading the value by property name spares a cast to each parameter class. Entities are
        // skipped here, and parsedEntities() looks into them.
        if (values.at(i).isValid())
            QCOMPARE(parameters->at(i)->property("value"), values.at(i));
    }
}

void tst_BuildersParsers::parsedEntities()
{
    const auto profile = receive(2008, {userRecord()});
    const std::unique_ptr<ZPModel::Parameters> profileParameters(S2CMessage::User::profile(profile.get()));
    // The cast gives null for any other class, so the check after it has to precede the first use
    // of the pointer.
    const auto *profileUser = qobject_cast<ZPModel::User *>(profileParameters->at(0));
    QVERIFY(profileUser);
    QCOMPARE(profileUser->id(), 9);
    QCOMPARE(profileUser->userName(), QStringLiteral("ann"));
    // The profile always takes the normal form: the sixth text is no password.
    QCOMPARE(profileUser->password(), QString());

    const auto login = receive(2016, {ReplyFrame::boolean(true), ReplyFrame::text("welcome"), userRecord(),
                                      ReplyFrame::text("token")});
    const std::unique_ptr<ZPModel::Parameters> loginParameters(S2CMessage::User::login(login.get()));
    // Index 2, because the boolean and the text come first in an accepted login.
    const auto *loginUser = qobject_cast<ZPModel::User *>(loginParameters->at(2));
    QVERIFY(loginUser);
    QCOMPARE(loginUser->name(), QStringLiteral("Ann"));
    QCOMPARE(loginUser->customerName(), QStringLiteral("Acme"));

    const auto catalogue = receive(5001, {catalogueRecord()});
    const std::unique_ptr<ZPModel::Parameters> catalogueParameters(S2CMessage::AppCategory::list(catalogue.get()));
    const auto *categories = qobject_cast<ZPModel::AppCategories *>(catalogueParameters->at(0));
    QVERIFY(categories);
    QCOMPARE(categories->value().size(), 3);
    QCOMPARE(categories->value().at(0)->apps().size(), 2);
    // A category without applications must be kept, not dropped.
    QCOMPARE(categories->value().at(2)->name(), QStringLiteral("Category 3"));

    const auto both = receive(6006, {softwareCategoriesRecord(2), softwareListRecord(3)});
    const std::unique_ptr<ZPModel::Parameters> bothParameters(
        S2CMessage::Software::categoryAndSoftwareList(both.get()));
    const auto *softwareCategories = qobject_cast<ZPModel::SoftwareCategories *>(bothParameters->at(0));
    const auto *packages = qobject_cast<ZPModel::Softwares *>(bothParameters->at(1));
    QVERIFY(softwareCategories);
    QVERIFY(packages);
    QCOMPARE(softwareCategories->value().size(), 2);
    QCOMPARE(softwareCategories->value().at(1)->count(), 6);
    QCOMPARE(packages->value().size(), 3);
    // The cast is needed because QCOMPARE wants the same type on both sides.
    QCOMPARE(packages->value().at(2)->fileSize(), qint64(1024));
}

void tst_BuildersParsers::loginParserLogsItsChoice()
{
    const auto message = receive(2016, {ReplyFrame::boolean(true), ReplyFrame::text(""), userRecord(),
                                        ReplyFrame::text("")});
    // Set up after the message is received, so that the counts below concern the parser.
    LogCapture capture;
    const std::unique_ptr<ZPModel::Parameters> parameters(S2CMessage::User::login(message.get()));
    // The first record is the choice of reader and the second comes from the reader itself. Only
    // the first is checked in detail here; loginByClientType() checks the text of both.
    QCOMPARE(capture.records.size(), 2);
    QCOMPARE(capture.records.at(0).level, int(Logger::Info));
    QCOMPARE(capture.records.at(0).message, expectedLoginReader());
    QVERIFY2(capture.records.at(0).function.contains(QLatin1String("S2CMessage::User::login(")),
             qPrintable(capture.records.at(0).function));

    // The same capture is used again, so the old records must go first. A refused login reads no
    // user and therefore chooses no reader, which leaves the log empty.
    capture.records.clear();
    const auto refused = receive(2016, {ReplyFrame::boolean(false), ReplyFrame::text("")});
    const std::unique_ptr<ZPModel::Parameters> none(S2CMessage::User::login(refused.get()));
    QVERIFY(capture.records.isEmpty());
}

void tst_BuildersParsers::loginByClientType_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("password");

    // Each list is in logging order: the parser's choice, then the reader it called. An unknown
    // type or no type at all falls back to the normal reader, and only the web reader fills in the
    // password.
    const QStringList normal{"normal client parse generic", "s2c get generic user type"};
    const QStringList web{"web client parse generic", "s2c get generic2 user type"};
    QTest::newRow("normal client") << QByteArray("[main]\ntype=normal_type\n") << normal << "";
    QTest::newRow("web client") << QByteArray("[main]\ntype=Web_Type\n") << web << "secret";
    QTest::newRow("unknown client") << QByteArray("[main]\ntype=other\n") << normal << "";
    QTest::newRow("no client type file") << QByteArray() << normal << "";
}

// The client type is read when the library loads, so each type needs a
// program of its own beside its own ClientType file.
void tst_BuildersParsers::loginByClientType()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, logs);
    QFETCH(QString, password);

    ProbeRun run;
    QVERIFY(runProbe(QStringLiteral("ClientType"), content, {QStringLiteral("login")}, &run));
    // Compared first, because the loop and the check after it index the probe's log by the
    // expected length.
    QCOMPARE(run.logs.size(), logs.size());
    for (int i = 0; i < logs.size(); ++i) {
        // A log line of the probe has three fields divided by "|", with the level as a number
        // first and the message last. A "|" inside a field would break the count.
        const QStringList fields = run.logs.at(i).split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0), QString::number(Logger::Info));
        QCOMPARE(fields.at(2), logs.at(i));
    }
    QVERIFY(run.logs.at(0).contains(QLatin1String("S2CMessage::User::login(")));
    QCOMPARE(run.keys.value(QStringLiteral("user")), QStringLiteral("ann"));
    QCOMPARE(run.keys.value(QStringLiteral("password")), password);
}

void tst_BuildersParsers::parametersOwnWhatTheyHold()
{
    const auto message = receive(6006, {softwareCategoriesRecord(2), softwareListRecord(3)});
    // Kept as plain pointers because the test deletes them itself, at a chosen moment, while the
    // messages they were parsed from are still alive.
    auto *parameters = S2CMessage::Software::categoryAndSoftwareList(message.get());
    const auto catalogueMessage = receive(5001, {catalogueRecord()});
    auto *catalogue = S2CMessage::AppCategory::list(catalogueMessage.get());

    QList<QPointer<QObject>> held;
    for (ZPModel::Parameters *owner : {parameters, catalogue}) {
        // The search goes through all levels below the owner but leaves out the owner. An object
        // made without a parent would be missed here and make the count below too small.
        const QList<QObject *> objects = owner->findChildren<QObject *>();
        for (QObject *object : objects)
            held.append(object);
    }
    // Two lists with 2 + 3 items, a catalogue with 3 categories and 3 applications.
    QCOMPARE(held.size(), 2 + 5 + 1 + 6);

    // Deleting the two owners must take everything below them along. A QPointer turns null when
    // its object is destroyed, so one that is still set marks an object that outlived its owner.
    delete parameters;
    delete catalogue;
    for (const QPointer<QObject> &object : qAsConst(held))
        QVERIFY(object.isNull());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_BuildersParsers)

#include "tst_builders_parsers.moc"
