// Loads zpcore, logs through the process-wide logger, frames a message and
// reads it back.

#include <zpcore/core/commonfunc.h>
#include <zpcore/core/consts.h>
#include <zpcore/core/corefuncs.h>
#include <zpcore/core/logger.h>
#include <zpcore/message/analyzer.h>
#include <zpcore/message/codetable.h>
#include <zpcore/message/socketclient.h>
#include <zpcore/model/entity.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include <memory>

namespace {

// Prints one line per log message, using just the level and the text; the unnamed arguments are
// dropped.
class ConsoleAppender : public AbstractAppender
{
public:
    void append(int level, const char *, int, const char *, const QString &message) override
    {
        // The temporary stream flushes when it is destroyed at the end of the statement, so each
        // message reaches stdout at once.
        QTextStream(stdout) << Logger::levelToString(Logger::LogLevel(level)) << ": " << message << '\n';
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ConsoleAppender console;
    loggerInstance()->registerAppender(&console);

    LOG_INFO() << ZPCore::Consts::programName << "in" << ZPCore::CommonFunc::currentPath();
    LOG_INFO() << "client type" << ZPCore::CoreFuncs::GetClientType();

    ZPModel::Message request;
    request.setC2sType(ZPCore::Enums::C2SExchangeBegin);
    request.parameters()->append(new ZPModel::String(QStringLiteral("hello")));
    // Encoding and decoding below share this table; reading the frame back through another one
    // would not give the text again.
    const QByteArray table = ZPModel::rotateCodeTable(ZPModel::baseCodeTable(), 42);
    const QByteArray frame = request.toEncryptedBytes(table);
    LOG_INFO().noquote() << "frame" << ZPCore::CommonFunc::bytesToFormatedString(frame, 16);

    const std::unique_ptr<ZPModel::Message> heartbeat(C2SMessage::Connection::heartbeat());
    LOG_INFO() << "heartbeat type" << int(heartbeat->c2sType()) << "reply" << heartbeat->reply();

    ZPModel::Message received;
    // Decoding starts behind the first four bytes of the frame.
    received.fromEncryptedBytes(table, frame.mid(4));
    std::unique_ptr<ZPModel::Base> text(received.parameter<QString>(0));
    LOG_INFO() << "type" << int(received.s2cType()) << "text" << text->property("value").toString();

    // The logger was given the address of a local object, so it has to let go of it before main
    // returns.
    loggerInstance()->removeAppender(&console);
    // The exit code tells whether the text survived the round trip: 0 if it did, otherwise 1.
    return text->property("value").toString() == QLatin1String("hello") ? 0 : 1;
}
