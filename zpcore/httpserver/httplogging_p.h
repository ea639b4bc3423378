#ifndef ZPCORE_HTTPLOGGING_P_H
#define ZPCORE_HTTPLOGGING_P_H

#include <QtCore/QLoggingCategory>

// The HTTP server front's diagnostics, "zpcore.http"; warnings and above are
// on by default.
Q_DECLARE_LOGGING_CATEGORY(lcHttp)

#endif // ZPCORE_HTTPLOGGING_P_H
