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
    QMutexLocker lock(&mutex);
    if (control && watched != home) {
        // Once the control's thread has ended nobody will route: callers are let go.
        QObject::disconnect(finishedHook);
        QObject::disconnect(startedHook);
        watched = home;
        finishedHook = QObject::connect(home, &QThread::finished, context, [this] { threadFinished(); },
                                        Qt::DirectConnection);
        startedHook = QObject::connect(home, &QThread::started, context, [this] { reopen(); }, Qt::DirectConnection);
        threadEnded = home->isFinished();
    }
    if (destroyed || threadEnded)
        return false;
    ++waiting;
    return true;
}

bool CHttpServerPrivate::leave(HttpRequest &request)
{
    QMutexLocker lock(&mutex);
    --waiting;
    const bool closing = destroyed || threadEnded;
    if (closing)
        released.wakeAll();
    return HttpRequestPrivate::get(request)->routed || !closing;
}

void CHttpServerPrivate::shutDown(QObject *receiver)
{
    QMutexLocker lock(&mutex);
    destroyed = true;
    release(receiver, lock);
}

void CHttpServerPrivate::threadFinished()
{
    QMutexLocker lock(&mutex);
    threadEnded = true;
    release(control, lock);
}

void CHttpServerPrivate::reopen()
{
    QMutexLocker lock(&mutex);
    threadEnded = false;
}

void CHttpServerPrivate::release(QObject *receiver, QMutexLocker &lock)
{
    // A waiting caller's call event is destroyed undelivered, which wakes it;
    // repeat for callers that were posting while the previous sweep ran.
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
