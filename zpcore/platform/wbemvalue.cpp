// WMI's values: names and strings, and the CIM types' values in VARIANTs and as Qt keeps them.

#include "wbem_p.h"

#include <QtCore/QSysInfo>

#include <cmath>
#include <limits>

namespace ZPPlatform {
namespace Wbem {

namespace {

// Moves property values between VARIANTs and the QVariants kept in rows, and supplies the string,
// server name and namespace helpers. On the way in, fromVariant reads raw scalars with readScalar
// and has canonical fit them to the declared CIM type or reject them. On the way out, toVariant
// picks the VARIANT type with variantTypeOf and lets writeScalar fill the value or the array
// elements. An invalid QVariant stands for null in a row.
CIMTYPE baseType(CIMTYPE type)
{
    return type & ~CIM_FLAG_ARRAY;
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
    // uint16 needs the wider VT_I4 because 65535 does not fit a signed 16-bit value. uint32 shares
    // the type and wraps into negative numbers.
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
    // Besides strings, datetimes and references, the 64-bit integers land here and go out as
    // decimal text.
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
        // Types that are no integers leave low and high unset, so the result must be checked
        // before they are used.
        return false;
    }
}

// A scalar in the one Qt type each CIM type is kept as; invalid when it does not fit.
QVariant canonicalScalar(const QVariant &value, CIMTYPE base)
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    const int type = value.userType();
    // Numbers are not turned into text: a string property takes only a string.
    if (isStringType(base))
        return type == QMetaType::QString ? value : QVariant();
    if (base == CIM_BOOLEAN) {
        if (type == QMetaType::Bool)
            return value;
        // Any number will do, with nonzero as true, but text is refused, even "true".
        return type == QMetaType::QString ? QVariant() : QVariant(value.toLongLong() != 0);
    }
    if (base == CIM_REAL32 || base == CIM_REAL64) {
        bool ok = false;
        // ok stays false for text, so "1.5" is refused rather than parsed.
        const double number = type == QMetaType::QString ? 0 : value.toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    long double low;
    long double high;
    // Booleans and floating-point values are refused outright, so nothing is rounded into an
    // integer silently.
    if (!integerRange(base, &low, &high) || type == QMetaType::Bool || type == QMetaType::Double
        || type == QMetaType::Float)
        return QVariant();
    // 64-bit numbers travel as text.
    if (type == QMetaType::QString && base != CIM_SINT64 && base != CIM_UINT64)
        return QVariant();
    bool ok = false;
    long double number;
    // Unsigned sources need the unsigned conversion, as a value above the qint64 maximum would not
    // survive the signed one. The uint64 target is included so that text such as
    // "18446744073709551615" can be parsed.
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
        // A negative number gets this far only for uint32 and stands for the same 32 bits: -1
        // becomes 4294967295. The step through qint32 is needed because converting a negative
        // floating-point number straight to unsigned is undefined in C++.
        return QVariant(number < 0 ? uint(qint32(number)) : uint(number));
    default:
        return QVariant(int(number));
    }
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
    // The counterpart of the uint32 case in canonicalScalar: 4294967295 goes out as -1 and is read
    // back as 4294967295.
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
    // The new string belongs to the VARIANT or array that holds the slot and is freed with it.
    default:
        *static_cast<BSTR *>(slot) = toBstr(value.toString());
        break;
    }
}

// A VARIANT's value as Qt holds it, before it is fitted to a property.
bool readScalar(VARTYPE vt, const void *slot, QVariant *value)
{
    // Small integers are widened to int or uint by their signedness, which canonicalScalar later
    // relies on to choose its conversion.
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
    // Arrays of VT_VARIANT carry a whole VARIANT in each element. It is unwrapped here, but one
    // that holds an array or a reference is refused, as its slot would hold a pointer, not a
    // scalar.
    case VT_VARIANT: {
        const auto *inner = static_cast<const VARIANT *>(slot);
        return !(inner->vt & (VT_ARRAY | VT_BYREF)) && readScalar(inner->vt, &inner->llVal, value);
    }
    default:
        return false;
    }
}

} // namespace

QString fromBstr(const OLECHAR *text)
{
    // The length comes from the BSTR itself, so embedded zero characters survive. This needs a
    // real BSTR, not just any wide string, because the length is stored in front of the text. Null
    // reads as an empty string.
    return text ? QString::fromWCharArray(text, int(SysStringLen(const_cast<BSTR>(text)))) : QString();
}

BSTR toBstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    // Passing the length keeps embedded zero characters. The caller owns the result until it hands
    // it on or frees it.
    return SysAllocStringLen(wide.c_str(), UINT(wide.size()));
}

QString serverName()
{
    // This text is also the first part of the user names that Environment compares, so changing
    // its form would keep users from matching variables they have already stored.
    return QSysInfo::machineHostName().toUpper();
}

const QString namespaceName = QStringLiteral("root\\cimv2");

HRESULT checkNamespace(QString resource)
{
    // With slashes unified, //./root/cimv2 becomes \\.\root\cimv2: the server is the text between
    // positions 2 and 3, a dot, and root\cimv2 is left to compare. A path without a leading double
    // backslash is taken as a namespace on this machine.
    resource.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (resource.startsWith(QLatin1String("\\\\"))) {
        const int end = resource.indexOf(QLatin1Char('\\'), 2);
        const QString server = resource.mid(2, end < 0 ? -1 : end - 2);
        if (server != QLatin1String(".") && server.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0
            && server.compare(serverName(), Qt::CaseInsensitive) != 0)
            return serverUnavailable;
        // A server name alone leaves an empty namespace, which the comparison below rejects.
        resource = end < 0 ? QString() : resource.mid(end + 1);
    }
    return resource.compare(namespaceName, Qt::CaseInsensitive) == 0 ? WBEM_S_NO_ERROR : WBEM_E_INVALID_NAMESPACE;
}

bool isStringType(CIMTYPE base)
{
    // Expects a type without the array flag. The 64-bit integers do not count as strings, although
    // they travel as text.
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

QVariant canonical(const QVariant &value, CIMTYPE type)
{
    if (!(type & CIM_FLAG_ARRAY))
        return canonicalScalar(value, type);
    // toList gives an empty list for a value that is no list, which would pass as an empty array;
    // canConvert catches that first.
    if (!value.isValid() || value.isNull() || !value.canConvert<QVariantList>())
        return QVariant();
    QVariantList list;
    for (const QVariant &element : value.toList()) {
        const QVariant converted = canonicalScalar(element, baseType(type));
        // One element that is null or does not fit rejects the whole array, while an empty array
        // is accepted and stays empty.
        if (!converted.isValid())
            return QVariant();
        list.append(converted);
    }
    return list;
}

void toVariant(const QVariant &value, CIMTYPE type, VARIANT *variant)
{
    // VariantInit does not free what the VARIANT held before, so the caller must pass one that
    // owns nothing.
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
    // When the array cannot be allocated the caller sees null, since this function has no status
    // to return.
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

HRESULT fromVariant(const VARIANT *variant, CIMTYPE type, QVariant *value)
{
    *value = QVariant();
    // A missing or empty VARIANT is a valid null: the value is invalid but the status is success,
    // and that status is what tells it from a mismatch.
    if (!variant || variant->vt == VT_NULL || variant->vt == VT_EMPTY)
        return WBEM_S_NO_ERROR;
    const bool isArray = variant->vt & VT_ARRAY;
    // A scalar is not wrapped into an array nor an array reduced to a scalar, and values passed by
    // reference are refused.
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
    // The mask removes VT_ARRAY and leaves the element type that readScalar expects.
    const VARTYPE elementType = variant->vt & VT_TYPEMASK;
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        QVariant raw;
        // A failure here returns before the value is assigned, so the caller is left with an
        // invalid one and no partial list.
        if (!readScalar(elementType, data + std::size_t(i) * array->cbElements, &raw))
            return WBEM_E_TYPE_MISMATCH;
        list.append(raw);
    }
    *value = canonical(list, type);
    return value->isValid() ? WBEM_S_NO_ERROR : WBEM_E_TYPE_MISMATCH;
}

} // namespace Wbem
} // namespace ZPPlatform
