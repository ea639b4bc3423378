#include "chttpservercontrol.h"
#include "chttpserver.h"
#include "chttpserver_p.h"
#include "httplistener.h"
#include "httprequest.h"
#include "httprequest_p.h"

#include <zpcore/core/logger.h>

#include <QtCore/QSettings>

CHttpServerControl::CHttpServerControl(const QString &iniFile, QObject *parent)
    : QObject(parent)
    , m_server(new CHttpServer(this))
{
    m_server->d->control = this;
    // Connected before the listener starts, so that no early request misses the
    // routes. The handler emits in this object's thread, once the request has
    // crossed over, so the slot runs directly.
    connect(m_server, &CHttpServer::HttpRequestSignal, this, &CHttpServerControl::DealHttpSlot,
            Qt::DirectConnection);

    auto *settings = new QSettings(iniFile, QSettings::IniFormat, this);
    new HttpListener(settings, m_server, this);
}

CHttpServerControl::~CHttpServerControl()
{
    // Callers waiting for this thread are answered first; only then can the
    // listener wait for their threads without waiting for itself.
    m_server->d->shutDown();
    delete findChild<HttpListener *>(QString(), Qt::FindDirectChildrenOnly);
    routes.clear();
}

void CHttpServerControl::AddUrl(const QString &path, RouteFunction function)
{
    routes.insert(path, function);
}

void CHttpServerControl::EchoError(QByteArray &byteArr)
{
    byteArr = QByteArrayLiteral("<html><body>404</body></html>");
}

void CHttpServerControl::DealHttpSlot(HttpRequest &request, HttpResponse &response, QByteArray &byteArr)
{
    HttpRequestPrivate::get(request)->routed = true;
    const QString path = QString::fromUtf8(request.getPath());
    const RouteFunction function = routes.value(path);
    LOG_INFO().noquote().nospace() << "http path=" << path;
    if (function)
        function(request, response, byteArr);
    else
        EchoError(byteArr);
}
