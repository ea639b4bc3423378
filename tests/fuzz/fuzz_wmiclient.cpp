// libFuzzer target: any text as a WQL query through the WMI client: query,
// every reader, scalar and single. A refused query gives no result set;
// every result set reads whole, and every object and string is given back.

#include <zpcore/core/wmi.h>
#include <zpcore/core/wmiobject.h>

#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString wql = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    {
        ZPCore::Wmi wmi;
        if (!wmi.connect(QStringLiteral("ROOT\\CIMV2")))
            std::abort();
        const std::unique_ptr<ZPCore::WmiObject> result(wmi.query(wql));
        if (result) {
            const QList<QVariantMap> maps = result->reader(false, false);
            if (maps.size() != result->objects().size())
                std::abort();
            if (result->reader(true, true).size() != qMin(maps.size(), 1))
                std::abort();
            result->scalar();
            result->single();
        }
    }
    if (ZPPlatform::comLiveObjects() != 0 || ZPPlatform::comLiveAllocations() != 0)
        std::abort();
    return 0;
}
