#pragma once

// What a compiled definition is made of (see KsProgram): blocks of reads at places known
// since load, each ending in a choice, the frame's end or a hand-over to the interpreter.
// Only the compiler and the program's runner include it.

#include "ksprogram.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kscode {

// What a register holds, known when the definition compiles.
enum class Type : std::uint8_t {
    Int, // a signed 64-bit integer
    Wide, // an unsigned 64-bit read: above the signed range it is shown unsigned
    Float,
    Bool,
    Bytes, // a span of the values' buffer
    Text, // UTF-8 in the values' buffer
};

// An expression's step, its operand types decided at compile time: evaluating compares no
// type. Integer arithmetic wraps, division and modulo round down, as evaluateKs has it.
enum class NodeOp : std::uint8_t {
    Const,
    Reg,
    FrameSize, // the frame's bytes less value (a stream that ends with the frame)
    Fail, // what cannot be computed for this frame: a name it has no value for
    IntToFloat,
    BoolToInt,
    FloatToInt, // to_i: fails beyond the 64-bit range
    NegI,
    NegF,
    NotB,
    BitNot,
    AddI,
    SubI,
    MulI,
    DivI,
    ModI,
    AddF,
    SubF,
    MulF,
    DivF,
    ModF,
    BitAnd,
    BitOr,
    BitXor,
    Shl,
    Shr,
    EqI,
    NeI,
    LtI,
    LeI,
    GtI,
    GeI,
    EqF,
    NeF,
    LtF,
    LeF,
    GtF,
    GeF,
    EqB,
    NeB,
    And,
    Or,
    Cond,
};

struct Node
{
    NodeOp op = NodeOp::Const;
    std::int32_t a = -1; // operands: nodes, or the register of Reg
    std::int32_t b = -1;
    std::int32_t c = -1;
    std::uint64_t value = 0; // of Const, FrameSize
};

enum class OpKind : std::uint8_t {
    Int, // width bytes, signed or not, either endian
    Float, // f4 or f8
    Bits, // count bits ending shift bits before the end of the width bytes at offset
    Bytes, // length bytes, or to the frame's end
    Text, // the same, decoded
    Contents, // bytes that must be the definition's (a fault otherwise)
    Expr, // an expression's value
};

// How the runner reads an op, decided once the program is compiled: the common reads of whole
// bytes without rotation each a case of their own, which leaves out the general read's tests.
enum class Fast : std::uint8_t {
    General, // by the op's kind
    U8,
    S8,
    U16Be,
    U16Le,
    S16Be,
    S16Le,
    U32Be,
    U32Le,
    S32Be,
    S32Le,
    F32Be,
    F32Le,
    BitsOfByte, // bits within one byte, no boolean
    Expr,
};

struct Op
{
    OpKind kind = OpKind::Int;
    Fast fast = Fast::General;
    std::uint8_t width = 0;
    bool isSigned = false;
    bool bigEndian = true;
    std::uint8_t rotate = 0; // right, of every byte: `process: ror(N)` on the stream
    bool toEnd = false; // bytes and texts up to the frame's end
    bool boolean = false; // a b1 without an enum
    bool zeroEnds = false; // strz: the text ends at its first zero byte
    std::uint8_t shift = 0; // bits
    std::uint8_t count = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::int32_t dest = -1; // register
    std::int32_t index = -1; // the node of Expr, the encoding of Text, the bytes of Contents
};

// A choice among blocks: the value of a register against the cases in their order.
struct Case
{
    std::uint64_t value = 0;
    std::int32_t block = -1;
};

struct Block
{
    enum class End : std::uint8_t { Done, Fault, Interpret, Choose };
    std::uint32_t need = 0; // bytes the frame needs for the block's reads
    std::uint32_t firstOp = 0;
    std::uint32_t ops = 0;
    End end = End::Fault;
    // Done: the frame's length, or its least length when its end is read to.
    bool exact = true;
    std::uint32_t length = 0;
    std::int32_t fields = -1; // the registers of the fields (fieldRegisters), -1 for none
    // Choose
    std::int32_t on = -1;
    Type onType = Type::Int;
    std::uint32_t firstCase = 0;
    std::uint32_t cases = 0;
    std::int32_t otherwise = -1;
};

// A text's encoding as the interpreter decodes it: ASCII as Latin-1, UTF-8 kept as it is where
// every byte is ASCII, any other by Qt's decoder.
struct Encoding
{
    enum class Kind : std::uint8_t { Latin1, Utf8, Other };
    Kind kind = Kind::Utf8;
    QString name;
};

// A text's bytes decoded as the interpreter decodes them, appended as UTF-8.
void appendText(const std::uint8_t *bytes, std::size_t n, const Encoding &encoding,
                std::string &out);

struct Code
{
    std::vector<Block> blocks; // the first starts every frame
    std::vector<Op> ops;
    std::vector<Case> cases;
    std::vector<Node> nodes;
    std::vector<Type> registers;
    std::vector<std::vector<std::int32_t>> fieldRegisters; // -1: no value there
    // Per field, the reading its value is a function of (see KsProgram::keys); and parallel
    // to fieldRegisters, that reading's register in each way through the frame (-1: none).
    std::vector<KsKey> keys;
    std::vector<std::vector<std::int32_t>> fieldKeys;
    // The same per way as the runner gives each field out: where its value and its reading
    // are, and the kind of value of the registers whose kind the frame does not decide.
    struct FieldOut
    {
        std::int32_t reg = -1;
        std::int32_t key = -1;
        std::uint32_t mask = 0;
        bool fixed = false; // of kind, a number or a boolean in place
        KsScalar::Kind kind = KsScalar::Kind::None;
    };
    std::vector<std::vector<FieldOut>> fieldOuts;
    std::vector<QByteArray> contents;
    std::vector<Encoding> encodings;
};

} // namespace kscode
