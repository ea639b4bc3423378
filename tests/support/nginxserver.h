#ifndef ZPTEST_NGINXSERVER_H
#define ZPTEST_NGINXSERVER_H

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace ZPTest {

// nginx serving a folder on a free loopback port, in the foreground and as
// the current user, with its configuration, pid, logs and temporary files in
// a folder of its own. The system's configuration is never read.
//
// Below /slow/ the same files are served at rateLimit bytes per second to
// requests without a "Range" header, and at full speed to the others. Below
// /gzip/ a client that accepts gzip gets "<file>.gz" in place of a file that
// has one beside it.
class NginxServer
{
public:
    NginxServer();
    ~NginxServer();

    // Serves HTTPS with this certificate and key (PEM files) once started.
    void setTlsIdentity(const QString &certificate, const QString &key);
    bool start(const QString &root, qint64 rateLimit = 262144);
    void stop();

    QString errorString() const { return m_error; }
    QString url(const QString &path) const;
    QString accessLog() const;

private:
    bool startOnce(const QString &root, qint64 rateLimit);

    QTemporaryDir m_prefix;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_certificate;
    QString m_key;
    QString m_error;
};

} // namespace ZPTest

#endif // ZPTEST_NGINXSERVER_H
