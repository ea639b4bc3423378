#ifndef ZPCORE_CHTTPSERVER_P_H
#define ZPCORE_CHTTPSERVER_P_H

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QWaitCondition>

#include <atomic>

class CHttpServerControl;
class HttpRequest;
class QThread;

// Keeps count of the connection threads that wait for the control's thread,
// so that they can be let go when that thread will not serve them. Callers
// pass without a lock; only closing and a change of thread take it.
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

    CHttpServerControl *control = nullptr;

private:
    void watch(QThread *home, QObject *context);
    void leave();
    void release(QObject *receiver);

    QMutex mutex;
    QWaitCondition released;
    std::atomic<QThread *> watchedThread{nullptr};
    QList<QMetaObject::Connection> threadHooks;
    std::atomic<int> waiting{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> threadEnded{false};
};

#endif // ZPCORE_CHTTPSERVER_P_H
