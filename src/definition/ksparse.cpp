/*
 * Turns the text of an expression into a tree of KsExpr nodes. The text is first cut into a list
 * of tokens that ends in an End token; a recursive descent parser then walks that list with a
 * single index, one function for each kind of binding, from `?:` down to literals and names. Both
 * stages report failure through an error string with a position counted from 1, and a failed parse
 * gives no tree. Operators and methods are resolved to KsOp as each node is made.
 */
#include "ksexpression.h"

#include <QStringList>

namespace {

// Far deeper than any definition writes; a crafted file cannot exhaust the stack.
constexpr int MostDepth = 64;
// Bounds what the depth limit does not count: in `1+1+1` each operator deepens the tree by one
// through a loop, not through recursion. With 4096 characters such a chain has at most 2047
// operators.
constexpr qsizetype MostLength = 4096;

// Names and symbols carry their spelling in text; literals carry only their value, so the parser
// reads a literal from there.
struct Token
{
    enum class Kind { End, Number, Float, String, Name, Symbol };
    Kind kind = Kind::End;
    QString text;
    KsValue value;
    // Offset from 0 in the source text; messages add 1.
    qsizetype at = 0;
};

class Lexer
{
public:
    // Keeps a reference, so the text must outlive the lexer.
    explicit Lexer(const QString &text) : m_text(text) { }

    // Appends the tokens in order and closes the list with End, which the parser relies on to
    // stop. On failure it sets error and returns false, and the tokens found so far stay in out.
    bool lex(std::vector<Token> &out, QString &error)
    {
        while (true) {
            while (m_at < m_text.size() && m_text[m_at].isSpace())
                ++m_at;
            Token t;
            t.at = m_at;
            if (m_at >= m_text.size()) {
                out.push_back(t);
                return true;
            }
            const QChar c = m_text[m_at];
            if (c.isDigit()) {
                if (!number(t, error))
                    return false;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                // The whole word is taken before anyone asks what it means, so `order` is not cut
                // into `or` and `der`. Words such as `and`, `not` and `true` leave here as plain
                // names, and the parser tells them apart.
                const qsizetype start = m_at;
                while (m_at < m_text.size()
                       && (m_text[m_at].isLetterOrNumber() || m_text[m_at] == QLatin1Char('_')))
                    ++m_at;
                t.kind = Token::Kind::Name;
                t.text = m_text.mid(start, m_at - start);
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                if (!string(t, error))
                    return false;
            } else {
                // The first match wins, so the two-character symbols must stand before their
                // one-character beginnings. With `<` ahead of `<<`, the shift in `a << 2` would
                // come out as two comparisons.
                static const QStringList symbols {
                    QStringLiteral("::"), QStringLiteral("<<"), QStringLiteral(">>"),
                    QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("=="),
                    QStringLiteral("!="), QStringLiteral("+"),  QStringLiteral("-"),
                    QStringLiteral("*"),  QStringLiteral("/"),  QStringLiteral("%"),
                    QStringLiteral("&"),  QStringLiteral("|"),  QStringLiteral("^"),
                    QStringLiteral("~"),  QStringLiteral("<"),  QStringLiteral(">"),
                    QStringLiteral("?"),  QStringLiteral(":"),  QStringLiteral("("),
                    QStringLiteral(")"),  QStringLiteral("["),  QStringLiteral("]"),
                    QStringLiteral("."),  QStringLiteral(",")};
                bool found = false;
                for (const QString &s : symbols) {
                    if (m_text.mid(m_at, s.size()) == s) {
                        t.kind = Token::Kind::Symbol;
                        t.text = s;
                        m_at += s.size();
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    error = QStringLiteral("unexpected '%1' at %2").arg(c).arg(m_at + 1);
                    return false;
                }
            }
            out.push_back(t);
        }
    }

private:
    // Reads one number from the current digit on. The text is gathered into digits without its
    // underscores, so `1_000` gives 1000, and the conversion at the end judges whether it is
    // valid.
    bool number(Token &t, QString &error)
    {
        const qsizetype start = m_at;
        int base = 10;
        // A leading 0 selects the base only when x, b or o follows; `017` is decimal 17.
        if (m_text[m_at] == QLatin1Char('0') && m_at + 1 < m_text.size()) {
            const QChar x = m_text[m_at + 1].toLower();
            base = x == QLatin1Char('x') ? 16
                : x == QLatin1Char('b')  ? 2
                : x == QLatin1Char('o')  ? 8
                                         : 10;
            if (base != 10)
                m_at += 2;
        }
        QString digits;
        bool isFloat = false;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == QLatin1Char('_')) {
                ++m_at;
                continue;
            }
            const bool digit = base == 16
                ? c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)
                : c.isDigit();
            // A dot makes a float only before a digit: "1.to_s" is a method call.
            const bool dot = base == 10 && c == QLatin1Char('.') && !isFloat
                && m_at + 1 < m_text.size() && m_text[m_at + 1].isDigit();
            // Only decimal numbers have an exponent: in `0x1e` the e is a digit, and the value is
            // 30.
            const bool exponent = base == 10 && (c == QLatin1Char('e') || c == QLatin1Char('E'));
            if (!digit && !dot && !exponent)
                break;
            if (dot || exponent)
                isFloat = true;
            digits += c;
            ++m_at;
            // A sign belongs to the number only right after the exponent letter, so `1e-3` is one
            // token while `1-3` is three.
            if (exponent && m_at < m_text.size()
                && (m_text[m_at] == QLatin1Char('+') || m_text[m_at] == QLatin1Char('-')))
                digits += m_text[m_at++];
        }
        bool ok = false;
        if (isFloat) {
            t.kind = Token::Kind::Float;
            t.value = digits.toDouble(&ok);
        } else {
            t.kind = Token::Kind::Number;
            // Converted as unsigned first, so that values above INT64_MAX survive:
            // `0xFFFFFFFFFFFFFFFF` is kept as a KsUnsigned64, while 9223372036854775807 is still a
            // signed integer.
            const qulonglong v = digits.toULongLong(&ok, base);
            if (ok && v > static_cast<qulonglong>(INT64_MAX))
                t.value = KsUnsigned64 {v};
            else
                t.value = static_cast<std::int64_t>(v);
        }
        // Catches what the loop lets through: `0x` with no digits, `0b12` with a digit outside its
        // base, `1e` without an exponent value, and integers wider than 64 bits.
        if (!ok || digits.isEmpty()) {
            error = QStringLiteral("bad number '%1' at %2")
                        .arg(m_text.mid(start, m_at - start))
                        .arg(start + 1);
            return false;
        }
        return true;
    }

    // Reads a quoted string up to the same kind of quote that opened it, so the other kind can
    // stand inside.
    bool string(Token &t, QString &error)
    {
        const QChar quote = m_text[m_at];
        const qsizetype start = m_at++;
        QString s;
        while (m_at < m_text.size() && m_text[m_at] != quote) {
            QChar c = m_text[m_at++];
            // Double quotes take escapes; single quotes take the text as it stands.
            if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && m_at < m_text.size()) {
                const QChar e = m_text[m_at++];
                // An escape not listed stands for the character itself, which is how `\"` and `\\`
                // work. The escaped quote is consumed here, so the loop condition does not see it
                // as the end.
                c = e == QLatin1Char('n')   ? QChar('\n')
                    : e == QLatin1Char('t') ? QChar('\t')
                    : e == QLatin1Char('0') ? QChar(0)
                                            : e;
            }
            s += c;
        }
        if (m_at >= m_text.size()) {
            error = QStringLiteral("unterminated string at %1").arg(start + 1);
            return false;
        }
        ++m_at;
        t.kind = Token::Kind::String;
        t.value = s;
        return true;
    }

    const QString &m_text;
    qsizetype m_at = 0;
};

// Precedence climbing over Kaitai's levels, loosest first.
class Parser
{
public:
    // The tokens must end in End. Each step forward follows a test that the current token is
    // something else, so the index cannot run off the list.
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) { }

    // Parses the whole list or nothing: tokens left after a complete expression, as in `a b`, are
    // an error.
    std::optional<KsExpr> parse(QString &error)
    {
        auto e = ternary(0);
        if (e && peek().kind != Token::Kind::End)
            fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        if (!m_error.isEmpty()) {
            error = m_error;
            return std::nullopt;
        }
        return e;
    }

private:
    const Token &peek() const { return m_tokens[m_at]; }
    bool isSymbol(const char *s) const
    {
        return peek().kind == Token::Kind::Symbol && peek().text == QLatin1String(s);
    }
    bool isWord(const char *s) const
    {
        return peek().kind == Token::Kind::Name && peek().text == QLatin1String(s);
    }
    // Keeps the first message only, with the place of the token the parser stands at.
    void fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1 at %2").arg(why).arg(peek().at + 1);
    }
    // Also false once an error is recorded, so the recursion stops there. One pair of parentheses
    // costs 13 levels, as it passes through `?:`, the binary levels and the unary one: the fourth
    // nested pair starts at depth 52 and fits, the fifth at 65 and is refused.
    bool deeper(int depth)
    {
        if (depth > MostDepth)
            fail(QStringLiteral("nested too deeply"));
        return m_error.isEmpty();
    }
    // The kind picks the table, since the same text can mean two things: `-` is Sub in a binary
    // node and Neg in a unary one. A text the table lacks gives None, as for `a.foo()`.
    static KsOp opFor(KsExpr::Kind kind, const QString &text)
    {
        static const std::pair<const char *, KsOp> binary[]
            = {{"+", KsOp::Add},   {"-", KsOp::Sub},    {"*", KsOp::Mul},   {"/", KsOp::Div},
               {"%", KsOp::Mod},   {"&", KsOp::BitAnd}, {"|", KsOp::BitOr}, {"^", KsOp::BitXor},
               {"<<", KsOp::Shl},  {">>", KsOp::Shr},   {"==", KsOp::Eq},   {"!=", KsOp::Ne},
               {"<", KsOp::Lt},    {"<=", KsOp::Le},    {">", KsOp::Gt},    {">=", KsOp::Ge},
               {"and", KsOp::And}, {"or", KsOp::Or}};
        static const std::pair<const char *, KsOp> unary[]
            = {{"-", KsOp::Neg}, {"~", KsOp::BitNot}, {"not", KsOp::Not}};
        static const std::pair<const char *, KsOp> methods[] = {{"to_i", KsOp::ToI},
                                                                {"to_s", KsOp::ToS},
                                                                {"length", KsOp::Length},
                                                                {"size", KsOp::Size}};
        const auto find = [&text](const auto &table) {
            for (const auto &[t, op] : table)
                if (text == QLatin1String(t))
                    return op;
            return KsOp::None;
        };
        switch (kind) {
        case KsExpr::Kind::Binary:
            return find(binary);
        case KsExpr::Kind::Unary:
            return find(unary);
        case KsExpr::Kind::Method:
            return find(methods);
        default:
            return KsOp::None;
        }
    }
    // The order of children is part of the tree's meaning: condition, yes, no for a ternary; left,
    // right for a binary; the object, then the arguments for a method; the object, then the index
    // for an index.
    static KsExpr node(KsExpr::Kind kind, const QString &text, std::vector<KsExpr> children)
    {
        KsExpr e;
        e.kind = kind;
        e.text = text;
        e.op = opFor(kind, text);
        e.children = std::move(children);
        return e;
    }

    // Both branches are parsed by this same function, so `a ? b : c ? d : e` groups as `a ? b : (c
    // ? d : e)`. Without a `?` the condition is handed back as it is.
    std::optional<KsExpr> ternary(int depth)
    {
        if (!deeper(depth))
            return std::nullopt;
        auto cond = binary(0, depth + 1);
        if (!cond || !isSymbol("?"))
            return cond;
        ++m_at;
        auto yes = ternary(depth + 1);
        if (!yes)
            return std::nullopt;
        if (!isSymbol(":")) {
            fail(QStringLiteral("expected ':'"));
            return std::nullopt;
        }
        ++m_at;
        auto no = ternary(depth + 1);
        if (!no)
            return std::nullopt;
        return node(KsExpr::Kind::Ternary, {}, {std::move(*cond), std::move(*yes), std::move(*no)});
    }

    // The binary levels, loosest first.
    static const std::vector<QStringList> &levels()
    {
        // The position in this list is the level number that binary() takes. Comparisons stand
        // before the bit operators, so unlike in C `flags & 1 == 1` means `(flags & 1) == 1`.
        static const std::vector<QStringList> l {
            {QStringLiteral("or")},
            {QStringLiteral("and")},
            {QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<"), QStringLiteral("<="),
             QStringLiteral(">"), QStringLiteral(">=")},
            {QStringLiteral("|")},
            {QStringLiteral("^")},
            {QStringLiteral("&")},
            {QStringLiteral("<<"), QStringLiteral(">>")},
            {QStringLiteral("+"), QStringLiteral("-")},
            {QStringLiteral("*"), QStringLiteral("/"), QStringLiteral("%")},
        };
        return l;
    }

    // Parses operands one level tighter, then joins them in a loop while operators of its own
    // level follow. That groups to the left: `10 - 4 - 3` becomes `(10 - 4) - 3`, which is 3, not
    // 9. Past the last level it goes on to the unary operators.
    std::optional<KsExpr> binary(std::size_t level, int depth)
    {
        if (!deeper(depth))
            return std::nullopt;
        if (level >= levels().size())
            return unary(depth + 1);
        auto left = binary(level + 1, depth + 1);
        while (left) {
            const Token &t = peek();
            // Names are let in because `and` and `or` arrive as names.
            const bool op = (t.kind == Token::Kind::Symbol || t.kind == Token::Kind::Name)
                && levels()[level].contains(t.text);
            if (!op)
                break;
            const QString text = t.text;
            ++m_at;
            auto right = binary(level + 1, depth + 1);
            if (!right)
                return std::nullopt;
            left = node(KsExpr::Kind::Binary, text, {std::move(*left), std::move(*right)});
        }
        return left;
    }

    // Calls itself for the operand, so prefixes can be stacked as in `-~a`. The operand takes its
    // postfixes first: `-a.b` negates the member, and `-a * b` multiplies the negated a.
    std::optional<KsExpr> unary(int depth)
    {
        if (!deeper(depth))
            return std::nullopt;
        if (isSymbol("-") || isSymbol("~") || isWord("not")) {
            const QString text = peek().text;
            ++m_at;
            auto operand = unary(depth + 1);
            if (!operand)
                return std::nullopt;
            return node(KsExpr::Kind::Unary, text, {std::move(*operand)});
        }
        return postfix(depth + 1);
    }

    // Wraps the expression so far in a new node for each `.name`, call or `[index]`, so in
    // `a.b[2]` the outermost node is the index and the innermost is a.
    std::optional<KsExpr> postfix(int depth)
    {
        auto e = primary(depth);
        while (e && m_error.isEmpty()) {
            if (isSymbol(".")) {
                ++m_at;
                if (peek().kind != Token::Kind::Name) {
                    fail(QStringLiteral("expected a name after '.'"));
                    return std::nullopt;
                }
                const QString name = peek().text;
                ++m_at;
                if (isSymbol("(")) {
                    ++m_at;
                    // The object becomes child 0, so `x.to_i()` builds the same node as `x.to_i`.
                    std::vector<KsExpr> args {std::move(*e)};
                    while (!isSymbol(")")) {
                        auto arg = ternary(depth + 1);
                        if (!arg)
                            return std::nullopt;
                        args.push_back(std::move(*arg));
                        if (isSymbol(","))
                            ++m_at;
                        else if (!isSymbol(")")) {
                            fail(QStringLiteral("expected ')'"));
                            return std::nullopt;
                        }
                    }
                    ++m_at;
                    e = node(KsExpr::Kind::Method, name, std::move(args));
                } else {
                    static const QStringList methods {
                        QStringLiteral("to_i"), QStringLiteral("to_s"), QStringLiteral("length"),
                        QStringLiteral("size")};
                    // On an `_io`, size stays a member, which the scope answers with the stream's
                    // size. Testing the text covers both a bare `_io` and `_parent._io`, as a
                    // member node holds its own name there.
                    const bool method = methods.contains(name) && e->text != QLatin1String("_io");
                    e = node(method ? KsExpr::Kind::Method : KsExpr::Kind::Member, name,
                             {std::move(*e)});
                }
            } else if (isSymbol("[")) {
                ++m_at;
                auto index = ternary(depth + 1);
                if (!index)
                    return std::nullopt;
                if (!isSymbol("]")) {
                    fail(QStringLiteral("expected ']'"));
                    return std::nullopt;
                }
                ++m_at;
                e = node(KsExpr::Kind::Index, {}, {std::move(*e), std::move(*index)});
            } else {
                break;
            }
        }
        return e;
    }

    std::optional<KsExpr> primary(int depth)
    {
        const Token t = peek();
        switch (t.kind) {
        case Token::Kind::Number:
        case Token::Kind::Float:
        case Token::Kind::String: {
            ++m_at;
            // A new node is a Literal already, so only the value is set.
            KsExpr e;
            e.literal = t.value;
            return e;
        }
        case Token::Kind::Name: {
            ++m_at;
            if (t.text == QLatin1String("true") || t.text == QLatin1String("false")) {
                KsExpr e;
                e.literal = t.text == QLatin1String("true");
                return e;
            }
            // Must be looked at before a plain name is returned, or the `::` would be left over as
            // an unexpected token.
            if (isSymbol("::")) {
                ++m_at;
                if (peek().kind != Token::Kind::Name) {
                    fail(QStringLiteral("expected a label after '::'"));
                    return std::nullopt;
                }
                const QString label = peek().text;
                ++m_at;
                return node(KsExpr::Kind::EnumRef, t.text + QStringLiteral("::") + label, {});
            }
            return node(KsExpr::Kind::Name, t.text, {});
        }
        case Token::Kind::Symbol:
            if (t.text == QLatin1String("(")) {
                ++m_at;
                auto e = ternary(depth + 1);
                if (!e)
                    return std::nullopt;
                if (!isSymbol(")")) {
                    fail(QStringLiteral("expected ')'"));
                    return std::nullopt;
                }
                ++m_at;
                // Parentheses leave no node of their own; the shape of the tree keeps the
                // grouping.
                return e;
            }
            break;
        case Token::Kind::End:
            fail(QStringLiteral("the expression ends early"));
            return std::nullopt;
        }
        fail(QStringLiteral("unexpected '%1'").arg(t.text));
        return std::nullopt;
    }

    std::vector<Token> m_tokens;
    std::size_t m_at = 0;
    QString m_error;
};

} // namespace

// The length is checked before any token is made. On success expr is set and error is empty; on
// failure it is the other way round.
KsParsed parseKsExpression(const QString &text)
{
    KsParsed out;
    if (text.size() > MostLength) {
        out.error = QStringLiteral("longer than %1 characters").arg(MostLength);
        return out;
    }
    std::vector<Token> tokens;
    if (!Lexer(text).lex(tokens, out.error))
        return out;
    out.expr = Parser(std::move(tokens)).parse(out.error);
    return out;
}

// Appends without clearing, depth first from left to right, and a name used twice is listed twice.
// `a.b + a` adds a and a: the member b is not a name node.
void ksNamesUsed(const KsExpr &expr, std::vector<QString> &names)
{
    if (expr.kind == KsExpr::Kind::Name)
        names.push_back(expr.text);
    for (const KsExpr &c : expr.children)
        ksNamesUsed(c, names);
}
