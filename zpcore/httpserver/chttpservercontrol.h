#ifndef ZPCORE_CHTTPSERVERCONTROL_H
#define ZPCORE_CHTTPSERVERCONTROL_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

class CHttpServer;
class HttpRequest;
class HttpResponse;

// An embeddable HTTP server with a table of routes, configured by an INI file.
// A host subclasses it and registers one function per exact path; the
// functions run one at a time in this object's thread, which must run an
// event loop. Unknown paths get a fixed "404" page (with status 200).
class ZPCORE_EXPORT CHttpServerControl : public QObject
{
    Q_OBJECT

public:
    typedef void (*RouteFunction)(HttpRequest &request, HttpResponse &response, QByteArray &byteArr);

    // Requests still waiting for their route are answered 503; the connection
    // threads are ended before the object goes.
    ~CHttpServerControl() override;

protected:
    // Starts listening at once, with the settings of the INI file.
    explicit CHttpServerControl(const QString &iniFile, QObject *parent = nullptr);

    // A second function for the same path replaces the first.
    void AddUrl(const QString &path, RouteFunction function);
    static void EchoError(QByteArray &byteArr);

private Q_SLOTS:
    void DealHttpSlot(HttpRequest &request, HttpResponse &response, QByteArray &byteArr);

private:
    friend class CHttpServer;
    QMap<QString, RouteFunction> routes;
    CHttpServer *m_server;
};

#endif // ZPCORE_CHTTPSERVERCONTROL_H
