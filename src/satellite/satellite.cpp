#include "satellite.h"

#include "pipelineformats.h"

#include <QFile>

#include <charconv>
#include <cmath>

Satellite::Satellite(std::unique_ptr<KsDefinition> definition)
    : m_definition(std::move(definition)), m_fields(ksFields(*m_definition))
{
    for (const KsField &f : m_fields)
        m_paths.emplace_back(f.path);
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
    return {std::unique_ptr<Satellite>(new Satellite(std::move(load.definition))), {}};
}

KsRead Satellite::read(const QByteArray &bytes) const
{
    KsRead r = readKs(*m_definition, bytes);
    if (r.ok() && r.root->ioPos != r.root->ioSize)
        r.error = QStringLiteral("the definition reads %1 of the frame's %2 bytes")
                      .arg(r.root->ioPos)
                      .arg(r.root->ioSize);
    return r;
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
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        std::optional<KsValue> v = m_paths[i].valueIn(root);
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

QByteArray doubleText(double d)
{
    if (std::isnan(d))
        return QByteArrayLiteral("nan");
    if (std::isinf(d))
        return d < 0 ? QByteArrayLiteral("-inf") : QByteArrayLiteral("inf");
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QByteArray(buffer, r.ptr - buffer);
}

QByteArray hexText(const QByteArray &bytes)
{
    return bytes.toHex();
}

} // namespace

QByteArray valueText(const KsField &field, const KsValue &value)
{
    if (const auto *i = std::get_if<std::int64_t>(&value)) {
        if (field.labels) {
            const auto label = field.labels->find(*i);
            if (label != field.labels->end())
                return label->second.toUtf8();
        }
        return QByteArray::number(static_cast<qlonglong>(*i));
    }
    if (const auto *u = std::get_if<KsUnsigned64>(&value))
        return QByteArray::number(static_cast<qulonglong>(u->value));
    if (const auto *d = std::get_if<double>(&value))
        return doubleText(*d);
    if (const auto *b = std::get_if<bool>(&value))
        return *b ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    if (const auto *bytes = std::get_if<QByteArray>(&value))
        return hexText(*bytes);
    if (const auto *s = std::get_if<QString>(&value))
        return s->toUtf8();
    return {};
}

void appendJsonValue(const KsField &field, const KsValue &value, QByteArray &out)
{
    if (std::holds_alternative<std::monostate>(value)) {
        out += "null";
        return;
    }
    if (const auto *d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
        out += "null";
        return;
    }
    const QByteArray text = valueText(field, value);
    const bool quoted = std::holds_alternative<QByteArray>(value)
        || std::holds_alternative<QString>(value)
        || (std::holds_alternative<std::int64_t>(value) && field.labels
            && field.labels->count(std::get<std::int64_t>(value)));
    if (quoted)
        appendJsonString(text, out);
    else
        out += text;
}
