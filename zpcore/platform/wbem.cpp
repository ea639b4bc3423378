#include "wbem.h"
#include "com_p.h"
#include "hardware_p.h"
#include "platformroot.h"
#include "process.h"
#include "wql_p.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLockFile>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>

const CLSID CLSID_WbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
const IID IID_IEnumWbemClassObject = {0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_IWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID IID_IWbemCallResult = {0x44ACA675, 0xE8FC, 0x11D0, {0xA0, 0x7C, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};

namespace ZPPlatform {

namespace {

// RPC_S_SERVER_UNAVAILABLE as an HRESULT: another computer is never reachable here.
constexpr HRESULT serverUnavailable = static_cast<HRESULT>(0x800706BAL);
constexpr HRESULT invalidObject = static_cast<HRESULT>(0x8004100FL);
constexpr LONG flavorOriginSystem = 0x40;

using Row = QVector<QVariant>;

struct PropertyDef
{
    QString name;
    CIMTYPE type;
};

struct ClassDef;
using ClassDefPtr = std::shared_ptr<const ClassDef>;

struct MethodDef
{
    QString name;
    bool isStatic;
    ClassDefPtr in; // null for a method without input parameters
    ClassDefPtr out;
};

struct ClassDef
{
    QString name;
    QStringList derivation; // superclass first
    QStringList keys;
    QVector<PropertyDef> properties;
    QVector<MethodDef> methods;

    std::function<QVector<Row>()> instances;
    // Stores an instance; a class without it is read-only.
    std::function<HRESULT(const Row &, LONG)> store;
    // Runs a method on an instance (null for a static method); fills the output row.
    std::function<HRESULT(const MethodDef &, const Row *, const Row &, Row *)> invoke;

    int indexOf(const QString &property) const
    {
        for (int i = 0; i < properties.size(); ++i) {
            if (properties.at(i).name.compare(property, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    const MethodDef *method(const QString &methodName) const
    {
        for (const MethodDef &candidate : methods) {
            if (candidate.name.compare(methodName, Qt::CaseInsensitive) == 0)
                return &candidate;
        }
        return nullptr;
    }
};

// ---- Names, strings, values ------------------------------------------------

QString fromBstr(const OLECHAR *text)
{
    return text ? QString::fromWCharArray(text, int(SysStringLen(const_cast<BSTR>(text)))) : QString();
}

QString fromWide(LPCWSTR text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

BSTR toBstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    return SysAllocStringLen(wide.c_str(), UINT(wide.size()));
}

QString serverName()
{
    return QSysInfo::machineHostName().toUpper();
}

const QString namespaceName = QStringLiteral("root\\cimv2");

// "ROOT\CIMV2", "\\.\root\cimv2", "//server/root/cimv2" name this machine's namespace.
HRESULT checkNamespace(QString resource)
{
    resource.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (resource.startsWith(QLatin1String("\\\\"))) {
        const int end = resource.indexOf(QLatin1Char('\\'), 2);
        const QString server = resource.mid(2, end < 0 ? -1 : end - 2);
        if (server != QLatin1String(".") && server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
            && server.compare(serverName(), Qt::CaseInsensitive) != 0)
            return serverUnavailable;
        resource = end < 0 ? QString() : resource.mid(end + 1);
    }
    return resource.compare(namespaceName, Qt::CaseInsensitive) == 0 ? WBEM_S_NO_ERROR : WBEM_E_INVALID_NAMESPACE;
}

CIMTYPE baseType(CIMTYPE type)
{
    return type & ~CIM_FLAG_ARRAY;
}

bool isStringType(CIMTYPE base)
{
    return base == CIM_STRING || base == CIM_DATETIME || base == CIM_REFERENCE;
}

bool isIntegerType(CIMTYPE base)
{
    switch (base) {
    case CIM_SINT8:
    case CIM_UINT8:
    case CIM_SINT16:
    case CIM_UINT16:
    case CIM_SINT32:
    case CIM_UINT32:
    case CIM_SINT64:
    case CIM_UINT64:
    case CIM_CHAR16:
        return true;
    default:
        return false;
    }
}

// How WMI hands a property of this type out in a VARIANT.
VARTYPE variantTypeOf(CIMTYPE base)
{
    switch (base) {
    case CIM_SINT8:
    case CIM_SINT16:
    case CIM_CHAR16:
        return VT_I2;
    case CIM_UINT8:
        return VT_UI1;
    case CIM_UINT16:
    case CIM_SINT32:
    case CIM_UINT32:
        return VT_I4;
    case CIM_REAL32:
        return VT_R4;
    case CIM_REAL64:
        return VT_R8;
    case CIM_BOOLEAN:
        return VT_BOOL;
    default:
        return VT_BSTR;
    }
}

// The range an integer type takes; uint32 also takes the negative VT_I4
// values that WMI itself hands out for numbers above 2^31.
bool integerRange(CIMTYPE base, long double *low, long double *high)
{
    switch (base) {
    case CIM_SINT8:
        *low = -128, *high = 127;
        return true;
    case CIM_UINT8:
        *low = 0, *high = 255;
        return true;
    case CIM_SINT16:
    case CIM_CHAR16:
        *low = -32768, *high = 32767;
        return true;
    case CIM_UINT16:
        *low = 0, *high = 65535;
        return true;
    case CIM_SINT32:
        *low = std::numeric_limits<qint32>::min(), *high = std::numeric_limits<qint32>::max();
        return true;
    case CIM_UINT32:
        *low = std::numeric_limits<qint32>::min(), *high = std::numeric_limits<quint32>::max();
        return true;
    case CIM_SINT64:
        *low = std::numeric_limits<qint64>::min(), *high = std::numeric_limits<qint64>::max();
        return true;
    case CIM_UINT64:
        *low = 0, *high = std::numeric_limits<quint64>::max();
        return true;
    default:
        return false;
    }
}

// A scalar in the one Qt type each CIM type is kept as; invalid when it does not fit.
QVariant canonicalScalar(const QVariant &value, CIMTYPE base)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    const int type = value.userType();
    if (isStringType(base))
        return type == QMetaType::QString ? value : QVariant();
    if (base == CIM_BOOLEAN) {
        if (type == QMetaType::Bool)
            return value;
        return type == QMetaType::QString ? QVariant() : QVariant(value.toLongLong() != 0);
    }
    if (base == CIM_REAL32 || base == CIM_REAL64) {
        bool ok = false;
        const double number = type == QMetaType::QString ? 0 : value.toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    long double low;
    long double high;
    if (!integerRange(base, &low, &high) || type == QMetaType::Bool || type == QMetaType::Double
        || type == QMetaType::Float)
        return QVariant();
    // 64-bit numbers travel as text.
    if (type == QMetaType::QString && base != CIM_SINT64 && base != CIM_UINT64)
        return QVariant();
    bool ok = false;
    long double number;
    if (type == QMetaType::ULongLong || type == QMetaType::UInt || type == QMetaType::ULong
        || type == QMetaType::UShort || type == QMetaType::UChar || base == CIM_UINT64)
        number = static_cast<long double>(value.toULongLong(&ok));
    else
        number = static_cast<long double>(value.toLongLong(&ok));
    if (!ok && base == CIM_UINT64 && type != QMetaType::QString) {
        const qlonglong signedValue = value.toLongLong(&ok);
        ok = ok && signedValue >= 0;
        number = static_cast<long double>(signedValue);
    }
    if (!ok || number < low || number > high)
        return QVariant();
    switch (base) {
    case CIM_SINT64:
        return QVariant(qlonglong(number));
    case CIM_UINT64:
        return QVariant(qulonglong(number));
    case CIM_UINT8:
    case CIM_UINT16:
    case CIM_UINT32:
        return QVariant(number < 0 ? uint(qint32(number)) : uint(number));
    default:
        return QVariant(int(number));
    }
}

QVariant canonical(const QVariant &value, CIMTYPE type)
{
    if (!(type & CIM_FLAG_ARRAY))
        return canonicalScalar(value, type);
    if (!value.isValid() || value.isNull() || !value.canConvert<QVariantList>())
        return QVariant();
    QVariantList list;
    for (const QVariant &element : value.toList()) {
        const QVariant converted = canonicalScalar(element, baseType(type));
        if (!converted.isValid())
            return QVariant();
        list.append(converted);
    }
    return list;
}

// Writes a kept value into a VARIANT's value or an array element of variantTypeOf(base).
void writeScalar(const QVariant &value, CIMTYPE base, void *slot)
{
    switch (variantTypeOf(base)) {
    case VT_I2:
        *static_cast<SHORT *>(slot) = SHORT(value.toInt());
        break;
    case VT_UI1:
        *static_cast<BYTE *>(slot) = BYTE(value.toUInt());
        break;
    case VT_I4:
        *static_cast<LONG *>(slot) = LONG(qint32(quint32(value.toLongLong())));
        break;
    case VT_R4:
        *static_cast<FLOAT *>(slot) = FLOAT(value.toDouble());
        break;
    case VT_R8:
        *static_cast<DOUBLE *>(slot) = value.toDouble();
        break;
    case VT_BOOL:
        *static_cast<VARIANT_BOOL *>(slot) = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    default:
        *static_cast<BSTR *>(slot) = toBstr(value.toString());
        break;
    }
}

void toVariant(const QVariant &value, CIMTYPE type, VARIANT *variant)
{
    VariantInit(variant);
    if (!value.isValid()) {
        variant->vt = VT_NULL;
        return;
    }
    const CIMTYPE base = baseType(type);
    const VARTYPE vt = variantTypeOf(base);
    if (!(type & CIM_FLAG_ARRAY)) {
        writeScalar(value, base, &variant->llVal);
        variant->vt = vt;
        return;
    }
    const QVariantList list = value.toList();
    SAFEARRAY *array = SafeArrayCreateVector(vt, 0, ULONG(list.size()));
    if (!array) {
        variant->vt = VT_NULL;
        return;
    }
    auto *data = static_cast<char *>(array->pvData);
    for (int i = 0; i < list.size(); ++i)
        writeScalar(list.at(i), base, data + std::size_t(i) * array->cbElements);
    variant->vt = VT_ARRAY | vt;
    variant->parray = array;
}

// A VARIANT's value as Qt holds it, before it is fitted to a property.
bool readScalar(VARTYPE vt, const void *slot, QVariant *value)
{
    switch (vt) {
    case VT_I1:
        *value = int(*static_cast<const CHAR *>(slot));
        return true;
    case VT_UI1:
        *value = uint(*static_cast<const BYTE *>(slot));
        return true;
    case VT_I2:
        *value = int(*static_cast<const SHORT *>(slot));
        return true;
    case VT_UI2:
        *value = uint(*static_cast<const USHORT *>(slot));
        return true;
    case VT_I4:
    case VT_INT:
        *value = int(*static_cast<const LONG *>(slot));
        return true;
    case VT_UI4:
    case VT_UINT:
        *value = uint(*static_cast<const ULONG *>(slot));
        return true;
    case VT_I8:
        *value = qlonglong(*static_cast<const LONGLONG *>(slot));
        return true;
    case VT_UI8:
        *value = qulonglong(*static_cast<const ULONGLONG *>(slot));
        return true;
    case VT_R4:
        *value = double(*static_cast<const FLOAT *>(slot));
        return true;
    case VT_R8:
        *value = *static_cast<const DOUBLE *>(slot);
        return true;
    case VT_BOOL:
        *value = *static_cast<const VARIANT_BOOL *>(slot) != VARIANT_FALSE;
        return true;
    case VT_BSTR:
        *value = fromBstr(*static_cast<const BSTR *>(slot));
        return true;
    case VT_VARIANT: {
        const auto *inner = static_cast<const VARIANT *>(slot);
        return !(inner->vt & (VT_ARRAY | VT_BYREF)) && readScalar(inner->vt, &inner->llVal, value);
    }
    default:
        return false;
    }
}

// The value a Put stores: null for VT_NULL or VT_EMPTY, else the value fitted to the type.
HRESULT fromVariant(const VARIANT *variant, CIMTYPE type, QVariant *value)
{
    *value = QVariant();
    if (!variant || variant->vt == VT_NULL || variant->vt == VT_EMPTY)
        return WBEM_S_NO_ERROR;
    const bool isArray = variant->vt & VT_ARRAY;
    if (isArray != bool(type & CIM_FLAG_ARRAY) || (variant->vt & VT_BYREF))
        return WBEM_E_TYPE_MISMATCH;
    if (!isArray) {
        QVariant raw;
        if (!readScalar(variant->vt, &variant->llVal, &raw))
            return WBEM_E_TYPE_MISMATCH;
        *value = canonical(raw, type);
        return value->isValid() ? WBEM_S_NO_ERROR : WBEM_E_TYPE_MISMATCH;
    }
    SAFEARRAY *array = variant->parray;
    if (!array || array->cDims != 1)
        return WBEM_E_TYPE_MISMATCH;
    QVariantList list;
    const auto *data = static_cast<const char *>(array->pvData);
    const VARTYPE elementType = variant->vt & VT_TYPEMASK;
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        QVariant raw;
        if (!readScalar(elementType, data + std::size_t(i) * array->cbElements, &raw))
            return WBEM_E_TYPE_MISMATCH;
        list.append(raw);
    }
    *value = canonical(list, type);
    return value->isValid() ? WBEM_S_NO_ERROR : WBEM_E_TYPE_MISMATCH;
}

// ---- System properties ---------------------------------------------------

enum SystemProperty { Genus, Class, Superclass, Dynasty, Relpath, PropertyCount, Derivation, Server, Namespace, Path };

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
constexpr int systemPropertyCount = int(sizeof systemProperties / sizeof systemProperties[0]);

int systemIndexOf(const QString &name)
{
    for (int i = 0; i < systemPropertyCount; ++i) {
        if (systemProperties[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString keyText(const QVariant &value)
{
    if (value.userType() != QMetaType::QString)
        return value.toString();
    QString escaped = value.toString();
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
    if (parts.isEmpty())
        return QVariant();
    return QString(definition.name + QLatin1Char('.') + parts.join(QLatin1Char(',')));
}

// How an object came to be: what its system properties show.
struct Origin
{
    bool isClass = false;
    bool stored = false;      // from the namespace, not spawned
    bool projected = false;   // a query's chosen properties only
    int propertyCount = 0;
};

QVariant systemValue(int which, const ClassDef &definition, const Row &values, const Origin &origin)
{
    // Built only for the two properties that show it.
    const auto relpath = [&] {
        return origin.isClass ? QVariant(definition.name) : relativePath(definition, values);
    };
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
        return definition.derivation.isEmpty() ? definition.name : definition.derivation.last();
    case Relpath:
        return relpath();
    case PropertyCount:
        return origin.propertyCount;
    case Derivation:
        return full ? QVariant(QVariantList(definition.derivation.cbegin(), definition.derivation.cend()))
                    : QVariant(QVariantList());
    case Server:
        return origin.stored && full ? QVariant(serverName()) : QVariant();
    case Namespace:
        return origin.stored && full ? QVariant(namespaceName) : QVariant();
    case Path: {
        if (!origin.stored || !full)
            return QVariant();
        const QVariant path = relpath();
        if (!path.isValid())
            return QVariant();
        return QString(QLatin1String("\\\\") + serverName() + QLatin1Char('\\') + namespaceName + QLatin1Char(':')
                       + path.toString());
    }
    default:
        return QVariant();
    }
}

// ---- Objects ---------------------------------------------------------------

class ClassObject final : public ComObject<IWbemClassObject>
{
public:
    // shown: the properties a query chose, all when empty.
    ClassObject(ClassDefPtr definition, bool isClass, Row values, bool stored, QVector<bool> shown = {})
        : m_definition(std::move(definition)), m_values(std::move(values)), m_shown(std::move(shown))
    {
        m_values.resize(m_definition->properties.size());
        // A chosen property's absence shows: keys left out leave no path.
        for (int i = 0; i < m_shown.size(); ++i) {
            if (!m_shown.at(i))
                m_values[i] = QVariant();
        }
        m_origin.isClass = isClass;
        m_origin.stored = stored;
        m_origin.projected = !m_shown.isEmpty();
        m_origin.propertyCount = m_origin.projected ? int(std::count(m_shown.cbegin(), m_shown.cend(), true))
                                                    : m_definition->properties.size();
    }

    static ClassObject *from(IWbemClassObject *object) { return dynamic_cast<ClassObject *>(object); }
    const ClassDefPtr &definition() const { return m_definition; }
    const Row &values() const { return m_values; }
    bool isClass() const { return m_origin.isClass; }
    bool isProjected() const { return m_origin.projected; }

    HRESULT Get(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE *pType, LONG *plFlavor) override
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

    HRESULT Put(LPCWSTR wszName, LONG, VARIANT *pVal, CIMTYPE Type) override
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
        if (Type != 0 && Type != type)
            return WBEM_E_TYPE_MISMATCH;
        QVariant value;
        const HRESULT converted = fromVariant(pVal, type, &value);
        if (FAILED(converted))
            return converted;
        m_values[index] = value;
        return WBEM_S_NO_ERROR;
    }

    HRESULT GetNames(LPCWSTR wszQualifierName, LONG lFlags, VARIANT *, SAFEARRAY **pNames) override
    {
        if (!pNames)
            return WBEM_E_INVALID_PARAMETER;
        const LONG condition = lFlags & 0x3;
        if ((condition == WBEM_FLAG_ALWAYS) != (wszQualifierName == nullptr))
            return WBEM_E_INVALID_PARAMETER;
        const LONG origin = lFlags & 0x70;
        QStringList names;
        if (origin == 0 || origin == WBEM_FLAG_SYSTEM_ONLY) {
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
                if (condition == WBEM_FLAG_ONLY_IF_TRUE && !(keyQualifier && isKey))
                    continue;
                if (condition == WBEM_FLAG_ONLY_IF_FALSE && keyQualifier && isKey)
                    continue;
                names.append(name);
            }
        }
        SAFEARRAY *array = SafeArrayCreateVector(VT_BSTR, 0, ULONG(names.size()));
        if (!array)
            return WBEM_E_OUT_OF_MEMORY;
        for (int i = 0; i < names.size(); ++i)
            static_cast<BSTR *>(array->pvData)[i] = toBstr(names.at(i));
        *pNames = array;
        return WBEM_S_NO_ERROR;
    }

    HRESULT GetMethod(LPCWSTR wszName, LONG, IWbemClassObject **ppInSignature,
                      IWbemClassObject **ppOutSignature) override
    {
        if (!wszName)
            return WBEM_E_INVALID_PARAMETER;
        const MethodDef *method = m_definition->method(fromWide(wszName));
        if (!method)
            return WBEM_E_NOT_FOUND;
        if (ppInSignature)
            *ppInSignature = method->in ? new ClassObject(method->in, true, {}, false) : nullptr;
        if (ppOutSignature)
            *ppOutSignature = new ClassObject(method->out, true, {}, false);
        return WBEM_S_NO_ERROR;
    }

    HRESULT SpawnInstance(LONG, IWbemClassObject **ppNewInstance) override
    {
        if (!ppNewInstance)
            return WBEM_E_INVALID_PARAMETER;
        *ppNewInstance = nullptr;
        if (!m_origin.isClass)
            return WBEM_E_INVALID_OPERATION;
        *ppNewInstance = new ClassObject(m_definition, false, {}, false);
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemClassObject; }

private:
    int visibleIndexOf(const QString &name) const
    {
        const int index = m_definition->indexOf(name);
        return index >= 0 && (m_shown.isEmpty() || m_shown.at(index)) ? index : -1;
    }

    ClassDefPtr m_definition;
    Row m_values;
    QVector<bool> m_shown;
    Origin m_origin;
};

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

// A call made synchronously: the result object, when asked for, only repeats the status.
HRESULT finish(HRESULT status, IWbemCallResult **ppCallResult)
{
    if (ppCallResult)
        *ppCallResult = SUCCEEDED(status) ? new CallResult(status) : nullptr;
    return status;
}

class Enumerator final : public ComObject<IEnumWbemClassObject>
{
public:
    Enumerator(ClassDefPtr definition, QVector<Row> rows, QVector<bool> shown)
        : m_definition(std::move(definition)), m_rows(std::move(rows)), m_shown(std::move(shown))
    {
    }

    HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject **apObjects, ULONG *puReturned) override
    {
        if (!apObjects || !puReturned || uCount == 0 || (lTimeout < 0 && lTimeout != WBEM_INFINITE))
            return WBEM_E_INVALID_PARAMETER;
        ULONG returned = 0;
        while (returned < uCount && m_next < m_rows.size()) {
            apObjects[returned++] = new ClassObject(m_definition, false, m_rows.at(m_next), true, m_shown);
            // Forward only: a row handed out is not kept.
            m_rows[m_next++] = Row();
        }
        *puReturned = returned;
        return returned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

protected:
    const IID &interfaceId() const override { return IID_IEnumWbemClassObject; }

private:
    ClassDefPtr m_definition;
    QVector<Row> m_rows;
    QVector<bool> m_shown;
    int m_next = 0;
};

// ---- Classes of ROOT\CIMV2 -------------------------------------------------

ClassDefPtr parameters(QVector<PropertyDef> properties)
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("__PARAMETERS");
    definition->properties = std::move(properties);
    return definition;
}

QString currentUserName()
{
    const struct passwd *account = ::getpwuid(::geteuid());
    return serverName() + QLatin1Char('\\')
        + (account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid()));
}

QStringList derivationOf(const QString &className)
{
    static const QHash<QString, QStringList> derivations = {
        {QStringLiteral("Win32_BIOS"),
         {QStringLiteral("CIM_BIOSElement"), QStringLiteral("CIM_SoftwareElement"),
          QStringLiteral("CIM_LogicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Processor"),
         {QStringLiteral("CIM_Processor"), QStringLiteral("CIM_LogicalDevice"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_DiskDrive"),
         {QStringLiteral("CIM_DiskDrive"), QStringLiteral("CIM_MediaAccessDevice"),
          QStringLiteral("CIM_LogicalDevice"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_DisplayConfiguration"), {QStringLiteral("CIM_Setting")}},
        {QStringLiteral("Win32_NetworkAdapter"),
         {QStringLiteral("CIM_NetworkAdapter"), QStringLiteral("CIM_LogicalDevice"),
          QStringLiteral("CIM_LogicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_PhysicalMemory"),
         {QStringLiteral("CIM_PhysicalMemory"), QStringLiteral("CIM_Chip"), QStringLiteral("CIM_PhysicalComponent"),
          QStringLiteral("CIM_PhysicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Process"),
         {QStringLiteral("CIM_Process"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Environment"),
         {QStringLiteral("CIM_SystemResource"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
    };
    return derivations.value(className);
}

ClassDefPtr hardwareClass(const HardwareClass &hardware)
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = hardware.name;
    definition->derivation = derivationOf(hardware.name);
    definition->keys = hardware.keys;
    for (const HardwareProperty &property : hardware.properties)
        definition->properties.append({property.name, CIMTYPE(property.cimType)});
    const QString name = hardware.name;
    definition->instances = [name] { return hardwareInstances(name); };
    return definition;
}

// Win32_Process: this machine's processes; Create starts a real one.
namespace Process {

enum Property { Caption, CommandLine, ExecutablePath, Handle, Name, ParentProcessId, ProcessId, ThreadCount };

// Windows' return codes of the process methods.
enum ReturnCode : uint { Success = 0, AccessDenied = 2, UnknownFailure = 8, PathNotFound = 9, InvalidParameter = 21 };

QString quotedArgument(const QByteArray &argument)
{
    const QString text = QFile::decodeName(argument);
    return text.isEmpty() || text.contains(QLatin1Char(' ')) ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QVariant commandLineOf(DWORD pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    QByteArray bytes = file.readAll();
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return QVariant();
    QStringList arguments;
    for (const QByteArray &argument : bytes.split('\0'))
        arguments.append(quotedArgument(argument));
    return arguments.join(QLatin1Char(' '));
}

QVariant executablePathOf(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return QVariant();
    WCHAR path[4096];
    const DWORD length = K32GetModuleFileNameExW(process, nullptr, path, DWORD(sizeof path / sizeof path[0]));
    CloseHandle(process);
    return length ? QVariant(QString::fromWCharArray(path, int(length))) : QVariant();
}

QVector<Row> instances()
{
    QVector<Row> rows;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return rows;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        const QString name = QString::fromWCharArray(entry.szExeFile);
        Row row(ThreadCount + 1);
        row[Caption] = name;
        row[CommandLine] = commandLineOf(entry.th32ProcessID);
        row[ExecutablePath] = executablePathOf(entry.th32ProcessID);
        row[Handle] = QString::number(entry.th32ProcessID);
        row[Name] = name;
        row[ParentProcessId] = uint(entry.th32ParentProcessID);
        row[ProcessId] = uint(entry.th32ProcessID);
        row[ThreadCount] = uint(entry.cntThreads);
        rows.append(row);
    }
    CloseHandle(snapshot);
    return rows;
}

// Create(CommandLine, CurrentDirectory) -> (ProcessId, ReturnValue). The
// command line is split into arguments as Windows does; no shell sees it.
uint create(const QVariant &commandLine, const QVariant &currentDirectory, uint *processId)
{
    QStringList arguments = QProcess::splitCommand(commandLine.toString());
    if (arguments.isEmpty())
        return InvalidParameter;
    const QString program = arguments.takeFirst();
    const QString path = program.contains(QLatin1Char('/'))
        ? (QFileInfo::exists(program) ? QFileInfo(program).absoluteFilePath() : QString())
        : QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        return PathNotFound;
    const QFileInfo file(path);
    if (file.isDir() || !file.isExecutable())
        return AccessDenied;
    const QString directory = currentDirectory.toString();
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return PathNotFound;
    qint64 pid = 0;
    if (!QProcess::startDetached(path, arguments, directory, &pid))
        return UnknownFailure;
    *processId = uint(pid);
    return Success;
}

uint terminate(DWORD pid, const QVariant &reason)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED ? AccessDenied : UnknownFailure;
    const BOOL terminated = TerminateProcess(process, reason.toUInt());
    const DWORD error = GetLastError();
    CloseHandle(process);
    if (terminated)
        return Success;
    return error == ERROR_ACCESS_DENIED ? AccessDenied : UnknownFailure;
}

uint owner(DWORD pid, QVariant *user, QVariant *domain)
{
    struct stat info;
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &info) != 0)
        return UnknownFailure;
    const struct passwd *account = ::getpwuid(info.st_uid);
    *user = account ? QString::fromLocal8Bit(account->pw_name) : QString::number(info.st_uid);
    *domain = serverName();
    return Success;
}

ClassDefPtr definition()
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("Win32_Process");
    definition->derivation = derivationOf(definition->name);
    definition->keys = QStringList{QStringLiteral("Handle")};
    definition->properties = {{QStringLiteral("Caption"), CIM_STRING},
                              {QStringLiteral("CommandLine"), CIM_STRING},
                              {QStringLiteral("ExecutablePath"), CIM_STRING},
                              {QStringLiteral("Handle"), CIM_STRING},
                              {QStringLiteral("Name"), CIM_STRING},
                              {QStringLiteral("ParentProcessId"), CIM_UINT32},
                              {QStringLiteral("ProcessId"), CIM_UINT32},
                              {QStringLiteral("ThreadCount"), CIM_UINT32}};
    const PropertyDef returnValue{QStringLiteral("ReturnValue"), CIM_UINT32};
    definition->methods = {
        {QStringLiteral("Create"), true,
         parameters({{QStringLiteral("CommandLine"), CIM_STRING}, {QStringLiteral("CurrentDirectory"), CIM_STRING}}),
         parameters({{QStringLiteral("ProcessId"), CIM_UINT32}, returnValue})},
        {QStringLiteral("GetOwner"), false, nullptr,
         parameters({{QStringLiteral("Domain"), CIM_STRING}, returnValue, {QStringLiteral("User"), CIM_STRING}})},
        {QStringLiteral("Terminate"), false, parameters({{QStringLiteral("Reason"), CIM_UINT32}}),
         parameters({returnValue})},
    };
    definition->instances = instances;
    definition->invoke = [](const MethodDef &method, const Row *instance, const Row &in, Row *out) {
        if (method.name == QLatin1String("Create")) {
            uint pid = 0;
            const uint result = create(in.value(0), in.value(1), &pid);
            (*out)[0] = result == Success ? QVariant(pid) : QVariant();
            (*out)[1] = result;
        } else if (method.name == QLatin1String("GetOwner")) {
            QVariant user;
            QVariant domain;
            (*out)[1] = owner(instance->at(ProcessId).toUInt(), &user, &domain);
            (*out)[0] = domain;
            (*out)[2] = user;
        } else {
            (*out)[0] = terminate(instance->at(ProcessId).toUInt(), in.value(0));
        }
        return WBEM_S_NO_ERROR;
    };
    return definition;
}

} // namespace Process

// Win32_Environment: the simulated machine's variables, kept below the
// platform root. "<SYSTEM>" variables and other users' ones need administrator
// rights (the effective user id 0) to be written.
namespace Environment {

enum Property { Caption, Description, InstallDate, Name, Status, SystemVariable, UserName, VariableValue };

const QString systemUser = QStringLiteral("<SYSTEM>");

QString storePath()
{
    return platformPath(QStringLiteral("Environment/variables.json"));
}

// False for a store that is there but is no list of variables: it reads as
// empty and is left as it is, never replaced by a write.
bool load(QJsonArray *variables)
{
    *variables = QJsonArray();
    const int fd = openFileBelowRoot(QFile::encodeName(storePath()), O_RDONLY);
    if (fd < 0)
        return errno == ENOENT;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    *variables = document.array();
    return true;
}

Row rowOf(const QJsonObject &variable)
{
    const QString name = variable.value(QLatin1String("name")).toString();
    const QString user = variable.value(QLatin1String("user")).toString();
    Row row(VariableValue + 1);
    row[Caption] = row[Description] = QString(user + QLatin1Char('\\') + name);
    row[Name] = name;
    row[Status] = QStringLiteral("OK");
    row[SystemVariable] = user.compare(systemUser, Qt::CaseInsensitive) == 0;
    row[UserName] = user;
    row[VariableValue] = variable.value(QLatin1String("value")).toString();
    return row;
}

QVector<Row> instances()
{
    QVector<Row> rows;
    QJsonArray variables;
    load(&variables);
    for (const QJsonValue &variable : qAsConst(variables)) {
        if (variable.isObject())
            rows.append(rowOf(variable.toObject()));
    }
    return rows;
}

HRESULT store(const Row &row, LONG flags)
{
    const QVariant name = row.at(Name);
    const QVariant user = row.at(UserName);
    const QVariant value = row.at(VariableValue);
    if (!name.isValid() || !user.isValid() || !value.isValid())
        return WBEM_E_ILLEGAL_NULL;
    if (name.toString().isEmpty() || name.toString().contains(QLatin1Char('=')))
        return WBEM_E_INVALID_PARAMETER;
    if (::geteuid() != 0 && user.toString().compare(currentUserName(), Qt::CaseInsensitive) != 0)
        return WBEM_E_ACCESS_DENIED;

    QLockFile lock(platformPath(QStringLiteral("Environment/variables.lock")));
    if (!lock.lock())
        return WBEM_E_FAILED;
    QJsonArray variables;
    if (!load(&variables))
        return WBEM_E_FAILED;
    int found = -1;
    for (int i = 0; i < variables.size() && found < 0; ++i) {
        const QJsonObject variable = variables.at(i).toObject();
        if (variable.value(QLatin1String("name")).toString().compare(name.toString(), Qt::CaseInsensitive) == 0
            && variable.value(QLatin1String("user")).toString().compare(user.toString(), Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found < 0 && (flags & WBEM_FLAG_UPDATE_ONLY))
        return WBEM_E_NOT_FOUND;
    if (found >= 0 && (flags & WBEM_FLAG_CREATE_ONLY))
        return WBEM_E_ALREADY_EXISTS;
    if (found >= 0) {
        QJsonObject variable = variables.at(found).toObject();
        variable.insert(QLatin1String("value"), value.toString());
        variables.replace(found, variable);
    } else {
        variables.append(QJsonObject{{QLatin1String("name"), name.toString()},
                                     {QLatin1String("user"), user.toString()},
                                     {QLatin1String("value"), value.toString()}});
    }
    QSaveFile file(storePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(variables).toJson()) < 0 || !file.commit())
        return WBEM_E_FAILED;
    return WBEM_S_NO_ERROR;
}

ClassDefPtr definition()
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("Win32_Environment");
    definition->derivation = derivationOf(definition->name);
    definition->keys = QStringList{QStringLiteral("Name"), QStringLiteral("UserName")};
    definition->properties = {{QStringLiteral("Caption"), CIM_STRING},
                              {QStringLiteral("Description"), CIM_STRING},
                              {QStringLiteral("InstallDate"), CIM_DATETIME},
                              {QStringLiteral("Name"), CIM_STRING},
                              {QStringLiteral("Status"), CIM_STRING},
                              {QStringLiteral("SystemVariable"), CIM_BOOLEAN},
                              {QStringLiteral("UserName"), CIM_STRING},
                              {QStringLiteral("VariableValue"), CIM_STRING}};
    definition->instances = instances;
    definition->store = store;
    return definition;
}

} // namespace Environment

const QVector<ClassDefPtr> &namespaceClasses()
{
    static const QVector<ClassDefPtr> classes = [] {
        QVector<ClassDefPtr> all;
        for (const HardwareClass &hardware : hardwareClasses())
            all.append(hardwareClass(hardware));
        all.append(Process::definition());
        all.append(Environment::definition());
        return all;
    }();
    return classes;
}

ClassDefPtr findClass(const QString &name)
{
    for (const ClassDefPtr &definition : namespaceClasses()) {
        if (definition->name.compare(name, Qt::CaseInsensitive) == 0)
            return definition;
    }
    return nullptr;
}

QVariant propertyValue(const ClassDef &definition, const Row &row, const QString &name)
{
    const int system = systemIndexOf(name);
    if (system >= 0) {
        Origin origin;
        origin.stored = true;
        origin.propertyCount = definition.properties.size();
        return systemValue(system, definition, row, origin);
    }
    return row.value(definition.indexOf(name));
}

CIMTYPE propertyType(const ClassDef &definition, const QString &name)
{
    const int system = systemIndexOf(name);
    if (system >= 0)
        return systemProperties[system].type;
    const int index = definition.indexOf(name);
    return index >= 0 ? definition.properties.at(index).type : CIM_ILLEGAL;
}

// A condition must name properties of the class and compare each with a literal of its kind.
bool conditionFits(const Wql::Condition &condition, const ClassDef &definition)
{
    if (condition.left && !conditionFits(*condition.left, definition))
        return false;
    if (condition.right && !conditionFits(*condition.right, definition))
        return false;
    if (condition.kind == Wql::Condition::And || condition.kind == Wql::Condition::Or
        || condition.kind == Wql::Condition::Not)
        return true;
    const CIMTYPE type = propertyType(definition, condition.property);
    if (type == CIM_ILLEGAL)
        return false;
    if (condition.kind != Wql::Condition::Compare)
        return true;
    if (type & CIM_FLAG_ARRAY)
        return false;
    const Wql::Literal &literal = condition.value;
    if (isStringType(type))
        return literal.kind == Wql::Literal::String;
    if (condition.op == Wql::Condition::Like)
        return false;
    if (literal.kind == Wql::Literal::String) {
        bool numeric = false;
        literal.text.trimmed().toDouble(&numeric);
        return numeric;
    }
    return type == CIM_BOOLEAN || isIntegerType(type) || literal.kind == Wql::Literal::Number;
}

// Which key values of a path name which row; -1 when none.
HRESULT findInstance(const ClassDef &definition, const QVector<Row> &rows, const Wql::ObjectPath &path, int *found)
{
    *found = -1;
    QVector<QPair<int, QVariant>> wanted;
    if (path.singleValue) {
        if (definition.keys.size() != 1)
            return WBEM_E_INVALID_OBJECT_PATH;
        wanted.append({definition.indexOf(definition.keys.first()), path.keys.first().second});
    } else {
        if (path.keys.size() != definition.keys.size())
            return WBEM_E_INVALID_OBJECT_PATH;
        for (const auto &key : path.keys) {
            if (!definition.keys.contains(key.first, Qt::CaseInsensitive))
                return WBEM_E_INVALID_OBJECT_PATH;
            wanted.append({definition.indexOf(key.first), key.second});
        }
    }
    for (int i = 0; i < rows.size() && *found < 0; ++i) {
        bool all = true;
        for (const auto &key : wanted) {
            const QVariant &value = rows.at(i).at(key.first);
            const bool same = value.userType() == QMetaType::QString
                ? value.toString().compare(key.second.toString(), Qt::CaseInsensitive) == 0
                : value.isValid() && value.toString() == key.second.toString();
            all = all && same;
        }
        if (all)
            *found = i;
    }
    return *found >= 0 ? WBEM_S_NO_ERROR : WBEM_E_NOT_FOUND;
}

HRESULT resolvePath(const BSTR text, Wql::ObjectPath *path, ClassDefPtr *definition)
{
    QString prefix;
    if (!text || !Wql::parseObjectPath(fromBstr(text), path, &prefix))
        return WBEM_E_INVALID_OBJECT_PATH;
    if (!prefix.isEmpty() && FAILED(checkNamespace(prefix)))
        return WBEM_E_INVALID_OBJECT_PATH;
    *definition = findClass(path->className);
    return *definition ? WBEM_S_NO_ERROR : WBEM_E_INVALID_CLASS;
}

class Services final : public ComObject<IWbemServices>
{
public:
    HRESULT GetObject(const BSTR strObjectPath, LONG, IWbemContext *, IWbemClassObject **ppObject,
                      IWbemCallResult **ppCallResult) override
    {
        if (ppObject)
            *ppObject = nullptr;
        if (!ppObject)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        Wql::ObjectPath path;
        ClassDefPtr definition;
        HRESULT status = resolvePath(strObjectPath, &path, &definition);
        // A class that does not exist is not found, as Windows says.
        if (status == WBEM_E_INVALID_CLASS)
            status = WBEM_E_NOT_FOUND;
        if (FAILED(status))
            return finish(status, ppCallResult);
        if (path.keys.isEmpty()) {
            *ppObject = new ClassObject(definition, true, {}, true);
            return finish(WBEM_S_NO_ERROR, ppCallResult);
        }
        const QVector<Row> rows = definition->instances();
        int found;
        status = findInstance(*definition, rows, path, &found);
        if (SUCCEEDED(status))
            *ppObject = new ClassObject(definition, false, rows.at(found), true);
        return finish(status, ppCallResult);
    }

    HRESULT PutInstance(IWbemClassObject *pInst, LONG lFlags, IWbemContext *,
                        IWbemCallResult **ppCallResult) override
    {
        ClassObject *object = pInst ? ClassObject::from(pInst) : nullptr;
        if (!object || object->isClass() || (lFlags & 0x3) == 0x3)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        if (object->isProjected())
            return finish(invalidObject, ppCallResult);
        const ClassDefPtr &definition = object->definition();
        if (!definition->store)
            return finish(definition->instances ? WBEM_E_PROVIDER_NOT_CAPABLE : WBEM_E_INVALID_OPERATION,
                          ppCallResult);
        return finish(definition->store(object->values(), lFlags), ppCallResult);
    }

    HRESULT ExecQuery(const BSTR strQueryLanguage, const BSTR strQuery, LONG, IWbemContext *,
                      IEnumWbemClassObject **ppEnum) override
    {
        if (!ppEnum)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        if (!strQueryLanguage || fromBstr(strQueryLanguage).compare(QLatin1String("WQL"), Qt::CaseInsensitive) != 0)
            return WBEM_E_INVALID_QUERY_TYPE;
        if (!strQuery)
            return WBEM_E_INVALID_PARAMETER;
        Wql::Query query;
        switch (Wql::parseQuery(fromBstr(strQuery), &query)) {
        case Wql::ParseResult::Parsed:
            break;
        case Wql::ParseResult::Invalid:
            return WBEM_E_INVALID_QUERY;
        case Wql::ParseResult::TooComplex:
            return WBEM_E_QUOTA_VIOLATION;
        }
        const ClassDefPtr definition = findClass(query.className);
        if (!definition)
            return WBEM_E_INVALID_CLASS;
        QVector<bool> shown;
        if (!query.properties.isEmpty()) {
            shown.fill(false, definition->properties.size());
            for (const QString &name : query.properties) {
                const int index = definition->indexOf(name);
                if (index < 0 && systemIndexOf(name) < 0)
                    return WBEM_E_INVALID_QUERY;
                if (index >= 0)
                    shown[index] = true;
            }
        }
        if (query.where && !conditionFits(*query.where, *definition))
            return WBEM_E_INVALID_QUERY;
        QVector<Row> rows = definition->instances();
        if (query.where) {
            QVector<Row> kept;
            for (const Row &row : rows) {
                const auto valueOf = [&](const QString &name) { return propertyValue(*definition, row, name); };
                if (Wql::matches(*query.where, valueOf))
                    kept.append(row);
            }
            rows = kept;
        }
        *ppEnum = new Enumerator(definition, rows, shown);
        return WBEM_S_NO_ERROR;
    }

    HRESULT ExecMethod(const BSTR strObjectPath, const BSTR strMethodName, LONG, IWbemContext *,
                       IWbemClassObject *pInParams, IWbemClassObject **ppOutParams,
                       IWbemCallResult **ppCallResult) override
    {
        if (ppOutParams)
            *ppOutParams = nullptr;
        if (!strObjectPath || !strMethodName)
            return finish(WBEM_E_INVALID_PARAMETER, ppCallResult);
        Wql::ObjectPath path;
        ClassDefPtr definition;
        HRESULT status = resolvePath(strObjectPath, &path, &definition);
        if (FAILED(status))
            return finish(status, ppCallResult);
        const MethodDef *method = definition->method(fromBstr(strMethodName));
        if (!method || !definition->invoke)
            return finish(WBEM_E_INVALID_METHOD, ppCallResult);
        Row instance;
        if (!method->isStatic) {
            if (path.keys.isEmpty())
                return finish(WBEM_E_INVALID_OPERATION, ppCallResult);
            const QVector<Row> rows = definition->instances();
            int found;
            status = findInstance(*definition, rows, path, &found);
            if (FAILED(status))
                return finish(status, ppCallResult);
            instance = rows.at(found);
        }
        Row in(method->in ? method->in->properties.size() : 0);
        if (pInParams && method->in) {
            ClassObject *given = ClassObject::from(pInParams);
            if (!given || given->definition() != method->in)
                return finish(WBEM_E_INVALID_METHOD_PARAMETERS, ppCallResult);
            in = given->values();
        }
        Row out(method->out->properties.size());
        status = definition->invoke(*method, method->isStatic ? nullptr : &instance, in, &out);
        if (FAILED(status))
            return finish(status, ppCallResult);
        for (int i = 0; i < out.size(); ++i)
            out[i] = canonical(out.at(i), method->out->properties.at(i).type);
        if (ppOutParams)
            *ppOutParams = new ClassObject(method->out, false, out, false);
        return finish(WBEM_S_NO_ERROR, ppCallResult);
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemServices; }
};

class Locator final : public ComObject<IWbemLocator>
{
public:
    HRESULT ConnectServer(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword, const BSTR,
                          LONG, const BSTR, IWbemContext *, IWbemServices **ppNamespace) override
    {
        if (!ppNamespace)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        if (!strNetworkResource)
            return WBEM_E_INVALID_NAMESPACE;
        const HRESULT status = checkNamespace(fromBstr(strNetworkResource));
        if (FAILED(status))
            return status;
        // This machine is always local: other credentials cannot be used.
        if (SysStringLen(strUser) > 0 || SysStringLen(strPassword) > 0)
            return WBEM_E_LOCAL_CREDENTIALS;
        *ppNamespace = new Services;
        return WBEM_S_NO_ERROR;
    }

protected:
    const IID &interfaceId() const override { return IID_IWbemLocator; }
};

} // namespace

HRESULT createWbemLocator(REFIID riid, void **ppv)
{
    auto *locator = new Locator;
    const HRESULT status = locator->QueryInterface(riid, ppv);
    locator->Release();
    return status;
}

} // namespace ZPPlatform
