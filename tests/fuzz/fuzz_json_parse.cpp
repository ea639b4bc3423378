// libFuzzer target: any text through the JSON reader, written back and read
// again, gives the same tree and the same text.

#include "jsontree.h"

#include <zpcore/core/json.h>

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The reader gives no NaN or infinity: a number it cannot read is 0.
bool allFinite(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
        return std::isfinite(value.toDouble());
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList()) {
            if (!allFinite(item))
                return false;
        }
        return true;
    case QMetaType::QVariantMap:
        for (const QVariant &item : value.toMap()) {
            if (!allFinite(item))
                return false;
        }
        return true;
    default:
        return true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QVariant first = ZPCore::Json::parse(text);
    if (!allFinite(first))
        std::abort();
    const QString written = ZPCore::Json::stringify(first);
    const QVariant second = ZPCore::Json::parse(written);
    if (!ZPFuzz::sameTree(first, second))
        std::abort();
    if (ZPCore::Json::stringify(second) != written)
        std::abort();
    return 0;
}
