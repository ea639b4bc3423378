// libFuzzer target: any bytes as one of the kernel's text files that the
// hardware classes read (processors, memory total, a disk's serial page, a
// display's modes, the BIOS's date and release). The first byte picks which.

#include "hardwarerows.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

struct Target
{
    const char *path;
    const char *className;
};

const Target targets[] = {
    {"proc/cpuinfo", "Win32_Processor"},
    {"proc/meminfo", "Win32_PhysicalMemory"},
    {"sys/block/sda/device/vpd_pg80", "Win32_DiskDrive"},
    {"sys/class/drm/card0-HDMI-A-1/modes", "Win32_DisplayConfiguration"},
    {"sys/class/dmi/id/bios_date", "Win32_BIOS"},
    {"sys/class/dmi/id/bios_release", "Win32_BIOS"},
    {"sys/class/net/eth0/address", "Win32_NetworkAdapter"},
};

void prepareTree()
{
    HardwareRows::writeFile(QStringLiteral("sys/block/sda/size"), "8\n");
    HardwareRows::writeFile(QStringLiteral("sys/class/drm/card0/device/uevent"), "DRIVER=i915\n");
    HardwareRows::writeFile(QStringLiteral("sys/class/drm/card0-HDMI-A-1/status"), "connected\n");
    HardwareRows::writeFile(QStringLiteral("sys/class/net/eth0/ifindex"), "2\n");
    HardwareRows::writeFile(QStringLiteral("sys/class/net/eth0/type"), "1\n");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool prepared = (prepareTree(), true);
    Q_UNUSED(prepared)
    if (size == 0)
        return 0;
    const Target &target = targets[data[0] % std::size(targets)];
    const QString path = QString::fromLatin1(target.path);
    HardwareRows::writeFile(path, QByteArray(reinterpret_cast<const char *>(data) + 1, int(size - 1)));
    HardwareRows::readAndCheck(QString::fromLatin1(target.className));
    // The next input meets the tree as it was prepared.
    QFile::remove(HardwareRows::tree().filePath(path));
    return 0;
}
