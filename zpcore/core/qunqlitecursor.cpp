/*
 * Opens a database cursor in the constructor and releases it in the destructor, storing both
 * return codes as the wrapper's last result.
 */
#include "qunqlitecursor.h"
#include "qunqlite_p.h"

class QUnQLiteCursorPrivate
{
public:
    QUnQLiteCursorPrivate(QUnQLiteCursor *owner, QUnQLite *wrapper)
        : wrapper(wrapper)
        , database(QUnQLitePrivate::get(wrapper)->database)
        , q_ptr(owner)
    {
    }

    QUnQLite *wrapper;
    // The handle the wrapper had when the cursor was made; a later open() there does not change
    // it.
    unqlite *database;
    unqlite_kv_cursor *cursor = nullptr;
    QUnQLiteCursor *q_ptr;
};

QUnQLiteCursor::QUnQLiteCursor(QUnQLite *wrapper)
    : d_ptr(new QUnQLiteCursorPrivate(this, wrapper))
{
    Q_D(QUnQLiteCursor);
    QUnQLitePrivate::get(wrapper)->lastResult = unqlite_kv_cursor_init(d->database, &d->cursor);
}

QUnQLiteCursor::~QUnQLiteCursor()
{
    Q_D(QUnQLiteCursor);
    QUnQLitePrivate::get(d->wrapper)->lastResult =
        unqlite_kv_cursor_release(d->database, d->cursor);
}
