#include "httpget.h"

#include "commonfunc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

namespace ZPCore {

namespace {

const QString dataSuffix = QStringLiteral(".zp");
const QString taskSuffix = QStringLiteral(".zp.td");

// The last piece of the address, reduced so that the files of a download stay
// inside their folder: whatever separator the address mixes in, only the part
// after the last one counts, and "." or ".." name nothing.
QString fileNameOf(QString url)
{
    QString name = CommonFunc::getFileNameFormUrl(url);
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.clear();
    return name;
}

// The first byte that a 206 answer carries, from "bytes FIRST-LAST/SIZE"; -1 when unreadable.
qint64 contentRangeStart(const QByteArray &contentRange)
{
    const QByteArray prefix("bytes ");
    if (!contentRange.startsWith(prefix))
        return -1;
    const int dash = contentRange.indexOf('-', prefix.size());
    bool ok = false;
    const qint64 first = contentRange.mid(prefix.size(), dash - prefix.size()).trimmed().toLongLong(&ok);
    return ok && dash > 0 ? first : -1;
}

} // namespace

HttpGet::HttpGet(QObject *parent)
    : QObject(parent),
      m_downloadFolder(QCoreApplication::applicationDirPath() + QLatin1String("/Download")),
      m_imageFolder(QCoreApplication::applicationDirPath() + QLatin1String("/cache/icon")),
      m_networkManager(new QNetworkAccessManager(this))
{
    QDir().mkpath(m_downloadFolder);
    QDir().mkpath(m_imageFolder);
}

HttpGet::~HttpGet()
{
    // The reply dies with the access manager; none of its signals may reach
    // a half-destroyed downloader.
    detachReply();
    delete m_dataFile;
    delete m_taskFile;
}

int HttpGet::softID() const
{
    return m_softID;
}

void HttpGet::setSoftID(int softID)
{
    m_softID = softID;
}

void HttpGet::downloadFile(int id, QString url)
{
    startDownload(id, url, m_downloadFolder);
}

void HttpGet::downloadImage(int id, QString url)
{
    startDownload(id, url, m_imageFolder);
}

void HttpGet::startDownload(int id, const QString &url, const QString &folder)
{
    if (!m_networkManager)
        return;
    detachReply();
    releaseFiles();

    m_receivedCount = 0;
    const QString base = folder + QLatin1Char('/') + fileNameOf(url);
    m_dataFile = new QFile(base + dataSuffix);
    m_taskFilePath = base + taskSuffix;
    m_taskFile = new QFile(m_taskFilePath);
    m_softID = id;
    m_url = url;

    QNetworkRequest request;
    request.setUrl(QUrl(url, QUrl::TolerantMode));

    m_resumeOffset = -1;
    const bool resumable = m_dataFile->exists() && m_taskFile->exists()
            && m_dataFile->open(QIODevice::ReadWrite) && m_taskFile->open(QIODevice::ReadWrite)
            && QString::fromUtf8(m_taskFile->readAll()) == url;
    if (resumable) {
        m_resumeOffset = m_dataFile->size();
        m_dataFile->seek(m_resumeOffset);
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeOffset) + '-');
    } else {
        m_dataFile->close();
        m_taskFile->close();
        m_dataFile->open(QIODevice::ReadWrite | QIODevice::Truncate);
        if (m_taskFile->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            m_taskFile->write(url.toUtf8());
            m_taskFile->flush();
        }
    }

    m_answer = Answer::Unchecked;
    m_reply = m_networkManager->get(request);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGet::on_httpget_finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpGet::on_httpget_downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpGet::on_httpget_readyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpGet::on_httpget_error);
}

// Decides once per reply whether its body belongs in the data file: error
// pages never do, and a whole answer to a resumed request replaces the
// partial data instead of being appended to it.
bool HttpGet::acceptAnswer(QNetworkReply *reply)
{
    if (m_answer != Answer::Unchecked)
        return m_answer == Answer::Accepted;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    bool whole = true;
    if (status.isValid()) {
        if (code == 206)
            whole = false;
        else if (code < 200 || code > 299)
            m_answer = Answer::Rejected;
    }
    if (m_answer == Answer::Unchecked) {
        if (!whole && (m_resumeOffset < 0 || contentRangeStart(reply->rawHeader("Content-Range")) != m_resumeOffset)) {
            m_answer = Answer::Rejected;
        } else {
            if (whole && m_resumeOffset > 0 && m_dataFile->isOpen()) {
                m_dataFile->resize(0);
                m_dataFile->seek(0);
            }
            m_answer = Answer::Accepted;
        }
    }
    if (m_answer == Answer::Rejected)
        qDebug() << "rejected answer" << code << reply->url().toDisplayString();
    return m_answer == Answer::Accepted;
}

void HttpGet::on_httpget_readyRead()
{
    QNetworkReply *reply = m_reply;
    if (!reply || !m_dataFile || !m_dataFile->isOpen())
        return;
    if (!acceptAnswer(reply)) {
        reply->readAll();
        return;
    }
    // Through one reused buffer: a fresh array for every chunk costs more than the copy.
    char buffer[64 * 1024];
    qint64 size;
    while ((size = reply->read(buffer, sizeof buffer)) > 0) {
        if (m_dataFile->write(buffer, size) != size || !m_dataFile->flush()) {
            // A data file short of what was received would be resumed at the
            // wrong offset or finished incomplete.
            qDebug() << "write failed" << m_dataFile->fileName() << m_dataFile->errorString();
            reply->abort();
            return;
        }
    }
}

void HttpGet::on_httpget_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    m_receivedCount = int(bytesReceived);
    m_totalCount = int(bytesTotal);
    emit downloadProgress(m_softID, m_receivedCount, m_totalCount);
}

void HttpGet::on_httpget_error(QNetworkReply::NetworkError code)
{
    if (QNetworkReply *reply = m_reply) {
        reply->deleteLater();
        m_reply = nullptr;
    }
    qDebug() << "error " << code;
}

void HttpGet::on_httpget_finished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    QFile *dataFile = m_dataFile;
    QFile *taskFile = m_taskFile;
    if (!reply || !dataFile || !taskFile)
        return;
    if (m_reply == reply)
        m_reply = nullptr;

    taskFile->close();
    const bool complete = reply->error() == QNetworkReply::NoError && dataFile->isOpen()
            && acceptAnswer(reply) && m_receivedCount >= m_totalCount;
    if (complete) {
        taskFile->remove();
        const QString finalName = dataFile->fileName().chopped(dataSuffix.size());
        if (!finalName.endsWith(QLatin1Char('/')))
            dataFile->rename(finalName);
        const QString filePath = dataFile->fileName();
        m_dataFile = nullptr;
        m_taskFile = nullptr;

        // A receiver may start the next download, or delete this downloader
        // and with it the reply; the file objects are no longer its members.
        QPointer<QNetworkReply> finishedReply(reply);
        emit finished(m_softID, filePath);
        dataFile->close();
        dataFile->deleteLater();
        taskFile->deleteLater();
        if (finishedReply)
            finishedReply->deleteLater();
    } else {
        dataFile->close();
        reply->deleteLater();
    }
}

void HttpGet::pause()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void HttpGet::restart()
{
    QFile taskFile(m_taskFilePath);
    if (m_taskFilePath.isEmpty() || !taskFile.open(QIODevice::ReadOnly))
        return;
    const QString url = QString::fromUtf8(taskFile.readAll());
    taskFile.close();
    downloadFile(m_softID, url);
}

void HttpGet::stop()
{
    detachReply();
    releaseFiles();
    if (m_networkManager) {
        m_networkManager->deleteLater();
        m_networkManager = nullptr;
    }
}

void HttpGet::detachReply()
{
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpGet::releaseFiles()
{
    for (QFile **file : {&m_dataFile, &m_taskFile}) {
        if (*file) {
            (*file)->close();
            (*file)->deleteLater();
            *file = nullptr;
        }
    }
}

} // namespace ZPCore
