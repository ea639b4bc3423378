#ifndef ZPCORE_HTTPREQUEST_H
#define ZPCORE_HTTPREQUEST_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMultiMap>
#include <QtNetwork/QHostAddress>

class HttpRequestPrivate;

// One received HTTP request, complete with its body, as a request handler sees it.
class ZPCORE_EXPORT HttpRequest
{
public:
    QByteArray getMethod() const;
    // The path without the query, percent-decoded.
    QByteArray getPath() const;
    QByteArray getVersion() const;

    // Header names are matched without regard to case.
    QByteArray getHeader(const QByteArray &name) const;
    QList<QByteArray> getHeaders(const QByteArray &name) const;
    // Names in lower case.
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const;

    // From the query and from url-encoded or multipart form bodies, decoded.
    QByteArray getParameter(const QByteArray &name) const;
    QList<QByteArray> getParameters(const QByteArray &name) const;
    QMultiMap<QByteArray, QByteArray> getParameterMap() const;

    QByteArray getBody() const;
    QHostAddress getPeerAddress() const;

private:
    HttpRequest();
    ~HttpRequest();
    Q_DISABLE_COPY(HttpRequest)

    friend struct HttpExchange;
    friend class HttpRequestPrivate;
    HttpRequestPrivate *d;
};

#endif // ZPCORE_HTTPREQUEST_H
