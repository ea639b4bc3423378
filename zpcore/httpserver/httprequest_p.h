#ifndef ZPCORE_HTTPREQUEST_P_H
#define ZPCORE_HTTPREQUEST_P_H

#include <QtCore/QByteArray>
#include <QtCore/QMultiMap>
#include <QtNetwork/QHostAddress>

class HttpRequest;

class HttpRequestPrivate
{
public:
    static HttpRequestPrivate *get(HttpRequest &request);

    QByteArray method;
    QByteArray path;
    QByteArray version;
    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QByteArray body;
    QHostAddress peerAddress;
    // Set in the route table's thread when the front routes the request; read
    // by the connection thread once the control's thread has let it go.
    bool routed = false;
};

#endif // ZPCORE_HTTPREQUEST_P_H
