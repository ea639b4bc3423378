#ifndef ZPCORE_HTTPGET_H
#define ZPCORE_HTTPGET_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QNetworkReply>

class QFile;
class QNetworkAccessManager;
class QTimer;

namespace ZPCore {

// Downloads one file at a time into the program's "Download" or "cache/icon"
// folder, keeping the bytes in "<name>.zp" and the address in "<name>.zp.td"
// so that an interrupted download resumes where it stopped. A download holds
// its "<name>.zp" locked: another download of the same name, in this process
// or another, waits for it.
class ZPCORE_EXPORT HttpGet : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int softID READ softID WRITE setSoftID)

public:
    explicit HttpGet(QObject *parent = nullptr);
    ~HttpGet() override;

    int softID() const;
    void setSoftID(int softID);

    void downloadFile(int id, QString url);
    void downloadImage(int id, QString url);

    void pause();
    void restart();
    void stop();

signals:
    void finished(int id, QString filePath);
    void downloadProgress(int id, int currentCount, int totalCount);

private slots:
    void on_httpget_finished();
    void on_httpget_downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void on_httpget_readyRead();
    void on_httpget_error(QNetworkReply::NetworkError code);

private:
    enum class Answer { Unchecked, Accepted, Rejected };

    void startDownload(int id, const QString &url, const QString &folder);
    void begin();
    void sendRequest(qint64 resumeOffset, const QByteArray &validator);
    bool startAfresh();
    bool acceptAnswer(QNetworkReply *reply);
    bool alreadyWhole(QNetworkReply *reply) const;
    bool answerComplete() const;
    void detachReply();
    void releaseFiles();

    int m_softID = 0;
    QString m_url;
    QString m_downloadFolder;
    QString m_imageFolder;
    QFile *m_dataFile = nullptr;
    QString m_dataFilePath;
    QString m_taskFilePath;
    QFile *m_taskFile = nullptr;
    QNetworkAccessManager *m_networkManager = nullptr;
    QPointer<QNetworkReply> m_reply;
    // Tries again for the lock of a data file another download holds.
    QTimer *m_lockRetry = nullptr;
    int m_totalCount = 0;
    int m_receivedCount = 0;

    // Bytes already held when the current request asked for the rest; -1 when it asked for all.
    qint64 m_resumeOffset = -1;
    // The validator the current request sent in "If-Range"; empty when none.
    QByteArray m_validator;
    // Set when a range came from another version of the file than the bytes held.
    bool m_otherVersion = false;
    Answer m_answer = Answer::Unchecked;
    // What the accepted answer announced: its body's length and the size of
    // the whole file; -1 where it said nothing. Completion is decided on
    // these and on the bytes written, never on the 32-bit counts.
    qint64 m_announcedBody = -1;
    qint64 m_announcedFile = -1;
    // Set when the accepted answer does not say where the file ends: a range
    // of unknown size ("/*"), or a whole answer without a length that only
    // its closing connection ends (and a cut would end alike).
    bool m_endUnknown = false;
    qint64 m_written = 0;
};

} // namespace ZPCore

#endif // ZPCORE_HTTPGET_H
