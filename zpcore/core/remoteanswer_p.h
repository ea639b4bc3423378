#ifndef ZPCORE_REMOTEANSWER_P_H
#define ZPCORE_REMOTEANSWER_P_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace ZPCore {

// What an answer of the web API may cost here and how long it may take.
struct AnswerLimits
{
    // The longest body taken, counted after decompression: the software
    // list, the largest, is a few hundred kilobytes.
    qint64 maxSize = 16 * 1024 * 1024;
    // The longest wait for the next sign of life: a piece of the request's
    // body sent, the answer's head complete, a piece of its body.
    int idleTimeoutMs = 30 * 1000;
    // The longest a request may take from its post to its last byte.
    int totalTimeoutMs = 120 * 1000;
};

// A body taken piece by piece in the content coding it came in ("gzip",
// "x-gzip" and "deflate" are inflated, zlib-wrapped or raw; any other coding
// is kept as it came) and held up to a limit on what it inflates to.
class AnswerBody
{
public:
    AnswerBody(const QByteArray &contentEncoding, qint64 limit);
    ~AnswerBody();

    // Takes the next piece of the body as it came; false once the body is
    // over the limit or its compressed stream is damaged, after which
    // nothing more is taken.
    bool append(const char *data, qint64 size);
    // Whether the body ended whole: a compressed one at the end of its stream.
    bool finish();

    bool overLimit() const { return m_overLimit; }
    bool damaged() const { return m_damaged; }
    // The body the bytes taken make, up to the limit, and its size.
    QByteArray data() const;
    qint64 size() const { return m_size; }

private:
    bool inflate(const char *data, qint64 size);
    bool keep(const char *data, qint64 size);
    // Room for the next bytes of the body, at most size; null once the
    // body is one byte over the limit.
    char *room(qint64 size, int *length);
    void drop();

    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
    const qint64 m_limit;
    qint64 m_received = 0;
    // The body in blocks of a fixed size, the last one filled up to m_size:
    // growing it never copies what it holds.
    QList<QByteArray> m_blocks;
    qint64 m_size = 0;
    bool m_overLimit = false;
    bool m_damaged = false;
};

// Why a request did not deliver an answer.
enum class AnswerFailure { None, OverLimit, TimedOut, Damaged, Network };

// Reads a reply's body as it arrives, within limits: a reply over the limit
// or past a time-out is aborted at once, so that neither the access manager
// nor the reader holds more than a piece of the body beyond the limit.
namespace AnswerReader {

// Asks for the codings the reader inflates, so that the access manager
// inflates nothing itself.
void prepare(QNetworkRequest &request);
void watch(QNetworkReply *reply, const AnswerLimits &limits);
// The body of a finished reply, or why it failed. An HTTP error status with
// its whole body is an answer; a request failed below HTTP (a body cut short
// among them), over the limit, past a time-out or damaged is not.
AnswerFailure take(QNetworkReply *reply, QByteArray *body, QString *reason);

} // namespace AnswerReader

} // namespace ZPCore

#endif // ZPCORE_REMOTEANSWER_P_H
