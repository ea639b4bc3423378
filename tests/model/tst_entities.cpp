/*
 * Tests the ZPModel entities at three points: reading them from wire records, owning their
 * children, and cloning. The reading tests fill a protocol message, pass it through throughFrame
 * to get the decoded Generic or GenericList, hand that to a fromGeneric function and compare the
 * resulting Qt properties by name with a map of expected values. The ownership tests watch parents
 * and QPointer guards while containers are deleted. The clone tests build a populated object for
 * each row and walk source and copy side by side through the meta-object system.
 */
#include "../support/logcapture.h"
#include "../support/replyframe.h"

#include <zpcore/model/appcategories.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/jsonsoftware.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/user.h>

#include <QtCore/QMetaProperty>
#include <QtCore/QPointer>
#include <QtCore/QSequentialIterable>
#include <QtTest/QtTest>

using namespace ZPModel;

using Factory = Base *(*)();
// Makes the function pointer type usable in a QVariant, which QTest needs for the column of
// builders in cloneIsDeep_data.
Q_DECLARE_METATYPE(Factory)

namespace {

// These numbers go to throughFrame as the reply type. 2008 is used with a Generic record, the
// other three with a GenericList.
const int profileReply = 2008;
const int appCategoryListReply = 5001;
const int softwareCategoryListReply = 6005;
const int softwareListReply = 6006;

// Offset that ticks() adds after scaling milliseconds by 10000, so one tick is 100 nanoseconds.
// One millisecond after the Unix epoch becomes 621355968000010000.
const qint64 ticksAtUnixEpoch = 621355968000000000LL;

qint64 ticks(const QDateTime &dateTime)
{
    return dateTime.toMSecsSinceEpoch() * 10000 + ticksAtUnixEpoch;
}

// Both dates have a non-zero millisecond part, so a reader that cut the time to whole seconds
// would fail the comparison. They are in UTC to keep the results independent of the machine's time
// zone.
const QDateTime registered(QDate(2019, 3, 4), QTime(8, 30, 15, 250), Qt::UTC);
const QDateTime lastLogin(QDate(2024, 11, 30), QTime(23, 59, 59, 999), Qt::UTC);

// The record as the client gets it: serialized, framed, substituted, decoded.
template <typename Record, typename Wire>
std::unique_ptr<Record> throughFrame(int replyType, const Wire &wire)
{
    // The type of message depends on the template parameter Wire, hence the extra template keyword
    // in the next statement. Index 0 is the only record put into the frame.
    const auto message = ReplyFrame::receive(replyType, {ReplyFrame::record(wire)});
    return std::unique_ptr<Record>(static_cast<Record *>(message->template parameter<Record>(0)));
}

// Baseline of a User on which nothing has been set, keyed by property name. Rows state only their
// differences from it, so a field that a reader touches by mistake still shows up.
QVariantMap constructedUser()
{
    return {
        {"id", 0}, {"email", QString()}, {"name", QString()}, {"password", QString()},
        {"status", 0}, {"registerDate", QDateTime()}, {"lastLoginDate", QDateTime()},
        {"userName", QString()}, {"customerAlias", QString()}, {"customerName", QString()},
        {"departmentName", QString()}, {"type", 0},
    };
}

// Takes the map by value, so the caller's baseline stays unchanged. Inserting an existing key
// replaces its value: adding type 3 to constructedUser() gives a map that differs only in type.
QVariantMap withValues(QVariantMap map, const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Checks only the properties named in expected; others go unnoticed. A failing QVERIFY2 leaves
// this helper but not its caller, so the test function runs on after a mismatch, although the test
// is marked as failed.
void compareProperties(const QObject *object, const QVariantMap &expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = object->property(it.key().toUtf8().constData());
        // property() returns an invalid QVariant for a name the object doesn't have. Testing this
        // first separates a wrong key from a wrong value.
        QVERIFY2(actual.isValid(), qPrintable(it.key()));
        QVERIFY2(actual == it.value(),
                 qPrintable(QStringLiteral("%1: %2 != %3")
                                .arg(it.key(), actual.toString(), it.value().toString())));
    }
}

// Decides by the spelled type name, so a list of entity pointers matches while QStringList counts
// as a plain value.
bool isListProperty(const QMetaProperty &property)
{
    return QByteArray(property.typeName()).startsWith("QList<");
}

// Reads a list without knowing its element class: the iterable wraps whatever QList the variant
// holds, and each element is converted to its QObject base.
QList<QObject *> listElements(const QVariant &list)
{
    QList<QObject *> elements;
    const QSequentialIterable iterable = list.value<QSequentialIterable>();
    for (const QVariant &element : iterable)
        elements.append(element.value<QObject *>());
    return elements;
}

// A copy is deep when every plain property is equal and every listed element
// is a new object, a child of the copy, equal in turn.
void compareDeepCopy(const QObject *source, const QObject *copy)
{
    QVERIFY(source != copy);
    // The copy must have the same dynamic class, since the loop below applies the source's
    // property table to both objects.
    QCOMPARE(QByteArray(copy->metaObject()->className()),
             QByteArray(source->metaObject()->className()));
    const QMetaObject *meta = source->metaObject();
    // Starting at 0 rather than propertyOffset() includes inherited properties, among them
    // objectName from QObject.
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Lists are kept out of the plain comparison because they hold pointers, which must differ
        // between source and copy.
        if (!isListProperty(property)) {
            QVERIFY2(property.read(source) == property.read(copy), property.name());
            continue;
        }
        const QList<QObject *> sourceElements = listElements(property.read(source));
        const QList<QObject *> copyElements = listElements(property.read(copy));
        // QCOMPARE returns on a mismatch, so the at(j) calls below can't run past the end of the
        // shorter list.
        QCOMPARE(copyElements.size(), sourceElements.size());
        for (int j = 0; j < sourceElements.size(); ++j) {
            QCOMPARE(copyElements.at(j)->parent(), copy);
            // The source must still own its elements: a clone that moved them to the copy would
            // pass the parent check on the copy but fail here.
            QCOMPARE(sourceElements.at(j)->parent(), source);
            // Recurses into the elements' own lists, so for a catalogue this goes from categories
            // down to their apps.
            compareDeepCopy(sourceElements.at(j), copyElements.at(j));
            // A failed check in the recursive call returns only from that call. Without this test
            // the loop would go on and report further mismatches for the same failure.
            if (QTest::currentTestFailed())
                return;
        }
    }
}

// Derives the texts from the name, so that apps in a list differ: "Office0" gets "Office0
// description" and "--start Office0". The app has no parent until addApp takes it over.
App *makeApp(int id, int categoryId, const QString &name)
{
    auto *app = new App;
    app->setId(id);
    app->setCategoryId(categoryId);
    app->setName(name);
    app->setDescription(name + QStringLiteral(" description"));
    app->setColor(QStringLiteral("#102030"));
    app->setParams(QStringLiteral("--start ") + name);
    return app;
}

// App ids are id * 10 + i, so category 4 with two apps holds 40 "Office0" and 41 "Office1". They
// stay distinct across neighbouring categories up to ten apps each.
AppCategory *makeAppCategory(int id, const QString &name, int apps)
{
    auto *category = new AppCategory;
    category->setId(id);
    category->setName(name);
    for (int i = 0; i < apps; ++i)
        category->addApp(makeApp(id * 10 + i, id, name + QString::number(i)));
    return category;
}

// Gives each property in constructedUser(), and objectName too, a value that differs from the
// constructed one. A clone that forgot a field would otherwise compare equal by default.
Base *userSource()
{
    auto *user = new User;
    user->setObjectName(QStringLiteral("signed-in"));
    user->setId(42);
    user->setEmail(QStringLiteral("ann@example.org"));
    user->setName(QStringLiteral("Ann"));
    user->setPassword(QStringLiteral("pw"));
    user->setStatus(2);
    user->setRegisterDate(registered);
    user->setLastLoginDate(lastLogin);
    user->setUserName(QStringLiteral("ann"));
    user->setCustomerAlias(QStringLiteral("acme"));
    user->setCustomerName(QStringLiteral("Acme Ltd"));
    user->setDepartmentName(QStringLiteral("Sales"));
    user->setType(3);
    return user;
}

Base *appCategorySource()
{
    return makeAppCategory(4, QStringLiteral("Office"), 2);
}

// Categories with three, no and one app, so the clone has to cope with an empty inner list between
// filled ones.
Base *appCatalogueSource()
{
    auto *catalogue = new AppCategories;
    catalogue->addAppCategory(makeAppCategory(1, QStringLiteral("Office"), 3));
    catalogue->addAppCategory(makeAppCategory(2, QStringLiteral("Empty"), 0));
    catalogue->addAppCategory(makeAppCategory(3, QStringLiteral("Games"), 1));
    return catalogue;
}

Base *softwareListSource()
{
    auto *list = new Softwares;
    for (int i = 1; i <= 3; ++i) {
        auto *software = new Software;
        software->setSoftID(i);
        software->setCategoryID(7);
        software->setName(QStringLiteral("Package %1").arg(i));
        // The sizes start at 8589934592 for i = 1, beyond 32 bits, so a copy that passed through
        // an int would be noticed.
        software->setFileSize(qint64(i) << 33);
        software->setBit(QStringLiteral("64"));
        // Only the second package is checked, so a clone that set one fixed value for the whole
        // list would fail.
        software->setChecked(i == 2);
        // The property of this name reads as a bool, so compareDeepCopy sees true for 1, 2 and 3
        // alike.
        software->setEstimatedSize(i);
        software->setPublisher(QStringLiteral("Publisher"));
        list->addSoftware(software);
    }
    return list;
}

Base *softwareCategoriesSource()
{
    auto *list = new SoftwareCategories;
    for (int i = 1; i <= 2; ++i) {
        auto *category = new SoftwareCategory;
        category->setCategoryID(i);
        category->setName(QStringLiteral("Category %1").arg(i));
        category->setCount(i * 5);
        list->addSoftwareCategory(category);
    }
    return list;
}

// Adders take their items over; list setters only store pointers.
template <typename Container, typename Item, typename Add>
void checkOwnership(Add add, QList<Item *> (Container::*get)() const,
                    void (Container::*set)(QList<Item *>))
{
    // Parent of both items at the start. It lives on the stack and so also frees the item that the
    // container doesn't own.
    QObject elsewhere;
    auto *container = new Container;
    // Starting with a foreign parent shows that the adder moves the item to the container, rather
    // than only adopting items without a parent.
    auto *added = new Item(&elsewhere);
    (container->*add)(added);
    QCOMPARE(added->parent(), container);
    QCOMPARE((container->*get)(), QList<Item *>{added});

    // The setter replaces the whole list, so added drops out of it here but remains a child of the
    // container.
    auto *stored = new Item(&elsewhere);
    (container->*set)({stored});
    QCOMPARE(stored->parent(), &elsewhere);
    QCOMPARE((container->*get)(), QList<Item *>{stored});

    // A QPointer turns null when its object is destroyed, which lets the checks after the delete
    // avoid touching freed memory.
    const QPointer<Item> addedGuard(added);
    const QPointer<Item> storedGuard(stored);
    delete container;
    // The added item goes with the container although it was no longer listed: its parent decides
    // its lifetime, not the list.
    QVERIFY(addedGuard.isNull());
    QVERIFY(!storedGuard.isNull());
}

} // namespace

// Qt Test runs each private slot as a test, except those ending in _data. Such a slot runs before
// its namesake and fills a table, and the namesake is then called once for each row.
class tst_Entities : public QObject
{
    Q_OBJECT

private slots:
    void userFromGeneric_data();
    void userFromGeneric();
    void userIsEmpty_data();
    void userIsEmpty();
    void userStatusText_data();
    void userStatusText();

    void appCatalogueFromGeneric();
    void appCatalogueShortRecords();

    void softwareFromGeneric();
    void softwareBit_data();
    void softwareBit();
    void softwareShortRecords();
    void softwareCategoriesFromGeneric();
    void softwareEstimatedSize();

    void emptyAndNullLists();
    void addersOwnSettersDoNot();
    void addersIgnoreOtherClasses();
    void jsonSoftwareOwnsNothing();

    void cloneIsDeep_data();
    void cloneIsDeep();
};

// Each row describes one wire record by its numbers, texts and 64-bit dates, the reader to use,
// the expected properties and the single log line. The log text differs by reader and by whether a
// third number was there to give the type.
void tst_Entities::userFromGeneric_data()
{
    QTest::addColumn<bool>("webForm");
    QTest::addColumn<QList<int>>("i32");
    QTest::addColumn<QStringList>("s");
    QTest::addColumn<QList<qint64>>("i64");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<QString>("log");

    const QStringList five{"t0", "t1", "t2", "t3", "t4"};
    const QStringList six = five + QStringList{"t5"};
    // Fixes the field order: the numbers are id and status, the texts are name, userName, email,
    // departmentName and customerName. For example, "t2" must arrive in email.
    const QVariantMap fromFive = withValues(constructedUser(), {
        {"id", 5}, {"status", 2}, {"name", "t0"}, {"userName", "t1"}, {"email", "t2"},
        {"departmentName", "t3"}, {"customerName", "t4"}});

    QTest::newRow("two numbers, five texts")
        << false << QList<int>{5, 2} << five << QList<qint64>{} << fromFive
        << "s2c not get generic user type";
    QTest::newRow("third number is the type")
        << false << QList<int>{5, 2, 3} << five << QList<qint64>{}
        << withValues(fromFive, {{"type", 3}}) << "s2c get generic user type";
    // A single date fills registerDate, while lastLoginDate stays an invalid QDateTime as
    // constructed.
    QTest::newRow("one date sets the registration only")
        << false << QList<int>{5, 2} << five << QList<qint64>{ticks(registered)}
        << withValues(fromFive, {{"registerDate", registered}}) << "s2c not get generic user type";
    // A zero tick count means no date: registerDate stays invalid and isn't turned into some
    // earliest date, and the second value is still read as lastLoginDate.
    QTest::newRow("two dates, the first zero")
        << false << QList<int>{5, 2, 1} << five << QList<qint64>{0, ticks(lastLogin)}
        << withValues(fromFive, {{"type", 1}, {"lastLoginDate", lastLogin}})
        << "s2c get generic user type";
    QTest::newRow("sixth text ignored by the normal form")
        << false << QList<int>{5, 2} << six << QList<qint64>{ticks(registered), ticks(lastLogin)}
        << withValues(fromFive, {{"registerDate", registered}, {"lastLoginDate", lastLogin}})
        << "s2c not get generic user type";
    // Here the record has three numbers, six texts and one date, so type, password and
    // registerDate are all set on top of the base fields.
    QTest::newRow("web form takes the sixth text as password")
        << true << QList<int>{5, 2, 4} << six << QList<qint64>{ticks(registered)}
        << withValues(fromFive, {{"type", 4}, {"password", "t5"}, {"registerDate", registered}})
        << "s2c get generic2 user type";
    QTest::newRow("web form with five texts has no password")
        << true << QList<int>{5, 2} << five << QList<qint64>{}
        << fromFive << "s2c not get generic2 user type";
    // Multi-byte names check that the text encoding survives the whole way from the frame to the
    // properties.
    QTest::newRow("texts beyond ASCII")
        << false << QList<int>{1, 1} << QStringList{"张三", "zhang", "z@example.cn", "研发部", "公司"}
        << QList<qint64>{}
        << withValues(constructedUser(), {
               {"id", 1}, {"status", 1}, {"name", "张三"}, {"userName", "zhang"},
               {"email", "z@example.cn"}, {"departmentName", "研发部"}, {"customerName", "公司"}})
        << "s2c not get generic user type";
    // Fields are filled one by one as far as the record reaches: 9 becomes the id, while status
    // and the remaining texts keep their constructed values.
    QTest::newRow("short record keeps what it lacks as constructed")
        << false << QList<int>{9} << QStringList{"only a name"} << QList<qint64>{}
        << withValues(constructedUser(), {{"id", 9}, {"name", "only a name"}})
        << "s2c not get generic user type";
    QTest::newRow("empty record, normal form")
        << false << QList<int>{} << QStringList{} << QList<qint64>{} << constructedUser()
        << "s2c not get generic user type";
    QTest::newRow("empty record, web form")
        << true << QList<int>{} << QStringList{} << QList<qint64>{} << constructedUser()
        << "s2c not get generic2 user type";
}

// Sends the row's record through the frame, reads it with the chosen reader and checks both the
// user and what was logged.
void tst_Entities::userFromGeneric()
{
    QFETCH(bool, webForm);
    QFETCH(QList<int>, i32);
    QFETCH(QStringList, s);
    QFETCH(QList<qint64>, i64);
    QFETCH(QVariantMap, expected);
    QFETCH(QString, log);

    ___generic wire;
    ReplyFrame::fill(&wire, i32, s, i64);
    const auto record = throughFrame<Generic>(profileReply, wire);

    // Created after the record has been decoded, so that messages from that step don't enter the
    // exact comparison below.
    LogCapture capture;
    const std::unique_ptr<User> user(webForm ? User::fromGeneric2(record.get())
                                             : User::fromGeneric(record.get()));
    QVERIFY(user);
    // The reader returns the user without a parent, so the unique_ptr is its only owner.
    QCOMPARE(user->parent(), nullptr);
    compareProperties(user.get(), expected);
    // Holds for every row, even the one with a password, because neither reader fills
    // customerAlias and isEmpty() needs it.
    QVERIFY(user->isEmpty());

    // Demands exactly one message. It also guards the at(0) calls below, since a failure returns
    // here.
    QCOMPARE(capture.messages(), QStringList{log});
    QCOMPARE(capture.records.at(0).level, int(Logger::Info));
    // The opening bracket keeps the two names apart: "fromGeneric(" does not occur in
    // "fromGeneric2(".
    const QString reader = webForm ? QStringLiteral("ZPModel::User::fromGeneric2(")
                                   : QStringLiteral("ZPModel::User::fromGeneric(");
    QVERIFY2(capture.records.at(0).function.contains(reader), qPrintable(capture.records.at(0).function));
}

// A user counts as empty as soon as one of the three texts is missing. The rows that clear a
// single field would catch a test that required all of them to be missing.
void tst_Entities::userIsEmpty_data()
{
    QTest::addColumn<QString>("customerAlias");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("empty");

    QTest::newRow("all three set") << "acme" << "ann" << "pw" << false;
    QTest::newRow("no customer alias") << "" << "ann" << "pw" << true;
    QTest::newRow("no user name") << "acme" << "" << "pw" << true;
    QTest::newRow("no password") << "acme" << "ann" << "" << true;
    QTest::newRow("nothing set") << "" << "" << "" << true;
}

void tst_Entities::userIsEmpty()
{
    QFETCH(QString, customerAlias);
    QFETCH(QString, userName);
    QFETCH(QString, password);
    QFETCH(bool, empty);

    User user;
    user.setCustomerAlias(customerAlias);
    user.setUserName(userName);
    user.setPassword(password);
    QCOMPARE(user.isEmpty(), empty);
}

// Only 1, 2 and 3 have a text. The values just outside that range, 0 and 4, and a negative one
// must give an empty string.
void tst_Entities::userStatusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("normal") << 1 << QStringLiteral("正常");
    QTest::newRow("locked") << 2 << QStringLiteral("锁定");
    QTest::newRow("awaiting review") << 3 << QStringLiteral("待审核");
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("four") << 4 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void tst_Entities::userStatusText()
{
    QFETCH(int, status);
    QFETCH(QString, text);

    User user;
    user.setStatus(status);
    QCOMPARE(user.statusText(), text);
}

// Checks the nesting of categories and apps: an entry's first inner list holds its apps, and
// surplus texts or lists are ignored.
void tst_Entities::appCatalogueFromGeneric()
{
    ___genericlist wire;
    ___generic *office = wire.add_entry();
    ReplyFrame::fill(office, {10}, {"Office", "a second text"});
    ___genericlist *apps = office->add_gl();
    // The texts are name, description, color and params, in that order; the fifth has no place and
    // must not shift the others.
    ReplyFrame::fill(apps->add_entry(), {100, 10}, {"Writer", "Documents", "#ff0000", "--new", "fifth"});
    // The category number 77 differs from the enclosing category's 10. The app keeps 77 and is
    // still listed under Office, so nesting decides the place and the number is only stored.
    ReplyFrame::fill(apps->add_entry(), {101, 77}, {"Sheet", "Tables", "#00ff00", ""});
    ReplyFrame::fill(apps->add_entry(), {102, 10}, {"Slides", "", "", "-p"});
    // A second inner list on the same entry. Its app must not appear, which the count of three
    // below confirms.
    ReplyFrame::fill(office->add_gl()->add_entry(), {999, 10}, {"Ghost", "", "", ""});
    ___generic *games = wire.add_entry();
    ReplyFrame::fill(games, {20}, {"Games"});
    games->add_gl();

    const auto record = throughFrame<GenericList>(appCategoryListReply, wire);
    std::unique_ptr<AppCategories> catalogue(AppCategories::fromGeneric(record.get()));
    QCOMPARE(catalogue->parent(), nullptr);
    // Reading must leave the decoded record as it was, with both entries still in it.
    QCOMPARE(record->value().size(), 2);

    const QList<AppCategory *> categories = catalogue->value();
    QCOMPARE(categories.size(), 2);
    compareProperties(categories.at(0), {{"id", 10}, {"name", "Office"}});
    compareProperties(categories.at(1), {{"id", 20}, {"name", "Games"}});
    QVERIFY(categories.at(1)->apps().isEmpty());

    const QList<App *> officeApps = categories.at(0)->apps();
    QCOMPARE(officeApps.size(), 3);
    compareProperties(officeApps.at(0), {{"id", 100}, {"categoryId", 10}, {"name", "Writer"},
                                         {"description", "Documents"}, {"color", "#ff0000"},
                                         {"params", "--new"}});
    compareProperties(officeApps.at(1), {{"id", 101}, {"categoryId", 77}, {"name", "Sheet"},
                                         {"description", "Tables"}, {"color", "#00ff00"},
                                         {"params", ""}});
    compareProperties(officeApps.at(2), {{"id", 102}, {"categoryId", 10}, {"name", "Slides"},
                                         {"description", ""}, {"color", ""}, {"params", "-p"}});

    // Guards are collected for both levels while the objects are alive, as the raw pointers in
    // categories dangle once the catalogue is gone.
    QList<QPointer<QObject>> guards;
    for (AppCategory *category : categories) {
        QCOMPARE(category->parent(), catalogue.get());
        guards.append(category);
        for (App *app : category->apps()) {
            QCOMPARE(app->parent(), category);
            guards.append(app);
        }
    }
    // Deleting the catalogue alone must free the categories and, through them, the apps.
    catalogue.reset();
    for (const QPointer<QObject> &guard : qAsConst(guards))
        QVERIFY(guard.isNull());
}

// Missing numbers, texts or inner lists leave the constructed values, and an entry without content
// still yields an object. Nothing is skipped, so the sizes match the wire.
void tst_Entities::appCatalogueShortRecords()
{
    ___genericlist wire;
    wire.add_entry();
    ___generic *partial = wire.add_entry();
    ReplyFrame::fill(partial, {}, {"Named only"});
    ReplyFrame::fill(partial->add_gl()->add_entry(), {5}, {"App without category"});
    // mutable_gl(0) returns the list created on the line above, so the blank app joins it. A
    // further add_gl() would start a second list.
    partial->mutable_gl(0)->add_entry();

    const auto record = throughFrame<GenericList>(appCategoryListReply, wire);
    const std::unique_ptr<AppCategories> catalogue(AppCategories::fromGeneric(record.get()));

    const QList<AppCategory *> categories = catalogue->value();
    QCOMPARE(categories.size(), 2);
    compareProperties(categories.at(0), {{"id", 0}, {"name", ""}});
    QVERIFY(categories.at(0)->apps().isEmpty());
    compareProperties(categories.at(1), {{"id", 0}, {"name", "Named only"}});
    const QList<App *> apps = categories.at(1)->apps();
    QCOMPARE(apps.size(), 2);
    compareProperties(apps.at(0), {{"id", 5}, {"categoryId", 0}, {"name", "App without category"},
                                   {"description", ""}, {"color", ""}, {"params", ""}});
    compareProperties(apps.at(1), {{"id", 0}, {"categoryId", 0}, {"name", ""}});
}

void tst_Entities::softwareFromGeneric()
{
    ___genericlist wire;
    // The numbers are softID, categoryID and the value behind bit. Of the two 64-bit values the
    // second is the file size, so 900 is expected and 7 shows up in no compared property; the
    // eighth text is ignored.
    ReplyFrame::fill(wire.add_entry(), {11, 3, 1},
                     {"Editor", "{PRODUCT-1}", "A text editor", "2.4.1", "Fast", "http://files/editor.exe",
                      "http://editor.example", "an eighth text"},
                     {7, 900});
    // 5 << 32 is 21474836480, which would be cut to 0 if the size were narrowed to 32 bits.
    ReplyFrame::fill(wire.add_entry(), {12, 4, 2}, {"Player", "", "", "", "", "", ""},
                     {0, qint64(5) << 32});

    const auto record = throughFrame<GenericList>(softwareListReply, wire);
    const std::unique_ptr<Softwares> list(Softwares::fromGeneric(record.get()));
    QCOMPARE(list->parent(), nullptr);

    const QList<Software *> packages = list->value();
    QCOMPARE(packages.size(), 2);
    // Properties that the record doesn't supply must stay as constructed. Merging them into both
    // expectations shows that no wire field lands in one of them.
    const QVariantMap untouched{
        {"icon", ""}, {"order", 0}, {"updateDate", ""}, {"oldVersion", ""}, {"installDate", ""},
        {"uninstallString", ""}, {"publisher", ""}, {"softWareStatus", 0}, {"progress", 0},
        {"checked", false}, {"estimatedSize", false}};
    compareProperties(packages.at(0), withValues(untouched, {
        {"softID", 11}, {"categoryID", 3}, {"bit", "32"}, {"name", "Editor"},
        {"productCode", "{PRODUCT-1}"}, {"description", "A text editor"}, {"version", "2.4.1"},
        {"feature", "Fast"}, {"fileUrl", "http://files/editor.exe"},
        {"website", "http://editor.example"}, {"fileSize", qint64(900)}}));
    compareProperties(packages.at(1), withValues(untouched, {
        {"softID", 12}, {"categoryID", 4}, {"bit", "64"}, {"name", "Player"},
        {"fileSize", qint64(5) << 32}}));
    for (Software *package : packages)
        QCOMPARE(package->parent(), list.get());
}

// Only the number 1 gives "32"; each other number tried, including 0 and -1, gives "64".
void tst_Entities::softwareBit_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("bit");

    QTest::newRow("1") << 1 << "32";
    QTest::newRow("0") << 0 << "64";
    QTest::newRow("2") << 2 << "64";
    QTest::newRow("-1") << -1 << "64";
}

void tst_Entities::softwareBit()
{
    QFETCH(int, number);
    QFETCH(QString, bit);

    ___genericlist wire;
    ReplyFrame::fill(wire.add_entry(), {1, 1, number}, {"a", "b", "c", "d", "e", "f", "g"}, {0, 1});
    const auto record = throughFrame<GenericList>(softwareListReply, wire);
    const std::unique_ptr<Softwares> list(Softwares::fromGeneric(record.get()));
    QCOMPARE(list->value().size(), 1);
    QCOMPARE(list->value().at(0)->bit(), bit);
}

// A missing third number leaves bit empty instead of "64". The lone 64-bit value 7 is not taken as
// the file size, because the size is the second one.
void tst_Entities::softwareShortRecords()
{
    ___genericlist wire;
    ReplyFrame::fill(wire.add_entry(), {4}, {"Name only"}, {7});
    wire.add_entry();

    const auto record = throughFrame<GenericList>(softwareListReply, wire);
    const std::unique_ptr<Softwares> list(Softwares::fromGeneric(record.get()));
    const QList<Software *> packages = list->value();
    QCOMPARE(packages.size(), 2);
    compareProperties(packages.at(0), {{"softID", 4}, {"categoryID", 0}, {"bit", ""}, {"name", "Name only"},
                                       {"productCode", ""}, {"website", ""}, {"fileSize", qint64(0)}});
    compareProperties(packages.at(1), {{"softID", 0}, {"bit", ""}, {"name", ""}, {"fileSize", qint64(0)}});
}

// A category is filled only from an entry with exactly two numbers and one text. Any other shape
// tried here leaves the object as constructed but still in the list, so five entries give five
// categories in wire order.
void tst_Entities::softwareCategoriesFromGeneric()
{
    ___genericlist wire;
    ReplyFrame::fill(wire.add_entry(), {3, 12}, {"Tools"});
    // Unlike the software reader, which uses what it finds, this one takes nothing from an entry
    // with a surplus number: even the id 4 is dropped.
    ReplyFrame::fill(wire.add_entry(), {4, 5, 6}, {"Three numbers"});
    ReplyFrame::fill(wire.add_entry(), {7, 8}, {"Media"});
    ReplyFrame::fill(wire.add_entry(), {9, 10}, {"Two", "texts"});
    ReplyFrame::fill(wire.add_entry(), {11}, {"One number"});

    const auto record = throughFrame<GenericList>(softwareCategoryListReply, wire);
    const std::unique_ptr<SoftwareCategories> list(SoftwareCategories::fromGeneric(record.get()));
    QCOMPARE(list->parent(), nullptr);

    const QVariantMap constructed{{"categoryID", 0}, {"name", ""}, {"count", 0}};
    const QList<SoftwareCategory *> categories = list->value();
    QCOMPARE(categories.size(), 5);
    compareProperties(categories.at(0), {{"categoryID", 3}, {"name", "Tools"}, {"count", 12}});
    compareProperties(categories.at(1), constructed);
    compareProperties(categories.at(2), {{"categoryID", 7}, {"name", "Media"}, {"count", 8}});
    compareProperties(categories.at(3), constructed);
    compareProperties(categories.at(4), constructed);
    for (SoftwareCategory *category : categories)
        QCOMPARE(category->parent(), list.get());
}

// The accessors work with an int but the property is a bool. Writing true stores 1, a stored 5
// reads back as true, and writing false stores 0.
void tst_Entities::softwareEstimatedSize()
{
    Software software;
    QCOMPARE(software.property("estimatedSize"), QVariant(false));
    QVERIFY(software.setProperty("estimatedSize", true));
    QCOMPARE(software.estimatedSize(), 1);
    software.setEstimatedSize(5);
    QCOMPARE(software.property("estimatedSize"), QVariant(true));
    QVERIFY(software.setProperty("estimatedSize", false));
    QCOMPARE(software.estimatedSize(), 0);
}

// The list readers return an empty container, not null, both for a list without entries and for a
// null pointer.
void tst_Entities::emptyAndNullLists()
{
    const auto empty = throughFrame<GenericList>(softwareListReply, ___genericlist());
    QVERIFY(empty->value().isEmpty());

    // The cast gives both elements the same type; with a bare nullptr the compiler couldn't deduce
    // the initializer list.
    for (GenericList *list : {empty.get(), static_cast<GenericList *>(nullptr)}) {
        const std::unique_ptr<AppCategories> catalogue(AppCategories::fromGeneric(list));
        const std::unique_ptr<Softwares> packages(Softwares::fromGeneric(list));
        const std::unique_ptr<SoftwareCategories> categories(SoftwareCategories::fromGeneric(list));
        QVERIFY(catalogue->value().isEmpty());
        QVERIFY(packages->value().isEmpty());
        QVERIFY(categories->value().isEmpty());
    }

    LogCapture capture;
    // A null record gives a user as constructed and logs the same line as a record without a type.
    const std::unique_ptr<User> user(User::fromGeneric(nullptr));
    compareProperties(user.get(), constructedUser());
    QCOMPARE(capture.messages(), QStringList{"s2c not get generic user type"});
}

void tst_Entities::addersOwnSettersDoNot()
{
    // Container and Item are named explicitly, while the adder's type is deduced, because its
    // parameter is wider than Item.
    checkOwnership<AppCategory, App>(&AppCategory::addApp, &AppCategory::apps, &AppCategory::setApps);
    checkOwnership<AppCategories, AppCategory>(&AppCategories::addAppCategory, &AppCategories::value,
                                               &AppCategories::setValue);
    checkOwnership<Softwares, Software>(&Softwares::addSoftware, &Softwares::value, &Softwares::setValue);
    checkOwnership<SoftwareCategories, SoftwareCategory>(&SoftwareCategories::addSoftwareCategory,
                                                         &SoftwareCategories::value,
                                                         &SoftwareCategories::setValue);
}

// The adders accept an Integer at compile time, so the class has to be checked at run time. A
// rejected object keeps its parent and doesn't enter the list, and a null pointer is ignored.
void tst_Entities::addersIgnoreOtherClasses()
{
    QObject owner;
    auto *stranger = new Integer(1, &owner);
    AppCategory category;
    AppCategories catalogue;
    Softwares packages;
    category.addApp(stranger);
    catalogue.addAppCategory(stranger);
    packages.addSoftware(stranger);
    category.addApp(nullptr);
    QCOMPARE(stranger->parent(), &owner);
    QVERIFY(category.apps().isEmpty());
    QVERIFY(catalogue.value().isEmpty());
    QVERIFY(packages.value().isEmpty());
}

// The holder only refers to the objects in its two lists. They keep their own parent, outlive the
// holder and are freed by owner at the end.
void tst_Entities::jsonSoftwareOwnsNothing()
{
    QObject owner;
    auto *software = new Software(&owner);
    auto *category = new SoftwareCategory(&owner);
    const QPointer<Software> softwareGuard(software);
    const QPointer<SoftwareCategory> categoryGuard(category);

    auto *holder = new JsonSoftWare;
    QCOMPARE(holder->parent(), nullptr);
    QVERIFY(holder->softs().isEmpty());
    QVERIFY(holder->catetories().isEmpty());
    holder->setSofts({software});
    holder->setCatetories({category});
    QCOMPARE(holder->softs(), QList<Software *>{software});
    QCOMPARE(holder->catetories(), QList<SoftwareCategory *>{category});
    QCOMPARE(software->parent(), &owner);
    delete holder;
    QVERIFY(!softwareGuard.isNull());
    QVERIFY(!categoryGuard.isNull());
}

void tst_Entities::cloneIsDeep_data()
{
    QTest::addColumn<Factory>("source");

    // Each row stores a builder rather than an object, so the source is created inside the test
    // that owns and frees it.
    QTest::newRow("user") << &userSource;
    QTest::newRow("application category") << &appCategorySource;
    QTest::newRow("application catalogue") << &appCatalogueSource;
    QTest::newRow("software list") << &softwareListSource;
    QTest::newRow("software categories") << &softwareCategoriesSource;
}

void tst_Entities::cloneIsDeep()
{
    QFETCH(Factory, source);

    // Takes the copy as its child and so frees it, while the unique_ptr frees the original. The
    // two trees must therefore share no object, or it would be deleted twice.
    QObject parent;
    const std::unique_ptr<Base> original(source());
    Base *copy = original->clone(&parent);
    QVERIFY(copy);
    QCOMPARE(copy->parent(), &parent);
    // clone() returns a Base pointer, so the comparison relies on the meta-object to reach the
    // properties of the real class.
    compareDeepCopy(original.get(), copy);
}

// Supplies a main() with a QCoreApplication, as nothing here needs a GUI. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_Entities)

#include "tst_entities.moc"
