#ifndef MESSAGETIMEOUT_P_H
#define MESSAGETIMEOUT_P_H

#include <zpcore/core/enums.h>

#include <QtCore/QObject>

// The time-out of one request that awaits a reply: fires once, then deletes
// itself.
class MessageTimeout : public QObject
{
    Q_OBJECT

public:
    typedef ZPCore::Enums Enums;

    MessageTimeout(int messageId, int msec, Enums::C2SMessageType c2sType, QObject *parent);
    ~MessageTimeout() override;

    // Whether it has yet to fire.
    bool isPending() const { return m_timerId != 0; }

Q_SIGNALS:
    void timeout(int messageId, Enums::C2SMessageType c2sType);

protected:
    void timerEvent(QTimerEvent *event) override;

private Q_SLOTS:
    void timeout();

private:
    int m_messageId;
    Enums::C2SMessageType m_c2sType;
    int m_timerId;
};

#endif // MESSAGETIMEOUT_P_H
