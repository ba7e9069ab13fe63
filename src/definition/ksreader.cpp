/*
 * Reads a frame's bytes into a tree of objects as a definition's types direct, and answers the
 * names its expressions use while that tree is still being filled. The reader walks a type's
 * entries in order, filling slots or, for repeated entries, lists; conditions, sizes and switches
 * are evaluated through a scope that looks back into the same objects. Instances have slots after
 * the entries and are computed on demand, so reader and scope call each other. A fault throws a
 * Stop, which readRoot turns into the error text.
 */
#include "ksreader.h"
#include "ksstream.h"

#include <QStringDecoder>

#include <algorithm>

namespace {

using namespace ksbytes;

// Bounds no real beacon comes near: a frame is a few hundred bytes.
constexpr int MostDepth = 32;
constexpr std::int64_t MostRepeats = 4096;
constexpr std::size_t MostObjects = 20000;

class Reader;

// Answers the names in one object's expressions; the object is not const because naming an
// instance fills its slot.
class ObjectScope : public KsScope
{
public:
    ObjectScope(Reader &reader, KsObject &object, const KsValue *current = nullptr)
        : m_reader(reader), m_object(object), m_current(current)
    {
    }
    std::optional<KsValue> name(const QString &name) const override;
    std::optional<KsValue> slot(int index, const QString &name) const override;
    std::optional<KsValue> member(const KsValue &object, const QString &name) const override;
    std::optional<std::int64_t> enumValue(const QString &enumName,
                                          const QString &label) const override;
    std::optional<KsValue> item(const KsValue *object, const QString &name,
                                std::int64_t index) const override;

private:
    Reader &m_reader;
    KsObject &m_object;
    const KsValue *m_current;
};

class Reader
{
public:
    // Clears the object, fills the entries' slots, then computes the instances. The caller sets
    // parent and root first, since expressions met on the way may name them.
    void readType(const KsType &type, KsObject &object, Stream &stream, int depth)
    {
        if (depth > MostDepth)
            throw Stop {QStringLiteral("%1: types nested too deeply").arg(type.name)};
        object.type = &type;
        // An object kept from an earlier frame keeps its room and its children, nothing else.
        object.values.assign(static_cast<std::size_t>(type.slotCount()), KsValue {});
        object.repeated.clear();
        object.childrenUsed = 0;
        object.ioSize = stream.size();
        // With too few bytes a type of fixed size takes the slower branch too, whose reads one by
        // one end with a message naming the entry that ran short.
        if (type.fixedSize >= 0 && stream.size() - stream.pos >= type.fixedSize) {
            // Every entry at a place known since the definition loaded: read straight off.
            stream.align();
            const char *base = stream.data.constData() + stream.pos;
            const std::size_t placed = type.seq.size() - (type.fixedTail ? 1 : 0);
            for (std::size_t i = 0; i < placed; ++i) {
                const KsAttr &a = type.seq[i];
                const char *at = base + type.fixedOffsets[i];
                KsValue &v = object.values[i];
                if (a.kind == KsAttr::Kind::Integer)
                    v = integerAt(at, a);
                else if (a.kind == KsAttr::Kind::Float)
                    v = floatAt(at, a);
                else if (a.kind == KsAttr::Kind::Str)
                    v = text(QByteArray(at, a.width), a);
                else
                    v = QByteArray(at, a.width);
            }
            stream.pos += type.fixedSize;
            if (type.fixedTail) {
                const KsAttr &a = type.seq.back();
                // The tail takes what lies past the fixed part: with 20 bytes left and a fixedSize
                // of 16 it gets 4, and with 16 left it is empty.
                const QByteArray rest = stream.take(stream.size() - stream.pos, a.where);
                object.values[placed] = a.kind == KsAttr::Kind::Str ? text(rest, a) : KsValue(rest);
            }
        } else {
            for (std::size_t i = 0; i < type.seq.size(); ++i)
                readAttr(type.seq[i], static_cast<int>(i), object, stream, depth);
        }
        object.ioPos = stream.pos;
        // Instances: each computed once; one naming a later one computes it first.
        for (std::size_t k = 0; k < type.instances.size(); ++k)
            instance(object, static_cast<int>(k));
    }

    // Gives the value of instance k, computing it on first use. Its slot follows the entries: with
    // 5 entries, instance 2 is in slot 7.
    KsValue instance(KsObject &object, int k)
    {
        const std::size_t at = object.type->seq.size() + static_cast<std::size_t>(k);
        // An empty slot means not computed yet; readType empties them, so no value of an earlier
        // frame is taken for this one's.
        if (!std::holds_alternative<std::monostate>(object.values[at]))
            return object.values[at];
        const KsInstance &in = object.type->instances[static_cast<std::size_t>(k)];
        // Counts instances being computed now, over all objects. A circle never fills a slot and
        // would recurse without end; the 65th nested one ends the read.
        if (++m_computing > 64)
            throw Stop {QStringLiteral("%1: instances name each other in a circle").arg(in.where)};
        const KsResult r = evaluateKs(in.value, ObjectScope(*this, object));
        --m_computing;
        if (!r.ok())
            throw Stop {QStringLiteral("%1: %2").arg(in.where, r.error)};
        object.values[at] = r.value;
        return r.value;
    }

private:
    KsValue evaluate(const KsExpr &e, KsObject &object, const QString &where,
                     const KsValue *current = nullptr)
    {
        const KsResult r = evaluateKs(e, ObjectScope(*this, object, current));
        if (!r.ok())
            throw Stop {QStringLiteral("%1: %2").arg(where, r.error)};
        return r.value;
    }

    // Takes only a boolean: an integer, even 1, ends the read. Single-bit entries without an enum
    // are read as booleans, so they can be conditions by themselves.
    bool truth(const KsExpr &e, KsObject &object, const QString &where,
               const KsValue *current = nullptr)
    {
        const KsValue v = evaluate(e, object, where, current);
        if (const auto *b = std::get_if<bool>(&v))
            return *b;
        throw Stop {QStringLiteral("%1: a condition that is not true or false").arg(where)};
    }

    void readAttr(const KsAttr &a, int index, KsObject &object, Stream &stream, int depth)
    {
        // A false condition takes no bytes and leaves the slot empty, so later expressions find no
        // value under the name.
        if (a.condition && !truth(*a.condition, object, a.where))
            return;
        if (a.repeat == KsAttr::Repeat::None) {
            KsValue v = readOne(a, object, stream, depth);
            object.values[static_cast<std::size_t>(index)] = std::move(v);
            return;
        }
        std::int64_t count = MostRepeats;
        if (a.repeat == KsAttr::Repeat::Expr) {
            const KsValue n = evaluate(*a.repeatExpr, object, a.where);
            count = integerOf(n);
            // integerOf gives 0 for what is no integer, so the type is tested too. An unsigned
            // value above the signed range comes out negative and is refused.
            if (!isInteger(n) || count < 0 || count > MostRepeats)
                throw Stop {QStringLiteral("%1: %2 repeats").arg(a.where).arg(count)};
        }
        // Added before the first item, so that a later item's expressions can index the earlier
        // ones; a count of 0 leaves an empty list.
        object.repeated.emplace_back(index, std::vector<KsValue> {});
        const std::size_t list = object.repeated.size() - 1;
        for (std::int64_t i = 0; i < count; ++i) {
            const KsValue item = readOne(a, object, stream, depth);
            object.repeated[list].second.push_back(item);
            // Tested after the item is kept: an until loop reads at least one item, and the one
            // that meets the condition is part of the list.
            if (a.repeat == KsAttr::Repeat::Until && truth(*a.repeatExpr, object, a.where, &item))
                return;
        }
        if (a.repeat == KsAttr::Repeat::Until)
            throw Stop {
                QStringLiteral("%1: no end after %2 repeats").arg(a.where).arg(MostRepeats)};
    }

    // Contents come first, then the rest of the stream, then the size expression. A negative or
    // too large result is refused by take.
    std::int64_t sizeOf(const KsAttr &a, KsObject &object, const Stream &stream)
    {
        if (!a.contents.isEmpty())
            return a.contents.size();
        if (a.sizeEos)
            return stream.size() - stream.pos;
        const KsValue n = evaluate(*a.size, object, a.where);
        if (!isInteger(n))
            throw Stop {QStringLiteral("%1: a size that is not an integer").arg(a.where)};
        return integerOf(n);
    }

    QByteArray bytesOf(const KsAttr &a, KsObject &object, Stream &stream)
    {
        QByteArray b = stream.take(sizeOf(a, object, stream), a.where);
        if (a.rotateRight)
            for (char &c : b) {
                const auto u = static_cast<std::uint8_t>(c);
                // Rotates within the byte: by 3, 0x01 gives 0 from the right shift and 0x20 from
                // the left shift by 5, so 0x20. The cast drops what was shifted above bit 7.
                c = static_cast<char>((u >> a.rotateRight) | (u << (8 - a.rotateRight)));
            }
        return b;
    }

    KsValue text(const QByteArray &b, const KsAttr &a)
    {
        const QString enc = a.encoding.isEmpty() ? QStringLiteral("UTF-8") : a.encoding;
        if (enc.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(b); // bytes above 127 kept as their Latin-1 characters
        QStringDecoder decoder(enc.toUtf8().constData());
        if (!decoder.isValid())
            return QString::fromLatin1(b);
        return QString(decoder(b));
    }

    KsValue readOne(const KsAttr &a, KsObject &object, Stream &stream, int depth)
    {
        switch (a.kind) {
        case KsAttr::Kind::Integer:
            return integerAt(stream.next(a.width, a.where), a);
        case KsAttr::Kind::Float:
            return floatAt(stream.next(a.width, a.where), a);
        case KsAttr::Kind::Bits: {
            const std::uint64_t v = stream.takeBits(a.width, a.where);
            // With an enum a single bit stays an integer, because enumValue gives integers for
            // labels and a switch on a boolean would match none of them.
            if (a.width == 1 && a.enumName.isEmpty())
                return v != 0;
            if (v > static_cast<std::uint64_t>(INT64_MAX))
                return KsUnsigned64 {v};
            return static_cast<std::int64_t>(v);
        }
        case KsAttr::Kind::Bytes: {
            const QByteArray b = bytesOf(a, object, stream);
            if (!a.contents.isEmpty() && b != a.contents)
                throw Stop {QStringLiteral("%1: not the bytes it must be").arg(a.where)};
            return b;
        }
        case KsAttr::Kind::Str:
            return text(bytesOf(a, object, stream), a);
        case KsAttr::Kind::Strz: {
            // A sized string uses up its whole field: of 8 bytes with a zero at index 2, the first
            // 2 are text and the stream moves by 8.
            if (a.size || a.sizeEos) {
                QByteArray b = bytesOf(a, object, stream);
                const qsizetype end = b.indexOf('\0');
                return text(end < 0 ? b : b.left(end), a);
            }
            stream.align();
            const qsizetype end = stream.data.indexOf('\0', static_cast<qsizetype>(stream.pos));
            if (end < 0)
                throw Stop {QStringLiteral("%1: no zero byte ends the string").arg(a.where)};
            const QByteArray b = stream.take(end - stream.pos, a.where);
            // take stopped before the zero byte; without this step the next entry would start on
            // it.
            stream.pos += 1;
            return text(b, a);
        }
        case KsAttr::Kind::User:
            return child(a.type, a, object, stream, depth);
        case KsAttr::Kind::Switch: {
            const KsValue on = evaluate(*a.switchOn, object, a.where);
            const KsType *chosen = nullptr;
            for (const auto &[match, type] : a.cases) {
                if (!match) {
                    // A case without a match is the default. It is only remembered, as a matching
                    // case later in the list still replaces it.
                    chosen = chosen ? chosen : type;
                    continue;
                }
                const KsValue label = evaluate(*match, object, a.where);
                // Integers are compared by their 64 bits, so signed and KsUnsigned64 values can
                // match; other values must agree in type as well.
                const bool same
                    = (isInteger(on) && isInteger(label) && integerOf(on) == integerOf(label))
                    || (!isInteger(on) && on == label);
                if (same) {
                    chosen = type;
                    break;
                }
            }
            // With no fitting case, a sized entry is still taken as bytes so that the next one
            // starts in the right place; without a size nothing is taken.
            if (!chosen)
                return a.size || a.sizeEos ? KsValue(bytesOf(a, object, stream)) : KsValue();
            return child(chosen, a, object, stream, depth);
        }
        }
        return {};
    }

    KsValue child(const KsType *type, const KsAttr &a, KsObject &object, Stream &stream, int depth)
    {
        if (++m_objects > MostObjects)
            throw Stop {QStringLiteral("%1: too many objects").arg(a.where)};
        if (object.childrenUsed == object.children.size())
            object.children.push_back(std::make_unique<KsObject>());
        KsObject *raw = object.children[object.childrenUsed++].get();
        raw->parent = &object;
        raw->root = object.root;
        // A sized child gets a stream of its own: its `_io` and size-eos end with that part, and
        // the outer stream stands past all of it, however little the child read.
        if (a.size || a.sizeEos) {
            Stream sub;
            sub.data = bytesOf(a, object, stream);
            readType(*type, *raw, sub, depth + 1);
        } else {
            readType(*type, *raw, stream, depth + 1);
        }
        return static_cast<const KsObject *>(raw);
    }

    std::size_t m_objects = 0;
    int m_computing = 0;
    friend class ObjectScope;
};

// What `_io` names: made when first named, most objects never are asked.
const KsObject *ioOf(KsObject &object)
{
    if (!object.io)
        object.io = std::make_unique<KsObject>();
    // Copied at each call, because the kept object may hold the numbers of an earlier frame or of
    // an earlier moment in this read.
    object.io->ioSize = object.ioSize;
    object.io->ioPos = object.ioPos;
    return object.io.get();
}

// slotOf numbers entries first and instances after them. A repeated entry's own slot stays empty,
// so its bare name gives nothing here; its items are reached through item.
std::optional<KsValue> lookup(Reader &reader, KsObject &object, const QString &name)
{
    if (!object.type)
        return std::nullopt;
    const int at = object.type->slotOf.value(name, -1);
    if (at < 0)
        return std::nullopt;
    const auto seq = static_cast<int>(object.type->seq.size());
    if (at >= seq)
        return reader.instance(object, at - seq);
    const KsValue &v = object.values[static_cast<std::size_t>(at)];
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt; // not read, or being read
    return v;
}

std::optional<KsValue> ObjectScope::name(const QString &name) const
{
    if (name == QLatin1String("_"))
        return m_current ? std::optional<KsValue>(*m_current) : std::nullopt;
    if (name == QLatin1String("_parent"))
        return m_object.parent ? std::optional<KsValue>(m_object.parent) : std::nullopt;
    if (name == QLatin1String("_root"))
        return std::optional<KsValue>(m_object.root);
    if (name == QLatin1String("_io"))
        return std::optional<KsValue>(ioOf(m_object));
    return lookup(m_reader, m_object, name);
}

std::optional<KsValue> ObjectScope::slot(int index, const QString &name) const
{
    Q_UNUSED(name);
    const auto seq = static_cast<int>(m_object.type->seq.size());
    if (index >= seq)
        return m_reader.instance(m_object, index - seq);
    const KsValue &v = m_object.values[static_cast<std::size_t>(index)];
    if (std::holds_alternative<std::monostate>(v))
        return std::nullopt;
    return v;
}

// A value that is not an object, or a null one, has no members. Naming an instance of another
// object computes it there and fills its slot, hence the const_cast.
std::optional<KsValue> ObjectScope::member(const KsValue &object, const QString &name) const
{
    const auto *const *o = std::get_if<const KsObject *>(&object);
    if (!o || !*o)
        return std::nullopt;
    // Objects are read front to back: one named here is either done or the one being read.
    auto *target = const_cast<KsObject *>(*o);
    if (!target->type) { // an _io
        if (name == QLatin1String("size"))
            return target->ioSize;
        if (name == QLatin1String("pos"))
            return target->ioPos;
        return std::nullopt;
    }
    if (name == QLatin1String("_io"))
        return std::optional<KsValue>(ioOf(*target));
    if (name == QLatin1String("_parent"))
        return target->parent ? std::optional<KsValue>(target->parent) : std::nullopt;
    return lookup(m_reader, *target, name);
}

std::optional<KsValue> ObjectScope::item(const KsValue *object, const QString &name,
                                         std::int64_t index) const
{
    const KsObject *target = &m_object;
    if (object) {
        const auto *const *o = std::get_if<const KsObject *>(object);
        if (!o || !*o)
            return std::nullopt;
        target = *o;
    }
    if (!target->type)
        return std::nullopt;
    const int at = target->type->slotOf.value(name, -1);
    for (const auto &[entry, items] : target->repeated)
        if (entry == at && index >= 0 && index < static_cast<std::int64_t>(items.size()))
            return items[static_cast<std::size_t>(index)];
    return std::nullopt;
}

std::optional<std::int64_t> ObjectScope::enumValue(const QString &enumName,
                                                   const QString &label) const
{
    // Goes outwards through the types' parents, not the objects'. If an inner enum of that name
    // lacks the label, the search goes on to the outer ones.
    for (const KsType *t = m_object.type; t; t = t->parent) {
        const auto e = t->enums.find(enumName);
        if (e == t->enums.end())
            continue;
        for (const auto &[value, name] : e->second)
            if (name == label)
                return value;
    }
    return std::nullopt;
}

} // namespace

KsRead readKs(const KsDefinition &definition, const QByteArray &bytes)
{
    KsRead out;
    readKs(definition, bytes, out);
    return out;
}

namespace {

QString readRoot(const KsDefinition &definition, const QByteArray &bytes, KsObject &root)
{
    root.root = &root;
    // Cleared before the read, so that ksSettle does not read the same root twice, even after a
    // fault.
    root.unreadDefinition = nullptr;
    root.unreadBytes.clear();
    Stream stream;
    stream.data = bytes;
    try {
        Reader().readType(*definition.root, root, stream, 0);
    } catch (const Stop &s) {
        return s.text;
    }
    return {};
}

} // namespace

void readKs(const KsDefinition &definition, const QByteArray &bytes, KsRead &read)
{
    if (!read.root)
        read.root = std::make_unique<KsObject>();
    read.error = readRoot(definition, bytes, *read.root);
}

void readKsWhenWalked(const KsDefinition &definition, const QByteArray &bytes, KsRead &read)
{
    if (!read.root)
        read.root = std::make_unique<KsObject>();
    read.error.clear();
    // Only a pointer is kept, so the definition must live until the root is settled. Until then a
    // reused root still holds the values of its earlier frame.
    read.root->unreadDefinition = &definition;
    read.root->unreadBytes = bytes;
}

void ksSettle(const KsObject &root)
{
    if (!root.unreadDefinition)
        return;
    // The root is its reader's, which left it for later: reading it now is what it was
    // waiting for, not a change a holder of the frame could see.
    auto &object = const_cast<KsObject &>(root);
    // A copy, because readRoot clears unreadBytes before it reads the bytes it was given.
    const QByteArray bytes = object.unreadBytes;
    readRoot(*object.unreadDefinition, bytes, object);
}
