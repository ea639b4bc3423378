/*
 * Checks the static helpers of CommonFunc with Qt Test: program and system paths, byte
 * conversions, random numbers, tick dates, IP text, file names and version comparison. Where a
 * check covers a table of cases, a slot ending in _data fills the rows and the slot with the same
 * name minus that ending runs once per row, fetching the columns by name. A fetched type must
 * match the type its column was added with. The path test needs ZPCORE_PLATFORM_ROOT in the
 * environment.
 */
#include <zpcore/core/commonfunc.h>

#include <QtTest/QtTest>

#include <cstdlib>
#include <limits>

using ZPCore::CommonFunc;

// Qt Test pairs slots by name: a data slot that no longer matches its test plus _data leaves the
// test without rows to fetch.
class tst_CommonFunc : public QObject
{
    Q_OBJECT

private slots:
    void paths();
    void intBytesRoundTrip_data();
    void intBytesRoundTrip();
    void bytesToFormatedString_data();
    void bytesToFormatedString();
    void randomNumberStaysInRange();
    void randomNumberSeedNearLargestDraw();
    void binaryDatetime_data();
    void binaryDatetime();
    void binaryDatetimeRoundTrip();
    void uint2Ip_data();
    void uint2Ip();
    void getFileNameFormUrl_data();
    void getFileNameFormUrl();
    void checkSoftWareVersion_data();
    void checkSoftWareVersion();
};

void tst_CommonFunc::paths()
{
    // Both sides are made canonical, so a program started through a symbolic link still compares
    // equal.
    const QString exe = CommonFunc::currentExeFileName();
    QCOMPARE(QFileInfo(exe).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(CommonFunc::currentPath(), QFileInfo(exe).absolutePath());
    QVERIFY(!CommonFunc::currentPath().endsWith(QLatin1Char('/')));

    const QString root = qEnvironmentVariable("ZPCORE_PLATFORM_ROOT");
    // An empty root would make QDir stand for the working folder, and the paths below would be
    // compared with the wrong place.
    QVERIFY(!root.isEmpty());
    QCOMPARE(CommonFunc::getWindowsFolder(), QDir::cleanPath(QDir(root).absolutePath()) + QStringLiteral("/Windows"));
    QCOMPARE(CommonFunc::getSystemFolder(), CommonFunc::getWindowsFolder() + QStringLiteral("/System32"));
}

void tst_CommonFunc::intBytesRoundTrip_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("1") << 1 << QByteArray::fromHex("01000000");
    QTest::newRow("-2") << -2 << QByteArray::fromHex("feffffff");
    // The low byte comes first: 3001 is 0x0bb9, stored as b9 0b 00 00.
    QTest::newRow("3001") << 3001 << QByteArray::fromHex("b90b0000");
    QTest::newRow("max") << std::numeric_limits<int>::max() << QByteArray::fromHex("ffffff7f");
    QTest::newRow("min") << std::numeric_limits<int>::min() << QByteArray::fromHex("00000080");
}

void tst_CommonFunc::intBytesRoundTrip()
{
    QFETCH(int, value);
    QFETCH(QByteArray, bytes);

    QCOMPARE(CommonFunc::intToBytes(value), bytes);
    QCOMPARE(CommonFunc::bytesToInt(bytes), value);
    // Only the first four bytes count; a fifth one after them does not change the number.
    QCOMPARE(CommonFunc::bytesToInt(bytes + QByteArray::fromHex("ff")), value);
}

void tst_CommonFunc::bytesToFormatedString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("base");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QByteArray() << 16 << QString();
    QTest::newRow("one byte hex") << QByteArray::fromHex("0a") << 16 << QStringLiteral("a");
    // Bytes count as unsigned and are not padded: 0x80 gives 80 in hex and 128 in decimal, never a
    // negative number, and 0x00 gives a single 0.
    QTest::newRow("unsigned hex") << QByteArray::fromHex("007f80ff") << 16 << QStringLiteral("0,7f,80,ff");
    QTest::newRow("unsigned decimal") << QByteArray::fromHex("007f80ff") << 10 << QStringLiteral("0,127,128,255");
}

void tst_CommonFunc::bytesToFormatedString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, base);
    QFETCH(QString, expected);

    QCOMPARE(CommonFunc::bytesToFormatedString(bytes, base), expected);
}

void tst_CommonFunc::randomNumberStaysInRange()
{
    QSet<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int n = CommonFunc::randomNumber(0, 255);
        QVERIFY2(n >= 0 && n <= 255, qPrintable(QString::number(n)));
        seen.insert(n);
    }
    // Reseeding on every call must not collapse the draws onto a few values.
    QVERIFY2(seen.size() > 100, qPrintable(QString::number(seen.size())));
    // With equal bounds the only possible result is that bound, negative ones included.
    QCOMPARE(CommonFunc::randomNumber(7, 7), 7);
    QCOMPARE(CommonFunc::randomNumber(-3, -3), -3);
    // An empty range gives its lower bound instead of dividing by zero.
    QCOMPARE(CommonFunc::randomNumber(5, 4), 5);
}

// The seed adds the time to a draw; a draw near the largest int must not
// overflow the sum.
void tst_CommonFunc::randomNumberSeedNearLargestDraw()
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    uint seed = 1;
    // Looks for a seed whose first draw lies within 60000 of RAND_MAX, so that adding even a time
    // of up to a minute in milliseconds could pass the largest int.
    for (;; ++seed) {
        qsrand(seed);
        if (qrand() > RAND_MAX - 60000)
            break;
    }
    // The search used up that draw. Seeding again rewinds the generator, so the next qrand() in
    // this thread returns the large value once more.
    qsrand(seed);
    QT_WARNING_POP
    const int n = CommonFunc::randomNumber(0, 255);
    QVERIFY2(n >= 0 && n <= 255, qPrintable(QString::number(n)));
}

void tst_CommonFunc::binaryDatetime_data()
{
    QTest::addColumn<quint64>("ticks");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("zero is no date") << quint64(0) << QDateTime();
    QTest::newRow("unix epoch") << quint64(621355968000000000ULL) << epoch;
    // One millisecond is 10000 ticks, so 9999 ticks past the epoch still belong to the epoch's own
    // millisecond.
    QTest::newRow("sub-millisecond ticks dropped") << quint64(621355968000009999ULL) << epoch;
    QTest::newRow("one millisecond") << quint64(621355968000010000ULL) << epoch.addMSecs(1);
    // Less the epoch's 621355968000000000 ticks this leaves 17974962152500000, which is
    // 1797496215.25 seconds since 1970.
    QTest::newRow("2026-12-17 08:30:15.250") << quint64(639330930152500000ULL)
                                             << QDateTime(QDate(2026, 12, 17), QTime(8, 30, 15, 250), Qt::UTC);
}

void tst_CommonFunc::binaryDatetime()
{
    QFETCH(quint64, ticks);
    QFETCH(QDateTime, expected);

    const QDateTime result = CommonFunc::fromBinaryDatetime(ticks);
    // The row with zero ticks expects a null date, not merely an invalid one; the conversion back
    // is not tried for it.
    if (!expected.isValid()) {
        QVERIFY(result.isNull());
        QVERIFY(!result.isValid());
        return;
    }
    // QDateTime compares points in time, so the UTC expectation equals a local result; the time
    // spec needs the check of its own that follows.
    QCOMPARE(result, expected);
    QCOMPARE(result.timeSpec(), Qt::LocalTime);
    // The way back yields whole milliseconds only: 621355968000009999 comes back as
    // 621355968000000000.
    QCOMPARE(CommonFunc::toBinaryDatetime(expected), ticks - ticks % 10000);
}

void tst_CommonFunc::binaryDatetimeRoundTrip()
{
    // The current time is taken in whole milliseconds, the finest step that survives the
    // conversion to ticks and back.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(CommonFunc::fromBinaryDatetime(CommonFunc::toBinaryDatetime(now)), now);
    QCOMPARE(CommonFunc::toBinaryDatetime(QDateTime()), quint64(0));
}

void tst_CommonFunc::uint2Ip_data()
{
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0u << QStringLiteral("0.0.0.0");
    QTest::newRow("max") << std::numeric_limits<uint>::max() << QStringLiteral("255.255.255.255");
    QTest::newRow("most significant first") << 0xC0A80001u << QStringLiteral("192.168.0.1");
}

void tst_CommonFunc::uint2Ip()
{
    QFETCH(uint, value);
    QFETCH(QString, expected);
    QCOMPARE(CommonFunc::uint2Ip(value), expected);
}

void tst_CommonFunc::getFileNameFormUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("path") << QStringLiteral("dir/setup.exe") << QStringLiteral("setup.exe");
    QTest::newRow("trailing slash") << QStringLiteral("dir/") << QString();
    QTest::newRow("windows path") << QStringLiteral("C:\\a\\b.txt") << QStringLiteral("b.txt");
    // A backslash anywhere decides the cut, and slashes after it stay in the name; the slash
    // counts only when there is no backslash.
    QTest::newRow("backslash wins over slash") << QStringLiteral("a/b\\c/d") << QStringLiteral("c/d");
    QTest::newRow("bare name") << QStringLiteral("file.zip") << QStringLiteral("file.zip");
    QTest::newRow("query kept") << QStringLiteral("http://h/dir/a.zip?x=1") << QStringLiteral("a.zip?x=1");
}

void tst_CommonFunc::getFileNameFormUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);

    // The copy shows that the call leaves its argument unchanged.
    const QString before = url;
    QCOMPARE(CommonFunc::getFileNameFormUrl(url), expected);
    QCOMPARE(url, before);
}

void tst_CommonFunc::checkSoftWareVersion_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("lower");

    QTest::newRow("numeric not textual") << QStringLiteral("3.0.8.2") << QStringLiteral("3.0.10.0") << true;
    QTest::newRow("equal") << QStringLiteral("3.0.8.2") << QStringLiteral("3.0.8.2") << false;
    QTest::newRow("higher") << QStringLiteral("3.1.0.0") << QStringLiteral("3.0.9.9") << false;
    // Both versions need exactly four parts. With three or five the answer is false, although
    // 3.0.8 would be lower than 3.0.9.0.
    QTest::newRow("three parts") << QStringLiteral("3.0.8") << QStringLiteral("3.0.9.0") << false;
    QTest::newRow("five parts") << QStringLiteral("3.0.8.2.1") << QStringLiteral("3.0.9.0") << false;
    QTest::newRow("non-number counts as 0") << QStringLiteral("3.0.x.1") << QStringLiteral("3.0.1.0") << true;
    QTest::newRow("last part decides") << QStringLiteral("3.0.8.2") << QStringLiteral("3.0.8.3") << true;
}

void tst_CommonFunc::checkSoftWareVersion()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, lower);
    QCOMPARE(CommonFunc::checkSoftWareVersion(first, second), lower);
}

QTEST_GUILESS_MAIN(tst_CommonFunc)
#include "tst_commonfunc.moc"
