#ifndef C2SMESSAGE_H
#define C2SMESSAGE_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QString>

namespace ZPModel {
class Message;
}

// Builders of the requests to the message server. Each returns a new message
// with its type, time-out, reply flag and parameters; the caller owns it until
// it hands it to SocketClient::sendMessage.
namespace C2SMessage {

class ZPCORE_EXPORT User
{
public:
    static ZPModel::Message *logout();
    static ZPModel::Message *profile();
    static ZPModel::Message *clientInfo(const QString &first, const QString &second);
    static ZPModel::Message *validate(const QString &customerAlias, const QString &userName,
                                      const QString &password);
    static ZPModel::Message *validate(const QString &customerAlias, const QString &userName,
                                      const QString &password, const int &extra);
    static ZPModel::Message *login(const QString &customerAlias, const QString &userName,
                                   const QString &password);
    static ZPModel::Message *login(const QString &customerAlias, const QString &userName,
                                   const QString &password, const int &extra);
    static ZPModel::Message *validateByToken(const QString &first, const QString &token);
    static ZPModel::Message *virtualLogin(const QString &customerAlias, const QString &userName,
                                          const QString &password);
};

class ZPCORE_EXPORT Connection
{
public:
    static ZPModel::Message *heartbeat();
    // The connection's first message, carrying its message offset.
    static ZPModel::Message *init(const int &offset);
};

class ZPCORE_EXPORT Wsus
{
public:
    static ZPModel::Message *getServer();
};

class ZPCORE_EXPORT App
{
public:
    static ZPModel::Message *list();
};

class ZPCORE_EXPORT Software
{
public:
    static ZPModel::Message *categoryList();
    static ZPModel::Message *list();
};

class ZPCORE_EXPORT Exchange
{
public:
    static ZPModel::Message *exchangeBegin(const QString &text);
};

} // namespace C2SMessage

#endif // C2SMESSAGE_H
