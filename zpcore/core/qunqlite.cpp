#include "qunqlite.h"
#include "qunqlite_p.h"
#include "qunqlitecursor.h"

#include <QtCore/QThread>

#include <iterator>
#include <limits>

namespace {

// How long a call waits for a lock another handle holds, in all.
constexpr int busyTimeoutMs = 5000;

} // namespace

QUnQLitePrivate::QUnQLitePrivate(QUnQLite *owner)
    : q_ptr(owner)
{
}

QUnQLitePrivate::Call::Call(QUnQLite &wrapper)
    : d(wrapper.d_func())
{
    if (d->calls++ == 0) {
        d->deadline = QDeadlineTimer(busyTimeoutMs);
        d->busyAnswers = 0;
    }
}

QUnQLitePrivate::Call::~Call()
{
    --d->calls;
}

bool QUnQLitePrivate::waitWhileBusy()
{
    // A writer that commits back to back leaves the lock free only for
    // moments: short sleeps first, never more than 5 ms.
    static const int delaysMs[] = {1, 1, 2, 2, 5};
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0)
        return false;
    const int delay = delaysMs[qMin(busyAnswers++, int(std::size(delaysMs)) - 1)];
    QThread::msleep(ulong(qMin<qint64>(delay, remaining)));
    return true;
}

int QUnQLitePrivate::busyHandler(void *data)
{
    return static_cast<QUnQLitePrivate *>(data)->waitWhileBusy() ? 1 : 0;
}

QUnQLite::QUnQLite()
    : d_ptr(new QUnQLitePrivate(this))
{
}

QUnQLite::~QUnQLite()
{
    Q_D(QUnQLite);
    // Left open, the file would keep its lock and lose what was written.
    if (d->database)
        close();
}

bool QUnQLite::open(const QString &path, OpenMode mode)
{
    Q_D(QUnQLite);
    const QByteArray fileName = path.toUtf8();
    unqlite *database = nullptr;
    d->lastResult = unqlite_open(&database, fileName.constData(), uint(mode));
    if (d->lastResult != Ok)
        return false;
    unqlite_busy_handler(database, &QUnQLitePrivate::busyHandler, d);
    // A second open replaces the first; do not leave the first one behind.
    if (d->database) {
        const QUnQLitePrivate::Call call(*this);
        unqlite_close(d->database);
    }
    d->database = database;
    return true;
}

bool QUnQLite::close()
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    d->lastResult = unqlite_close(d->database);
    // The handle is released whatever the commit gave.
    d->database = nullptr;
    return d->lastResult == Ok;
}

bool QUnQLite::store(const QString &key, const QString &value)
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    d->lastResult = unqlite_kv_store(d->database, keyBytes.constData(), keyBytes.size(),
                                     valueBytes.constData(), unqlite_int64(valueBytes.size()));
    return d->lastResult == Ok;
}

bool QUnQLite::append(const QString &key, const QString &value)
{
    return store(key, value);
}

QByteArray QUnQLite::fetch(const QString &key)
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    const QByteArray keyBytes = key.toUtf8();
    // One library call is one access: asking for the length first and for
    // the bytes after would let a writer replace the record in between.
    // Empty but not null until a record is found.
    QByteArray value("");
    d->lastResult = unqlite_kv_fetch_callback(
        d->database, keyBytes.constData(), keyBytes.size(),
        [](const void *data, unsigned int length, void *target) {
            auto *bytes = static_cast<QByteArray *>(target);
            if (length > unsigned(std::numeric_limits<int>::max() - bytes->size()))
                return int(UNQLITE_ABORT);
            bytes->append(static_cast<const char *>(data), int(length));
            return int(UNQLITE_OK);
        },
        &value);
    // A value read in part would pass for a record.
    if (d->lastResult != Ok)
        return QByteArray();
    return value;
}

bool QUnQLite::remove(const QString &key)
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    const QByteArray keyBytes = key.toUtf8();
    d->lastResult = unqlite_kv_delete(d->database, keyBytes.constData(), keyBytes.size());
    return d->lastResult == Ok;
}

bool QUnQLite::begin()
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    d->lastResult = unqlite_begin(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::commit()
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    d->lastResult = unqlite_commit(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::rollback()
{
    Q_D(QUnQLite);
    const QUnQLitePrivate::Call call(*this);
    d->lastResult = unqlite_rollback(d->database);
    return d->lastResult == Ok;
}

QUnQLiteCursor *QUnQLite::cursor() const
{
    return new QUnQLiteCursor(const_cast<QUnQLite *>(this));
}

QUnQLite::ResultCode QUnQLite::lastErrorCode() const
{
    Q_D(const QUnQLite);
    return ResultCode(d->lastResult);
}
