#ifndef ZPCORE_CHTTPSERVER_H
#define ZPCORE_CHTTPSERVER_H

#include <zpcore/httpserver/httprequesthandler.h>

#include <QtCore/QByteArray>

class CHttpServerPrivate;
class CHttpServerControl;

// The request handler of CHttpServerControl: hands each request, from its
// connection thread, to the route table in the control's thread and waits
// there; a non-empty body comes back as HTML text in chunked encoding.
class ZPCORE_EXPORT CHttpServer : public HttpRequestHandler
{
    Q_OBJECT

public:
    explicit CHttpServer(QObject *parent = nullptr);
    ~CHttpServer() override;

    void service(HttpRequest &request, HttpResponse &response) override;

Q_SIGNALS:
    void HttpRequestSignal(HttpRequest &request, HttpResponse &response, QByteArray &byteArr);

private:
    friend class CHttpServerControl;
    CHttpServerPrivate *d;
};

#endif // ZPCORE_CHTTPSERVER_H
