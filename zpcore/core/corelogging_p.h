#ifndef ZPCORE_CORELOGGING_P_H
#define ZPCORE_CORELOGGING_P_H

#include <QtCore/QLoggingCategory>

namespace ZPCore {

// The cipher's diagnostics, "zpcore.crypt"; warnings and above are on by
// default.
Q_DECLARE_LOGGING_CATEGORY(lcCrypt)

} // namespace ZPCore

#endif // ZPCORE_CORELOGGING_P_H
