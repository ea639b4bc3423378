#ifndef ZPCORE_QTSERVICEBASE_H
#define ZPCORE_QTSERVICEBASE_H

#include <zpcore/zpcore_global.h>
#include <zpcore/core/qtservicecontroller.h>

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QFlags>
#include <QtCore/QString>

class QtServiceBasePrivate;

// The base of a program that runs as a Windows service: exec() reads the
// command line (install, uninstall, state, control requests, run as an
// ordinary program) or runs as the service, and calls the virtual operations
// in the main thread when the Service Control Manager asks.
class ZPCORE_EXPORT QtServiceBase
{
public:
    enum MessageType {
        EventSuccess = 0,
        EventError = 1,
        EventWarning = 2,
        EventInformation = 3
    };

    enum ServiceFlag {
        AcceptsPause = 0x01,
        RefusesStop = 0x02,
        StopsOnShutdown = 0x04
    };
    Q_DECLARE_FLAGS(ServiceFlags, ServiceFlag)

    QtServiceBase(int argc, char **argv, const QString &name);
    virtual ~QtServiceBase();

    QString serviceName() const;

    QString serviceDescription() const;
    void setServiceDescription(const QString &description);

    QtServiceController::StartupType startupType() const;
    void setStartupType(QtServiceController::StartupType startupType);

    ServiceFlags serviceFlags() const;
    void setServiceFlags(ServiceFlags flags);

    int exec();

    void logMessage(const QString &message, MessageType type = EventSuccess, int id = 0, uint category = 0,
                    const QByteArray &data = QByteArray());

    static QtServiceBase *instance();

protected:
    virtual void start() = 0;
    virtual void stop();
    virtual void pause();
    virtual void resume();
    virtual void processCommand(int code);

    virtual void makeApplication(int &argc, char **argv) = 0;
    virtual int runApplication() = 0;

private:
    friend class QtServiceBasePrivate;
    friend class QtServiceWinPrivate;
    friend class QtServiceControllerHandler;
    friend class QtServiceStarter;
    Q_DISABLE_COPY(QtServiceBase)
    QtServiceBasePrivate *d_ptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(QtServiceBase::ServiceFlags)

// A service over a Qt application class: the application object is created
// with the service's arguments and its event loop runs the service.
template<typename Application>
class QtService : public QtServiceBase
{
public:
    QtService(int argc, char **argv, const QString &name)
        : QtServiceBase(argc, argv, name)
    {
    }

protected:
    Application *application() const { return m_application; }

    void makeApplication(int &argc, char **argv) override
    {
        m_application = new Application(argc, argv);
    }

    int runApplication() override
    {
        return Application::exec();
    }

private:
    Application *m_application = nullptr;
};

#endif // ZPCORE_QTSERVICEBASE_H
