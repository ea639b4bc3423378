/*
 * Runs the blocking call CommonFunc::HttpGetWaitForFinished against servers on the local machine.
 * initTestCase has to come first: it writes the served files, makes two sets of certificates,
 * trusts one of their authorities and starts the servers. get_data then builds its rows from the
 * URLs and the closed port found there, and get compares the result, body and message of each row.
 * The last test checks that the wait itself keeps delivering events.
 */
#include <zpcore/core/commonfunc.h>

#include <support/httptestserver.h>
#include <support/nginxserver.h>

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QTcpServer>
#include <QtTest/QtTest>

using ZPCore::CommonFunc;
using ZPTest::HttpTestServer;
using ZPTest::NginxServer;

namespace {

// QProcess::execute gives a negative number when bash cannot start or crashes, so comparing with 0
// covers those cases as well as a failing script.
bool makeCertificates(const QString &folder, const QString &name)
{
    return QProcess::execute(QStringLiteral("bash"), {QStringLiteral(MAKE_CERTS), folder, name}) == 0;
}

} // namespace

class tst_HttpWait : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void get_data();
    void get();
    void eventsAreDeliveredWhileWaiting();

private:
    QTemporaryDir m_dir;
    NginxServer m_http;
    NginxServer m_https;
    NginxServer m_untrusted;
    HttpTestServer m_server;
    quint16 m_closedPort = 0;
};

void tst_HttpWait::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString root = m_dir.filePath(QStringLiteral("www"));
    QVERIFY(QDir().mkpath(root));
    QFile file(root + QStringLiteral("/data.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray data;
    // The values wrap at 256, and as 7 is odd each run of 256 bytes holds every byte value once,
    // zero included. A body cut at a zero byte or converted as text would therefore not compare
    // equal. get_data builds the same bytes and must stay in step.
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7));
    file.write(data);
    file.close();
    QFile empty(root + QStringLiteral("/empty"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    const QString trusted = m_dir.filePath(QStringLiteral("trusted"));
    const QString other = m_dir.filePath(QStringLiteral("other"));
    QVERIFY(makeCertificates(trusted, QStringLiteral("zpcore trusted")));
    QVERIFY(makeCertificates(other, QStringLiteral("zpcore other")));
    // The default configuration must be changed before the first request. Only the "trusted"
    // authority is added, which is what makes m_https verify and m_untrusted fail.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(configuration.caCertificates()
                                    + QSslCertificate::fromPath(trusted + QStringLiteral("/ca.pem")));
    QSslConfiguration::setDefaultConfiguration(configuration);

    QVERIFY2(m_http.start(root), qPrintable(m_http.errorString()));
    m_https.setTlsIdentity(trusted + QStringLiteral("/server.pem"), trusted + QStringLiteral("/server.key"));
    QVERIFY2(m_https.start(root), qPrintable(m_https.errorString()));
    m_untrusted.setTlsIdentity(other + QStringLiteral("/server.pem"), other + QStringLiteral("/server.key"));
    QVERIFY2(m_untrusted.start(root), qPrintable(m_untrusted.errorString()));

    HttpTestServer::Resource moved;
    moved.status = 302;
    moved.body = "moved to /data.bin";
    m_server.setResource("/moved", moved);
    QVERIFY(m_server.listen());

    // The system picks a free port, and the probe gives it up when it goes out of scope here,
    // leaving a port without a listener for the "unreachable host" row.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_closedPort = probe.serverPort();
}

void tst_HttpWait::get_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");

    // On failing rows the last column is a fragment to look for in the message, not the whole
    // text.
    QByteArray data;
    for (int i = 0; i < 100000; ++i)
        data.append(char(i * 7));
    QTest::newRow("HTTP") << m_http.url(QStringLiteral("/data.bin")) << true << data << QString();
    QTest::newRow("HTTPS, verified server") << m_https.url(QStringLiteral("/data.bin")) << true << data << QString();
    QTest::newRow("empty body") << m_http.url(QStringLiteral("/empty")) << true << QByteArray("") << QString();
    QTest::newRow("error page") << m_http.url(QStringLiteral("/missing")) << false << QByteArray() << "Not Found";
    QTest::newRow("HTTPS, unknown authority") << m_untrusted.url(QStringLiteral("/data.bin")) << false << QByteArray()
                                              << "SSL";
    QTest::newRow("redirection not followed") << m_server.url(QStringLiteral("/moved")) << true
                                              << QByteArray("moved to /data.bin") << QString();
    QTest::newRow("unreachable host") << QStringLiteral("http://127.0.0.1:%1/").arg(m_closedPort) << false
                                      << QByteArray() << "refused";
}

void tst_HttpWait::get()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);

    // Both outputs start with a value so that the test sees what the call does to them: the body
    // must be replaced even on failure, where empty data is expected, and the message must stay
    // "before" on success.
    QByteArray received = "left over";
    QString message = QStringLiteral("before");
    QCOMPARE(CommonFunc::HttpGetWaitForFinished(url, received, message), ok);
    QCOMPARE(received, data);
    if (ok)
        QCOMPARE(message, QStringLiteral("before"));
    else
        QVERIFY2(message.contains(error, Qt::CaseInsensitive), qPrintable(message));
}

void tst_HttpWait::eventsAreDeliveredWhileWaiting()
{
    bool fired = false;
    // A zero timer fires only once events are processed, and nothing but the call below does that
    // before the check.
    QTimer::singleShot(0, this, [&fired] { fired = true; });
    QByteArray data;
    QString error;
    QVERIFY(CommonFunc::HttpGetWaitForFinished(m_http.url(QStringLiteral("/data.bin")), data, error));
    QVERIFY(fired);
}

QTEST_GUILESS_MAIN(tst_HttpWait)

#include "tst_httpwait.moc"
