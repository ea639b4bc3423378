// Includes nothing of the library but the builders' and parsers' header: it
// compiles only when the header declares each of them with its signature.
#include <zpcore/message/analyzer.h>

namespace {

using Builder = ZPModel::Message *(*)();
using Parser = ZPModel::Parameters *(*)(ZPModel::Message *);

[[maybe_unused]] constexpr Builder builders[] = {
    &C2SMessage::User::logout, &C2SMessage::User::profile, &C2SMessage::Connection::heartbeat,
    &C2SMessage::Wsus::getServer, &C2SMessage::App::list, &C2SMessage::Software::categoryList,
    &C2SMessage::Software::list};
[[maybe_unused]] constexpr Parser parsers[] = {
    &S2CMessage::User::profile, &S2CMessage::User::validate, &S2CMessage::User::login,
    &S2CMessage::Connection::init, &S2CMessage::Wsus::getWsusServer, &S2CMessage::AppCategory::list,
    &S2CMessage::Software::categoryList, &S2CMessage::Software::list,
    &S2CMessage::Software::categoryAndSoftwareList, &S2CMessage::Exchange::exchangeBegin};
[[maybe_unused]] constexpr ZPModel::Message *(*exchange)(const QString &) = &C2SMessage::Exchange::exchangeBegin;

} // namespace
