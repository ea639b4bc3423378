/*
 * Tests how the body of an HTTP answer is taken in under limits on size and time. One table feeds
 * byte arrays straight into AnswerBody in pieces of a chosen size, so inflating and counting are
 * checked without a network. The other has a scripted server send exact bytes to a real
 * QNetworkAccessManager, and checks the failure, body and reason that AnswerReader gives once the
 * reply has finished. Rows share no state: every row builds its own body, or its own server,
 * manager and reply.
 */
#include "remoteanswer_p.h"

#include <support/scriptedhttpserver.h>
#include <support/zlibstreams.h>

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtTest/QtTest>

using ZPCore::AnswerBody;
using ZPCore::AnswerFailure;
using ZPCore::AnswerLimits;
using ZPTest::ScriptedHttpServer;
using ZPTest::compressed;
using ZPTest::gzip;

// QFETCH and addColumn need the type known to QVariant, and the macro has to stand at global
// scope.
Q_DECLARE_METATYPE(AnswerFailure)

namespace {

// The three ends are exclusive: body() expects overLimit() for OverLimit alone, damaged() for
// Damaged alone, and neither for Whole.
enum class Outcome { Whole, OverLimit, Damaged };

// Text that compresses, of the given size.
QByteArray text(int size)
{
    // The running id makes the records differ, so lost, doubled or swapped pieces show up in a
    // comparison. A shorter text is the beginning of a longer one: text(4096) is text(4097)
    // without its last byte.
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"package\"},";
    // The loop adds whole records and so may overshoot; the cut makes the size exact, which the
    // rows at the limit and one byte over it depend on.
    return out.left(size);
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_RemoteAnswer : public QObject
{
    Q_OBJECT

private slots:
    void limits();
    // QTest runs a slot's _data partner first, then the slot once per row, so the column names and
    // types there must match the QFETCH lines.
    void body_data();
    void body();
    void reader_data();
    void reader();
};

// What the web client allows an answer.
void tst_RemoteAnswer::limits()
{
    // Default-constructed on purpose: reader() sets much smaller values of its own, so the
    // defaults are checked only here.
    const AnswerLimits limits;
    // QCOMPARE wants the same type on both sides, hence the cast to qint64.
    QCOMPARE(limits.maxSize, qint64(16 * 1024 * 1024));
    QCOMPARE(limits.idleTimeoutMs, 30 * 1000);
    QCOMPARE(limits.totalTimeoutMs, 120 * 1000);
}

void tst_RemoteAnswer::body_data()
{
    QTest::addColumn<QByteArray>("coding");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("piece");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("limit");

    // The samples sit around this limit: 3000 bytes fit, 4096 just fit and 4097 are one too many.
    const int limit = 4096;
    const QByteArray some = text(3000);
    const QByteArray full = text(limit);
    const QByteArray over = text(limit + 1);
    QByteArray damaged = gzip(some);
    // Flipping bits in two neighbouring bytes mid-stream keeps the length and the gzip header
    // intact, so only inflating the data or checking its checksum can reveal the damage.
    damaged[damaged.size() / 2] = char(damaged.at(damaged.size() / 2) ^ 0x55);
    damaged[damaged.size() / 2 + 1] = char(damaged.at(damaged.size() / 2 + 1) ^ 0x55);

    QTest::newRow("no coding") << QByteArray() << some << 1000 << Outcome::Whole << some << limit;
    QTest::newRow("identity at the limit") << QByteArray("identity") << full << 1000 << Outcome::Whole << full << limit;
    // Four pieces of 1000 bytes fit; the fifth, of 97, brings the total to 4097.
    QTest::newRow("identity one byte over") << QByteArray("identity") << over << 1000 << Outcome::OverLimit
                                            << QByteArray() << limit;
    // A coding that is not inflated passes through unchanged, and the limit then counts the bytes
    // as received.
    QTest::newRow("another coding, kept as it came") << QByteArray("br") << over.left(100) << 7 << Outcome::Whole
                                                     << over.left(100) << limit;
    QTest::newRow("gzip") << QByteArray("gzip") << gzip(some) << 100 << Outcome::Whole << some << limit;
    QTest::newRow("gzip, a byte at a time") << QByteArray("gzip") << gzip(some) << 1 << Outcome::Whole << some
                                            << limit;
    // The blanks and capitals check that the coding's name is trimmed and compared without regard
    // to case.
    QTest::newRow("x-gzip in capitals") << QByteArray(" X-GZIP ") << gzip(some) << 100 << Outcome::Whole << some
                                        << limit;
    QTest::newRow("deflate, zlib-wrapped") << QByteArray("deflate") << compressed(some, MAX_WBITS) << 100
                                           << Outcome::Whole << some << limit;
    // Negative window bits make zlib write bare deflate data, without the header and checksum of
    // the row above. Both come under the name "deflate", so the body has to tell them apart by
    // their bytes.
    QTest::newRow("deflate, raw") << QByteArray("deflate") << compressed(some, -MAX_WBITS) << 100 << Outcome::Whole
                                  << some << limit;
    QTest::newRow("gzip at the limit") << QByteArray("gzip") << gzip(full) << 100 << Outcome::Whole << full << limit;
    QTest::newRow("gzip one byte over") << QByteArray("gzip") << gzip(over) << 100 << Outcome::OverLimit
                                        << QByteArray() << limit;
    QTest::newRow("raw deflate one byte over") << QByteArray("deflate") << compressed(over, -MAX_WBITS) << 100
                                               << Outcome::OverLimit << QByteArray() << limit;
    QTest::newRow("two gzip members") << QByteArray("gzip") << gzip(some.left(1000)) + gzip(some.mid(1000)) << 50
                                      << Outcome::Whole << some << limit;
    // The first member alone fills the 4096 bytes and the second adds one, so the row fails if the
    // count starts afresh with each member.
    QTest::newRow("two gzip members over the limit together")
            << QByteArray("gzip") << gzip(full) + gzip("x") << 50 << Outcome::OverLimit << QByteArray() << limit;
    // With nothing received the loop in body() makes no append, and finish() alone must accept the
    // empty body.
    QTest::newRow("empty gzip body") << QByteArray("gzip") << QByteArray() << 1 << Outcome::Whole << QByteArray()
                                     << limit;
    // A gzip member ends in 8 bytes of checksum and length. Cutting 5 leaves all the compressed
    // data but an incomplete tail, so the end has to be checked too, and what was already inflated
    // must not be delivered.
    QTest::newRow("gzip cut short") << QByteArray("gzip") << gzip(some).chopped(5) << 100 << Outcome::Damaged
                                    << QByteArray() << limit;
    QTest::newRow("a second gzip member cut short")
            << QByteArray("gzip") << gzip("a") + gzip("b").left(12) << 100 << Outcome::Damaged << QByteArray() << limit;
    // This is the first of gzip's two magic bytes: not wrong in itself, but no complete stream
    // when finish() is called.
    QTest::newRow("a single byte of gzip") << QByteArray("gzip") << QByteArray("\x1f") << 1 << Outcome::Damaged
                                           << QByteArray() << limit;
    const QByteArray large = text(300 * 1024);
    QTest::newRow("identity in many blocks") << QByteArray() << large << 5000 << Outcome::Whole << large << (1 << 20);
    QTest::newRow("gzip in many blocks") << QByteArray("gzip") << gzip(large) << 5000 << Outcome::Whole << large
                                         << (1 << 20);
    // The text is 307200 bytes and the limit 262144, so the limit is passed after many blocks have
    // been stored.
    QTest::newRow("gzip over a limit of many blocks") << QByteArray("gzip") << gzip(large) << 5000
                                                      << Outcome::OverLimit << QByteArray() << 256 * 1024;
    QTest::newRow("damaged gzip") << QByteArray("gzip") << damaged << 100 << Outcome::Damaged << QByteArray() << limit;
}

// A body taken piece by piece, inflated as its coding says and never held
// past the limit.
void tst_RemoteAnswer::body()
{
    QFETCH(QByteArray, coding);
    QFETCH(QByteArray, received);
    QFETCH(int, piece);
    QFETCH(Outcome, outcome);
    QFETCH(QByteArray, body);
    QFETCH(int, limit);

    AnswerBody answer(coding, limit);
    bool taken = true;
    for (int offset = 0; offset < received.size() && taken; offset += piece) {
        taken = answer.append(received.constData() + offset, qMin(piece, received.size() - offset));
        // Checked after a refused piece as well: the body may not exceed the limit even for a
        // moment between appends.
        QVERIFY(answer.size() <= limit);
    }
    // After a refused piece finish() is not called; the failure must already be recorded by
    // append().
    const bool whole = taken && answer.finish();
    QCOMPARE(whole, outcome == Outcome::Whole);
    QCOMPARE(answer.overLimit(), outcome == Outcome::OverLimit);
    QCOMPARE(answer.damaged(), outcome == Outcome::Damaged);
    QCOMPARE(answer.data(), body);
    // Nothing more is taken once the body failed.
    if (outcome != Outcome::Whole)
        QVERIFY(!answer.append("x", 1));
}

void tst_RemoteAnswer::reader_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("repeat");
    QTest::addColumn<int>("repeatIntervalMs");
    QTest::addColumn<int>("repeatTimes");
    QTest::addColumn<bool>("close");
    QTest::addColumn<AnswerFailure>("failure");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");

    const QByteArray body = text(1500);
    const QByteArray gzipped = gzip(body);
    const QByteArray length = "Content-Length: ";
    // The length in the header is written out, so it must change together with text(1500).
    QTest::newRow("whole answer") << ScriptedHttpServer::head(length + "1500\r\n") + body << QByteArray() << 0 << 0
                                  << true << AnswerFailure::None << body << QString();
    QTest::newRow("error status with its body")
            << "HTTP/1.1 404 Not Found\r\nContent-Length: 1500\r\n\r\n" + body << QByteArray() << 0 << 0 << true
            << AnswerFailure::None << body << QString();
    QTest::newRow("gzip with its length")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\n" + length + QByteArray::number(gzipped.size())
                                        + "\r\n")
                    + gzipped
            << QByteArray() << 0 << 0 << true << AnswerFailure::None << body << QString();
    QTest::newRow("chunked gzip")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n")
                    + ScriptedHttpServer::chunked(gzipped, 100)
            << QByteArray() << 0 << 0 << true << AnswerFailure::None << body << QString();
    QTest::newRow("body ended by the connection")
            << ScriptedHttpServer::head("Connection: close\r\n") + body << QByteArray() << 0 << 0 << true
            << AnswerFailure::None << body << QString();
    // Ten bytes 50 ms apart take about half a second, but no gap comes near the idle limit of 1000
    // ms.
    QTest::newRow("slow but steady") << ScriptedHttpServer::head(length + "10\r\n") << QByteArray("x") << 50 << 10
                                     << true << AnswerFailure::None << QByteArray(10, 'x') << QString();
    QTest::newRow("cut short of its length")
            << ScriptedHttpServer::head(length + "1500\r\n") + body.left(12) << QByteArray() << 0 << 0 << true
            << AnswerFailure::Network << QByteArray() << QString();
    // Without a length, closing the connection is a valid end for HTTP. Only the unfinished gzip
    // stream shows the loss, so the failure is Damaged and not Network as in the row above.
    QTest::newRow("gzip ended by the connection, cut mid-stream")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\nConnection: close\r\n")
                    + gzipped.left(gzipped.size() / 2)
            << QByteArray() << 0 << 0 << true << AnswerFailure::Damaged << QByteArray()
            << QStringLiteral("compressed body cut short or damaged");
    QTest::newRow("over the limit, inflated")
            << ScriptedHttpServer::head("Content-Encoding: gzip\r\nConnection: close\r\n") + gzip(text(5000))
            << QByteArray() << 0 << 0 << true << AnswerFailure::OverLimit << QByteArray()
            << QStringLiteral("over 4096 bytes");
    QTest::newRow("over the limit, without end") << ScriptedHttpServer::head(length + "100000000\r\n")
                                                 << QByteArray(1000, ' ') << 0 << -1 << false
                                                 << AnswerFailure::OverLimit << QByteArray()
                                                 << QStringLiteral("over 4096 bytes");
    QTest::newRow("closed without an answer") << QByteArray() << QByteArray() << 0 << 0 << true
                                              << AnswerFailure::Network << QByteArray() << QString();
    QTest::newRow("accepted and never answered")
            << QByteArray() << QByteArray() << 0 << 0 << false << AnswerFailure::TimedOut << QByteArray()
            << QStringLiteral("nothing came for 1000 ms");
    // Bytes keep arriving, yet header lines do not count as progress, so the idle limit ends the
    // request.
    QTest::newRow("head without end") << QByteArray("HTTP/1.1 200 OK\r\n")
                                      << "X-Filler: " + QByteArray(1000, 'a') + "\r\n"
                                      << 0 << -1 << false << AnswerFailure::TimedOut << QByteArray()
                                      << QStringLiteral("nothing came for 1000 ms");
    QTest::newRow("body stalled") << ScriptedHttpServer::head(length + "1500\r\n") + body.left(700) << QByteArray()
                                  << 0 << 0 << false << AnswerFailure::TimedOut << QByteArray()
                                  << QStringLiteral("nothing came for 1000 ms");
    // A byte every 100 ms keeps the idle limit from running out, and about 40 bytes are far below
    // the size limit, so only the total time of 4000 ms can end it.
    QTest::newRow("body trickling without end") << ScriptedHttpServer::head(length + "1000000\r\n")
                                                << QByteArray(" ") << 100 << -1 << false << AnswerFailure::TimedOut
                                                << QByteArray() << QStringLiteral("not done in 4000 ms");
}

// A reply read within limits on its size and its time: what it delivers, or
// why it failed.
void tst_RemoteAnswer::reader()
{
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, repeat);
    QFETCH(int, repeatIntervalMs);
    QFETCH(int, repeatTimes);
    QFETCH(bool, close);
    QFETCH(AnswerFailure, failure);
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);

    ScriptedHttpServer::Script script;
    script.answer = answer;
    script.repeat = repeat;
    script.repeatIntervalMs = repeatIntervalMs;
    script.repeatTimes = repeatTimes;
    script.close = close;
    ScriptedHttpServer server(script);
    QVERIFY(server.listen());

    AnswerLimits limits;
    limits.maxSize = 4096;
    limits.idleTimeoutMs = 1000;
    limits.totalTimeoutMs = 4000;
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.url() + QStringLiteral("/soft/list")));
    // Must come before get(), which works on its own copy of the request.
    ZPCore::AnswerReader::prepare(request);
    QNetworkReply *reply = manager.get(request);
    ZPCore::AnswerReader::watch(reply, limits);
    // The spy's wait() counts only signals emitted after it starts, so no event loop may run
    // between get() and here. Its 30 s are well beyond the total limit of 4 s.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(30000));

    QByteArray taken;
    QString why;
    QCOMPARE(ZPCore::AnswerReader::take(reply, &taken, &why), failure);
    QCOMPARE(taken, body);
    // A null reason in the table means that the text is not checked, only the kind of failure.
    if (!reason.isNull())
        QCOMPARE(why, reason);
    // The reply still belongs to the caller after take(). If a check above returns early, the
    // manager, its parent, deletes it.
    delete reply;
}

QTEST_GUILESS_MAIN(tst_RemoteAnswer)
#include "tst_remoteanswer.moc"
