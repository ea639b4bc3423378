/*
 * Gives handlers read access to a request whose data sits in the private object that each
 * HttpRequest creates and deletes. Code that fills the request reaches that object through get();
 * the getters return values, so a handler cannot alter the request through them.
 */
#include "httprequest.h"
#include "httprequest_p.h"

HttpRequestPrivate *HttpRequestPrivate::get(HttpRequest &request)
{
    return request.d;
}

HttpRequest::HttpRequest()
    : d(new HttpRequestPrivate)
{
}

HttpRequest::~HttpRequest()
{
    delete d;
}

QByteArray HttpRequest::getMethod() const
{
    return d->method;
}

QByteArray HttpRequest::getPath() const
{
    return d->path;
}

QByteArray HttpRequest::getVersion() const
{
    return d->version;
}

QByteArray HttpRequest::getHeader(const QByteArray &name) const
{
    // Lowering the name finds a header only because the keys are stored in lower case; a missing
    // header gives an empty array.
    return d->headers.value(name.toLower());
}

QList<QByteArray> HttpRequest::getHeaders(const QByteArray &name) const
{
    return d->headers.values(name.toLower());
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getHeaderMap() const
{
    return d->headers;
}

QByteArray HttpRequest::getParameter(const QByteArray &name) const
{
    // Unlike headers, parameter names are matched with case.
    return d->parameters.value(name);
}

QList<QByteArray> HttpRequest::getParameters(const QByteArray &name) const
{
    return d->parameters.values(name);
}

QMultiMap<QByteArray, QByteArray> HttpRequest::getParameterMap() const
{
    return d->parameters;
}

QByteArray HttpRequest::getBody() const
{
    return d->body;
}

QHostAddress HttpRequest::getPeerAddress() const
{
    return d->peerAddress;
}
