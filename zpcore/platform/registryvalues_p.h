#ifndef ZPCORE_PLATFORM_REGISTRYVALUES_P_H
#define ZPCORE_PLATFORM_REGISTRYVALUES_P_H

// The values file of a registry key: a magic line, then one record a value
// (name length in UTF-16 units, type and data size, little-endian 32-bit
// each; the name in UTF-16LE; the data).

#include "registry.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

namespace ZPRegistry {

const int maxValueNameLength = 16383;
extern const QByteArray valuesMagic;
const int recordHeaderSize = 12;

struct Value
{
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
    bool removed = false;
};

// A key's values in the order they were first written, found by name
// without case.
class ValueTable
{
public:
    explicit ValueTable(QVector<Value> values)
        : m_values(std::move(values))
    {
        // A damaged file may name a value twice: the first one is found.
        for (int i = m_values.size() - 1; i >= 0; --i)
            m_index.insert(m_values.at(i).name.toCaseFolded(), i);
    }

    const QVector<Value> &values() const { return m_values; }

    Value *find(const QString &name)
    {
        const auto found = m_index.constFind(name.toCaseFolded());
        return found == m_index.cend() ? nullptr : &m_values[*found];
    }

    void set(const QString &name, DWORD type, const QByteArray &data)
    {
        if (Value *value = find(name)) {
            value->type = type;
            value->data = data;
            return;
        }
        m_index.insert(name.toCaseFolded(), m_values.size());
        m_values.append({name, type, data});
    }

    void remove(Value *value)
    {
        m_index.remove(value->name.toCaseFolded());
        value->removed = true;
    }

private:
    QVector<Value> m_values;
    QHash<QString, int> m_index;
};

// Walks the records of a values file; visit returns false to stop.
template <typename Visit>
bool walkValues(const QByteArray &content, Visit visit)
{
    if (content.isEmpty())
        return true;
    if (!content.startsWith(valuesMagic))
        return false;
    const char *data = content.constData();
    qint64 offset = valuesMagic.size();
    const qint64 end = content.size();
    while (offset < end) {
        if (end - offset < recordHeaderSize)
            return false;
        const quint32 nameUnits = qFromLittleEndian<quint32>(data + offset);
        const quint32 type = qFromLittleEndian<quint32>(data + offset + 4);
        const quint32 dataSize = qFromLittleEndian<quint32>(data + offset + 8);
        offset += recordHeaderSize;
        if (nameUnits > quint32(maxValueNameLength) || qint64(nameUnits) * 2 + dataSize > end - offset)
            return false;
        const QStringView name(reinterpret_cast<const char16_t *>(data + offset), qsizetype(nameUnits));
        offset += qint64(nameUnits) * 2;
        if (!visit(name, DWORD(type), data + offset, DWORD(dataSize)))
            return true;
        offset += dataSize;
    }
    return true;
}

QByteArray serializeValues(const QVector<Value> &values);
LSTATUS parseValues(const QByteArray &content, QVector<Value> *values);

} // namespace ZPRegistry

#endif // ZPCORE_PLATFORM_REGISTRYVALUES_P_H
