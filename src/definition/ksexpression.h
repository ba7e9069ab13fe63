#pragma once

#include "ksvalue.h"

#include <QString>

#include <optional>
#include <vector>

// An expression of a definition (`if:`, `switch-on:`, `size:`, a value instance), parsed
// once when the definition loads and evaluated for each frame. The language is Kaitai
// Struct's: integer, float, string and boolean literals; names and `a.b` members; `_parent`,
// `_root` and `_io` as the scope knows them; `enum::label`; the methods `to_i`, `to_s`,
// `length` and `size`; unary `-`, `~` and `not`; `* / %`, `+ -`, `<< >>`, `&`, `^`, `|`,
// comparisons, `and`, `or`, and `?:`. Integer division and modulo round toward negative
// infinity, as Kaitai's generated code does.
// Operators and methods, decided when the expression is parsed: evaluating compares no text.
enum class KsOp : std::uint8_t {
    None,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    BitAnd,
    BitOr,
    BitXor,
    Shl,
    Shr,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    And,
    Or,
    Neg,
    BitNot,
    Not,
    ToI,
    ToS,
    Length,
    Size
};

struct KsExpr
{
    enum class Kind { Literal, Name, Member, Method, Index, Unary, Binary, Ternary, EnumRef };
    Kind kind = Kind::Literal;
    QString text; // the name, member, method, operator, or "enum::label"
    KsOp op = KsOp::None; // of an operator or a method
    int slot = -1; // a name the definition placed when it loaded (see KsType::slotOf)
    KsValue literal;
    std::vector<KsExpr> children;
};

// What an expression's names mean where it is evaluated: the reader's current object and
// its neighbours. A name or member it does not know is an error of the frame, not a crash.
class KsScope
{
public:
    virtual ~KsScope() = default;
    // A bare name: a field of the current object, or `_parent`, `_root`, `_io`.
    virtual std::optional<KsValue> name(const QString &name) const = 0;
    // A name of the current object's type, by its slot; where the scope keeps no slots, by
    // its name.
    virtual std::optional<KsValue> slot(int index, const QString &name) const
    {
        Q_UNUSED(index);
        return this->name(name);
    }
    // A member of an object value (`_parent.kind`, `_io.size`).
    virtual std::optional<KsValue> member(const KsValue &object, const QString &name) const = 0;
    // Item index of a repeated entry (`samples[2]`) of an object, the current one when object
    // is null; nothing where there is no such entry or item.
    virtual std::optional<KsValue> item(const KsValue *object, const QString &name,
                                        std::int64_t index) const
    {
        Q_UNUSED(object);
        Q_UNUSED(name);
        Q_UNUSED(index);
        return std::nullopt;
    }
    // `enum::label`: the label's integer.
    virtual std::optional<std::int64_t> enumValue(const QString &enumName,
                                                  const QString &label) const = 0;
};

struct KsParsed
{
    std::optional<KsExpr> expr;
    QString error; // where and why, when expr is empty
};

// Parses an expression; deeply nested or overlong ones are refused, never a stack overflow.
KsParsed parseKsExpression(const QString &text);

struct KsResult
{
    KsValue value;
    QString error; // non-empty when the frame cannot give a value
    bool ok() const { return error.isEmpty(); }
};
KsResult evaluateKs(const KsExpr &expr, const KsScope &scope);

// The names an expression reads (its first identifiers), for checking a definition at load.
void ksNamesUsed(const KsExpr &expr, std::vector<QString> &names);
