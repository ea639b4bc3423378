#ifndef ZPCORE_QTSERVICECONTROLLER_H
#define ZPCORE_QTSERVICECONTROLLER_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/enums.h>

#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

class QtServiceControllerPrivate;

// Controls one Windows service from outside it: state and configuration,
// install, start, stop, pause, resume, user commands, and a watch that
// reports every change through statusChanged.
class ZPCORE_EXPORT QtServiceController : public QObject
{
    Q_OBJECT

public:
    // Signal signatures spell the status type as "Enums::ServiceStatus".
    typedef ZPCore::Enums Enums;

    enum StartupType {
        StartAutomatically = 0,
        StartManually = 1
    };

    explicit QtServiceController(const QString &name, QObject *parent = nullptr);
    ~QtServiceController() override;

    QString serviceName() const;
    bool isInstalled() const;
    bool isRunning() const;
    QString serviceFilePath() const;
    QString serviceDescription() const;
    StartupType startupType() const;

    static bool install(const QString &serviceFilePath, const QString &account = QString(),
                        const QString &password = QString());
    bool uninstall();
    bool start(const QStringList &arguments);
    bool start();
    bool stop();
    bool pause();
    bool resume();
    bool sendCommand(int code);

    void monitorStatus();
    void statusChange(int status);

Q_SIGNALS:
    void statusChanged(Enums::ServiceStatus status);

private:
    Q_DECLARE_PRIVATE(QtServiceController)
    Q_DISABLE_COPY(QtServiceController)
    QScopedPointer<QtServiceControllerPrivate> d_ptr;
};

#endif // ZPCORE_QTSERVICECONTROLLER_H
