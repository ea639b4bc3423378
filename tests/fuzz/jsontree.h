/*
 * Compares two QVariant trees of the kind JSON is read into and tells whether they hold the same
 * data. sameTree walks both sides in step through lists and maps and stops at the first
 * difference; isNumber lets the three numeric types stand in for one another.
 */
#ifndef ZPFUZZ_JSONTREE_H
#define ZPFUZZ_JSONTREE_H

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace ZPFuzz {

inline bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Numbers compare by value: 1.0 is written 1 and reads back as an int, and a
// qlonglong 0 (an integer out of range) reads back as the int 0.
inline bool sameTree(const QVariant &a, const QVariant &b)
{
    // Two invalid values are equal, an invalid and a valid one are not. Past this point both are
    // valid.
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (isNumber(a) && isNumber(b)) {
        if (a.userType() == QMetaType::Double || b.userType() == QMetaType::Double)
            return a.toDouble() == b.toDouble();
        return a.toLongLong() == b.toLongLong();
    }
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::QString:
        // QString's == takes a null string for equal to an empty one, so the null state is
        // compared as well.
        return a.toString() == b.toString() && a.toString().isNull() == b.toString().isNull();
    case QMetaType::Bool:
        return a.toBool() == b.toBool();
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (int i = 0; i < la.size(); ++i) {
            if (!sameTree(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        // A map's keys come in sorted order, so equal lists mean the same names and the lookup of
        // each key in mb below finds an entry.
        if (ma.keys() != mb.keys())
            return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it) {
            if (!sameTree(it.value(), mb.value(it.key())))
                return false;
        }
        return true;
    }
    // A value of a type not listed here is unequal even to itself.
    default:
        return false;
    }
}

} // namespace ZPFuzz

#endif // ZPFUZZ_JSONTREE_H
