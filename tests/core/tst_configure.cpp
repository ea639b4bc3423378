/*
 * Tests Configure, the store of enciphered settings, both through objects made here and through
 * the static accessors, which run in a copy of a helper program so that they find their stores in
 * that copy's temporary folder. Values go to the helper as percent-encoded arguments and come back
 * as percent-encoded lines. Free functions read and write records beneath Configure to check the
 * form they have in the file. The later tests let threads and other processes use one store at
 * once, with the helper printing a line when it is ready, so that the accesses really overlap.
 */
#include <zpcore/core/commonfunc.h>
#include <zpcore/core/configure.h>
#include <zpcore/core/consts.h>
#include <zpcore/core/qunqlite.h>
#include <zpcore/core/simplecrypt.h>
#include <zpcore/core/storekeys_p.h>

#include <support/files.h>
#include <support/logcapture.h>
#include <support/programfolder.h>

#include <QtTest/QtTest>

#include <atomic>
#include <memory>
#include <vector>

using ZPCore::Configure;

namespace {

// The file names of the two stores, which lie side by side in the program folder.
const QString licenseStore = QStringLiteral("license");
const QString configStore = QStringLiteral("config");

// Gives the key under which Configure files a setting: the name enciphered with the fixed name
// key. The last character of the name has no influence on it, so names that differ only there get
// the same key.
QString recordName(const QString &setting)
{
    return ZPCore::CommonFunc::encryptString(
        setting, QString::fromLatin1(ZPCore::StoreKeys::nameKey, ZPCore::StoreKeys::nameKeyLength));
}

// The record of a setting as it lies in the file: null when there is none.
QByteArray rawRecord(const QString &storePath, const QString &setting)
{
    // Goes around Configure, so the value comes back still enciphered. A store that cannot be
    // opened also gives null, just like a missing record.
    QUnQLite db;
    if (!db.open(storePath, QUnQLite::Create))
        return QByteArray();
    const QByteArray raw = db.fetch(recordName(setting));
    db.close();
    return raw;
}

bool storeRawRecord(const QString &storePath, const QString &setting, const QByteArray &value)
{
    // Puts a value into the file as it is, without enciphering it, which lets a test plant records
    // that Configure cannot read. The result of close counts too, so true means that all three
    // steps succeeded.
    QUnQLite db;
    return db.open(storePath, QUnQLite::Create)
        && db.store(recordName(setting), QString::fromUtf8(value)) && db.close();
}

// Turns a raw record back into its text with the value key, independently of Configure::get.
QByteArray decipher(const QByteArray &raw)
{
    ZPCore::SimpleCrypt crypt(ZPCore::StoreKeys::valueKey);
    return crypt.decryptToByteArray(QString::fromUtf8(raw));
}

// The helper's output: one percent-encoded result a line, empty ones included.
QStringList decodedLines(const QByteArray &output)
{
    // Output that ends in a line break leaves an empty piece after the split. Only that one is
    // dropped, as other empty lines are empty results: "a\n\n" gives "a" and "".
    QList<QByteArray> lines = output.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QStringList results;
    for (const QByteArray &line : qAsConst(lines))
        results << QString::fromUtf8(QByteArray::fromPercentEncoding(line));
    return results;
}

// A temporary folder with a copy of the helper program in it: the static
// accessors of the copy find their stores here.
class ProgramFolder
{
public:
    ProgramFolder()
        : m_copy(QStringLiteral(CONFIGURE_HELPER))
    {
    }

    // Must be checked before anything else is used: without a valid copy there is no helper to
    // run.
    bool isValid() const { return m_copy.isValid(); }
    QString store(const QString &name) const { return m_copy.filePath(name); }

    // Runs the helper with the arguments; its result lines, decoded.
    bool run(const QStringList &arguments, QStringList *lines = nullptr) const
    {
        // Percent-encoding makes the arguments plain ASCII, so Chinese text and empty or odd
        // characters do not depend on the locale of the child process.
        QStringList encoded;
        for (const QString &argument : arguments)
            encoded << QString::fromLatin1(argument.toUtf8().toPercentEncoding());
        QByteArray output;
        if (!m_copy.run(encoded, &output))
            return false;
        // The caller's list is replaced only after a successful run; on failure it keeps its old
        // content.
        if (lines)
            *lines = decodedLines(output);
        return true;
    }

    // Asks the copy for one accessor's result. A failed run or a number of lines other than one
    // gives a text that no test expects, so the comparison in the caller fails and shows it.
    QString get(const QString &accessor) const
    {
        QStringList lines;
        if (!run({QStringLiteral("get"), accessor}, &lines) || lines.size() != 1)
            return QStringLiteral("<no result>");
        return lines.first();
    }

private:
    ZPTest::ProgramCopy m_copy;
};

// One static getter of Configure and where its value lives. The absent text also tells the data
// rows the kind of result: "false" marks a yes-or-no getter, "0" a number, anything else a text.
struct Accessor {
    // The name the helper knows the getter by, used for both "get" and the lines of "getall".
    const char *name;
    QString store;
    // The plain setting name, before recordName() scrambles it.
    const char *setting;
    QString absent; // the result without a record
};

// The list shared by the getter, name and damaged-file tests. The setting customer_alias stands in
// both stores, so 15 getters read 14 different names. Inside the test class it must be called as
// ::getters(), since the slot of the same name hides it.
QList<Accessor> getters()
{
    return {
        {"getContentSiteUrl", licenseStore, "content_site_url", ZPCore::Consts::contentSiteUrl},
        {"getMainSiteUrl", licenseStore, "main_site_url", ZPCore::Consts::mainSiteUrl},
        {"getMessageServerHost", licenseStore, "message_server_host", ZPCore::Consts::messageServerHost},
        {"getRemoteUrl", licenseStore, "remote_url", ZPCore::Consts::remoteUrl},
        {"getUserSiteUrl", licenseStore, "user_site_url", ZPCore::Consts::userSiteUrl},
        {"getCustomerAliasFromLicense", licenseStore, "customer_alias", QString()},
        {"getProgramNameFromLicense", licenseStore, "program_name", QString()},
        {"getCustomerFixedFromLicense", licenseStore, "customer_fixed", QStringLiteral("0")},
        {"isWebClient", licenseStore, "iswebclient", QStringLiteral("false")},
        {"getCustomerAlias", configStore, "customer_alias", QString()},
        {"getUserNameFromConfig", configStore, "username", QString()},
        {"getDriverBackupPath", configStore, "driverbackuppath", QString()},
        {"getDepartmentId", configStore, "departmentid", QStringLiteral("0")},
        {"getStructType", configStore, "structtype", QStringLiteral("0")},
        {"getTutorials", configStore, "tutorials", QStringLiteral("false")},
    };
}

// The four settings of a user account, in the order in which the helper takes and prints them;
// userAccount() pairs them with its values by index.
const QStringList userSettings = {QStringLiteral("customer_name"), QStringLiteral("customer_alias"),
                                  QStringLiteral("username"), QStringLiteral("userpwd")};

} // namespace

// Slots run in the order of declaration, but each makes a temporary folder of its own, so none
// depends on what another one stored.
class tst_Configure : public QObject
{
    Q_OBJECT

private slots:
    void getters_data();
    void getters();
    void setters_data();
    void setters();
    void missingLicenseIsCreated();
    void userAccount();
    void removeReportsWhatExisted();
    void sameValueEnciphersDifferently();
    void namesShareRecordsBeforeTheLastCharacter();
    void badStoreFiles_data();
    void badStoreFiles();
    void settingsSetOneByOneSurviveReopen_data();
    void settingsSetOneByOneSurviveReopen();
    void concurrentWriters();
    void writersAndReadersInThreads_data();
    void writersAndReadersInThreads();
    void readerInAnotherProcess();
    void heldStoreLocksOutNoWriter_data();
    void heldStoreLocksOutNoWriter();
    void busyStoreIsWaitedFor_data();
    void busyStoreIsWaitedFor();
    void writeThatTimesOutIsLogged();
    void storeThatCannotBeOpenedFailsSilently();
};

void tst_Configure::getters_data()
{
    QTest::addColumn<QString>("accessor");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("stored");   // null: no record
    QTest::addColumn<QByteArray>("raw");   // non-null: a record value as it lies in the file
    QTest::addColumn<QString>("expected");

    // A null text or null bytes mean that the row stores nothing of that kind; an empty but
    // non-null text is a real value to store.
    const QString none;
    const QByteArray notRaw;
    for (const Accessor &a : ::getters()) {
        const QString setting = QLatin1String(a.setting);
        auto row = [&](const char *name) -> QTestData & {
            // Starts a row with its first three columns filled; the caller must stream stored, raw
            // and expected after it, in that order.
            return QTest::addRow("%s, %s", a.name, name) << QString::fromLatin1(a.name) << a.store << setting;
        };
        row("absent") << none << notRaw << a.absent;
        // Both planted records must read like a missing one: the first cannot be deciphered, the
        // second is not even Base64.
        row("undecipherable") << none << QByteArray("AwJub3QgYSBjeXBoZXI=") << a.absent;
        row("not Base64") << none << QByteArray("#%&!") << a.absent;
        if (a.absent == QLatin1String("false")) {
            row("1") << QStringLiteral("1") << notRaw << QStringLiteral("true");
            row("0") << QStringLiteral("0") << notRaw << QStringLiteral("false");
            // Built from a Latin-1 literal because a default QString is null and would be taken
            // for "no record" in getters().
            row("empty") << QString(QLatin1String("")) << notRaw << QStringLiteral("false");
        } else if (a.absent == QLatin1String("0")) {
            row("7") << QStringLiteral("7") << notRaw << QStringLiteral("7");
            row("-12") << QStringLiteral("-12") << notRaw << QStringLiteral("-12");
            // Text that is no number gives 0, the same result as no record.
            row("not a number") << QStringLiteral("seven") << notRaw << QStringLiteral("0");
        } else {
            const QString text = QStringLiteral("https://例子.测试/zp?a=1&b=%20");
            row("text") << text << notRaw << text;
            // An empty text deciphers to nothing, like a missing record.
            row("empty") << QString(QLatin1String("")) << notRaw << a.absent;
        }
    }

    // The two yes-or-no getters read their text differently, so the further rows are written out
    // by hand. For getTutorials only an empty text, 0 and false in any case mean false; even 00 is
    // true.
    const auto tutorials = [](const char *name) -> QTestData & {
        return QTest::addRow("getTutorials, %s", name) << QStringLiteral("getTutorials") << configStore
                                                       << QStringLiteral("tutorials");
    };
    tutorials("true") << QStringLiteral("true") << QByteArray() << QStringLiteral("true");
    tutorials("FALSE") << QStringLiteral("FALSE") << QByteArray() << QStringLiteral("false");
    tutorials("False") << QStringLiteral("False") << QByteArray() << QStringLiteral("false");
    tutorials("yes") << QStringLiteral("yes") << QByteArray() << QStringLiteral("true");
    tutorials("00") << QStringLiteral("00") << QByteArray() << QStringLiteral("true");

    // isWebClient goes by a number greater than zero: 2 is true and -1 is false, and the word true
    // is no number and so gives false.
    QTest::newRow("isWebClient, 2") << QStringLiteral("isWebClient") << licenseStore
                                    << QStringLiteral("iswebclient") << QStringLiteral("2") << QByteArray()
                                    << QStringLiteral("true");
    QTest::newRow("isWebClient, -1") << QStringLiteral("isWebClient") << licenseStore
                                     << QStringLiteral("iswebclient") << QStringLiteral("-1") << QByteArray()
                                     << QStringLiteral("false");
    QTest::newRow("isWebClient, true") << QStringLiteral("isWebClient") << licenseStore
                                       << QStringLiteral("iswebclient") << QStringLiteral("true")
                                       << QByteArray() << QStringLiteral("false");
}

void tst_Configure::getters()
{
    QFETCH(QString, accessor);
    QFETCH(QString, store);
    QFETCH(QString, setting);
    QFETCH(QString, stored);
    QFETCH(QByteArray, raw);
    QFETCH(QString, expected);

    // A new folder for each row, so no store exists until the row itself makes one.
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // The same name in the other store must not be read.
    const QString otherStore = store == licenseStore ? configStore : licenseStore;
    // The temporary object is gone at the end of the statement, so the store is closed again
    // before the helper starts.
    QVERIFY(Configure(folder.store(otherStore)).set(setting, QStringLiteral("from the other store")));
    // A raw record takes precedence over a stored text; with neither, the store under test is left
    // missing.
    if (!raw.isNull())
        QVERIFY(storeRawRecord(folder.store(store), setting, raw));
    else if (!stored.isNull())
        QVERIFY(Configure(folder.store(store)).set(setting, stored));

    QCOMPARE(folder.get(accessor), expected);
}

void tst_Configure::setters_data()
{
    // The value is passed and read back as text whatever type the setter takes, while storedText
    // is what must appear once the record is deciphered.
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QByteArray>("storedText");

    const auto department = QStringLiteral("getDepartmentId");
    // Plain literals become QString columns when streamed, but the last column is a QByteArray and
    // has to be built as one.
    QTest::newRow("department id 7") << "setDepartmentId" << "7" << department << "departmentid" << QByteArray("7");
    QTest::newRow("department id -40") << "setDepartmentId" << "-40" << department << "departmentid"
                                       << QByteArray("-40");
    QTest::newRow("struct type 2") << "setStructType" << "2" << "getStructType" << "structtype" << QByteArray("2");
    QTest::newRow("tutorials true") << "setTutorials" << "true" << "getTutorials" << "tutorials"
                                    << QByteArray("true");
    QTest::newRow("tutorials false") << "setTutorials" << "false" << "getTutorials" << "tutorials"
                                     << QByteArray("false");
    // Characters outside ASCII must be stored as UTF-8.
    QTest::newRow("driver backup path") << "setDriverBackupPath" << QStringLiteral("D:/备份/drivers")
                                        << "getDriverBackupPath" << "driverbackuppath"
                                        << QStringLiteral("D:/备份/drivers").toUtf8();
    // Longer than a page: the record goes to overflow pages.
    const QString longPath = QStringLiteral("D:/") + QString(6000, QLatin1Char('p'));
    // The path has 6003 characters. The second value that setters() writes is a single character,
    // so this row also replaces a long record by a short one.
    QTest::newRow("long driver backup path") << "setDriverBackupPath" << longPath << "getDriverBackupPath"
                                             << "driverbackuppath" << longPath.toUtf8();
}

void tst_Configure::setters()
{
    QFETCH(QString, setter);
    QFETCH(QString, value);
    QFETCH(QString, getter);
    QFETCH(QString, setting);
    QFETCH(QByteArray, storedText);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(folder.run({QStringLiteral("set"), setter, value}));
    // Setter and getter run in two separate processes, so the value must have reached the file.
    QCOMPARE(folder.get(getter), value);

    // The record is the enciphered text, under the scrambled name.
    const QByteArray raw = rawRecord(folder.store(configStore), setting);
    QVERIFY(!raw.isNull());
    // The value lies in the file as Base64, and the bytes behind it must begin with 3.
    QCOMPARE(int(QByteArray::fromBase64(raw).at(0)), 3);
    QCOMPARE(decipher(raw), storedText);
    // These setters and getters work on the config store only, so no license store may appear
    // beside it.
    QVERIFY(!QFile::exists(folder.store(licenseStore)));

    // A second value replaces the first.
    const QString other = value == QLatin1String("true")    ? QStringLiteral("false")
                          : value == QLatin1String("false") ? QStringLiteral("true")
                                                            : QStringLiteral("9");
    QVERIFY(folder.run({QStringLiteral("set"), setter, other}));
    QCOMPARE(folder.get(getter), other);
}

void tst_Configure::missingLicenseIsCreated()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // Asking for a value in a missing license store gives the built-in default and creates the
    // file. The config store, which was not asked for, must not be created.
    QCOMPARE(folder.get(QStringLiteral("getRemoteUrl")), ZPCore::Consts::remoteUrl);
    QVERIFY(QFile::exists(folder.store(licenseStore)));
    QVERIFY(!QFile::exists(folder.store(configStore)));

    // It is an empty store, not a damaged one.
    Configure license(folder.store(licenseStore));
    QVERIFY(license.get(QStringLiteral("remote_url")).isNull());
    QVERIFY(license.set(QStringLiteral("remote_url"), QStringLiteral("http://127.0.0.1:1")));
}

void tst_Configure::userAccount()
{
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    // Text outside ASCII and a space check that the account passes unharmed through the arguments,
    // the store and the output.
    const QStringList account = {QStringLiteral("Acme 公司"), QStringLiteral("acme"), QStringLiteral("ann"),
                                 QStringLiteral("pä55 密码 ✓")};
    // What the helper prints without an account: four empty values, then the line about the
    // parent, which must stay the same with an account too.
    const QStringList nothing = {QString(), QString(), QString(), QString(), QStringLiteral("no parent")};

    QStringList lines;
    QVERIFY(folder.run({QStringLiteral("getuser")}, &lines));
    QCOMPARE(lines, nothing);

    QVERIFY(folder.run(QStringList{QStringLiteral("saveuser")} + account));
    QVERIFY(folder.run({QStringLiteral("getuser")}, &lines));
    QCOMPARE(lines, account + QStringList{QStringLiteral("no parent")});
    QCOMPARE(folder.get(QStringLiteral("getCustomerAlias")), account.at(1));
    QCOMPARE(folder.get(QStringLiteral("getUserNameFromConfig")), account.at(2));
    const QString config = folder.store(configStore);
    // Looks beneath the accessors: each part of the account must lie under its own setting name,
    // enciphered from UTF-8.
    for (int i = 0; i < userSettings.size(); ++i)
        QCOMPARE(decipher(rawRecord(config, userSettings.at(i))), account.at(i).toUtf8());
    QVERIFY(rawRecord(config, QStringLiteral("name")).isNull());

    QVERIFY(folder.run({QStringLiteral("removeuser")}));
    QVERIFY(folder.run({QStringLiteral("getuser")}, &lines));
    QCOMPARE(lines, nothing);

    // Without an account there is nothing to remove, and nothing changes.
    QVERIFY(Configure(config).set(QStringLiteral("departmentid"), 3));
    // The stored department id makes sure that a file exists to compare. Its bytes must stay the
    // same, so a removal that finds nothing must not rewrite the store either.
    const QByteArray before = readFile(config);
    QVERIFY(folder.run({QStringLiteral("removeuser")}));
    QCOMPARE(readFile(config), before);
    QCOMPARE(folder.get(QStringLiteral("getDepartmentId")), QStringLiteral("3"));
}

void tst_Configure::removeReportsWhatExisted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Configure store(dir.filePath(configStore));

    QVERIFY(!store.remove(QStringLiteral("never stored")));
    // The dot is there to be ignored. As the last character takes no part in the record, plain
    // one-letter names would all share one record.
    QVERIFY(store.set(QStringLiteral("a."), 1));
    QVERIFY(store.set(QStringLiteral("b."), 2));
    QVERIFY(store.remove(QStringLiteral("a.")));
    QVERIFY(store.get(QStringLiteral("a.")).isNull());
    // Removing a name a second time reports false, since the first removal left nothing.
    QVERIFY(!store.remove(QStringLiteral("a.")));

    QVERIFY(store.set(QStringLiteral("a."), 1));
    // Goes on past a failure, and reports it.
    QVERIFY(!store.remove(QList<QString>{QStringLiteral("a."), QStringLiteral("never."), QStringLiteral("b.")}));
    // Both settings around the unknown one must be gone, which shows that the list was worked
    // through to its end.
    QVERIFY(store.get(QStringLiteral("a.")).isNull());
    QVERIFY(store.get(QStringLiteral("b.")).isNull());
    // An empty list has nothing that could fail, so it counts as success.
    QVERIFY(store.remove(QList<QString>()));
}

void tst_Configure::sameValueEnciphersDifferently()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    // Four equal records in a row would be a one in 16 million chance.
    QSet<QByteArray> records;
    // The same object stays in use while rawRecord() opens the file beside it, so each set must
    // have reached the file, and the object may not keep the file locked between calls.
    Configure store(path);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(store.set(QStringLiteral("username"), QStringLiteral("alice")));
        QCOMPARE(store.get(QStringLiteral("username")), QVariant(QByteArray("alice")));
        records.insert(rawRecord(path, QStringLiteral("username")));
    }
    // The stored form may repeat by chance, so only two different records among the four are asked
    // for. If one record could take 256 forms, the other three would all match the first in one of
    // 256 * 256 * 256 runs, about 16 million.
    QVERIFY(records.size() > 1);
}

void tst_Configure::namesShareRecordsBeforeTheLastCharacter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Configure store(dir.filePath(configStore));
    QVERIFY(store.set(QStringLiteral("departmentid"), 7));
    // Shows the rule at work: the name with another last character finds the value stored under
    // departmentid.
    QCOMPARE(store.get(QStringLiteral("departmentiX")).toInt(), 7);

    // As the last character is ignored, two real settings could collide unnoticed. The 16
    // different names used by the accessors and the account must give 16 different records; a new
    // setting should be added to one of those lists so that it is covered.
    QSet<QString> records;
    QStringList names = userSettings;
    for (const Accessor &a : ::getters())
        names << QLatin1String(a.setting);
    names.removeDuplicates();
    for (const QString &name : qAsConst(names))
        records.insert(recordName(name));
    QCOMPARE(records.size(), names.size());
}

void tst_Configure::badStoreFiles_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QByteArray>("content");

    // A sound store, filled with all settings the getters know, from which the cut files are made.
    // A value that is still found in a damaged file would be "1", which no getter returns as its
    // default.
    QByteArray database;
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(configStore);
        Configure store(path);
        for (const Accessor &a : ::getters())
            QVERIFY(store.set(QLatin1String(a.setting), QStringLiteral("1")));
        database = readFile(path);
        // The cut to 5000 bytes below must really remove something.
        QVERIFY(database.size() > 5000);
    }
    QByteArray random(8192, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated. The 8192
    // bytes are filled as 2048 numbers of four bytes.
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);

    // The same contents are tried as either store, since the getters and setters reach the two
    // through different accessors.
    for (const QString &store : {configStore, licenseStore}) {
        const QByteArray name = store.toLatin1();
        QTest::addRow("%s, zero-filled", name.constData()) << store << QByteArray(8192, '\0');
        QTest::addRow("%s, random", name.constData()) << store << random;
        QTest::addRow("%s, three bytes", name.constData()) << store << QByteArray("zpd");
        QTest::addRow("%s, cut in the header page", name.constData()) << store << database.left(1000);
        QTest::addRow("%s, cut in the engine's page", name.constData()) << store << database.left(5000);
        // Damaged pages that once made the store code read or write outside
        // its buffers, loop or allocate gigabytes; the file names say what is damaged.
        const QDir damaged(QStringLiteral(DAMAGED_STORES));
        for (const QString &file : damaged.entryList(QDir::Files, QDir::Name))
            QTest::addRow("%s, %s", name.constData(), qPrintable(file)) << store << readFile(damaged.filePath(file));
    }
}

void tst_Configure::badStoreFiles()
{
    QFETCH(QString, store);
    QFETCH(QByteArray, content);

    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.store(store);
    QVERIFY(writeFile(path, content));

    QStringList results;
    // A bad store must not stop the helper: getall has to end normally, with one name=value line
    // for each getter.
    QVERIFY(folder.run({QStringLiteral("getall")}, &results));
    for (const Accessor &a : ::getters()) {
        // In either store the getters must give their defaults: one store is damaged and the other
        // is missing or empty.
        const QString line = QLatin1String(a.name) + QLatin1Char('=') + a.absent;
        QVERIFY2(results.contains(line), qPrintable(line));
    }
    // The static setters return nothing, so only a normal end of the helper is checked here. When
    // the license store is the bad one, these calls write to a config store of their own.
    QVERIFY(folder.run({QStringLiteral("set"), QStringLiteral("setDepartmentId"), QStringLiteral("5")}));
    QVERIFY(folder.run({QStringLiteral("set"), QStringLiteral("setDriverBackupPath"), QStringLiteral("D:/x")}));

    {
        // An object does report failure. The block makes sure that it is destroyed before the file
        // is compared, so whatever closing does to the file is seen too.
        Configure configure(path);
        QVERIFY(configure.get(QStringLiteral("departmentid")).isNull());
        QVERIFY(!configure.set(QStringLiteral("departmentid"), 5));
        QVERIFY(!configure.remove(QStringLiteral("departmentid")));
        QVERIFY(!configure.remove(QList<QString>{QStringLiteral("username"), QStringLiteral("userpwd")}));
    }
    // A file that is no readable store must be left exactly as it was, neither repaired nor
    // replaced by a new one, and without a journal beside it.
    QCOMPARE(readFile(path), content);
    QVERIFY(!QFile::exists(path + QStringLiteral("_unqlite_journal")));
}

void tst_Configure::settingsSetOneByOneSurviveReopen_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("valueSize");
    // The columns are stored, added and value size, so this row adds 300 settings to a store of
    // 150, with values of 150 characters and a number in front.
    QTest::newRow("300 into 150") << 150 << 300 << 150;
    QTest::newRow("500 into 150, short values") << 150 << 500 << 40;
    QTest::newRow("300 into 150, longer values") << 150 << 300 << 700;
}

// One object setting many values into a store that already holds settings:
// each set that returned true is there once the store is opened again.
void tst_Configure::settingsSetOneByOneSurviveReopen()
{
    QFETCH(int, stored);
    QFETCH(int, added);
    QFETCH(int, valueSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    // A name's last character takes no part in its record.
    const auto name = [](int i) { return QStringLiteral("setting %1.").arg(i); };
    // The number in front makes each value different, so a value found under the wrong name is
    // noticed too.
    const auto value = [valueSize](int i) { return QStringLiteral("%1 ").arg(i) + QString(valueSize, QLatin1Char('v')); };
    {
        Configure store(path);
        for (int i = 0; i < stored; ++i)
            QVERIFY(store.set(name(i), value(i)));
    }
    {
        // A second object, so that the settings are added to a store read from the file and not to
        // pages left over from creating it.
        Configure store(path);
        for (int i = stored; i < stored + added; ++i)
            QVERIFY(store.set(name(i), value(i)));
    }
    Configure store(path);
    // Names are collected instead of stopping at the first loss, so a failure shows how many
    // settings are gone and which.
    QStringList missing;
    for (int i = 0; i < stored + added; ++i) {
        if (store.get(name(i)).toString() != value(i))
            missing << name(i);
    }
    QCOMPARE(missing, QStringList());
}

void tst_Configure::concurrentWriters()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    const int count = 1000;

    QProcess other;
    other.start(QStringLiteral(CONFIGURE_HELPER),
                {QStringLiteral("write"), QString::fromLatin1(path.toUtf8().toPercentEncoding()),
                 QStringLiteral("other"), QString::number(count)});
    QVERIFY(other.waitForStarted());
    // Waiting for the helper's ready line lets both writers begin at about the same time;
    // otherwise this one could be done before the other has started.
    QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readLine().trimmed(), QByteArray("ready"));

    QStringList written;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("this%1.").arg(i);
        // A new object for each set opens and closes the store 1000 times, which gives the two
        // processes many chances to meet. The dot keeps this10 and this11 from sharing a record.
        Configure store(path);
        if (store.set(name, name + QStringLiteral(" value")))
            written << name;
    }
    QVERIFY(other.waitForFinished(120000));
    QCOMPARE(other.exitCode(), 0);
    // The ready line has been read already, so what is left are the names the helper reports as
    // written.
    const QStringList otherWritten = decodedLines(other.readAllStandardOutput());
    qInfo("sets that returned true: %d of %d here, %d of %d in the other process", int(written.size()), count,
          int(otherWritten.size()), count);
    // A writer waits for the other one: every set succeeds and none is lost.
    QCOMPARE(written.size(), count);
    QCOMPARE(otherWritten.size(), count);

    // A set that returned true is not enough: each value, from either process, must be in the file
    // at the end.
    Configure store(path);
    for (const QString &name : written + otherWritten)
        QCOMPARE(store.get(name).toString(), name + QStringLiteral(" value"));
}

void tst_Configure::writersAndReadersInThreads_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<int>("readers");
    QTest::newRow("one writer, two readers") << 1 << 2;
    QTest::newRow("one writer, three readers") << 1 << 3;
    QTest::newRow("two writers, two readers") << 2 << 2;
}

// Each access through an object of its own, as the static accessors make
// them: a reader never finds a stored setting missing while a writer
// commits, and no writer loses a set to the readers or to another writer.
void tst_Configure::writersAndReadersInThreads()
{
    QFETCH(int, writers);
    QFETCH(int, readers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    // The setting exists before any thread starts and is never removed, so a reader that does not
    // find it has hit an error and not an early moment.
    QVERIFY(Configure(path).set(QStringLiteral("username"), QStringLiteral("alice")));
    const int sets = 150;

    // The threads only count, and the main thread compares after they have ended: a failed
    // QCOMPARE inside a thread would merely return from that thread's function.
    std::atomic<int> writersLeft{writers};
    std::atomic<int> failedSets{0};
    std::atomic<int> reads{0};
    std::atomic<int> emptyReads{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        // The writer's number is captured by value, since the loop variable changes and ends
        // before the thread runs. The rest is captured by reference and must outlive the threads.
        threads.emplace_back(QThread::create([&, w] {
            for (int i = 0; i < sets; ++i) {
                if (!Configure(path).set(QStringLiteral("writer%1 %2.").arg(w).arg(i), i))
                    ++failedSets;
            }
            // Counted down once all sets of this writer are done; the readers go on until the last
            // writer has got here, so reading covers the whole time of writing.
            --writersLeft;
        }));
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back(QThread::create([&] {
            while (writersLeft > 0) {
                ++reads;
                if (Configure(path).get(QStringLiteral("username")).toString() != QLatin1String("alice"))
                    ++emptyReads;
            }
        }));
    }
    for (const auto &thread : threads)
        thread->start();
    // The results may be looked at only after each thread has ended, as until then the counters
    // and the path are still in use.
    for (const auto &thread : threads)
        QVERIFY(thread->wait(120000));

    // Without a single read the zero count of empty reads would prove nothing.
    QVERIFY(reads > 0);
    QCOMPARE(emptyReads.load(), 0);
    QCOMPARE(failedSets.load(), 0);
    Configure store(path);
    // Two writers leave 2 * 150 = 300 records. Each is read back, since a set can return true and
    // still be overwritten by another writer's commit.
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < sets; ++i)
            QCOMPARE(store.get(QStringLiteral("writer%1 %2.").arg(w).arg(i)).toInt(), i);
    }
}

// The program folder is shared by the programs of one installation: a
// reader in another process never finds a stored setting missing while this
// one writes, and no set here is lost to it.
void tst_Configure::readerInAnotherProcess()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    QVERIFY(Configure(path).set(QStringLiteral("username"), QStringLiteral("alice")));

    QProcess reader;
    reader.start(QStringLiteral(CONFIGURE_HELPER),
                 {QStringLiteral("read"), QString::fromLatin1(path.toUtf8().toPercentEncoding()),
                  QStringLiteral("username")});
    QVERIFY(reader.waitForStarted());
    QVERIFY(reader.waitForReadyRead(30000));
    // From here on the helper is reading, so the writes that follow run against a live reader.
    QCOMPARE(reader.readLine().trimmed(), QByteArray("ready"));

    const int sets = 300;
    QStringList failed;
    for (int i = 0; i < sets; ++i) {
        // Each set opens and closes the store anew, as the static accessors do.
        Configure store(path);
        if (!store.set(QStringLiteral("departmentid"), i))
            failed << QString::number(i);
    }
    // The end of its input tells the helper to stop. It then prints two lines: the number of reads
    // and how many of them found nothing.
    reader.closeWriteChannel();
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QStringList counts = decodedLines(reader.readAllStandardOutput());
    QCOMPARE(counts.size(), 2);
    qInfo("reads in the other process: %s, of them missing: %s", qPrintable(counts.at(0)), qPrintable(counts.at(1)));
    // At least one read must have taken place, or the zero of missing ones would mean nothing.
    QVERIFY(counts.at(0).toInt() > 0);
    QCOMPARE(counts.at(1), QStringLiteral("0"));
    QCOMPARE(failed, QStringList());
    // The sets write 0 to 299 to one setting, so the last one must be left.
    QCOMPARE(Configure(path).get(QStringLiteral("departmentid")).toInt(), sets - 1);
}

// Another process holding the whole store file, as a writer does while it
// commits, for the given time; started once it holds it.
class StoreLocker
{
public:
    // Returns true only after the helper has printed that it holds the lock, so the caller's next
    // access is certain to come after the locking.
    bool start(const QString &path, int milliseconds)
    {
        m_process.start(QStringLiteral(CONFIGURE_HELPER),
                        {QStringLiteral("lock"), QString::fromLatin1(path.toUtf8().toPercentEncoding()),
                         QString::number(milliseconds)});
        return m_process.waitForStarted() && m_process.waitForReadyRead(30000)
            && m_process.readLine().trimmed() == "locked";
    }

    bool hasLetGo()
    {
        // There is no event loop running here, so QProcess must be told to take in new output; a
        // wait of 0 does this without blocking.
        m_process.waitForReadyRead(0);
        // Reads only a complete line, and takes it away: after one true result a further call
        // returns false.
        return m_process.canReadLine() && m_process.readLine().trimmed() == "unlocked";
    }

    // Waits for the helper to end by itself. A locker that goes out of scope earlier, after a
    // failed check, kills the process with its QProcess and so frees the store.
    bool finish() { return m_process.waitForFinished(30000) && m_process.exitCode() == 0; }

private:
    QProcess m_process;
};

void tst_Configure::heldStoreLocksOutNoWriter_data()
{
    QTest::addColumn<bool>("heldAfterWrite");
    QTest::addColumn<bool>("writerInThisProcess");
    QTest::newRow("held after a read, writer in this process") << false << true;
    QTest::newRow("held after a read, writer in another process") << false << false;
    QTest::newRow("held after a write, writer in this process") << true << true;
    QTest::newRow("held after a write, writer in another process") << true << false;
}

// A host may keep one store open for as long as it runs: the accessors of
// this and other processes still write, and the held store reads what they
// wrote and writes after them.
void tst_Configure::heldStoreLocksOutNoWriter()
{
    QFETCH(bool, heldAfterWrite);
    QFETCH(bool, writerInThisProcess);
    ProgramFolder folder;
    QVERIFY(folder.isValid());
    const QString path = folder.store(configStore);
    QVERIFY(Configure(path).set(QStringLiteral("departmentid"), 1));

    // This object stays alive through the whole test. It first reads or writes, as a read and a
    // write could each leave a different kind of lock behind.
    Configure held(path);
    if (heldAfterWrite)
        QVERIFY(held.set(QStringLiteral("username"), QStringLiteral("alice")));
    else
        QCOMPARE(held.get(QStringLiteral("departmentid")).toInt(), 1);

    // Captures from here on: a writer that gave up waiting would log a warning, and the test ends
    // by asking for an empty log.
    LogCapture log;
    if (writerInThisProcess)
        QVERIFY(Configure(path).set(QStringLiteral("departmentid"), 7));
    else
        QVERIFY(folder.run({QStringLiteral("set"), QStringLiteral("setDepartmentId"), QStringLiteral("7")}));
    QCOMPARE(folder.get(QStringLiteral("getDepartmentId")), QStringLiteral("7"));
    // The held object read the store before the other writer changed it, so it must notice the
    // change and not answer from what it has in memory.
    QCOMPARE(held.get(QStringLiteral("departmentid")).toInt(), 7);

    QVERIFY(held.set(QStringLiteral("departmentid"), 8));
    // The user name was stored only in the rows that begin with a write, so the removal must
    // report true in those and false in the others.
    QVERIFY(held.remove(QStringLiteral("username")) == heldAfterWrite);
    QCOMPARE(folder.get(QStringLiteral("getDepartmentId")), QStringLiteral("8"));
    QVERIFY(log.records.isEmpty());
}

void tst_Configure::busyStoreIsWaitedFor_data()
{
    QTest::addColumn<bool>("oneObject");
    QTest::addColumn<bool>("write");
    QTest::newRow("reads, an object each") << false << false;
    QTest::newRow("reads, one object") << true << false;
    QTest::newRow("writes, an object each") << false << true;
    QTest::newRow("writes, one object") << true << true;
}

// Another process holds the store for a second and a half, less than the
// busy time-out: every access made meanwhile waits for it, a read never
// finds the setting missing and a write is never lost.
void tst_Configure::busyStoreIsWaitedFor()
{
    QFETCH(bool, oneObject);
    QFETCH(bool, write);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    QVERIFY(Configure(path).set(QStringLiteral("username"), QStringLiteral("alice")));

    // In the rows with one object it is made before the lock is taken and used for each access;
    // otherwise a new object is made in each turn of the loop.
    std::unique_ptr<Configure> kept;
    if (oneObject)
        kept.reset(new Configure(path));
    StoreLocker locker;
    // The 1500 milliseconds must stay below the store's busy time-out, or the accesses would
    // rightly fail.
    QVERIFY(locker.start(path, 1500));
    int accesses = 0;
    QStringList failed;
    // The loop makes one more access after it has seen the release. If the first access waits
    // until the lock is gone, the second turn sees the release and is the last.
    bool released = false;
    while (!released) {
        // The lock is looked at before each access: the first one meets it.
        released = locker.hasLetGo();
        std::unique_ptr<Configure> own;
        if (!kept)
            own.reset(new Configure(path));
        Configure &store = kept ? *kept : *own;
        // Each write stores the running number, so the last access leaves accesses - 1 in the
        // store. A read counts as done only if it finds alice.
        const bool done = write ? store.set(QStringLiteral("departmentid"), accesses)
                                : store.get(QStringLiteral("username")).toString() == QLatin1String("alice");
        if (!done)
            failed << QString::number(accesses);
        ++accesses;
    }
    QVERIFY(locker.finish());
    qInfo("accesses: %d, failed: %d", accesses, int(failed.size()));
    QCOMPARE(failed, QStringList());
    // Shows that the last write is in the file and was not merely reported as done.
    if (write)
        QCOMPARE(Configure(path).get(QStringLiteral("departmentid")).toInt(), accesses - 1);
}

void tst_Configure::writeThatTimesOutIsLogged()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(configStore);
    QVERIFY(Configure(path).set(QStringLiteral("username"), QStringLiteral("alice")));

    {
        StoreLocker locker;
        // Longer than the busy time-out.
        QVERIFY(locker.start(path, 6500));
        // The writer is made while the store is already held, and its set must give up after the
        // time-out instead of waiting for the full 6.5 seconds.
        Configure writer(path);
        LogCapture log;
        QVERIFY(!writer.set(QStringLiteral("departmentid"), 5));
        // Not dropped in silence: the static setters return nothing.
        QCOMPARE(log.records.size(), 1);
        QCOMPARE(log.records.first().level, int(Logger::Warning));
        QVERIFY2(log.records.first().message.contains(path), qPrintable(log.records.first().message));
        // Waits until the lock is gone, so the reads below are not themselves held up by it.
        QVERIFY(locker.finish());
    }
    Configure store(path);
    // The failed write must leave no trace, neither a late record nor damage to what was stored
    // before.
    QVERIFY(store.get(QStringLiteral("departmentid")).isNull());
    QCOMPARE(store.get(QStringLiteral("username")).toString(), QStringLiteral("alice"));
}

void tst_Configure::storeThatCannotBeOpenedFailsSilently()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LogCapture log;
    // The folder is missing, so the file can be neither opened nor created. Making the object
    // still works; the failure shows in the results of its calls.
    Configure store(dir.filePath(QStringLiteral("no such folder/config")));
    QVERIFY(store.get(QStringLiteral("departmentid")).isNull());
    QVERIFY(!store.set(QStringLiteral("departmentid"), 5));
    QVERIFY(!store.remove(QStringLiteral("departmentid")));
    QVERIFY(!store.remove(QList<QString>{QStringLiteral("username"), QStringLiteral("userpwd")}));
    // Unlike a time-out, a store that cannot be opened is reported by the return values alone and
    // adds nothing to the log.
    QVERIFY(log.records.isEmpty());
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Configure)
#include "tst_configure.moc"
