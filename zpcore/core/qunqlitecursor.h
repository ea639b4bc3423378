#ifndef QUNQLITECURSOR_H
#define QUNQLITECURSOR_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

class QUnQLite;
class QUnQLiteCursorPrivate;

// A key/value cursor on the database of a QUnQLite, open for the cursor's
// lifetime. Its return codes become the wrapper's last error code, so it
// must not outlive the wrapper. Cursors come from QUnQLite::cursor(); the
// type is exported so that callers can delete and inspect them, its
// constructor is not.
class ZPCORE_EXPORT QUnQLiteCursor : public QObject
{
    Q_OBJECT

public:
    Q_DECL_HIDDEN explicit QUnQLiteCursor(QUnQLite *wrapper);
    ~QUnQLiteCursor() override;

private:
    Q_DECLARE_PRIVATE(QUnQLiteCursor)
    QScopedPointer<QUnQLiteCursorPrivate> d_ptr;
};

#endif // QUNQLITECURSOR_H
