#ifndef ZPCORE_HTTPREQUEST_P_H
#define ZPCORE_HTTPREQUEST_P_H

#include <QtCore/QByteArray>
#include <QtCore/QMultiMap>
#include <QtNetwork/QHostAddress>

class HttpRequestPrivate
{
public:
    QByteArray method;
    QByteArray path;
    QByteArray version;
    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QByteArray body;
    QHostAddress peerAddress;
};

#endif // ZPCORE_HTTPREQUEST_P_H
