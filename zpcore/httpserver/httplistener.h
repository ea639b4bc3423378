#ifndef ZPCORE_HTTPLISTENER_H
#define ZPCORE_HTTPLISTENER_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>

class QSettings;
class HttpRequestHandler;
class HttpListenerPrivate;

// Listens for HTTP (or HTTPS) connections from construction on and serves
// each connection on a thread of its own through the request handler, which
// must outlive the listener. The settings are read once, when it is made:
// host, port, maxThreads, readTimeout, maxRequestSize, maxMultiPartSize,
// sslKeyFile, sslCertFile. A connection may stay silent for readTimeout.
// minThreads and cleanupInterval, which govern idle threads, have nothing to
// govern here: a connection's thread ends with the connection.
class ZPCORE_EXPORT HttpListener : public QObject
{
    Q_OBJECT

public:
    HttpListener(const QSettings *settings, HttpRequestHandler *requestHandler, QObject *parent = nullptr);
    // Stops listening and waits for the connection threads to end.
    ~HttpListener() override;

    bool isListening() const;
    // The port listened on, also when the settings let the system pick it; 0 when not listening.
    quint16 serverPort() const;

    void close();

private:
    HttpListenerPrivate *d;
};

#endif // ZPCORE_HTTPLISTENER_H
