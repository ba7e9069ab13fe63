/*
 * Computes the value of a parsed expression by walking its tree recursively, with a KsScope
 * supplying whatever the expression names: slots, members, repeated items and enum values.
 * evaluateKs chooses by the node's kind, evaluates the operands it needs and hands their values to
 * compare or arithmetic; method calls back into evaluateKs for its own target and argument. A
 * failure is a KsResult carrying a message in place of a value, and the first one met is passed up
 * unchanged and ends the evaluation. Nothing is kept between calls here.
 */
#include "ksexpression.h"

#include <QStringList>

#include <cmath>

namespace {

KsResult failed(const QString &why)
{
    return {std::monostate {}, why};
}

// Two's complement arithmetic on 64 bits: overflow wraps, as in the generated code of
// languages with 64-bit integers, never undefined behaviour.
std::int64_t wrap(std::uint64_t v)
{
    // Callers do their sums on unsigned operands, where overflow is defined as modulo 2^64, and
    // only then convert back. INT64_MAX + 1 thus becomes INT64_MIN.
    return static_cast<std::int64_t>(v);
}

// Rounded toward negative infinity, as Kaitai defines integer division and modulo.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // The one quotient that does not fit: 2^63 is past the signed range, and the plain division
    // would be undefined. A zero divisor must be ruled out by the caller, as arithmetic does.
    if (a == INT64_MIN && b == -1)
        return INT64_MIN; // wraps
    std::int64_t q = a / b;
    // C++ truncates toward zero, so only an inexact quotient of operands with opposite signs is
    // one too high: -7 / 2 gives -3 and is lowered to -4, while -8 / 2 stays -4.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    // INT64_MIN % -1 is undefined like the division, and the remainder by -1 is 0 for any value,
    // so no division is tried.
    if (b == -1)
        return 0;
    const std::int64_t r = a % b;
    // A nonzero result takes the sign of the divisor, which keeps it consistent with floorDiv: -7
    // mod 3 has r = -1 and yields 2, and 7 mod -3 has r = 1 and yields -2.
    return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

// Only a boolean has a truth value; numbers and strings are not converted. ok is set on each call,
// so a caller may reuse one flag for two operands.
bool truthy(const KsValue &v, bool &ok)
{
    ok = true;
    if (const auto *b = std::get_if<bool>(&v))
        return *b;
    ok = false;
    return false;
}

QString kindName(const KsValue &v)
{
    // The cases are positions in the KsValue variant. Reordering its alternatives without changing
    // these would make messages name the wrong kind.
    switch (v.index()) {
    case 0:
        return QStringLiteral("nothing");
    case 1:
    case 2:
        return QStringLiteral("an integer");
    case 3:
        return QStringLiteral("a float");
    case 4:
        return QStringLiteral("a boolean");
    case 5:
        return QStringLiteral("bytes");
    case 6:
        return QStringLiteral("a string");
    default:
        return QStringLiteral("an object");
    }
}

KsResult compare(KsOp op, const QString &text, const KsValue &a, const KsValue &b)
{
    // Each pair of kinds is reduced to -1, 0 or 1 here, so the operators below need to be read
    // only once.
    int order = 0;
    if (isInteger(a) && isInteger(b)) {
        const bool au = std::holds_alternative<KsUnsigned64>(a);
        const bool bu = std::holds_alternative<KsUnsigned64>(b);
        if (au || bu) {
            // An unsigned read above the signed range is larger than any signed value.
            const auto key = [](const KsValue &v) {
                // Pairs compare by their first member, so in a mixed pair the 1 puts the
                // KsUnsigned64 on top whatever the numbers are. Two unsigned values tie on it and
                // are decided by their own magnitude.
                return std::holds_alternative<KsUnsigned64>(v)
                    ? std::pair<int, std::uint64_t>(1, std::get<KsUnsigned64>(v).value)
                    : std::pair<int, std::uint64_t>(
                        0, static_cast<std::uint64_t>(integerOf(v)) ^ (std::uint64_t(1) << 63));
            };
            order = key(a) < key(b) ? -1 : key(b) < key(a) ? 1 : 0;
        } else {
            const std::int64_t x = integerOf(a), y = integerOf(b);
            order = x < y ? -1 : x > y ? 1 : 0;
        }
    } else if (isNumber(a) && isNumber(b)) {
        const double x = numberOf(a), y = numberOf(b);
        order = x < y ? -1 : x > y ? 1 : 0;
    } else if (a.index() == b.index()
               && (std::holds_alternative<QString>(a) || std::holds_alternative<QByteArray>(a))) {
        order = std::holds_alternative<QString>(a)
            ? QString::compare(std::get<QString>(a), std::get<QString>(b))
            : std::get<QByteArray>(a).compare(std::get<QByteArray>(b));
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
    } else if (std::holds_alternative<bool>(a) && std::holds_alternative<bool>(b)
               && (op == KsOp::Eq || op == KsOp::Ne)) {
        // The 1 means only "different", not "greater". That is why the condition admits just Eq
        // and Ne; an ordering of booleans ends in the failure below.
        order = std::get<bool>(a) == std::get<bool>(b) ? 0 : 1;
    } else {
        return failed(QStringLiteral("'%1' of %2 and %3").arg(text, kindName(a), kindName(b)));
    }
    bool r = false;
    if (op == KsOp::Eq)
        r = order == 0;
    else if (op == KsOp::Ne)
        r = order != 0;
    else if (op == KsOp::Lt)
        r = order < 0;
    else if (op == KsOp::Le)
        r = order <= 0;
    else if (op == KsOp::Gt)
        r = order > 0;
    else
        r = order >= 0;
    return {r, {}};
}

KsResult arithmetic(KsOp op, const QString &text, const KsValue &a, const KsValue &b)
{
    if (op == KsOp::Add && std::holds_alternative<QString>(a) && std::holds_alternative<QString>(b))
        return {std::get<QString>(a) + std::get<QString>(b), {}};
    if (!isNumber(a) || !isNumber(b))
        return failed(QStringLiteral("'%1' of %2 and %3").arg(text, kindName(a), kindName(b)));
    const bool bits = op == KsOp::BitAnd || op == KsOp::BitOr || op == KsOp::BitXor
        || op == KsOp::Shl || op == KsOp::Shr;
    // One float operand is enough to move the whole operation to doubles: 7 / 2 is 3, but 7 / 2.0
    // is 3.5.
    if (!isInteger(a) || !isInteger(b)) {
        if (bits)
            return failed(QStringLiteral("'%1' of a float").arg(text));
        const double x = numberOf(a), y = numberOf(b);
        if (op == KsOp::Add)
            return {x + y, {}};
        if (op == KsOp::Sub)
            return {x - y, {}};
        if (op == KsOp::Mul)
            return {x * y, {}};
        if (op == KsOp::Div)
            return {x / y, {}};
        // Floored like the integer modulo: for -7.5 % 2 the quotient -3.75 goes down to -4,
        // leaving 0.5.
        return {x - y * std::floor(x / y), {}}; // %
    }
    const std::int64_t x = integerOf(a), y = integerOf(b);
    const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
    if (op == KsOp::Add)
        return {wrap(ux + uy), {}};
    if (op == KsOp::Sub)
        return {wrap(ux - uy), {}};
    if (op == KsOp::Mul)
        return {wrap(ux * uy), {}};
    if (op == KsOp::Div || op == KsOp::Mod) {
        if (y == 0)
            return failed(QStringLiteral("division by zero"));
        return {op == KsOp::Div ? floorDiv(x, y) : floorMod(x, y), {}};
    }
    if (op == KsOp::BitAnd)
        return {wrap(ux & uy), {}};
    if (op == KsOp::BitOr)
        return {wrap(ux | uy), {}};
    if (op == KsOp::BitXor)
        return {wrap(ux ^ uy), {}};
    // C++ leaves a shift by a negative count, or by 64 and more, undefined for a 64-bit value, so
    // such counts are answered before either shift is reached.
    if (y < 0 || y > 63)
        return {std::int64_t(0), {}}; // every bit shifted out
    if (op == KsOp::Shl)
        return {wrap(ux << y), {}};
    // An unsigned read shifts in zeros, a signed value its sign.
    if (std::holds_alternative<KsUnsigned64>(a))
        return {wrap(ux >> y), {}};
    return {x >> y, {}};
}

// A branch that finds no fitting kind of value returns nothing itself but runs on to the failure
// at the end, which names the method and the kind.
KsResult method(const KsExpr &e, const KsScope &scope)
{
    const KsResult target = evaluateKs(e.children.front(), scope);
    if (!target.ok())
        return target;
    const KsValue &v = target.value;
    if (e.op == KsOp::ToI) {
        if (isInteger(v))
            return {v, {}};
        if (const auto *d = std::get_if<double>(&v)) {
            // Converting a double outside the 64-bit range is undefined. The limit lies a little
            // below 2^63 (about 9.223e18), so the last values before it are refused too; NaN needs
            // the isfinite test, since it would pass the size comparison.
            if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18)
                return failed(QStringLiteral("to_i of %1").arg(*d));
            // Drops the fraction toward zero, unlike integer division here: -2.7 becomes -2.
            return {static_cast<std::int64_t>(*d), {}};
        }
        if (const auto *b = std::get_if<bool>(&v))
            return {std::int64_t(*b ? 1 : 0), {}};
        if (const auto *s = std::get_if<QString>(&v)) {
            // The optional argument is the base, so "ff" with 16 gives 255. After trimming, the
            // entire text must be a number that fits: "12a" fails rather than giving 12.
            int base = 10;
            if (e.children.size() > 1) {
                const KsResult r = evaluateKs(e.children[1], scope);
                if (!r.ok())
                    return r;
                base = static_cast<int>(integerOf(r.value));
            }
            bool ok = false;
            const qlonglong n = s->trimmed().toLongLong(&ok, base);
            if (!ok)
                return failed(QStringLiteral("'%1' is no number").arg(*s));
            return {std::int64_t(n), {}};
        }
    } else if (e.op == KsOp::ToS) {
        // Must come before the isInteger test, which accepts this kind as well: integerOf returns
        // a signed number, which cannot hold 18446744073709551615.
        if (const auto *u = std::get_if<KsUnsigned64>(&v))
            return {QString::number(u->value), {}};
        if (isInteger(v))
            return {QString::number(integerOf(v)), {}};
        if (std::holds_alternative<QString>(v))
            return {v, {}};
    } else if (e.op == KsOp::Length && std::holds_alternative<QString>(v)) {
        // Counts UTF-16 code units, as QString does, so a character outside the basic plane counts
        // as two.
        return {std::int64_t(std::get<QString>(v).size()), {}};
    } else if (e.op == KsOp::Size && std::holds_alternative<QByteArray>(v)) {
        return {std::int64_t(std::get<QByteArray>(v).size()), {}};
    } else if (e.op == KsOp::Length || e.op == KsOp::Size) {
        // For other values the word may be an ordinary field name, so it is looked up as a member
        // before the call is refused.
        if (const auto member = scope.member(v, e.text))
            return {*member, {}};
    }
    return failed(QStringLiteral("'%1' of %2").arg(e.text, kindName(v)));
}

} // namespace

// The tree must hold the children its kind calls for, since they are taken by position without a
// check. Recursion goes as deep as the expression is nested.
KsResult evaluateKs(const KsExpr &e, const KsScope &scope)
{
    switch (e.kind) {
    case KsExpr::Kind::Literal:
        return {e.literal, {}};
    case KsExpr::Kind::Name:
        // A slot of 0 or more finds the value by its place; otherwise the name is searched for by
        // its text. An empty answer from either becomes a failure.
        if (const auto v = e.slot >= 0 ? scope.slot(e.slot, e.text) : scope.name(e.text))
            return {*v, {}};
        return failed(QStringLiteral("no '%1' here").arg(e.text));
    case KsExpr::Kind::Member: {
        const KsResult object = evaluateKs(e.children.front(), scope);
        if (!object.ok())
            return object;
        if (const auto v = scope.member(object.value, e.text))
            return {*v, {}};
        return failed(QStringLiteral("no '%1' in %2").arg(e.text, kindName(object.value)));
    }
    case KsExpr::Kind::Method:
        return method(e, scope);
    case KsExpr::Kind::EnumRef: {
        // Splits at the first "::" only, so "a::b::c" asks for label "b::c" in enum "a".
        const QString enumName = e.text.section(QStringLiteral("::"), 0, 0);
        const QString label = e.text.section(QStringLiteral("::"), 1);
        if (const auto v = scope.enumValue(enumName, label))
            return {*v, {}};
        return failed(QStringLiteral("no enum value '%1'").arg(e.text));
    }
    case KsExpr::Kind::Index: {
        const KsExpr &of = e.children[0];
        if (of.kind == KsExpr::Kind::Name || of.kind == KsExpr::Kind::Member) {
            // An item of a repeated entry, which has no value of its own to index.
            const KsResult index = evaluateKs(e.children[1], scope);
            if (!index.ok())
                return index;
            KsResult object;
            if (of.kind == KsExpr::Kind::Member) {
                object = evaluateKs(of.children.front(), scope);
                if (!object.ok())
                    return object;
            }
            // A null object asks the scope for an item of a plain name, a pointer for one of that
            // object's member. If there is no such item, control goes on to evaluate the operand
            // as bytes.
            if (isInteger(index.value))
                if (const auto v
                    = scope.item(of.kind == KsExpr::Kind::Member ? &object.value : nullptr, of.text,
                                 integerOf(index.value)))
                    return {*v, {}};
        }
        const KsResult target = evaluateKs(e.children[0], scope);
        // A failed target is carried over as the index, so the one check below covers both.
        const KsResult index = target.ok() ? evaluateKs(e.children[1], scope) : target;
        if (!index.ok())
            return index;
        const auto *bytes = std::get_if<QByteArray>(&target.value);
        const std::int64_t i = integerOf(index.value);
        if (!bytes || !isInteger(index.value) || i < 0 || i >= bytes->size())
            return failed(QStringLiteral("index %1 out of range").arg(i));
        // Through uint8_t, because char may be signed: byte 0xFF must read as 255, not -1.
        return {std::int64_t(static_cast<std::uint8_t>(bytes->at(static_cast<qsizetype>(i)))), {}};
    }
    case KsExpr::Kind::Unary: {
        const KsResult v = evaluateKs(e.children.front(), scope);
        if (!v.ok())
            return v;
        if (e.op == KsOp::Not) {
            bool ok = false;
            const bool b = truthy(v.value, ok);
            return ok ? KsResult {!b, {}} : failed(QStringLiteral("'not' of ") + kindName(v.value));
        }
        // Subtracted as unsigned, so negating INT64_MIN wraps to itself instead of overflowing.
        if (e.op == KsOp::Neg && isInteger(v.value))
            return {wrap(0 - static_cast<std::uint64_t>(integerOf(v.value))), {}};
        if (e.op == KsOp::Neg && std::holds_alternative<double>(v.value))
            return {-std::get<double>(v.value), {}};
        if (e.op == KsOp::BitNot && isInteger(v.value))
            return {~integerOf(v.value), {}};
        return failed(QStringLiteral("'%1' of %2").arg(e.text, kindName(v.value)));
    }
    case KsExpr::Kind::Ternary: {
        const KsResult cond = evaluateKs(e.children[0], scope);
        if (!cond.ok())
            return cond;
        bool ok = false;
        const bool b = truthy(cond.value, ok);
        if (!ok)
            return failed(QStringLiteral("'?:' on ") + kindName(cond.value));
        // Only the chosen branch is evaluated, so `n != 0 ? a / n : 0` does not fail when n is 0.
        return evaluateKs(e.children[b ? 1 : 2], scope);
    }
    case KsExpr::Kind::Binary: {
        const KsResult a = evaluateKs(e.children[0], scope);
        if (!a.ok())
            return a;
        // Handled before the right operand is touched, since that operand may fail where the left
        // one has already decided.
        if (e.op == KsOp::And || e.op == KsOp::Or) {
            bool ok = false;
            const bool x = truthy(a.value, ok);
            if (!ok)
                return failed(QStringLiteral("'%1' of %2").arg(e.text, kindName(a.value)));
            // Short-circuit, as the generated code evaluates it.
            if (x == (e.op == KsOp::Or))
                return {x, {}};
            const KsResult b = evaluateKs(e.children[1], scope);
            if (!b.ok())
                return b;
            // The left operand did not decide, so the right one is the whole result: `true and y`
            // is y, and so is `false or y`.
            const bool y = truthy(b.value, ok);
            if (!ok)
                return failed(QStringLiteral("'%1' of %2").arg(e.text, kindName(b.value)));
            return {y, {}};
        }
        const KsResult b = evaluateKs(e.children[1], scope);
        if (!b.ok())
            return b;
        // Relies on the comparisons standing together in KsOp, from Eq to Ge. An operator placed
        // among them would be sent to compare, whose last branch takes whatever is left as Ge.
        if (e.op >= KsOp::Eq && e.op <= KsOp::Ge)
            return compare(e.op, e.text, a.value, b.value);
        return arithmetic(e.op, e.text, a.value, b.value);
    }
    }
    return failed(QStringLiteral("an unknown expression"));
}
