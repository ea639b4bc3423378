/*
 * Runs QUnQLite on real files in a temporary directory that init() renews for each test or data
 * row. Most checks close the database and open it again, or use a second handle, because that
 * shows what reached the file and not just what one handle remembers. open() succeeds even on
 * foreign or damaged files, so those tests look for the error at the first fetch or store. The
 * published UnQLite is linked in as well, to show that neither library accepts the other's files.
 * Descriptor counts, journal names and byte comparisons show what an access leaves behind.
 */
#include <zpcore/core/qunqlite.h>
#include <zpcore/core/qunqlitecursor.h>

#include "../support/files.h"

#include <QtTest/QtTest>

// The published UnQLite, built unchanged from the same package.
extern "C" {
#include <unqlite.h>
}

#include <dlfcn.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Reading the directory takes a descriptor of its own, which is counted as well, so a result means
// something only against another result of this function. QDir::System lets entries that lead to
// pipes or sockets count too.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

// The engine keeps its rollback journal under this name next to the database; the tests check that
// none remains.
QString journalOf(const QString &path)
{
    return path + QStringLiteral("_unqlite_journal");
}

// MS-DOS date and time as UnQLite packs them (UTC, months counted from 0).
quint32 dosTime(const QDateTime &moment)
{
    const QDateTime utc = moment.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    // For 2024-06-11 this is (44 << 9) + (5 << 5) + 11 = 0x58ab. With the date in the upper half,
    // later moments never give a smaller number, and the range checks on the header rely on that.
    const quint32 packedDate = quint32(((date.year() - 1980) << 9) + ((date.month() - 1) << 5) + date.day());
    // Seconds are halved, so the time moves in steps of two: 13:45:31 gives (13 << 11) + (45 << 5)
    // + 15 = 0x6daf.
    const quint32 packedTime = quint32((time.hour() << 11) + (time.minute() << 5) + (time.second() >> 1));
    return (packedDate << 16) | packedTime;
}

// The clock the engine reads for a new store's header: time(), whose coarse
// clock may lag a precise reading by a few milliseconds across a second.
QDateTime engineClock()
{
    return QDateTime::fromSecsSinceEpoch(qint64(std::time(nullptr)), Qt::UTC);
}

// Codes of the three steps. When open fails the other two keep their 0, which equals UNQLITE_OK,
// so they mean something only after a successful open.
struct PublishedResult {
    int open = 0;
    int access = 0;
    int close = 0;
};

// One store through the published library (with a null value: one fetch).
PublishedResult publishedAccess(const QString &path, const QByteArray &key, const QByteArray &value = QByteArray())
{
    PublishedResult result;
    unqlite *database = nullptr;
    result.open = unqlite_open(&database, path.toUtf8().constData(), UNQLITE_OPEN_CREATE);
    if (result.open != UNQLITE_OK)
        return result;
    // Tests for null and not for empty, so an empty value that is not null is still stored.
    if (value.isNull()) {
        unqlite_int64 length = 0;
        // Without a buffer the engine reports just the length, which is enough to learn whether
        // the key can be reached.
        result.access = unqlite_kv_fetch(database, key.constData(), key.size(), nullptr, &length);
    } else {
        result.access = unqlite_kv_store(database, key.constData(), key.size(), value.constData(), value.size());
    }
    // Closing also commits, so a stored value is in the file when this function returns.
    result.close = unqlite_close(database);
    return result;
}

} // namespace

class tst_QUnQLite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writeReplaces_data();
    void writeReplaces();
    void fetchMissingAndEmpty();
    void failedReadGivesNull_data();
    void failedReadGivesNull();
    void remove();
    void keysCompareAsBytes_data();
    void keysCompareAsBytes();
    void survivesReopen();
    void recordsCommittedOneByOneSurviveReopen_data();
    void recordsCommittedOneByOneSurviveReopen();
    void secondOpenClosesTheFirst();
    void databasesKeepTheirValues();
    void transactions();
    void firstAccessMeetingAWriterOfANewStore();
    void openHandleHoldsNoLockBetweenCalls_data();
    void openHandleHoldsNoLockBetweenCalls();
    void cursor();
    void callsOnClosedObjectFail();
    void destructorKeepsWhatWasStored();
    void headerBytes();
    void storesMadeInThreadsCarryTheirTime();
    void publishedFileIsRejected();
    void ownFileIsRejectedByPublishedLibrary();
    void otherFilesAreRejected_data();
    void otherFilesAreRejected();
    void libraryIsNotExported();

private:
    QString databasePath(const QString &name = QStringLiteral("db")) const;
    // Resetting it deletes the earlier directory together with the databases in it.
    QScopedPointer<QTemporaryDir> m_dir;
};

void tst_QUnQLite::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

QString tst_QUnQLite::databasePath(const QString &name) const
{
    return m_dir->filePath(name);
}

void tst_QUnQLite::writeReplaces_data()
{
    QTest::addColumn<bool>("append");
    QTest::newRow("store") << false;
    QTest::newRow("append") << true;
}

void tst_QUnQLite::writeReplaces()
{
    QFETCH(bool, append);
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    // Longer than the second value, so a leftover tail would show. append() has to replace just as
    // store() does: the result is "second", not both values joined.
    QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("first value")));
    const bool written = append ? db.append(QStringLiteral("k"), QStringLiteral("second"))
                                : db.store(QStringLiteral("k"), QStringLiteral("second"));
    QVERIFY(written);
    QCOMPARE(db.lastErrorCode(), QUnQLite::Ok);
    QCOMPARE(db.fetch(QStringLiteral("k")), QByteArray("second"));
    QVERIFY(db.close());
}

void tst_QUnQLite::fetchMissingAndEmpty()
{
    QUnQLite db;
    QCOMPARE(db.lastErrorCode(), QUnQLite::Ok);
    QVERIFY(db.open(databasePath(), QUnQLite::Create));

    // A missing key and an empty value both give an array of size 0. They differ in isNull() and
    // in the error code, so callers must not use isEmpty() to find out whether a key exists.
    const QByteArray missing = db.fetch(QStringLiteral("missing"));
    QVERIFY(missing.isNull());
    QCOMPARE(db.lastErrorCode(), QUnQLite::NotFound);

    // A null QString is stored as an empty value, and reading it back gives an array that is not
    // null.
    QVERIFY(db.store(QStringLiteral("empty"), QString()));
    const QByteArray empty = db.fetch(QStringLiteral("empty"));
    QVERIFY(!empty.isNull());
    QVERIFY(empty.isEmpty());
    QCOMPARE(db.lastErrorCode(), QUnQLite::Ok);
    QVERIFY(db.close());
}

void tst_QUnQLite::failedReadGivesNull_data()
{
    QTest::addColumn<bool>("truncate");
    // The record's length is read from its cell, its value from the
    // overflow pages: only the second read meets the damage.
    QTest::newRow("overflow chain cut short") << false;
    QTest::newRow("overflow chain leads past the end of the file") << true;
}

void tst_QUnQLite::failedReadGivesNull()
{
    QFETCH(bool, truncate);
    const QString path = databasePath();
    // Too long for one page of 4096 bytes. An overflow page has at most 4088 bytes left after its
    // 8-byte link, so the value needs three of them.
    const QString value(10000, QLatin1Char('v'));
    {
        QUnQLite db;
        QVERIFY(db.open(path, QUnQLite::Create));
        QVERIFY(db.store(QStringLiteral("k"), value));
        QVERIFY(db.close());
    }
    QByteArray file = readFile(path);
    const int pageSize = 4096;
    QCOMPARE(file.size() % pageSize, 0);
    // Page 1 maps bucket 0 to its page; the page's first cell names the
    // first overflow page, whose first 8 bytes link the next one.
    const auto number = [&file](int offset) { return qFromBigEndian<quint64>(file.constData() + offset); };
    const quint64 bucket = number(pageSize + 52);
    const int cell = qFromBigEndian<quint16>(file.constData() + bucket * pageSize);
    // With bucket page 2 and a cell at 100, for example, the number is read at 8192 + 100 + 18 =
    // 8310.
    const quint64 firstOverflow = number(int(bucket * pageSize) + cell + 18);
    // Stops the test if the layout was not read as expected, before any damage is written to a
    // wrong place.
    QVERIFY(firstOverflow > bucket);
    if (truncate) {
        // The three overflow pages must be the last ones in the file; then dropping one page makes
        // the second page's link point past the end.
        QCOMPARE(quint64(file.size() / pageSize), firstOverflow + 3);
        file.chop(pageSize);
    } else {
        // A link of 0 ends the chain after its first page, which holds less than half of the 10000
        // bytes.
        qToBigEndian<quint64>(0, file.data() + firstOverflow * pageSize);
    }
    QVERIFY(writeFile(path, file));

    QUnQLite db;
    QVERIFY(db.open(path, QUnQLite::Create));
    // The part that could still be read must not be returned as if it were the value.
    QVERIFY(db.fetch(QStringLiteral("k")).isNull());
    QVERIFY(db.lastErrorCode() != QUnQLite::Ok);
    db.close();
    // Neither the failed read nor close() may write to the damaged file.
    QCOMPARE(readFile(path), file);
}

void tst_QUnQLite::remove()
{
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    // Removing a key that is not there is a failure with NotFound, not a silent success.
    QVERIFY(!db.remove(QStringLiteral("never stored")));
    QCOMPARE(db.lastErrorCode(), QUnQLite::NotFound);

    QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(db.remove(QStringLiteral("k")));
    QVERIFY(db.fetch(QStringLiteral("k")).isNull());
    // The second removal has to fail, which shows that the first one took the record away.
    QVERIFY(!db.remove(QStringLiteral("k")));
    QVERIFY(db.close());
}

void tst_QUnQLite::keysCompareAsBytes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("asked");
    QTest::newRow("case") << "Key" << "key";
    // Both look the same on screen, but in UTF-8 the first ends in c3 a9 and the second in 65 cc
    // 81. Keys are not normalized, so these are two different keys.
    QTest::newRow("composed and decomposed") << QStringLiteral("caf\u00e9") << QStringLiteral("cafe\u0301");
    QTest::newRow("trailing space") << "key" << "key ";
    QTest::newRow("prefix") << "key" << "ke";
}

void tst_QUnQLite::keysCompareAsBytes()
{
    QFETCH(QString, stored);
    QFETCH(QString, asked);
    // Not ASCII, so it shows that values are kept as UTF-8: these three characters come back as 7
    // bytes.
    const QString value = QStringLiteral("值 ✓");

    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    QVERIFY(db.store(stored, value));
    QVERIFY(db.fetch(asked).isNull());
    QCOMPARE(db.fetch(stored), value.toUtf8());
    QVERIFY(db.close());
}

void tst_QUnQLite::survivesReopen()
{
    {
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        // There is no commit() here; close() alone has to save the 500 records.
        for (int i = 0; i < 500; ++i)
            QVERIFY(db.store(QStringLiteral("key %1").arg(i), QStringLiteral("value %1").arg(i)));
        QVERIFY(db.close());
    }
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    for (int i = 0; i < 500; ++i)
        QCOMPARE(db.fetch(QStringLiteral("key %1").arg(i)), QStringLiteral("value %1").arg(i).toUtf8());
    QVERIFY(db.close());
}

void tst_QUnQLite::recordsCommittedOneByOneSurviveReopen_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("valueSize");
    QTest::newRow("300 into 100") << 100 << 300 << 24 << 200;
    QTest::newRow("600 into 100") << 100 << 600 << 24 << 200;
    QTest::newRow("300 into 50") << 50 << 300 << 24 << 200;
    // A record takes at least 1040 bytes here, so a page of 4096 bytes holds three at most,
    // against 18 with the 224 bytes of the other rows. Pages fill up and split much sooner.
    QTest::newRow("400 into 200, longer keys and values") << 200 << 400 << 40 << 1000;
}

// A commit after each write, on a store that already holds records: every
// committed record is there once the store is opened again.
void tst_QUnQLite::recordsCommittedOneByOneSurviveReopen()
{
    QFETCH(int, stored);
    QFETCH(int, added);
    QFETCH(int, keySize);
    QFETCH(int, valueSize);
    // Pads with zeros to a fixed width, so all the records of a row are equally large: 7 with
    // keySize 24 becomes 23 zeros and a 7.
    const auto key = [keySize](int i) { return QStringLiteral("%1").arg(i, keySize, 10, QLatin1Char('0')); };
    const auto value = [valueSize](int i) { return QString(valueSize, QLatin1Char(char('a' + i % 26))); };
    {
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        for (int i = 0; i < stored; ++i)
            QVERIFY(db.store(key(i), value(i)));
        QVERIFY(db.close());
    }
    {
        // A new handle has to load the existing records from the file before it adds to them.
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        for (int i = stored; i < stored + added; ++i) {
            QVERIFY(db.store(key(i), value(i)));
            QVERIFY(db.commit());
        }
        QVERIFY(db.close());
    }
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    // Collects the lost keys instead of stopping at the first one, so a failure shows how many are
    // gone and which.
    QStringList missing;
    for (int i = 0; i < stored + added; ++i) {
        if (db.fetch(key(i)) != value(i).toUtf8())
            missing << key(i);
    }
    QVERIFY(db.close());
    QCOMPARE(missing, QStringList());
}

// Opening again replaces the database: the first is closed, so what it was
// given is kept and its file is let go.
void tst_QUnQLite::secondOpenClosesTheFirst()
{
    const int descriptors = openDescriptors();
    QUnQLite db;
    QVERIFY(db.open(databasePath(QStringLiteral("first")), QUnQLite::Create));
    QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(db.open(databasePath(QStringLiteral("second")), QUnQLite::Create));
    // The object now works on the second file, where "k" was never stored.
    QVERIFY(db.fetch(QStringLiteral("k")).isNull());

    QUnQLite fresh;
    // The object is still open on the second file at this point, so the value found here must have
    // been saved by the second open() and not by a later close().
    QVERIFY(fresh.open(databasePath(QStringLiteral("first")), QUnQLite::Create));
    QCOMPARE(fresh.fetch(QStringLiteral("k")), QByteArray("v"));
    QVERIFY(fresh.close());
    QVERIFY(db.close());
    // Opening twice and closing once must bring the count back; a first file left open would show
    // as one descriptor more.
    QCOMPARE(openDescriptors(), descriptors);
}

// Databases open side by side, in one thread and in several at once, keep
// their values apart, whatever order they are closed in.
void tst_QUnQLite::databasesKeepTheirValues()
{
    // Every third key gets 70000 bytes, far more than a page, and the others 40. The letter
    // depends on the database and the key: database 1, key 3 gives 'e' repeated and then "3". The
    // same key therefore has another letter in each database, and a mixed-up value is noticed.
    auto valueOf = [](int database, int key) {
        return QByteArray(key % 3 ? 40 : 70000, char('a' + (database + key) % 26)) + QByteArray::number(key);
    };
    // Returns false on failure because QVERIFY leaves with a plain return, which does not fit a
    // lambda with a result. The callers turn the result into a test failure.
    auto exercise = [&](const QString &prefix, int databases) {
        // The first round stores and reads; the two later ones open the same files again and read
        // what close() has kept.
        for (int round = 0; round < 3; ++round) {
            std::vector<std::unique_ptr<QUnQLite>> open;
            for (int d = 0; d < databases; ++d) {
                open.push_back(std::make_unique<QUnQLite>());
                if (!open.back()->open(databasePath(prefix + QString::number(d)), QUnQLite::Create))
                    return false;
                for (int key = 0; key < 12; ++key) {
                    const QString name = QStringLiteral("key %1").arg(key);
                    if (round == 0 && !open.back()->store(name, QString::fromLatin1(valueOf(d, key))))
                        return false;
                    if (open.back()->fetch(name) != valueOf(d, key))
                        return false;
                }
            }
            // Closed in another order than opened.
            while (!open.empty()) {
                if (!open.front()->close())
                    return false;
                open.erase(open.begin());
            }
        }
        return true;
    };
    QVERIFY(exercise(QStringLiteral("single"), 4));

    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // The number is captured by value because the loop changes it while the threads run. It
        // goes into the file prefix, so no two threads share a database.
        threads.emplace_back(QThread::create([&, t] {
            if (!exercise(QStringLiteral("thread%1-").arg(t), 2))
                ++failures;
        }));
        threads.back()->start();
    }
    // The threads use locals of this function by reference and must have ended before the count is
    // read.
    for (const auto &thread : threads)
        QVERIFY(thread->wait(120000));
    QCOMPARE(failures.load(), 0);
}

void tst_QUnQLite::transactions()
{
    {
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        QVERIFY(db.begin());
        QVERIFY(db.store(QStringLiteral("kept"), QStringLiteral("1")));
        QVERIFY(db.commit());
        QVERIFY(db.begin());
        QVERIFY(db.store(QStringLiteral("dropped"), QStringLiteral("2")));
        QVERIFY(db.rollback());
        // The rollback must already hold for the handle that made it; the second block then shows
        // that the file does not have the record either.
        QVERIFY(db.fetch(QStringLiteral("dropped")).isNull());
        QVERIFY(db.close());
    }
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    QCOMPARE(db.fetch(QStringLiteral("kept")), QByteArray("1"));
    QVERIFY(db.fetch(QStringLiteral("dropped")).isNull());
    QVERIFY(db.close());
    QVERIFY(!QFile::exists(journalOf(databasePath())));
}

// A handle whose first access finds another writer making a new store is
// busy; once that writer has committed, the handle reads what it wrote and
// writes after it.
void tst_QUnQLite::firstAccessMeetingAWriterOfANewStore()
{
    QUnQLite writer;
    QVERIFY(writer.open(databasePath(), QUnQLite::Create));
    // Not committed yet, so the writer still holds its lock on the store it is making.
    QVERIFY(writer.store(QStringLiteral("first"), QStringLiteral("1")));

    QUnQLite late;
    QVERIFY(late.open(databasePath(), QUnQLite::Create));
    QVERIFY(!late.store(QStringLiteral("second"), QStringLiteral("2")));
    // The refused store has to be reported as Busy, a passing state, and not as a damaged file.
    QCOMPARE(late.lastErrorCode(), QUnQLite::Busy);

    QVERIFY(writer.commit());
    QVERIFY(writer.close());

    // The handle must not hold on to what it saw at its failed first access, when the store had no
    // committed content.
    QCOMPARE(late.fetch(QStringLiteral("first")), QByteArray("1"));
    QCOMPARE(late.lastErrorCode(), QUnQLite::Ok);
    QVERIFY(late.store(QStringLiteral("second"), QStringLiteral("2")));
    QVERIFY(late.commit());
    QVERIFY(late.close());

    QUnQLite reader;
    QVERIFY(reader.open(databasePath(), QUnQLite::Create));
    QCOMPARE(reader.fetch(QStringLiteral("first")), QByteArray("1"));
    // Both values are there, so the late handle added to the writer's store instead of replacing
    // it with a new one.
    QCOMPARE(reader.fetch(QStringLiteral("second")), QByteArray("2"));
    QVERIFY(reader.close());
}

void tst_QUnQLite::openHandleHoldsNoLockBetweenCalls_data()
{
    // Names the call the kept handle makes last before the writer comes. Failed lookups and
    // rollbacks have their own rows because they leave the access by another path than a
    // successful fetch.
    QTest::addColumn<QString>("lastCall");
    QTest::newRow("fetch") << "fetch";
    QTest::newRow("fetch of a missing key") << "fetch missing";
    QTest::newRow("committed store") << "commit";
    QTest::newRow("rolled back store") << "rollback";
    QTest::newRow("remove of a missing key") << "remove missing";
}

// Each call is one access, as an autocommit read is: a handle kept open
// blocks no writer between its calls, and its next call reads what the
// writer committed, the records that made the store grow included.
void tst_QUnQLite::openHandleHoldsNoLockBetweenCalls()
{
    QFETCH(QString, lastCall);
    {
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("first")));
        QVERIFY(db.close());
    }
    QUnQLite kept;
    QVERIFY(kept.open(databasePath(), QUnQLite::Create));
    if (lastCall == QLatin1String("fetch")) {
        QCOMPARE(kept.fetch(QStringLiteral("k")), QByteArray("first"));
    } else if (lastCall == QLatin1String("fetch missing")) {
        QVERIFY(kept.fetch(QStringLiteral("missing")).isNull());
    } else if (lastCall == QLatin1String("remove missing")) {
        QVERIFY(!kept.remove(QStringLiteral("missing")));
    } else {
        // The commit and rollback rows share this store and differ in how they end it.
        QVERIFY(kept.store(QStringLiteral("own"), QStringLiteral("1")));
        QVERIFY(lastCall == QLatin1String("commit") ? kept.commit() : kept.rollback());
    }

    // 300 values of 100 bytes are more than seven pages, so the file grows while the other handle
    // is open and may remember its old size.
    const int added = 300;
    QUnQLite writer;
    QVERIFY(writer.open(databasePath(), QUnQLite::Create));
    // This would fail as busy if the kept handle still had a lock on the file.
    QVERIFY(writer.store(QStringLiteral("k"), QStringLiteral("second")));
    for (int i = 0; i < added; ++i)
        QVERIFY(writer.store(QStringLiteral("added %1").arg(i), QString(100, QLatin1Char('a' + i % 26))));
    QVERIFY(writer.commit());

    // The kept handle may have read "first" from this page before; it must notice the writer's
    // commit and read the page again.
    QCOMPARE(kept.fetch(QStringLiteral("k")), QByteArray("second"));
    for (int i = 0; i < added; ++i)
        QCOMPARE(kept.fetch(QStringLiteral("added %1").arg(i)), QByteArray(100, char('a' + i % 26)));
    QVERIFY(kept.store(QStringLiteral("k"), QStringLiteral("third")));
    QVERIFY(kept.commit());
    // The same in the other direction: the writer has committed and must see the change made by
    // the kept handle.
    QCOMPARE(writer.fetch(QStringLiteral("k")), QByteArray("third"));
    QVERIFY(writer.close());
    QVERIFY(kept.close());
}

void tst_QUnQLite::cursor()
{
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    // Leaves NotFound as the last error, so the check below shows that cursor() sets the code back
    // to Ok.
    QVERIFY(db.fetch(QStringLiteral("missing")).isNull());

    QUnQLiteCursor *cursor = db.cursor();
    QVERIFY(cursor);
    QCOMPARE(db.lastErrorCode(), QUnQLite::Ok);
    // The database stays usable while a cursor on it exists.
    QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
    // The caller owns the cursor and here deletes it before the database is closed.
    delete cursor;
    QCOMPARE(db.lastErrorCode(), QUnQLite::Ok);
    QVERIFY(db.close());
}

void tst_QUnQLite::callsOnClosedObjectFail()
{
    QUnQLite db;
    QVERIFY(!db.store(QStringLiteral("k"), QStringLiteral("v")));
    // A closed object reports the same code as a damaged file, so the code alone does not tell the
    // two apart.
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
    QVERIFY(db.fetch(QStringLiteral("k")).isNull());
    QVERIFY(!db.remove(QStringLiteral("k")));
    QVERIFY(!db.begin());
    QVERIFY(!db.commit());
    QVERIFY(!db.rollback());
    QVERIFY(!db.close());
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);

    // Deleting the result is valid whether cursor() gives an object or null here; what counts is
    // that the error code stays Corrupt.
    delete db.cursor();
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);

    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    QVERIFY(db.close());
    // After close() the object has to behave as it did before its first open().
    QVERIFY(!db.store(QStringLiteral("k"), QStringLiteral("v")));
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
}

void tst_QUnQLite::destructorKeepsWhatWasStored()
{
    {
        QUnQLite db;
        QVERIFY(db.open(databasePath(), QUnQLite::Create));
        // Neither commit() nor close() follows; the end of the scope has to save the record.
        QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
    }
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    QCOMPARE(db.fetch(QStringLiteral("k")), QByteArray("v"));
    QVERIFY(db.close());
}

void tst_QUnQLite::headerBytes()
{
    const QDateTime before = engineClock();
    QUnQLite db;
    QVERIFY(db.open(databasePath(), QUnQLite::Create));
    // open() writes no header: the file is missing or empty until the first store. The time in the
    // header is therefore the time of that store, which lies between the two clock readings.
    QVERIFY(!QFileInfo::exists(databasePath()) || QFileInfo(databasePath()).size() == 0);
    QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(db.close());
    const QDateTime after = engineClock();

    const QByteArray file = readFile(databasePath());
    QVERIFY(file.size() >= 4096);
    // The fields follow each other without padding and start at 0, 6, 10, 14, 18, 22 and 24. The
    // numbers among them are big-endian, so a change in the width of one field moves all those
    // after it.
    QCOMPARE(file.left(6), QByteArray("zpdata"));
    QCOMPARE(file.mid(6, 4).toHex(), QByteArray("db7c2712"));
    const quint32 created = qFromBigEndian<quint32>(file.constData() + 10);
    // Both ends are included because the packed time has steps of two seconds, and all three
    // values are often equal.
    QVERIFY2(created >= dosTime(before) && created <= dosTime(after),
             qPrintable(QString::number(created, 16)));
    QCOMPARE(qFromBigEndian<quint32>(file.constData() + 14), 512u); // sector size
    QCOMPARE(qFromBigEndian<quint32>(file.constData() + 18), 4096u); // page size
    QCOMPARE(file.mid(22, 2).toHex(), QByteArray("0004"));
    QCOMPARE(file.mid(24, 4), QByteArray("hash"));
}

// Each thread's new stores carry the time they were made, whatever the other
// threads make at the same moment.
void tst_QUnQLite::storesMadeInThreadsCarryTheirTime()
{
    const int threadCount = 4;
    const int storesEach = 25;
    const QDateTime before = engineClock();
    std::atomic<int> failures{0};
    // Holds the threads back until all of them have been started, so that they make their stores
    // at the same time.
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            while (!go.load())
                QThread::yieldCurrentThread();
            for (int i = 0; i < storesEach; ++i) {
                QUnQLite db;
                // The chain ends at the first step that fails, so a store counts as one failure at
                // most.
                if (!db.open(databasePath(QStringLiteral("made%1-%2").arg(t).arg(i)), QUnQLite::Create)
                    || !db.store(QStringLiteral("k"), QStringLiteral("v")) || !db.close())
                    ++failures;
            }
        }));
        threads.back()->start();
    }
    go = true;
    for (const auto &thread : threads)
        QVERIFY(thread->wait(60000));
    // Read after the threads have ended, so no store can carry a later time than this.
    const QDateTime after = engineClock();
    QCOMPARE(failures.load(), 0);

    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < storesEach; ++i) {
            const QByteArray file = readFile(databasePath(QStringLiteral("made%1-%2").arg(t).arg(i)));
            QVERIFY(file.size() >= 4096);
            const quint32 created = qFromBigEndian<quint32>(file.constData() + 10);
            QVERIFY2(created >= dosTime(before) && created <= dosTime(after),
                     qPrintable(QString::number(created, 16)));
        }
    }
}

void tst_QUnQLite::publishedFileIsRejected()
{
    const QString path = databasePath();
    // Creates the file and stores one record through the published library, which writes it out on
    // closing.
    QCOMPARE(publishedAccess(path, "k", "v").access, int(UNQLITE_OK));
    const QByteArray original = readFile(path);
    QCOMPARE(original.left(7), QByteArray("unqlite"));

    QUnQLite db;
    QVERIFY(db.open(path, QUnQLite::Create));
    // open() has accepted the file; the first access is what finds the foreign header. Fetch,
    // store and remove must each report it, since any of them may come first.
    QVERIFY(db.fetch(QStringLiteral("k")).isNull());
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
    QVERIFY(!db.store(QStringLiteral("k"), QStringLiteral("new")));
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
    QVERIFY(!db.remove(QStringLiteral("k")));
    QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
    db.close();

    // The refused writes must not have changed a byte, and no journal may remain that a later open
    // would play back.
    QCOMPARE(readFile(path), original);
    QVERIFY(!QFile::exists(journalOf(path)));
    // The published library still reads its file.
    QCOMPARE(publishedAccess(path, "k").access, int(UNQLITE_OK));
}

void tst_QUnQLite::ownFileIsRejectedByPublishedLibrary()
{
    const QString path = databasePath();
    {
        QUnQLite db;
        QVERIFY(db.open(path, QUnQLite::Create));
        QVERIFY(db.store(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(db.close());
    }
    const QByteArray original = readFile(path);

    const PublishedResult fetched = publishedAccess(path, "k");
    // The published library does not look at the content in its open call either, so the refusal
    // shows in the access code.
    QCOMPARE(fetched.open, int(UNQLITE_OK));
    QCOMPARE(fetched.access, int(UNQLITE_CORRUPT));
    const PublishedResult stored = publishedAccess(path, "k", "other");
    QCOMPARE(stored.access, int(UNQLITE_CORRUPT));

    // The published library's failed store must have left the file as it was; the reads below show
    // that its own library still accepts it.
    QCOMPARE(readFile(path), original);
    QVERIFY(!QFile::exists(journalOf(path)));
    QUnQLite db;
    QVERIFY(db.open(path, QUnQLite::Create));
    QCOMPARE(db.fetch(QStringLiteral("k")), QByteArray("v"));
    QVERIFY(db.close());
}

void tst_QUnQLite::otherFilesAreRejected_data()
{
    QTest::addColumn<QByteArray>("content");

    QByteArray database;
    {
        // A directory of its own, because Qt Test calls a data function before init(), when m_dir
        // may be unset or belong to an earlier test.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("db"));
        QUnQLite db;
        QVERIFY(db.open(path, QUnQLite::Create));
        for (int i = 0; i < 20; ++i)
            QVERIFY(db.store(QStringLiteral("key %1").arg(i), QStringLiteral("value %1").arg(i)));
        QVERIFY(db.close());
        database = readFile(path);
        // Makes sure that the longest cut below, at 5000 bytes, really removes something.
        QVERIFY(database.size() > 5000);
    }

    QByteArray random(8192, Qt::Uninitialized);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator generator(20240611);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);

    // A file full of zeros has to count as damaged and must not be taken for a new, empty store.
    QTest::newRow("zero-filled") << QByteArray(8192, '\0');
    QTest::newRow("random") << random;
    QTest::newRow("text") << QByteArray("[main]\ntype=1\n").repeated(100);
    // This cut and the next one leave less than one page of 4096 bytes.
    QTest::newRow("cut after the header") << database.left(600);
    QTest::newRow("cut inside the header page") << database.left(1000);
    // Leaves page 0 whole and 904 bytes of page 1, so the header itself is intact and the damage
    // has to be found behind it.
    QTest::newRow("cut inside the engine's page") << database.left(5000);
}

void tst_QUnQLite::otherFilesAreRejected()
{
    QFETCH(QByteArray, content);
    const QString path = databasePath();
    QVERIFY(writeFile(path, content));

    const int descriptors = openDescriptors();
    // The same file is opened again and again, so whatever a failed access left behind would meet
    // the next attempt.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QUnQLite db;
        QVERIFY(db.open(path, QUnQLite::Create));
        QVERIFY(db.fetch(QStringLiteral("key 1")).isNull());
        QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
        QVERIFY(!db.store(QStringLiteral("key 1"), QStringLiteral("new")));
        QCOMPARE(db.lastErrorCode(), QUnQLite::Corrupt);
        QVERIFY(!db.remove(QStringLiteral("key 2")));
        db.close();
    }
    // A failed access leaves no descriptor or lock behind.
    QCOMPARE(openDescriptors(), descriptors);
    // None of the refused stores and removals may have touched the content.
    QCOMPARE(readFile(path), content);
    QVERIFY(!QFile::exists(journalOf(path)));
}

void tst_QUnQLite::libraryIsNotExported()
{
    Dl_info info;
    // Looks up which loaded file the class comes from, so the test needs no path to the library.
    QVERIFY(dladdr(reinterpret_cast<const void *>(&QUnQLite::staticMetaObject), &info));
    // RTLD_NOLOAD gives a handle to the library that is already in memory and null if there is
    // none. The handle counts as a reference, which dlclose() below gives back.
    void *library = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(library, info.dli_fname);
    // Guards the check below: if the address belonged to the test program, the symbols would be
    // searched in the wrong place.
    QVERIFY(QByteArray(info.dli_fname).contains("libzpcore"));
    // The test program links in the published library, which has functions of the same names.
    // dlsym() on this handle searches libzpcore and its dependencies and not the program, so a hit
    // would mean that libzpcore exposes its engine and the two could be mixed up.
    for (const char *symbol : {"unqlite_open", "unqlite_kv_store", "unqlite_kv_fetch", "unqlite_close"})
        QVERIFY2(!dlsym(library, symbol), symbol);
    dlclose(library);
}

QTEST_GUILESS_MAIN(tst_QUnQLite)
#include "tst_qunqlite.moc"
