/*
 * Collects a handler's status, headers and body in the private object; nothing here sends them.
 */
#include "httpresponse.h"
#include "httplogging_p.h"
#include "httpresponse_p.h"

HttpResponse::HttpResponse()
    : d(new HttpResponsePrivate)
{
}

HttpResponse::~HttpResponse()
{
    delete d;
}

void HttpResponse::setHeader(const QByteArray &name, const QByteArray &value)
{
    // A second call with the same name replaces the value, but names differing in case stay
    // separate entries.
    d->headers.insert(name, value);
}

void HttpResponse::setHeader(const QByteArray &name, int value)
{
    d->headers.insert(name, QByteArray::number(value));
}

QMap<QByteArray, QByteArray> HttpResponse::getHeaders() const
{
    return d->headers;
}

void HttpResponse::setStatus(int statusCode)
{
    d->statusCode = statusCode;
}

int HttpResponse::getStatusCode() const
{
    return d->statusCode;
}

void HttpResponse::write(const QByteArray &data, bool lastPart)
{
    if (d->lastPartSent) {
        qCWarning(lcHttp, "HttpResponse: write after the last part is ignored");
        return;
    }
    // Once set, this stays set: write("a") then write("b", true) leaves the body "ab" and chunked
    // true.
    if (!lastPart)
        d->chunked = true;
    d->written = true;
    d->lastPartSent = lastPart;
    d->body.append(data);
}

bool HttpResponse::hasSentLastPart() const
{
    return d->lastPartSent;
}
