#ifndef ZPCORE_CONSTS_H
#define ZPCORE_CONSTS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QString>

namespace ZPCore {

// Built-in defaults: addresses used when the deployment gives none, the
// platform's program files and service, and the program title.
class ZPCORE_EXPORT Consts
{
public:
    static const QString messageServerHost;
    static const QString remoteUrl;
    static const QString mainSiteUrl;
    static const QString userSiteUrl;
    static const QString contentSiteUrl;
    static const QString zpServiceName;
    static const QString zpServiceFileName;
    static const QString zpServiceFilePath;
    static const QString zpMainFileName;
    static const QString zpUpdateFileName;
    static QString programName;
    static const int messageServerPort = 5386;
};

} // namespace ZPCore

#endif // ZPCORE_CONSTS_H
