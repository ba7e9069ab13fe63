// What a read holds, named by paths: every leaf by its dotted path, and a path's value.
#include "ksreader.h"

namespace {

// Walks depth first: a child object is entered with its own path as the new prefix, a plain value
// is appended. The result therefore follows slot order, nested objects get no entry of their own,
// and null children and unset values are left out.
void leaves(const KsObject &object, const QString &prefix,
            std::vector<std::pair<QString, KsValue>> &out)
{
    if (!object.type)
        return;
    const KsType &type = *object.type;
    const auto put = [&](const QString &name, const KsValue &value) {
        const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
        if (const auto *const *child = std::get_if<const KsObject *>(&value)) {
            if (*child)
                leaves(**child, path, out);
        } else if (!std::holds_alternative<std::monostate>(value)) {
            out.emplace_back(path, value);
        }
    };
    // Slots count the seq entries first and the instances after them: with three seq entries, slot
    // 4 is instances[1].
    for (std::size_t i = 0; i < object.values.size(); ++i) {
        const bool inSeq = i < type.seq.size();
        const QString &id = inSeq ? type.seq[i].id : type.instances[i - type.seq.size()].id;
        if (id.isEmpty())
            continue;
        // The items of a repeated entry are kept in object.repeated under the entry's slot, so its
        // place in values is passed over. Items are numbered from zero.
        if (inSeq && type.seq[i].repeat != KsAttr::Repeat::None) {
            for (const auto &[at, items] : object.repeated)
                if (at == static_cast<int>(i))
                    for (std::size_t k = 0; k < items.size(); ++k)
                        put(QStringLiteral("%1[%2]").arg(id).arg(k), items[k]);
            continue;
        }
        put(id, object.values[i]);
    }
}

} // namespace

std::vector<std::pair<QString, KsValue>> ksLeaves(const KsObject &root)
{
    ksSettle(root);
    std::vector<std::pair<QString, KsValue>> out;
    leaves(root, {}, out);
    return out;
}

KsPath::KsPath(const QString &path)
{
    for (const QStringView step : QStringView(path).split(QLatin1Char('.'))) {
        Step s;
        s.name = step.toString();
        // "id[3]": the fourth item of a repeated entry.
        if (step.endsWith(QLatin1Char(']')) && step.contains(QLatin1Char('['))) {
            const qsizetype open = step.indexOf(QLatin1Char('['));
            bool ok = false;
            // In "id[3]" the bracket is at 2 and the size is 5, so one character from position 3
            // is parsed.
            s.item = step.mid(open + 1, step.size() - open - 2).toLongLong(&ok);
            // One bad index makes the whole path invalid, and every lookup with it then finds
            // nothing.
            if (!ok || s.item < 0)
                m_valid = false;
            s.name = step.left(open).toString();
        }
        m_steps.push_back(std::move(s));
    }
}

const KsValue *KsPath::stepIn(const Step &step, const KsObject &object)
{
    if (!object.type)
        return nullptr;
    // The slot is kept together with the type it was found in, so the name is looked up again only
    // when an object of another type comes along. A name the type lacks is remembered too, as -1.
    if (step.type != object.type) {
        step.type = object.type;
        step.slot = object.type->slotOf.value(step.name, -1);
    }
    const int at = step.slot;
    if (at < 0)
        return nullptr;
    const KsValue *value = nullptr;
    if (step.item >= 0) {
        for (const auto &[index, items] : object.repeated)
            if (index == at && step.item < static_cast<qint64>(items.size()))
                value = &items[static_cast<std::size_t>(step.item)];
    } else {
        value = &object.values[static_cast<std::size_t>(at)];
    }
    // An unset value comes back as null, so callers have one test for everything that is absent.
    return value && !std::holds_alternative<std::monostate>(*value) ? value : nullptr;
}

const KsObject *KsPath::parentIn(const KsObject &root) const
{
    if (!m_valid)
        return nullptr;
    ksSettle(root);
    const KsObject *object = &root;
    // Stops before the last step, which lastIn resolves. With "a.b.c" the object returned is the
    // one at "a.b"; with a single step it is root itself.
    for (std::size_t i = 0; i + 1 < m_steps.size(); ++i) {
        const KsValue *value = stepIn(m_steps[i], *object);
        const auto *const *child = value ? std::get_if<const KsObject *>(value) : nullptr;
        if (!child || !*child)
            return nullptr;
        object = *child;
    }
    return object;
}

// Does not settle anything itself: parent should come from parentIn, which settles the root first.
// Several paths with the same parent can share that one walk.
std::optional<KsValue> KsPath::lastIn(const KsObject &parent) const
{
    if (!m_valid || m_steps.empty())
        return std::nullopt;
    const KsValue *value = stepIn(m_steps.back(), parent);
    return value ? std::optional<KsValue>(*value) : std::nullopt;
}

std::optional<KsValue> KsPath::valueIn(const KsObject &root) const
{
    const KsObject *parent = parentIn(root);
    return parent ? lastIn(*parent) : std::nullopt;
}

std::optional<KsValue> ksValueAt(const KsObject &root, const QString &path)
{
    return KsPath(path).valueIn(root);
}
