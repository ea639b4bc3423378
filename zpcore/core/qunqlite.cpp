#include "qunqlite.h"
#include "qunqlite_p.h"
#include "qunqlitecursor.h"

#include <limits>

QUnQLitePrivate::QUnQLitePrivate(QUnQLite *owner)
    : q_ptr(owner)
{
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
        unqlite_close(d->database);
}

bool QUnQLite::open(const QString &path, OpenMode mode)
{
    Q_D(QUnQLite);
    const QByteArray fileName = path.toUtf8();
    unqlite *database = nullptr;
    d->lastResult = unqlite_open(&database, fileName.constData(), uint(mode));
    if (d->lastResult != Ok)
        return false;
    // A second open replaces the first; do not leave the first one behind.
    if (d->database)
        unqlite_close(d->database);
    d->database = database;
    return true;
}

bool QUnQLite::close()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_close(d->database);
    // The handle is released whatever the commit gave.
    d->database = nullptr;
    return d->lastResult == Ok;
}

bool QUnQLite::store(const QString &key, const QString &value)
{
    Q_D(QUnQLite);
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
    const QByteArray keyBytes = key.toUtf8();
    unqlite_int64 length = 0;
    d->lastResult = unqlite_kv_fetch(d->database, keyBytes.constData(), keyBytes.size(), nullptr,
                                     &length);
    if (d->lastResult != Ok)
        return QByteArray();
    if (length < 0 || length > std::numeric_limits<int>::max()) {
        d->lastResult = Limit;
        return QByteArray();
    }
    const int expected = int(length);
    QByteArray value(expected, '\0');
    d->lastResult = unqlite_kv_fetch(d->database, keyBytes.constData(), keyBytes.size(),
                                     value.data(), &length);
    // A zero-filled array from a failed or short read would pass for a record.
    if (d->lastResult != Ok)
        return QByteArray();
    if (length != expected) {
        d->lastResult = Corrupt;
        return QByteArray();
    }
    return value;
}

bool QUnQLite::remove(const QString &key)
{
    Q_D(QUnQLite);
    const QByteArray keyBytes = key.toUtf8();
    d->lastResult = unqlite_kv_delete(d->database, keyBytes.constData(), keyBytes.size());
    return d->lastResult == Ok;
}

bool QUnQLite::begin()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_begin(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::commit()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_commit(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::rollback()
{
    Q_D(QUnQLite);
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
