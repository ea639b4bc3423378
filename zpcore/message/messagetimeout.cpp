#include "messagetimeout_p.h"

#include <QtCore/QTimer>

MessageTimeout::MessageTimeout(int messageId, int msec, Enums::C2SMessageType c2sType,
                               QObject *parent)
    : QObject(parent)
    , m_messageId(messageId)
    , m_c2sType(c2sType)
    , m_timer(new QTimer(this))
{
    // Precise, as a request's time-out is counted to the millisecond.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setSingleShot(true);
    connect(m_timer, SIGNAL(timeout()), this, SLOT(timeout()));
    m_timer->start(msec);
}

MessageTimeout::~MessageTimeout() = default;

void MessageTimeout::timeout()
{
    deleteLater();
    Q_EMIT timeout(m_messageId, m_c2sType);
}
