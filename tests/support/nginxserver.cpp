/*
 * Runs a private nginx as a child process. start() makes up to five attempts; each picks a port,
 * writes a fresh configuration into the temporary prefix, launches nginx and waits until the port
 * accepts a connection. The port and certificate path kept from this are what url() builds
 * addresses from, and m_error holds the reason of the latest failure. A TLS identity has to be set
 * before start(), because it is written into the configuration.
 */
#include "nginxserver.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

namespace ZPTest {

namespace {

QString nginxProgram()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (program.isEmpty()) {
        // The sbin folders are often absent from an ordinary user's PATH.
        program = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                 {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                                  QStringLiteral("/sbin")});
    }
    return program;
}

quint16 freePort()
{
    // The system picks the port, and the probe gives it up when it goes out of scope, so that
    // nginx can bind it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

NginxServer::NginxServer() = default;

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::start(const QString &root, qint64 rateLimit)
{
    // Another program may take the free port between the probe and nginx's bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(root, rateLimit))
            return true;
    }
    return false;
}

bool NginxServer::startOnce(const QString &root, qint64 rateLimit)
{
    const QString program = nginxProgram();
    if (program.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (scripts/setup.sh installs it)");
        return false;
    }
    if (!m_prefix.isValid()) {
        m_error = m_prefix.errorString();
        return false;
    }
    // Chosen anew on each attempt, so a port lost to another program is not simply tried again.
    m_port = freePort();
    const QString prefix = m_prefix.path();
    // nginx does not create its log folder or the parents of its temporary folders. mkpath()
    // accepts folders that exist, so later attempts pass here too.
    for (const char *folder : {"logs", "temp/client_body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi"})
        QDir(prefix).mkpath(QString::fromLatin1(folder));

    // Started as root, nginx would hand its workers to "nobody", who cannot
    // read the private temporary folders.
    const QByteArray user = geteuid() == 0 ? "user root root;\n" : "";
    // This is spliced in right after the port of the listen line. It therefore begins with " ssl;"
    // and ends without a semicolon, which the configuration text supplies.
    const QByteArray tls = m_certificate.isEmpty()
            ? QByteArray()
            : " ssl;\n    ssl_certificate " + QFile::encodeName(m_certificate) + ";\n    ssl_certificate_key "
                    + QFile::encodeName(m_key) + ";\n    ssl_protocols TLSv1.2 TLSv1.3";
    // With "daemon off" nginx stays the very process that m_process started, so stop() can end it.
    // In the map, an empty Range header selects rateLimit and anything else 0, which nginx takes
    // as no limit. The alias paths end in a slash like their locations, so "/slow/a.bin" becomes
    // "a.bin" directly under the root.
    const QByteArray config = user
            + "worker_processes 1;\n"
              "daemon off;\n"
              "pid " + QFile::encodeName(prefix) + "/nginx.pid;\n"
              "error_log " + QFile::encodeName(prefix) + "/logs/error.log warn;\n"
              "events { worker_connections 64; }\n"
              "http {\n"
              "  default_type application/octet-stream;\n"
              "  access_log " + QFile::encodeName(prefix) + "/logs/access.log;\n"
              "  client_body_temp_path " + QFile::encodeName(prefix) + "/temp/client_body;\n"
              "  proxy_temp_path " + QFile::encodeName(prefix) + "/temp/proxy;\n"
              "  fastcgi_temp_path " + QFile::encodeName(prefix) + "/temp/fastcgi;\n"
              "  uwsgi_temp_path " + QFile::encodeName(prefix) + "/temp/uwsgi;\n"
              "  scgi_temp_path " + QFile::encodeName(prefix) + "/temp/scgi;\n"
              "  sendfile on;\n"
              "  map $http_range $first_request_rate { \"\" " + QByteArray::number(rateLimit) + "; default 0; }\n"
              "  server {\n"
              "    listen 127.0.0.1:" + QByteArray::number(m_port) + tls + ";\n"
              "    root " + QFile::encodeName(root) + ";\n"
              "    location /slow/ {\n"
              "      alias " + QFile::encodeName(root) + "/;\n"
              "      limit_rate $first_request_rate;\n"
              "    }\n"
              "    location /gzip/ {\n"
              "      alias " + QFile::encodeName(root) + "/;\n"
              "      gzip_static on;\n"
              "    }\n"
              "  }\n"
              "}\n";
    QFile configFile(prefix + QStringLiteral("/nginx.conf"));
    if (!configFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || configFile.write(config) != config.size()) {
        m_error = configFile.errorString();
        return false;
    }
    // Closing flushes the buffered text to disk before nginx reads it.
    configFile.close();

    // Merged so that the message built on failure includes what nginx wrote to standard error.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The "-e" option sets the error log used before the configuration is read; otherwise nginx
    // would first try its built-in path.
    m_process.start(program, {QStringLiteral("-p"), prefix + QLatin1Char('/'),
                              QStringLiteral("-c"), configFile.fileName(),
                              QStringLiteral("-e"), prefix + QStringLiteral("/logs/error.log")});
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }

    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            break;
        QTcpSocket probe;
        // A started process may not be listening yet, so a successful connection is the sign of
        // readiness. Failed tries repeat after 20 ms, for about 10 seconds in all.
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    QFile errorLog(prefix + QStringLiteral("/logs/error.log"));
    errorLog.open(QIODevice::ReadOnly);
    // The output is collected before stop(), which then clears m_process for another attempt.
    m_error = QStringLiteral("nginx did not start: ") + QString::fromLocal8Bit(m_process.readAll())
            + QString::fromLocal8Bit(errorLog.readAll());
    stop();
    return false;
}

void NginxServer::stop()
{
    // Makes repeated calls harmless, including the destructor's after an explicit stop().
    if (m_process.state() == QProcess::NotRunning)
        return;
    // nginx gets 10 seconds to end by itself, which lets it shut down its worker; only then is it
    // killed.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void NginxServer::setTlsIdentity(const QString &certificate, const QString &key)
{
    m_certificate = certificate;
    m_key = key;
}

QString NginxServer::url(const QString &path) const
{
    // The certificate path alone decides the scheme, by the same test that adds TLS to the listen
    // line.
    const QString scheme = m_certificate.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path);
}

QString NginxServer::accessLog() const
{
    // An unreadable log gives the same empty string as a log without entries.
    QFile log(m_prefix.path() + QStringLiteral("/logs/access.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll());
}

} // namespace ZPTest
