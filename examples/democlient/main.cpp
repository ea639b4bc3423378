// zpdemo: connects to the deployment's message server, logs in and prints the
// software categories and the software list.
//
//   zpdemo --alias CUSTOMER --user NAME [--verbose] < password
//
// The server and the TLS identity come from the license store beside the
// program; the password is the first line of standard input.

#include <zpcore/core/logger.h>
#include <zpcore/message/c2smessage.h>
#include <zpcore/message/message.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/socketclient.h>
#include <zpcore/model/boolean.h>
#include <zpcore/model/software.h>
#include <zpcore/model/softwarecategories.h>
#include <zpcore/model/softwarecategory.h>
#include <zpcore/model/softwares.h>
#include <zpcore/model/string.h>
#include <zpcore/model/user.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>

#include <cstdio>

namespace {

// In milliseconds, as QTimer::singleShot takes them: the whole session gets 30 seconds, however
// many replies have already come in.
const int overallTimeout = 30000;

// Sends the library's log to standard error, which keeps it apart from the catalogue on standard
// output.
class StderrAppender : public AbstractAppender
{
public:
    void append(int level, const char *, int, const char *, const QString &message) override
    {
        QTextStream(stderr) << Logger::levelToString(Logger::LogLevel(level)) << ": " << message << Qt::endl;
    }
};

// Drives one session: connect, log in, ask for the catalogue, log out.
class Demo : public QObject
{
public:
    // Makes all connections before start(), so no signal of the session is missed. The login data
    // is only stored here; onMessage() sends it once the server has greeted the client.
    Demo(const QString &alias, const QString &user, const QString &password)
        : m_alias(alias)
        , m_user(user)
        , m_password(password)
    {
        connect(&m_client, &SocketClient::messageReceived, this, &Demo::onMessage);
        connect(&m_client, &SocketClient::userLoginStateChanged, this, &Demo::onLoginState);
        connect(&m_client, &SocketClient::receiveMessageTimeout, this,
                [this](int id) { fail(QStringLiteral("request %1 timed out").arg(id)); });
        // Once the session has ended, an error is no longer a failure: closing the connection in
        // finish() may itself raise one.
        connect(&m_client, &QAbstractSocket::errorOccurred, this, [this] {
            if (!m_done)
                fail(m_client.errorString());
        });
        // The timer is never stopped. If it fires after the session has ended, fail() finds m_done
        // set and returns.
        QTimer::singleShot(overallTimeout, this, [this] { fail(QStringLiteral("no answer in time")); });
    }

    void start() { m_client.connectToServer(); }

private:
    // Each reply triggers the next step: the connection greeting sends the login, and the software
    // list ends the session. A successful login is handled in onLoginState().
    void onMessage(SocketClient::Message *message)
    {
        ZPModel::Parameters *parameters = message->parameters();
        switch (message->s2cType()) {
        case ZPCore::Enums::S2CConnectionInit:
            m_out << "connected to " << m_client.peerName() << ':' << m_client.peerPort() << Qt::endl;
            m_client.sendMessage(C2SMessage::User::login(m_alias, m_user, m_password));
            break;
        case ZPCore::Enums::S2CUserLogin:
            if (!m_client.logged()) {
                // The cast gives null when the parameter is not a string; the refusal is then
                // reported without a reason.
                auto *reason = qobject_cast<ZPModel::String *>(parameters->at(1));
                fail(QStringLiteral("login refused: ") + (reason ? reason->value() : QString()));
            }
            break;
        case ZPCore::Enums::S2CSoftwareCategoryList:
            m_out << "\nSoftware categories:\n";
            if (auto *categories = qobject_cast<ZPModel::SoftwareCategories *>(parameters->at(0))) {
                // The id is padded on the left to three characters, so 7 prints as two spaces and
                // a 7 and the names line up.
                for (ZPModel::SoftwareCategory *category : categories->value())
                    m_out << QStringLiteral("  %1  %2 (%3)\n").arg(category->categoryID(), 3)
                                 .arg(category->name()).arg(category->count());
            }
            m_out.flush();
            break;
        case ZPCore::Enums::S2CSoftwareList:
            m_out << "\nSoftware:\n";
            if (auto *softwares = qobject_cast<ZPModel::Softwares *>(parameters->at(0))) {
                for (ZPModel::Software *software : softwares->value())
                    m_out << QStringLiteral("  %1  %2 %3  %4-bit  category %5  %6 bytes\n")
                                 .arg(software->softID(), 4).arg(software->name(), software->version(),
                                                                 software->bit())
                                 .arg(software->categoryID()).arg(software->fileSize());
            }
            m_out.flush();
            // This ends the run whatever the list holds, so an empty one also exits with 0.
            // Categories are printed only if their reply comes before this one.
            finish();
            break;
        default:
            break;
        }
    }

    // Both requests go out together, without waiting for the first answer. The list goes last
    // because its reply closes the session.
    void onLoginState(SocketClient::Enums::UserLoginState state)
    {
        if (state != ZPCore::Enums::UserLogged)
            return;
        m_out << "logged in as " << m_client.loggedUser()->userName() << " ("
              << m_client.loggedUser()->customerName() << ")" << Qt::endl;
        m_client.sendMessage(C2SMessage::Software::categoryList());
        m_client.sendMessage(C2SMessage::Software::list());
    }

    void finish()
    {
        // Set before disconnecting, so that errors raised by the closing connection do not turn a
        // finished run into a failed one. The logout has to precede disconnectFromHost(), after
        // which nothing more can be sent.
        m_done = true;
        m_client.sendMessage(C2SMessage::User::logout());
        m_client.disconnectFromHost();
        QCoreApplication::exit(0);
    }

    void fail(const QString &reason)
    {
        // The first outcome counts: after a refused login, a later timeout neither prints a second
        // message nor changes the exit code.
        if (m_done)
            return;
        m_done = true;
        QTextStream(stderr) << "zpdemo: " << reason << Qt::endl;
        QCoreApplication::exit(1);
    }

    SocketClient m_client;
    QString m_alias;
    QString m_user;
    QString m_password;
    QTextStream m_out{stdout};
    bool m_done = false;
};

} // namespace

// Exits with 0 after the software list, 1 when the session fails and 2 when a required option is
// missing.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zpdemo"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Logs in to the message server and lists its software."));
    parser.addHelpOption();
    const QCommandLineOption aliasOption(QStringLiteral("alias"), QStringLiteral("Customer alias."),
                                         QStringLiteral("alias"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Print the library's log."));
    parser.addOptions({aliasOption, userOption, verboseOption});
    // Help and unknown options end the program inside this call.
    parser.process(app);
    if (!parser.isSet(aliasOption) || !parser.isSet(userOption)) {
        QTextStream(stderr) << "zpdemo: --alias and --user are required; the password comes on standard input"
                            << Qt::endl;
        return 2;
    }

    QTextStream in(stdin);
    // Blocks until a line arrives. The 30 seconds start only when Demo is constructed below, so
    // slow typing does not use them up.
    const QString password = in.readLine();

    StderrAppender appender;
    if (parser.isSet(verboseOption))
        loggerInstance()->registerAppender(&appender);

    Demo demo(parser.value(aliasOption), parser.value(userOption), password);
    demo.start();
    const int result = app.exec();
    // The logger was given the address of a local object, so it must let go of it before main()
    // returns.
    loggerInstance()->removeAppender(&appender);
    return result;
}
