#ifndef ZPTEST_HTTPFIXTURE_H
#define ZPTEST_HTTPFIXTURE_H

#include <zpcore/httpserver/chttpservercontrol.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

namespace ZPTest {

// The front as a host uses it: a subclass that registers its routes.
class RouteServer : public CHttpServerControl
{
    Q_OBJECT

public:
    explicit RouteServer(const QString &iniFile, QObject *parent = nullptr)
        : CHttpServerControl(iniFile, parent)
    {
    }

    using CHttpServerControl::AddUrl;
    using CHttpServerControl::EchoError;

    // 0 when the server does not listen.
    quint16 port() const;
};

// Writes the settings as an INI file in the folder and gives its path.
QString writeIni(const QString &folder, const QVariantMap &keys);

struct CurlReply
{
    int exitCode = -1;
    int status = 0;
    // Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray rawBody;
    QByteArray body;
    bool chunked = false;
    QByteArray standardError;
};

// Runs curl once per argument list, all at once, with this thread's event loop
// running (routes run in it), and gives the replies in the same order. The
// headers and the body as received come from "-s -i --raw".
QList<CurlReply> runCurls(const QList<QStringList> &argumentLists, int timeoutMs = 60000);
CurlReply runCurl(const QStringList &arguments, int timeoutMs = 60000);

// Runs a program to its end with this thread's event loop running; its standard output.
QByteArray runProgram(const QString &program, const QStringList &arguments, int timeoutMs, int *exitCode = nullptr);

} // namespace ZPTest

#endif // ZPTEST_HTTPFIXTURE_H
