#include "remoteconsts.h"

#include "configure.h"
#include "json.h"
#include "logger.h"
#include "remoteanswer_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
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

// Every answer is read within limits on its inflated size and its time, so
// that a server can neither make the client hold gigabytes nor keep a request
// open for good; an answer that fails them is a failed request.
void watch(QNetworkReply *reply)
{
    AnswerReader::watch(reply, AnswerLimits());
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
    AnswerReader::prepare(request);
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

const char *failureText(AnswerFailure failure)
{
    switch (failure) {
    case AnswerFailure::OverLimit: return "answer over the limit, dropped";
    case AnswerFailure::TimedOut: return "request timed out, dropped";
    case AnswerFailure::Damaged: return "answer damaged, dropped";
    case AnswerFailure::Network: return "request failed, dropped";
    case AnswerFailure::None: break;
    }
    return "";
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
    watch(m_networkManager->post(formRequest(QStringLiteral("/soft/list"), Service::SoftList), QByteArray()));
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
    watch(m_networkManager->post(list, QByteArray()));
}

void RemoteConsts::softList(const int &categoryId, const int &page, const int &pageSize)
{
    watch(m_networkManager->get(request(QStringLiteral("/soft?categoryid=%1&page=%2&size=%3")
                                                .arg(categoryId).arg(page).arg(pageSize))));
}

void RemoteConsts::softCategoryList()
{
    watch(m_networkManager->get(request(QStringLiteral("/soft?category"))));
}

void RemoteConsts::customerList()
{
    watch(m_networkManager->get(request(QStringLiteral("/info/customer"))));
}

void RemoteConsts::userToken()
{
    watch(m_networkManager->post(formRequest(QStringLiteral("/token"), Service::Token), QByteArray()));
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
    watch(m_networkManager->post(update, body));
}

void RemoteConsts::on_networkManager_finished(QNetworkReply *reply)
{
    reply->deleteLater();
    const Service service = Service(reply->request().attribute(serviceAttribute).toInt());
    QByteArray body;
    QString reason;
    const AnswerFailure failure = AnswerReader::take(reply, &body, &reason);
    if (failure != AnswerFailure::None) {
        LOG_WARNING() << "httpresponse:" << failureText(failure) << "{" << qPrintable(reason) << "}";
        // A failed request is delivered as nothing: never as data, never to the cache.
        if (service != Service::SoftList || !m_cacheMode || m_emitResponse)
            emit data(QVariant());
        return;
    }

    // A token is a credential: the log tells only that it came.
    if (service == Service::Token)
        LOG_INFO() << "httpresponse:" << QStringLiteral("(%1 bytes withheld)").arg(body.size());
    else
        LOG_INFO() << "httpresponse:" << QString::fromUtf8(body);

    if (service == Service::SoftList && m_cacheMode) {
        // A failed answer (an error page, or nothing) never replaces a good cache.
        if (succeeded(reply)) {
            // Written beside the old cache and renamed over it, so that a disk
            // without room leaves the old cache whole. Unbuffered: a commit
            // does not see a failed flush of QSaveFile's own buffer.
            QDir().mkpath(cacheFolder());
            QSaveFile cache(cacheFile());
            if (cache.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && cache.write(body) == body.size())
                cache.commit();
        }
        if (!m_emitResponse)
            return;
    }
    emit data(parseBody(body));
}

} // namespace ZPCore
