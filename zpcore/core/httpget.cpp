#include "httpget.h"

#include "commonfunc.h"

#include <zpcore/platform/fileshell.h>
#include <zpcore/platform/threads.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace ZPCore {

namespace {

const QString dataSuffix = QStringLiteral(".zp");
const QString taskSuffix = QStringLiteral(".zp.td");
const qint64 replyBufferSize = 1024 * 1024;
const qint64 filePieceSize = 512 * 1024;
const int lockRetryMs = 100;
// An entity tag or a date is far shorter; a longer one is not kept.
const int maxValidatorSize = 1024;

// What a header value may hold and a request may send again.
bool usableValidator(const QByteArray &value)
{
    return !value.isEmpty() && value.size() <= maxValidatorSize
            && std::none_of(value.cbegin(), value.cend(),
                            [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7f; });
}

bool isEntityTag(const QByteArray &validator)
{
    return validator.startsWith('"') || validator.startsWith("W/");
}

// The validator of a whole answer for a later "If-Range": its strong entity
// tag, else its date of last change; empty when it has neither.
QByteArray validatorOf(const QNetworkReply *reply)
{
    const QByteArray tag = reply->rawHeader("ETag").trimmed();
    if (usableValidator(tag) && !tag.startsWith("W/"))
        return tag;
    const QByteArray modified = reply->rawHeader("Last-Modified").trimmed();
    return usableValidator(modified) ? modified : QByteArray();
}

// A partial answer that names the version it comes from must name the one
// whose bytes are held.
bool sameVersion(const QNetworkReply *reply, const QByteArray &validator)
{
    if (validator.isEmpty())
        return true;
    const QByteArray answered = reply->rawHeader(isEntityTag(validator) ? "ETag" : "Last-Modified").trimmed();
    return answered.isEmpty() || answered == validator;
}

// The task record: the address, then, once the server has named the version
// of the file, a NUL and its validator. Records of the address alone resume
// as before, without "If-Range".
struct TaskRecord
{
    QString url;
    QByteArray validator;
    bool valid = false;

    static TaskRecord decode(const QByteArray &bytes)
    {
        TaskRecord record;
        const int end = bytes.indexOf('\0');
        record.url = QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
        record.validator = end < 0 ? QByteArray() : bytes.mid(end + 1);
        record.valid = end < 0 || usableValidator(record.validator);
        return record;
    }

    static QByteArray encode(const QString &url, const QByteArray &validator)
    {
        return validator.isEmpty() ? url.toUtf8() : url.toUtf8() + '\0' + validator;
    }
};

// The data file is the download's alone while it runs; it may still be
// renamed. The task file is shared with a restart that reads it.
const DWORD dataShareMode = FILE_SHARE_DELETE;
const DWORD taskShareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Busy: another download holds the file. Foreign: the name holds something
// else than a file of this download alone (a link, or a file that also has a
// name elsewhere).
enum class Open { Done, Busy, Foreign, Failed };

// Opens the file at `path` into `file` (ReadOnly: an existing file; ReadWrite:
// made when missing, `*created` telling which), never through a link.
Open openOwnFile(QFile *file, const QString &path, QIODevice::OpenMode mode, DWORD shareMode, bool *created)
{
    const bool write = mode & QIODevice::WriteOnly;
    const std::wstring name = path.toStdWString();
    const HANDLE handle = CreateFileW(name.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, shareMode,
                                      nullptr, write ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return Open::Busy;
        qDebug() << "error " << path << error;
        return Open::Failed;
    }
    if (created)
        *created = GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        || information.nNumberOfLinks != 1) {
        qDebug() << "error " << path << "is no file of this download alone";
        CloseHandle(handle);
        return Open::Foreign;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), 0);
    if (descriptor < 0) {
        CloseHandle(handle);
        return Open::Failed;
    }
    return file->open(descriptor, mode, QFileDevice::AutoCloseHandle) ? Open::Done : Open::Failed;
}

// Renames the file over the final name, replacing a file of that name, while
// the caller still holds it.
bool moveIntoPlace(QFile *file, const QString &path, const QString &finalName)
{
    return file->flush()
            && MoveFileExW(path.toStdWString().c_str(), finalName.toStdWString().c_str(), MOVEFILE_REPLACE_EXISTING);
}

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

// A control character would reach the file system as part of the name, and
// a NUL would cut the name short there: such a name is never used.
bool usableFileName(const QString &name)
{
    return std::none_of(name.cbegin(), name.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

qint64 toCount(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

// "bytes FIRST-LAST/SIZE" or "bytes FIRST-LAST/*" (size -1); a range whose
// last byte lies before its first or past the file's end is no range.
struct ContentRange
{
    explicit ContentRange(const QByteArray &header)
    {
        const QByteArray prefix("bytes ");
        if (!header.startsWith(prefix))
            return;
        const int dash = header.indexOf('-', prefix.size());
        const int slash = header.indexOf('/', dash);
        if (dash < 0 || slash < 0)
            return;
        first = toCount(header.mid(prefix.size(), dash - prefix.size()));
        last = toCount(header.mid(dash + 1, slash - dash - 1));
        const QByteArray total = header.mid(slash + 1).trimmed();
        size = total == "*" ? -1 : toCount(total);
        valid = first >= 0 && last >= first && (total == "*" || (size > last));
    }

    bool valid = false;
    qint64 first = -1;
    qint64 last = -1;
    qint64 size = -1;
};

// The size of the file from the "bytes */SIZE" of a 416 answer; -1 when unreadable.
qint64 unsatisfiedRangeSize(const QByteArray &header)
{
    const QByteArray prefix("bytes */");
    return header.startsWith(prefix) ? toCount(header.mid(prefix.size())) : -1;
}

// The signal's counts are 32-bit: past 2 GiB they stay at the largest int
// instead of turning negative.
int toSignalCount(qint64 count)
{
    return int(qBound<qint64>(-1, count, std::numeric_limits<int>::max()));
}

} // namespace

HttpGet::HttpGet(QObject *parent)
    : QObject(parent),
      m_downloadFolder(QCoreApplication::applicationDirPath() + QLatin1String("/Download")),
      m_imageFolder(QCoreApplication::applicationDirPath() + QLatin1String("/cache/icon")),
      m_networkManager(new QNetworkAccessManager(this)),
      m_lockRetry(new QTimer(this))
{
    m_lockRetry->setSingleShot(true);
    m_lockRetry->setInterval(lockRetryMs);
    connect(m_lockRetry, &QTimer::timeout, this, &HttpGet::begin);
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
    m_lockRetry->stop();

    m_receivedCount = 0;
    m_softID = id;
    m_url = url;
    const QString name = fileNameOf(url);
    if (!usableFileName(name)) {
        m_taskFilePath.clear();
        qDebug() << "error " << "file name with a control character" << url;
        return;
    }
    const QString base = folder + QLatin1Char('/') + name;
    m_dataFilePath = base + dataSuffix;
    m_dataFile = new QFile;
    m_taskFilePath = base + taskSuffix;
    m_taskFile = new QFile;
    begin();
}

// Starts the download once its data file is its own; while another download
// holds it, tries again a little later.
void HttpGet::begin()
{
    if (!m_dataFile || !m_taskFile)
        return;
    bool created = false;
    const Open data = openOwnFile(m_dataFile, m_dataFilePath, QIODevice::ReadWrite, dataShareMode, &created);
    if (data == Open::Busy) {
        m_lockRetry->start();
        return;
    }
    // A task file that cannot be opened leaves the download without a record
    // to resume from; one that is another's refuses it as the data file does.
    const Open task = data == Open::Done
            ? openOwnFile(m_taskFile, m_taskFilePath, QIODevice::ReadWrite, taskShareMode, nullptr)
            : Open::Failed;
    if (data != Open::Done || task == Open::Foreign) {
        // As with a folder that cannot be made: the answer is received, nothing is stored.
        m_dataFile->close();
        sendRequest(-1, QByteArray());
        return;
    }

    if (!created && m_taskFile->isOpen()) {
        const TaskRecord record = TaskRecord::decode(m_taskFile->readAll());
        if (record.valid && record.url == m_url) {
            const qint64 held = m_dataFile->size();
            m_dataFile->seek(held);
            sendRequest(held, record.validator);
            return;
        }
    }
    if (!startAfresh())
        qDebug() << "error " << m_dataFilePath << m_dataFile->errorString();
    sendRequest(-1, QByteArray());
}

// Empties the data file and keeps the address alone in the task file.
bool HttpGet::startAfresh()
{
    const bool emptied = m_dataFile->resize(0) && m_dataFile->seek(0);
    const QByteArray record = TaskRecord::encode(m_url, QByteArray());
    return emptied && m_taskFile->isOpen() && m_taskFile->resize(0) && m_taskFile->seek(0)
            && m_taskFile->write(record) == record.size() && m_taskFile->flush();
}

void HttpGet::sendRequest(qint64 resumeOffset, const QByteArray &validator)
{
    QNetworkRequest request;
    request.setUrl(QUrl(m_url, QUrl::TolerantMode));
    // The file as the server stores it: a compressed answer would be
    // inflated without a bound by the access manager.
    request.setRawHeader("Accept-Encoding", "identity");
    if (resumeOffset >= 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeOffset) + '-');
        // The rest of the version held, or the whole file when it changed.
        if (!validator.isEmpty())
            request.setRawHeader("If-Range", validator);
    }

    m_resumeOffset = resumeOffset;
    m_validator = validator;
    m_otherVersion = false;
    m_answer = Answer::Unchecked;
    m_announcedBody = -1;
    m_announcedFile = -1;
    m_endUnknown = false;
    m_written = 0;
    m_reply = m_networkManager->get(request);
    // Held to 1 MiB, the reply passes on what the network thread has just
    // read while it is still in the cache, in buffers the heap reuses. A
    // reply whose bytes go to no file is not held: it would stall unfinished.
    if (m_dataFile->isOpen())
        m_reply->setReadBufferSize(replyBufferSize);
    connect(m_reply, &QNetworkReply::finished, this, &HttpGet::on_httpget_finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpGet::on_httpget_downloadProgress);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpGet::on_httpget_readyRead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &HttpGet::on_httpget_error);
}

// Decides once per reply whether its body belongs in the data file: error
// pages never do, a range must continue the held data exactly and come from
// the version held, and a whole answer to a resumed request replaces the
// partial data instead of being appended to it. A 416 that names another
// version than the one held says that the held bytes are outdated.
bool HttpGet::acceptAnswer(QNetworkReply *reply)
{
    if (m_answer != Answer::Unchecked)
        return m_answer == Answer::Accepted;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    m_answer = Answer::Rejected;
    if (status.isValid() && code == 206) {
        const ContentRange range(reply->rawHeader("Content-Range"));
        if (m_resumeOffset >= 0 && !sameVersion(reply, m_validator)) {
            m_otherVersion = true;
        } else if (m_resumeOffset >= 0 && range.valid && range.first == m_resumeOffset) {
            m_announcedBody = range.last - range.first + 1;
            m_announcedFile = range.size;
            m_endUnknown = range.size < 0;
            m_answer = Answer::Accepted;
        }
    } else if (status.isValid() && code == 416) {
        m_otherVersion = m_resumeOffset >= 0 && !sameVersion(reply, m_validator);
    } else if (!status.isValid() || (code >= 200 && code <= 299)) {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            m_announcedBody = length.toLongLong();
            m_announcedFile = m_announcedBody;
        }
        // Without a length, only the chunked framing tells the end from a cut.
        m_endUnknown = status.isValid() && !length.isValid()
                && !reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
        if (m_resumeOffset > 0 && m_dataFile->isOpen()) {
            m_dataFile->resize(0);
            m_dataFile->seek(0);
        }
        // The version of these bytes, kept before the first of them for a
        // resume to ask for the rest of the same version.
        const QByteArray record = TaskRecord::encode(m_url, validatorOf(reply));
        if (!m_taskFile->isOpen() || !m_taskFile->resize(0) || !m_taskFile->seek(0)
            || m_taskFile->write(record) != record.size() || !m_taskFile->flush()) {
            qDebug() << "error " << m_taskFilePath << m_taskFile->errorString();
        }
        m_answer = Answer::Accepted;
    }
    if (m_answer == Answer::Rejected)
        qDebug() << "rejected answer" << code << reply->rawHeader("Content-Range") << reply->url().toDisplayString();
    return m_answer == Answer::Accepted;
}

// A resume of a file that is already whole asks for the bytes past its end;
// the server's 416 then names the size of the file held, of the version held.
bool HttpGet::alreadyWhole(QNetworkReply *reply) const
{
    return m_resumeOffset >= 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 416
            && unsatisfiedRangeSize(reply->rawHeader("Content-Range")) == m_resumeOffset
            && sameVersion(reply, m_validator);
}

bool HttpGet::answerComplete() const
{
    return !m_endUnknown && (m_announcedBody < 0 || m_written == m_announcedBody)
            && (m_announcedFile < 0 || m_dataFile->size() == m_announcedFile);
}

void HttpGet::on_httpget_readyRead()
{
    QNetworkReply *reply = m_reply;
    if (!reply || !m_dataFile || !m_dataFile->isOpen())
        return;
    if (!acceptAnswer(reply)) {
        if (m_otherVersion)
            reply->abort();
        else
            reply->readAll();
        return;
    }
    // One chunk held alone comes without a copy; the reply holds little
    // enough (see startDownload) to take all it holds at once.
    const QByteArray chunk = reply->read(reply->bytesAvailable());
    const qint64 size = chunk.size();
    // Bytes past the announced length belong to no place in the file.
    const qint64 kept = m_announcedBody < 0 ? size : qMin(size, m_announcedBody - m_written);
    // In pieces of 512 KiB, for which the page cache finds memory more
    // readily than for a whole megabyte at once.
    bool written = true;
    for (qint64 at = 0; written && at < kept; at += filePieceSize) {
        const qint64 piece = qMin(filePieceSize, kept - at);
        written = m_dataFile->write(chunk.constData() + at, piece) == piece;
    }
    if (!written || !m_dataFile->flush()) {
        // A data file short of what was received would be resumed at the
        // wrong offset or finished incomplete.
        qDebug() << "write failed" << m_dataFilePath << m_dataFile->errorString();
        reply->abort();
        return;
    }
    m_written += kept;
    if (kept < size) {
        qDebug() << "error " << "answer longer than announced" << reply->url().toDisplayString();
        m_answer = Answer::Rejected;
        reply->abort();
    }
}

void HttpGet::on_httpget_downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    m_receivedCount = toSignalCount(bytesReceived);
    m_totalCount = toSignalCount(bytesTotal);
    emit downloadProgress(m_softID, m_receivedCount, m_totalCount);
}

void HttpGet::on_httpget_error(QNetworkReply::NetworkError code)
{
    // The finished handler, which follows every error, releases the reply:
    // deleted from here, a reply whose finished signal is still queued (as
    // for an HTTP error status) would never be handled.
    m_reply = nullptr;
    qDebug() << "error " << code;
}

void HttpGet::on_httpget_finished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    QFile *dataFile = m_dataFile;
    QFile *taskFile = m_taskFile;
    const QString dataPath = m_dataFilePath;
    const QString taskPath = m_taskFilePath;
    if (!reply)
        return;
    if (!dataFile || !taskFile) {
        reply->deleteLater();
        return;
    }
    if (m_reply == reply)
        m_reply = nullptr;

    // An answer without a body is judged here.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (dataFile->isOpen() && (reply->error() == QNetworkReply::NoError || status == 416))
        acceptAnswer(reply);
    // Bytes held of another version than the server's: the whole file, afresh.
    if (m_otherVersion && dataFile->isOpen()) {
        reply->deleteLater();
        if (!startAfresh())
            qDebug() << "error " << dataPath << dataFile->errorString();
        sendRequest(-1, QByteArray());
        return;
    }

    const bool taskKept = taskFile->isOpen();
    taskFile->close();
    const bool complete = dataFile->isOpen()
            && (alreadyWhole(reply)
                || (reply->error() == QNetworkReply::NoError && acceptAnswer(reply) && answerComplete()));
    if (!complete) {
        dataFile->close();
        reply->deleteLater();
        return;
    }

    // A file without a name cannot take the folder's: it is reported as it is.
    const QString finalName = dataPath.chopped(dataSuffix.size());
    const bool named = !finalName.endsWith(QLatin1Char('/'));
    if (named && !moveIntoPlace(dataFile, dataPath, finalName)) {
        // The data stays whole beside its task file; a resume completes it.
        qDebug() << "error " << "cannot replace" << finalName << GetLastError();
        dataFile->close();
        reply->deleteLater();
        return;
    }
    if (taskKept)
        QFile::remove(taskPath);
    const QString filePath = named ? finalName : dataPath;
    // Renamed and without its task file, the download lets the next one of its name begin.
    dataFile->close();
    m_dataFile = nullptr;
    m_taskFile = nullptr;

    // A receiver may start the next download, or delete this downloader
    // and with it the reply; the file objects are no longer its members.
    QPointer<QNetworkReply> finishedReply(reply);
    emit finished(m_softID, filePath);
    dataFile->deleteLater();
    taskFile->deleteLater();
    if (finishedReply)
        finishedReply->deleteLater();
}

void HttpGet::pause()
{
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort();
    } else if (m_lockRetry->isActive()) {
        // Not begun: it waits for no other download any longer.
        m_lockRetry->stop();
        releaseFiles();
    }
}

void HttpGet::restart()
{
    QFile taskFile;
    if (m_taskFilePath.isEmpty()
        || openOwnFile(&taskFile, m_taskFilePath, QIODevice::ReadOnly, taskShareMode, nullptr) != Open::Done) {
        return;
    }
    const QString url = TaskRecord::decode(taskFile.readAll()).url;
    taskFile.close();
    downloadFile(m_softID, url);
}

void HttpGet::stop()
{
    m_lockRetry->stop();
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
