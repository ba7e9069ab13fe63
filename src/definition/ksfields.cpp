// The fields an operator is shown of a definition, found through its types.
#include "ksdefinition.h"

#include <algorithm>

namespace {

// An enum by its name as an entry gives it ("modes", "beacon::modes"), looked for in the type
// and the types around it, as the compiler looks for it.
const std::map<std::int64_t, QString> *enumFrom(const KsType *type, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    const QString last = name.section(QStringLiteral("::"), -1);
    for (; type; type = type->parent) {
        const auto e = type->enums.find(last);
        if (e != type->enums.end())
            return &e->second;
    }
    return nullptr;
}

// The entry or instance a path's last step names and the type it is in, found through the
// types statically; a switch's cases are tried in their order.
const KsShown *shownAt(const KsType &type, const QStringList &steps, int depth,
                       const std::map<std::int64_t, QString> **labels, const KsType **in)
{
    if (steps.isEmpty() || depth > 32)
        return nullptr;
    QString name = steps.front();
    if (const qsizetype open = name.indexOf(QLatin1Char('[')); open >= 0)
        name = name.left(open);
    const int at = type.slotOf.value(name, -1);
    if (at < 0)
        return nullptr;
    const auto seq = static_cast<int>(type.seq.size());
    if (at >= seq) {
        if (steps.size() != 1)
            return nullptr;
        const KsInstance &instance = type.instances[static_cast<std::size_t>(at - seq)];
        *labels = enumFrom(&type, instance.enumName);
        *in = &type;
        return &instance.shown;
    }
    const KsAttr &a = type.seq[static_cast<std::size_t>(at)];
    if (steps.size() == 1) {
        *labels = enumFrom(&type, a.enumName);
        *in = &type;
        return &a.shown;
    }
    const QStringList rest = steps.mid(1);
    if (a.type)
        return shownAt(*a.type, rest, depth + 1, labels, in);
    for (const auto &[match, target] : a.cases)
        if (const KsShown *s = shownAt(*target, rest, depth + 1, labels, in))
            return s;
    return nullptr;
}

// A type's own name, without the types it is declared in.
QString shortName(const KsType &type)
{
    return type.name.section(QStringLiteral("::"), -1);
}

void allFields(const KsType &type, const QString &prefix, std::vector<KsField> &out, int depth)
{
    if (depth > 32)
        return;
    const auto path = [&prefix](const QString &id) {
        return prefix.isEmpty() ? id : prefix + QLatin1Char('.') + id;
    };
    for (const KsAttr &a : type.seq) {
        if (a.id.isEmpty() || a.repeat != KsAttr::Repeat::None)
            continue;
        if (a.kind == KsAttr::Kind::User) {
            allFields(*a.type, path(a.id), out, depth + 1);
        } else if (a.kind == KsAttr::Kind::Switch) {
            for (const auto &[match, target] : a.cases)
                allFields(*target, path(a.id), out, depth + 1);
        } else if (a.kind != KsAttr::Kind::Bytes) {
            out.push_back(
                {path(a.id), path(a.id), a.shown, enumFrom(&type, a.enumName), shortName(type)});
        }
    }
    for (const KsInstance &in : type.instances)
        out.push_back(
            {path(in.id), path(in.id), in.shown, enumFrom(&type, in.enumName), shortName(type)});
}

} // namespace

std::vector<KsField> ksFields(const KsDefinition &definition)
{
    std::vector<KsField> out;
    if (!definition.fieldMap.empty()) {
        for (const KsFieldMapEntry &f : definition.fieldMap) {
            const std::map<std::int64_t, QString> *labels = nullptr;
            const KsType *in = nullptr;
            const KsShown *shown
                = shownAt(*definition.root, f.path.split(QLatin1Char('.')), 0, &labels, &in);
            out.push_back({f.name, f.path, shown ? *shown : KsShown {}, labels,
                           in ? shortName(*in) : QString()});
        }
        return out;
    }
    allFields(*definition.root, {}, out, 0);
    // A path reached through two cases of a switch is one field.
    std::vector<KsField> unique;
    for (KsField &f : out)
        if (std::none_of(unique.begin(), unique.end(),
                         [&f](const KsField &u) { return u.path == f.path; }))
            unique.push_back(std::move(f));
    return unique;
}
