// What the compiler does once the walk is over: each field's register found where each way
// ends, the reads and computations no field, choice or fault needs left out, and how the
// runner reads each op.
#include "kscompiler.h"

namespace kscode {

// Follows each path of m_paths from the root object and appends one row to fieldRegisters for this
// way's end. The row has one entry for each path, in the same order, and -1 where the path ends in
// no register here; done.fields is the row's index.
void Compiler::resolveFields(const State &s, Block &done)
{
    std::vector<std::int32_t> regs;
    for (const QStringList &steps : m_paths) {
        std::int32_t found = -1;
        std::int32_t object = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            // No entry of a compiled layout repeats: an item of one is never there.
            if (steps[i].contains(QLatin1Char('[')))
                break;
            const Object &o = s.objects[static_cast<std::size_t>(object)];
            const int at = o.type->slotOf.value(steps[i], -1);
            if (at < 0)
                break;
            const Sym &sym = o.syms[static_cast<std::size_t>(at)];
            // Only the last step may name a value and only earlier ones an object. A path that
            // stops on an object, or tries to pass through a value, keeps -1.
            if (i + 1 == steps.size()) {
                if (sym.kind == Sym::Kind::Value)
                    found = sym.index;
            } else if (sym.kind == Sym::Kind::Object) {
                object = sym.index;
                continue;
            }
            break;
        }
        regs.push_back(found);
    }
    if (regs.empty())
        return;
    m_code->fieldRegisters.push_back(std::move(regs));
    done.fields = static_cast<std::int32_t>(m_code->fieldRegisters.size() - 1);
}

// Marks the registers that are needed, then rebuilds the op list without the rest. Registers and
// nodes keep their numbers, so the indexes held in fieldRegisters, blocks and nodes stay good.
void Compiler::prune()
{
    Code &code = *m_code;
    std::vector<bool> live(code.registers.size(), false);
    for (const auto &fields : code.fieldRegisters)
        for (const std::int32_t r : fields)
            if (r >= 0)
                live[static_cast<std::size_t>(r)] = true;
    for (const Block &b : code.blocks)
        if (b.end == Block::End::Choose)
            live[static_cast<std::size_t>(b.on)] = true;
    // Whether a node can fail for some frame, and the registers it reads.
    std::vector<signed char> fallible(code.nodes.size(), -1);
    // The answer is remembered by node: -1 is not worked out yet, 0 cannot fail, 1 can. A division
    // counts as fallible whatever its divisor. The a of a Reg node is a register, not a node, so
    // it is not followed: the op that writes it is judged by itself in kept.
    const auto canFail = [&](auto &&self, std::int32_t at) -> bool {
        signed char &f = fallible[static_cast<std::size_t>(at)];
        if (f >= 0)
            return f != 0;
        const Node &n = code.nodes[static_cast<std::size_t>(at)];
        bool fails = n.op == NodeOp::Fail || n.op == NodeOp::DivI || n.op == NodeOp::ModI
            || n.op == NodeOp::FloatToInt;
        for (const std::int32_t child : {n.a, n.b, n.c})
            if (child >= 0 && n.op != NodeOp::Reg && self(self, child))
                fails = true;
        f = fails ? 1 : 0;
        return fails;
    };
    bool changed = true;
    const auto markUses = [&](auto &&self, std::int32_t at) -> void {
        const Node &n = code.nodes[static_cast<std::size_t>(at)];
        if (n.op == NodeOp::Reg) {
            // Only a register that becomes live for the first time asks for another pass, so the
            // loop ends.
            if (!live[static_cast<std::size_t>(n.a)])
                changed = true;
            live[static_cast<std::size_t>(n.a)] = true;
            return;
        }
        for (const std::int32_t child : {n.a, n.b, n.c})
            if (child >= 0)
                self(self, child);
    };
    // Contents is tested first, so such an op stays whatever its dest, and live is not indexed by
    // it.
    const auto kept = [&](const Op &op) {
        return op.kind == OpKind::Contents || live[static_cast<std::size_t>(op.dest)]
            || (op.kind == OpKind::Expr && canFail(canFail, op.index));
    };
    // Registers are written once, before they are read in their block: going back over the
    // ops until nothing more is needed settles it (once more for each block a register's use
    // is nested in).
    while (changed) {
        changed = false;
        // With r2 computed from r1 and r3 from r2, a live r3 marks r2 and then r1 in one backward
        // pass; the next pass finds nothing new and stops.
        for (auto op = code.ops.rbegin(); op != code.ops.rend(); ++op)
            if (op->kind == OpKind::Expr && kept(*op))
                markUses(markUses, op->index);
    }
    std::vector<Op> ops;
    for (Block &b : code.blocks) {
        // Blocks are packed one after another: if the first keeps 2 of its 3 ops, the second
        // starts at 2. The old firstOp is needed until its ops are copied, so it is overwritten
        // last.
        const std::uint32_t first = static_cast<std::uint32_t>(ops.size());
        for (std::uint32_t i = 0; i < b.ops; ++i)
            if (kept(code.ops[b.firstOp + i]))
                ops.push_back(code.ops[b.firstOp + i]);
        b.firstOp = first;
        b.ops = static_cast<std::uint32_t>(ops.size()) - first;
    }
    code.ops = std::move(ops);
}

// Reads the keys and fieldKeys that findKeys fills, so it has to run after it. Each row of
// fieldOuts matches the row of fieldRegisters with the same index.
void Compiler::chooseFast()
{
    Code &code = *m_code;
    for (std::size_t way = 0; way < code.fieldRegisters.size(); ++way) {
        std::vector<Code::FieldOut> &outs = code.fieldOuts.emplace_back();
        for (std::size_t k = 0; k < code.fieldRegisters[way].size(); ++k) {
            Code::FieldOut o;
            o.reg = code.fieldRegisters[way][k];
            o.key = code.fieldKeys[way][k];
            // Keeps the low bits of the reading: 12 bits give 4096 - 1 = 0xFFF. A key's bits are
            // at most 16, so the shift stays inside 32 bits.
            o.mask = o.key < 0 ? 0 : (std::uint32_t {1} << code.keys[k].bits) - 1;
            const Type type
                = o.reg < 0 ? Type::Wide : code.registers[static_cast<std::size_t>(o.reg)];
            o.fixed
                = o.reg >= 0 && (type == Type::Int || type == Type::Float || type == Type::Bool);
            // Bool is also what any other type falls to, so kind means something only where fixed
            // is true.
            o.kind = type == Type::Int ? KsScalar::Kind::Integer
                : type == Type::Float  ? KsScalar::Kind::Float
                                       : KsScalar::Kind::Bool;
            outs.push_back(o);
        }
    }
    for (Op &op : m_code->ops) {
        op.fast = Fast::General;
        if (op.kind == OpKind::Expr) {
            op.fast = Fast::Expr;
            continue;
        }
        // A rotated read stays General, whatever its kind and width.
        if (op.rotate != 0)
            continue;
        // A bit field of 3 bits within one byte qualifies; one that spans two bytes, takes all 8
        // bits or gives a boolean stays General.
        if (op.kind == OpKind::Bits && op.width == 1 && !op.boolean && op.count < 8)
            op.fast = Fast::BitsOfByte;
        if (op.kind == OpKind::Float && op.width == 4)
            op.fast = op.bigEndian ? Fast::F32Be : Fast::F32Le;
        if (op.kind != OpKind::Int)
            continue;
        // One byte has no byte order, so only the sign matters there. Widths other than 1, 2 and 4
        // keep General.
        switch (op.width) {
        case 1:
            op.fast = op.isSigned ? Fast::S8 : Fast::U8;
            break;
        case 2:
            op.fast = op.isSigned ? (op.bigEndian ? Fast::S16Be : Fast::S16Le)
                                  : (op.bigEndian ? Fast::U16Be : Fast::U16Le);
            break;
        case 4:
            op.fast = op.isSigned ? (op.bigEndian ? Fast::S32Be : Fast::S32Le)
                                  : (op.bigEndian ? Fast::U32Be : Fast::U32Le);
            break;
        default:
            break;
        }
    }
}

} // namespace kscode
