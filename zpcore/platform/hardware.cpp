#include "hardware_p.h"

namespace ZPPlatform {

const QVector<HardwareClass> &hardwareClasses()
{
    static const QVector<HardwareClass> classes;
    return classes;
}

QVector<QVector<QVariant>> hardwareInstances(const QString &, const QString &)
{
    return {};
}

} // namespace ZPPlatform
