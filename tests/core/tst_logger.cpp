/*
 * Logs through the macros and through write(), then compares what the appenders received with the
 * expected records. One collecting appender is cleared and registered on the shared logger before
 * a test and removed after it, so its list holds the records of that test alone. The logger
 * outlives the tests, which is why an appender registered inside a test is removed again before it
 * goes out of scope.
 */
#include <zpcore/core/logger.h>

#include <QtTest/QtTest>

namespace {

struct Record
{
    int level;
    QString file;
    int line;
    QString function;
    QString message;
};

class CollectingAppender : public AbstractAppender
{
public:
    void append(int level, const char *file, int line, const char *function,
                const QString &message) override
    {
        // The C strings are copied into QStrings, so a record stays readable after the logging
        // call has returned.
        records.append({level, QString::fromUtf8(file), line, QString::fromUtf8(function), message});
    }

    QList<Record> records;
};

} // namespace

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void streamMacrosFormatLikeQDebug_data();
    void streamMacrosFormatLikeQDebug();
    void recordCarriesSourceLocation();
    void writeReachesEveryAppenderUntilRemoved();
    void appenderMayLogFromItsOwnCallback();
    void nothingIsFormattedWithoutAppenders();

private:
    CollectingAppender m_appender;
};

void tst_Logger::init()
{
    m_appender.records.clear();
    loggerInstance()->registerAppender(&m_appender);
}

void tst_Logger::cleanup()
{
    loggerInstance()->removeAppender(&m_appender);
}

void tst_Logger::streamMacrosFormatLikeQDebug_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");

    // QDebug puts spaces between items and quotes a QString but not a C string, hence the quotes
    // around the address alone.
    QTest::newRow("info: C string, number, quoted QString") << 0 << int(Logger::Info)
                                                            << QStringLiteral("host 5386 \"127.0.0.1\"");
    QTest::newRow("debug: nospace and byte array") << 1 << int(Logger::Debug)
                                                   << QStringLiteral("id=7 \"ab\"");
    QTest::newRow("warning: noquote") << 2 << int(Logger::Warning) << QStringLiteral("plain text");
}

void tst_Logger::streamMacrosFormatLikeQDebug()
{
    QFETCH(int, which);
    QFETCH(int, level);
    QFETCH(QString, expected);

    switch (which) {
    case 0: LOG_INFO() << "host" << 5386 << QStringLiteral("127.0.0.1"); break;
    case 1: LOG_DEBUG().nospace() << "id=" << 7 << " " << QByteArray("ab"); break;
    case 2: LOG_WARNING().noquote() << QStringLiteral("plain") << QStringLiteral("text"); break;
    }

    QCOMPARE(m_appender.records.size(), 1);
    QCOMPARE(m_appender.records.at(0).level, level);
    QCOMPARE(m_appender.records.at(0).message, expected);
}

void tst_Logger::recordCarriesSourceLocation()
{
    // Gives the line of the macro below, so the two statements must stay next to each other.
    const int line = __LINE__ + 1;
    LOG_ERROR() << "failed";

    QCOMPARE(m_appender.records.size(), 1);
    const Record &record = m_appender.records.at(0);
    QVERIFY(record.file.endsWith(QLatin1String("tst_logger.cpp")));
    QCOMPARE(record.line, line);
    QVERIFY2(record.function.contains(QLatin1String("tst_Logger::recordCarriesSourceLocation")),
             qPrintable(record.function));
}

void tst_Logger::writeReachesEveryAppenderUntilRemoved()
{
    CollectingAppender second;
    loggerInstance()->registerAppender(&second);
    // A second registration of the same appender must add nothing: "one" arrives once, and a
    // single removal is enough to keep "two" away.
    loggerInstance()->registerAppender(&second);
    loggerInstance()->write(Logger::Info, "f.cpp", 3, "void f()", QStringLiteral("one"));
    loggerInstance()->removeAppender(&second);
    loggerInstance()->write(Logger::Info, "f.cpp", 4, "void f()", QStringLiteral("two"));

    QCOMPARE(m_appender.records.size(), 2);
    QCOMPARE(second.records.size(), 1);
    QCOMPARE(second.records.at(0).message, QStringLiteral("one"));
    QCOMPARE(second.records.at(0).line, 3);
}

void tst_Logger::appenderMayLogFromItsOwnCallback()
{
    class EchoingAppender : public AbstractAppender
    {
    public:
        void append(int, const char *, int, const char *, const QString &message) override
        {
            // The inner message comes back to this appender too; without the test for "outer" it
            // would log without end.
            if (message == QLatin1String("outer"))
                LOG_TRACE() << "inner";
        }
    } echo;

    loggerInstance()->registerAppender(&echo);
    LOG_INFO() << "outer";
    loggerInstance()->removeAppender(&echo);

    QCOMPARE(m_appender.records.size(), 2);
    QCOMPARE(m_appender.records.at(1).message, QStringLiteral("inner"));
}

void tst_Logger::nothingIsFormattedWithoutAppenders()
{
    int evaluated = 0;
    // Counts how often the macro evaluates what is streamed into it.
    auto argument = [&evaluated] { ++evaluated; return 1; };

    LOG_INFO() << argument();
    QCOMPARE(evaluated, 1);

    loggerInstance()->removeAppender(&m_appender);
    QVERIFY(!loggerInstance()->hasAppenders());
    // The missing braces matter: a macro that expands to a bare if would take the else for itself,
    // and with no appenders QFAIL would then run.
    if (evaluated)
        LOG_INFO() << argument();
    else
        QFAIL("the macro must not take the else branch");
    QCOMPARE(evaluated, 1);
    QCOMPARE(m_appender.records.size(), 1);
}

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_logger.moc"
