#ifndef QUNQLITE_P_H
#define QUNQLITE_P_H

#include <zpcore/core/qunqlite.h>

#include <QtCore/QDeadlineTimer>

extern "C" {
#include <unqlite.h>
}

class QUnQLitePrivate
{
public:
    explicit QUnQLitePrivate(QUnQLite *owner);

    static QUnQLitePrivate *get(QUnQLite *wrapper) { return wrapper->d_func(); }

    // While one lives, every wait for a lock that another handle holds ends
    // at the same deadline, however many library calls the caller makes.
    // Calls inside another Call share the outer one's deadline.
    class Call
    {
    public:
        explicit Call(QUnQLite &wrapper);
        ~Call();
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

        // Sleeps before another try; false once the deadline has passed.
        bool waitWhileBusy() { return d->waitWhileBusy(); }

    private:
        QUnQLitePrivate *d;
    };

    int lastResult = QUnQLite::Ok;
    unqlite *database = nullptr;
    QUnQLite *q_ptr;

private:
    bool waitWhileBusy();
    static int busyHandler(void *data);
    friend class QUnQLite;

    int calls = 0;
    int busyAnswers = 0;
    QDeadlineTimer deadline;
};

#endif // QUNQLITE_P_H
