#include "chttpserver.h"
#include "chttpserver_p.h"
#include "chttpservercontrol.h"
#include "httprequest_p.h"
#include "httpresponse.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

namespace {

void answerUnavailable(HttpResponse &response)
{
    response.setStatus(503);
    response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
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

void CHttpServerPrivate::shutDown(QObject *receiver)
{
    destroyed = true;
    release(receiver);
}

void CHttpServerPrivate::threadFinished()
{
    threadEnded = true;
    release(control);
}

void CHttpServerPrivate::release(QObject *receiver)
{
    // A waiting caller's call event is destroyed undelivered, which wakes it;
    // repeat for callers that were posting while the previous sweep ran.
    QMutexLocker lock(&mutex);
    while (waiting > 0) {
        lock.unlock();
        QCoreApplication::removePostedEvents(receiver, QEvent::MetaCall);
        lock.relock();
        if (waiting > 0)
            released.wait(&mutex, 10);
    }
}

CHttpServer::CHttpServer(QObject *parent)
    : HttpRequestHandler(parent)
    , d(new CHttpServerPrivate)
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
        // A blocking queued call into the caller's own thread would never return.
        if (!d->control) {
            answerUnavailable(response);
            return;
        }
        d->control->DealHttpSlot(request, response, byteArr);
    } else {
        if (!d->enter(thread(), this)) {
            answerUnavailable(response);
            return;
        }
        Q_EMIT HttpRequestSignal(request, response, byteArr);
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
