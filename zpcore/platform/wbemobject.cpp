// WMI's objects: the system properties, class objects and instances, call results and enumerators.

#include "wbem_p.h"

#include <algorithm>

namespace ZPPlatform {
namespace Wbem {

// Presents definitions and rows to callers as WMI objects. A ClassObject pairs a shared ClassDef
// with a row of its own; Get and Put look a name up first among the system properties, which are
// computed on request, and then among the properties its projection shows. Enumerator::Next wraps
// waiting rows into such objects batch by batch, and finish pairs a status with a call result.
// This table and SystemProperty must keep the same order, because the index systemIndexOf finds
// here is what systemValue switches on.
const PropertyDef systemProperties[] = {
    {QStringLiteral("__GENUS"), CIM_SINT32},
    {QStringLiteral("__CLASS"), CIM_STRING},
    {QStringLiteral("__SUPERCLASS"), CIM_STRING},
    {QStringLiteral("__DYNASTY"), CIM_STRING},
    {QStringLiteral("__RELPATH"), CIM_STRING},
    {QStringLiteral("__PROPERTY_COUNT"), CIM_SINT32},
    {QStringLiteral("__DERIVATION"), CIM_STRING | CIM_FLAG_ARRAY},
    {QStringLiteral("__SERVER"), CIM_STRING},
    {QStringLiteral("__NAMESPACE"), CIM_STRING},
    {QStringLiteral("__PATH"), CIM_STRING},
};

namespace {

enum SystemProperty { Genus, Class, Superclass, Dynasty, Relpath, PropertyCount, Derivation, Server, Namespace, Path };

constexpr int systemPropertyCount = int(sizeof systemProperties / sizeof systemProperties[0]);

QString keyText(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return value.toString();
    QString escaped = value.toString();
    // Backslashes go first; otherwise the ones added in front of quotes would be doubled too.
    // BOX\ann becomes "BOX\\ann" with its quotes, while values that are no strings stay bare.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// "Class.Key=value,...", or null while a key has no value.
QVariant relativePath(const ClassDef &definition, const Row &values)
{
    QStringList parts;
    for (const QString &key : definition.keys) {
        const QVariant value = values.value(definition.indexOf(key));
        if (!value.isValid())
            return QVariant();
        parts.append(key + QLatin1Char('=') + keyText(value));
    }
    // Without keys nothing would tell one instance from another, so there is no path.
    if (parts.isEmpty())
        return QVariant();
    // Process 42 gives Win32_Process.Handle="42"; the number is quoted because Handle is a string
    // property.
    return QString(definition.name + QLatin1Char('.') + parts.join(QLatin1Char(',')));
}

// Holds the outcome of a call that has already ended, so GetCallStatus answers at once and ignores
// its timeout. Its return value speaks for the query itself; the outcome of the call goes to
// plStatus.
class CallResult final : public ComObject<IWbemCallResult>
{
public:
    explicit CallResult(HRESULT status) : m_status(status) {}

    HRESULT GetCallStatus(LONG, LONG *plStatus) override
    {
        if (!plStatus)
            return WBEM_E_INVALID_PARAMETER;
        *plStatus = m_status;
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemCallResult; }

private:
    HRESULT m_status;
};

} // namespace

int systemIndexOf(const QString &name)
{
    for (int i = 0; i < systemPropertyCount; ++i) {
        if (systemProperties[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant systemValue(int which, const ClassDef &definition, const Row &values, const Origin &origin)
{
    // Built only for the two properties that show it.
    const auto relpath = [&] {
        return origin.isClass ? QVariant(definition.name) : relativePath(definition, values);
    };
    // A projected object, one with chosen properties, loses its superclass, dynasty, server,
    // namespace and path, which become null. __RELPATH remains as long as the keys are among the
    // chosen ones.
    const bool full = !origin.projected;
    switch (which) {
    case Genus:
        return origin.isClass ? 1 : 2;
    case Class:
        return definition.name;
    case Superclass:
        return full && !definition.derivation.isEmpty() ? QVariant(definition.derivation.first()) : QVariant();
    case Dynasty:
        if (!full)
            return QVariant();
        // A class without ancestors is its own dynasty, though its __SUPERCLASS is null.
        return definition.derivation.isEmpty() ? definition.name : definition.derivation.last();
    case Relpath:
        return relpath();
    case PropertyCount:
        return origin.propertyCount;
    case Derivation:
        // Where there is nothing to show this is an empty array, not null, unlike the other
        // properties that a projection removes.
        return full ? QVariant(QVariantList(definition.derivation.cbegin(), definition.derivation.cend()))
                    : QVariant(QVariantList());
    case Server:
        return origin.stored && full ? QVariant(serverName()) : QVariant();
    case Namespace:
        return origin.stored && full ? QVariant(namespaceName) : QVariant();
    case Path: {
        // Objects from SpawnInstance and method signatures are created as not stored, so they have
        // no place in a namespace yet.
        if (!origin.stored || !full)
            return QVariant();
        const QVariant path = relpath();
        if (!path.isValid())
            return QVariant();
        // A full path looks like \\BOX\root\cimv2:Win32_Process.Handle="42".
        return QString(QLatin1String("\\\\") + serverName() + QLatin1Char('\\') + namespaceName + QLatin1Char(':')
                       + path.toString());
    }
    default:
        return QVariant();
    }
}

// An empty shown means that every property is visible. Otherwise it holds a flag for each property
// in definition order and must not be longer than the property list, since its indices are used on
// the row.
ClassObject::ClassObject(ClassDefPtr definition, bool isClass, Row values, bool stored, QVector<bool> shown)
    : m_definition(std::move(definition)), m_values(std::move(values)), m_shown(std::move(shown))
{
    // SpawnInstance and GetMethod pass an empty row; padding it with nulls makes every index from
    // the definition valid in m_values.
    m_values.resize(m_definition->properties.size());
    // A chosen property's absence shows: keys left out leave no path.
    for (int i = 0; i < m_shown.size(); ++i) {
        if (!m_shown.at(i))
            m_values[i] = QVariant();
    }
    m_origin.isClass = isClass;
    m_origin.stored = stored;
    m_origin.projected = !m_shown.isEmpty();
    // With shown as true, false, true the count is 2.
    m_origin.propertyCount = m_origin.projected ? int(std::count(m_shown.cbegin(), m_shown.cend(), true))
                                                : m_definition->properties.size();
}

// Each out pointer may be null when the caller does not want that part. A name in the system table
// is answered from there, before the class's own properties are searched.
HRESULT ClassObject::Get(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE *pType, LONG *plFlavor)
{
    if (!wszName)
        return WBEM_E_INVALID_PARAMETER;
    const QString name = fromWide(wszName);
    const int system = systemIndexOf(name);
    QVariant value;
    CIMTYPE type;
    if (system >= 0) {
        value = systemValue(system, *m_definition, m_values, m_origin);
        type = systemProperties[system].type;
    } else {
        const int index = visibleIndexOf(name);
        if (index < 0)
            return WBEM_E_NOT_FOUND;
        value = m_values.at(index);
        type = m_definition->properties.at(index).type;
    }
    if (pVal)
        toVariant(value, type, pVal);
    if (pType)
        *pType = type;
    if (plFlavor)
        *plFlavor = system >= 0 ? flavorOriginSystem : 0;
    return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::Put(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE Type)
{
    if (!wszName)
        return WBEM_E_INVALID_PARAMETER;
    const QString name = fromWide(wszName);
    if (systemIndexOf(name) >= 0)
        return WBEM_E_READ_ONLY;
    const int index = visibleIndexOf(name);
    if (index < 0)
        return WBEM_E_NOT_FOUND;
    const CIMTYPE type = m_definition->properties.at(index).type;
    // Type 0 leaves the type to the definition; any other value has to equal the declared type,
    // array flag included.
    if (Type != 0 && Type != type)
        return WBEM_E_TYPE_MISMATCH;
    QVariant value;
    // Converted into a local first, so a value that does not fit leaves the old one in place. A
    // null pVal or a VT_NULL succeeds and clears the property.
    const HRESULT converted = fromVariant(pVal, type, &value);
    if (FAILED(converted))
        return converted;
    m_values[index] = value;
    return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT *, SAFEARRAY **pNames)
{
    if (!pNames)
        return WBEM_E_INVALID_PARAMETER;
    const LONG condition = lFlags & 0x3;
    // A qualifier name must be given exactly when the condition is not WBEM_FLAG_ALWAYS; both a
    // name without a condition and a condition without a name are refused.
    if ((condition == WBEM_FLAG_ALWAYS) != (wszQualifierName == nullptr))
        return WBEM_E_INVALID_PARAMETER;
    const LONG origin = lFlags & 0x70;
    QStringList names;
    if (origin == 0 || origin == WBEM_FLAG_SYSTEM_ONLY) {
        // System properties are treated as having no qualifiers, so they appear only in an
        // unconditional listing and not among keys or references.
        if (condition == WBEM_FLAG_ALWAYS && !(lFlags & (WBEM_FLAG_KEYS_ONLY | WBEM_FLAG_REFS_ONLY))) {
            for (const PropertyDef &property : systemProperties)
                names.append(property.name);
        }
    }
    if (origin != WBEM_FLAG_SYSTEM_ONLY && origin != WBEM_FLAG_PROPAGATED_ONLY && !(lFlags & WBEM_FLAG_REFS_ONLY)) {
        // The one qualifier this layer knows is "key".
        const bool keyQualifier = wszQualifierName
            && fromWide(wszQualifierName).compare(QLatin1String("key"), Qt::CaseInsensitive) == 0;
        for (int i = 0; i < m_definition->properties.size(); ++i) {
            if (!m_shown.isEmpty() && !m_shown.at(i))
                continue;
            const QString &name = m_definition->properties.at(i).name;
            const bool isKey = m_definition->keys.contains(name, Qt::CaseInsensitive);
            if ((lFlags & WBEM_FLAG_KEYS_ONLY) && !isKey)
                continue;
            // For Win32_Process, "key" with ONLY_IF_TRUE gives just Handle. Another qualifier
            // gives no names here, and with ONLY_IF_FALSE it gives all visible ones.
            if (condition == WBEM_FLAG_ONLY_IF_TRUE && !(keyQualifier && isKey))
                continue;
            if (condition == WBEM_FLAG_ONLY_IF_FALSE && keyQualifier && isKey)
                continue;
            names.append(name);
        }
    }
    // No matching name still gives an array, of length zero. The strings are written straight into
    // its data and belong to the array from then on, so destroying it frees them.
    SAFEARRAY *array = SafeArrayCreateVector(VT_BSTR, 0, ULONG(names.size()));
    if (!array)
        return WBEM_E_OUT_OF_MEMORY;
    for (int i = 0; i < names.size(); ++i)
        static_cast<BSTR *>(array->pvData)[i] = toBstr(names.at(i));
    *pNames = array;
    return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::GetMethod(LPCWSTR wszName, LONG, IWbemClassObject **ppInSignature,
                                IWbemClassObject **ppOutSignature)
{
    if (!wszName)
        return WBEM_E_INVALID_PARAMETER;
    const MethodDef *method = m_definition->method(fromWide(wszName));
    if (!method)
        return WBEM_E_NOT_FOUND;
    // Signatures are class objects, so a caller can spawn an instance of the input one and fill it
    // in. A method without inputs, such as GetOwner, gives null. The output definition must exist,
    // because the constructor reads through it.
    if (ppInSignature)
        *ppInSignature = method->in ? new ClassObject(method->in, true, {}, false) : nullptr;
    if (ppOutSignature)
        *ppOutSignature = new ClassObject(method->out, true, {}, false);
    return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::SpawnInstance(LONG, IWbemClassObject **ppNewInstance)
{
    if (!ppNewInstance)
        return WBEM_E_INVALID_PARAMETER;
    *ppNewInstance = nullptr;
    // Only a class object can spawn. The new instance shares the definition and starts with every
    // property null.
    if (!m_origin.isClass)
        return WBEM_E_INVALID_OPERATION;
    *ppNewInstance = new ClassObject(m_definition, false, {}, false);
    return WBEM_S_NO_ERROR;
}

// A property hidden by the projection gives -1 just like an unknown one, so Get and Put report
// both as not found.
int ClassObject::visibleIndexOf(const QString &name) const
{
    const int index = m_definition->indexOf(name);
    return index >= 0 && (m_shown.isEmpty() || m_shown.at(index)) ? index : -1;
}

HRESULT finish(HRESULT status, IWbemCallResult **ppCallResult)
{
    // A failed call gets a null result object; its status reaches the caller through the return
    // value alone.
    if (ppCallResult)
        *ppCallResult = SUCCEEDED(status) ? new CallResult(status) : nullptr;
    return status;
}

HRESULT Enumerator::Next(LONG lTimeout, ULONG uCount, IWbemClassObject **apObjects, ULONG *puReturned)
{
    // The timeout is checked but not otherwise used, because the rows are already in memory and
    // there is nothing to wait for.
    if (!apObjects || !puReturned || uCount == 0 || (lTimeout < 0 && lTimeout != WBEM_INFINITE))
        return WBEM_E_INVALID_PARAMETER;
    ULONG returned = 0;
    while (returned < uCount && m_next < m_rows.size()) {
        apObjects[returned++] = new ClassObject(m_definition, false, m_rows.at(m_next), true, m_shown);
        // Forward only: a row handed out is not kept.
        m_rows[m_next++] = Row();
    }
    *puReturned = returned;
    // With 5 rows and uCount 3 the first call returns 3 objects and WBEM_S_NO_ERROR, the second 2
    // and WBEM_S_FALSE, the third none and WBEM_S_FALSE.
    return returned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

} // namespace Wbem
} // namespace ZPPlatform
