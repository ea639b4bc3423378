/*
 * Starts a QObject timer on construction; its first tick emits the request's id and type.
 */
#include "messagetimeout_p.h"

#include <QtCore/QTimerEvent>

MessageTimeout::MessageTimeout(int messageId, int msec, Enums::C2SMessageType c2sType,
                               QObject *parent)
    : QObject(parent)
    , m_messageId(messageId)
    , m_c2sType(c2sType)
    // A single shot, precise: a request's time-out is counted to the millisecond.
    , m_timerId(startTimer(msec, Qt::PreciseTimer))
{
}

MessageTimeout::~MessageTimeout() = default;

void MessageTimeout::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId)
        return;
    // QObject timers repeat until killed; the zeroed id makes isPending() false before slots run.
    killTimer(m_timerId);
    m_timerId = 0;
    timeout();
}

void MessageTimeout::timeout()
{
    // Deletion waits for the event loop, so the members outlive the emit.
    deleteLater();
    Q_EMIT timeout(m_messageId, m_c2sType);
}
