// libFuzzer target: a value tree built from the input's bytes, written as
// JSON and read back, gives the tree the writer was given (nulls and
// non-finite numbers as null, hashes and string lists as maps and lists).

#include "jsontree.h"

#include <zpcore/core/json.h>

#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class TreeBuilder
{
public:
    TreeBuilder(const std::uint8_t *data, std::size_t size) : m_data(data), m_end(data + size) {}

    QVariant value(int depth)
    {
        switch (byte() % (depth < 16 ? 13 : 9)) {
        case 0: return QVariant();
        case 1: return bool(byte() & 1);
        case 2: return qint32(bits(4));
        case 3: return qlonglong(bits(8));
        case 4: {
            const quint64 raw = bits(8);
            double number;
            std::memcpy(&number, &raw, sizeof number);
            return number;
        }
        case 5: return text();
        case 6: return QString();
        case 7: return quint32(bits(4));
        // Above the 64-bit signed range the reader gives 0 by design.
        case 8: return qulonglong(bits(8) >> 1);
        case 9: {
            QVariantList list;
            for (int count = byte() % 8; count > 0; --count)
                list.append(value(depth + 1));
            return list;
        }
        case 10: {
            QVariantMap map;
            for (int count = byte() % 8; count > 0; --count)
                map.insert(text(), value(depth + 1));
            return map;
        }
        case 11: {
            QVariantHash hash;
            for (int count = byte() % 8; count > 0; --count)
                hash.insert(text(), value(depth + 1));
            return hash;
        }
        default: {
            QStringList list;
            for (int count = byte() % 8; count > 0; --count)
                list.append(byte() & 1 ? text() : QString());
            return list;
        }
        }
    }

private:
    std::uint8_t byte() { return m_data < m_end ? *m_data++ : 0; }

    quint64 bits(int bytes)
    {
        quint64 result = 0;
        for (int i = 0; i < bytes; ++i)
            result = result << 8 | byte();
        return result;
    }

    // Any UTF-16 code units, lone surrogates and control characters included.
    QString text()
    {
        QString result(QLatin1String(""));
        for (int length = byte() % 16; length > 0; --length)
            result.append(QChar(ushort(bits(2))));
        return result;
    }

    const std::uint8_t *m_data;
    const std::uint8_t *m_end;
};

// What the reader is to give for a value the writer was given.
QVariant expected(const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    switch (value.userType()) {
    case QMetaType::Double:
        return std::isfinite(value.toDouble()) ? value : QVariant();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::QString:
        return QString(QLatin1String("")) + value.toString();
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString &item : value.toStringList())
            list.append(QString(QLatin1String("")) + item);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        for (const QVariant &item : value.toList())
            list.append(expected(item));
        return list;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
            map.insert(it.key(), expected(it.value()));
        return map;
    }
    default:
        return value;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TreeBuilder builder(data, size);
    const QVariant tree = builder.value(0);
    const QString written = ZPCore::Json::stringify(tree);
    const QVariant back = ZPCore::Json::parse(written);
    const QVariant wanted = expected(tree);
    if (!ZPFuzz::sameTree(wanted, back))
        std::abort();
    // Hashes are written in their own order, maps in key order.
    if (ZPCore::Json::stringify(back) != ZPCore::Json::stringify(wanted))
        std::abort();
    return 0;
}
