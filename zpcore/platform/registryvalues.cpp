/*
 * Turns a key's list of values into the bytes of its values file and back; bounds checks on
 * reading are left to walkValues.
 */
#include "registryvalues_p.h"

namespace ZPRegistry {

const QByteArray valuesMagic = QByteArrayLiteral("ZPREGV1\n");

QByteArray serializeValues(const QVector<Value> &values)
{
    QByteArray content = valuesMagic;
    for (const Value &value : values) {
        // ValueTable only marks a removed value, so that the indexes of later ones stay right;
        // here it drops out.
        if (value.removed)
            continue;
        char header[recordHeaderSize];
        qToLittleEndian<quint32>(quint32(value.name.size()), header);
        qToLittleEndian<quint32>(value.type, header + 4);
        qToLittleEndian<quint32>(quint32(value.data.size()), header + 8);
        content.append(header, recordHeaderSize);
        QByteArray name(value.name.size() * 2, Qt::Uninitialized);
        qToLittleEndian<quint16>(value.name.utf16(), value.name.size(), name.data());
        content.append(name);
        content.append(value.data);
    }
    return content;
}

LSTATUS parseValues(const QByteArray &content, QVector<Value> *values)
{
    // Values read before a damaged record stay in the list, even though the result is
    // ERROR_REGISTRY_CORRUPT.
    const bool valid = walkValues(content, [values](QStringView name, DWORD type, const char *data, DWORD size) {
        values->append({name.toString(), type, QByteArray(data, int(size))});
        return true;
    });
    return valid ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

} // namespace ZPRegistry
