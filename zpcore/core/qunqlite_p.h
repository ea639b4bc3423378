#ifndef QUNQLITE_P_H
#define QUNQLITE_P_H

#include <zpcore/core/qunqlite.h>

extern "C" {
#include <unqlite.h>
}

class QUnQLitePrivate
{
public:
    explicit QUnQLitePrivate(QUnQLite *owner);

    static QUnQLitePrivate *get(QUnQLite *wrapper) { return wrapper->d_func(); }

    int lastResult = QUnQLite::Ok;
    unqlite *database = nullptr;
    QUnQLite *q_ptr;
};

#endif // QUNQLITE_P_H
