#ifndef ZPCORE_HTTPREQUESTHANDLER_H
#define ZPCORE_HTTPREQUESTHANDLER_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>

class HttpRequest;
class HttpResponse;

// Serves the requests an HttpListener receives. service() runs on the
// connection's own thread, for many connections at once.
class ZPCORE_EXPORT HttpRequestHandler : public QObject
{
    Q_OBJECT

public:
    explicit HttpRequestHandler(QObject *parent = nullptr);
    ~HttpRequestHandler() override;

    // Answers 501 unless overridden.
    virtual void service(HttpRequest &request, HttpResponse &response);
};

#endif // ZPCORE_HTTPREQUESTHANDLER_H
