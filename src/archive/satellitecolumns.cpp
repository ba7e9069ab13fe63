/*
 * Works out the SQL column that each decoded field of a satellite becomes, with its name, caption,
 * unit, group and kind. satelliteColumns takes the fields in order, and pathKind follows a field's
 * dotted path through the definition's types to the entry it names. An entry read from bytes gets
 * its kind from its width and sign; a computed instance gets it from exprKind, which recurses over
 * the expression. The order of the result matters, because SatelliteRows pairs columns with values
 * by index.
 */
#include "satellitecolumns.h"

#include "satellite.h"

#include <QSet>

namespace {

// A definition's types may name each other in loops; a type worked out this deep is unknown.
constexpr int MostDepth = 16;

// Unsigned is kept for the one width whose values can pass the signed 64-bit range: an unsigned
// 4-byte integer ends at 4,294,967,295 and fits Integer. User types and switches have no single
// value of their own, so they become Text like the strings.
ColumnKind readKind(const KsAttr &a)
{
    switch (a.kind) {
    case KsAttr::Kind::Integer:
        return a.width == 8 && !a.isSigned ? ColumnKind::Unsigned : ColumnKind::Integer;
    case KsAttr::Kind::Float:
        return ColumnKind::Real;
    case KsAttr::Kind::Bits:
        return a.width == 1 ? ColumnKind::Boolean
            : a.width == 64 ? ColumnKind::Unsigned
                            : ColumnKind::Integer;
    case KsAttr::Kind::Bytes:
    case KsAttr::Kind::Str:
    case KsAttr::Kind::Strz:
    case KsAttr::Kind::User:
    case KsAttr::Kind::Switch:
        break;
    }
    return ColumnKind::Text;
}

bool isNumeric(ColumnKind k)
{
    return k == ColumnKind::Integer || k == ColumnKind::Unsigned || k == ColumnKind::Real
        || k == ColumnKind::Number;
}

// What arithmetic on two numbers gives: Kaitai's integers stay integers, a float makes a
// float, and a number of unknown kind makes one of unknown kind.
ColumnKind arithmetic(ColumnKind a, ColumnKind b)
{
    if (!isNumeric(a) || !isNumeric(b))
        return ColumnKind::Number;
    // Tested before Number, so a float with an operand of unknown kind is still Real.
    if (a == ColumnKind::Real || b == ColumnKind::Real)
        return ColumnKind::Real;
    if (a == ColumnKind::Number || b == ColumnKind::Number)
        return ColumnKind::Number;
    return ColumnKind::Integer;
}

// The kind that can hold both branches of a ternary: Integer with Real gives Real, Integer with
// Unsigned gives Number because neither range contains the other, and Boolean with Integer gives
// Text.
ColumnKind either(ColumnKind a, ColumnKind b)
{
    if (a == b)
        return a;
    if (isNumeric(a) && isNumeric(b))
        return a == ColumnKind::Real || b == ColumnKind::Real ? ColumnKind::Real
                                                              : ColumnKind::Number;
    return ColumnKind::Text;
}

ColumnKind exprKind(const KsExpr &e, const KsType &type, int depth);

ColumnKind nameKind(const QString &name, const KsType &type, int depth)
{
    // Slots number the seq entries first and the instances after them: with 5 seq entries, slot 7
    // is instances[2].
    const int slot = type.slotOf.value(name, -1);
    if (slot < 0 || depth > MostDepth)
        return ColumnKind::Number;
    const auto seq = static_cast<int>(type.seq.size());
    if (slot < seq) {
        const KsAttr &a = type.seq[static_cast<std::size_t>(slot)];
        // An enum's value in an expression is its integer.
        return a.enumName.isEmpty() ? readKind(a) : ColumnKind::Integer;
    }
    // The added depth is what ends a loop, such as an instance a defined by b while b is defined
    // by a.
    return exprKind(type.instances[static_cast<std::size_t>(slot - seq)].value, type, depth + 1);
}

ColumnKind exprKind(const KsExpr &e, const KsType &type, int depth)
{
    if (depth > MostDepth)
        return ColumnKind::Number;
    // A missing operand counts as Number, so children is not read past its end.
    const auto child = [&](std::size_t i) {
        return i < e.children.size() ? exprKind(e.children[i], type, depth + 1)
                                     : ColumnKind::Number;
    };
    switch (e.kind) {
    case KsExpr::Kind::Literal:
        if (std::holds_alternative<std::int64_t>(e.literal))
            return ColumnKind::Integer;
        if (std::holds_alternative<KsUnsigned64>(e.literal))
            return ColumnKind::Unsigned;
        if (std::holds_alternative<double>(e.literal))
            return ColumnKind::Real;
        if (std::holds_alternative<bool>(e.literal))
            return ColumnKind::Boolean;
        return ColumnKind::Text;
    case KsExpr::Kind::Name:
        return nameKind(e.text, type, depth);
    case KsExpr::Kind::Member:
        // _io.size and the like are counts; a member of another object is not followed.
        return !e.children.empty() && e.children.front().kind == KsExpr::Kind::Name
                && e.children.front().text == QLatin1String("_io")
            ? ColumnKind::Integer
            : ColumnKind::Number;
    case KsExpr::Kind::Method:
        return e.op == KsOp::ToS ? ColumnKind::Text : ColumnKind::Integer;
    case KsExpr::Kind::EnumRef:
        return ColumnKind::Integer;
    case KsExpr::Kind::Index: {
        // An item of a repeated entry is of the entry's type; a byte of bytes an integer.
        const ColumnKind of = child(0);
        return of == ColumnKind::Text ? ColumnKind::Integer : of;
    }
    case KsExpr::Kind::Unary:
        if (e.op == KsOp::Not)
            return ColumnKind::Boolean;
        if (e.op == KsOp::BitNot)
            return ColumnKind::Integer;
        // A negated unsigned value can be below zero, so Unsigned turns into Integer; other kinds
        // pass through.
        return child(0) == ColumnKind::Unsigned ? ColumnKind::Integer : child(0);
    case KsExpr::Kind::Ternary:
        return either(child(1), child(2));
    case KsExpr::Kind::Binary:
        break;
    }
    switch (e.op) {
    case KsOp::Eq:
    case KsOp::Ne:
    case KsOp::Lt:
    case KsOp::Le:
    case KsOp::Gt:
    case KsOp::Ge:
    case KsOp::And:
    case KsOp::Or:
        return ColumnKind::Boolean;
    case KsOp::BitAnd:
    case KsOp::BitOr:
    case KsOp::BitXor:
    case KsOp::Shl:
    case KsOp::Shr:
        return ColumnKind::Integer;
    case KsOp::Add:
        // Strings add up to a string.
        if (child(0) == ColumnKind::Text || child(1) == ColumnKind::Text)
            return ColumnKind::Text;
        [[fallthrough]];
    default: {
        const ColumnKind k = arithmetic(child(0), child(1));
        // Arithmetic on an unsigned 64-bit value is two's complement: signed.
        return k == ColumnKind::Unsigned ? ColumnKind::Integer : k;
    }
    }
}

QString stepName(const QString &step)
{
    // Slots are looked up by bare name, so an index is cut off: "cells[3]" becomes "cells".
    const qsizetype open = step.indexOf(QLatin1Char('['));
    return open < 0 ? step : step.left(open);
}

// The kind of what a path names, found through the types; a switch's cases in turn, the
// first that has the rest of the path deciding.
std::optional<ColumnKind> pathKind(const KsType &type, const QStringList &steps, int depth)
{
    if (steps.isEmpty() || depth > MostDepth)
        return std::nullopt;
    const int slot = type.slotOf.value(stepName(steps.front()), -1);
    if (slot < 0)
        return std::nullopt;
    const auto seq = static_cast<int>(type.seq.size());
    // An instance is a computed value with no entries followed below it, so steps left over after
    // it leave the kind unknown.
    if (slot >= seq)
        return steps.size() == 1 ? std::optional(
                   exprKind(type.instances[static_cast<std::size_t>(slot - seq)].value, type, 0))
                                 : std::nullopt;
    const KsAttr &a = type.seq[static_cast<std::size_t>(slot)];
    if (steps.size() == 1)
        return readKind(a);
    const QStringList rest = steps.mid(1);
    if (a.type)
        return pathKind(*a.type, rest, depth + 1);
    for (const auto &[match, target] : a.cases)
        if (const auto k = pathKind(*target, rest, depth + 1))
            return k;
    return std::nullopt;
}

} // namespace

// Each run of other characters becomes one '_', and those at the ends are dropped: "Temp (C)"
// gives "temp_c".
QByteArray sqlName(const QString &text, int most)
{
    QByteArray name;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            name += static_cast<char>(u);
        else if (u >= 'A' && u <= 'Z')
            name += static_cast<char>(u - 'A' + 'a');
        else if (!name.endsWith('_'))
            name += '_';
    }
    while (name.startsWith('_'))
        name.remove(0, 1);
    // An unquoted SQL name can't start with a digit, so "3V3" becomes "f_3v3". An empty name
    // becomes "f_", which the last loop trims to "f".
    if (name.isEmpty() || (name[0] >= '0' && name[0] <= '9'))
        name.prepend("f_");
    // Cut after the prefix is added, so that it counts towards the limit, and before the last
    // trim, because the cut can leave a '_' at the end.
    name.truncate(most);
    while (name.endsWith('_') && name.size() > 1)
        name.chop(1);
    return name;
}

const char *kindName(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Integer:
        return "integer";
    case ColumnKind::Unsigned:
        return "unsigned";
    case ColumnKind::Real:
        return "real";
    case ColumnKind::Boolean:
        return "boolean";
    case ColumnKind::Text:
        break;
    case ColumnKind::Number:
        return "number";
    }
    return "text";
}

std::vector<SatelliteColumn> satelliteColumns(const Satellite &satellite)
{
    // The view's own columns come first; a field of the same name gets a number.
    QSet<QByteArray> taken {"frame_id", "rx_time", "rx_at", "source", "raw"};
    std::vector<SatelliteColumn> columns;
    for (const KsField &f : satellite.fields()) {
        SatelliteColumn c;
        c.name = f.name;
        // Six bytes are held back for '_' and up to five digits: a base has at most 42 bytes, so
        // the numbered column stays within 48.
        const QByteArray base = sqlName(f.name, MostColumnBytes - 6);
        c.column = base;
        // Numbered candidates are checked too: a field "raw" becomes "raw_2", or "raw_3" if an
        // earlier field took that.
        for (int n = 2; taken.contains(c.column); ++n)
            c.column = base + '_' + QByteArray::number(n);
        taken.insert(c.column);
        c.caption = fieldCaption(f);
        if (!f.shown.unit.isEmpty())
            c.unit = f.shown.unit;
        c.group = f.shown.group.isEmpty() ? f.typeName : f.shown.group;
        // Labels decide before the path does, since SatelliteRows::make writes a label in place of
        // the integer read. A path that can't be followed to its end gives Text as well.
        if (f.labels)
            c.kind = ColumnKind::Text; // by label, a number where it has none
        else
            c.kind = pathKind(*satellite.definition().root, f.path.split(QLatin1Char('.')), 0)
                         .value_or(ColumnKind::Text);
        columns.push_back(std::move(c));
    }
    return columns;
}
