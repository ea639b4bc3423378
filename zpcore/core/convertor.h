#ifndef ZPCORE_CONVERTOR_H
#define ZPCORE_CONVERTOR_H

#include <zpcore/zpcore_global.h>
#include <zpcore/platform/com.h>

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

namespace ZPCore {

// Conversions between Qt values and COM VARIANTs, typed as ActiveQt types
// them: BSTR and QString, VARIANT_BOOL and bool, the signed integers up to 32
// bits and int, the unsigned ones and uint, 64-bit integers and qlonglong or
// qulonglong, float and double, DATE and QDateTime (local time), arrays of
// BSTR and QStringList, arrays of bytes and QByteArray, other arrays and
// QVariantList. VT_EMPTY and VT_NULL are an invalid QVariant; an invalid
// QVariant is VT_EMPTY, a null pointer (std::nullptr_t) VT_NULL.
class ZPCORE_EXPORT Convertor
{
public:
    // Fills arg, which the caller clears with VariantClear. typeName names the
    // Qt type the value is first converted to ("int", "QString", "QList<int>"
    // for an array of VT_I4...); empty keeps the value's own type. False, and
    // arg VT_EMPTY, for a value that has no COM form.
    static bool QVariantToVARIANT(const QVariant &var, VARIANT &arg, const QByteArray &typeName = QByteArray());

    // typeName, or the type id when not 0, names the Qt type wanted; "QVariant"
    // or an empty name keeps the type ActiveQt gives. Interfaces, errors and
    // decimals have no Qt form here: an invalid QVariant.
    static QVariant VARIANTToQVariant(const VARIANT &arg, const QByteArray &typeName, uint type = 0);
};

} // namespace ZPCore

#endif // ZPCORE_CONVERTOR_H
