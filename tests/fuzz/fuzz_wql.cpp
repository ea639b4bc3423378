// WQL queries and WMI object paths as a program or a user may write them.
// The first byte picks the reader: a query (then evaluated against a row of
// every kind of value), an object path, or a LIKE pattern and a text split
// at the first zero byte.

#include <zpcore/platform/wql_p.h>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

using namespace ZPPlatform::Wql;

namespace {

QVariant rowValue(const QString &name)
{
    switch (name.size() % 6) {
    case 0:
        return QStringLiteral("Value_%1").arg(name);
    case 1:
        return uint(name.size());
    case 2:
        return qlonglong(-name.size());
    case 3:
        return name.size() % 2 == 0;
    case 4:
        return 2.5;
    default:
        return QVariant();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0: {
        Query query;
        if (parseQuery(QString::fromUtf8(bytes), &query) == ParseResult::Parsed) {
            if (query.className.isEmpty())
                __builtin_trap();
            if (query.where)
                matches(*query.where, rowValue);
        }
        break;
    }
    case 1: {
        ObjectPath path;
        QString prefix;
        if (parseObjectPath(QString::fromUtf8(bytes), &path, &prefix)
            && (path.className.isEmpty() || (path.singleValue && path.keys.size() != 1)))
            __builtin_trap();
        break;
    }
    default: {
        const int split = bytes.indexOf('\0');
        const QString pattern = QString::fromUtf8(bytes.left(split < 0 ? bytes.size() : split));
        const QString text = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
        // A lone % matches every text.
        if (!like(text, QStringLiteral("%")))
            __builtin_trap();
        like(text, pattern);
        break;
    }
    }
    return 0;
}
