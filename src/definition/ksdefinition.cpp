/*
 * Turns the YAML text of a Kaitai Struct definition into a tree of KsType objects, or into one
 * error message. loadKsDefinition checks the size, parses the text and hands the top node to a
 * Loader. The Loader reads meta first, then walks the types twice: declare creates each type with
 * its parent link, and define fills in enums, seq and instances and resolves type names against
 * the finished tree. What the Loader rejects goes through refuse, which throws, so its methods
 * have no error to hand back.
 */
#include "ksdefinition.h"
#include "kslayout.h"

#include <yaml-cpp/yaml.h>

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// A community definition is a few kilobytes; these bound what a crafted one can ask for.
constexpr qsizetype MostBytes = 1 << 20;
constexpr int MostTypes = 1000;
constexpr std::size_t MostSeq = 10000;

// Thrown inside the loader only, and caught at its edge: the first refusal ends the load.
struct Refusal
{
    QString text;
};

// An empty at stands for the top of the file and shows as "/". Because this never returns, callers
// use what they checked on the next line without an else.
[[noreturn]] void refuse(const QString &key, const QString &at, const QString &why)
{
    throw Refusal {QStringLiteral("key '%1' at %2: %3")
                       .arg(key, at.isEmpty() ? QStringLiteral("/") : at, why)};
}

QString scalar(const YAML::Node &node, const QString &key, const QString &at)
{
    if (!node.IsScalar())
        refuse(key, at, QStringLiteral("a single value was expected"));
    return QString::fromStdString(node.Scalar());
}

KsExpr expression(const YAML::Node &node, const QString &key, const QString &at)
{
    const KsParsed parsed = parseKsExpression(scalar(node, key, at));
    if (!parsed.expr)
        refuse(key, at, parsed.error);
    return *parsed.expr;
}

// Names as Kaitai's compiler takes them: lower case, digits and underscores, a letter first.
// Anything else could not be named in an expression or a dotted path.
QString validName(const QString &name, const QString &key, const QString &at)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9_]*$"));
    if (!valid.match(name).hasMatch())
        refuse(key, at,
               QStringLiteral("'%1' is not a name (a-z, 0-9 and _, a letter first)").arg(name));
    return name;
}

KsShown shownOf(const YAML::Node &node, const QString &at)
{
    KsShown shown;
    // The pairs point into shown, so the loop below fills the fields directly; a key that is
    // absent leaves its field as it was.
    const std::pair<const char *, QString *> keys[] = {{"-caption", &shown.caption},
                                                       {"-unit", &shown.unit},
                                                       {"-group", &shown.group},
                                                       {"-format", &shown.format}};
    for (const auto &[key, target] : keys)
        if (const YAML::Node v = node[key])
            *target = scalar(v, QString::fromLatin1(key), at);
    return shown;
}

// Holds what one load carries from node to node: the default byte order from meta and the running
// count of types. Neither is reset, so each load takes a fresh Loader.
class Loader
{
public:
    std::unique_ptr<KsDefinition> load(const YAML::Node &top)
    {
        if (!top.IsMap())
            refuse(QStringLiteral("meta"), {}, QStringLiteral("the file holds no definition"));
        auto def = std::make_unique<KsDefinition>();
        for (const auto &entry : top) {
            const QString key = QString::fromStdString(entry.first.Scalar());
            static const QStringList known {QStringLiteral("meta"),   QStringLiteral("seq"),
                                            QStringLiteral("types"),  QStringLiteral("instances"),
                                            QStringLiteral("enums"),  QStringLiteral("doc"),
                                            QStringLiteral("doc-ref")};
            if (key == QLatin1String("params"))
                refuse(key, {}, QStringLiteral("parameters are not read"));
            // Keys that start with "-" are Kaitai's place for additions by applications, so they
            // pass here whatever they are called.
            if (!known.contains(key) && !key.startsWith(QLatin1Char('-')))
                refuse(key, {}, QStringLiteral("not a key this reader knows"));
        }
        // Must come before define, because attribute copies the byte order found here into every
        // field.
        readMeta(top["meta"], *def);
        def->root = std::make_unique<KsType>();
        def->root->name = def->id;
        declare(top, *def->root, {});
        define(top, *def->root, {});
        if (const YAML::Node doc = top["doc"])
            readFieldMap(scalar(doc, QStringLiteral("doc"), {}), *def);
        return def;
    }

private:
    void readMeta(const YAML::Node &meta, KsDefinition &def)
    {
        const QString at = QStringLiteral("/meta");
        if (!meta || !meta.IsMap())
            refuse(QStringLiteral("meta"), {},
                   QStringLiteral("a definition needs meta with its id"));
        for (const auto &entry : meta) {
            const QString key = QString::fromStdString(entry.first.Scalar());
            if (key == QLatin1String("imports"))
                refuse(key, at, QStringLiteral("imported definitions are not read"));
            if (key == QLatin1String("bit-endian")
                && scalar(entry.second, key, at) != QLatin1String("be"))
                refuse(key, at, QStringLiteral("only big-endian bit order is read"));
            if (key == QLatin1String("endian")) {
                const QString e = scalar(entry.second, key, at);
                if (e != QLatin1String("le") && e != QLatin1String("be"))
                    refuse(key, at, QStringLiteral("le or be, not a switch"));
                m_defaultBig = e == QLatin1String("be");
            }
        }
        def.id = meta["id"] ? scalar(meta["id"], QStringLiteral("id"), at) : QString();
        if (def.id.isEmpty())
            refuse(QStringLiteral("id"), at, QStringLiteral("a definition needs an id"));
        def.title = meta["title"] ? scalar(meta["title"], QStringLiteral("title"), at) : def.id;
        if (const YAML::Node norad = meta["-norad-id"]) {
            bool ok = false;
            // toInt leaves ok false for text that is no number and for one too large for int, so
            // noradId is set only from a positive value that fits.
            const int n = scalar(norad, QStringLiteral("-norad-id"), at).toInt(&ok);
            if (!ok || n <= 0)
                refuse(QStringLiteral("-norad-id"), at, QStringLiteral("a NORAD number"));
            def.noradId = n;
        }
    }

    // Every type first, so that a seq may name a type declared after it.
    void declare(const YAML::Node &node, KsType &type, const QString &at)
    {
        // node is const, so looking up a missing key adds nothing to the YAML tree and gives a
        // node that tests false.
        const YAML::Node types = node["types"];
        if (!types)
            return;
        if (!types.IsMap())
            refuse(QStringLiteral("types"), at, QStringLiteral("a map of types was expected"));
        for (const auto &entry : types) {
            const QString name = validName(QString::fromStdString(entry.first.Scalar()),
                                           QStringLiteral("types"), at);
            const QString here = at + QStringLiteral("/types/") + name;
            // Counted before the type is looked into, so nesting is bounded too: each level uses
            // up one of the 1000, and the 1001st type is refused.
            if (++m_types > MostTypes)
                refuse(QStringLiteral("types"), here,
                       QStringLiteral("more than %1 types").arg(MostTypes));
            if (!entry.second.IsMap())
                refuse(name, at + QStringLiteral("/types"), QStringLiteral("a type was expected"));
            // The assignment at the end of the loop would otherwise replace the earlier type and
            // destroy it with its nested types.
            if (type.types.count(name))
                refuse(name, at + QStringLiteral("/types"), QStringLiteral("a type named twice"));
            if (entry.second["params"])
                refuse(QStringLiteral("params"), here, QStringLiteral("parameters are not read"));
            auto child = std::make_unique<KsType>();
            // Names grow from the root's id: with id "sat", type "b" inside "a" is called
            // "sat::a::b".
            child->name = type.name + QStringLiteral("::") + name;
            child->parent = &type;
            // The nested types take the child's address as their parent. Moving the unique_ptr
            // into the map afterwards leaves the object where it is, so those links hold.
            declare(entry.second, *child, here);
            type.types[name] = std::move(child);
        }
    }

    // Fills one type, then its nested types. Type names in seq can be resolved at this point
    // because declare has built the whole tree, but a type found that way may itself not be filled
    // yet.
    void define(const YAML::Node &node, KsType &type, const QString &at)
    {
        readEnums(node["enums"], type, at);
        if (const YAML::Node seq = node["seq"]) {
            if (!seq.IsSequence())
                refuse(QStringLiteral("seq"), at, QStringLiteral("a list was expected"));
            if (seq.size() > MostSeq)
                refuse(QStringLiteral("seq"), at,
                       QStringLiteral("more than %1 entries").arg(MostSeq));
            for (std::size_t i = 0; i < seq.size(); ++i)
                type.seq.push_back(attribute(seq[i], type, at + QStringLiteral("/seq/%1").arg(i)));
        }
        if (const YAML::Node instances = node["instances"]) {
            if (!instances.IsMap())
                refuse(QStringLiteral("instances"), at, QStringLiteral("a map was expected"));
            for (const auto &entry : instances)
                type.instances.push_back(instance(entry, at));
        }
        // Seq entries and instances share one numbering, seq first: with three entries and two
        // instances, the entries have slots 0 to 2 and the instances 3 and 4. An entry without an
        // id uses up its number but gets no name in slotOf.
        for (std::size_t i = 0; i < type.seq.size() + type.instances.size(); ++i) {
            const bool inSeq = i < type.seq.size();
            const QString &id = inSeq ? type.seq[i].id : type.instances[i - type.seq.size()].id;
            if (id.isEmpty())
                continue;
            if (type.slotOf.contains(id))
                refuse(id, inSeq ? type.seq[i].where : type.instances[i - type.seq.size()].where,
                       QStringLiteral("a name used twice in one type"));
            type.slotOf.insert(id, static_cast<int>(i));
        }
        // Both calls come after the loops above because seq, instances and slotOf are complete
        // only then.
        placeNames(type);
        layOut(type);
        if (const YAML::Node types = node["types"])
            for (const auto &entry : types) {
                const QString name = QString::fromStdString(entry.first.Scalar());
                // The lookup cannot miss: declare has put each key of this same map into
                // type.types.
                define(entry.second, *type.types.at(name), at + QStringLiteral("/types/") + name);
            }
    }

    void readEnums(const YAML::Node &enums, KsType &type, const QString &at)
    {
        if (!enums)
            return;
        if (!enums.IsMap())
            refuse(QStringLiteral("enums"), at, QStringLiteral("a map was expected"));
        for (const auto &e : enums) {
            const QString name = QString::fromStdString(e.first.Scalar());
            const QString here = at + QStringLiteral("/enums/") + name;
            if (!e.second.IsMap())
                refuse(name, at + QStringLiteral("/enums"),
                       QStringLiteral("a map of values was expected"));
            auto &labels = type.enums[name];
            for (const auto &v : e.second) {
                // Keys go through the expression parser, but only a bare integer literal passes; a
                // key that parses to anything composed is refused.
                const KsParsed key = parseKsExpression(QString::fromStdString(v.first.Scalar()));
                if (!key.expr || key.expr->kind != KsExpr::Kind::Literal
                    || !isInteger(key.expr->literal))
                    refuse(QString::fromStdString(v.first.Scalar()), here,
                           QStringLiteral("an integer was expected"));
                // Kaitai lets a value stand beside its label directly or beside a map that holds
                // the label as id, so 1: idle and 1: {id: idle} give the same label.
                const YAML::Node label = v.second.IsMap() ? v.second["id"] : v.second;
                labels[integerOf(key.expr->literal)] = scalar(label, QStringLiteral("id"), here);
            }
        }
    }

    KsInstance instance(const std::pair<YAML::Node, YAML::Node> &entry, const QString &at)
    {
        KsInstance in;
        in.id = validName(QString::fromStdString(entry.first.Scalar()), QStringLiteral("instances"),
                          at);
        in.where = at + QStringLiteral("/instances/") + in.id;
        const YAML::Node &node = entry.second;
        if (!node.IsMap())
            refuse(in.id, at + QStringLiteral("/instances"), QStringLiteral("a map was expected"));
        for (const auto &kv : node) {
            const QString key = QString::fromStdString(kv.first.Scalar());
            static const QStringList known {QStringLiteral("value"), QStringLiteral("enum"),
                                            QStringLiteral("doc"), QStringLiteral("doc-ref")};
            // An instance here is a value computed from an expression, never bytes at an offset,
            // so value is required and pos and io are refused.
            if (key == QLatin1String("pos") || key == QLatin1String("io"))
                refuse(key, in.where,
                       QStringLiteral("instances read from a position are not read"));
            if (!known.contains(key) && !key.startsWith(QLatin1Char('-')))
                refuse(key, in.where, QStringLiteral("not a key this reader knows"));
        }
        if (!node["value"])
            refuse(QStringLiteral("value"), in.where,
                   QStringLiteral("an instance needs its value"));
        in.value = expression(node["value"], QStringLiteral("value"), in.where);
        if (node["enum"])
            in.enumName = scalar(node["enum"], QStringLiteral("enum"), in.where);
        in.shown = shownOf(node, in.where);
        return in;
    }

    KsAttr attribute(const YAML::Node &node, const KsType &owner, const QString &at);
    void readType(const QString &name, KsAttr &a, const KsType &owner, const QString &at);
    const KsType *findType(const QString &name, const KsType &owner) const;
    void readFieldMap(const QString &doc, KsDefinition &def);

    // Stays true when meta has no endian key, so plain types such as u2 are then marked
    // big-endian.
    bool m_defaultBig = true;
    int m_types = 0;
};

const KsType *Loader::findType(const QString &name, const KsType &owner) const
{
    // From the type that names it outward, as Kaitai resolves a name; "a::b" walks down.
    const QStringList parts = name.split(QStringLiteral("::"));
    // The whole name must be found from one scope. If an inner scope has "a" but no "b" in it,
    // "a::b" is tried again from the parent, up to the root. A nested type's own name is found in
    // its parent's map, which lets a type name itself.
    for (const KsType *scope = &owner; scope; scope = scope->parent) {
        const KsType *t = scope;
        for (const QString &p : parts) {
            const auto it = t->types.find(p);
            t = it == t->types.end() ? nullptr : it->second.get();
            if (!t)
                break;
        }
        if (t)
            return t;
    }
    return nullptr;
}

void Loader::readType(const QString &name, KsAttr &a, const KsType &owner, const QString &at)
{
    // Groups 1 to 3 belong to integers, 4 and 5 to floats and 6 to bit fields, so the group that
    // is filled tells the kind. "u2le" gives "u", "2" and "le": unsigned, width 2, little-endian.
    static const QRegularExpression primitive(
        QStringLiteral("^([us])([1248])(le|be)?$|^f([48])(le|be)?$|^b([0-9]+)$"));
    const auto m = primitive.match(name);
    if (m.hasMatch()) {
        if (!m.captured(1).isEmpty()) {
            a.kind = KsAttr::Kind::Integer;
            a.isSigned = m.captured(1) == QLatin1String("s");
            a.width = m.captured(2).toInt();
            if (!m.captured(3).isEmpty())
                a.bigEndian = m.captured(3) == QLatin1String("be");
        } else if (!m.captured(4).isEmpty()) {
            a.kind = KsAttr::Kind::Float;
            a.width = m.captured(4).toInt();
            if (!m.captured(5).isEmpty())
                a.bigEndian = m.captured(5) == QLatin1String("be");
        } else {
            a.kind = KsAttr::Kind::Bits;
            // The width counts bits here, where integers and floats count bytes. Digits too many
            // for an int make toInt give 0, which the range test refuses.
            a.width = m.captured(6).toInt();
            if (a.width < 1 || a.width > 64)
                refuse(QStringLiteral("type"), at, QStringLiteral("bit fields are 1 to 64 bits"));
        }
        return;
    }
    if (name == QLatin1String("str") || name == QLatin1String("strz")) {
        a.kind = name == QLatin1String("str") ? KsAttr::Kind::Str : KsAttr::Kind::Strz;
        return;
    }
    if (name.contains(QLatin1Char('(')))
        refuse(QStringLiteral("type"), at, QStringLiteral("types with parameters are not read"));
    // Anything left is taken as the name of a user type. The attribute does not own the type it
    // points to: the types maps of the definition do, so the pointer holds as long as the
    // definition does.
    a.kind = KsAttr::Kind::User;
    a.type = findType(name, owner);
    if (!a.type)
        refuse(QStringLiteral("type"), at, QStringLiteral("no type '%1'").arg(name));
}

// Reads one seq entry. The kind is settled by contents and then type, and the size and process
// checks further down depend on it, so that order matters.
KsAttr Loader::attribute(const YAML::Node &node, const KsType &owner, const QString &at)
{
    KsAttr a;
    a.bigEndian = m_defaultBig;
    if (!node.IsMap())
        refuse(QStringLiteral("seq"), at, QStringLiteral("an entry was expected"));
    static const QStringList known {
        QStringLiteral("id"),       QStringLiteral("type"),        QStringLiteral("size"),
        QStringLiteral("size-eos"), QStringLiteral("contents"),    QStringLiteral("if"),
        QStringLiteral("repeat"),   QStringLiteral("repeat-expr"), QStringLiteral("repeat-until"),
        QStringLiteral("process"),  QStringLiteral("encoding"),    QStringLiteral("enum"),
        QStringLiteral("doc"),      QStringLiteral("doc-ref"),     QStringLiteral("terminator")};
    for (const auto &kv : node) {
        const QString key = QString::fromStdString(kv.first.Scalar());
        if (!known.contains(key) && !key.startsWith(QLatin1Char('-')))
            refuse(key, at, QStringLiteral("not a key this reader knows"));
    }
    a.id = node["id"]
        ? validName(scalar(node["id"], QStringLiteral("id"), at), QStringLiteral("id"), at)
        : QString();
    a.where = at + (a.id.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(a.id));
    if (const YAML::Node terminator = node["terminator"])
        if (scalar(terminator, QStringLiteral("terminator"), at) != QLatin1String("0"))
            refuse(QStringLiteral("terminator"), at,
                   QStringLiteral("only strings ending in a zero byte are read"));
    if (const YAML::Node contents = node["contents"]) {
        if (contents.IsSequence()) {
            // Base 0 lets each item's prefix choose its base, so [0x0f, 15] gives the same byte
            // twice.
            for (const auto &b : contents)
                a.contents.append(
                    static_cast<char>(scalar(b, QStringLiteral("contents"), at).toInt(nullptr, 0)));
        } else {
            a.contents = scalar(contents, QStringLiteral("contents"), at).toUtf8();
        }
        // Holds when there is no type key; with one, the kind set from it replaces this.
        a.kind = KsAttr::Kind::Bytes;
    }
    if (const YAML::Node type = node["type"]) {
        if (type.IsMap()) {
            a.kind = KsAttr::Kind::Switch;
            if (!type["switch-on"] || !type["cases"] || !type["cases"].IsMap())
                refuse(QStringLiteral("type"), at,
                       QStringLiteral("a switch needs switch-on and cases"));
            a.switchOn = expression(type["switch-on"], QStringLiteral("switch-on"), at);
            for (const auto &c : type["cases"]) {
                const QString label = QString::fromStdString(c.first.Scalar());
                // A throwaway attribute lets readType do the parsing; only its type pointer is
                // kept, so a case that names u1 or str is refused for want of one.
                KsAttr target;
                readType(scalar(c.second, label, at + QStringLiteral("/type/cases")), target, owner,
                         at + QStringLiteral("/type/cases"));
                if (target.kind != KsAttr::Kind::User)
                    refuse(label, at + QStringLiteral("/type/cases"),
                           QStringLiteral("cases name user types"));
                std::optional<KsExpr> match;
                // "_" is Kaitai's default case and keeps match empty; other labels are
                // expressions. The cases stay in file order.
                if (label != QLatin1String("_")) {
                    const KsParsed parsed = parseKsExpression(label);
                    if (!parsed.expr)
                        refuse(label, at + QStringLiteral("/type/cases"), parsed.error);
                    match = *parsed.expr;
                }
                a.cases.emplace_back(std::move(match), target.type);
            }
        } else {
            readType(scalar(type, QStringLiteral("type"), at), a, owner, at);
        }
    } else if (a.contents.isEmpty()) {
        a.kind = KsAttr::Kind::Bytes;
    }
    if (node["size"])
        a.size = expression(node["size"], QStringLiteral("size"), at);
    if (node["size-eos"])
        a.sizeEos
            = scalar(node["size-eos"], QStringLiteral("size-eos"), at) == QLatin1String("true");
    // Contents bring their own length. strz ends at its zero byte and numbers have a width, so
    // only plain bytes and str need a size here.
    const bool sized = a.size || a.sizeEos || !a.contents.isEmpty();
    if ((a.kind == KsAttr::Kind::Bytes || a.kind == KsAttr::Kind::Str) && !sized)
        refuse(QStringLiteral("size"), at,
               QStringLiteral("bytes and strings need a size or size-eos"));
    if (node["encoding"])
        a.encoding = scalar(node["encoding"], QStringLiteral("encoding"), at);
    if (node["if"])
        a.condition = expression(node["if"], QStringLiteral("if"), at);
    if (node["enum"])
        a.enumName = scalar(node["enum"], QStringLiteral("enum"), at);
    a.shown = shownOf(node, at);
    if (const YAML::Node repeat = node["repeat"]) {
        const QString how = scalar(repeat, QStringLiteral("repeat"), at);
        // The condition needs both the word and its expression, so "expr" without repeat-expr
        // falls through to the refusal.
        if (how == QLatin1String("expr") && node["repeat-expr"]) {
            a.repeat = KsAttr::Repeat::Expr;
            a.repeatExpr = expression(node["repeat-expr"], QStringLiteral("repeat-expr"), at);
        } else if (how == QLatin1String("until") && node["repeat-until"]) {
            // repeatExpr holds a count in one case and a stop condition in the other; a.repeat
            // tells which.
            a.repeat = KsAttr::Repeat::Until;
            a.repeatExpr = expression(node["repeat-until"], QStringLiteral("repeat-until"), at);
        } else {
            refuse(QStringLiteral("repeat"), at,
                   how == QLatin1String("eos")
                       ? QStringLiteral("repeat: eos is not read")
                       : QStringLiteral("expr with repeat-expr, or until with repeat-until"));
        }
    }
    if (const YAML::Node process = node["process"]) {
        static const QRegularExpression ror(QStringLiteral("^ror\\(\\s*([0-9])\\s*\\)$"));
        const auto m = ror.match(scalar(process, QStringLiteral("process"), at).trimmed());
        if (!m.hasMatch())
            refuse(QStringLiteral("process"), at, QStringLiteral("only ror(N) is read"));
        // Turning a byte by 8 changes nothing, so ror(9) is kept as 1 and ror(8) as 0.
        a.rotateRight = m.captured(1).toInt() % 8;
        // Rotation needs a known run of bytes: plain bytes have one, a user type or a switch only
        // with a size or size-eos.
        const bool sizedType = (a.kind == KsAttr::Kind::User || a.kind == KsAttr::Kind::Switch)
            && (a.size || a.sizeEos);
        if (a.kind != KsAttr::Kind::Bytes && !sizedType)
            refuse(QStringLiteral("process"), at,
                   QStringLiteral("goes with bytes or a sized type"));
    }
    return a;
}

void Loader::readFieldMap(const QString &doc, KsDefinition &def)
{
    // Takes lines such as ":field temp: frame.temp" out of the free text of doc and adds the pair
    // "temp" and "frame.temp". The name cannot hold a colon, the path cannot hold a space, and
    // other lines are passed over.
    static const QRegularExpression line(QStringLiteral("^\\s*:field\\s+([^:]+):\\s*(\\S+)\\s*$"));
    for (const QString &l : doc.split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (m.hasMatch())
            def.fieldMap.push_back({m.captured(1).trimmed(), m.captured(2)});
    }
}

} // namespace

// The result holds a definition or an error, not both: definition is assigned only after load has
// returned, and a refusal halfway destroys the partly built tree on the way out.
KsLoad loadKsDefinition(const QByteArray &yaml)
{
    KsLoad out;
    // The size is tested before the parser sees the text; the limit is 1048576 bytes.
    if (yaml.size() > MostBytes) {
        out.error = QStringLiteral("the definition is larger than %1 bytes").arg(MostBytes);
        return out;
    }
    try {
        out.definition = Loader().load(YAML::Load(yaml.toStdString()));
    } catch (const Refusal &r) {
        out.error = r.text;
    } catch (const YAML::Exception &e) {
        out.error = QStringLiteral("not YAML: %1").arg(QString::fromStdString(e.what()));
    }
    return out;
}
