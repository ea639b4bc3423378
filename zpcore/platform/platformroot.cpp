#include "platformroot.h"
#include "wintypes.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD errorCode)
{
    lastError = errorCode;
}

namespace ZPPlatform {

QString platformRoot()
{
    const QString fromEnvironment = qEnvironmentVariable("ZPCORE_PLATFORM_ROOT");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(QDir(fromEnvironment).absolutePath());

    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/zpcore/platform"));
}

QString platformPath(const QString &relativePath)
{
    const QString path = platformRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

} // namespace ZPPlatform
