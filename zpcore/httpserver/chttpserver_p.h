#ifndef ZPCORE_CHTTPSERVER_P_H
#define ZPCORE_CHTTPSERVER_P_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QWaitCondition>

#include <atomic>

class CHttpServer;
class CHttpServerControl;
class HttpRequest;
class HttpResponse;
class QThread;

// One request waiting on its connection thread, which owns it, for the
// control's thread to route it.
struct PendingRoute
{
    PendingRoute(HttpRequest &request, HttpResponse &response, QByteArray &body)
        : request(request)
        , response(response)
        , body(body)
    {
    }

    HttpRequest &request;
    HttpResponse &response;
    QByteArray &body;
    PendingRoute *next = nullptr;
    // Released once: routed, or let go unrouted.
    QSemaphore done;
};

// Carries requests from the connection threads to the control's thread and
// keeps count of the callers waiting there, so that they can be let go when
// that thread will not serve them. Callers pass without a lock: they push
// onto a lock-free stack, and only the one that finds it idle wakes the
// control's thread, which then routes everything that arrived meanwhile in
// one turn of its event loop. Only closing and a change of thread take the
// mutex.
class CHttpServerPrivate
{
public:
    explicit CHttpServerPrivate(CHttpServer *q)
        : q(q)
    {
    }

    // False when closed: the caller must not wait. Watches the thread the
    // control lives in, which may have changed since the last call.
    bool enter(QThread *home, QObject *context);
    // Hands the request to the control's thread and waits until it was routed or let go.
    void handOver(PendingRoute &call);
    // Whether the request was routed, or nobody closed the way meanwhile.
    bool leave(HttpRequest &request);
    // Closes the way for good and wakes every caller waiting for the control's thread.
    void shutDown();
    void threadFinished();

    CHttpServerControl *control = nullptr;

private:
    void watch(QThread *home, QObject *context);
    void leave();
    void release();
    void scheduleRouting();
    void routePending();

    CHttpServer *const q;
    // Newest first, ended by nullptr or by routingScheduled(), which marks that
    // the control's thread will look again without being woken.
    std::atomic<PendingRoute *> pending{nullptr};
    QMutex mutex;
    QWaitCondition released;
    std::atomic<QThread *> watchedThread{nullptr};
    QList<QMetaObject::Connection> threadHooks;
    std::atomic<int> waiting{0};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> threadEnded{false};
};

#endif // ZPCORE_CHTTPSERVER_P_H
