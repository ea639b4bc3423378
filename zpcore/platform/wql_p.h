#ifndef ZPCORE_PLATFORM_WQL_P_H
#define ZPCORE_PLATFORM_WQL_P_H

// The WQL subset WMI's data queries use here, and WMI object paths:
//   SELECT * | prop[, prop...] FROM Class [WHERE condition]
// A condition compares a property with a literal (=, <>, !=, <, >, <=, >=,
// LIKE, IS [NOT] NULL) and combines comparisons with AND, OR, NOT and
// parentheses. Keywords and names compare without case; strings come in
// single or double quotes with backslash escapes.

#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <functional>
#include <memory>

namespace ZPPlatform {
namespace Wql {

struct Literal
{
    enum Kind { String, Number, Boolean, Null };
    Kind kind = Null;
    QString text;
    long double number = 0;
    bool boolean = false;
};

struct LikeAutomaton;

struct Condition
{
    enum Kind { Compare, IsNull, IsNotNull, And, Or, Not };
    enum Operator { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual, Like };
    Kind kind = Compare;
    Operator op = Equal;
    QString property;
    Literal value;
    std::shared_ptr<const LikeAutomaton> likePattern; // LIKE's pattern, made once
    std::shared_ptr<const Condition> left;
    std::shared_ptr<const Condition> right;
};

struct Query
{
    QString className;
    QStringList properties; // empty for "*"
    std::shared_ptr<const Condition> where;
};

enum class ParseResult { Parsed, Invalid, TooComplex };

// Invalid for anything outside the subset; TooComplex for a condition of more
// than 1,024 comparisons or a LIKE pattern of more than 4,096 characters.
ParseResult parseQuery(const QString &text, Query *query);

// A property's value by name; an invalid QVariant is a null value, which
// satisfies only IS NULL.
using ValueOf = std::function<QVariant(const QString &)>;
bool matches(const Condition &condition, const ValueOf &valueOf);

// LIKE: % any run, _ any one character, [abc], [a-z], [^abc]; without case.
// Takes time in proportion to the text's length times the pattern's length / 64.
std::shared_ptr<const LikeAutomaton> likeAutomaton(const QString &pattern);
bool like(const QString &text, const LikeAutomaton &pattern);
bool like(const QString &text, const QString &pattern);

struct ObjectPath
{
    QString className;
    // Empty for a class path. A value is a QString or a number.
    QVector<QPair<QString, QVariant>> keys;
    bool singleValue = false; // "Class=value": the one key, unnamed
};

// "Class", "Class.Key=value[,Key=value...]", "Class=value", optionally after
// "\\server\namespace:" (the server and namespace are returned in prefix).
bool parseObjectPath(const QString &text, ObjectPath *path, QString *prefix);

} // namespace Wql
} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_WQL_P_H
