#ifndef ZPCORE_PLATFORM_HARDWARE_P_H
#define ZPCORE_PLATFORM_HARDWARE_P_H

// The hardware classes of ROOT\CIMV2 as WMI declares them, and their
// instances read from this machine's /proc and /sys. Knows nothing of COM:
// the WMI providers turn these rows into class objects.

#include "wintypes.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

namespace ZPPlatform {

// cimType is WMI's CIMTYPE number: 3 sint32, 8 string, 11 boolean, 17 uint8,
// 18 uint16, 19 uint32, 21 uint64, 101 datetime; arrays add 0x2000.
struct HardwareProperty
{
    QString name;
    int cimType;
};

struct HardwareClass
{
    QString name;
    // The key properties in the order __RELPATH names them.
    QStringList keys;
    // The non-system properties in the order GetNames lists them.
    QVector<HardwareProperty> properties;
};

// Win32_BIOS, Win32_Processor, Win32_DiskDrive, Win32_DisplayConfiguration,
// Win32_NetworkAdapter and Win32_PhysicalMemory.
ZPPLATFORM_EXPORT const QVector<HardwareClass> &hardwareClasses();

// One row per instance, values in the order of the class's properties. An
// invalid QVariant is a value this machine does not have. Strings and
// datetimes (DMTF text) are QString, uint64 is quint64, the smaller unsigned
// integers are uint, booleans bool. sysRoot is the folder that holds proc/ and
// sys/: "/" for this machine. An unknown class gives no rows.
ZPPLATFORM_EXPORT QVector<QVector<QVariant>> hardwareInstances(const QString &className,
                                                           const QString &sysRoot = QStringLiteral("/"));

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_HARDWARE_P_H
