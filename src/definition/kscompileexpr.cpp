// The compiler's expressions: evaluateKs's rules decided once, where the walk knows what
// each name holds and of what type. What evaluateKs would fail on for every frame becomes a
// Fail node (the frame faults if it gets there); what only a frame could decide (a text, an
// unsigned 64-bit operand, a ternary of two types) goes to the interpreter.
#include "kscompiler.h"

#include <bit>

namespace kscode {

namespace {

// The interpreter's bound on instances computed inside one another (see Reader::instance).
constexpr std::size_t MostNested = 64;

bool isComparison(KsOp op)
{
    // Holds as long as the six comparisons stand next to each other in KsOp, with Eq first and Ge
    // last.
    return op >= KsOp::Eq && op <= KsOp::Ge;
}

NodeOp comparison(KsOp op, bool real)
{
    static constexpr NodeOp Ints[]
        = {NodeOp::EqI, NodeOp::NeI, NodeOp::LtI, NodeOp::LeI, NodeOp::GtI, NodeOp::GeI};
    static constexpr NodeOp Reals[]
        = {NodeOp::EqF, NodeOp::NeF, NodeOp::LtF, NodeOp::LeF, NodeOp::GtF, NodeOp::GeF};
    // The distance from Eq picks the entry, so both tables must keep the order of KsOp. Lt is two
    // after Eq and gives LtI or LtF. An operator that is not a comparison would point outside
    // them.
    const auto at = static_cast<std::size_t>(op) - static_cast<std::size_t>(KsOp::Eq);
    return real ? Reals[at] : Ints[at];
}

} // namespace

// Adds a node and gives an operand that points to it. Operands are made first, so a node refers to
// earlier ones. The constant travels as 64 bits: an integer in two's complement, a double by its
// bit pattern, a boolean as 0 or 1.
Operand Compiler::value(NodeOp op, Type type, std::int32_t a, std::int32_t b, std::int32_t c,
                        std::uint64_t v)
{
    m_code->nodes.push_back({op, a, b, c, v});
    Operand o;
    o.kind = Operand::Kind::Value;
    o.node = static_cast<std::int32_t>(m_code->nodes.size() - 1);
    o.type = type;
    return o;
}

Operand Compiler::failure()
{
    // The failure is also a real node, so it can stand as one side of a short-circuit or a
    // ternary, or be put in a register. Its type means nothing; callers look at the kind.
    Operand o = value(NodeOp::Fail, Type::Int);
    o.kind = Operand::Kind::Fail;
    return o;
}

Operand Compiler::asFloat(const Operand &x)
{
    if (x.type == Type::Float)
        return x;
    // A literal is a float once, not in every frame.
    const Node n = m_code->nodes[static_cast<std::size_t>(x.node)];
    // The integer 3 becomes the bits of 3.0 here, in a new constant node. Anything else gets a
    // conversion node that runs in the frame.
    if (n.op == NodeOp::Const)
        return value(
            NodeOp::Const, Type::Float, -1, -1, -1,
            std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(n.value))));
    return value(NodeOp::IntToFloat, Type::Float, x.node);
}

std::int32_t Compiler::registerOf(const Operand &x, std::vector<Op> &ops)
{
    const Node &n = m_code->nodes[static_cast<std::size_t>(x.node)];
    // A plain field already has its register and costs no operation. Any other expression, a
    // failing one included, gets a new register and an operation that fills it at this point of
    // the block.
    if (n.op == NodeOp::Reg)
        return n.a;
    Op op;
    op.kind = OpKind::Expr;
    op.index = x.node;
    op.dest = addRegister(x.type);
    ops.push_back(op);
    return op.dest;
}

// Turns an expression into nodes, children first. Naming an instance on the way may add operations
// to ops and store its value in the state, which is why both are passed along.
Operand Compiler::expression(const KsExpr &e, State &s, std::int32_t object, std::vector<Op> &ops)
{
    switch (e.kind) {
    case KsExpr::Kind::Literal:
        if (const auto *i = std::get_if<std::int64_t>(&e.literal))
            return value(NodeOp::Const, Type::Int, -1, -1, -1, static_cast<std::uint64_t>(*i));
        if (const auto *d = std::get_if<double>(&e.literal))
            return value(NodeOp::Const, Type::Float, -1, -1, -1, std::bit_cast<std::uint64_t>(*d));
        if (const auto *b = std::get_if<bool>(&e.literal))
            return value(NodeOp::Const, Type::Bool, -1, -1, -1, *b ? 1 : 0);
        // Literals of other types, such as texts, have no node.
        throw Interpret {};
    case KsExpr::Kind::Name:
        return name(e.text, s, object, ops);
    case KsExpr::Kind::Member:
        return member(expression(e.children.front(), s, object, ops), e.text, s, ops);
    case KsExpr::Kind::Method:
        return method(e, expression(e.children.front(), s, object, ops), s, ops);
    case KsExpr::Kind::EnumRef:
        if (const auto v = enumValue(s.objects[static_cast<std::size_t>(object)].type, e.text))
            return value(NodeOp::Const, Type::Int, -1, -1, -1, static_cast<std::uint64_t>(*v));
        return failure();
    case KsExpr::Kind::Index:
        throw Interpret {};
    case KsExpr::Kind::Unary:
        return unary(e, expression(e.children.front(), s, object, ops));
    case KsExpr::Kind::Binary: {
        // Both sides are built before the operator is looked at. If either can not be compiled,
        // the whole expression goes to the interpreter, even where the other side would decide.
        Operand x = expression(e.children[0], s, object, ops);
        Operand y = expression(e.children[1], s, object, ops);
        return binary(e, std::move(x), std::move(y));
    }
    case KsExpr::Kind::Ternary: {
        const Operand c = expression(e.children[0], s, object, ops);
        const Operand yes = expression(e.children[1], s, object, ops);
        const Operand no = expression(e.children[2], s, object, ops);
        return ternary(c, yes, no);
    }
    }
    throw Interpret {};
}

Operand Compiler::name(const QString &name, State &s, std::int32_t object, std::vector<Op> &ops)
{
    const Object &o = s.objects[static_cast<std::size_t>(object)];
    Operand out;
    if (name == QLatin1String("_"))
        return failure(); // only a repeat's condition has one, and repeats are not compiled
    if (name == QLatin1String("_parent")) {
        if (o.parent < 0)
            return failure();
        out.kind = Operand::Kind::Object;
        out.object = o.parent;
        return out;
    }
    if (name == QLatin1String("_root")) {
        out.kind = Operand::Kind::Object;
        // compile() puts the root in first, so its index is 0.
        out.object = 0;
        return out;
    }
    if (name == QLatin1String("_io")) {
        out.kind = Operand::Kind::Io;
        // Only the object is noted; member() looks up its stream when a property is asked for.
        out.object = object;
        return out;
    }
    // A type's slots hold its entries first and its instances after them, and slotOf finds both by
    // name. An unknown name fails in any frame.
    const int at = o.type->slotOf.value(name, -1);
    return at < 0 ? failure() : slot(s, object, at, ops);
}

Operand Compiler::slot(State &s, std::int32_t object, int at, std::vector<Op> &ops)
{
    const auto index = static_cast<std::size_t>(at);
    {
        const Object &o = s.objects[static_cast<std::size_t>(object)];
        if (index >= o.type->seq.size() && o.syms[index].kind != Sym::Kind::Value
            && o.syms[index].kind != Sym::Kind::Object) {
            // An instance is computed when first named; one of an object still being read
            // would see only what was read so far.
            if (o.phase != Object::Phase::Instances)
                throw Interpret {};
            // Instance slots follow those of the entries: in a type with three entries, slot 4 is
            // instance 1.
            instance(s, object, index - o.type->seq.size(), ops);
        }
    }
    const Sym &sym = s.objects[static_cast<std::size_t>(object)].syms[index];
    Operand out;
    switch (sym.kind) {
    case Sym::Kind::Unread:
    // An entry not yet reached, or one left out by its condition on this way, has no value to
    // give.
    case Sym::Kind::Absent:
        return failure();
    case Sym::Kind::Object:
        out.kind = Operand::Kind::Object;
        out.object = sym.index;
        return out;
    case Sym::Kind::Value:
        break;
    }
    const Type type = m_code->registers[static_cast<std::size_t>(sym.index)];
    if (type == Type::Wide)
        throw Interpret {}; // signed or not, only the frame says
    // Bytes and texts stay spans, known by their register alone. Operators do not take them; an
    // instance may pass one on.
    if (type == Type::Bytes || type == Type::Text) {
        out.kind = Operand::Kind::Span;
        out.type = type;
        out.reg = sym.index;
        return out;
    }
    return value(NodeOp::Reg, type, sym.index);
}

Operand Compiler::member(const Operand &of, const QString &name, State &s, std::vector<Op> &ops)
{
    // A failure passes through unchanged, so that "a.b.c" fails as a whole once "a" does.
    if (of.kind == Operand::Kind::Fail)
        return of;
    if (of.kind == Operand::Kind::Io) {
        if (name == QLatin1String("pos"))
            throw Interpret {};
        if (name != QLatin1String("size"))
            return failure();
        const Object &o = s.objects[static_cast<std::size_t>(of.object)];
        const Stream &st = s.streams[static_cast<std::size_t>(o.stream)];
        if (st.empty)
            return value(NodeOp::Const, Type::Int);
        // The size depends on the frame's length and on where the stream starts, so the node
        // carries that start.
        if (st.toEnd)
            return value(NodeOp::FrameSize, Type::Int, -1, -1, -1, st.base);
        // This is the size of the whole stream, not of what is left: one from byte 4 to byte 10
        // has size 6 wherever its reading stands.
        return value(NodeOp::Const, Type::Int, -1, -1, -1, st.end - st.base);
    }
    if (of.kind != Operand::Kind::Object)
        return failure();
    const Object &o = s.objects[static_cast<std::size_t>(of.object)];
    Operand out;
    if (name == QLatin1String("_io")) {
        out.kind = Operand::Kind::Io;
        out.object = of.object;
        return out;
    }
    if (name == QLatin1String("_parent")) {
        if (o.parent < 0)
            return failure();
        out.kind = Operand::Kind::Object;
        out.object = o.parent;
        return out;
    }
    // Unlike name(), this does not treat "_root" specially: after a dot it is looked up like any
    // other field.
    const int at = o.type->slotOf.value(name, -1);
    return at < 0 ? failure() : slot(s, of.object, at, ops);
}

Operand Compiler::method(const KsExpr &e, const Operand &x, State &s, std::vector<Op> &ops)
{
    if (x.kind == Operand::Kind::Fail)
        return x;
    switch (e.op) {
    case KsOp::ToI:
        if (x.kind == Operand::Kind::Value) {
            if (x.type == Type::Int)
                return x;
            // Integers were returned as they are, and slot() lets no unsigned 64-bit value
            // through, so a float or a boolean is left here.
            return value(x.type == Type::Float ? NodeOp::FloatToInt : NodeOp::BoolToInt, Type::Int,
                         x.node);
        }
        if (x.kind == Operand::Kind::Span && x.type == Type::Text)
            throw Interpret {};
        return failure();
    case KsOp::Length:
    case KsOp::Size:
        // On an object, "size" or "length" may well be a field of that name, and on a stream it is
        // the stream's size. member() tells them apart by the kind of operand.
        if (x.kind == Operand::Kind::Object || x.kind == Operand::Kind::Io)
            return member(x, e.text, s, ops);
        if (x.kind == Operand::Kind::Span)
            throw Interpret {};
        return failure();
    default:
        throw Interpret {};
    }
}

Operand Compiler::unary(const KsExpr &e, const Operand &x)
{
    if (x.kind == Operand::Kind::Fail)
        return x;
    if (x.kind != Operand::Kind::Value)
        return failure();
    if (e.op == KsOp::Not && x.type == Type::Bool)
        return value(NodeOp::NotB, Type::Bool, x.node);
    // A negated literal is not folded here. It stays a negation over a constant, the form
    // constant() recognises in case labels.
    if (e.op == KsOp::Neg && x.type == Type::Int)
        return value(NodeOp::NegI, Type::Int, x.node);
    if (e.op == KsOp::Neg && x.type == Type::Float)
        return value(NodeOp::NegF, Type::Float, x.node);
    if (e.op == KsOp::BitNot && x.type == Type::Int)
        return value(NodeOp::BitNot, Type::Int, x.node);
    return failure();
}

Operand Compiler::binary(const KsExpr &e, Operand x, Operand y)
{
    if (x.kind == Operand::Kind::Span || y.kind == Operand::Kind::Span)
        throw Interpret {}; // texts and bytes: compared or joined as only a frame's hold
    // The left side is evaluated first, so its failure fails the whole, for "and" and "or" as
    // well.
    if (x.kind == Operand::Kind::Fail)
        return x;
    if (e.op == KsOp::And || e.op == KsOp::Or) {
        if (x.kind != Operand::Kind::Value || x.type != Type::Bool)
            return failure();
        // The right side only counts when the left does not decide: short-circuit.
        if (y.kind != Operand::Kind::Value || y.type != Type::Bool)
            y = failure();
        // In "flag and missing" the right side is a Fail node within this one: a frame with the
        // flag clear gets false, and one with the flag set faults.
        return value(e.op == KsOp::And ? NodeOp::And : NodeOp::Or, Type::Bool, x.node, y.node);
    }
    if (y.kind == Operand::Kind::Fail || x.kind != Operand::Kind::Value
        || y.kind != Operand::Kind::Value)
        return failure();
    // Two integers stay integers. One float among the two makes both floats, so 2 == 2.0 compares
    // two floats. Booleans are not numbers here and can only be tested for being equal or not.
    const bool ints = x.type == Type::Int && y.type == Type::Int;
    const bool numbers = (x.type == Type::Int || x.type == Type::Float)
        && (y.type == Type::Int || y.type == Type::Float);
    if (isComparison(e.op)) {
        if (ints || numbers) {
            const Operand a = ints ? x : asFloat(x);
            const Operand b = ints ? y : asFloat(y);
            return value(comparison(e.op, !ints), Type::Bool, a.node, b.node);
        }
        if (x.type == Type::Bool && y.type == Type::Bool && (e.op == KsOp::Eq || e.op == KsOp::Ne))
            return value(e.op == KsOp::Eq ? NodeOp::EqB : NodeOp::NeB, Type::Bool, x.node, y.node);
        return failure();
    }
    if (!numbers)
        return failure();
    if (ints) {
        static constexpr std::pair<KsOp, NodeOp> IntOps[]
            = {{KsOp::Add, NodeOp::AddI},    {KsOp::Sub, NodeOp::SubI},
               {KsOp::Mul, NodeOp::MulI},    {KsOp::Div, NodeOp::DivI},
               {KsOp::Mod, NodeOp::ModI},    {KsOp::BitAnd, NodeOp::BitAnd},
               {KsOp::BitOr, NodeOp::BitOr}, {KsOp::BitXor, NodeOp::BitXor},
               {KsOp::Shl, NodeOp::Shl},     {KsOp::Shr, NodeOp::Shr}};
        for (const auto &[op, node] : IntOps)
            if (op == e.op)
                return value(node, Type::Int, x.node, y.node);
        return failure();
    }
    static constexpr std::pair<KsOp, NodeOp> FloatOps[] = {{KsOp::Add, NodeOp::AddF},
                                                           {KsOp::Sub, NodeOp::SubF},
                                                           {KsOp::Mul, NodeOp::MulF},
                                                           {KsOp::Div, NodeOp::DivF},
                                                           {KsOp::Mod, NodeOp::ModF}};
    for (const auto &[op, node] : FloatOps)
        if (op == e.op)
            return value(node, Type::Float, asFloat(x).node, asFloat(y).node);
    return failure(); // bit operators of a float
}

Operand Compiler::ternary(const Operand &c, const Operand &yes, const Operand &no)
{
    if (yes.kind == Operand::Kind::Span || no.kind == Operand::Kind::Span)
        throw Interpret {};
    if (c.kind == Operand::Kind::Fail)
        return c;
    if (c.kind != Operand::Kind::Value || c.type != Type::Bool)
        return failure();
    // One failing side is allowed, as the frame may choose the other. It stays in the node and
    // faults only when chosen.
    const bool yesFails = yes.kind == Operand::Kind::Fail;
    const bool noFails = no.kind == Operand::Kind::Fail;
    if (yesFails && noFails)
        return failure();
    if ((!yesFails && yes.kind != Operand::Kind::Value)
        || (!noFails && no.kind != Operand::Kind::Value))
        throw Interpret {}; // an object chosen by the frame
    if (!yesFails && !noFails && yes.type != no.type)
        throw Interpret {}; // of a type only the frame decides
    // The type comes from the side that can succeed. In "c ? 1.5 : missing" that is Float,
    // although the failing node is nominally an Int.
    return value(NodeOp::Cond, yesFails ? no.type : yes.type, c.node, yes.node, no.node);
}

std::optional<std::int64_t> Compiler::enumValue(const KsType *type, const QString &text) const
{
    // "codec::pcm" gives the enum "codec" and the label "pcm".
    const QString enumName = text.section(QStringLiteral("::"), 0, 0);
    const QString label = text.section(QStringLiteral("::"), 1);
    // The search goes from the type outwards through its parents. An enum of the right name that
    // lacks the label does not stop it: an outer one of the same name is tried too.
    for (const KsType *t = type; t; t = t->parent) {
        const auto e = t->enums.find(enumName);
        if (e == t->enums.end())
            continue;
        for (const auto &[v, name] : e->second)
            if (name == label)
                return v;
    }
    return std::nullopt;
}

void Compiler::instances(State &s, std::int32_t object, std::vector<Op> &ops)
{
    // This phase lets slot() compute an instance when another one names it, so their order in the
    // definition does not matter. One computed that way is already stored and is skipped by the
    // loop.
    s.objects[static_cast<std::size_t>(object)].phase = Object::Phase::Instances;
    const KsType &type = *s.objects[static_cast<std::size_t>(object)].type;
    for (std::size_t k = 0; k < type.instances.size(); ++k) {
        const Sym &sym = s.objects[static_cast<std::size_t>(object)].syms[type.seq.size() + k];
        if (sym.kind != Sym::Kind::Value && sym.kind != Sym::Kind::Object)
            instance(s, object, k, ops);
    }
    // By now all instance slots hold a value or an object, so later uses from other objects take
    // the stored result.
    s.objects[static_cast<std::size_t>(object)].phase = Object::Phase::Done;
}

void Compiler::instance(State &s, std::int32_t object, std::size_t k, std::vector<Op> &ops)
{
    const std::pair<std::int32_t, std::size_t> key {object, k};
    if (std::find(m_computing.begin(), m_computing.end(), key) != m_computing.end()
        || m_computing.size() >= MostNested)
        throw Interpret {}; // a circle: the interpreter faults on it its own way
    const KsType &type = *s.objects[static_cast<std::size_t>(object)].type;
    m_computing.push_back(key);
    const Operand x = expression(type.instances[k].value, s, object, ops);
    m_computing.pop_back();
    Sym sym;
    sym.kind = Sym::Kind::Value;
    switch (x.kind) {
    case Operand::Kind::Value:
    case Operand::Kind::Fail:
        // A failing instance gets a register too. The operation that fills it is what makes the
        // frame fault, even if nothing names the instance.
        sym.index = registerOf(x, ops);
        break;
    case Operand::Kind::Span:
        // The instance shares the register of the field it names, and below, the index of the
        // object it names. Nothing is copied.
        sym.index = x.reg;
        break;
    case Operand::Kind::Object:
        sym = {Sym::Kind::Object, x.object};
        break;
    case Operand::Kind::Io:
        throw Interpret {};
    }
    s.objects[static_cast<std::size_t>(object)].syms[type.seq.size() + k] = sym;
}

std::optional<std::pair<Type, std::uint64_t>> Compiler::constant(const KsExpr &e, State &s,
                                                                 std::int32_t object)
{
    // Operations gathered here are thrown away, so a label that needed any is not a constant. The
    // caller then gives the block to the interpreter.
    std::vector<Op> ops;
    const Operand x = expression(e, s, object, ops);
    if (x.kind != Operand::Kind::Value || !ops.empty())
        return std::nullopt;
    const Node &n = m_code->nodes[static_cast<std::size_t>(x.node)];
    if (n.op == NodeOp::Const)
        return std::pair {x.type, n.value};
    if (n.a >= 0) {
        const Node &inner = m_code->nodes[static_cast<std::size_t>(n.a)];
        // The subtraction is unsigned, so it wraps without overflow: for -1, 0 - 1 gives all bits
        // set, which is -1 as a signed 64-bit value.
        if (inner.op == NodeOp::Const && n.op == NodeOp::NegI)
            return std::pair {x.type, 0 - inner.value};
        if (inner.op == NodeOp::Const && n.op == NodeOp::NegF)
            return std::pair {x.type,
                              std::bit_cast<std::uint64_t>(-std::bit_cast<double>(inner.value))};
    }
    // Other arithmetic is not folded, not even on two literals: a label written as 1 + 2 ends up
    // here.
    return std::nullopt;
}

} // namespace kscode
