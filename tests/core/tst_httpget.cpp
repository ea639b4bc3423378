/*
 * Drives HttpGet against local servers and judges it by its signals, the requests received and the
 * files on disk. HttpTestServer plays answers that stall, break off or contradict themselves,
 * while nginx shows an ordinary server's behaviour. An unfinished download keeps a data file (.zp)
 * and a task file (.zp.td) beside the final name, and most resume tests first produce that pair,
 * then change the server's answer and go on. init clears both download folders and renews the two
 * standard resources before each data row. main runs all of it in a temporary program folder, and
 * the same program can also act as a second downloading process.
 */
#include <zpcore/core/httpget.h>

#include <support/files.h>
#include <support/httptestserver.h>
#include <support/nginxserver.h>
#include <support/programfolder.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

using ZPCore::HttpGet;
using ZPTest::HttpTestServer;

namespace {

// The same size and seed give the same bytes again, which lets a data function and its test
// rebuild one content separately. fillRange writes whole 32-bit words and the loop adds the rest:
// of 3145745 bytes, 786436 words cover 3145744 and the loop writes the last one. Together they set
// every byte of the uninitialized array.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (int i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(generator.generate());
    return bytes;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Hashes through the open file instead of loading it whole. If the file cannot be opened, the text
// returned in place of the digest can never equal 64 hex digits, so the caller's comparison fails
// and shows the path.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot open " + QFile::encodeName(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QString appDir()
{
    return QCoreApplication::applicationDirPath();
}

QString downloadDir()
{
    return appDir() + QStringLiteral("/Download");
}

QString imageDir()
{
    return appDir() + QStringLiteral("/cache/icon");
}

// Every file below the program's folder but the program itself.
QStringList filesBesideProgram()
{
    QStringList files;
    // Hidden is needed because a name that starts with a dot, such as the ".zp" of a download
    // without a name, is hidden on Unix. System adds entries such as links that lead nowhere.
    QDirIterator it(appDir(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != QCoreApplication::applicationFilePath())
            files << QDir(appDir()).relativeFilePath(path);
    }
    // The iterator promises no order, and callers compare the list as a whole.
    files.sort();
    return files;
}

// The downloader keeps one reply as a child of its access manager until the
// reply's end has been handled.
bool replyReleased(const HttpGet &downloader)
{
    return downloader.findChildren<QNetworkReply *>().isEmpty();
}

struct Spies
{
    // The spies count only what is emitted after this point, so they have to be made before the
    // download is started.
    explicit Spies(HttpGet *downloader)
        : finished(downloader, &HttpGet::finished), progress(downloader, &HttpGet::downloadProgress)
    {
    }

    // The signal carries the id, the bytes received and the total, in that order. With no report
    // at all the result is -1, which cannot be confused with a reported 0.
    int lastReceived() const { return progress.isEmpty() ? -1 : progress.last().at(1).toInt(); }
    int lastTotal() const { return progress.isEmpty() ? -1 : progress.last().at(2).toInt(); }

    QSignalSpy finished;
    QSignalSpy progress;
};

// A downloader with its spies; a test may replace both by new ones.
struct Downloader
{
    Downloader() { renew(); }

    // Ends the old downloader and gives counts that start from zero. make_unique runs before the
    // assignment destroys the old object, so both downloaders exist for a moment; the old one is
    // gone when renew returns, before a caller starts the next download.
    void renew()
    {
        spies.reset();
        http = std::make_unique<HttpGet>();
        spies = std::make_unique<Spies>(http.get());
    }

    std::unique_ptr<HttpGet> http;
    // Declared after http and therefore destroyed before the downloader it listens to.
    std::unique_ptr<Spies> spies;
};

// The download of /files/data.bin ended unfinished: its data and task files
// wait for a resume.
void verifyKeptForResume(const Spies &spies, const QByteArray &held, const QString &url)
{
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    // A failed comparison leaves only this helper, not the test, so callers that go on afterwards
    // look at QTest::currentTestFailed() first.
    QCOMPARE(spies.finished.count(), 0);
    QCOMPARE(readFile(data), held);
    // The address alone is right only for an answer without a validator. With one, the task file
    // also holds a NUL byte and the validator, as changedFileOnResume checks.
    QCOMPARE(readFile(data + QStringLiteral(".td")), url.toUtf8());
    QVERIFY(!QFile::exists(downloadDir() + QStringLiteral("/data.bin")));
}

// A sound server then completes the held file from what is held.
void verifyResumeCompletes(HttpGet &downloader, Spies &spies, HttpTestServer::Resource &resource,
                           const QByteArray &body)
{
    // Assigning a default Resource drops every stall, cut, status and header of the earlier
    // answer. The reference has to be the server's own entry, or the server would go on with the
    // old one.
    resource = HttpTestServer::Resource();
    resource.body = body;
    // restart takes no address: it relies on this same downloader still knowing the download it
    // was given before.
    downloader.restart();
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(readFile(downloadDir() + QStringLiteral("/data.bin")), body);
}

// gzip's own framing of the bytes, as a server keeps a compressed file.
QByteArray gzipped(const QByteArray &bytes)
{
    QProcess gzip;
    // With -c the result goes to standard output, and -n leaves out name and time, so equal input
    // gives equal output. An empty result means that gzip did not start, which the caller checks.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-n")});
    if (!gzip.waitForStarted())
        return QByteArray();
    gzip.write(bytes);
    // gzip ends only at the end of its input; with the channel left open, waitForFinished would
    // run into its timeout.
    gzip.closeWriteChannel();
    gzip.waitForFinished();
    return gzip.readAllStandardOutput();
}

// Downloads the address in another process of this program, from the same
// program folder, and prints the path that finished reports and the SHA-256
// of that file at that moment.
int downloadInChild(const QString &url)
{
    HttpGet downloader;
    // The hash is taken inside the slot because a waiting download of the same name may replace
    // the file soon afterwards. The two printed lines, path and then hash, are what sameNameTwice
    // splits apart again.
    QObject::connect(&downloader, &HttpGet::finished, [](int, const QString &path) {
        std::printf("%s\n%s\n", qPrintable(path), fileSha256(path).constData());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    downloader.downloadFile(1, url);
    // Returns only after finished was emitted. A download that never finishes keeps the process
    // running until the parent kills it.
    return QCoreApplication::exec();
}

// Shared by sameNameTwice, which passes it, and main, which looks for it; the address follows as
// the next argument.
const char childSwitch[] = "--download-in-child";

// Pause stalls the server at an exact byte before pausing, and ConnectionClosed lets the server
// end there. PauseSlowBody pauses in the middle of a moving body, so the number of held bytes is
// only known to be at least the one asked for.
enum class Cut { Pause, ConnectionClosed, PauseSlowBody };
// The first two keep the downloader object. The other two make a new one, which can know about the
// earlier download only from the files on disk.
enum class ResumeBy { Restart, SameAddress, NewDownloaderAfterStop, NewDownloaderAfterDestruction };
enum class Second { SameProcess, OtherProcessFirst, OtherProcessSecond };
enum class Link { Symbolic, Hard };

} // namespace

// Needed for enum types as QTest columns and in QFETCH. The macro specializes a Qt template and so
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Cut)
Q_DECLARE_METATYPE(ResumeBy)
Q_DECLARE_METATYPE(Second)
Q_DECLARE_METATYPE(Link)

class tst_HttpGet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void createsItsFolders();
    void completeDownload_data();
    void completeDownload();
    void resume_data();
    void resume();
    void wholeAnswerToRangeStartsAfresh_data();
    void wholeAnswerToRangeStartsAfresh();
    void errorAnswer_data();
    void errorAnswer();
    void unreachableServerIsNoSuccess();
    void otherAddressSameNameStartsAfresh();
    void filesStayInsideTheirFolder_data();
    void filesStayInsideTheirFolder();
    void existingFinalFile_data();
    void existingFinalFile();
    void sameNameTwice_data();
    void sameNameTwice();
    void pauseWhileWaiting();
    void compressedAnswer_data();
    void compressedAnswer();
    void changedFileOnResume_data();
    void changedFileOnResume();
    void changedFileOnNginx();
    void folderThatCannotBeMade();
    void pauseWithoutDownload();
    void nextDownloadFromFinished();
    void nginxResume_data();
    void nginxResume();
    void hostileRangeAnswer_data();
    void hostileRangeAnswer();
    void resumeOfWholeFile_data();
    void resumeOfWholeFile();
    void wholeAnswerWithoutLength_data();
    void wholeAnswerWithoutLength();
    void unsatisfiedRangeOfOtherVersion_data();
    void unsatisfiedRangeOfOtherVersion();
    void linkAtOwnFile_data();
    void linkAtOwnFile();
    void controlCharacterInFileName_data();
    void controlCharacterInFileName();
    void hugeAnnouncedLength_data();
    void hugeAnnouncedLength();
    void beyondTwoGiB();

private:
    // Cuts a download of the resource at path after cutAt bytes; the files stay.
    void cutDownload(HttpGet &downloader, Spies &spies, const QString &url, Cut cut, int cutAt);

    // One server serves all tests; init clears its list of requests, so request counts in a test
    // start from zero.
    HttpTestServer m_server;
    // Filled by initTestCase, which runs before any data function, so that a data function may use
    // it for its rows.
    QByteArray m_body;
};

void tst_HttpGet::initTestCase()
{
    // init deletes folders below appDir(), and filesBesideProgram leaves the program out by its
    // path; both suppose that the program lies in exactly this folder.
    QVERIFY(QDir(appDir()).exists(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    m_body = randomBytes(3 * 1024 * 1024 + 17, 42);
    QVERIFY(m_server.listen());
}

void tst_HttpGet::init()
{
    // removeRecursively also returns true for a folder that does not exist, so the first row
    // passes as well. This runs before a test creates its HttpGet, whose constructor makes the
    // folders again.
    QVERIFY(QDir(downloadDir()).removeRecursively());
    QVERIFY(QDir(appDir() + QStringLiteral("/cache")).removeRecursively());
    m_server.clearRequests();
    // A new Resource for both paths undoes whatever stall, cut, status or body the previous row
    // left there.
    HttpTestServer::Resource file;
    file.body = m_body;
    m_server.setResource("/files/data.bin", file);
    m_server.setResource("/pic.png", file);
}

void tst_HttpGet::createsItsFolders()
{
    // No download is started: init has removed the folders, so the constructor alone must have
    // made them.
    HttpGet downloader;
    QVERIFY(QFileInfo(downloadDir()).isDir());
    // "cache" is missing as well; the image folder is still made.
    QVERIFY(QFileInfo(imageDir()).isDir());
}

void tst_HttpGet::completeDownload_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("folder");

    QTest::newRow("downloadFile") << false << downloadDir();
    QTest::newRow("downloadImage") << true << imageDir();
}

void tst_HttpGet::completeDownload()
{
    QFETCH(bool, image);
    QFETCH(QString, folder);

    HttpGet downloader;
    Spies spies(&downloader);
    // Both rows fetch the same address, so the folder is the only thing that may differ between
    // downloadFile and downloadImage.
    const QString url = m_server.url(QStringLiteral("/pic.png"));
    if (image)
        downloader.downloadImage(7, url);
    else
        downloader.downloadFile(7, url);
    // The id is already readable before the event loop has run, both through the getter and as a
    // Qt property.
    QCOMPARE(downloader.softID(), 7);
    QCOMPARE(downloader.property("softID").toInt(), 7);

    QVERIFY(spies.finished.wait(20000));
    // finished may be emitted while the reply still exists, so the test lets the reply's end be
    // handled before it counts signals and requests.
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(spies.finished.count(), 1);
    QCOMPARE(spies.finished.first().at(0).toInt(), 7);
    QCOMPARE(spies.finished.first().at(1).toString(), folder + QStringLiteral("/pic.png"));
    QCOMPARE(fileSha256(folder + QStringLiteral("/pic.png")), sha256(m_body));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/pic.png.zp")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/pic.png.zp.td")));

    QVERIFY(!spies.progress.isEmpty());
    for (const QList<QVariant> &report : qAsConst(spies.progress))
        QCOMPARE(report.at(0).toInt(), 7);
    QCOMPARE(spies.lastReceived(), m_body.size());
    QCOMPARE(spies.lastTotal(), m_body.size());

    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(m_server.requests().first().method, QByteArray("GET"));
    // Nothing was held before, so the request must not ask for a part.
    QVERIFY(!m_server.requests().first().hasHeader("Range"));
}

void tst_HttpGet::cutDownload(HttpGet &downloader, Spies &spies, const QString &url, Cut cut, int cutAt)
{
    // A reference into the server: the answer has to be shaped before downloadFile sends its
    // request below.
    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    switch (cut) {
    case Cut::Pause:
        // The server falls silent after cutAt bytes, so the data file settles at exactly that size
        // and can be waited for by equality.
        resource.stallAfter = cutAt;
        break;
    case Cut::ConnectionClosed:
        resource.cutAfter = cutAt;
        break;
    case Cut::PauseSlowBody:
        // 3145745 bytes make 97 chunks of 32 KiB, about half a second at 5 ms each. A limit of
        // 1000000 bytes is passed with chunk 31, at 1015808, which leaves time to pause before the
        // end.
        resource.chunkSize = 32 * 1024;
        resource.chunkIntervalMs = 5;
        break;
    }
    downloader.downloadFile(3, url);
    // Progress reports come at most every 100 ms; the data file grows with every chunk.
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    if (cut == Cut::Pause) {
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(data).size(), qint64(cutAt), 20000);
        downloader.pause();
    } else if (cut == Cut::PauseSlowBody) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data).size() >= cutAt, 20000);
        downloader.pause();
    }
    // When the connection is closed by the server there is no pause to call, and the released
    // reply is the sign that the cut has been dealt with.
    QTRY_VERIFY_WITH_TIMEOUT(replyReleased(downloader), 20000);
    // The next request finds a sound server again. The reset comes after the reply is gone, so it
    // cannot disturb the answer that was being cut.
    resource = HttpTestServer::Resource();
    resource.body = m_body;
    QCOMPARE(spies.finished.count(), 0);
}

void tst_HttpGet::resume_data()
{
    QTest::addColumn<Cut>("cut");
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<ResumeBy>("resumeBy");

    // Has to match the size of m_body from initTestCase, since one row cuts at size - 1, that is
    // at 3145744 of 3145745 bytes.
    const int size = 3 * 1024 * 1024 + 17;
    QTest::newRow("pause after 1 byte, restart") << Cut::Pause << 1 << ResumeBy::Restart;
    QTest::newRow("pause after 65537 bytes, restart") << Cut::Pause << 65537 << ResumeBy::Restart;
    QTest::newRow("pause one byte short, restart") << Cut::Pause << size - 1 << ResumeBy::Restart;
    QTest::newRow("pause in a slow body, restart") << Cut::PauseSlowBody << 1000000 << ResumeBy::Restart;
    QTest::newRow("pause, same address again") << Cut::Pause << 4095 << ResumeBy::SameAddress;
    QTest::newRow("connection closed after 1 byte, restart") << Cut::ConnectionClosed << 1 << ResumeBy::Restart;
    QTest::newRow("connection closed after 777777 bytes, new downloader")
            << Cut::ConnectionClosed << 777777 << ResumeBy::NewDownloaderAfterDestruction;
    QTest::newRow("pause after 123457 bytes, stop, new downloader")
            << Cut::Pause << 123457 << ResumeBy::NewDownloaderAfterStop;
    QTest::newRow("pause after 2000001 bytes, destroyed, new downloader")
            << Cut::Pause << 2000001 << ResumeBy::NewDownloaderAfterDestruction;
}

void tst_HttpGet::resume()
{
    QFETCH(Cut, cut);
    QFETCH(int, cutAt);
    QFETCH(ResumeBy, resumeBy);

    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    const QString task = downloadDir() + QStringLiteral("/data.bin.zp.td");

    Downloader d;
    cutDownload(*d.http, *d.spies, url, cut, cutAt);
    // The macros in cutDownload return only from cutDownload, so without this check the test would
    // go on with files that were never prepared.
    if (QTest::currentTestFailed())
        return;

    const QByteArray partial = readFile(data);
    if (cut == Cut::PauseSlowBody)
        QVERIFY(partial.size() >= cutAt && partial.size() < m_body.size());
    else
        QCOMPARE(partial.size(), cutAt);
    // The held bytes must be the true beginning of the body, because the resumed part is joined to
    // them without being downloaded again.
    QCOMPARE(sha256(partial), sha256(m_body.left(partial.size())));
    QCOMPARE(readFile(task), url.toUtf8());
    QVERIFY(!QFile::exists(downloadDir() + QStringLiteral("/data.bin")));

    switch (resumeBy) {
    case ResumeBy::Restart:
        d.http->restart();
        break;
    case ResumeBy::SameAddress:
        d.http->downloadFile(5, url);
        break;
    case ResumeBy::NewDownloaderAfterStop:
        // The files have to survive stop() as well. The event loop runs for a moment, then the
        // case goes on like the next one, where the stopped downloader is destroyed.
        d.http->stop();
        QTest::qWait(10);
        Q_FALLTHROUGH();
    case ResumeBy::NewDownloaderAfterDestruction:
        d.renew();
        d.http->downloadFile(5, url);
        break;
    }
    // For the cases that keep the downloader, this drops the reports of the first part, so that
    // the last report below belongs to the resumed part. The event loop has not run since the
    // resume, so no report of the new answer is lost.
    d.spies->progress.clear();

    QVERIFY(d.spies->finished.wait(20000));
    QTRY_VERIFY(replyReleased(*d.http));
    QCOMPARE(d.spies->finished.count(), 1);
    // restart keeps the id 3 that cutDownload gave; the other ways pass 5 with the address.
    QCOMPARE(d.spies->finished.first().at(0).toInt(), resumeBy == ResumeBy::Restart ? 3 : 5);
    QCOMPARE(d.spies->finished.first().at(1).toString(), downloadDir() + QStringLiteral("/data.bin"));
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(m_body));
    QVERIFY(!QFile::exists(data));
    QVERIFY(!QFile::exists(task));

    const QList<HttpTestServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), 2);
    QVERIFY(!requests.first().hasHeader("Range"));
    // The range starts at the first byte not held. With 65537 bytes held the request says
    // "bytes=65537-", and both counts below end at 3145745 - 65537 = 3080208.
    QCOMPARE(requests.last().header("Range"), "bytes=" + QByteArray::number(partial.size()) + '-');
    // The counts of a resumed download are those of the remaining part.
    QCOMPARE(d.spies->lastReceived(), m_body.size() - partial.size());
    QCOMPARE(d.spies->lastTotal(), m_body.size() - partial.size());
}

void tst_HttpGet::wholeAnswerToRangeStartsAfresh_data()
{
    QTest::addColumn<QByteArray>("answer");
    // Longer than the 100000 bytes held: appending it would give 3245745 bytes instead of 3145745.
    QTest::newRow("the same file, longer than what is held") << m_body;
    // Shorter than the 100000 bytes held: writing over the start without truncating would leave
    // 50000 old bytes at the end, and appending would give 150000.
    QTest::newRow("other bytes, shorter than what is held") << randomBytes(50000, 7);
}

// A server that ignores "Range" sends the whole file again; it replaces the
// partial data instead of being appended to it or written over its start.
void tst_HttpGet::wholeAnswerToRangeStartsAfresh()
{
    QFETCH(QByteArray, answer);

    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    HttpGet downloader;
    Spies spies(&downloader);
    cutDownload(downloader, spies, url, Cut::ConnectionClosed, 100000);
    QCOMPARE(QFileInfo(downloadDir() + QStringLiteral("/data.bin.zp")).size(), 100000);

    m_server.resource("/files/data.bin").body = answer;
    // The server now answers with the full body although a range is asked for; the check of the
    // "Range" header below makes sure that it really was asked.
    m_server.resource("/files/data.bin").honourRange = false;
    downloader.restart();
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(m_server.requests().last().header("Range"), QByteArray("bytes=100000-"));
    QCOMPARE(QFileInfo(downloadDir() + QStringLiteral("/data.bin")).size(), answer.size());
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(answer));
}

void tst_HttpGet::errorAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("errorPage");
    QTest::addColumn<int>("partialBytes");

    const QByteArray page = "<html><body>Something went wrong</body></html>";
    QTest::newRow("404 fresh") << 404 << page << 0;
    QTest::newRow("500 fresh") << 500 << page << 0;
    QTest::newRow("500 fresh, empty page") << 500 << QByteArray() << 0;
    QTest::newRow("301 fresh") << 301 << page << 0;
    QTest::newRow("404 on resume") << 404 << page << 5000;
    QTest::newRow("500 on resume") << 500 << page << 5000;
    // The status stays 200 because the server itself turns the request into a 416. The size of the
    // file is then 0 and not the 5000 bytes held, so the download must not count as whole.
    QTest::newRow("416 on resume") << 200 << QByteArray() << 5000;
}

// An error page is neither stored in the data file nor reported as the file.
void tst_HttpGet::errorAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, errorPage);
    QFETCH(int, partialBytes);

    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    HttpGet downloader;
    Spies spies(&downloader);
    if (partialBytes > 0)
        cutDownload(downloader, spies, url, Cut::ConnectionClosed, partialBytes);
    const QByteArray before = readFile(data);

    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    resource.status = status;
    resource.contentType = "text/html";
    // With an empty body, "Range" asks beyond the end: 416.
    resource.body = errorPage;
    // Giving the address again serves both kinds of row: it begins a fresh download, or resumes
    // the one that cutDownload left.
    downloader.downloadFile(3, url);
    // Exactly one request for this step: an error answer is not followed by another attempt of its
    // own.
    QTRY_COMPARE(m_server.requests().size(), partialBytes > 0 ? 2 : 1);
    QTRY_VERIFY(replyReleased(downloader));

    // For a fresh download the data file must exist and be empty. readFile gives "<missing>" for a
    // file that is not there, so an empty result does prove its existence.
    verifyKeptForResume(spies, partialBytes > 0 ? before : QByteArray(), url);
    if (QTest::currentTestFailed())
        return;
    // The files still resume once the server is well again.
    verifyResumeCompletes(downloader, spies, resource, m_body);
}

void tst_HttpGet::unreachableServerIsNoSuccess()
{
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Once the server is closed again, nobody listens
    // there and the connection is refused, as long as no other program takes the port meanwhile.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/data.bin").arg(closed.serverPort());
    closed.close();

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(1, url);
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(spies.finished.count(), 0);
    // The data file is made even though no byte ever arrived.
    QVERIFY(QFile::exists(downloadDir() + QStringLiteral("/data.bin.zp")));
    QVERIFY(!QFile::exists(downloadDir() + QStringLiteral("/data.bin")));
}

void tst_HttpGet::otherAddressSameNameStartsAfresh()
{
    HttpTestServer::Resource other;
    other.body = randomBytes(70000, 7);
    // The last piece of the path is data.bin here too, so both addresses lead to the same data and
    // task files.
    m_server.setResource("/other/data.bin", other);
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString otherUrl = m_server.url(QStringLiteral("/other/data.bin"));

    HttpGet downloader;
    Spies spies(&downloader);
    cutDownload(downloader, spies, url, Cut::ConnectionClosed, 50000);

    downloader.downloadFile(4, otherUrl);
    // The event loop has not run since the call, so downloadFile itself must have put the new
    // address into the task file.
    QCOMPARE(readFile(downloadDir() + QStringLiteral("/data.bin.zp.td")), otherUrl.toUtf8());
    QVERIFY(spies.finished.wait(20000));
    // The 50000 held bytes belong to the other address; a range request would join two different
    // files.
    QVERIFY(!m_server.requests().last().hasHeader("Range"));
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(other.body));
}

void tst_HttpGet::filesStayInsideTheirFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain name") << QStringLiteral("/a/b/c.bin") << QStringLiteral("c.bin");
    // An empty name stands for a path whose last piece gives no usable file name; the test then
    // expects the bare suffix ".zp" in the download folder.
    QTest::newRow("empty last piece") << QStringLiteral("/a/b/") << QString();
    QTest::newRow("dot-dot last piece") << QStringLiteral("/a/..") << QString();
    QTest::newRow("dot last piece") << QStringLiteral("/a/.") << QString();
    // A backslash separates pieces like a slash, so only c.bin remains and the file lands in the
    // folder itself.
    QTest::newRow("backslashes") << QStringLiteral("/a\\b\\c.bin") << QStringLiteral("c.bin");
    QTest::newRow("backslash then dot-dots") << QStringLiteral("/x\\y/../../evil.bin") << QStringLiteral("evil.bin");
    QTest::newRow("backslash dot-dot") << QStringLiteral("/x/y\\..") << QString();
    QTest::newRow("backslash then slash at the end") << QStringLiteral("/x\\y/") << QString();
    // The name is taken as it is written: "%2e%2e" is not decoded to two dots and is therefore an
    // ordinary file name.
    QTest::newRow("encoded dots stay a name") << QStringLiteral("/a/%2e%2e") << QStringLiteral("%2e%2e");
}

void tst_HttpGet::filesStayInsideTheirFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, name);

    HttpTestServer::Resource anything;
    anything.body = "payload";
    // Answers the paths that have no resource of their own, so every row gets the same payload
    // whatever its path is.
    m_server.setFallback(anything);

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(1, m_server.url(path));
    QVERIFY(spies.finished.wait(20000));
    QTRY_VERIFY(replyReleased(downloader));

    // A file without a name cannot be renamed to its folder: the data file is reported.
    const QString expected = downloadDir() + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral(".zp") : name);
    QCOMPARE(spies.finished.first().at(1).toString(), expected);
    QCOMPARE(readFile(expected), QByteArray("payload"));
    // Comparing the complete list also shows that no task file is left and that nothing was
    // written elsewhere below the program's folder.
    QCOMPARE(filesBesideProgram(), QStringList{QDir(appDir()).relativeFilePath(expected)});
}

void tst_HttpGet::existingFinalFile_data()
{
    QTest::addColumn<bool>("folderInTheWay");

    QTest::newRow("an older file") << false;
    QTest::newRow("a folder that holds a file") << true;
}

// A download replaces an older file of its name; where nothing can take that
// name, it stays unfinished, its data whole for a later resume.
void tst_HttpGet::existingFinalFile()
{
    QFETCH(bool, folderInTheWay);

    const QString finalPath = downloadDir() + QStringLiteral("/data.bin");
    if (folderInTheWay) {
        QVERIFY(QDir().mkpath(finalPath));
        // The file inside keeps the folder from being replaced or removed as an empty one, and its
        // content shows later that it was left alone.
        QVERIFY(writeFile(finalPath + QStringLiteral("/inside"), "older"));
    } else {
        QVERIFY(QDir().mkpath(downloadDir()));
        QVERIFY(writeFile(finalPath, "older"));
    }

    HttpGet downloader;
    Spies spies(&downloader);
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    downloader.downloadFile(2, url);
    // Waits for the reply and not for finished, because the row with the folder must never emit
    // that signal.
    QTRY_VERIFY_WITH_TIMEOUT(replyReleased(downloader), 20000);
    if (folderInTheWay) {
        QCOMPARE(spies.finished.count(), 0);
        QCOMPARE(fileSha256(finalPath + QStringLiteral(".zp")), sha256(m_body));
        QCOMPARE(readFile(finalPath + QStringLiteral(".zp.td")), url.toUtf8());
        QCOMPARE(readFile(finalPath + QStringLiteral("/inside")), QByteArray("older"));
    } else {
        QCOMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.finished.first().at(1).toString(), finalPath);
        QCOMPARE(fileSha256(finalPath), sha256(m_body));
        QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/data.bin")});
    }
}

void tst_HttpGet::sameNameTwice_data()
{
    QTest::addColumn<Second>("second");

    QTest::newRow("two downloaders in this process") << Second::SameProcess;
    QTest::newRow("another process first") << Second::OtherProcessFirst;
    QTest::newRow("another process second") << Second::OtherProcessSecond;
}

// Two downloads of one file name from two addresses, the second started
// while the first is under way: each reports the final file, whole with its
// own bytes when it is reported, and no partial file is left.
void tst_HttpGet::sameNameTwice()
{
    QFETCH(Second, second);

    // The bodies differ in size and seed, so a mixed or exchanged file shows in its hash.
    const QByteArray firstBody = randomBytes(2 * 1024 * 1024 + 3, 21);
    const QByteArray secondBody = randomBytes(1024 * 1024 + 9, 22);
    HttpTestServer::Resource slow;
    slow.body = firstBody;
    // 2097155 bytes make 65 chunks of 32 KiB, some 650 ms at 10 ms each. The second download
    // starts once 256 KiB are held, after about 8 chunks, well within that time.
    slow.chunkSize = 32 * 1024;
    slow.chunkIntervalMs = 10;
    m_server.setResource("/first/setup.exe", slow);
    HttpTestServer::Resource quick;
    quick.body = secondBody;
    // Another process's report reads the final file after its rename, when
    // the waiting download here may already begin: the second body comes
    // slowly enough not to replace the file before it is read.
    if (second == Second::OtherProcessFirst) {
        // 1048585 bytes make 17 chunks of 64 KiB, some 850 ms at 50 ms each, in which the other
        // process can hash the first file.
        quick.chunkSize = 64 * 1024;
        quick.chunkIntervalMs = 50;
    }
    m_server.setResource("/second/setup.exe", quick);
    const QString firstUrl = m_server.url(QStringLiteral("/first/setup.exe"));
    const QString secondUrl = m_server.url(QStringLiteral("/second/setup.exe"));
    const QString finalPath = downloadDir() + QStringLiteral("/setup.exe");
    const QString data = finalPath + QStringLiteral(".zp");

    // Each report: the path and the hash of its file when reported.
    QStringList reported[2];
    // Declared after reported and so destroyed before it, since the slots connected below keep a
    // reference to that array.
    HttpGet downloaders[2];
    for (int i = 0; i < 2; ++i) {
        // The hash is taken in the slot, at the moment of the report, because the other download
        // may replace the file afterwards. The index is captured by value as the loop goes on
        // changing it.
        connect(&downloaders[i], &HttpGet::finished, this, [&reported, i](int, const QString &path) {
            reported[i] << path << QString::fromLatin1(fileSha256(path));
        });
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The macros return early on a failure; the guard then ends a child that might otherwise wait
    // for its download without end.
    const auto cleanup = qScopeGuard([&child] {
        child.kill();
        child.waitForFinished();
    });
    const auto start = [&](int index, const QString &url) {
        // Decides whether this index runs in the child: index 0 for OtherProcessFirst, index 1 for
        // OtherProcessSecond, and neither for SameProcess.
        if (second == Second::OtherProcessFirst ? index == 0 : second == Second::OtherProcessSecond && index == 1)
            child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childSwitch), url});
        else
            downloaders[index].downloadFile(index, url);
    };

    start(0, firstUrl);
    // With this much in the data file the first download surely holds the name before the second
    // one asks for it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data).size() >= 256 * 1024, 20000);
    start(1, secondUrl);
    if (second != Second::SameProcess) {
        QVERIFY(child.waitForStarted());
        // Polling keeps the event loop running, which the downloader in this process needs. A
        // blocking waitForFinished would stop it, and in the row where the child comes second the
        // child waits for exactly that download.
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 30000);
        QCOMPARE(child.exitCode(), 0);
        const int index = second == Second::OtherProcessFirst ? 0 : 1;
        // Gives path and hash as two entries, the same shape that the slots above store, so both
        // kinds of report are compared alike.
        reported[index] = QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                     Qt::SkipEmptyParts);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!reported[0].isEmpty() && !reported[1].isEmpty(), 30000);

    QCOMPARE(reported[0], QStringList({finalPath, QString::fromLatin1(sha256(firstBody))}));
    QCOMPARE(reported[1], QStringList({finalPath, QString::fromLatin1(sha256(secondBody))}));
    // The second download finishes last, so its bytes are the ones that stay under the shared
    // name.
    QCOMPARE(fileSha256(finalPath), sha256(secondBody));
    QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/setup.exe")});
}

// A download that waits for another of its name is paused before it began:
// it never begins, and the other finishes undisturbed.
void tst_HttpGet::pauseWhileWaiting()
{
    HttpTestServer::Resource slow;
    slow.body = m_body;
    // 3145745 bytes make 49 chunks of 64 KiB, about 490 ms at 10 ms each, so the first download is
    // still running when the second is paused after 150 ms.
    slow.chunkSize = 64 * 1024;
    slow.chunkIntervalMs = 10;
    m_server.setResource("/first/setup.exe", slow);
    const QString finalPath = downloadDir() + QStringLiteral("/setup.exe");

    Downloader first;
    Downloader second;
    first.http->downloadFile(1, m_server.url(QStringLiteral("/first/setup.exe")));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(finalPath + QStringLiteral(".zp")).size() > 0, 20000);
    second.http->downloadFile(2, m_server.url(QStringLiteral("/second/setup.exe")));
    QTest::qWait(150);
    second.http->pause();

    QVERIFY(first.spies->finished.wait(20000));
    // The name is free from here on. A pause without effect would let the second download begin in
    // this time, and its request would show in the count below.
    QTest::qWait(300);
    QCOMPARE(second.spies->finished.count(), 0);
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(fileSha256(finalPath), sha256(m_body));
    QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/setup.exe")});
}

void tst_HttpGet::compressedAnswer_data()
{
    QTest::addColumn<bool>("nginx");

    QTest::newRow("nginx with a gzip file beside the file") << true;
    QTest::newRow("a server that compresses unasked") << false;
}

// A file is downloaded as the server stores it: a small compressed answer
// never turns into a file of its inflated size.
void tst_HttpGet::compressedAnswer()
{
    QFETCH(bool, nginx);

    const QByteArray stored = randomBytes(100000, 31);
    // Zeros shrink about a thousandfold in gzip, so 64 MiB become some 65 kB. The check below
    // catches both an empty result, when gzip did not run, and one too large to make the point.
    const QByteArray bomb = gzipped(QByteArray(64 * 1024 * 1024, '\0'));
    QVERIFY(!bomb.isEmpty() && bomb.size() < 1024 * 1024);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Declared after root and so destroyed before the folder it serves from is removed.
    ZPTest::NginxServer server;
    QString url = m_server.url(QStringLiteral("/files/data.bin"));
    QByteArray expected = bomb;
    if (nginx) {
        QVERIFY(writeFile(root.filePath(QStringLiteral("data.bin")), stored));
        // The file beside data.bin holds other content, not the compressed form of stored, so the
        // size and hash at the end tell which of the two was sent.
        QVERIFY(writeFile(root.filePath(QStringLiteral("data.bin.gz")), bomb));
        QVERIFY2(server.start(root.path()), qPrintable(server.errorString()));
        url = server.url(QStringLiteral("/gzip/data.bin"));
        expected = stored;
    } else {
        HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
        resource.body = bomb;
        // The label would let a client inflate the body while reading; the expected file is the
        // compressed bytes as they were sent.
        resource.extraHeaders = "Content-Encoding: gzip\r\n";
    }

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(1, url);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.finished.first().at(1).toString(), downloadDir() + QStringLiteral("/data.bin"));
    QCOMPARE(QFileInfo(downloadDir() + QStringLiteral("/data.bin")).size(), qint64(expected.size()));
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(expected));
    // Qt's network manager asks for compression and inflates answers on its own unless the request
    // sets this header itself.
    if (!nginx)
        QCOMPARE(m_server.requests().last().header("Accept-Encoding"), QByteArray("identity"));
}

void tst_HttpGet::changedFileOnResume_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("honourIfRange");
    QTest::addColumn<QByteArray>("ifRange");

    // In the rows below, ifRange is the validator the downloader should store from the first
    // answer and send with the resume; it is empty when the answer offered none.
    const QByteArray monday = "Mon, 14 Dec 2026 08:00:00 GMT";
    QTest::newRow("entity tag, server honours If-Range")
            << QByteArray("\"v1\"") << monday << true << true << QByteArray("\"v1\"");
    QTest::newRow("entity tag, server ignores If-Range")
            << QByteArray("\"v1\"") << monday << true << false << QByteArray("\"v1\"");
    QTest::newRow("date only, server honours If-Range") << QByteArray() << monday << true << true << monday;
    QTest::newRow("date only, server ignores If-Range") << QByteArray() << monday << true << false << monday;
    // A weak tag does not promise identical bytes and so cannot guard a range; the downloader has
    // to fall back to the date.
    QTest::newRow("weak entity tag, the date is asked")
            << QByteArray("W/\"v1\"") << monday << true << true << monday;
    QTest::newRow("entity tag, file unchanged")
            << QByteArray("\"v1\"") << monday << false << true << QByteArray("\"v1\"");
    QTest::newRow("no validator, file unchanged") << QByteArray() << QByteArray() << false << true << QByteArray();
}

// Cut after 100 bytes of one version, the download resumes only that
// version: a server with another version now sends all of it, which replaces
// the held bytes; the file is never one version's head on another's tail.
void tst_HttpGet::changedFileOnResume()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, changed);
    QFETCH(bool, honourIfRange);
    QFETCH(QByteArray, ifRange);

    // Both versions have the same size, so nothing but the validator can tell them apart.
    const QByteArray version1 = randomBytes(300000, 41);
    const QByteArray version2 = randomBytes(300000, 42);
    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    resource = HttpTestServer::Resource();
    resource.body = version1;
    resource.etag = etag;
    resource.lastModified = lastModified;
    resource.cutAfter = 100;
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(3, url);
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(readFile(data), version1.left(100));
    // The task file holds the address, then a NUL byte and the validator if there is one. A NUL
    // byte does not occur in the address, so the two parts can be separated again.
    QCOMPARE(readFile(data + QStringLiteral(".td")), ifRange.isEmpty() ? url.toUtf8() : url.toUtf8() + '\0' + ifRange);

    resource.cutAfter = -1;
    // A server that honours the header sends all of version 2 at once. One that ignores it sends a
    // part of version 2, and the downloader has to notice the other validator itself, which costs
    // a third request.
    resource.honourIfRange = honourIfRange;
    if (changed) {
        resource.body = version2;
        // Leaves an empty tag empty and turns "v1" into "v2" inside a weak tag too, so each row
        // keeps its kind of validator.
        resource.etag.replace("v1", "v2");
        if (!resource.lastModified.isEmpty())
            resource.lastModified = "Tue, 15 Dec 2026 09:30:00 GMT";
    }
    downloader.restart();
    QVERIFY(spies.finished.wait(20000));
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(spies.finished.count(), 1);
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(changed ? version2 : version1));
    QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/data.bin")});

    const QList<HttpTestServer::Request> requests = m_server.requests();
    QCOMPARE(requests.at(1).header("Range"), QByteArray("bytes=100-"));
    QCOMPARE(requests.at(1).hasHeader("If-Range"), !ifRange.isEmpty());
    QCOMPARE(requests.at(1).header("If-Range"), ifRange);
    // A range of the other version is refused and the whole file asked for.
    const bool askedAgain = changed && !honourIfRange;
    QCOMPARE(requests.size(), askedAgain ? 3 : 2);
    if (askedAgain)
        QVERIFY(!requests.last().hasHeader("Range") && !requests.last().hasHeader("If-Range"));
}

// nginx names the version by an entity tag of its own; a file changed on the
// server between a cut and the resume comes whole.
void tst_HttpGet::changedFileOnNginx()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString served = root.filePath(QStringLiteral("setup.exe"));
    // nginx builds its tag from the modification time and the size. The two sizes differ by 2
    // bytes, so the tag changes even when both files are written within the same second.
    const QByteArray version1 = randomBytes(2 * 1024 * 1024 + 5, 51);
    const QByteArray version2 = randomBytes(2 * 1024 * 1024 + 7, 52);
    QVERIFY(writeFile(served, version1));
    ZPTest::NginxServer nginx;
    QVERIFY2(nginx.start(root.path(), 256 * 1024), qPrintable(nginx.errorString()));
    const QString url = nginx.url(QStringLiteral("/slow/setup.exe"));

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(downloadDir() + QStringLiteral("/setup.exe.zp")).size() >= 100000, 20000);
    downloader.pause();
    QTRY_VERIFY(replyReleased(downloader));

    QVERIFY(writeFile(served, version2));
    downloader.restart();
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/setup.exe")), sha256(version2));
    // Two answers with status 200 mean that the second request brought the whole file and not a
    // part of the new version.
    QVERIFY2(nginx.accessLog().count(QStringLiteral("\"GET /slow/setup.exe HTTP/1.1\" 200")) == 2,
             qPrintable(nginx.accessLog()));
}

// A file in place of "cache" leaves the image folder unmade: the body,
// larger than what a reply holds for a file, is still received to its end,
// and the download ends without success.
void tst_HttpGet::folderThatCannotBeMade()
{
    const QString blocker = appDir() + QStringLiteral("/cache");
    QVERIFY(writeFile(blocker, "not a folder"));
    // init removes "cache" as a folder and would leave this plain file in place, where it would
    // keep later tests from having an image folder.
    const auto cleanup = qScopeGuard([&blocker] { QFile::remove(blocker); });

    HttpGet downloader;
    Spies spies(&downloader);
    QVERIFY(!QFileInfo(imageDir()).isDir());
    downloader.downloadImage(4, m_server.url(QStringLiteral("/pic.png")));
    QTRY_VERIFY_WITH_TIMEOUT(replyReleased(downloader), 20000);
    // The received count reaches the full 3145745 bytes although there is no file to store them
    // in: the body is read on and dropped, not left waiting in the reply.
    QCOMPARE(spies.lastReceived(), m_body.size());
    QCOMPARE(spies.finished.count(), 0);
}

void tst_HttpGet::pauseWithoutDownload()
{
    HttpGet downloader;
    Spies spies(&downloader);
    // Neither call has a download to act on, and both must do nothing: no address is known yet.
    downloader.pause();
    downloader.restart();
    QCOMPARE(m_server.requests().size(), 0);

    downloader.downloadFile(1, m_server.url(QStringLiteral("/pic.png")));
    QVERIFY(spies.finished.wait(20000));
    QTRY_VERIFY(replyReleased(downloader));
    // After a finished download both calls must again do nothing. A restart that remembered the
    // address would send a second request, and the short wait gives it time to show up.
    downloader.pause();
    downloader.restart();
    QTest::qWait(50);
    QCOMPARE(m_server.requests().size(), 1);
    QCOMPARE(spies.finished.count(), 1);
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/pic.png")), sha256(m_body));
}

// The picture carousel starts its next picture from the slot of finished.
void tst_HttpGet::nextDownloadFromFinished()
{
    QList<QByteArray> bodies;
    QStringList urls;
    for (int i = 0; i < 3; ++i) {
        HttpTestServer::Resource picture;
        // Sizes of 20000, 21000 and 22000 bytes and different seeds make an exchange of two
        // pictures visible.
        picture.body = randomBytes(20000 + i * 1000, quint32(i));
        const QByteArray path = "/pictures/" + QByteArray::number(i) + ".png";
        m_server.setResource(path, picture);
        bodies << picture.body;
        urls << m_server.url(QString::fromLatin1(path));
    }

    HttpGet downloader;
    Spies spies(&downloader);
    // Starts the next download while finished is still being emitted, before the previous reply
    // need be released. The id doubles as the index into urls, and the chain ends at id 2, since 3
    // is not below the size.
    connect(&downloader, &HttpGet::finished, &downloader, [&](int id, const QString &) {
        if (id + 1 < urls.size())
            downloader.downloadImage(id + 1, urls.at(id + 1));
    });
    downloader.downloadImage(0, urls.first());
    QTRY_COMPARE_WITH_TIMEOUT(spies.finished.count(), 3, 20000);
    QTRY_VERIFY(replyReleased(downloader));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(spies.finished.at(i).at(0).toInt(), i);
        const QString path = imageDir() + QStringLiteral("/%1.png").arg(i);
        QCOMPARE(spies.finished.at(i).at(1).toString(), path);
        QCOMPARE(fileSha256(path), sha256(bodies.at(i)));
    }
    QCOMPARE(filesBesideProgram().size(), 3);
}

void tst_HttpGet::nginxResume_data()
{
    QTest::addColumn<ResumeBy>("resumeBy");
    QTest::addColumn<int>("cutAt");

    QTest::newRow("restart") << ResumeBy::Restart << 300001;
    QTest::newRow("new downloader") << ResumeBy::NewDownloaderAfterDestruction << 500003;
}

// nginx sends the first answer slowly, so that the download is cut part way.
void tst_HttpGet::nginxResume()
{
    QFETCH(ResumeBy, resumeBy);
    QFETCH(int, cutAt);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray body = randomBytes(2 * 1024 * 1024 + 5, 99);
    QFile source(root.filePath(QStringLiteral("setup.exe")));
    QVERIFY(source.open(QIODevice::WriteOnly));
    QCOMPARE(source.write(body), qint64(body.size()));
    source.close();

    ZPTest::NginxServer nginx;
    QVERIFY2(nginx.start(root.path(), 256 * 1024), qPrintable(nginx.errorString()));
    const QString url = nginx.url(QStringLiteral("/slow/setup.exe"));

    Downloader d;
    d.http->downloadFile(9, url);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(downloadDir() + QStringLiteral("/setup.exe.zp")).size() >= cutAt, 20000);
    d.http->pause();
    QTRY_VERIFY(replyReleased(*d.http));
    QCOMPARE(d.spies->finished.count(), 0);
    const qint64 partial = QFileInfo(downloadDir() + QStringLiteral("/setup.exe.zp")).size();
    // The upper bound proves that the pause came before the end; otherwise there would be nothing
    // left to resume.
    QVERIFY(partial >= cutAt && partial < body.size());

    if (resumeBy == ResumeBy::Restart) {
        d.http->restart();
    } else {
        d.renew();
        d.http->downloadFile(9, url);
    }
    // From here the reports are those of the resumed answer, so the last total is the remaining
    // part and not the size of the file.
    d.spies->progress.clear();
    QVERIFY(d.spies->finished.wait(20000));
    QCOMPARE(d.spies->finished.first().at(1).toString(), downloadDir() + QStringLiteral("/setup.exe"));
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/setup.exe")), sha256(body));
    QCOMPARE(d.spies->lastTotal(), int(body.size() - partial));
    // A 206 in the log shows that the file was completed from the held bytes and not fetched whole
    // a second time.
    QVERIFY2(nginx.accessLog().contains(QStringLiteral("\"GET /slow/setup.exe HTTP/1.1\" 206")),
             qPrintable(nginx.accessLog()));
}

// Bytes of the source from..to-1, as a 206 would carry them, followed by junk.
static QByteArray sourceSlice(const QByteArray &source, int from, int to, int junk = 0)
{
    return source.mid(from, to - from) + QByteArray(junk, 'J');
}

void tst_HttpGet::hostileRangeAnswer_data()
{
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("announcedLength");
    QTest::addColumn<int>("heldAfter");

    // Has to use the same size and seed as the source in hostileRangeAnswer, where the first 100
    // bytes are downloaded and held before these answers arrive.
    const QByteArray source = randomBytes(200, 11);
    // The body has 1000 bytes but its range names 100; the 900 bytes of junk are dropped and 100 +
    // 100 = 200 remain held.
    QTest::newRow("body longer than its range") << QByteArray("bytes 100-199/200")
                                                << sourceSlice(source, 100, 200, 900) << qint64(-1) << 200;
    // Half of the promised range arrives. The 50 bytes are good and kept, but 150 of 200 is not a
    // finished file.
    QTest::newRow("body shorter than its range") << QByteArray("bytes 100-199/200") << sourceSlice(source, 100, 150)
                                                 << qint64(-1) << 150;
    QTest::newRow("range short of the end") << QByteArray("bytes 100-149/200") << sourceSlice(source, 100, 150)
                                            << qint64(-1) << 150;
    QTest::newRow("total smaller than the start") << QByteArray("bytes 100-199/50")
                                                  << sourceSlice(source, 100, 200) << qint64(-1) << 100;
    QTest::newRow("last byte past the total") << QByteArray("bytes 100-299/200")
                                              << sourceSlice(source, 100, 200, 100) << qint64(-1) << 100;
    // Byte positions count from 0, so the last one of 200 bytes is 199. This range is a single
    // step too far and the whole answer is refused, which leaves the 100 held bytes.
    QTest::newRow("last byte one past the total") << QByteArray("bytes 100-200/200")
                                                  << sourceSlice(source, 100, 200, 1) << qint64(-1) << 100;
    QTest::newRow("last byte before the first") << QByteArray("bytes 100-50/200") << sourceSlice(source, 100, 200)
                                                << qint64(-1) << 100;
    // The bytes are right but begin at 0 while 100 are held; the answer does not continue them and
    // is not stored.
    QTest::newRow("range from another start") << QByteArray("bytes 0-199/200") << source << qint64(-1) << 100;
    QTest::newRow("no range") << QByteArray() << sourceSlice(source, 100, 200) << qint64(-1) << 100;
    QTest::newRow("negative start") << QByteArray("bytes -100-199/200") << sourceSlice(source, 100, 200)
                                    << qint64(-1) << 100;
    QTest::newRow("size unknown, range short of the end") << QByteArray("bytes 100-149/*")
                                                          << sourceSlice(source, 100, 150) << qint64(-1) << 150;
    // All 200 bytes are held afterwards, yet the answer never names the size, so the download
    // still counts as unfinished.
    QTest::newRow("size unknown, range to the end") << QByteArray("bytes 100-199/*") << sourceSlice(source, 100, 200)
                                                    << qint64(-1) << 200;
    // The range spans 4294967395 - 100 + 1 = 4294967296 bytes, which is 2 to the power of 32 and
    // would be 0 in 32 bits. The 100 bytes that do arrive are kept and the download stays
    // unfinished.
    QTest::newRow("range of 4 GiB, 100 bytes sent") << QByteArray("bytes 100-4294967395/4294967396")
                                                    << sourceSlice(source, 100, 200) << qint64(4294967296) << 200;
}

// A partial answer is written only where its range says and only when it
// continues the held bytes; the file is finished only when it is whole.
void tst_HttpGet::hostileRangeAnswer()
{
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);
    QFETCH(qint64, announcedLength);
    QFETCH(int, heldAfter);

    const QByteArray source = randomBytes(200, 11);
    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    resource.body = source;
    resource.cutAfter = 100;
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(3, url);
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(readFile(data), source.left(100));

    resource = HttpTestServer::Resource();
    // With honourRange off the server sends the row's body and header as they are instead of
    // working out a range of its own.
    resource.status = 206;
    resource.honourRange = false;
    resource.body = body;
    resource.announcedLength = announcedLength;
    if (!contentRange.isEmpty())
        resource.extraHeaders = "Content-Range: " + contentRange + "\r\n";
    downloader.restart();
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(m_server.requests().last().header("Range"), QByteArray("bytes=100-"));
    verifyKeptForResume(spies, source.left(heldAfter), url);
    if (QTest::currentTestFailed())
        return;
    // Where all 200 bytes are already held, the sound server has nothing more to send, and its 416
    // with the matching size completes the file; in the other rows it sends the rest.
    verifyResumeCompletes(downloader, spies, resource, source);
}

void tst_HttpGet::resumeOfWholeFile_data()
{
    QTest::addColumn<bool>("nginx");
    QTest::addColumn<int>("extraHeld");

    QTest::newRow("test server, whole file held") << false << 0;
    QTest::newRow("nginx, whole file held") << true << 0;
    QTest::newRow("test server, more than the file held") << false << 10;
    QTest::newRow("nginx, more than the file held") << true << 10;
}

// A download that ended whole before its files were renamed (a crash) is
// resumed past its end: the 416 that names the held size completes it.
void tst_HttpGet::resumeOfWholeFile()
{
    QFETCH(bool, nginx);
    QFETCH(int, extraHeld);

    const QByteArray source = randomBytes(3000, 5);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    ZPTest::NginxServer server;
    QString url = m_server.url(QStringLiteral("/files/data.bin"));
    m_server.resource("/files/data.bin").body = source;
    if (nginx) {
        QVERIFY(writeFile(root.filePath(QStringLiteral("data.bin")), source));
        QVERIFY2(server.start(root.path()), qPrintable(server.errorString()));
        url = server.url(QStringLiteral("/data.bin"));
    }

    QVERIFY(QDir().mkpath(downloadDir()));
    // With 10 more bytes than the source, 3010 are held while the server names 3000. The sizes
    // disagree, so the file must not be finished.
    const QByteArray held = source + QByteArray(extraHeld, 'x');
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    QVERIFY(writeFile(data, held));
    // The task file has to name the same address; otherwise the held bytes would count as another
    // download's and be started afresh.
    QVERIFY(writeFile(data + QStringLiteral(".td"), url.toUtf8()));

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(6, url);
    QTRY_VERIFY(replyReleased(downloader));
    if (nginx)
        QVERIFY2(server.accessLog().contains(QStringLiteral("\" 416 ")), qPrintable(server.accessLog()));
    else
        QCOMPARE(m_server.requests().last().header("Range"), "bytes=" + QByteArray::number(held.size()) + '-');

    if (extraHeld == 0) {
        QCOMPARE(spies.finished.count(), 1);
        QCOMPARE(spies.finished.first().at(1).toString(), downloadDir() + QStringLiteral("/data.bin"));
        QCOMPARE(readFile(downloadDir() + QStringLiteral("/data.bin")), source);
        QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/data.bin")});
    } else {
        verifyKeptForResume(spies, held, url);
    }
}

void tst_HttpGet::wholeAnswerWithoutLength_data()
{
    QTest::addColumn<qint64>("cutAfter");

    QTest::newRow("the whole body, then the connection closed") << qint64(-1);
    QTest::newRow("cut after 1000 bytes") << qint64(1000);
}

// A whole answer without a length ends with its connection, as a cut one
// does: it is never taken for the whole file. Its bytes stay for a resume,
// which a server that names the file's size completes.
void tst_HttpGet::wholeAnswerWithoutLength()
{
    QFETCH(qint64, cutAfter);

    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    // The answer gives no length and ends when the connection closes, so the client cannot tell a
    // complete body from one that broke off.
    resource.closeDelimited = true;
    resource.cutAfter = cutAfter;
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(2, url);
    QTRY_VERIFY(replyReleased(downloader));
    const QByteArray held = cutAfter < 0 ? m_body : m_body.left(int(cutAfter));
    // Also holds for the row that receives all of m_body: having every byte is not enough while
    // the size is unknown.
    verifyKeptForResume(spies, held, url);
    if (QTest::currentTestFailed())
        return;
    verifyResumeCompletes(downloader, spies, resource, m_body);
    // In that row the resume asks from byte 3145745, just past the end, and the 416 naming this
    // size finishes the file without another byte.
    QCOMPARE(m_server.requests().last().header("Range"), "bytes=" + QByteArray::number(held.size()) + '-');
}

void tst_HttpGet::unsatisfiedRangeOfOtherVersion_data()
{
    QTest::addColumn<QByteArray>("heldValidator");
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<bool>("sameVersion");

    const QByteArray monday = "Mon, 14 Dec 2026 08:00:00 GMT";
    const QByteArray tuesday = "Tue, 15 Dec 2026 09:30:00 GMT";
    QTest::newRow("another entity tag") << QByteArray("\"v1\"") << QByteArray("\"v2\"") << QByteArray() << false;
    QTest::newRow("another date") << monday << QByteArray() << tuesday << false;
    // The date differs from Monday's, but the held validator is a tag, so the equal tag decides
    // and the date has no say.
    QTest::newRow("the entity tag held") << QByteArray("\"v1\"") << QByteArray("\"v1\"") << tuesday << true;
    QTest::newRow("the date held") << monday << QByteArray() << monday << true;
    // An answer without a tag or date gives nothing to compare with, and the matching size alone
    // completes the file.
    QTest::newRow("no version named") << QByteArray("\"v1\"") << QByteArray() << QByteArray() << true;
}

// A 416 whose size is the size held completes the file only when it names
// the version held; another version's 416 makes the download ask for the
// whole file, which replaces the held bytes.
void tst_HttpGet::unsatisfiedRangeOfOtherVersion()
{
    QFETCH(QByteArray, heldValidator);
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(bool, sameVersion);

    const QByteArray version1 = randomBytes(200, 61);
    // Exactly as long as the 100 bytes held of version 1, so the size in the 416 always matches
    // and only the validator can reveal the other version.
    const QByteArray version2 = randomBytes(100, 62);
    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    const QString data = downloadDir() + QStringLiteral("/data.bin.zp");
    QVERIFY(QDir().mkpath(downloadDir()));
    QVERIFY(writeFile(data, version1.left(100)));
    QVERIFY(writeFile(data + QStringLiteral(".td"), url.toUtf8() + '\0' + heldValidator));
    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    resource = HttpTestServer::Resource();
    resource.body = version2;
    resource.etag = etag;
    resource.lastModified = lastModified;
    // Answers the range past its 100 bytes with 416, whatever "If-Range" says.
    resource.honourIfRange = false;

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(5, url);
    QVERIFY(spies.finished.wait(20000));
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(spies.finished.count(), 1);
    // For the same version the result is the held bytes, which differ from the server's body; the
    // file was therefore finished as it stood and not fetched again.
    QCOMPARE(readFile(downloadDir() + QStringLiteral("/data.bin")), sameVersion ? version1.left(100) : version2);
    QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/data.bin")});

    const QList<HttpTestServer::Request> requests = m_server.requests();
    QCOMPARE(requests.size(), sameVersion ? 1 : 2);
    QCOMPARE(requests.first().header("Range"), QByteArray("bytes=100-"));
    QCOMPARE(requests.first().header("If-Range"), heldValidator);
    if (!sameVersion)
        QVERIFY(!requests.last().hasHeader("Range") && !requests.last().hasHeader("If-Range"));
}

void tst_HttpGet::linkAtOwnFile_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("targetExists");

    QTest::newRow("symbolic link at the data file") << QStringLiteral(".zp") << Link::Symbolic << true;
    QTest::newRow("symbolic link at the task file") << QStringLiteral(".zp.td") << Link::Symbolic << true;
    QTest::newRow("symbolic link to nothing at the data file") << QStringLiteral(".zp") << Link::Symbolic << false;
    QTest::newRow("symbolic link to nothing at the task file") << QStringLiteral(".zp.td") << Link::Symbolic << false;
    QTest::newRow("second name of a file at the data file") << QStringLiteral(".zp") << Link::Hard << true;
    QTest::newRow("second name of a file at the task file") << QStringLiteral(".zp.td") << Link::Hard << true;
}

// A link at one of the download's own names is never written through: the
// download stores nothing and never finishes, and the link and the file it
// leads to stay as they were. Without the link, the same address downloads.
void tst_HttpGet::linkAtOwnFile()
{
    QFETCH(QString, suffix);
    QFETCH(Link, link);
    QFETCH(bool, targetExists);

    QVERIFY(QDir().mkpath(downloadDir()));
    const QString outside = appDir() + QStringLiteral("/outside");
    // The target lies beside the download folder, where init does not clean up, and it would
    // appear in the file lists of later tests.
    const auto cleanup = qScopeGuard([&outside] { QFile::remove(outside); });
    if (targetExists)
        QVERIFY(writeFile(outside, "precious"));
    const QString name = downloadDir() + QStringLiteral("/data.bin") + suffix;
    // QFile::link makes symbolic links on Unix, so a second name for the same file needs the
    // system's own link function. The leading colons reach it past the local variable of that
    // name.
    if (link == Link::Symbolic)
        QVERIFY(QFile::link(outside, name));
    else
        QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(name).constData()), 0);

    const QString url = m_server.url(QStringLiteral("/files/data.bin"));
    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(8, url);
    QTRY_COMPARE(m_server.requests().size(), 1);
    QTRY_VERIFY(replyReleased(downloader));
    // A second attempt with the same downloader must respect the link too, not only the first.
    downloader.restart();
    QTRY_VERIFY(replyReleased(downloader));
    // For a link that leads to nothing, "<missing>" also proves that no file was created at its
    // target.
    QCOMPARE(readFile(outside), targetExists ? QByteArray("precious") : QByteArray("<missing>"));
    QCOMPARE(spies.finished.count(), 0);
    if (link == Link::Symbolic)
        QCOMPARE(QFileInfo(name).symLinkTarget(), outside);
    else
        QCOMPARE(readFile(name), QByteArray("precious"));
    QVERIFY(!QFileInfo::exists(downloadDir() + QStringLiteral("/data.bin")));

    // Removes only the link or the second name; the file outside stays, and the last check reads
    // it once more.
    QVERIFY(QFile::remove(name));
    downloader.downloadFile(9, url);
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.finished.first().at(0).toInt(), 9);
    QCOMPARE(fileSha256(downloadDir() + QStringLiteral("/data.bin")), sha256(m_body));
    QCOMPARE(readFile(outside), targetExists ? QByteArray("precious") : QByteArray("<missing>"));
}

void tst_HttpGet::controlCharacterInFileName_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("NUL") << QStringLiteral("victim") + QChar(0) + QStringLiteral(".png");
    QTest::newRow("NUL at the end") << QStringLiteral("victim") + QChar(0);
    QTest::newRow("start of heading") << QStringLiteral("victim\u0001");
    QTest::newRow("tab") << QStringLiteral("victim\t.png");
    QTest::newRow("line feed") << QStringLiteral("victim\n");
    QTest::newRow("delete") << QStringLiteral("victim\u007f");
    QTest::newRow("C1 control") << QStringLiteral("victim\u0085");
}

// A name the file system would read differently (cut at a NUL) is refused:
// no file is touched, nothing is requested and nothing finishes.
void tst_HttpGet::controlCharacterInFileName()
{
    QFETCH(QString, name);

    QVERIFY(QDir().mkpath(downloadDir()));
    const QString victim = downloadDir() + QStringLiteral("/victim");
    // Bears the name that is left when a path is cut at the NUL, so a download that went on
    // regardless would write over this file.
    QVERIFY(writeFile(victim, "precious"));

    HttpTestServer::Resource anything;
    anything.body = "payload";
    m_server.setFallback(anything);
    HttpGet downloader;
    Spies spies(&downloader);
    // The name is added after url() has built the address, so the control character reaches
    // downloadFile unchanged.
    downloader.downloadFile(1, m_server.url(QStringLiteral("/dir/")) + name);
    downloader.restart();
    // A refusal sends no signal, so the test gives a request or a file some time to appear before
    // it checks that there is none.
    QTest::qWait(200);
    QCOMPARE(spies.finished.count(), 0);
    QCOMPARE(m_server.requests().size(), 0);
    QCOMPARE(readFile(victim), QByteArray("precious"));
    QCOMPARE(filesBesideProgram(), QStringList{QStringLiteral("Download/victim")});

    // The downloader goes on with the next address.
    downloader.downloadFile(2, m_server.url(QStringLiteral("/dir/next.png")));
    QVERIFY(spies.finished.wait(20000));
    QCOMPARE(spies.finished.first().at(0).toInt(), 2);
    QCOMPARE(readFile(downloadDir() + QStringLiteral("/next.png")), QByteArray("payload"));
}

void tst_HttpGet::hugeAnnouncedLength_data()
{
    QTest::addColumn<qint64>("announced");

    // 2147483648 is one more than the largest int, the first size that a 32-bit count cannot hold.
    QTest::newRow("2 GiB") << qint64(2147483648LL);
    // Would turn into -1073741824 if it were cut to a signed 32-bit number.
    QTest::newRow("3 GiB") << qint64(3221225472LL);
    // Cut to 32 bits this is 4294968296 - 4294967296 = 1000, exactly the size of the body sent, so
    // a wrapped total would make the short download look complete.
    QTest::newRow("4 GiB and 1000 bytes, 1000 in 32 bits") << qint64(4294968296LL);
}

// The 32-bit counts of a larger file never wrap: a download that stops short
// of an announced size of 2 GiB or more ends unfinished, its counts at most
// the largest int, never negative.
void tst_HttpGet::hugeAnnouncedLength()
{
    QFETCH(qint64, announced);

    HttpTestServer::Resource &resource = m_server.resource("/files/data.bin");
    resource.body = randomBytes(1000, 3);
    resource.announcedLength = announced;
    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(1, m_server.url(QStringLiteral("/files/data.bin")));
    QTRY_VERIFY(replyReleased(downloader));
    QCOMPARE(spies.finished.count(), 0);
    QCOMPARE(readFile(downloadDir() + QStringLiteral("/data.bin.zp")), resource.body);
    QVERIFY(QFile::exists(downloadDir() + QStringLiteral("/data.bin.zp.td")));
    QVERIFY(!spies.progress.isEmpty());
    for (const QList<QVariant> &report : qAsConst(spies.progress)) {
        QVERIFY(report.at(1).toInt() >= 0);
        // The total does not fit, so each report carries the largest int in its place.
        QCOMPARE(report.at(2).toInt(), std::numeric_limits<int>::max());
    }
}

// A file past 2 GiB, held but for its last bytes (sparse on both sides):
// nginx sends the rest and the file is finished whole.
void tst_HttpGet::beyondTwoGiB()
{
    // 2147483648 bytes, one more than an int can count, so the start of the range already needs 64
    // bits.
    const qint64 held = qint64(1) << 31;
    const QByteArray tail = randomBytes(4096, 8);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // The last argument is the position to write at. Only the 4096 bytes of the tail are real
    // data, and the gap before them takes no space where the file system supports sparse files.
    QVERIFY(writeFile(root.filePath(QStringLiteral("big.iso")), tail, held));

    ZPTest::NginxServer nginx;
    QVERIFY2(nginx.start(root.path()), qPrintable(nginx.errorString()));
    const QString url = nginx.url(QStringLiteral("/big.iso"));
    QVERIFY(QDir().mkpath(downloadDir()));
    // Writes no data but gives the file the held size, so the downloader finds 2 GiB of zeros, the
    // same as the start of the served file.
    QVERIFY(writeFile(downloadDir() + QStringLiteral("/big.iso.zp"), QByteArray(), held));
    QVERIFY(writeFile(downloadDir() + QStringLiteral("/big.iso.zp.td"), url.toUtf8()));

    HttpGet downloader;
    Spies spies(&downloader);
    downloader.downloadFile(4, url);
    QVERIFY(spies.finished.wait(20000));
    const QString finalPath = downloadDir() + QStringLiteral("/big.iso");
    QCOMPARE(spies.finished.first().at(1).toString(), finalPath);
    QCOMPARE(QFileInfo(finalPath).size(), held + tail.size());
    QFile result(finalPath);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // Only the end is read back; the size was compared above, and reading 2 GiB into memory is
    // avoided.
    QVERIFY(result.seek(held));
    QCOMPARE(result.readAll(), tail);
    // Counts cover the resumed part alone, here 4096 bytes, so they fit an int although the file
    // does not.
    QCOMPARE(spies.lastReceived(), tail.size());
    QCOMPARE(spies.lastTotal(), tail.size());
    QVERIFY2(nginx.accessLog().contains(QStringLiteral("\"GET /big.iso HTTP/1.1\" 206")), qPrintable(nginx.accessLog()));
}

int main(int argc, char **argv)
{
    // HttpGet writes beside the program, so the tests run in a temporary folder that init may
    // empty without touching the build folder.
    return ZPTest::runInTemporaryProgramFolder(argc, argv, [](int c, char **v) {
        QCoreApplication app(c, v);
        // Started by sameNameTwice with the switch and an address, the program runs one download
        // and leaves before any test begins.
        if (c == 3 && qstrcmp(v[1], childSwitch) == 0)
            return downloadInChild(QString::fromLocal8Bit(v[2]));
        tst_HttpGet test;
        QTEST_SET_MAIN_SOURCE_PATH
        return QTest::qExec(&test, c, v);
    });
}
#include "tst_httpget.moc"
