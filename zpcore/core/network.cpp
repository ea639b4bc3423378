/*
 * Polls the system's connection state from a timer and emits a signal when the answer differs from
 * the last one kept.
 */
#include "network.h"

#include <zpcore/platform/wininet.h>

#include <QtCore/QTimer>

namespace ZPCore {

namespace {

bool queryConnected()
{
    DWORD flags = 0;
    InternetGetConnectedState(&flags, 0);
    // The flags alone decide, not the call's return value: a modem or LAN link counts as
    // connected.
    return flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN);
}

} // namespace

Network::Network(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
    , m_connected(false)
{
    connect(m_timer, &QTimer::timeout, this, &Network::timeout);
    m_timer->start(300);
    m_connected = queryConnected();
}

Network::~Network() = default;

bool Network::isInternetConnected() const
{
    return queryConnected();
}

void Network::timeout()
{
    const bool connected = queryConnected();
    if (connected == m_connected)
        return;
    m_connected = connected;
    Q_EMIT internetConnectionStateChanged(connected);
}

} // namespace ZPCore
