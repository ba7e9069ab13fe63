#pragma once

// Compiling a definition into a KsProgram: the reader's walk over types, streams and
// objects done once at load for every way a frame's choices can go. Only the program's own
// files include it.

#include "ksdefinition.h"
#include "ksprogramcode.h"

#include <memory>
#include <optional>
#include <vector>

namespace kscode {

// What a slot of an object holds at a point of the walk.
struct Sym
{
    enum class Kind : std::uint8_t {
        Unread, // not read yet, or being read: naming it fails, as in the interpreter
        Absent, // not read at all (a false `if`, a switch without a case): the same
        Value, // a register
        Object,
    };
    Kind kind = Kind::Unread;
    std::int32_t index = -1;
};

// A stream of the walk. Positions are the frame's: a substream's bytes are a stretch of the
// frame's, rotated when a `process: ror(N)` made it.
struct Stream
{
    std::uint32_t base = 0;
    std::uint32_t pos = 0;
    std::uint32_t end = 0; // unless it ends with the frame
    bool toEnd = false;
    bool atEnd = false; // read to the frame's end, wherever that is
    bool empty = false; // made at the frame's end: it has no bytes
    std::uint8_t rotate = 0;
    int bitsLeft = 0; // of the byte before pos, for bit fields
};

struct Object
{
    const KsType *type = nullptr;
    std::int32_t parent = -1;
    std::int32_t stream = 0;
    int depth = 0;
    std::vector<Sym> syms;
    enum class Phase : std::uint8_t { Seq, Instances, Done };
    Phase phase = Phase::Seq;
};

// An object being read: the next entry of its type, and what was decided about it.
struct Reading
{
    std::int32_t object = 0;
    std::size_t next = 0;
    bool conditionTaken = false; // its `if` held
    bool caseTaken = false; // its switch chose (chosen; none when no case matched)
    const KsType *chosen = nullptr;
    std::int32_t parentSlot = -1; // the slot of the parent that the object fills when done
};

struct State
{
    std::vector<Object> objects; // the first is the root
    std::vector<Stream> streams;
    std::vector<Reading> stack;
    std::uint32_t need = 0;
    std::size_t objectsMade = 0;
};

// An expression's compiled value, or what it names.
struct Operand
{
    enum class Kind : std::uint8_t {
        Value, // node of type
        Span, // bytes or a text: register
        Object, // object
        Io, // the stream of object
        Fail, // node always fails
    };
    Kind kind = Kind::Fail;
    std::int32_t node = -1;
    Type type = Type::Int;
    std::int32_t object = -1;
    std::int32_t reg = -1;
};

// Thrown where only the interpreter can go on: the walk's block ends by handing over.
struct Interpret
{
};

class Compiler
{
public:
    Compiler(const KsDefinition &definition, const std::vector<QString> &paths);
    std::unique_ptr<Code> compile();

private:
    // The walk: a block from a state, returning its index.
    std::int32_t walk(State s);
    std::int32_t reserveBlock();
    // Where the walk ends without reading: every frame there faults, or goes to the
    // interpreter.
    std::int32_t terminal(Block::End end);
    enum class Step { Go, Fault };
    Step read(const KsAttr &a, State &s, std::vector<Op> &ops);
    Step enter(const KsType *type, const KsAttr &a, State &s, std::vector<Op> &ops);
    Step bytewise(State &s, std::int32_t stream, std::int64_t n, std::uint32_t &at);
    Step eos(State &s, std::int32_t stream, std::uint32_t &at, std::uint32_t &length, bool &toEnd);
    std::int32_t spanOp(const KsAttr &a, const Stream &st, std::uint32_t at, std::uint32_t length,
                        bool toEnd, std::vector<Op> &ops);
    std::int32_t addRegister(Type type);
    void resolveFields(const State &s, Block &done);
    void prune();
    // Each field's reading, where its value is a function of one (Code::keys).
    void findKeys();
    // Each op's Fast case, and how the runner gives each field out (Code::fieldOuts).
    void chooseFast();

    // Expressions (kscompileexpr.cpp), in the scope of an object of the state; instances an
    // expression needs first are computed into ops.
    Operand expression(const KsExpr &e, State &s, std::int32_t object, std::vector<Op> &ops);
    Operand name(const QString &name, State &s, std::int32_t object, std::vector<Op> &ops);
    Operand member(const Operand &of, const QString &name, State &s, std::vector<Op> &ops);
    Operand slot(State &s, std::int32_t object, int at, std::vector<Op> &ops);
    Operand unary(const KsExpr &e, const Operand &x);
    Operand binary(const KsExpr &e, Operand x, Operand y);
    Operand ternary(const Operand &c, const Operand &yes, const Operand &no);
    Operand method(const KsExpr &e, const Operand &x, State &s, std::vector<Op> &ops);
    std::optional<std::int64_t> enumValue(const KsType *type, const QString &text) const;
    // The value a node computes, or a failure, as an operand.
    Operand value(NodeOp op, Type type, std::int32_t a = -1, std::int32_t b = -1,
                  std::int32_t c = -1, std::uint64_t v = 0);
    Operand failure();
    Operand asFloat(const Operand &x);
    // A value in a register: an Expr op unless it already is one.
    std::int32_t registerOf(const Operand &x, std::vector<Op> &ops);
    // Every instance of an object, once its seq is read.
    void instances(State &s, std::int32_t object, std::vector<Op> &ops);
    void instance(State &s, std::int32_t object, std::size_t k, std::vector<Op> &ops);
    // A case's label as the constant it is.
    std::optional<std::pair<Type, std::uint64_t>> constant(const KsExpr &e, State &s,
                                                           std::int32_t object);

    const KsDefinition &m_definition;
    std::vector<QStringList> m_paths;
    std::unique_ptr<Code> m_code;
    std::int32_t m_fault = -1;
    std::int32_t m_interpret = -1;
    std::size_t m_objectsMade = 0; // over every branch, for the compile's own bounds
    std::size_t m_namesMade = 0;
    int m_choicesDeep = 0;
    std::vector<std::pair<std::int32_t, std::size_t>> m_computing; // instances under way
};

} // namespace kscode
