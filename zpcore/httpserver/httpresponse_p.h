/*
 * Holds the response state that HttpResponse's methods fill in.
 */
#ifndef ZPCORE_HTTPRESPONSE_P_H
#define ZPCORE_HTTPRESPONSE_P_H

#include <QtCore/QByteArray>
#include <QtCore/QMap>

class HttpResponsePrivate
{
public:
    QMap<QByteArray, QByteArray> headers;
    int statusCode = 200;
    QByteArray body;
    // Tells a write of empty data from no write.
    bool written = false;
    bool chunked = false;
    bool lastPartSent = false;
};

#endif // ZPCORE_HTTPRESPONSE_P_H
