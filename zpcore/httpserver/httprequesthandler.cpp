/*
 * Provides the fallback service(), which logs a critical message and answers 501, so a handler
 * lacking an override still completes its response.
 */
#include "httprequesthandler.h"
#include "httplogging_p.h"
#include "httpresponse.h"

HttpRequestHandler::HttpRequestHandler(QObject *parent)
    : QObject(parent)
{
}

HttpRequestHandler::~HttpRequestHandler() = default;

void HttpRequestHandler::service(HttpRequest &, HttpResponse &response)
{
    qCCritical(lcHttp, "HttpRequestHandler: service() is not overridden");
    response.setStatus(501);
    response.write(QByteArrayLiteral("501 not implemented"), true);
}
