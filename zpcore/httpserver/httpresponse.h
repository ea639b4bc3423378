#ifndef ZPCORE_HTTPRESPONSE_H
#define ZPCORE_HTTPRESPONSE_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QMap>

class HttpResponsePrivate;

// The answer a request handler builds. It goes out when the handler returns:
// with a Content-Length when the only write was the last part, in chunked
// transfer encoding when a part was written that was not the last, and empty
// (status 200 unless set) when nothing was written.
class ZPCORE_EXPORT HttpResponse
{
public:
    void setHeader(const QByteArray &name, const QByteArray &value);
    void setHeader(const QByteArray &name, int value);
    QMap<QByteArray, QByteArray> getHeaders() const;

    // The reason phrase is the standard one for the code.
    void setStatus(int statusCode);
    int getStatusCode() const;

    // Writes after the last part are dropped.
    void write(const QByteArray &data, bool lastPart = false);
    bool hasSentLastPart() const;

private:
    HttpResponse();
    ~HttpResponse();
    Q_DISABLE_COPY(HttpResponse)

    friend struct HttpExchange;
    HttpResponsePrivate *d;
};

#endif // ZPCORE_HTTPRESPONSE_H
