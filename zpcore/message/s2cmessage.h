#ifndef S2CMESSAGE_H
#define S2CMESSAGE_H

#include <zpcore/zpcore_global.h>

namespace ZPModel {
class Message;
class Parameters;
}

// Parsers of the message server's replies. Each reads the records of a
// received message into a new Parameters of value objects and entities that
// the caller owns. Missing or foreign records read as defaults.
namespace S2CMessage {

class ZPCORE_EXPORT User
{
public:
    static ZPModel::Parameters *profile(ZPModel::Message *message);
    static ZPModel::Parameters *validate(ZPModel::Message *message);
    // The user record is read in the web client's form when the
    // installation is a web client.
    static ZPModel::Parameters *login(ZPModel::Message *message);
};

class ZPCORE_EXPORT Connection
{
public:
    static ZPModel::Parameters *init(ZPModel::Message *message);
};

class ZPCORE_EXPORT Wsus
{
public:
    static ZPModel::Parameters *getWsusServer(ZPModel::Message *message);
};

class ZPCORE_EXPORT AppCategory
{
public:
    static ZPModel::Parameters *list(ZPModel::Message *message);
};

class ZPCORE_EXPORT Software
{
public:
    static ZPModel::Parameters *categoryList(ZPModel::Message *message);
    static ZPModel::Parameters *list(ZPModel::Message *message);
    // For a reply that carries the categories and then the software list.
    static ZPModel::Parameters *categoryAndSoftwareList(ZPModel::Message *message);
};

class ZPCORE_EXPORT Exchange
{
public:
    static ZPModel::Parameters *exchangeBegin(ZPModel::Message *message);
};

} // namespace S2CMessage

#endif // S2CMESSAGE_H
