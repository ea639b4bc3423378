#ifndef ZPCORE_ZPSERVICECONTROLLER_H
#define ZPCORE_ZPSERVICECONTROLLER_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/enums.h>

#include <QtCore/QThread>

class QtServiceController;

namespace ZPCore {

// Installs, starts and stops the platform's own service, one operation at a
// time on a thread of its own, and relays the service's status changes.
class ZPCORE_EXPORT ZPServiceController : public QThread
{
    Q_OBJECT

public:
    explicit ZPServiceController(QObject *parent = nullptr);

    void installService();
    void startService();
    void installAndStartService();
    void stopService();

    bool serviceIsInstalled() const;
    bool serviceIsRunning() const;

    void monitorStatus();

Q_SIGNALS:
    void result(Enums::ServiceOperationStatus status);
    void statusChanged(Enums::ServiceStatus lastStatus, Enums::ServiceStatus status);

protected:
    void run() override;

private Q_SLOTS:
    void on_serviceController_statusChanged(Enums::ServiceStatus status);

private:
    void startOperation(int operation);

    QtServiceController *serviceController;
    int operation = 0;
    Enums::ServiceStatus lastStatus = Enums::ServiceStatus(0);
};

} // namespace ZPCore

#endif // ZPCORE_ZPSERVICECONTROLLER_H
