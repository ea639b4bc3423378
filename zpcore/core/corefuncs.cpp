/*
 * Turns one INI setting into a client type while the library's statics are initialized; the getter
 * then returns that stored number without reading the file again.
 */
#include "corefuncs.h"
#include "commonfunc.h"

#include <QtCore/QSettings>

namespace ZPCore {

namespace {

int readClientType()
{
    const QSettings settings(CommonFunc::currentPath() + QStringLiteral("/ClientType"), QSettings::IniFormat);
    const QString type = settings.value(QStringLiteral("main/type"), QString()).toString();
    if (type.compare(QLatin1String("normal_type"), Qt::CaseInsensitive) == 0)
        return Enums::NormalClient;
    if (type.compare(QLatin1String("web_type"), Qt::CaseInsensitive) == 0)
        return Enums::WebClient;
    // A missing file or key ends here too, as does any unlisted text.
    return Enums::UnknownClient;
}

} // namespace

int CoreFuncs::clientType = readClientType();

Enums::ClientType CoreFuncs::GetClientType()
{
    return Enums::ClientType(clientType);
}

} // namespace ZPCore
