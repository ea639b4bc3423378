// Started by the inventory tests inside namespaces of their own: reports the
// computer identity as the library sees that network namespace's interfaces,
// or with "hardware" the inventory as it sees the /sys mounted there ("mta"
// after it: from a thread whose COM runs multi-threaded). One "key=value"
// line each.

#include <zpcore/core/commonfunc.h>
#include <zpcore/platform/com.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

using ZPCore::CommonFunc;

namespace {

void reportHardware(QTextStream &out)
{
    const CommonFunc::BiosInfo bios = CommonFunc::getBiosInfo();
    out << "bios=" << QStringList{bios.serialNumber, bios.smbiosBiosVersion, bios.manufacturer, bios.name}.join('|')
        << '\n';
    for (const CommonFunc::GpuInfo &gpu : CommonFunc::getGpuInfo())
        out << "gpu=" << gpu.caption << '|' << gpu.description << '\n';
    for (const CommonFunc::PhysicalMemory &module : CommonFunc::getPhysicalMemoryInfo())
        out << "memory=" << module.serialNumber << '|' << module.manufacturer << '|' << module.capacity << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("hardware")) {
        const bool multiThreaded = arguments.value(1) == QLatin1String("mta");
        if (multiThreaded && FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return 1;
        reportHardware(out);
        if (multiThreaded)
            CoUninitialize();
        return 0;
    }
    const QString computerId = CommonFunc::getComputerId();
    out << "allMac=" << CommonFunc::getAllMac() << '\n'
        << "macAddress=" << QString::number(CommonFunc::getMacAddress(), 16) << '\n'
        << "computerId=" << (computerId.isNull() ? QStringLiteral("(null)") : computerId) << '\n'
        << "hostIpAddress=" << CommonFunc::getHostIpAddress() << '\n';
    return 0;
}
