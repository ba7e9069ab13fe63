// Which fields' values are a function of one short integer read, worked out once the
// program is pruned. A value's function is written out as steps (its expression's nodes in
// order, the read standing for each register that holds it, and how the read gives the
// reading), so that two ways through the frame compute the same function exactly when
// their steps are equal: a text made for a reading in one way is then right in the other.
#include "kscompiler.h"

namespace kscode {

namespace {

// The steps beyond a node's own operation.
enum Step : std::uint64_t {
    Reading = 1000, // the read's value
    NoChild,
};

// Bounds on the work: a function longer or deeper than these is taken for none, and past
// MostVisits over the whole program no more fields are looked at (a definition of a hundred
// fields takes a few thousand).
constexpr std::size_t MostSteps = 256;
constexpr int MostDepth = 64;
constexpr std::size_t MostVisits = std::size_t {1} << 22;

// The reading's width in bits, when the op reads an integer of at most 16 bits; 0 otherwise.
int readingBits(const Op &op)
{
    if (op.kind == OpKind::Int && op.width >= 1 && op.width <= 2)
        return 8 * op.width;
    if (op.kind == OpKind::Bits && op.count >= 1 && op.count <= 16)
        return op.boolean ? 1 : op.count;
    return 0;
}

struct Function
{
    std::int32_t reading = -1; // the read's register
    std::vector<std::uint64_t> steps;
};

class Functions
{
public:
    explicit Functions(const Code &code) : m_code(code), m_writer(code.registers.size(), -1)
    {
        for (std::size_t i = 0; i < code.ops.size(); ++i)
            if (code.ops[i].dest >= 0)
                m_writer[static_cast<std::size_t>(code.ops[i].dest)] = static_cast<std::int32_t>(i);
    }

    // The function of one reading that a field's register holds, if it is one.
    bool describe(std::int32_t reg, Function &f)
    {
        const Type type = m_code.registers[static_cast<std::size_t>(reg)];
        if (type != Type::Int && type != Type::Float && type != Type::Bool)
            return false;
        f.steps.push_back(static_cast<std::uint64_t>(type));
        // A literal's value is known without a reading: nothing to key it by.
        if (!value(reg, f, 0) || f.reading < 0)
            return false;
        const Op &read = readOf(f.reading);
        f.steps.push_back(static_cast<std::uint64_t>(readingBits(read)));
        f.steps.push_back(read.kind == OpKind::Int && read.isSigned); // sign-extended
        return true;
    }
    const Op &readOf(std::int32_t reg) const
    {
        return m_code.ops[static_cast<std::size_t>(m_writer[static_cast<std::size_t>(reg)])];
    }
    bool spent() const { return m_visits > MostVisits; }

private:
    bool value(std::int32_t reg, Function &f, int depth)
    {
        const std::int32_t writer = m_writer[static_cast<std::size_t>(reg)];
        if (++m_visits > MostVisits || writer < 0)
            return false;
        const Op &op = m_code.ops[static_cast<std::size_t>(writer)];
        if (op.kind == OpKind::Expr)
            return depth < MostDepth && node(op.index, f, depth + 1);
        if (readingBits(op) == 0 || (f.reading >= 0 && f.reading != reg))
            return false;
        f.reading = reg;
        f.steps.push_back(Reading);
        return true;
    }

    bool node(std::int32_t at, Function &f, int depth)
    {
        if (++m_visits > MostVisits || f.steps.size() >= MostSteps || depth >= MostDepth)
            return false;
        const Node &n = m_code.nodes[static_cast<std::size_t>(at)];
        switch (n.op) {
        case NodeOp::FrameSize:
            return false; // of the frame's length, not of the reading
        case NodeOp::Reg:
            return value(n.a, f, depth);
        case NodeOp::Const:
            f.steps.push_back(static_cast<std::uint64_t>(n.op));
            f.steps.push_back(n.value);
            return true;
        default:
            break;
        }
        f.steps.push_back(static_cast<std::uint64_t>(n.op));
        for (const std::int32_t child : {n.a, n.b, n.c}) {
            if (child < 0)
                f.steps.push_back(NoChild);
            else if (!node(child, f, depth + 1))
                return false;
        }
        return true;
    }

    const Code &m_code;
    std::vector<std::int32_t> m_writer; // of each register, the op
    std::size_t m_visits = 0;
};

} // namespace

void Compiler::findKeys()
{
    Code &code = *m_code;
    const std::size_t fields = m_paths.size();
    code.keys.assign(fields, {});
    code.fieldKeys.assign(code.fieldRegisters.size(), std::vector<std::int32_t>(fields, -1));
    Functions functions(code);
    for (std::size_t k = 0; k < fields && !functions.spent(); ++k) {
        Function first;
        std::int32_t firstRegister = -1;
        bool same = true;
        for (std::size_t way = 0; way < code.fieldRegisters.size() && same; ++way) {
            const std::int32_t reg = code.fieldRegisters[way][k];
            if (reg < 0)
                continue;
            if (reg == firstRegister) {
                code.fieldKeys[way][k] = first.reading;
                continue;
            }
            // A way where the value is no function of a reading makes its texts as ever.
            Function f;
            if (!functions.describe(reg, f))
                continue;
            code.fieldKeys[way][k] = f.reading;
            if (firstRegister < 0) {
                first = std::move(f);
                firstRegister = reg;
            } else if (f.steps != first.steps) {
                same = false;
            }
        }
        if (!same || firstRegister < 0 || functions.spent()) {
            for (std::vector<std::int32_t> &way : code.fieldKeys)
                way[k] = -1;
            continue;
        }
        code.keys[k].bits = static_cast<std::uint8_t>(readingBits(functions.readOf(first.reading)));
        code.keys[k].integral
            = code.registers[static_cast<std::size_t>(firstRegister)] == Type::Int;
    }
}

} // namespace kscode
