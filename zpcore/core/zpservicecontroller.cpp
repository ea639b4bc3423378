/*
 * Installs, starts and stops the service on a separate thread, so the caller does not wait. A
 * request stores its operation and starts the thread; run() carries it out and reports through
 * result(). Status queries and monitoring go straight to serviceController on the calling thread.
 */
#include "zpservicecontroller.h"
#include "consts.h"
#include "qtservicecontroller.h"

#include <QtCore/QFile>

namespace ZPCore {

namespace {

enum Operation {
    Install = 0,
    Start = 1,
    InstallAndStart = 2,
    Stop = 3
};

} // namespace

ZPServiceController::ZPServiceController(QObject *parent)
    : QThread(parent)
    , serviceController(new QtServiceController(Consts::zpServiceName, this))
{
    qRegisterMetaType<Enums::ServiceStatus>("Enums::ServiceStatus");
    // The result is emitted on the operation's thread.
    qRegisterMetaType<Enums::ServiceOperationStatus>("Enums::ServiceOperationStatus");
    connect(serviceController, SIGNAL(statusChanged(Enums::ServiceStatus)),
            this, SLOT(on_serviceController_statusChanged(Enums::ServiceStatus)));
}

void ZPServiceController::startOperation(int nextOperation)
{
    // A request while one runs starts nothing, and must not change what the
    // running one does.
    if (isRunning())
        return;
    // Set before start(), because run() reads it on the new thread.
    operation = nextOperation;
    start();
}

void ZPServiceController::installService()
{
    // Without the service's file no thread starts, and result() is not emitted.
    if (QFile::exists(Consts::zpServiceFilePath))
        startOperation(Install);
}

void ZPServiceController::startService()
{
    startOperation(Start);
}

void ZPServiceController::installAndStartService()
{
    startOperation(InstallAndStart);
}

void ZPServiceController::stopService()
{
    startOperation(Stop);
}

bool ZPServiceController::serviceIsInstalled() const
{
    return serviceController->isInstalled();
}

// Asks about the service, whereas the inherited isRunning() tells whether an operation is in
// progress.
bool ZPServiceController::serviceIsRunning() const
{
    return serviceController->isRunning();
}

void ZPServiceController::monitorStatus()
{
    serviceController->monitorStatus();
}

void ZPServiceController::run()
{
    const auto install = [] {
        return QtServiceController::install(Consts::zpServiceFilePath, QString(), QString());
    };
    switch (operation) {
    case Install:
        emit result(install() ? Enums::InstallSucceeded : Enums::InstallFailed);
        break;
    case InstallAndStart:
        // Installation is tried only when the service is not installed yet. On success the case
        // goes on to Start, so the one result emitted is StartSucceeded or StartFailed, not
        // InstallSucceeded.
        if (!serviceController->isInstalled() && !install()) {
            emit result(Enums::InstallFailed);
            break;
        }
        Q_FALLTHROUGH();
    case Start:
        emit result(serviceController->start() ? Enums::StartSucceeded : Enums::StartFailed);
        break;
    case Stop:
        emit result(serviceController->stop() ? Enums::StopSucceeded : Enums::StopFailed);
        break;
    }
}

void ZPServiceController::on_serviceController_statusChanged(Enums::ServiceStatus status)
{
    // Emitted before lastStatus is overwritten, so receivers get the old and the new status as a
    // pair.
    emit statusChanged(lastStatus, status);
    lastStatus = status;
}

} // namespace ZPCore
