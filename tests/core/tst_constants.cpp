/*
 * Pins the values that other programs see in ZPCore's constants. Fixed strings, the port and the
 * meta-object are read directly in this process. The client type and the paths derived from the
 * program's folder depend on files present at load, so each data row hands a file name and content
 * to runProbe and compares the keys and the folder that come back in a ProbeRun. The rows map a
 * settings text to 1, 2 or 3, where 3 is the result for everything that is not exactly one known
 * word in the right place.
 */
#include "../support/probe.h"

#include <zpcore/core/consts.h>
#include <zpcore/core/enums.h>

#include <QtTest/QtTest>

class tst_Constants : public QObject
{
    Q_OBJECT

private slots:
    void constants();
    void clientTypeReadAtLoad_data();
    void clientTypeReadAtLoad();
};

void tst_Constants::constants()
{
    // Callers may take the port's address or bind it to a reference, so the
    // library must define it; volatile keeps the compiler from folding it away.
    const int *volatile port = &ZPCore::Consts::messageServerPort;
    QCOMPARE(*port, 5386);
    QCOMPARE(ZPCore::Consts::programName, QStringLiteral("Zepharo v3.0.8.2"));
    QCOMPARE(ZPCore::Consts::zpServiceName, QStringLiteral("Zepharo Service(v3)"));
    QCOMPARE(ZPCore::Consts::zpServiceFileName, QStringLiteral("zpservice.exe"));
    // QString::arg replaces every occurrence of the lowest place marker, so with two "%1" a single
    // arg() call fills both places with the same text.
    QCOMPARE(ZPCore::Consts::mainSiteUrl.count(QStringLiteral("%1")), 2);
    QCOMPARE(ZPCore::Consts::userSiteUrl.count(QStringLiteral("%1")), 2);
    QVERIFY(!ZPCore::Consts::remoteUrl.endsWith(QLatin1Char('/')));

    QCOMPARE(QByteArray(ZPCore::Enums::staticMetaObject.className()), QByteArray("ZPCore::Enums"));
    QCOMPARE(ZPCore::Enums::staticMetaObject.enumeratorCount(), 0);
}

void tst_Constants::clientTypeReadAtLoad_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("type");

    const QString name = QStringLiteral("ClientType");
    QTest::newRow("normal_type") << name << QByteArray("[main]\ntype=normal_type\n") << 1;
    QTest::newRow("normal_type in mixed case") << name << QByteArray("[main]\ntype=Normal_TYPE\n") << 1;
    QTest::newRow("web_type") << name << QByteArray("[main]\ntype=web_type\n") << 2;
    QTest::newRow("web_type in capitals") << name << QByteArray("[main]\ntype=WEB_TYPE\n") << 2;
    QTest::newRow("Windows line ends") << name << QByteArray("[main]\r\ntype=web_type\r\n") << 2;
    // Two keys named type with different words: the one in [other] would give 1, the one in [main]
    // gives 2, so the section decides.
    QTest::newRow("other keys around") << name
                                       << QByteArray("[other]\ntype=normal_type\n[main]\nname=x\ntype=web_type\n")
                                       << 2;
    // From here on the rows expect 3: the value has to be the whole word, not a part, an extension
    // or a list of it.
    QTest::newRow("part of a word") << name << QByteArray("[main]\ntype=web\n") << 3;
    QTest::newRow("word and a suffix") << name << QByteArray("[main]\ntype=web_type2\n") << 3;
    QTest::newRow("prefix and a word") << name << QByteArray("[main]\ntype=xnormal_type\n") << 3;
    QTest::newRow("both words") << name << QByteArray("[main]\ntype=normal_type web_type\n") << 3;
    QTest::newRow("a list of words") << name << QByteArray("[main]\ntype=web_type,normal_type\n") << 3;
    QTest::newRow("empty value") << name << QByteArray("[main]\ntype=\n") << 3;
    QTest::newRow("another section") << name << QByteArray("[client]\ntype=web_type\n") << 3;
    QTest::newRow("another key") << name << QByteArray("[main]\nkind=web_type\n") << 3;
    QTest::newRow("empty file") << name << QByteArray("") << 3;
    // A null array, unlike the empty but non-null QByteArray("") one row up; only this difference
    // tells "no file" from "empty file".
    QTest::newRow("no file") << name << QByteArray() << 3;
    QTest::newRow("file with an extension") << QStringLiteral("ClientType.ini")
                                            << QByteArray("[main]\ntype=web_type\n") << 3;
}

// The type is read once, when the library loads in the program's folder; a
// program of its own in a folder of its own shows what was read.
void tst_Constants::clientTypeReadAtLoad()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, type);

    ProbeRun run;
    QVERIFY(runProbe(fileName, content, {}, &run));
    QCOMPARE(run.keys.value(QStringLiteral("type")), QString::number(type));

    // The path constants are built from the same folder at load.
    QCOMPARE(run.keys.value(QStringLiteral("serviceFilePath")), run.folder + QStringLiteral("/zpservice.exe"));
    QCOMPARE(run.keys.value(QStringLiteral("mainFileName")), run.folder + QStringLiteral("/main.exe"));
    QCOMPARE(run.keys.value(QStringLiteral("updateFileName")), run.folder + QStringLiteral("/update.exe"));
}

QTEST_GUILESS_MAIN(tst_Constants)

#include "tst_constants.moc"
