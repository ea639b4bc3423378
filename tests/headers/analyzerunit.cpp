// Includes nothing of the library but the builders' and parsers' header.
#include <zpcore/message/analyzer.h>

#include "headerunits.h"

int analyzerUnitFunctions()
{
    using Builder = ZPModel::Message *(*)();
    using Parser = ZPModel::Parameters *(*)(ZPModel::Message *);
    const Builder builders[] = {&C2SMessage::User::logout, &C2SMessage::User::profile,
                                &C2SMessage::Connection::heartbeat, &C2SMessage::Wsus::getServer,
                                &C2SMessage::App::list, &C2SMessage::Software::categoryList,
                                &C2SMessage::Software::list};
    const Parser parsers[] = {&S2CMessage::User::profile, &S2CMessage::User::validate,
                              &S2CMessage::User::login, &S2CMessage::Connection::init,
                              &S2CMessage::Wsus::getWsusServer, &S2CMessage::AppCategory::list,
                              &S2CMessage::Software::categoryList, &S2CMessage::Software::list,
                              &S2CMessage::Software::categoryAndSoftwareList,
                              &S2CMessage::Exchange::exchangeBegin};
    ZPModel::Message *(*const exchange)(const QString &) = &C2SMessage::Exchange::exchangeBegin;
    int linked = exchange ? 1 : 0;
    for (Builder builder : builders)
        linked += builder ? 1 : 0;
    for (Parser parser : parsers)
        linked += parser ? 1 : 0;
    return linked;
}
