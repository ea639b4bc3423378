// A service built on QtService<QCoreApplication>. It keeps a journal of what
// it was asked to do in "service.log" beside the program, and reads its
// settings from "service.ini" there:
//   [service]
//   name=...           service name (default: the platform's service)
//   description=...    description written at installation
//   startup=auto       start automatically (default: manually)
//   flags=5            QtServiceBase::ServiceFlags (default: pause and shutdown)
//   stopDelay=3000     milliseconds of clean-up after the event loop ends
//   startDelay=3000    milliseconds before a run without a switch begins
// The service's own native event filter records the session-end messages it
// sees. User command 98 hands the service a logoff's session-end message, as
// the window system would, and records whether it was taken as handled; user
// command 99 ends the process at once, as a crash would; user commands 100 to
// 107 set the service flags to the command less 100 a moment later, apart
// from the status report that ends the command.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/consts.h>
#include <zpcore/core/qtservicebase.h>

#include <zpcore/platform/windowmessages.h>

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QAbstractNativeEventFilter>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <csignal>
#include <unistd.h>

namespace {

void record(const QString &line);

// A filter of the service's own, installed with its application object.
class SessionEndRecorder : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override
    {
        if (eventType == ZP_NATIVE_MSG_EVENT_TYPE && static_cast<const MSG *>(message)->message == WM_ENDSESSION)
            record(QStringLiteral("session end seen by the service's filter"));
        return false;
    }
};

class ExampleService : public QtService<QCoreApplication>
{
public:
    ExampleService(int argc, char **argv, QSettings &settings)
        : QtService<QCoreApplication>(argc, argv,
                                      settings.value(QStringLiteral("service/name"),
                                                     ZPCore::Consts::zpServiceName).toString())
        , m_stopDelay(settings.value(QStringLiteral("service/stopDelay"), 0).toInt())
    {
        setServiceDescription(settings.value(QStringLiteral("service/description")).toString());
        if (settings.value(QStringLiteral("service/startup")).toString() == QLatin1String("auto"))
            setStartupType(QtServiceController::StartAutomatically);
        setServiceFlags(ServiceFlags(settings.value(QStringLiteral("service/flags"),
                                                    int(AcceptsPause | StopsOnShutdown)).toInt()));
    }

protected:
    void makeApplication(int &argc, char **argv) override
    {
        QtService<QCoreApplication>::makeApplication(argc, argv);
        application()->installNativeEventFilter(&m_sessionEndRecorder);
    }

    void start() override
    {
        record(QStringLiteral("start ") + QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')));
        logMessage(QStringLiteral("started"), EventInformation);
        if (m_stopDelay > 0) {
            QObject::connect(application(), &QCoreApplication::aboutToQuit, [this] {
                QThread::msleep(ulong(m_stopDelay));
            });
        }
    }

    void stop() override { record(QStringLiteral("stop")); }
    void pause() override { record(QStringLiteral("pause")); }
    void resume() override { record(QStringLiteral("resume")); }

    void processCommand(int code) override
    {
        record(QStringLiteral("command %1").arg(code));
        if (code == 98) {
            MSG logoff = {};
            logoff.message = WM_ENDSESSION;
            logoff.wParam = TRUE;
            logoff.lParam = LPARAM(ENDSESSION_LOGOFF);
            long result = 0;
            const bool handled = QAbstractEventDispatcher::instance()->filterNativeEvent(
                ZP_NATIVE_MSG_EVENT_TYPE, &logoff, &result);
            record(QStringLiteral("logoff handled %1 result %2").arg(int(handled)).arg(result));
        }
        if (code == 99)
            ::kill(::getpid(), SIGKILL);
        if (code >= 100 && code <= 107) {
            QTimer::singleShot(200, application(), [this, code] {
                setServiceFlags(ServiceFlags(code - 100));
                record(QStringLiteral("flags %1").arg(code - 100));
            });
        }
    }

private:
    int m_stopDelay;
    SessionEndRecorder m_sessionEndRecorder;
};

// Open for the life of the process, each line written through at once, so
// that a reader sees it even after a crash.
void record(const QString &line)
{
    static QFile log(ZPCore::CommonFunc::currentPath() + QStringLiteral("/service.log"));
    if (log.isOpen() || log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        log.write(line.trimmed().toUtf8() + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QSettings settings(ZPCore::CommonFunc::currentPath() + QStringLiteral("/service.ini"), QSettings::IniFormat);
    if (argc == 1)
        QThread::msleep(ulong(settings.value(QStringLiteral("service/startDelay"), 0).toInt()));
    ExampleService service(argc, argv, settings);
    return service.exec();
}
