/*
 * Turns JSON text into a tree of QVariant values and writes such a tree back as text without white
 * space. Reading makes one Reader per call: it moves a pointer through the text, chooses a routine
 * by the first character of a value, and recurses through that same choice for what objects and
 * arrays contain. A failure at any depth sets one shared flag, the open levels unwind, and the
 * partly built tree is thrown away at the top. Writing appends to one output string that is handed
 * down the recursion, with the form chosen by the type held in the variant.
 */
#include "json.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <charconv>
#include <cmath>
#include <limits>

namespace ZPCore {

namespace {

// Deeper nesting than any real reply; keeps recursion off the end of the stack.
constexpr int maxDepth = 1024;

// One pass over the text with a single character of look-back. The error
// flag is shared by every level: once set, each level returns at once.
class Reader
{
public:
    // Keeps raw pointers into the caller's text, which must stay alive and unchanged for as long
    // as the reader is used.
    explicit Reader(const QString &text)
        : m_pos(text.constData()), m_end(text.constData() + text.size())
    {
    }

    QVariant readTop()
    {
        // Empty or blank text gives an invalid variant, the same result as an error.
        skipWhiteSpace();
        if (atEnd())
            return QVariant();
        // What follows the first value is not looked at: "1 2" reads as 1.
        const QVariant value = readValue(next());
        return m_error ? QVariant() : value;
    }

private:
    bool atEnd() const { return m_pos == m_end; }
    // Does not test for the end, so a caller must have ruled that out first.
    QChar next() { return *m_pos++; }
    void giveBack() { --m_pos; }

    void skipWhiteSpace()
    {
        while (m_pos != m_end && m_pos->isSpace())
            ++m_pos;
    }

    // Reads the value that the character c, already taken, begins.
    QVariant readValue(QChar c)
    {
        switch (c.unicode()) {
        case '{':
            return readObject();
        case '[':
            return readArray();
        case '"':
            return readString();
        default:
            // A literal is scanned from its first character, so the one already taken goes back.
            giveBack();
            return readLiteral();
        }
    }

    bool enter()
    {
        // Counts open objects and arrays: the 1024th is still entered, the 1025th sets the error.
        // A refused level leaves the count raised, which no longer matters because the error ends
        // the whole parse.
        if (++m_depth > maxDepth)
            m_error = true;
        return !m_error;
    }

    // Skips white space and takes the next character; the end of the text is an error.
    bool takeAfterWhiteSpace(QChar &c)
    {
        skipWhiteSpace();
        if (atEnd()) {
            m_error = true;
            return false;
        }
        c = next();
        return true;
    }

    QVariant readObject()
    {
        QVariantMap map;
        if (!enter())
            return QVariant();
        QString key;
        bool keyPending = false;
        QChar c;
        // The error flag is tested before more input is taken, so a failure inside a nested value
        // ends this level without reading on.
        while (!m_error && takeAfterWhiteSpace(c) && c != QLatin1Char('}')) {
            // Separators are skipped wherever they stand rather than demanded: {"a" 1,,"b":2}
            // reads as a = 1 and b = 2.
            if (c == QLatin1Char(',') || c == QLatin1Char(':'))
                continue;
            // A quote begins a key when none is pending and a string value otherwise. A key still
            // without a value at the closing brace is dropped, and a repeated key keeps its last
            // value.
            if (c == QLatin1Char('"') && !keyPending) {
                key = readKey();
                keyPending = true;
            } else if (keyPending) {
                // Moved into place: a copy of a value costs a call through its type's handler.
                *map.insert(key, QVariant()) = readValue(c);
                keyPending = false;
            } else {
                // A value with no key before it, as in {1}, fails the whole text.
                m_error = true;
            }
        }
        --m_depth;
        return map;
    }

    QVariant readArray()
    {
        QVariantList list;
        if (!enter())
            return QVariant();
        QChar c;
        while (!m_error && takeAfterWhiteSpace(c) && c != QLatin1Char(']')) {
            // Commas add no element, so [1,,2] has two elements and [,] has none.
            if (c != QLatin1Char(',')) {
                list.append(QVariant());
                list.last() = readValue(c);
            }
        }
        --m_depth;
        return list;
    }

    static int hexDigit(QChar c)
    {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    // After the opening quote. The text is allocated once: at its length
    // when it holds no escape, else at the length of its source.
    QString readString()
    {
        // The first scan leaves m_pos at the start of the string, so the escape path below can
        // copy from the beginning.
        const QChar *start = m_pos;
        const QChar *end = start;
        while (end != m_end && *end != QLatin1Char('"') && *end != QLatin1Char('\\'))
            ++end;
        if (end != m_end && *end == QLatin1Char('"')) {
            m_pos = end + 1;
            // Not null: "" reads back as an empty text, which the writer writes as "".
            return end == start ? QString(QLatin1String("")) : QString(start, int(end - start));
        }
        QString result;
        result.reserve(int(closingQuote(end) - start));
        for (;;) {
            // Plain characters between escapes are copied as one run instead of singly.
            const QChar *run = m_pos;
            while (m_pos != m_end && *m_pos != QLatin1Char('"') && *m_pos != QLatin1Char('\\'))
                ++m_pos;
            result.append(run, int(m_pos - run));
            if (m_pos == m_end)
                break;
            if (next() == QLatin1Char('"'))
                return result;
            // The text ends right after a backslash, so there is no escape to decode.
            if (atEnd())
                break;
            const QChar e = next();
            switch (e.unicode()) {
            case 'b': result.append(QChar(8)); break;
            case 'f': result.append(QChar(12)); break;
            case 'n': result.append(QChar(10)); break;
            case 'r': result.append(QChar(13)); break;
            case 't': result.append(QChar(9)); break;
            case 'u': {
                int code = 0;
                int taken = 0;
                for (; taken < 4 && m_pos != m_end; ++taken) {
                    const int digit = hexDigit(next());
                    code = digit < 0 || code < 0 ? -1 : code * 16 + digit;
                }
                if (taken == 4 && code >= 0)
                    result.append(QChar(ushort(code)));
                break;
            }
            default:
                // Covers the quote, the backslash and the slash, and lets an unknown escape stand
                // for its own character.
                result.append(e);
            }
        }
        m_error = true;
        return QString();
    }

    // The quote that closes a string, from a position at or after its
    // first backslash; the end of the text when none does.
    const QChar *closingQuote(const QChar *p) const
    {
        // An escape is stepped over as a pair, so that \" does not count as the end. A backslash
        // that is the last character moves one step, which keeps p from passing m_end.
        while (p != m_end && *p != QLatin1Char('"'))
            p += *p == QLatin1Char('\\') && p + 1 != m_end ? 2 : 1;
        return p;
    }

    // A key: the objects of a list repeat the same few keys, which then
    // share one text instead of each being allocated anew.
    QString readKey()
    {
        const QChar *start = m_pos;
        const QChar *end = start;
        while (end != m_end && *end != QLatin1Char('"') && *end != QLatin1Char('\\'))
            ++end;
        // A key with an escape, or without a closing quote, takes the general path; m_pos has not
        // moved yet, so readString starts at the same place.
        if (end == m_end || *end != QLatin1Char('"'))
            return readString();
        const QStringView key(start, end - start);
        // The hash picks one slot, and a different key that falls on it replaces the text there.
        // Strings handed out earlier are unaffected, since QString shares its data implicitly.
        QString &cached = m_keys[qHash(key) % keyCacheSize];
        // An unused slot holds a null string, which compares equal to an empty key; the second
        // test makes sure that an empty key still comes back non-null.
        if (cached != key || cached.isNull())
            cached = key.isEmpty() ? QString(QLatin1String("")) : key.toString();
        m_pos = end + 1;
        return cached;
    }

    static bool isNumberChar(QChar c)
    {
        // Deliberately loose: the whole run is collected first and toNumber judges it, so "1-2" is
        // one malformed number and not two values.
        const ushort u = c.unicode();
        return (u >= '0' && u <= '9') || u == '.' || u == 'e' || u == 'E' || u == '-' || u == '+';
    }

    void skipChars(int count)
    {
        // Stops at the end of the text, so a cut-off "tru" cannot carry m_pos past it.
        for (; count > 0 && m_pos != m_end; --count)
            ++m_pos;
    }

    QVariant readLiteral()
    {
        for (;;) {
            if (atEnd()) {
                m_error = true;
                return QVariant();
            }
            // The first letter alone decides between true, false and null; the letters after it
            // are skipped without comparison. Characters that can begin no literal are passed
            // over, so "+5" reads as 5.
            const QChar c = next();
            switch (c.unicode()) {
            case 't':
                skipChars(3);
                return true;
            case 'f':
                skipChars(4);
                return false;
            case 'n':
                skipChars(3);
                return QVariant();
            default:
                if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
                    // Starts one back, to include the digit or minus sign already taken.
                    const QChar *start = m_pos - 1;
                    while (m_pos != m_end && isNumberChar(*m_pos))
                        ++m_pos;
                    return toNumber(QStringView(start, m_pos - start));
                }
            }
        }
    }

    static QVariant toNumber(QStringView text)
    {
        // A point or an exponent makes the result a double, so "1.0" stays a double. Other numbers
        // become int when they fit and qlonglong when they don't, as 2147483648 does. Malformed
        // text and integers beyond 64 bits give 0, not an error.
        for (const QChar c : text) {
            if (c == QLatin1Char('.') || c == QLatin1Char('e') || c == QLatin1Char('E')) {
                // The C locale keeps the decimal point independent of the user's settings.
                static const QLocale cLocale = QLocale::c();
                bool ok = false;
                const double value = cLocale.toDouble(text, &ok);
                return ok ? value : 0.0;
            }
        }
        // A decimal integer: an optional minus and at least one digit.
        const bool negative = text.startsWith(QLatin1Char('-'));
        const QStringView digits = negative ? text.mid(1) : text;
        if (digits.isEmpty())
            return qlonglong(0);
        quint64 magnitude = 0;
        // The negative side reaches one further: 2^63 against 2^63 - 1.
        const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
        for (const QChar c : digits) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return qlonglong(0);
            const quint64 digit = c.unicode() - '0';
            // Tests for overflow before multiplying. With the positive limit 9223372036854775807
            // and 922337203685477580 read so far, a 7 is accepted because (limit - 7) / 10 equals
            // that value, while an 8 lowers the bound by one and is refused.
            if (magnitude > (limit - digit) / 10)
                return qlonglong(0);
            magnitude = magnitude * 10 + digit;
        }
        // Negated while still unsigned, because 2^63 has no positive signed form.
        const qlonglong value = negative ? qlonglong(0 - magnitude) : qlonglong(magnitude);
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return int(value);
        return value;
    }

    static constexpr int keyCacheSize = 64;

    const QChar *m_pos;
    const QChar *m_end;
    // Lives as long as the reader, so keys are shared within one parse and not between parses.
    QString m_keys[keyCacheSize];
    int m_depth = 0;
    bool m_error = false;
};

// Escapes the quote, the backslash, the slash and the control characters; everything else,
// non-ASCII included, goes out unchanged. The reserved size is a minimum that escapes may exceed.
void writeString(QString &out, const QString &text)
{
    out.reserve(out.size() + text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 8: out.append(QLatin1String("\\b")); break;
        case 12: out.append(QLatin1String("\\f")); break;
        case 10: out.append(QLatin1String("\\n")); break;
        case 13: out.append(QLatin1String("\\r")); break;
        case 9: out.append(QLatin1String("\\t")); break;
        case '"': out.append(QLatin1String("\\\"")); break;
        case '\\': out.append(QLatin1String("\\\\")); break;
        case '/': out.append(QLatin1String("\\/")); break;
        default:
            if (c.unicode() < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append(QLatin1String("\\u00"));
                out.append(QLatin1Char(hex[c.unicode() >> 4]));
                out.append(QLatin1Char(hex[c.unicode() & 0xf]));
            } else {
                out.append(c);
            }
        }
    }
    out.append(QLatin1Char('"'));
}

// In the 'g' form with six significant digits, or with as many more as the
// value needs to read back the same. Qt's own shortest form writes large
// numbers without exponent, which would read back as integers out of range.
void writeNumber(QString &out, double number)
{
    // The shortest round-trip form has at most 17 digits, a sign, a point and an exponent, which
    // fits in 32 bytes. It is not null-terminated, so the loop below stops at the returned end.
    char digits[32];
    const std::to_chars_result shortest =
            std::to_chars(digits, digits + sizeof digits, number, std::chars_format::scientific);
    int significant = 0;
    for (const char *c = digits; c != shortest.ptr && *c != 'e'; ++c)
        significant += *c >= '0' && *c <= '9';
    // The shortest form of 1/3 has 16 digits, so precision starts at 16; 0.1 has one and starts at
    // 6, which still prints "0.1". 1e10 prints as "1e+10", whose exponent makes it read back as a
    // double.
    int precision = qMax(6, significant);
    QString text = QString::number(number, 'g', precision);
    static const QLocale cLocale = QLocale::c();
    // 17 significant digits identify any double, so the search need not go further.
    while (precision < 17 && cLocale.toDouble(text) != number)
        text = QString::number(number, 'g', ++precision);
    out.append(text);
}

// Declared ahead because maps, lists and values call one another.
void writeValue(QString &out, const QVariant &value);

template<typename Map>
void writeMap(QString &out, const Map &map)
{
    out.append(QLatin1Char('{'));
    // A QVariantMap is written in key order, a QVariantHash in whatever order the hash yields.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        writeString(out, it.key());
        out.append(QLatin1Char(':'));
        writeValue(out, it.value());
        out.append(QLatin1Char(','));
    }
    // Removes the comma after the last entry; in an empty map this would remove the opening brace.
    if (!map.isEmpty())
        out.chop(1);
    out.append(QLatin1Char('}'));
}

// The overloads let one list template serve both element types. They must stand before the
// template, whose lookup would not find them later. The text overload also writes a null string in
// a QStringList as "" where writeValue would write null.
void writeItem(QString &out, const QVariant &value)
{
    writeValue(out, value);
}

void writeItem(QString &out, const QString &text)
{
    writeString(out, text);
}

template<typename List>
void writeList(QString &out, const List &list)
{
    out.append(QLatin1Char('['));
    for (const auto &item : list) {
        writeItem(out, item);
        out.append(QLatin1Char(','));
    }
    if (!list.isEmpty())
        out.chop(1);
    out.append(QLatin1Char(']'));
}

void writeValue(QString &out, const QVariant &value)
{
    // True for an invalid variant and for one holding a null value, such as a null QString; an
    // empty but non-null string is written as "".
    if (value.isNull()) {
        out.append(QLatin1String("null"));
        return;
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        out.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out.append(QString::number(value.toLongLong()));
        break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out.append(QString::number(value.toULongLong()));
        break;
    case QMetaType::Double: {
        // The shortest text that reads back as the same value; JSON has no
        // form for infinities and NaN.
        const double number = value.toDouble();
        if (std::isfinite(number))
            writeNumber(out, number);
        else
            out.append(QLatin1String("null"));
        break;
    }
    case QMetaType::QVariantMap:
        writeMap(out, value.toMap());
        break;
    case QMetaType::QVariantHash:
        writeMap(out, value.toHash());
        break;
    case QMetaType::QVariantList:
        writeList(out, value.toList());
        break;
    case QMetaType::QStringList:
        writeList(out, value.toStringList());
        break;
    default:
        // Other types are written as their text in quotes; one that QVariant cannot convert to
        // text becomes "".
        writeString(out, value.toString());
    }
}

} // namespace

QVariant Json::parse(QString text)
{
    // The by-value parameter keeps the text alive while the reader points into it.
    return Reader(text).readTop();
}

QString Json::stringify(QVariant value)
{
    QString out;
    writeValue(out, value);
    return out;
}

} // namespace ZPCore
