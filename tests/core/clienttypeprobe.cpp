// Started by the tests in a folder of their own, beside a ClientType file of
// their choice: reports what the library read when it was loaded and, with
// the argument "login", how the login reply parser reads a user record.

#include "../support/logcapture.h"
#include "../support/replyframe.h"

#include <zpcore/core/consts.h>
#include <zpcore/core/corefuncs.h>
#include <zpcore/message/parameters.h>
#include <zpcore/message/s2cmessage.h>
#include <zpcore/model/user.h>

#include <QtCore/QTextStream>

namespace {

const int loginReply = 2016;

void reportLogin(QTextStream &out)
{
    ___generic user;
    ReplyFrame::fill(&user, {9, 1, 4}, {"Ann", "ann", "ann@example.org", "Sales", "Acme", "secret"});
    const auto message = ReplyFrame::receive(loginReply, {ReplyFrame::boolean(true), ReplyFrame::text("welcome"),
                                                          ReplyFrame::record(user), ReplyFrame::text("token")});

    LogCapture capture;
    const std::unique_ptr<ZPModel::Parameters> parameters(S2CMessage::User::login(message.get()));
    for (const LogCapture::Record &record : qAsConst(capture.records))
        out << "log=" << record.level << '|' << record.function << '|' << record.message << '\n';

    const auto *parsed = qobject_cast<ZPModel::User *>(parameters->at(2));
    out << "user=" << (parsed ? parsed->userName() : QStringLiteral("none")) << '\n';
    out << "password=" << (parsed ? parsed->password() : QString()) << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    out << "type=" << int(ZPCore::CoreFuncs::GetClientType()) << '\n';
    out << "serviceFilePath=" << ZPCore::Consts::zpServiceFilePath << '\n';
    out << "mainFileName=" << ZPCore::Consts::zpMainFileName << '\n';
    out << "updateFileName=" << ZPCore::Consts::zpUpdateFileName << '\n';
    if (argc > 1 && qstrcmp(argv[1], "login") == 0)
        reportLogin(out);
    return 0;
}
