// libFuzzer target: any bytes as the firmware's SMBIOS table (the memory
// modules) or as its entry point (the BIOS's SMBIOS version). The first byte
// picks which.

#include "hardwarerows.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray content(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    if (data[0] & 1) {
        HardwareRows::writeFile(QStringLiteral("sys/firmware/dmi/tables/smbios_entry_point"), content);
        HardwareRows::readAndCheck(QStringLiteral("Win32_BIOS"));
    } else {
        HardwareRows::writeFile(QStringLiteral("sys/firmware/dmi/tables/DMI"), content);
        HardwareRows::readAndCheck(QStringLiteral("Win32_PhysicalMemory"));
    }
    return 0;
}
