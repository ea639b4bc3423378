#ifndef ZPCORE_NETWORK_H
#define ZPCORE_NETWORK_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>

class QTimer;

namespace ZPCore {

// Watches the internet connection: polls every 300 ms from construction and
// signals each change of state (not the state found at construction).
class ZPCORE_EXPORT Network : public QObject
{
    Q_OBJECT

public:
    explicit Network(QObject *parent = nullptr);
    ~Network() override;

    // Asks again now; neither changes the last known state nor signals.
    bool isInternetConnected() const;

Q_SIGNALS:
    void internetConnectionStateChanged(bool internetConnected);

private Q_SLOTS:
    void timeout();

private:
    QTimer *m_timer;
    bool m_connected;
};

} // namespace ZPCore

#endif // ZPCORE_NETWORK_H
