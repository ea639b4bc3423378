/*
 * Converts values between Qt's QVariant and COM's VARIANT in both directions. Going out, a value
 * is first brought to a requested type if one is named, then written as a scalar or a
 * one-dimensional SAFEARRAY; coming in, the data is copied out and an optional conversion follows.
 * The functions that write and read single elements call back into the public conversions for
 * nested VARIANTs. A produced VARIANT owns its strings and arrays until the caller clears it,
 * while one that is read is neither changed nor freed.
 */
#include "convertor.h"

#include <QtCore/QDateTime>
#include <QtCore/QStringList>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace ZPCore {

namespace {

// DATE counts days from 1899-12-30; ActiveQt writes a date it cannot give as
// this day far in the future and reads every DATE from it on as none.
const QDate dateEpoch(1899, 12, 30);
const DATE noDate = 949998;
const double msecsPerDay = 86400000.0;

// A DATE carries no time zone, so the local time is written. 1900-01-01 12:00 is day 2 and gives
// 2.5; 1899-12-29 06:00 is day -1 and gives -1.25, not -0.75.
DATE toDate(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return noDate;
    const QDateTime local = dateTime.toLocalTime();
    const double days = double(dateEpoch.daysTo(local.date()));
    const double fraction = local.time().msecsSinceStartOfDay() / msecsPerDay;
    // Before the epoch the day counts down while the time of day still counts up.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime fromDate(DATE date)
{
    // Tested before any arithmetic, since a NaN or an infinite value cannot be cast to an integer
    // day.
    if (!std::isfinite(date) || date >= noDate || date <= -657435.0)
        return QDateTime();
    double days = std::trunc(date);
    // The fraction counts forward even on negative days, so its absolute value is the time of day:
    // -1.25 gives day -1 and 21600000 ms, which is 06:00 on 1899-12-29.
    qint64 msecs = qRound64(std::fabs(date - days) * msecsPerDay);
    if (msecs >= qint64(msecsPerDay)) {
        days += date < 0 ? -1 : 1;
        msecs = 0;
    }
    return QDateTime(dateEpoch.addDays(qint64(days)), QTime(0, 0).addMSecs(int(msecs)), Qt::LocalTime);
}

// The length is passed so that embedded zero characters survive. An empty text gives an empty
// BSTR; null means that the allocation failed. The array or VARIANT that receives the result owns
// it.
BSTR toBstr(const QString &text)
{
    const std::wstring wide = text.toStdWString();
    return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// Copies the text and leaves the BSTR to its owner; a null BSTR, which COM treats as an empty
// string, gives a null QString.
QString fromBstr(BSTR text)
{
    return text ? QString::fromWCharArray(text, int(SysStringLen(text))) : QString();
}

// The COM type that holds a Qt type; VT_EMPTY when there is none.
VARTYPE comType(int metaType)
{
    switch (metaType) {
    case QMetaType::Bool: return VT_BOOL;
    case QMetaType::Char:
    case QMetaType::SChar: return VT_I1;
    case QMetaType::UChar: return VT_UI1;
    case QMetaType::Short: return VT_I2;
    case QMetaType::UShort: return VT_UI2;
    case QMetaType::Int: return VT_I4;
    case QMetaType::UInt: return VT_UI4;
    // A long has 4 bytes on Windows, which makes it VT_I4 there.
    case QMetaType::Long: return sizeof(long) == 8 ? VT_I8 : VT_I4;
    case QMetaType::ULong: return sizeof(long) == 8 ? VT_UI8 : VT_UI4;
    case QMetaType::LongLong: return VT_I8;
    case QMetaType::ULongLong: return VT_UI8;
    case QMetaType::Float: return VT_R4;
    case QMetaType::Double: return VT_R8;
    case QMetaType::QChar:
    case QMetaType::QString: return VT_BSTR;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return VT_DATE;
    case QMetaType::QVariant: return VT_VARIANT;
    default: return VT_EMPTY;
    }
}

// The element type of a container type name such as "QList<int>"; VT_EMPTY
// when the name is no container's or its elements have no COM type.
VARTYPE containedComType(const QByteArray &containerName)
{
    const int open = containerName.indexOf('<');
    if (open < 0 || !containerName.endsWith('>'))
        return VT_EMPTY;
    // For "QList<int>" the bracket is at 5 and the size is 10, so three characters from index 6
    // give "int". "QMap<QString,int>" leaves "QString,int", which names no type and so ends as
    // VT_EMPTY.
    const QByteArray element = containerName.mid(open + 1, containerName.size() - open - 2).trimmed();
    return comType(QMetaType::type(element.constData()));
}

DATE timeToDate(const QVariant &value)
{
    if (value.userType() == QMetaType::QTime) {
        // A time alone is a fraction of day 0: 06:00 gives 0.25, which fromDate reads back as
        // 1899-12-30 06:00.
        const QTime time = value.toTime();
        return time.isValid() ? time.msecsSinceStartOfDay() / msecsPerDay : noDate;
    }
    return toDate(value.toDateTime());
}

// Writes the value as the i-th element of the given type: an array's data or,
// at index 0, the value part of a VARIANT.
bool writeElement(void *data, int i, VARTYPE type, const QVariant &value)
{
    switch (type) {
    // COM's true is -1, with all bits set, not 1.
    case VT_BOOL: static_cast<VARIANT_BOOL *>(data)[i] = value.toBool() ? VARIANT_TRUE : VARIANT_FALSE; return true;
    case VT_I1: static_cast<CHAR *>(data)[i] = CHAR(value.toInt()); return true;
    // The cast keeps only the low bits of a larger number: 300 becomes 44.
    case VT_UI1: static_cast<BYTE *>(data)[i] = BYTE(value.toUInt()); return true;
    case VT_I2: static_cast<SHORT *>(data)[i] = SHORT(value.toInt()); return true;
    case VT_UI2: static_cast<USHORT *>(data)[i] = USHORT(value.toUInt()); return true;
    case VT_I4: static_cast<LONG *>(data)[i] = value.toInt(); return true;
    case VT_UI4: static_cast<ULONG *>(data)[i] = value.toUInt(); return true;
    case VT_I8: static_cast<LONGLONG *>(data)[i] = value.toLongLong(); return true;
    case VT_UI8: static_cast<ULONGLONG *>(data)[i] = value.toULongLong(); return true;
    case VT_R4: static_cast<FLOAT *>(data)[i] = value.toFloat(); return true;
    case VT_R8: static_cast<DOUBLE *>(data)[i] = value.toDouble(); return true;
    case VT_DATE: static_cast<DATE *>(data)[i] = timeToDate(value); return true;
    case VT_BSTR: return (static_cast<BSTR *>(data)[i] = toBstr(value.toString())) != nullptr;
    // Each nested element gets a type of its own, so a list may mix types and hold further lists.
    case VT_VARIANT: return Convertor::QVariantToVARIANT(value, static_cast<VARIANT *>(data)[i]);
    default: return false;
    }
}

// Narrow integers widen to int or uint and FLOAT to double; VARIANTToQVariant converts afterwards
// when the caller names an exact type. Types that are not listed, VT_EMPTY and VT_NULL among them,
// give an invalid QVariant.
QVariant readElement(const void *data, int i, VARTYPE type)
{
    switch (type) {
    case VT_BOOL: return bool(static_cast<const VARIANT_BOOL *>(data)[i] != VARIANT_FALSE);
    case VT_I1: return int(static_cast<const CHAR *>(data)[i]);
    case VT_UI1: return uint(static_cast<const BYTE *>(data)[i]);
    case VT_I2: return int(static_cast<const SHORT *>(data)[i]);
    case VT_UI2: return uint(static_cast<const USHORT *>(data)[i]);
    case VT_I4: return int(static_cast<const LONG *>(data)[i]);
    case VT_INT: return int(static_cast<const INT *>(data)[i]);
    case VT_UI4: return uint(static_cast<const ULONG *>(data)[i]);
    case VT_UINT: return uint(static_cast<const UINT *>(data)[i]);
    case VT_I8:
    // A currency amount is an integer count of ten-thousandths and is returned unscaled: 1.5
    // arrives as 15000.
    case VT_CY: return qlonglong(static_cast<const LONGLONG *>(data)[i]);
    case VT_UI8: return qulonglong(static_cast<const ULONGLONG *>(data)[i]);
    case VT_R4: return double(static_cast<const FLOAT *>(data)[i]);
    case VT_R8: return double(static_cast<const DOUBLE *>(data)[i]);
    case VT_DATE: return fromDate(static_cast<const DATE *>(data)[i]);
    case VT_BSTR: return fromBstr(static_cast<const BSTR *>(data)[i]);
    case VT_VARIANT: return Convertor::VARIANTToQVariant(static_cast<const VARIANT *>(data)[i], "QVariant");
    default: return QVariant();
    }
}

// A one-dimensional array of the element type, filled from the values.
bool listToVariant(const QVariantList &values, VARTYPE type, VARIANT &arg)
{
    SAFEARRAY *array = SafeArrayCreateVector(type, 0, ULONG(values.size()));
    void *data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return false;
    }
    bool ok = true;
    for (int i = 0; i < values.size() && ok; ++i)
        ok = writeElement(data, i, type, values.at(i));
    // Has to come before SafeArrayDestroy, which refuses a locked array. Destroying the array also
    // frees the strings and VARIANTs already written to it.
    SafeArrayUnaccessData(array);
    if (!ok) {
        SafeArrayDestroy(array);
        return false;
    }
    arg.vt = VARTYPE(VT_ARRAY | type);
    arg.parray = array;
    return true;
}

bool bytesToVariant(const QByteArray &bytes, VARIANT &arg)
{
    SAFEARRAY *array = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
    void *data = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return false;
    }
    // An empty QByteArray still becomes an array, of length zero, and not VT_EMPTY.
    if (!bytes.isEmpty())
        std::memcpy(data, bytes.constData(), size_t(bytes.size()));
    SafeArrayUnaccessData(array);
    arg.vt = VT_ARRAY | VT_UI1;
    arg.parray = array;
    return true;
}

// The size of one element as a SAFEARRAY of the type stores it.
ULONG elementSize(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_R8:
    case VT_DATE: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// Arrays of bytes become QByteArray, of strings QStringList, others
// QVariantList. An array that is not what its VARIANT says it is gives none.
QVariant arrayToQVariant(SAFEARRAY *array, VARTYPE type)
{
    VARTYPE stored = VT_EMPTY;
    LONG lower = 0;
    LONG upper = -1;
    const ULONG size = elementSize(type);
    // The elements are read through plain pointers, so the stored type and element size must agree
    // with the type in the VARIANT before the data is touched.
    if (!array || size == 0 || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &stored))
        || stored != type || array->cbElements != size || FAILED(SafeArrayGetLBound(array, 1, &lower))
        || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return QVariant();
    // Bounds are inclusive and need not start at 0: 1 to 3 gives three elements, read from the
    // data at 0 to 2, and 0 to -1 gives an empty container. 64-bit arithmetic keeps extreme bounds
    // from overflowing before the check against int, in which the loops count.
    const qint64 count = qint64(upper) - qint64(lower) + 1;
    if (count < 0 || count > INT_MAX)
        return QVariant();
    void *data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return QVariant();
    QVariant result;
    if (type == VT_UI1) {
        result = QByteArray(static_cast<const char *>(data), int(count));
    } else if (type == VT_BSTR) {
        QStringList texts;
        texts.reserve(int(count));
        for (int i = 0; i < int(count); ++i)
            texts.append(fromBstr(static_cast<const BSTR *>(data)[i]));
        result = texts;
    } else {
        QVariantList values;
        values.reserve(int(count));
        for (int i = 0; i < int(count); ++i)
            values.append(readElement(data, i, type));
        result = values;
    }
    SafeArrayUnaccessData(array);
    return result;
}

} // namespace

bool Convertor::QVariantToVARIANT(const QVariant &var, VARIANT &arg, const QByteArray &typeName)
{
    // Overwrites without freeing, so arg must not hold a value that still needs VariantClear.
    // Every failure below leaves arg as VT_EMPTY.
    VariantInit(&arg);
    if (!var.isValid())
        return true;

    QVariant value = var;
    if (!typeName.isEmpty()) {
        const VARTYPE contained = containedComType(typeName);
        // A container name sets the element type, so "QList<int>" makes a VT_I4 array even of a
        // QVariantList, which would otherwise become an array of VARIANTs.
        if (contained != VT_EMPTY)
            return value.canConvert<QVariantList>() && listToVariant(value.value<QVariantList>(), contained, arg);
        const int wanted = QMetaType::type(typeName.constData());
        if (wanted == QMetaType::UnknownType)
            return false;
        // This converts the local copy, not the caller's value: the text "42" with the type name
        // "int" becomes 42 and is sent as VT_I4, while "abc" fails here. "QVariant" asks for no
        // conversion.
        if (wanted != QMetaType::QVariant && wanted != value.userType() && !value.convert(wanted))
            return false;
    }

    const int metaType = value.userType();
    switch (metaType) {
    // An explicit null becomes VT_NULL, unlike an invalid QVariant, which stays VT_EMPTY.
    case QMetaType::Nullptr:
        arg.vt = VT_NULL;
        return true;
    case QMetaType::QByteArray:
        return bytesToVariant(value.toByteArray(), arg);
    case QMetaType::QStringList:
        return listToVariant(value.value<QVariantList>(), VT_BSTR, arg);
    case QMetaType::QVariantList:
        return listToVariant(value.value<QVariantList>(), VT_VARIANT, arg);
    default:
        break;
    }
    const VARTYPE type = comType(metaType);
    // A whole VARIANT does not fit in the value part of another, so VT_VARIANT is kept out of this
    // branch.
    if (type != VT_EMPTY && type != VT_VARIANT) {
        // The value members share one start address in a union, so the address of llVal serves
        // every scalar type. The type is set only after the write, so it never names a string that
        // could not be allocated.
        if (!writeElement(&arg.llVal, 0, type, value)) {
            VariantInit(&arg);
            return false;
        }
        arg.vt = type;
        return true;
    }
    // Other sequences, QList<int> and the like, as arrays of their element type.
    if (value.canConvert<QVariantList>()) {
        const VARTYPE contained = containedComType(QByteArray(QMetaType::typeName(metaType)));
        if (contained != VT_EMPTY)
            return listToVariant(value.value<QVariantList>(), contained, arg);
    }
    return false;
}

QVariant Convertor::VARIANTToQVariant(const VARIANT &arg, const QByteArray &typeName, uint type)
{
    const VARTYPE valueType = arg.vt & VT_TYPEMASK;
    const bool byReference = (arg.vt & VT_BYREF) != 0;
    if (byReference && !arg.byref)
        return QVariant();

    QVariant result;
    // A reference to a VARIANT is followed once. If its target is again a reference to a VARIANT,
    // the result stays invalid, which keeps a loop of such references from recursing without end.
    if (arg.vt & VT_ARRAY)
        result = arrayToQVariant(byReference ? *arg.pparray : arg.parray, valueType);
    else if (byReference && valueType == VT_VARIANT && arg.pvarVal->vt != (VT_BYREF | VT_VARIANT))
        result = VARIANTToQVariant(*arg.pvarVal, "QVariant");
    else if (valueType != VT_VARIANT)
        result = readElement(byReference ? arg.byref : &arg.llVal, 0, valueType);

    // A type number wins over typeName. An unknown name gives UnknownType, and the value is then
    // returned unconverted.
    int wanted = int(type);
    if (wanted == 0 && !typeName.isEmpty() && typeName != "QVariant")
        wanted = QMetaType::type(typeName.constData());
    // Can undo the widening in readElement: a VT_I2 arrives as int and becomes a short again when
    // "short" was asked for. A value whose type has no conversion to the wanted one is returned as
    // it is.
    if (wanted != QMetaType::UnknownType && result.isValid() && result.userType() != wanted && result.canConvert(wanted))
        result.convert(wanted);
    return result;
}

} // namespace ZPCore
