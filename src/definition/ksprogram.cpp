// Running a compiled definition over a frame's bytes.
#include "ksprogram.h"
#include "ksprogramcode.h"

#include <algorithm>

#include <cmath>
#include <cstring>

namespace {

using namespace kscode;

// The loads below copy bytes straight into a word and swap them only for big-endian fields, which
// gives the right number only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "words are loaded as little-endian");

// Rotates right; the cast drops the bits shifted above the byte. 0x81 by 1 gives 0x40 | 0x4080,
// whose low byte is 0xC0.
std::uint8_t rotated(std::uint8_t b, std::uint8_t rotate)
{
    return rotate ? static_cast<std::uint8_t>((b >> rotate) | (b << (8 - rotate))) : b;
}

// Rounded toward negative infinity, wrapping, as evaluateKs has it.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // This quotient does not fit 64 bits and the plain division would be undefined, so the wrapped
    // result is returned directly.
    if (a == INT64_MIN && b == -1)
        return INT64_MIN;
    std::int64_t q = a / b;
    // C++ truncates toward zero, so an inexact quotient of operands with different signs is one
    // too high: -7 / 2 gives -3 and becomes -4. The divisor must not be zero, which evaluate
    // checks before calling.
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    // The remainder by -1 is zero for every number, and INT64_MIN % -1 is undefined in C++.
    if (b == -1)
        return 0;
    const std::int64_t r = a % b;
    // The result takes the sign of the divisor, matching floorDiv: -7 mod 2 goes from -1 to 1, and
    // 7 mod -2 from 1 to -1.
    return r != 0 && ((r < 0) != (b < 0)) ? r + b : r;
}

// Registers and nodes are plain 64-bit words, so a double is stored as its bit pattern, not
// converted. The op or the register's type says which reading applies.
std::uint64_t ofDouble(double d)
{
    return std::bit_cast<std::uint64_t>(d);
}

double toDouble(std::uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

// A comparison's answer from the order of its operands, as evaluateKs orders them (a NaN is
// neither less nor greater, so equal).
bool ordered(NodeOp op, int order)
{
    switch (op) {
    case NodeOp::EqI:
    case NodeOp::EqF:
        return order == 0;
    case NodeOp::NeI:
    case NodeOp::NeF:
        return order != 0;
    case NodeOp::LtI:
    case NodeOp::LtF:
        return order < 0;
    case NodeOp::LeI:
    case NodeOp::LeF:
        return order <= 0;
    case NodeOp::GtI:
    case NodeOp::GtF:
        return order > 0;
    // What remains is greater or equal, for integers and floats alike.
    default:
        return order >= 0;
    }
}

// Executes the ops of one frame: each writes its result to a register, and bytes and texts go to
// the buffer with the register saying where. A fault is only noted, and work goes on until the
// caller asks for it. Nothing clears the fault, so a Run serves a single frame.
class Run
{
public:
    Run(const Code &code, std::span<const std::uint8_t> frame, std::uint64_t *registers,
        std::string &buffer)
        : m_code(code), m_frame(frame.data()), m_size(frame.size()), m_registers(registers),
          m_buffer(buffer)
    {
    }

    bool faulted() const { return m_fault; }

    // Reads the frame without checking its size, so the caller must first have compared it with
    // the block's need. The fast cases return at once; a General op falls through to the switch on
    // its kind.
    void run(const Op &op)
    {
        const std::uint8_t *at = m_frame + op.offset;
        switch (op.fast) {
        case Fast::U8:
            m_registers[op.dest] = at[0];
            return;
        case Fast::S8:
            // Through int8_t first, so that the sign fills the upper bits: 0xFE is stored as -2,
            // not 254.
            m_registers[op.dest] = static_cast<std::uint64_t>(std::int64_t {std::int8_t(at[0])});
            return;
        case Fast::U16Be:
            m_registers[op.dest] = word<std::uint16_t>(at, true);
            return;
        case Fast::U16Le:
            m_registers[op.dest] = word<std::uint16_t>(at, false);
            return;
        case Fast::S16Be:
            m_registers[op.dest] = signedWord<std::uint16_t, std::int16_t>(at, true);
            return;
        case Fast::S16Le:
            m_registers[op.dest] = signedWord<std::uint16_t, std::int16_t>(at, false);
            return;
        case Fast::U32Be:
            m_registers[op.dest] = word<std::uint32_t>(at, true);
            return;
        case Fast::U32Le:
            m_registers[op.dest] = word<std::uint32_t>(at, false);
            return;
        case Fast::S32Be:
            m_registers[op.dest] = signedWord<std::uint32_t, std::int32_t>(at, true);
            return;
        case Fast::S32Le:
            m_registers[op.dest] = signedWord<std::uint32_t, std::int32_t>(at, false);
            return;
        case Fast::F32Be:
        case Fast::F32Le:
            m_registers[op.dest] = ofDouble(static_cast<double>(
                std::bit_cast<float>(word<std::uint32_t>(at, op.fast == Fast::F32Be))));
            return;
        case Fast::BitsOfByte:
            // With shift 4 and count 3, the byte 0xB5 gives 0xB, and the mask 7 leaves 3.
            m_registers[op.dest] = (at[0] >> op.shift) & ((1u << op.count) - 1);
            return;
        case Fast::Expr:
            m_registers[op.dest] = operand(op.index);
            return;
        case Fast::General:
            break;
        }
        switch (op.kind) {
        case OpKind::Int: {
            std::uint64_t v = load(op.offset, op.width, op.bigEndian, op.rotate);
            // Moves the value's sign bit to bit 63 and shifts back arithmetically. For three bytes
            // 0xFFFFFE, 40 bits are unused and the result is -2.
            if (op.isSigned && op.width < 8) {
                const int unused = 64 - 8 * op.width;
                v = static_cast<std::uint64_t>(static_cast<std::int64_t>(v << unused) >> unused);
            }
            m_registers[op.dest] = v;
            break;
        }
        case OpKind::Float: {
            const std::uint64_t v = load(op.offset, op.width, op.bigEndian, op.rotate);
            // A four-byte float is widened, so that every float register holds a double; eight
            // bytes already are one.
            m_registers[op.dest] = op.width == 4
                ? ofDouble(static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(v))))
                : v;
            break;
        }
        case OpKind::Bits: {
            // Bit fields are cut from a big-endian number whatever op.bigEndian says. The bytes
            // 0x12 0x34 with shift 4 and count 8 give 0x123, then 0x23.
            std::uint64_t v = load(op.offset, op.width, true, op.rotate);
            v >>= op.shift;
            // Shifting a 64-bit one by 64 would be undefined, and a full-width field needs no
            // mask.
            if (op.count < 64)
                v &= (std::uint64_t(1) << op.count) - 1;
            m_registers[op.dest] = op.boolean ? (v != 0) : v;
            break;
        }
        case OpKind::Bytes:
        case OpKind::Text:
            span(op);
            break;
        case OpKind::Contents: {
            const QByteArray &want = m_code.contents[static_cast<std::size_t>(op.index)];
            // The wanted bytes are compared with the rotated frame bytes. A mismatch does not end
            // the loop; read sees the fault once the block's ops are done.
            for (qsizetype i = 0; i < want.size(); ++i)
                if (rotated(m_frame[op.offset + static_cast<std::size_t>(i)], op.rotate)
                    != static_cast<std::uint8_t>(want[i]))
                    m_fault = true;
            break;
        }
        case OpKind::Expr:
            m_registers[op.dest] = operand(op.index);
            break;
        }
    }

    // A node's value; its operands that are a register or a literal, most of them, read here
    // instead of by a call.
    std::uint64_t operand(std::int32_t at)
    {
        const Node &n = m_code.nodes[static_cast<std::size_t>(at)];
        if (n.op == NodeOp::Reg)
            return m_registers[n.a];
        if (n.op == NodeOp::Const)
            return n.value;
        return evaluate(at);
    }

    // Computes a node by recursion through operand. A node that cannot be computed sets the fault
    // and returns 0 as a placeholder, which the caller must not use once faulted() is true.
    std::uint64_t evaluate(std::int32_t at)
    {
        const Node &n = m_code.nodes[static_cast<std::size_t>(at)];
        switch (n.op) {
        case NodeOp::Const:
            return n.value;
        case NodeOp::Reg:
            return m_registers[n.a];
        case NodeOp::FrameSize:
            // With 20 bytes in the frame and a value of 2, the size is 18.
            return static_cast<std::uint64_t>(m_size) - n.value;
        case NodeOp::Fail:
            m_fault = true;
            return 0;
        case NodeOp::IntToFloat:
            return ofDouble(static_cast<double>(static_cast<std::int64_t>(operand(n.a))));
        case NodeOp::BoolToInt:
            return operand(n.a) ? 1 : 0;
        case NodeOp::FloatToInt: {
            const double d = toDouble(operand(n.a));
            // The limit lies a little below 2^63, about 9.223e18, because casting a double outside
            // the integer's range is undefined. Within it the cast truncates toward zero: -2.7
            // becomes -2.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
                m_fault = true;
                return 0;
            }
            return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
        }
        case NodeOp::NegI:
            // Unsigned subtraction wraps, so negating INT64_MIN is defined and gives INT64_MIN
            // again.
            return 0 - operand(n.a);
        case NodeOp::NegF:
            return ofDouble(-toDouble(operand(n.a)));
        case NodeOp::NotB:
            return operand(n.a) ? 0 : 1;
        case NodeOp::BitNot:
            return ~operand(n.a);
        case NodeOp::And:
        case NodeOp::Or: {
            const std::uint64_t x = operand(n.a);
            // Or is settled by a true left operand and And by a false one. The right operand is
            // evaluated only when needed, so a Fail or a division by zero in it causes no fault
            // otherwise.
            if ((x != 0) == (n.op == NodeOp::Or))
                return x;
            return operand(n.b);
        }
        case NodeOp::Cond:
            // Only the chosen branch is evaluated, so the other one cannot fault the frame.
            return operand(n.a) ? operand(n.b) : operand(n.c);
        default:
            break;
        }
        // The remaining ops need both operands. Each word is viewed as unsigned, signed and
        // double, and the op picks the view that fits its types.
        const std::uint64_t x = operand(n.a);
        const std::uint64_t y = operand(n.b);
        const auto sx = static_cast<std::int64_t>(x), sy = static_cast<std::int64_t>(y);
        const double fx = toDouble(x), fy = toDouble(y);
        switch (n.op) {
        case NodeOp::AddI:
            // Done on unsigned words, where overflow wraps; on signed ones it would be undefined.
            return x + y;
        case NodeOp::SubI:
            return x - y;
        case NodeOp::MulI:
            return x * y;
        case NodeOp::DivI:
        case NodeOp::ModI:
            // Only integer division faults on zero. DivF follows floating-point rules and yields
            // an infinity or a NaN.
            if (sy == 0) {
                m_fault = true;
                return 0;
            }
            return static_cast<std::uint64_t>(n.op == NodeOp::DivI ? floorDiv(sx, sy)
                                                                   : floorMod(sx, sy));
        case NodeOp::AddF:
            return ofDouble(fx + fy);
        case NodeOp::SubF:
            return ofDouble(fx - fy);
        case NodeOp::MulF:
            return ofDouble(fx * fy);
        case NodeOp::DivF:
            return ofDouble(fx / fy);
        case NodeOp::ModF:
            // Floored like floorMod: -7.5 mod 2 is -7.5 - 2 * -4, which is 0.5.
            return ofDouble(fx - fy * std::floor(fx / fy));
        case NodeOp::BitAnd:
            return x & y;
        case NodeOp::BitOr:
            return x | y;
        case NodeOp::BitXor:
            return x ^ y;
        case NodeOp::Shl:
            // C++ leaves shifts by a negative count or by 64 and more undefined, so those give 0
            // here.
            return sy < 0 || sy > 63 ? 0 : x << sy;
        case NodeOp::Shr:
            // The signed operand is shifted, which keeps the sign: -8 >> 1 is -4.
            return sy < 0 || sy > 63 ? 0 : static_cast<std::uint64_t>(sx >> sy);
        case NodeOp::EqB:
            return x == y;
        case NodeOp::NeB:
            return x != y;
        case NodeOp::EqI:
        case NodeOp::NeI:
        case NodeOp::LtI:
        case NodeOp::LeI:
        case NodeOp::GtI:
        case NodeOp::GeI:
            return ordered(n.op, sx < sy ? -1 : sx > sy ? 1 : 0);
        default:
            return ordered(n.op, fx < fy ? -1 : fx > fy ? 1 : 0);
        }
    }

    KsScalar scalar(std::int32_t reg) const
    {
        KsScalar s;
        // A field with no value on this way through the frame has register -1 and keeps the
        // default scalar.
        if (reg < 0)
            return s;
        const std::uint64_t v = m_registers[reg];
        s.bits = v;
        switch (m_code.registers[static_cast<std::size_t>(reg)]) {
        case Type::Int:
            s.kind = KsScalar::Kind::Integer;
            break;
        case Type::Wide:
            // The bits are the same either way; only the kind tells the reader of the scalar to
            // take them as unsigned.
            s.kind = v > static_cast<std::uint64_t>(INT64_MAX) ? KsScalar::Kind::Unsigned
                                                               : KsScalar::Kind::Integer;
            break;
        case Type::Float:
            s.kind = KsScalar::Kind::Float;
            break;
        case Type::Bool:
            s.kind = KsScalar::Kind::Bool;
            break;
        case Type::Bytes:
        case Type::Text:
            s.kind = m_code.registers[static_cast<std::size_t>(reg)] == Type::Bytes
                ? KsScalar::Kind::Bytes
                : KsScalar::Kind::Text;
            // Unpacks what span stored: 0x0000001000000005 is offset 16 and length 5. The bits are
            // cleared, as they hold no number here.
            s.offset = static_cast<std::uint32_t>(v >> 32);
            s.length = static_cast<std::uint32_t>(v);
            s.bits = 0;
            break;
        }
        return s;
    }

private:
    // A word of the frame's bytes as it is read, the first the most significant when bigEndian.
    template<typename Word> static Word word(const std::uint8_t *at, bool bigEndian)
    {
        Word v;
        // Copied rather than read through a cast pointer, because a field may start at any
        // address, aligned or not.
        std::memcpy(&v, at, sizeof v);
        if constexpr (sizeof(Word) == 2)
            return bigEndian ? __builtin_bswap16(v) : v;
        else
            return bigEndian ? __builtin_bswap32(v) : v;
    }
    template<typename Word, typename Signed>
    static std::uint64_t signedWord(const std::uint8_t *at, bool bigEndian)
    {
        // The cast to the signed type of the same width comes before the widening, so the sign is
        // extended: the 16-bit word 0xFFFE becomes -2.
        return static_cast<std::uint64_t>(
            std::int64_t {static_cast<Signed>(word<Word>(at, bigEndian))});
    }

    // The width bytes at offset as a number, the first the most significant when bigEndian:
    // whole words where the bytes are as read, the most a definition reads.
    std::uint64_t load(std::uint32_t offset, int width, bool bigEndian, std::uint8_t rotate) const
    {
        const std::uint8_t *at = m_frame + offset;
        if (rotate == 0) {
            switch (width) {
            case 1:
                return at[0];
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, at, sizeof v);
                return bigEndian ? __builtin_bswap16(v) : v;
            }
            case 4: {
                std::uint32_t v;
                std::memcpy(&v, at, sizeof v);
                return bigEndian ? __builtin_bswap32(v) : v;
            }
            case 8: {
                std::uint64_t v;
                std::memcpy(&v, at, sizeof v);
                return bigEndian ? __builtin_bswap64(v) : v;
            }
            default:
                break;
            }
        }
        // Handles odd widths and rotated bytes, taking the most significant byte first. The
        // little-endian bytes 01 02 03 are visited from the last and give 0x030201.
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = v << 8 | rotated(at[bigEndian ? i : width - 1 - i], rotate);
        return v;
    }

    // Bytes or a text into the buffer, the register naming where.
    void span(const Op &op)
    {
        // The frame must reach at least to op.offset, or this unsigned subtraction would wrap; the
        // block's need has to cover it.
        const std::size_t length = op.toEnd ? m_size - op.offset : op.length;
        const std::uint8_t *from = m_frame + op.offset;
        const std::size_t start = m_buffer.size();
        if (op.kind == OpKind::Bytes) {
            m_buffer.resize(start + length);
            for (std::size_t i = 0; i < length; ++i)
                m_buffer[start + i] = static_cast<char>(rotated(from[i], op.rotate));
        } else {
            // Rotation has to be undone before the text is searched for its end or decoded, so the
            // bytes go through a copy of their own.
            m_plain.assign(from, from + length);
            if (op.rotate)
                for (std::uint8_t &b : m_plain)
                    b = rotated(b, op.rotate);
            std::size_t n = m_plain.size();
            // Without a zero byte find returns the end, and the whole span is the text.
            if (op.zeroEnds)
                n = static_cast<std::size_t>(std::find(m_plain.begin(), m_plain.end(), 0)
                                             - m_plain.begin());
            appendText(m_plain.data(), n, m_code.encodings[static_cast<std::size_t>(op.index)],
                       m_buffer);
        }
        // The start goes in the upper 32 bits and the length in the lower, so both must fit 32
        // bits. The length is measured in the buffer after decoding, as a text's UTF-8 can differ
        // in size from its bytes in the frame. An offset stays valid when the buffer grows and
        // moves, which a pointer would not.
        m_registers[op.dest] = std::uint64_t(start) << 32 | (m_buffer.size() - start);
    }

    const Code &m_code;
    const std::uint8_t *m_frame;
    std::size_t m_size;
    std::uint64_t *m_registers;
    std::string &m_buffer;
    // Scratch space for texts, a member so that later texts of the frame can reuse its memory.
    std::vector<std::uint8_t> m_plain;
    bool m_fault = false;
};

} // namespace

// Defined here, where Code is a complete type; the header only declares it, and unique_ptr needs
// the full type to delete it.
KsProgram::~KsProgram() = default;

bool KsProgram::readsAny() const
{
    // One block that ends in Done is enough; without one, no frame can come out as Read.
    for (const Block &b : m_code->blocks)
        if (b.end == Block::End::Done)
            return true;
    return false;
}

const std::vector<KsKey> &KsProgram::keys() const
{
    return m_code->keys;
}

// Follows the blocks from the first: check the size, run the ops, then end or choose the next
// block. out and keys are written only when the outcome is Read, but buffer may already have grown
// when it is Fault or Interpret.
KsProgram::Outcome KsProgram::read(std::span<const std::uint8_t> frame, KsScalar *out,
                                   std::string &buffer, std::vector<std::uint64_t> &registers,
                                   std::uint32_t *keys) const
{
    const Code &code = *m_code;
    // Grown before Run takes the data pointer, and not resized after. The registers are not
    // cleared between frames, so a block may use only those set earlier on the same way.
    if (registers.size() < code.registers.size())
        registers.resize(code.registers.size());
    Run run(code, frame, registers.data(), buffer);
    const Block *block = &code.blocks.front();
    for (;;) {
        // This one test per block stands in for a bounds check on every read.
        if (frame.size() < block->need)
            return Outcome::Fault;
        for (std::uint32_t i = 0; i < block->ops; ++i)
            run.run(code.ops[block->firstOp + i]);
        // Asked before the block's end is looked at, so that no choice or field is taken from a
        // placeholder value.
        if (run.faulted())
            return Outcome::Fault;
        switch (block->end) {
        case Block::End::Fault:
            return Outcome::Fault;
        case Block::End::Interpret:
            return Outcome::Interpret;
        case Block::End::Done: {
            // An exact block covers the whole frame: with a length of 12, a frame of 13 bytes has
            // one left over and is a fault.
            if (block->exact && frame.size() != block->length)
                return Outcome::Fault;
            // No field list, as when only recognising a frame: out and keys are left untouched.
            if (block->fields < 0)
                return Outcome::Read;
            const auto way = static_cast<std::size_t>(block->fields);
            // Most values are a register's number as it is; the others by their register.
            for (const Code::FieldOut &o : code.fieldOuts[way]) {
                KsScalar s;
                if (o.fixed) {
                    s.kind = o.kind;
                    s.bits = registers[static_cast<std::size_t>(o.reg)];
                } else {
                    s = run.scalar(o.reg);
                }
                *out++ = s;
            }
            // Goes over the same list, so keys line up with out. The mask strips an extended sign:
            // -2 under a mask of 0xFFFF gives 0xFFFE.
            if (keys)
                for (const Code::FieldOut &o : code.fieldOuts[way])
                    *keys++ = o.key < 0 ? NoKey
                                        : static_cast<std::uint32_t>(
                                            registers[static_cast<std::size_t>(o.key)] & o.mask);
            return Outcome::Read;
        }
        case Block::End::Choose: {
            const std::uint64_t on = registers[static_cast<std::size_t>(block->on)];
            // Taken when no case matches, so it must then be the index of a block.
            std::int32_t next = block->otherwise;
            for (std::uint32_t i = 0; i < block->cases; ++i) {
                const Case &c = code.cases[block->firstCase + i];
                // Floats are compared by value, not by bits: 0.0 matches -0.0, and a NaN matches
                // no case. The first match wins, which makes the order of the cases matter.
                const bool same = block->onType == Type::Float ? toDouble(on) == toDouble(c.value)
                                                               : on == c.value;
                if (same) {
                    next = c.block;
                    break;
                }
            }
            block = &code.blocks[static_cast<std::size_t>(next)];
            break;
        }
        }
    }
}
