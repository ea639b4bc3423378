/*
 * Parses SELECT queries and object paths, and tests a query's condition against property values.
 * The Lexer hands out one token at a time; the Parser builds from them a tree of shared, immutable
 * Condition nodes, and LIKE patterns are compiled into automata on the way. matches() then walks
 * that tree, asking a callback for each property it needs, so one parsed query can be tested
 * against many objects. Limits on nesting, comparisons and pattern length are enforced while
 * parsing, and the recursive evaluation depends on them to keep its stack use bounded.
 */
#include "wql_p.h"

#include <QtCore/QHash>

#include <cstdlib>
#include <vector>

namespace ZPPlatform {
namespace Wql {

namespace {

struct Token
{
    // End is the default kind, so a fresh Token stands for the end of the text. Invalid matches no
    // grammar rule, so parsing stops there without a separate error path.
    enum Kind { End, Name, String, Number, Symbol, Invalid };
    Kind kind = End;
    QString text;
};

// Looks one token ahead: the constructor already reads the first token, so current() is valid at
// once, and advance() replaces it. Once the text is used up, further calls keep giving End.
class Lexer
{
public:
    explicit Lexer(const QString &text) : m_text(text) { advance(); }

    const Token &current() const { return m_current; }

    void advance()
    {
        while (m_position < m_text.size() && m_text.at(m_position).isSpace())
            ++m_position;
        m_current = Token();
        if (m_position >= m_text.size())
            return;
        const QChar c = m_text.at(m_position);
        // A sign or a dot starts a number only when a digit follows directly: "-5" is one token,
        // while the dot of ".Key" ends up in readSymbol() and becomes Invalid.
        if (c.isLetter() || c == QLatin1Char('_'))
            readName();
        else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.'))
                                 && m_position + 1 < m_text.size() && m_text.at(m_position + 1).isDigit()))
            readNumber();
        else if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            readString(c);
        else
            readSymbol();
    }

    bool isKeyword(const char *keyword) const
    {
        return m_current.kind == Token::Name && m_current.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(const char *symbol) const
    {
        return m_current.kind == Token::Symbol && m_current.text == QLatin1String(symbol);
    }
    // Consumes the current token only if it matches, so callers can try alternatives in turn. A
    // quoted 'AND' has kind String and is never taken as the keyword.
    bool take(const char *keywordOrSymbol)
    {
        if (!isKeyword(keywordOrSymbol) && !isSymbol(keywordOrSymbol))
            return false;
        advance();
        return true;
    }

private:
    void readName()
    {
        const int start = m_position;
        while (m_position < m_text.size()
               && (m_text.at(m_position).isLetterOrNumber() || m_text.at(m_position) == QLatin1Char('_')))
            ++m_position;
        m_current = {Token::Name, m_text.mid(start, m_position - start)};
    }

    // The first character, a digit, sign or dot, was checked by advance() and is taken unseen.
    // "-2.5e3" is thus one token: the sign, "2", ".5" and the exponent "e3".
    void readNumber()
    {
        const int start = m_position++;
        auto digits = [this] {
            while (m_position < m_text.size() && m_text.at(m_position).isDigit())
                ++m_position;
        };
        digits();
        if (m_position < m_text.size() && m_text.at(m_position) == QLatin1Char('.')) {
            ++m_position;
            digits();
        }
        if (m_position < m_text.size() && (m_text.at(m_position) == QLatin1Char('e') || m_text.at(m_position) == QLatin1Char('E'))) {
            ++m_position;
            if (m_position < m_text.size() && (m_text.at(m_position) == QLatin1Char('-') || m_text.at(m_position) == QLatin1Char('+')))
                ++m_position;
            const int exponent = m_position;
            digits();
            // An exponent needs at least one digit, so "1e" and "1e+" are Invalid.
            if (m_position == exponent) {
                m_current.kind = Token::Invalid;
                return;
            }
        }
        // "12abc" is no number and no name.
        if (m_position < m_text.size() && (m_text.at(m_position).isLetter() || m_text.at(m_position) == QLatin1Char('_'))) {
            m_current.kind = Token::Invalid;
            return;
        }
        m_current = {Token::Number, m_text.mid(start, m_position - start)};
    }

    // Gives the text without its quotes and escapes. A backslash makes the next character literal,
    // so 'it\'s' yields it's; the other kind of quote needs no escape. Text that ends before the
    // closing quote is Invalid.
    void readString(QChar quote)
    {
        QString value;
        ++m_position;
        while (m_position < m_text.size()) {
            QChar c = m_text.at(m_position++);
            if (c == quote) {
                m_current = {Token::String, value};
                return;
            }
            if (c == QLatin1Char('\\')) {
                if (m_position >= m_text.size())
                    break;
                c = m_text.at(m_position++);
            }
            value += c;
        }
        m_current.kind = Token::Invalid;
    }

    void readSymbol()
    {
        // The two-character symbols must come before their one-character beginnings; otherwise
        // "<=" would be read as "<" followed by "=".
        static const char *const symbols[] = {"<>", "!=", "<=", ">=", "=", "<", ">", "(", ")", ",", "*"};
        for (const char *symbol : symbols) {
            const QLatin1String text(symbol);
            if (m_text.midRef(m_position, text.size()) == text) {
                m_position += text.size();
                m_current = {Token::Symbol, text};
                return;
            }
        }
        m_current.kind = Token::Invalid;
    }

    QString m_text;
    int m_position = 0;
    Token m_current;
};

// Deep enough for any real query, shallow enough for the stack.
constexpr int maximumDepth = 64;
// A condition's tree is as deep as its chain of comparisons; longer ones, and
// longer patterns, make a query too complex, as WMI answers a query with too
// many terms.
constexpr int maximumComparisons = 1024;
constexpr int maximumPatternLength = 4096;

// Recursive descent with one method per level of precedence: disjunction() for OR, conjunction()
// for AND, negation() for NOT and parentheses, comparison() for the leaves. A null Node means
// failure and is passed straight up; m_tooComplex alone tells a query over the limits from a
// malformed one.
class Parser
{
public:
    explicit Parser(const QString &text) : m_lexer(text) {}

    // Appends to the query's properties and so expects an empty Query, as parseQuery() provides.
    // "SELECT *" leaves the property list empty. On failure the query may be partly filled.
    ParseResult parse(Query *query)
    {
        if (!m_lexer.take("SELECT"))
            return ParseResult::Invalid;
        if (!m_lexer.take("*")) {
            do {
                if (m_lexer.current().kind != Token::Name || isReserved())
                    return ParseResult::Invalid;
                query->properties.append(m_lexer.current().text);
                m_lexer.advance();
            } while (m_lexer.take(","));
        }
        if (!m_lexer.take("FROM") || m_lexer.current().kind != Token::Name || isReserved())
            return ParseResult::Invalid;
        query->className = m_lexer.current().text;
        m_lexer.advance();
        if (m_lexer.take("WHERE")) {
            query->where = disjunction(0);
            if (!query->where)
                return m_tooComplex ? ParseResult::TooComplex : ParseResult::Invalid;
        }
        // Anything left after the last clause makes the whole query invalid.
        return m_lexer.current().kind == Token::End ? ParseResult::Parsed : ParseResult::Invalid;
    }

private:
    using Node = std::shared_ptr<const Condition>;

    // Reserved words are barred as class and property names. Without this, "SELECT FROM x" would
    // take FROM for a property.
    bool isReserved() const
    {
        static const char *const reserved[] = {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "LIKE", "IS", "NULL",
                                               "TRUE", "FALSE"};
        for (const char *keyword : reserved) {
            if (m_lexer.isKeyword(keyword))
                return true;
        }
        return false;
    }

    static Node combine(Condition::Kind kind, Node left, Node right)
    {
        auto node = std::make_shared<Condition>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    // Groups to the left: "a = 1 OR b = 2 OR c = 3" becomes Or(Or(a, b), c). When a right operand
    // fails, node turns null, which both ends the loop and reports the failure.
    Node disjunction(int depth)
    {
        Node node = conjunction(depth);
        while (node && m_lexer.take("OR")) {
            Node right = conjunction(depth);
            node = right ? combine(Condition::Or, node, right) : nullptr;
        }
        return node;
    }

    Node conjunction(int depth)
    {
        Node node = negation(depth);
        while (node && m_lexer.take("AND")) {
            Node right = negation(depth);
            node = right ? combine(Condition::And, node, right) : nullptr;
        }
        return node;
    }

    Node negation(int depth)
    {
        // depth grows by one for each enclosing NOT or parenthesis, and this check stops the
        // recursion before deep nesting can exhaust the stack. It leaves m_tooComplex unset, so
        // parse() reports such a query as Invalid.
        if (depth > maximumDepth)
            return nullptr;
        if (m_lexer.take("NOT")) {
            // Recursing into negation() rather than disjunction() makes NOT bind tighter than AND:
            // "NOT a = 1 AND b = 2" is And(Not(a = 1), b = 2).
            Node operand = negation(depth + 1);
            return operand ? combine(Condition::Not, operand, nullptr) : nullptr;
        }
        if (m_lexer.take("(")) {
            Node inner = disjunction(depth + 1);
            return inner && m_lexer.take(")") ? inner : nullptr;
        }
        return comparison();
    }

    // Reads one leaf: a property name on the left, then either an IS form or an operator with a
    // literal. A literal on the left, as in "1 = a", is refused by the first check.
    Node comparison()
    {
        if (m_lexer.current().kind != Token::Name || isReserved())
            return nullptr;
        // Counts over the whole query, not per nesting level: comparison 1024 still passes, the
        // next one fails.
        if (++m_comparisons > maximumComparisons) {
            m_tooComplex = true;
            return nullptr;
        }
        auto node = std::make_shared<Condition>();
        node->property = m_lexer.current().text;
        m_lexer.advance();
        if (m_lexer.take("IS")) {
            node->kind = m_lexer.take("NOT") ? Condition::IsNotNull : Condition::IsNull;
            return m_lexer.take("NULL") ? node : nullptr;
        }
        static const struct
        {
            const char *symbol;
            Condition::Operator op;
        } operators[] = {{"=", Condition::Equal},          {"<>", Condition::NotEqual},
                         {"!=", Condition::NotEqual},      {"<=", Condition::LessOrEqual},
                         {">=", Condition::GreaterOrEqual}, {"<", Condition::Less},
                         {">", Condition::Greater},        {"LIKE", Condition::Like}};
        bool found = false;
        for (const auto &entry : operators) {
            if (m_lexer.take(entry.symbol)) {
                node->op = entry.op;
                found = true;
                break;
            }
        }
        if (!found || !literal(&node->value))
            return nullptr;
        if (node->op == Condition::Like && node->value.kind != Literal::String)
            return nullptr;
        // Must come before the automaton is built, because the length bounds both its size and the
        // work per character in like(). The size is that of the literal after its escapes were
        // removed.
        if (node->op == Condition::Like && node->value.text.size() > maximumPatternLength) {
            m_tooComplex = true;
            return nullptr;
        }
        // Compiled once here instead of at each evaluation. compare() dereferences likePattern
        // without a test, so a Compare node with the Like operator must have it set.
        if (node->op == Condition::Like)
            node->likePattern = likeAutomaton(node->value.text);
        // "= NULL" and "<> NULL" are the IS forms; no other comparison with NULL.
        if (node->value.kind == Literal::Null) {
            if (node->op == Condition::Equal)
                node->kind = Condition::IsNull;
            else if (node->op == Condition::NotEqual)
                node->kind = Condition::IsNotNull;
            else
                return nullptr;
        }
        return node;
    }

    // Stores the literal's spelling next to its typed value, because compare() uses the text when
    // the property turns out to be a string. Fails without consuming anything if the token is no
    // literal.
    bool literal(Literal *value)
    {
        // A reference into the lexer: all that is needed must be copied out before advance()
        // overwrites the token.
        const Token &token = m_lexer.current();
        if (token.kind == Token::String) {
            value->kind = Literal::String;
            value->text = token.text;
        } else if (token.kind == Token::Number) {
            value->kind = Literal::Number;
            value->text = token.text;
            value->number = std::strtold(token.text.toLatin1().constData(), nullptr);
        } else if (m_lexer.isKeyword("TRUE") || m_lexer.isKeyword("FALSE")) {
            value->kind = Literal::Boolean;
            value->boolean = m_lexer.isKeyword("TRUE");
            value->text = value->boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (m_lexer.isKeyword("NULL")) {
            value->kind = Literal::Null;
        } else {
            return false;
        }
        m_lexer.advance();
        return true;
    }

    Lexer m_lexer;
    int m_comparisons = 0;
    bool m_tooComplex = false;
};

// Widens numeric and Boolean types to long double. Where that type has a 64-bit mantissa, as on
// x86, 64-bit integers stay exact, while a double would round above 2^53. Other types give false
// and leave *number untouched.
bool numberOf(const QVariant &value, long double *number)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        *number = static_cast<long double>(value.toLongLong());
        return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        *number = static_cast<long double>(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        *number = value.toDouble();
        return true;
    case QMetaType::Bool:
        *number = value.toBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

// The literal's side of a numeric comparison. A string counts only if it is a number from end to
// end after trimming: ' 12 ' gives 12, '12a' fails.
bool literalNumber(const Literal &literal, long double *number)
{
    switch (literal.kind) {
    case Literal::Number:
        *number = literal.number;
        return true;
    case Literal::Boolean:
        *number = literal.boolean ? 1 : 0;
        return true;
    case Literal::String: {
        const QByteArray text = literal.text.trimmed().toLatin1();
        char *end = nullptr;
        *number = std::strtold(text.constData(), &end);
        // The empty case needs its own test, since strtold() then stops at the terminator and
        // would look like a full match.
        return !text.isEmpty() && end && *end == '\0';
    }
    case Literal::Null:
        break;
    }
    return false;
}

// The property's type, not the literal's, picks the kind of comparison: a string property compares
// as text without regard to case, so "10" sorts before "9", and other types compare as numbers.
bool compare(const QVariant &value, const Condition &condition)
{
    // A missing or null value fails every operator, even <>. For such a property "a <> 1" is
    // false, yet "NOT a = 1" is true, because matches() simply inverts the result.
    if (!value.isValid() || value.isNull())
        return false;
    int order;
    if (value.userType() == QMetaType::QString) {
        if (condition.op == Condition::Like)
            return like(value.toString(), *condition.likePattern);
        order = value.toString().compare(condition.value.text, Qt::CaseInsensitive);
    } else {
        long double left;
        long double right;
        // A pair that cannot be compared as numbers is no match, whichever operator was asked for.
        if (condition.op == Condition::Like || !numberOf(value, &left) || !literalNumber(condition.value, &right))
            return false;
        order = left < right ? -1 : (left > right ? 1 : 0);
    }
    switch (condition.op) {
    case Condition::Equal:
        return order == 0;
    case Condition::NotEqual:
        return order != 0;
    case Condition::Less:
        return order < 0;
    case Condition::Greater:
        return order > 0;
    case Condition::LessOrEqual:
        return order <= 0;
    case Condition::GreaterOrEqual:
        return order >= 0;
    case Condition::Like:
        break;
    }
    return false;
}

// One position of a LIKE pattern: it takes exactly one character.
struct LikeElement
{
    enum Kind { AnyOne, Character, Set };
    Kind kind = AnyOne;
    QChar folded;       // Character
    int first = 0;      // Set: its members are pattern[first, last)
    int last = 0;
    bool negated = false;
};

// Expects a character that is already case-folded; set members are folded here instead, since they
// are read from the raw pattern.
bool fits(const LikeElement &element, const QString &pattern, QChar folded)
{
    switch (element.kind) {
    case LikeElement::AnyOne:
        return true;
    case LikeElement::Character:
        return folded == element.folded;
    case LikeElement::Set:
        break;
    }
    bool inSet = false;
    for (int i = element.first; i < element.last && !inSet; ++i) {
        // A '-' forms a range only with a member on both sides; in "[a-]" it stands for itself.
        // For "a-c" the step of 2 plus the loop's own increment moves past all three characters.
        if (i + 2 < element.last && pattern.at(i + 1) == QLatin1Char('-')) {
            inSet = folded >= pattern.at(i).toCaseFolded() && folded <= pattern.at(i + 2).toCaseFolded();
            i += 2;
        } else {
            inSet = folded == pattern.at(i).toCaseFolded();
        }
    }
    return inSet != element.negated;
}

} // namespace

// The pattern as an automaton: state i has matched the first i elements;
// loops[i] is set where a % lets state i take any character and stay.
struct LikeAutomaton
{
    // Translates the pattern in one pass, keeping loops exactly one entry longer than elements.
    // "a%b" gives the elements a and b and the loops false, true, false: the % belongs to the
    // state reached after a.
    explicit LikeAutomaton(const QString &text)
        : pattern(text)
    {
        loops.append(false);
        // The first ']' at or past the place last searched from; -1 when none is left.
        int close = 0;
        int at = 0;
        while (at < pattern.size()) {
            const QChar c = pattern.at(at);
            if (c == QLatin1Char('%')) {
                // Adds no state, so a run such as "%%%" costs no more than a single %.
                loops.last() = true;
                ++at;
                continue;
            }
            LikeElement element;
            // Starts two places on, so a ']' directly after '[' is a member and not the end: "[]]"
            // is the set holding ']'. Remembering the result, including -1, spares a pattern full
            // of '[' a new scan for each one.
            if (c == QLatin1Char('[') && close >= 0 && close < at + 2)
                close = pattern.indexOf(QLatin1Char(']'), at + 2);
            if (c == QLatin1Char('_')) {
                ++at;
            } else if (c == QLatin1Char('[') && close > at) {
                // For "[^a-c]" at position 0 the set is negated, with first 2 and last 5, and
                // scanning goes on at 6. A '[' that is never closed falls to the last branch as an
                // ordinary character.
                element.kind = LikeElement::Set;
                element.negated = pattern.at(at + 1) == QLatin1Char('^');
                element.first = at + 1 + (element.negated ? 1 : 0);
                element.last = close;
                at = close + 1;
            } else {
                element.kind = LikeElement::Character;
                element.folded = c.toCaseFolded();
                ++at;
            }
            elements.append(element);
            loops.append(false);
        }
    }

    QString pattern;
    QVector<LikeElement> elements;
    QVector<bool> loops;
};

ParseResult parseQuery(const QString &text, Query *query)
{
    *query = Query();
    return Parser(text).parse(query);
}

// Evaluates left to right and stops as soon as And or Or is decided, so valueOf is not called for
// the operands that remain.
bool matches(const Condition &condition, const ValueOf &valueOf)
{
    switch (condition.kind) {
    case Condition::And:
        return matches(*condition.left, valueOf) && matches(*condition.right, valueOf);
    case Condition::Or:
        return matches(*condition.left, valueOf) || matches(*condition.right, valueOf);
    case Condition::Not:
        return !matches(*condition.left, valueOf);
    case Condition::IsNull: {
        const QVariant value = valueOf(condition.property);
        return !value.isValid() || value.isNull();
    }
    case Condition::IsNotNull: {
        const QVariant value = valueOf(condition.property);
        return value.isValid() && !value.isNull();
    }
    case Condition::Compare:
        return compare(valueOf(condition.property), condition);
    }
    return false;
}

std::shared_ptr<const LikeAutomaton> likeAutomaton(const QString &pattern)
{
    return std::make_shared<const LikeAutomaton>(pattern);
}

// Compiles the pattern on each call; to test many texts against one pattern, keep the result of
// likeAutomaton() and use the other overload.
bool like(const QString &text, const QString &pattern)
{
    return like(text, LikeAutomaton(pattern));
}

bool like(const QString &text, const LikeAutomaton &automaton)
{
    // Every state at once, 64 to a word: each character costs the same,
    // whatever was matched before it.
    const QString &pattern = automaton.pattern;
    // One state more than elements, since state 0 has matched nothing yet. Rounding up to words,
    // 64 elements make 65 states and need 2 words.
    const int states = automaton.elements.size() + 1;
    const int words = (states + 63) / 64;
    std::vector<quint64> loops(std::size_t(words), 0);
    for (int i = 0; i < states; ++i) {
        if (automaton.loops.at(i))
            loops[std::size_t(i / 64)] |= quint64(1) << (i % 64);
    }
    std::vector<quint64> active(std::size_t(words), 0);
    std::vector<quint64> next(std::size_t(words), 0);
    // Only state 0 is active before the first character.
    active[0] = 1;

    // The states each character leads on to, made once per character met.
    QHash<ushort, std::size_t> maskOf;
    std::vector<quint64> masks;
    for (const QChar c : text) {
        const QChar folded = c.toCaseFolded();
        auto known = maskOf.constFind(folded.unicode());
        if (known == maskOf.constEnd()) {
            const std::size_t offset = masks.size();
            masks.resize(offset + std::size_t(words), 0);
            // Bit i + 1 is set when element i takes this character, that is, when state i may move
            // on to state i + 1.
            for (int i = 0; i < automaton.elements.size(); ++i) {
                if (fits(automaton.elements.at(i), pattern, folded))
                    masks[offset + std::size_t((i + 1) / 64)] |= quint64(1) << ((i + 1) % 64);
            }
            known = maskOf.insert(folded.unicode(), offset);
        }
        // Taken only after any resize above, which may move the storage; for the same reason
        // maskOf keeps offsets and not pointers.
        const quint64 *mask = masks.data() + *known;
        quint64 carry = 0;
        bool any = false;
        for (std::size_t w = 0; w < std::size_t(words); ++w) {
            // Shifting moves each active state one on, the mask keeps the moves this character
            // allows, and loops lets % states stay. With "a%b" and the text "axb", active goes
            // from 001 to 010 on a, stays 010 on x, and becomes 110 on b, where bit 2 accepts. The
            // carry takes state 63 into bit 0 of the next word.
            const quint64 shifted = (active[w] << 1) | carry;
            carry = active[w] >> 63;
            next[w] = (shifted & mask[w]) | (active[w] & loops[w]);
            any = any || next[w] != 0;
        }
        // With no state left, no later character can bring one back.
        if (!any)
            return false;
        active.swap(next);
    }
    // Looked at only after the last character, so the pattern must cover the whole text; an empty
    // pattern matches just an empty text.
    const int accept = states - 1;
    return (active[std::size_t(accept / 64)] >> (accept % 64)) & 1;
}

// Accepts a class name alone, a class with one unnamed value (C="x"), or named keys (C.A="x",B=2),
// each with an optional namespace before a colon, which goes to *prefix. Both outputs are reset
// first and may be partly filled when the result is false.
bool parseObjectPath(const QString &text, ObjectPath *path, QString *prefix)
{
    *path = ObjectPath();
    prefix->clear();
    QString rest = text.trimmed();
    // The namespace part ends at the first colon outside quotes.
    bool quoted = false;
    // Quoting matters because a key such as "C:" holds a colon of its own. Inside quotes a
    // backslash skips the next character, so an escaped quote does not end the quoted part.
    for (int i = 0; i < rest.size(); ++i) {
        const QChar c = rest.at(i);
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (c == QLatin1Char('\\') && quoted)
            ++i;
        else if (c == QLatin1Char(':') && !quoted) {
            *prefix = rest.left(i);
            rest = rest.mid(i + 1);
            break;
        }
    }
    Lexer lexer(rest);
    if (lexer.current().kind != Token::Name)
        return false;
    path->className = lexer.current().text;
    lexer.advance();
    auto value = [&lexer](QVariant *out) {
        const Token &token = lexer.current();
        if (token.kind == Token::String) {
            *out = token.text;
        } else if (token.kind == Token::Number) {
            bool ok = false;
            // Whole numbers stay 64-bit integers; "2.5", or a number too large for that, becomes a
            // double.
            const qlonglong number = token.text.toLongLong(&ok);
            *out = ok ? QVariant(number) : QVariant(token.text.toDouble());
        } else {
            return false;
        }
        lexer.advance();
        return true;
    };
    if (lexer.take("=")) {
        QVariant single;
        if (!value(&single))
            return false;
        path->singleValue = true;
        // The empty name goes with singleValue: the path gives the key's value but not which
        // property it is.
        path->keys.append({QString(), single});
    } else if (lexer.current().kind == Token::End) {
        return true;
    } else {
        // The lexer reads ".Key" as a number only when a digit follows.
        if (!rest.midRef(path->className.size()).trimmed().startsWith(QLatin1Char('.')))
            return false;
        // The dot is no symbol of the lexer, so a fresh one starts right behind it, at the first
        // key's name.
        Lexer keys(rest.mid(rest.indexOf(QLatin1Char('.'), path->className.size()) + 1));
        lexer = keys;
        do {
            if (lexer.current().kind != Token::Name)
                return false;
            const QString name = lexer.current().text;
            lexer.advance();
            QVariant keyValue;
            if (!lexer.take("=") || !value(&keyValue))
                return false;
            path->keys.append({name, keyValue});
        } while (lexer.take(","));
    }
    // Leftover text, such as a second value without a comma, makes the path invalid.
    return lexer.current().kind == Token::End;
}

} // namespace Wql
} // namespace ZPPlatform
