// The compiler's walk: the interpreter's reads (Reader in ksreader.cpp) done once at load,
// positions and bit states worked out, every choice a frame can make followed in turn.
#include "kscompiler.h"
#include "ksprogram.h"

#include <QStringConverter>

#include <algorithm>

namespace kscode {

namespace {

// The interpreter's own bounds: beyond them a frame faults there, so it faults here.
constexpr int MostDepth = 32;
constexpr std::size_t MostObjects = 20000;
// The compile's: past them, the frames that get there go to the interpreter.
constexpr std::size_t MostBlocks = 256;
// This bound is tested before each entry of a walk and counts the operations already stored plus
// those the current block still holds.
constexpr std::size_t MostOps = 1 << 16;
constexpr std::size_t MostWalkedObjects = 1 << 12;
constexpr std::size_t MostWalkedNames = 1 << 16; // the slots of those objects
constexpr int MostChoicesDeep = 64; // each holds a copy of the walk's state
// No offset in a compiled block goes past this many bytes, so positions fit 32 bits. Sums and bit
// positions are still worked out in 64 bits before they are compared with it.
constexpr std::uint32_t MostFrame = 1 << 24;

// An empty name means UTF-8. ASCII is tested before Qt is asked, because QStringConverter has no
// encoding of that name and it would end up as Other. The name is kept in all cases.
Encoding encodingOf(const QString &name)
{
    const QString e = name.isEmpty() ? QStringLiteral("UTF-8") : name;
    if (e.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) == 0)
        return {Encoding::Kind::Latin1, e};
    const auto known = QStringConverter::encodingForName(e.toUtf8().constData());
    if (known == QStringConverter::Utf8)
        return {Encoding::Kind::Utf8, e};
    if (known == QStringConverter::Latin1)
        return {Encoding::Kind::Latin1, e};
    return {Encoding::Kind::Other, e};
}

// A size given as a literal, as layOut takes one; nothing for any other.
std::optional<std::int64_t> literalSize(const std::optional<KsExpr> &size)
{
    // A negative literal is returned as it is: bytewise() turns it into a fault. An empty result
    // makes the callers leave the frame to the interpreter, since the size depends on what the
    // frame holds.
    if (!size || size->kind != KsExpr::Kind::Literal || !isInteger(size->literal))
        return std::nullopt;
    return integerOf(size->literal);
}

} // namespace

Compiler::Compiler(const KsDefinition &definition, const std::vector<QString> &paths)
    : m_definition(definition), m_code(std::make_unique<Code>())
{
    // A path such as "header.rate" is kept as its parts, "header" and "rate".
    for (const QString &p : paths)
        m_paths.push_back(p.split(QLatin1Char('.')));
}

// Blocks are named by index, not by pointer, because the vector grows while nested walks add
// theirs. The new block stays blank until its walk finishes and fills it in.
std::int32_t Compiler::reserveBlock()
{
    m_code->blocks.emplace_back();
    return static_cast<std::int32_t>(m_code->blocks.size() - 1);
}

std::int32_t Compiler::terminal(Block::End end)
{
    // The shared block is made on first need, and a negative index means there is none yet. The
    // reference is to a member of the compiler, so it stays good when the block list grows.
    std::int32_t &shared = end == Block::End::Fault ? m_fault : m_interpret;
    if (shared < 0) {
        shared = reserveBlock();
        m_code->blocks[static_cast<std::size_t>(shared)].end = end;
    }
    return shared;
}

// Registers are numbered across the whole program, not by block, and a number is never given out
// twice. A value read before a choice therefore keeps its register on both sides of it.
std::int32_t Compiler::addRegister(Type type)
{
    m_code->registers.push_back(type);
    return static_cast<std::int32_t>(m_code->registers.size() - 1);
}

// Starts with the root as object 0, reading the whole frame as stream 0, whose end is unknown
// until a frame arrives. The passes after walk() need the finished blocks. The code is moved out
// at the end, so a Compiler can compile once.
std::unique_ptr<Code> Compiler::compile()
{
    State s;
    Object root;
    root.type = m_definition.root.get();
    root.syms.resize(static_cast<std::size_t>(root.type->slotCount()));
    s.objects.push_back(std::move(root));
    Stream frame;
    frame.toEnd = true;
    s.streams.push_back(frame);
    s.stack.push_back({});
    walk(std::move(s));
    prune();
    findKeys();
    chooseFast();
    return std::move(m_code);
}

// Takes n whole bytes from a stream and gives their place in the frame. With the position at 2,
// four bytes give at = 2 and leave the position at 6; in a stream that ends at 5 the same read is
// a fault and moves nothing.
Compiler::Step Compiler::bytewise(State &s, std::int32_t stream, std::int64_t n, std::uint32_t &at)
{
    // Bits left over from a bit field are dropped. The position already stands after the byte they
    // came from, so clearing the count is all the alignment needed.
    Stream &st = s.streams[static_cast<std::size_t>(stream)];
    st.bitsLeft = 0;
    if (n < 0 || n > MostFrame)
        return Step::Fault;
    at = st.atEnd ? 0 : st.pos; // nothing is read at an end whose place only the frame knows
    // After a read of the rest, a read of zero bytes still succeeds, and a longer one must fault
    // whatever the frame's length.
    if (st.atEnd)
        return n == 0 ? Step::Go : Step::Fault;
    const std::uint64_t end = std::uint64_t(st.pos) + static_cast<std::uint64_t>(n);
    if (st.toEnd ? end > MostFrame : end > st.end)
        return Step::Fault;
    st.pos = static_cast<std::uint32_t>(end);
    // need is the fewest bytes a frame must have to get this far. A stream with a known end does
    // not raise it, because its bytes were counted when it was cut from the outer one.
    if (st.toEnd)
        s.need = std::max(s.need, st.pos);
    return Step::Go;
}

// Takes whatever is left of a stream. With a known end at 10 and the position at 7 that is three
// bytes; with the frame's own end the length stays 0 and toEnd says that the frame decides.
Compiler::Step Compiler::eos(State &s, std::int32_t stream, std::uint32_t &at,
                             std::uint32_t &length, bool &toEnd)
{
    Stream &st = s.streams[static_cast<std::size_t>(stream)];
    st.bitsLeft = 0;
    at = st.atEnd ? 0 : st.pos;
    length = 0;
    toEnd = false;
    if (st.atEnd)
        return Step::Go; // nothing is left: an empty read
    if (st.toEnd) {
        s.need = std::max(s.need, st.pos);
        toEnd = true;
        // The position stays where the rest begins, as the true end is unknown. From here on
        // atEnd, not pos, tells later reads that nothing is left.
        st.atEnd = true;
    } else {
        length = st.end - st.pos;
        st.pos = st.end;
    }
    return Step::Go;
}

std::int32_t Compiler::spanOp(const KsAttr &a, const Stream &st, std::uint32_t at,
                              std::uint32_t length, bool toEnd, std::vector<Op> &ops)
{
    Op op;
    // A switch gets here when it has a size but no type was chosen, and then its bytes are kept
    // raw, like those of a bytes entry.
    op.kind = a.kind == KsAttr::Kind::Bytes || a.kind == KsAttr::Kind::Switch ? OpKind::Bytes
                                                                              : OpKind::Text;
    op.offset = at;
    op.length = length;
    op.toEnd = toEnd;
    // Rotations add up, since the stream may already be rotated: 6 from the stream and 5 from the
    // entry make 11, which is a rotation by 3.
    op.rotate = static_cast<std::uint8_t>((st.rotate + a.rotateRight) % 8);
    op.zeroEnds = a.kind == KsAttr::Kind::Strz;
    if (op.kind == OpKind::Text) {
        m_code->encodings.push_back(encodingOf(a.encoding));
        op.index = static_cast<std::int32_t>(m_code->encodings.size() - 1);
    }
    op.dest = addRegister(op.kind == OpKind::Bytes ? Type::Bytes : Type::Text);
    ops.push_back(op);
    return op.dest;
}

// One entry of the object on top of the stack, read as the interpreter's readOne reads it.
Compiler::Step Compiler::read(const KsAttr &a, State &s, std::vector<Op> &ops)
{
    Reading &r = s.stack.back();
    const std::int32_t objectIndex = r.object;
    const std::size_t slotIndex = r.next;
    const std::int32_t stream = s.objects[static_cast<std::size_t>(objectIndex)].stream;
    Sym value;
    value.kind = Sym::Kind::Value;
    const auto slotOf = [&]() -> Sym & {
        return s.objects[static_cast<std::size_t>(objectIndex)].syms[slotIndex];
    };
    // The bytes the interpreter's bytesOf takes: contents, else the rest, else a size.
    const auto sized = [&](std::uint32_t &at, std::uint32_t &length, bool &toEnd) {
        toEnd = false;
        if (!a.contents.isEmpty()) {
            length = static_cast<std::uint32_t>(a.contents.size());
            return bytewise(s, stream, a.contents.size(), at);
        }
        if (a.sizeEos)
            return eos(s, stream, at, length, toEnd);
        const auto n = literalSize(a.size);
        if (!n)
            throw Interpret {};
        // The clamp only keeps the cast within range. The unclamped size goes to bytewise(), which
        // faults on a negative or too large one, so a clamped length is never used.
        length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 0, MostFrame));
        return bytewise(s, stream, *n, at);
    };
    switch (a.kind) {
    case KsAttr::Kind::Integer:
    case KsAttr::Kind::Float: {
        std::uint32_t at = 0;
        if (bytewise(s, stream, a.width, at) == Step::Fault)
            return Step::Fault;
        Op op;
        op.kind = a.kind == KsAttr::Kind::Integer ? OpKind::Int : OpKind::Float;
        op.width = static_cast<std::uint8_t>(a.width);
        op.isSigned = a.isSigned;
        op.bigEndian = a.bigEndian;
        op.offset = at;
        op.rotate = s.streams[static_cast<std::size_t>(stream)].rotate;
        // An unsigned 8-byte integer may be too large for a signed 64-bit value, so it gets a type
        // of its own. Narrower unsigned ones fit Int.
        const Type type = a.kind == KsAttr::Kind::Float ? Type::Float
            : !a.isSigned && a.width == 8               ? Type::Wide
                                                        : Type::Int;
        op.dest = addRegister(type);
        ops.push_back(op);
        value.index = op.dest;
        break;
    }
    case KsAttr::Kind::Bits: {
        Stream &st = s.streams[static_cast<std::size_t>(stream)];
        if (st.atEnd)
            return Step::Fault;
        // The position stands after the last byte touched, so the unread bits lie just before it.
        // A 3-bit field at byte 4 covers bits 32 to 35 and leaves 5. A 6-bit field after it starts
        // at 5 * 8 - 5 = 35, ends at 41, and so loads bytes 4 and 5 with a shift of 48 - 41 = 7.
        const std::uint64_t from = std::uint64_t(st.pos) * 8 - std::uint64_t(st.bitsLeft);
        const std::uint64_t to = from + static_cast<std::uint64_t>(a.width);
        const std::uint64_t endByte = (to + 7) / 8;
        const std::uint64_t firstByte = from / 8;
        if (endByte - firstByte > 8)
            throw Interpret {}; // 58 bits and more across nine bytes
        if (st.toEnd ? endByte > MostFrame : endByte > st.end)
            return Step::Fault;
        Op op;
        op.kind = OpKind::Bits;
        op.offset = static_cast<std::uint32_t>(firstByte);
        op.width = static_cast<std::uint8_t>(endByte - firstByte);
        op.shift = static_cast<std::uint8_t>(endByte * 8 - to);
        op.count = static_cast<std::uint8_t>(a.width);
        op.rotate = st.rotate;
        op.boolean = a.width == 1 && a.enumName.isEmpty();
        // A field that fits in the bits left of the current byte does not move the position, and
        // needs no longer frame than the field before it did.
        if (endByte > st.pos) {
            st.pos = static_cast<std::uint32_t>(endByte);
            if (st.toEnd)
                s.need = std::max(s.need, st.pos);
        }
        st.bitsLeft = static_cast<int>(endByte * 8 - to);
        op.dest = addRegister(op.boolean ? Type::Bool : a.width == 64 ? Type::Wide : Type::Int);
        ops.push_back(op);
        value.index = op.dest;
        break;
    }
    case KsAttr::Kind::Bytes:
    case KsAttr::Kind::Str: {
        std::uint32_t at = 0, length = 0;
        bool toEnd = false;
        if (sized(at, length, toEnd) == Step::Fault)
            return Step::Fault;
        const Stream &st = s.streams[static_cast<std::size_t>(stream)];
        if (a.kind == KsAttr::Kind::Bytes && !a.contents.isEmpty()) {
            // Fixed contents are compared by an operation of their own, placed before the one that
            // keeps the bytes. Both use the same offset and the same rotation.
            Op check;
            check.kind = OpKind::Contents;
            check.offset = at;
            check.rotate = static_cast<std::uint8_t>((st.rotate + a.rotateRight) % 8);
            m_code->contents.push_back(a.contents);
            check.index = static_cast<std::int32_t>(m_code->contents.size() - 1);
            ops.push_back(check);
        }
        value.index = spanOp(a, st, at, length, toEnd, ops);
        break;
    }
    case KsAttr::Kind::Strz: {
        if (!a.size && !a.sizeEos)
            throw Interpret {}; // up to a zero byte: where, only the frame says
        std::uint32_t at = 0, length = 0;
        bool toEnd = false;
        if (sized(at, length, toEnd) == Step::Fault)
            return Step::Fault;
        value.index
            = spanOp(a, s.streams[static_cast<std::size_t>(stream)], at, length, toEnd, ops);
        break;
    }
    case KsAttr::Kind::User:
        return enter(a.type, a, s, ops);
    case KsAttr::Kind::Switch: {
        // walk() has picked the case by now. No chosen type means that no case matched or that the
        // case names none: with a size the bytes are taken raw, without one nothing is read and
        // the slot is absent.
        if (r.chosen)
            return enter(r.chosen, a, s, ops);
        if (a.size || a.sizeEos) {
            std::uint32_t at = 0, length = 0;
            bool toEnd = false;
            if (sized(at, length, toEnd) == Step::Fault)
                return Step::Fault;
            value.index
                = spanOp(a, s.streams[static_cast<std::size_t>(stream)], at, length, toEnd, ops);
        } else {
            value.kind = Sym::Kind::Absent;
        }
        break;
    }
    }
    // Simple values end here: the slot is filled, the reading moves on, and the marks of this
    // entry are cleared so that the next one has its own condition and case decided. An entry of a
    // user type returned earlier, and walk() does the same for it once the child is read.
    slotOf() = value;
    s.stack.back().next = slotIndex + 1;
    s.stack.back().conditionTaken = false;
    s.stack.back().caseTaken = false;
    s.stack.back().chosen = nullptr;
    return Step::Go;
}

// An object of a user type inside the one on top of the stack, in its own stream when sized.
Compiler::Step Compiler::enter(const KsType *type, const KsAttr &a, State &s, std::vector<Op> &ops)
{
    Q_UNUSED(ops);
    const std::int32_t parent = s.stack.back().object;
    const Object &p = s.objects[static_cast<std::size_t>(parent)];
    // The depth is that of this object. The counters in the state belong to one way through the
    // frame, while those of the compiler add up over all the ways walked and so bound the work of
    // compiling.
    if (++s.objectsMade > MostObjects || p.depth + 1 > MostDepth)
        return Step::Fault;
    m_namesMade += static_cast<std::size_t>(type->slotCount());
    if (++m_objectsMade > MostWalkedObjects || m_namesMade > MostWalkedNames)
        throw Interpret {};
    std::int32_t stream = p.stream;
    if (a.size || a.sizeEos) {
        // A copy from before the read. Taking the rest of an open stream marks that stream as at
        // its end, and the test of outer.atEnd below must not mistake that for a stream that was
        // empty beforehand. Adding to the list of streams could also move the original.
        const Stream outer = s.streams[static_cast<std::size_t>(stream)];
        std::uint32_t at = 0, length = 0;
        bool toEnd = false;
        Step step = Step::Go;
        if (!a.contents.isEmpty()) {
            length = static_cast<std::uint32_t>(a.contents.size());
            step = bytewise(s, stream, a.contents.size(), at);
        } else if (a.sizeEos) {
            step = eos(s, stream, at, length, toEnd);
        } else {
            const auto n = literalSize(a.size);
            if (!n)
                throw Interpret {};
            length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*n, 0, MostFrame));
            step = bytewise(s, stream, *n, at);
        }
        if (step == Step::Fault)
            return Step::Fault;
        Stream sub;
        sub.base = at;
        sub.pos = at;
        sub.rotate = static_cast<std::uint8_t>((outer.rotate + a.rotateRight) % 8);
        // The rest of a stream that ends with the frame ends there too.
        sub.toEnd = toEnd;
        sub.end = at + length;
        // The outer stream was already used up to an end only the frame knows, so this one has no
        // bytes and no known place. Marked so, any read in it longer than zero bytes faults.
        if (outer.atEnd) {
            sub.toEnd = true;
            sub.atEnd = true;
            sub.empty = true;
        }
        s.streams.push_back(sub);
        stream = static_cast<std::int32_t>(s.streams.size() - 1);
    }
    Object child;
    child.type = type;
    child.parent = parent;
    child.stream = stream;
    child.depth = p.depth + 1;
    child.syms.resize(static_cast<std::size_t>(type->slotCount()));
    s.objects.push_back(std::move(child));
    // The interpreter's fixed-layout read aligns first (see Reader::readType).
    if (type->fixedSize >= 0)
        s.streams[static_cast<std::size_t>(stream)].bitsLeft = 0;
    Reading r;
    r.object = static_cast<std::int32_t>(s.objects.size() - 1);
    // The parent's reading stays on this entry until the child is done. walk() then puts the child
    // in this slot and steps the parent past it.
    r.parentSlot = static_cast<std::int32_t>(s.stack.back().next);
    s.stack.push_back(r);
    return Step::Go;
}

// Follows the entries in a straight line, collecting operations, until the frame is read, faults,
// goes to the interpreter or meets a choice. A choice ends the block, and each way on is a nested
// walk with its own copy of the state. Returns the block's index.
std::int32_t Compiler::walk(State s)
{
    const std::int32_t me = reserveBlock();
    // Operations are held back here until the block ends. Nested walks append theirs to the shared
    // list in the meantime, and a block's own must lie there in one run.
    std::vector<Op> ops;
    Block block;
    const auto finish = [&](Block::End end) {
        block.end = end;
        block.need = s.need;
        block.firstOp = static_cast<std::uint32_t>(m_code->ops.size());
        block.ops = static_cast<std::uint32_t>(ops.size());
        m_code->ops.insert(m_code->ops.end(), ops.begin(), ops.end());
        m_code->blocks[static_cast<std::size_t>(me)] = block;
        return me;
    };
    // A choice: each way on is walked from a copy of the state, chosen by the register.
    const auto way = [this](const State &from) {
        // At either bound the way leads to the shared block that hands over to the interpreter.
        // The ways already compiled stay as they are.
        if (m_code->blocks.size() >= MostBlocks || m_choicesDeep >= MostChoicesDeep)
            return terminal(Block::End::Interpret);
        ++m_choicesDeep;
        const std::int32_t next = walk(from);
        --m_choicesDeep;
        return next;
    };
    const auto choose
        = [&](std::int32_t on, Type type, const std::vector<Case> &cases, std::int32_t otherwise) {
              block.on = on;
              block.onType = type;
              block.otherwise = otherwise;
              // By now all the ways have been walked and have stored their own cases, so these
              // also form one unbroken run.
              block.firstCase = static_cast<std::uint32_t>(m_code->cases.size());
              block.cases = static_cast<std::uint32_t>(cases.size());
              m_code->cases.insert(m_code->cases.end(), cases.begin(), cases.end());
              return finish(Block::End::Choose);
          };
    try {
        for (;;) {
            if (m_code->ops.size() + ops.size() > MostOps)
                return finish(Block::End::Interpret);
            if (s.stack.empty()) {
                const Stream &frame = s.streams.front();
                // When the frame was not read up to its open end, the position is the exact length
                // the definition describes. Otherwise the last read took all there was and the
                // length is only a lower bound.
                block.exact = !frame.atEnd;
                block.length = frame.pos;
                resolveFields(s, block);
                return finish(Block::End::Done);
            }
            Reading &r = s.stack.back();
            const KsType &type = *s.objects[static_cast<std::size_t>(r.object)].type;
            if (r.next == type.seq.size()) {
                // Instances come after the last entry, while the object is still on the stack, so
                // they can use all of its fields.
                instances(s, s.stack.back().object, ops);
                const Reading done = s.stack.back();
                s.stack.pop_back();
                if (!s.stack.empty()) {
                    // The parent holds the object once it is read, and goes on after it.
                    Reading &parent = s.stack.back();
                    s.objects[static_cast<std::size_t>(parent.object)]
                        .syms[static_cast<std::size_t>(done.parentSlot)]
                        = {Sym::Kind::Object, done.object};
                    parent.next = static_cast<std::size_t>(done.parentSlot) + 1;
                    parent.conditionTaken = false;
                    parent.caseTaken = false;
                    parent.chosen = nullptr;
                }
                continue;
            }
            const KsAttr &a = type.seq[r.next];
            if (a.repeat != KsAttr::Repeat::None)
                throw Interpret {};
            if (a.condition && !r.conditionTaken) {
                const Operand c = expression(*a.condition, s, r.object, ops);
                if (c.kind == Operand::Kind::Fail)
                    return finish(Block::End::Fault);
                if (c.kind != Operand::Kind::Value || c.type != Type::Bool)
                    throw Interpret {};
                // The condition's value is put in a register by this block's own operations,
                // before the choice that looks at it.
                const std::int32_t on = registerOf(c, ops);
                // Both ways start from the same state. The first comes back to this entry with its
                // condition marked as decided, or it would choose again without end; the second
                // leaves the slot absent and goes on with the next entry.
                State yes = s;
                yes.stack.back().conditionTaken = true;
                State no = s;
                Reading &skipped = no.stack.back();
                no.objects[static_cast<std::size_t>(skipped.object)].syms[skipped.next]
                    = {Sym::Kind::Absent, -1};
                ++skipped.next;
                const std::int32_t taken = way(yes);
                return choose(on, Type::Bool, {{1, taken}}, way(no));
            }
            if (a.kind == KsAttr::Kind::Switch && !r.caseTaken) {
                const Operand on = expression(*a.switchOn, s, r.object, ops);
                if (on.kind == Operand::Kind::Fail)
                    return finish(Block::End::Fault);
                if (on.kind != Operand::Kind::Value || on.type == Type::Wide)
                    throw Interpret {};
                const std::int32_t reg = registerOf(on, ops);
                std::vector<std::pair<std::uint64_t, const KsType *>> labels;
                const KsType *fallback = nullptr;
                bool hasFallback = false;
                for (const auto &[match, target] : a.cases) {
                    if (!match) {
                        // The first case without a label is the fallback, and later ones are
                        // ignored. Without such a case the target stays null, which read() takes
                        // as no type chosen.
                        if (!hasFallback)
                            fallback = target;
                        hasFallback = true;
                        continue;
                    }
                    const auto label = constant(*match, s, r.object);
                    if (!label)
                        throw Interpret {};
                    // A label of another type than the switched value can not match it, so it is
                    // left out: a boolean label under an integer switch gets no case.
                    if (label->first == on.type)
                        labels.emplace_back(label->second, target);
                }
                // Cases that name the same type go on alike: one block for each type.
                std::vector<std::pair<const KsType *, std::int32_t>> blocks;
                // With 1 and 2 naming one type, 3 another and no fallback, three ways are walked:
                // one for each type and one for no type. The three cases point to the first two.
                const auto blockOf = [&](const KsType *target) {
                    for (const auto &[t, b] : blocks)
                        if (t == target)
                            return b;
                    State w = s;
                    w.stack.back().caseTaken = true;
                    w.stack.back().chosen = target;
                    blocks.emplace_back(target, way(w));
                    return blocks.back().second;
                };
                std::vector<Case> cases;
                for (const auto &[label, target] : labels)
                    cases.push_back({label, blockOf(target)});
                const std::int32_t otherwise = blockOf(fallback);
                return choose(reg, on.type, cases, otherwise);
            }
            if (read(a, s, ops) == Step::Fault)
                return finish(Block::End::Fault);
        }
    } catch (const Interpret &) {
        // What was collected so far is still stored with the block. A nested walk catches its own
        // exception here, so one way that can not be compiled does not spoil the others.
        return finish(Block::End::Interpret);
    }
}

} // namespace kscode

KsProgram::KsProgram(const KsDefinition &definition, const std::vector<QString> &paths)
    : m_code(kscode::Compiler(definition, paths).compile())
{
}
