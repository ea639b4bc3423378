/*
 * Builds the messages a client sends, one function per request. Each function has newMessage()
 * allocate a message with its type, timeout and reply mode, then passes it through withTexts() and
 * withInteger() where the request carries parameters. Parameters are appended without names, so
 * their order is what tells them apart. The finished message is returned as a raw pointer, and no
 * copy of that pointer is kept here.
 */
#include "c2smessage.h"
#include "message.h"
#include "parameters.h"

#include <zpcore/model/integer.h>
#include <zpcore/model/string.h>

namespace C2SMessage {

namespace {

using ZPCore::Enums;

// Requests that await a reply use one of these two timeouts; those that don't pass 0.
const int shortTimeout = 5000;
const int longTimeout = 30000;

enum Reply { NoReply = 0, AwaitReply = 1 };

// Type, timeout and reply mode are set together here, so a builder cannot forget one. The
// parameter list is left for the helpers below to extend.
ZPModel::Message *newMessage(Enums::C2SMessageType type, int timeout, Reply reply)
{
    auto *message = new ZPModel::Message;
    message->setC2sType(type);
    message->setTimeout(timeout);
    message->setReply(reply);
    return message;
}

// Appends one String per text, in list order, and returns the same message so that calls can be
// nested. An empty text still takes its place, which keeps later parameters at their positions.
ZPModel::Message *withTexts(ZPModel::Message *message, std::initializer_list<QString> texts)
{
    for (const QString &text : texts)
        message->parameters()->append(new ZPModel::String(text));
    return message;
}

// Appends after whatever the message already holds, so wrapping withTexts() in this call puts the
// integer last.
ZPModel::Message *withInteger(ZPModel::Message *message, int value)
{
    message->parameters()->append(new ZPModel::Integer(value));
    return message;
}

} // namespace

ZPModel::Message *User::logout()
{
    return newMessage(Enums::C2SUserLogout, 0, NoReply);
}

ZPModel::Message *User::profile()
{
    return newMessage(Enums::C2SUserProfile, longTimeout, AwaitReply);
}

ZPModel::Message *User::clientInfo(const QString &first, const QString &second)
{
    return withTexts(newMessage(Enums::C2SUserClientInfo, 0, NoReply), {first, second});
}

ZPModel::Message *User::validate(const QString &customerAlias, const QString &userName,
                                 const QString &password)
{
    return withTexts(newMessage(Enums::C2SUserValidate, longTimeout, AwaitReply),
                     {customerAlias, userName, password});
}

// The extra value changes the message type as well as the parameters: validate("a", "u", "p", 3)
// gives a C2SUserValidateEx with three strings followed by the integer 3, while the overload
// without it gives a C2SUserValidate with the strings alone.
ZPModel::Message *User::validate(const QString &customerAlias, const QString &userName,
                                 const QString &password, const int &extra)
{
    return withInteger(withTexts(newMessage(Enums::C2SUserValidateEx, longTimeout, AwaitReply),
                                 {customerAlias, userName, password}),
                       extra);
}

// Carries the same parameters in the same order as validate(); only the message type tells the two
// requests apart.
ZPModel::Message *User::login(const QString &customerAlias, const QString &userName,
                              const QString &password)
{
    return withTexts(newMessage(Enums::C2SUserLogin, longTimeout, AwaitReply),
                     {customerAlias, userName, password});
}

ZPModel::Message *User::login(const QString &customerAlias, const QString &userName,
                              const QString &password, const int &extra)
{
    return withInteger(withTexts(newMessage(Enums::C2SUserLoginEx, longTimeout, AwaitReply),
                                 {customerAlias, userName, password}),
                       extra);
}

ZPModel::Message *User::validateByToken(const QString &first, const QString &token)
{
    return withTexts(newMessage(Enums::C2SUserValidateByToken, longTimeout, AwaitReply),
                     {first, token});
}

ZPModel::Message *User::virtualLogin(const QString &customerAlias, const QString &userName,
                                     const QString &password)
{
    return withTexts(newMessage(Enums::C2SUserVirtualLogin, longTimeout, AwaitReply),
                     {customerAlias, userName, password});
}

ZPModel::Message *Connection::heartbeat()
{
    return newMessage(Enums::C2SConnectionHeartbeat, 0, NoReply);
}

// The offset travels as an Integer and is the only parameter.
ZPModel::Message *Connection::init(const int &offset)
{
    return withInteger(newMessage(Enums::C2SConnectionInit, longTimeout, AwaitReply), offset);
}

ZPModel::Message *Wsus::getServer()
{
    return newMessage(Enums::C2SWsusGetServer, shortTimeout, AwaitReply);
}

ZPModel::Message *App::list()
{
    return newMessage(Enums::C2SAppList, shortTimeout, AwaitReply);
}

ZPModel::Message *Software::categoryList()
{
    return newMessage(Enums::C2SSoftwareCategoryList, shortTimeout, AwaitReply);
}

ZPModel::Message *Software::list()
{
    return newMessage(Enums::C2SSoftwareList, longTimeout, AwaitReply);
}

ZPModel::Message *Exchange::exchangeBegin(const QString &text)
{
    return withTexts(newMessage(Enums::C2SExchangeBegin, shortTimeout, AwaitReply), {text});
}

} // namespace C2SMessage
