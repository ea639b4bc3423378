#include "remoteconsts.h"

#include "configure.h"
#include "json.h"
#include "logger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace ZPCore {

namespace {

// What a request asks for, carried by the request to its answer.
enum class Service { Other, SoftList, Token };

const QNetworkRequest::Attribute serviceAttribute = QNetworkRequest::User;

// The longest answer taken, counted after decompression: the software list,
// the largest, is a few hundred kilobytes. A longer answer is cut off and
// handled as a failed request, so that a server cannot make the client hold
// gigabytes or replace the cache with them.
const qint64 maxAnswerSize = 16 * 1024 * 1024;

const char overLimitProperty[] = "zpcore_answerOverLimit";

// Aborts the reply as soon as what it holds passes the limit. The reply
// buffers the body, inflated when the server compressed it, until it
// finishes; each arrival is checked.
void bound(QNetworkReply *reply)
{
    auto check = [reply] {
        if (reply->isRunning() && reply->bytesAvailable() > maxAnswerSize) {
            reply->setProperty(overLimitProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, check);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, check);
}

QString cacheFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1String("/cache");
}

QString cacheFile()
{
    return cacheFolder() + QLatin1String("/data");
}

QNetworkRequest request(const QString &path, Service service = Service::Other)
{
    QNetworkRequest request(QUrl(Configure::getRemoteUrl() + path));
    request.setAttribute(serviceAttribute, int(service));
    return request;
}

QNetworkRequest formRequest(const QString &path, Service service = Service::Other)
{
    QNetworkRequest form = request(path, service);
    form.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    return form;
}

QVariant parseBody(const QByteArray &body)
{
    return body.isEmpty() ? QVariant() : Json::parse(QString::fromUtf8(body));
}

bool succeeded(QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
}

} // namespace

RemoteConsts::RemoteConsts(QObject *parent)
    : QObject(parent),
      m_networkManager(new QNetworkAccessManager(this))
{
    connect(m_networkManager, &QNetworkAccessManager::finished, this, &RemoteConsts::on_networkManager_finished);
}

RemoteConsts::~RemoteConsts() = default;

void RemoteConsts::softList()
{
    m_cacheMode = true;
    m_emitResponse = true;
    bound(m_networkManager->post(formRequest(QStringLiteral("/soft/list"), Service::SoftList), QByteArray()));
}

void RemoteConsts::cacheSoftList(bool emitResponse)
{
    m_emitResponse = emitResponse;
    QFile cache(cacheFile());
    if (cache.exists() && cache.open(QIODevice::ReadOnly)) {
        const QByteArray cached = cache.readAll();
        cache.close();
        emit data(parseBody(cached));
    } else {
        m_emitResponse = true;
    }
    m_cacheMode = true;

    const QNetworkRequest list = formRequest(QStringLiteral("/soft/list"), Service::SoftList);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    bound(m_networkManager->post(list, QByteArray()));
}

void RemoteConsts::softList(const int &categoryId, const int &page, const int &pageSize)
{
    bound(m_networkManager->get(request(QStringLiteral("/soft?categoryid=%1&page=%2&size=%3")
                                                .arg(categoryId).arg(page).arg(pageSize))));
}

void RemoteConsts::softCategoryList()
{
    bound(m_networkManager->get(request(QStringLiteral("/soft?category"))));
}

void RemoteConsts::customerList()
{
    bound(m_networkManager->get(request(QStringLiteral("/info/customer"))));
}

void RemoteConsts::userToken()
{
    bound(m_networkManager->post(formRequest(QStringLiteral("/token"), Service::Token), QByteArray()));
}

void RemoteConsts::mainClientUpdateInfo(const QString &version, const QString &customerAlias)
{
    LOG_INFO() << "current:" << version << "customalias:" << customerAlias;

    // The values are encoded here; the query keeps their escapes as they are.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), QString::fromLatin1(QUrl::toPercentEncoding(version)));
    query.addQueryItem(QStringLiteral("customer_alias"), QString::fromLatin1(QUrl::toPercentEncoding(customerAlias)));
    QUrl form;
    form.setQuery(query);
    const QByteArray body = form.query(QUrl::FullyEncoded).toLatin1();

    const QNetworkRequest update = formRequest(QStringLiteral("/update/main"));
    LOG_INFO() << "url:" << update.url().toString();
    LOG_INFO() << "p data:" << QString::fromLatin1(body);
    bound(m_networkManager->post(update, body));
}

void RemoteConsts::on_networkManager_finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const Service service = Service(reply->request().attribute(serviceAttribute).toInt());
    if (reply->property(overLimitProperty).toBool()) {
        LOG_WARNING() << "httpresponse: answer over the limit, dropped { limit:" << maxAnswerSize << "}";
        if (service != Service::SoftList || !m_cacheMode || m_emitResponse)
            emit data(QVariant());
        return;
    }
    const QByteArray body = reply->readAll();

    // A token is a credential: the log tells only that it came.
    if (service == Service::Token)
        LOG_INFO() << "httpresponse:" << QStringLiteral("(%1 bytes withheld)").arg(body.size());
    else
        LOG_INFO() << "httpresponse:" << QString::fromUtf8(body);

    if (service == Service::SoftList && m_cacheMode) {
        // A failed answer (an error page, or nothing) never replaces a good cache.
        if (succeeded(reply)) {
            QDir().mkpath(cacheFolder());
            QFile cache(cacheFile());
            if (cache.open(QIODevice::WriteOnly | QIODevice::Truncate))
                cache.write(body);
        }
        if (!m_emitResponse)
            return;
    }
    emit data(parseBody(body));
}

} // namespace ZPCore
