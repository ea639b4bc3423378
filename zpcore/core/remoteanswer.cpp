/*
 * Reads the body of a network reply as it arrives, inflating it where needed, under a size limit
 * and two time limits. watch() attaches a watcher to the reply; the reply's signals make it feed
 * pieces to an AnswerBody, and a timer or a refused piece aborts the reply. take() finds that
 * watcher again, reads what is left and hands over the body or the first failure. prepare()
 * therefore comes before the request is sent, watch() before take(), and take() after the reply
 * has finished but before it is deleted.
 */
#include "remoteanswer_p.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <zlib.h>

#include <cstring>

namespace ZPCore {

namespace {

// What a read takes from the reply, and the blocks the body is kept in.
const int pieceSize = 64 * 1024;
const int blockSize = 64 * 1024;

// The most the access manager buffers of a body that is not read yet.
const qint64 replyBufferSize = 256 * 1024;

// The codings asked for: the ones the access manager itself would ask for.
const char acceptedEncodings[] = "gzip, deflate";

const char watchProperty[] = "zpcore_answerWatch";

bool isCompressed(const QByteArray &contentEncoding)
{
    // The whole value is compared: " GZIP " matches, but a list such as "gzip, deflate" does not,
    // and such a body is kept as it came.
    const QByteArray coding = contentEncoding.trimmed().toLower();
    return coding == "gzip" || coding == "x-gzip" || coding == "deflate";
}

// The stream's wrapper from its first two bytes: gzip, zlib, else raw deflate.
int windowBits(uchar first, uchar second)
{
    if (first == 0x1f && second == 0x8b)
        return 16 + MAX_WBITS;
    // A zlib header has method 8, a window code up to 7 and a 16-bit value divisible by 31: 0x78
    // 0x9c gives 8, 7 and 30876 = 31 * 996.
    if ((first & 0x0f) == Z_DEFLATED && (first >> 4) <= 7 && (first * 256 + second) % 31 == 0)
        return MAX_WBITS;
    return -MAX_WBITS;
}

} // namespace

struct AnswerBody::Inflater
{
    // Zeroed, so that inflateInit2 finds null allocators and uses zlib's own.
    z_stream stream = {};
    bool started = false;
    bool gzip = false;
    bool ended = false;
    // The first byte, kept until the second tells the wrapper.
    QByteArray head;

    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }
};

AnswerBody::AnswerBody(const QByteArray &contentEncoding, qint64 limit)
    : m_limit(limit)
{
    if (isCompressed(contentEncoding))
        m_inflater = std::make_unique<Inflater>();
}

// Defined here because the unique_ptr needs the complete Inflater to delete it.
AnswerBody::~AnswerBody() = default;

bool AnswerBody::append(const char *data, qint64 size)
{
    if (m_overLimit || m_damaged)
        return false;
    // Counts bytes as they came, before inflating; finish() uses it to tell an empty body from one
    // cut short.
    m_received += size;
    return m_inflater ? inflate(data, size) : keep(data, size);
}

QByteArray AnswerBody::data() const
{
    QByteArray joined;
    joined.reserve(int(m_size));
    for (const QByteArray &block : m_blocks)
        joined.append(block.constData(), int(qMin<qint64>(block.size(), m_size - joined.size())));
    return joined;
}

char *AnswerBody::room(qint64 size, int *length)
{
    // True also at the start, when both sides are 0. With one block and m_size 65536 a second
    // block is added and used becomes 0.
    if (m_size == qint64(m_blocks.size()) * blockSize)
        m_blocks.append(QByteArray(blockSize, Qt::Uninitialized));
    const qint64 used = m_size - qint64(m_blocks.size() - 1) * blockSize;
    // One byte past the limit is enough to know the body is over it.
    *length = int(qMin(qMin<qint64>(size, blockSize - used), m_limit + 1 - m_size));
    return m_blocks.last().data() + used;
}

void AnswerBody::drop()
{
    m_blocks.clear();
    m_size = 0;
}

bool AnswerBody::keep(const char *data, qint64 size)
{
    // A piece may span blocks: 100000 bytes into an empty body go in as 65536 and then 34464.
    while (size > 0) {
        int length = 0;
        char *to = room(size, &length);
        memcpy(to, data, size_t(length));
        m_size += length;
        if (m_size > m_limit) {
            m_overLimit = true;
            drop();
            return false;
        }
        data += length;
        size -= length;
    }
    return true;
}

bool AnswerBody::inflate(const char *data, qint64 size)
{
    Inflater &inflater = *m_inflater;
    // Declared outside the branch because data may point into it until the call returns.
    QByteArray joined;
    if (!inflater.started) {
        if (inflater.head.size() + size < 2) {
            inflater.head.append(data, int(size));
            return true;
        }
        joined = inflater.head + QByteArray::fromRawData(data, int(size));
        data = joined.constData();
        size = joined.size();
        inflater.head.clear();
        const int bits = windowBits(uchar(data[0]), uchar(data[1]));
        if (inflateInit2(&inflater.stream, bits) != Z_OK) {
            m_damaged = true;
            return false;
        }
        inflater.started = true;
        inflater.gzip = bits > MAX_WBITS;
    }

    z_stream &stream = inflater.stream;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.avail_in = uInt(size);
    for (;;) {
        if (inflater.ended) {
            // Another gzip member may follow; other streams end once.
            if (stream.avail_in == 0 || !inflater.gzip)
                return true;
            // The reset leaves next_in and avail_in alone, so the next member is read from the
            // rest of this piece.
            inflateReset(&stream);
            inflater.ended = false;
        }
        int length = 0;
        stream.next_out = reinterpret_cast<Bytef *>(room(blockSize, &length));
        stream.avail_out = uInt(length);
        // When the output space is filled, the loop goes round again even with no input left, as
        // zlib may still hold output that did not fit.
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        m_size += length - int(stream.avail_out);
        // Checked before the result, so that a stream ending on the very byte past the limit is
        // refused too.
        if (m_size > m_limit) {
            m_overLimit = true;
            drop();
            return false;
        }
        if (result == Z_STREAM_END) {
            inflater.ended = true;
            continue;
        }
        // Z_BUF_ERROR: all input taken and all output written.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0))
            return true;
        // Z_NEED_DICT ends here as well, since no dictionary is supplied.
        if (result != Z_OK) {
            m_damaged = true;
            drop();
            return false;
        }
    }
}

bool AnswerBody::finish()
{
    if (m_overLimit || m_damaged)
        return false;
    // An empty body passes even if its header names a coding. A single byte still waiting in head
    // does not: its stream never started, so it never ended.
    if (!m_inflater || m_received == 0 || m_inflater->ended)
        return true;
    m_damaged = true;
    drop();
    return false;
}

namespace {

// What the reader knows of one reply; a child of the reply, gone with it.
class AnswerWatch : public QObject
{
public:
    AnswerWatch(QNetworkReply *reply, const AnswerLimits &limits)
        : QObject(reply),
          m_reply(reply),
          m_limits(limits)
    {
        m_idle.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            fail(AnswerFailure::TimedOut,
                 QStringLiteral("nothing came for %1 ms").arg(m_limits.idleTimeoutMs));
        });
        connect(&m_total, &QTimer::timeout, this, [this] {
            fail(AnswerFailure::TimedOut,
                 QStringLiteral("not done in %1 ms").arg(m_limits.totalTimeoutMs));
        });
        // Restarts the idle timer only while it runs, so a signal that comes after stop() cannot
        // revive it.
        auto alive = [this] {
            if (m_idle.isActive())
                m_idle.start();
        };
        connect(reply, &QNetworkReply::metaDataChanged, this, alive);
        connect(reply, &QNetworkReply::uploadProgress, this, alive);
        connect(reply, &QNetworkReply::downloadProgress, this, alive);
        connect(reply, &QIODevice::readyRead, this, [this, alive] {
            alive();
            read();
        });
        connect(reply, &QNetworkReply::finished, this, &AnswerWatch::stop);
        m_idle.start(m_limits.idleTimeoutMs);
        m_total.start(m_limits.totalTimeoutMs);
    }

    AnswerFailure take(QByteArray *body, QString *reason)
    {
        stop();
        // Drains what the reply still buffers, and creates m_body even for an answer without a
        // body, which check() and data() rely on.
        read();
        if (m_failure == AnswerFailure::None)
            check();
        if (m_failure == AnswerFailure::None)
            *body = m_body->data();
        *reason = m_reason;
        return m_failure;
    }

private:
    void stop()
    {
        m_idle.stop();
        m_total.stop();
    }

    void read()
    {
        if (m_failure != AnswerFailure::None)
            return;
        // Made at the first read rather than in the constructor, because the coding is known only
        // once the answer's head is in.
        if (!m_body)
            m_body = std::make_unique<AnswerBody>(m_reply->rawHeader("Content-Encoding"), m_limits.maxSize);
        while (m_reply->bytesAvailable() > 0) {
            const QByteArray piece = m_reply->read(pieceSize);
            if (piece.isEmpty())
                break;
            if (!m_body->append(piece.constData(), piece.size())) {
                if (m_body->overLimit())
                    fail(AnswerFailure::OverLimit, QStringLiteral("over %1 bytes").arg(m_limits.maxSize));
                else
                    fail(AnswerFailure::Damaged, QStringLiteral("damaged compressed body"));
                return;
            }
        }
    }

    // A finished reply: the answer is whole when HTTP delivered it whole (a
    // body short of its length or of its last chunk is an error of the
    // connection) and its compressed stream, if any, ended.
    void check()
    {
        // Qt maps HTTP statuses such as 404 to errors from ContentAccessDenied upwards; those pass
        // here, so an error page still counts as an answer.
        const QNetworkReply::NetworkError error = m_reply->error();
        // Errors below HTTP: the connection, a proxy, a broken answer.
        const bool belowHttp = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
                || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
        if (belowHttp || !m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            m_failure = AnswerFailure::Network;
            m_reason = m_reply->errorString();
            return;
        }
        if (!m_body->finish()) {
            m_failure = AnswerFailure::Damaged;
            m_reason = QStringLiteral("compressed body cut short or damaged");
        }
    }

    void fail(AnswerFailure failure, const QString &reason)
    {
        if (m_failure != AnswerFailure::None)
            return;
        // Set before the abort, which emits finished at once: a take() called from there must
        // already see the failure and must not touch the body released below.
        m_failure = failure;
        m_reason = reason;
        m_body.reset();
        stop();
        if (m_reply->isRunning())
            m_reply->abort();
    }

    QNetworkReply *const m_reply;
    const AnswerLimits m_limits;
    std::unique_ptr<AnswerBody> m_body;
    AnswerFailure m_failure = AnswerFailure::None;
    QString m_reason;
    QTimer m_idle;
    QTimer m_total;
};

} // namespace

namespace AnswerReader {

void prepare(QNetworkRequest &request)
{
    request.setRawHeader("Accept-Encoding", acceptedEncodings);
}

void watch(QNetworkReply *reply, const AnswerLimits &limits)
{
    reply->setReadBufferSize(replyBufferSize);
    auto *watch = new AnswerWatch(reply, limits);
    // Stored as a QObject pointer, a type QVariant knows; take() casts it back, so it needs a
    // reply that went through here.
    reply->setProperty(watchProperty, QVariant::fromValue<QObject *>(watch));
}

AnswerFailure take(QNetworkReply *reply, QByteArray *body, QString *reason)
{
    auto *watch = static_cast<AnswerWatch *>(reply->property(watchProperty).value<QObject *>());
    return watch->take(body, reason);
}

} // namespace AnswerReader

} // namespace ZPCore
