/*
 * Fetches an address over HTTP and blocks until the reply is finished, running a local event loop
 * meanwhile.
 */
#include "commonfunc.h"

#include <QtCore/QEventLoop>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

namespace ZPCore {

bool CommonFunc::HttpGetWaitForFinished(const QString &address, QByteArray &data, QString &error)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(address)};
    // TLS 1.2 or later, and the server must prove who it is.
    QSslConfiguration tls = request.sslConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    // Redirects are not followed: a 302 reply counts as success and data gets that reply's own
    // body.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = manager.get(request);
    // A reply that is already finished emits no further signal, so entering the loop would never
    // end.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Timers and other events still run during the wait, so the caller's code can be entered
        // again.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bool ok = true;
    if (reply->error() != QNetworkReply::NoError) {
        // error is written only on failure; on success it keeps what the caller had in it.
        error = reply->errorString();
        data.clear();
        ok = false;
    } else {
        data = reply->readAll();
    }
    reply->deleteLater();
    return ok;
}

} // namespace ZPCore
