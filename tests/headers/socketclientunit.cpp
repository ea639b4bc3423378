// Includes nothing of the library but the message client's header.
#include <zpcore/message/socketclient.h>

#include "headerunits.h"

QStringList socketClientUnitClasses()
{
    ZPModel::Message message;
    message.setC2sType(ZPCore::Enums::C2SExchangeBegin);
    ZPModel::Parameters *parameters = message.parameters();
    return {QString::fromLatin1(message.metaObject()->className()),
            QString::fromLatin1(parameters->metaObject()->className()),
            QString::fromLatin1(SocketClient::staticMetaObject.className())};
}
