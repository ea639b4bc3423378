#include "consts.h"
#include "commonfunc.h"

namespace ZPCore {

// Defined in load order. The server defaults point at this machine: a
// deployment names its servers in the license store.
const QString Consts::messageServerHost = QStringLiteral("127.0.0.1");
const QString Consts::remoteUrl = QStringLiteral("http://127.0.0.1:8080");
const QString Consts::mainSiteUrl = QStringLiteral("http://%1.%1.zepharo.com");
const QString Consts::userSiteUrl = QStringLiteral("http://%1.user.%1.zepharo.com");
const QString Consts::contentSiteUrl = QStringLiteral("http://content.zepharo.com");
const QString Consts::zpServiceName = QStringLiteral("Zepharo Service(v3)");
const QString Consts::zpServiceFileName = QStringLiteral("zpservice.exe");
const QString Consts::zpServiceFilePath = CommonFunc::currentPath() + QStringLiteral("/zpservice.exe");
const QString Consts::zpMainFileName = CommonFunc::currentPath() + QStringLiteral("/main.exe");
const QString Consts::zpUpdateFileName = CommonFunc::currentPath() + QStringLiteral("/update.exe");
QString Consts::programName = QStringLiteral("Zepharo v3.0.8.2");

// The port's value stays in the header; this definition lets callers bind it
// to a reference (std::max, QCOMPARE) without a link error.
const int Consts::messageServerPort;

} // namespace ZPCore
