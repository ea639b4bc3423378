#ifndef ZPCORE_CHTTPSERVER_P_H
#define ZPCORE_CHTTPSERVER_P_H

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QWaitCondition>

class CHttpServerControl;
class HttpRequest;
class QThread;

// Keeps count of the connection threads that wait for the control's thread,
// so that they can be let go when that thread will not serve them.
class CHttpServerPrivate
{
public:
    // False when closed: the caller must not wait. Watches the thread the
    // control lives in, which may have changed since the last call.
    bool enter(QThread *home, QObject *context);
    // Whether the request was routed, or nobody closed the way meanwhile.
    bool leave(HttpRequest &request);
    // Closes the way for good and wakes every caller waiting for the receiver's thread.
    void shutDown(QObject *receiver);
    void threadFinished();
    void reopen();

    CHttpServerControl *control = nullptr;

private:
    void release(QObject *receiver, QMutexLocker &lock);

    QMutex mutex;
    QPointer<QThread> watched;
    QMetaObject::Connection finishedHook;
    QMetaObject::Connection startedHook;
    QWaitCondition released;
    int waiting = 0;
    bool destroyed = false;
    bool threadEnded = false;
};

#endif // ZPCORE_CHTTPSERVER_P_H
