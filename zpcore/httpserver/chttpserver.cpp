#include "chttpserver.h"
#include "chttpserver_p.h"
#include "chttpservercontrol.h"
#include "httprequest_p.h"
#include "httpresponse.h"

#include <QtCore/QThread>

namespace {

void answerUnavailable(HttpResponse &response)
{
    response.setStatus(503);
    response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
}

// Ends the pending stack while the control's thread has routing scheduled; never dereferenced.
PendingRoute *routingScheduled()
{
    static char mark;
    return reinterpret_cast<PendingRoute *>(&mark);
}

} // namespace

bool CHttpServerPrivate::enter(QThread *home, QObject *context)
{
    if (control && watchedThread.load() != home)
        watch(home, context);
    // Counted before the check: a closing thread that does not see this caller
    // here sees it when it sweeps.
    ++waiting;
    if (destroyed || threadEnded) {
        leave();
        return false;
    }
    return true;
}

void CHttpServerPrivate::watch(QThread *home, QObject *context)
{
    QMutexLocker lock(&mutex);
    if (watchedThread.load() == home)
        return;
    // Once the control's thread has ended nobody will route: callers are let go.
    for (const QMetaObject::Connection &hook : qAsConst(threadHooks))
        QObject::disconnect(hook);
    threadHooks = {
        QObject::connect(home, &QThread::finished, context, [this] { threadFinished(); }, Qt::DirectConnection),
        QObject::connect(home, &QThread::started, context, [this] { threadEnded = false; }, Qt::DirectConnection),
        QObject::connect(home, &QObject::destroyed, context, [this] { watchedThread = nullptr; },
                         Qt::DirectConnection),
    };
    threadEnded = home->isFinished();
    watchedThread = home;
}

void CHttpServerPrivate::handOver(PendingRoute &call)
{
    PendingRoute *head = pending.load(std::memory_order_relaxed);
    do {
        call.next = head;
    } while (!pending.compare_exchange_weak(head, &call, std::memory_order_release, std::memory_order_relaxed));
    // Only the caller that finds the stack idle wakes the control's thread.
    if (!head)
        scheduleRouting();
    call.done.acquire();
}

void CHttpServerPrivate::scheduleRouting()
{
    QMetaObject::invokeMethod(q, [this] { routePending(); }, Qt::QueuedConnection);
}

void CHttpServerPrivate::routePending()
{
    PendingRoute *taken = pending.exchange(routingScheduled(), std::memory_order_acquire);
    PendingRoute *inOrder = nullptr;
    while (taken && taken != routingScheduled()) {
        PendingRoute *next = taken->next;
        taken->next = inOrder;
        inOrder = taken;
        taken = next;
    }
    while (inOrder) {
        // The caller may be gone as soon as it is released.
        PendingRoute *next = inOrder->next;
        Q_EMIT q->HttpRequestSignal(inOrder->request, inOrder->response, inOrder->body);
        inOrder->done.release();
        inOrder = next;
    }
    // Requests that came meanwhile get the next turn of the event loop, so
    // that a steady stream of them cannot starve the thread's other events.
    PendingRoute *expected = routingScheduled();
    if (!pending.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel))
        scheduleRouting();
}

void CHttpServerPrivate::leave()
{
    --waiting;
    if (destroyed || threadEnded) {
        QMutexLocker lock(&mutex);
        released.wakeAll();
    }
}

bool CHttpServerPrivate::leave(HttpRequest &request)
{
    leave();
    return HttpRequestPrivate::get(request)->routed || !(destroyed || threadEnded);
}

void CHttpServerPrivate::shutDown()
{
    destroyed = true;
    release();
}

void CHttpServerPrivate::threadFinished()
{
    threadEnded = true;
    release();
}

void CHttpServerPrivate::release()
{
    // Lets every pending caller go unrouted; repeats for callers that were
    // still on their way in while the previous sweep ran. A routing already
    // scheduled finds nothing left.
    QMutexLocker lock(&mutex);
    while (waiting > 0) {
        lock.unlock();
        PendingRoute *taken = pending.exchange(nullptr, std::memory_order_acquire);
        while (taken && taken != routingScheduled()) {
            PendingRoute *next = taken->next;
            taken->done.release();
            taken = next;
        }
        lock.relock();
        if (waiting > 0)
            released.wait(&mutex, 10);
    }
}

CHttpServer::CHttpServer(QObject *parent)
    : HttpRequestHandler(parent)
    , d(new CHttpServerPrivate(this))
{
}

CHttpServer::~CHttpServer()
{
    delete d;
}

void CHttpServer::service(HttpRequest &request, HttpResponse &response)
{
    QByteArray byteArr;
    if (QThread::currentThread() == thread()) {
        // Already in the control's thread: waiting for it would never end.
        if (!d->control) {
            answerUnavailable(response);
            return;
        }
        Q_EMIT HttpRequestSignal(request, response, byteArr);
    } else {
        if (!d->enter(thread(), this)) {
            answerUnavailable(response);
            return;
        }
        PendingRoute call(request, response, byteArr);
        d->handOver(call);
        if (!d->leave(request)) {
            answerUnavailable(response);
            return;
        }
    }

    if (!byteArr.isEmpty()) {
        response.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=UTF-8"));
        response.write(byteArr, false);
    }
}
