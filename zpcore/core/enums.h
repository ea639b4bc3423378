/*
 * Fixes the numbers for client types, service control, login states and messages; the class holds
 * no data and only scopes plain enums, which convert to int implicitly.
 */
#ifndef ZPCORE_ENUMS_H
#define ZPCORE_ENUMS_H

#include <zpcore/zpcore_global.h>

#include <QtCore/QObject>

namespace ZPCore {

// The enumerations that cross classes.
class ZPCORE_EXPORT Enums
{
    Q_GADGET

public:
    enum ClientType {
        NormalClient = 1,
        WebClient = 2,
        UnknownClient = 3
    };

    // Values 1 to 7 equal the Win32 states SERVICE_STOPPED to SERVICE_PAUSED, so a dwCurrentState
    // can be cast directly; -1, 128 and 256 lie outside that range.
    enum ServiceStatus {
        ServiceNone = -1,
        ServiceStopped = 1,
        ServiceStartPending = 2,
        ServiceStopPending = 3,
        ServiceRunning = 4,
        ServiceContinuePending = 5,
        ServicePausePending = 6,
        ServicePaused = 7,
        ServiceInstalled = 128,
        ServiceUninstalled = 256
    };

    // Each success is even and its failure the next odd number; 0 is a success, so test by name.
    enum ServiceOperationStatus {
        InstallSucceeded = 0,
        InstallFailed = 1,
        StartSucceeded = 2,
        StartFailed = 3,
        StopSucceeded = 4,
        StopFailed = 5
    };

    enum UserLoginState {
        UserNotLogged = 0,
        UserLogging = 1,
        UserLogged = 2
    };

    enum C2SMessageType {
        C2SUserLogout = 2003,
        C2SUserProfile = 2005,
        C2SUserClientInfo = 2010,
        C2SUserValidate = 2011,
        C2SUserLogin = 2012,
        C2SUserValidateEx = 2013,
        C2SUserLoginEx = 2014,
        C2SUserValidateByToken = 2018,
        C2SUserVirtualLogin = 2019,
        C2SConnectionHeartbeat = 3001,
        C2SConnectionInit = 3002,
        C2SWsusGetServer = 4027,
        C2SAppList = 5001,
        C2SSoftwareCategoryList = 6005,
        C2SSoftwareList = 6006,
        C2SExchangeBegin = 7001
    };

    // A number alone does not tell the direction: 5001 is C2SAppList above but S2CAppCategoryList
    // here.
    enum S2CMessageType {
        S2CUserProfile = 2008,
        S2CUserValidate = 2015,
        S2CUserLogin = 2016,
        S2CConnectionInit = 3003,
        S2CWsusServer = 4024,
        S2CAppCategoryList = 5001,
        S2CSoftwareCategoryList = 6005,
        S2CSoftwareList = 6006,
        S2CExchangeBegin = 7001
    };
};

} // namespace ZPCore

// The macro specializes a Qt template, so it must stand outside the namespace.
Q_DECLARE_METATYPE(ZPCore::Enums::C2SMessageType)
Q_DECLARE_METATYPE(ZPCore::Enums::S2CMessageType)

#endif // ZPCORE_ENUMS_H
