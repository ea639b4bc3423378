#ifndef QUNQLITE_H
#define QUNQLITE_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QString>

class QUnQLiteCursor;
class QUnQLitePrivate;

// One UnQLite key/value database file. Keys and values are texts, passed to
// the database as UTF-8. Every call keeps the database's return code as the
// last error code; a bool result is true when that code is Ok.
class ZPCORE_EXPORT QUnQLite : public QObject
{
    Q_OBJECT

public:
    // The database's open flags.
    enum OpenMode {
        ReadOnly = 0x00000001,
        ReadWrite = 0x00000002,
        Create = 0x00000004,
        Exclusive = 0x00000008,
        TempDb = 0x00000010,
        NoMutex = 0x00000020,
        OmitJournaling = 0x00000040,
        InMemory = 0x00000080,
        Mmap = 0x00000100
    };

    // The database's return codes: 0 is success, every other value an error.
    enum ResultCode {
        Ok = 0,
        NoMem = -1,
        IoErr = -2,
        Empty = -3,
        Locked = -4,
        NotFound = -6,
        Limit = -7,
        Invalid = -9,
        Abort = -10,
        Exists = -11,
        Unknown = -13,
        Busy = -14,
        NotImplemented = -17,
        Eof = -18,
        Perm = -19,
        Noop = -20,
        // Also a file that is not a database of this library, and a call on a
        // database that is not open.
        Corrupt = -24,
        Done = -28,
        CompileErr = -70,
        VmErr = -71,
        Full = -73,
        CantOpen = -74,
        ReadOnlyEngine = -75,
        LockErr = -76
    };

    QUnQLite();
    // Closes the database when the owner has not done so.
    ~QUnQLite() override;

    // The file is checked by the first read or write, not here: a file that
    // is no database of this library opens, and every access to it fails
    // with Corrupt.
    bool open(const QString &path, OpenMode mode);
    // Commits what was written and closes the file.
    bool close();

    // Both write the record, replacing any record with the same key.
    bool store(const QString &key, const QString &value);
    bool append(const QString &key, const QString &value);
    // Null when there is no such record or the read failed; a record with an
    // empty value gives an empty, non-null array.
    QByteArray fetch(const QString &key);
    bool remove(const QString &key);

    bool begin();
    bool commit();
    bool rollback();

    // A new cursor on this database; the caller deletes it before this object.
    QUnQLiteCursor *cursor() const;

    ResultCode lastErrorCode() const;

private:
    Q_DECLARE_PRIVATE(QUnQLite)
    QScopedPointer<QUnQLitePrivate> d_ptr;
};

#endif // QUNQLITE_H
