#include "satellite.h"

#include "pipelineformats.h"

#include <QFile>

#include <charconv>
#include <cmath>

Satellite::Satellite(std::unique_ptr<KsDefinition> definition)
    : m_definition(std::move(definition)), m_fields(ksFields(*m_definition))
{
    for (const KsField &f : m_fields) {
        m_paths.emplace_back(f.path);
        const QString parent = f.path.section(QLatin1Char('.'), 0, -2);
        int same = -1;
        for (std::size_t j = 0; j + 1 < m_paths.size() && same < 0; ++j)
            if (m_fields[j].path.section(QLatin1Char('.'), 0, -2) == parent)
                same = static_cast<int>(j);
        m_sameParentAs.push_back(same);
    }
}

Satellite::Load Satellite::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, file.errorString()};
    // One byte past the bound is enough to know the file is too large.
    const QByteArray yaml = file.read(MostFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {nullptr, file.errorString()};
    if (yaml.size() > MostFileBytes)
        return {nullptr, QStringLiteral("larger than %1 bytes").arg(MostFileBytes)};
    return fromText(yaml);
}

Satellite::Load Satellite::fromText(const QByteArray &yaml)
{
    KsLoad load = loadKsDefinition(yaml);
    if (!load.definition)
        return {nullptr, load.error};
    std::unique_ptr<Satellite> satellite(new Satellite(std::move(load.definition)));
    satellite->m_source = yaml;
    return {std::move(satellite), {}};
}

KsRead Satellite::read(const QByteArray &bytes) const
{
    KsRead r;
    read(bytes, r);
    return r;
}

void Satellite::read(const QByteArray &bytes, KsRead &r) const
{
    readKs(*m_definition, bytes, r);
    if (r.ok() && r.root->ioPos != r.root->ioSize)
        r.error = QStringLiteral("the definition reads %1 of the frame's %2 bytes")
                      .arg(r.root->ioPos)
                      .arg(r.root->ioSize);
}

std::vector<KsValue> Satellite::values(const KsObject &root) const
{
    std::vector<KsValue> out;
    values(root, out);
    return out;
}

void Satellite::values(const KsObject &root, std::vector<KsValue> &out) const
{
    out.resize(m_paths.size());
    m_parents.resize(m_paths.size());
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        const int same = m_sameParentAs[i];
        const KsObject *parent
            = same >= 0 ? m_parents[static_cast<std::size_t>(same)] : m_paths[i].parentIn(root);
        m_parents[i] = parent;
        std::optional<KsValue> v = parent ? m_paths[i].lastIn(*parent) : std::nullopt;
        // A path that names a whole object shows nothing: the fields are its leaves.
        if (!v || std::holds_alternative<const KsObject *>(*v))
            out[i] = std::monostate {};
        else
            out[i] = std::move(*v);
    }
}

QString fieldCaption(const KsField &field)
{
    return field.shown.caption.isEmpty() ? field.name : field.shown.caption;
}

namespace {

// The number's shortest text that reads back the same, appended without a temporary.
template<class Number> void appendNumber(Number n, std::string &out)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

void appendBytes(const QByteArray &bytes, std::string &out)
{
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The label an enum gives an integer, if any.
const QString *labelOf(const KsField &field, const KsValue &value)
{
    const auto *i = std::get_if<std::int64_t>(&value);
    if (!i || !field.labels)
        return nullptr;
    const auto label = field.labels->find(*i);
    return label == field.labels->end() ? nullptr : &label->second;
}

} // namespace

void appendValueText(const KsField &field, const KsValue &value, std::string &out)
{
    if (const QString *label = labelOf(field, value))
        appendBytes(label->toUtf8(), out);
    else if (const auto *i = std::get_if<std::int64_t>(&value))
        appendNumber(*i, out);
    else if (const auto *u = std::get_if<KsUnsigned64>(&value))
        appendNumber(u->value, out);
    else if (const auto *d = std::get_if<double>(&value)) {
        if (std::isnan(*d))
            out += "nan";
        else if (std::isinf(*d))
            out += *d < 0 ? "-inf" : "inf";
        else
            appendNumber(*d, out);
    } else if (const auto *b = std::get_if<bool>(&value))
        out += *b ? "true" : "false";
    else if (const auto *bytes = std::get_if<QByteArray>(&value))
        appendBytes(bytes->toHex(), out);
    else if (const auto *s = std::get_if<QString>(&value))
        appendBytes(s->toUtf8(), out);
}

QByteArray valueText(const KsField &field, const KsValue &value)
{
    std::string out;
    appendValueText(field, value, out);
    return QByteArray::fromStdString(out);
}

void appendJsonValue(const KsField &field, const KsValue &value, std::string &out)
{
    const auto *d = std::get_if<double>(&value);
    if (std::holds_alternative<std::monostate>(value) || (d && !std::isfinite(*d))) {
        out += "null";
    } else if (std::holds_alternative<QByteArray>(value) || std::holds_alternative<QString>(value)
               || labelOf(field, value)) {
        QByteArray quoted;
        appendJsonString(valueText(field, value), quoted);
        appendBytes(quoted, out);
    } else {
        appendValueText(field, value, out);
    }
}
