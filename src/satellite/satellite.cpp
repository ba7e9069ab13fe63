/*
 * Turns a definition's text into a reader of frames and writes the values it finds as text or
 * JSON. Loading runs from the file's bytes through the parsed definition to the constructor, which
 * prepares the paths, the label texts and two compiled programs that the reading methods share. A
 * frame goes to a compiled program first; when that answers Interpret, the interpreter reads the
 * frame into a tree of objects, from which readFields then collects the fields' values.
 */
#include "satellite.h"

#include "pipelineformats.h"

#include <QFile>
#include <QHash>

#include <charconv>
#include <cmath>

namespace {

// Each field's value by its path, the walk to an object the fields share made once.
void valuesAt(const std::vector<KsPath> &paths, const std::vector<int> &sameParentAs,
              std::vector<const KsObject *> &parents, const KsObject &root,
              std::vector<KsValue> &out)
{
    out.resize(paths.size());
    parents.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // An index here is smaller than i, since the constructor records earlier fields alone, so
        // parents[same] already belongs to this frame. Paths hdr.a and hdr.b have the entries -1
        // and 0: the second takes the object the first one found. A null parent is shared the same
        // way and leaves both fields empty.
        const int same = sameParentAs[i];
        const KsObject *parent
            = same >= 0 ? parents[static_cast<std::size_t>(same)] : paths[i].parentIn(root);
        parents[i] = parent;
        std::optional<KsValue> v = parent ? paths[i].lastIn(*parent) : std::nullopt;
        // A path that names a whole object shows nothing: the fields are its leaves.
        if (!v || std::holds_alternative<const KsObject *>(*v))
            out[i] = std::monostate {};
        else
            out[i] = std::move(*v);
    }
}

} // namespace

// m_definition is declared before m_fields in the class and so is set when ksFields reads it; the
// two must keep that order.
Satellite::Satellite(std::unique_ptr<KsDefinition> definition)
    : m_definition(std::move(definition)), m_fields(ksFields(*m_definition))
{
    std::vector<QString> paths;
    QHash<QString, int> firstWithParent;
    for (const KsField &f : m_fields) {
        paths.push_back(f.path);
        // A field without labels gets an empty map too, so that labelText can index by the field's
        // number.
        auto &labels = m_labelTexts.emplace_back();
        if (f.labels)
            for (const auto &[value, label] : *f.labels)
                labels.emplace(value, label.toUtf8().toStdString());
        m_paths.emplace_back(f.path);
        // The first field before it whose path ends in the same object, found by that
        // object's path: a definition of many fields costs no walk over them all for each.
        const QString parent = f.path.section(QLatin1Char('.'), 0, -2);
        const auto first = firstWithParent.constFind(parent);
        m_sameParentAs.push_back(first == firstWithParent.cend() ? -1 : *first);
        // The push above comes first, so the size less one is this field's own index. Later fields
        // with the same parent all point at this first one, not at one another.
        if (first == firstWithParent.cend())
            firstWithParent.insert(parent, static_cast<int>(m_sameParentAs.size() - 1));
    }
    m_program = std::make_unique<KsProgram>(*m_definition, paths);
    // Compiled without paths, it judges a frame and yields no values, which is why isFrame can
    // hand it a null pointer for them.
    m_check = std::make_unique<KsProgram>(*m_definition, std::vector<QString> {});
    std::vector<SatelliteTextCache::Field> cached;
    for (std::size_t k = 0; k < m_fields.size(); ++k) {
        const KsKey key = m_program->keys()[k];
        // The keys stand in the order of the paths given to the program, hence in that of
        // m_fields. An integer with labels is not passed on as integral, because its text may be a
        // label and not its digits.
        cached.push_back({key, key.integral && !m_fields[k].labels});
    }
    m_textCache = std::make_unique<SatelliteTextCache>(cached);
}

const SatelliteLineMaker &Satellite::lineMaker(SatelliteLineMaker::Format format) const
{
    // Held while the maker is built, so two threads asking at once get the same one. A filled slot
    // is not replaced, so the reference stays good after the lock is gone. The maker's constructor
    // must not call lineMaker, as the mutex is not recursive.
    const std::lock_guard guard(m_makersLock);
    auto &maker = m_makers[static_cast<std::size_t>(format)];
    if (!maker)
        maker = std::make_unique<const SatelliteLineMaker>(*this, format);
    return *maker;
}

Satellite::Load Satellite::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, file.errorString()};
    // One byte past the bound is enough to know the file is too large.
    const QByteArray yaml = file.read(MostFileBytes + 1);
    // read() returns what it got before a failure, so without this test a definition cut short
    // would go to the parser.
    if (file.error() != QFileDevice::NoError)
        return {nullptr, file.errorString()};
    // A file of exactly 4194304 bytes passes; one byte more is refused.
    if (yaml.size() > MostFileBytes)
        return {nullptr, QStringLiteral("larger than %1 bytes").arg(MostFileBytes)};
    return fromText(yaml);
}

Satellite::Load Satellite::fromText(const QByteArray &yaml)
{
    KsLoad load = loadKsDefinition(yaml);
    if (!load.definition)
        return {nullptr, load.error};
    // The constructor is private, out of make_unique's reach.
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
    // A definition that stops early has not recognised the frame: 40 bytes read of 42 is an error.
    // ok() is asked first, so root is followed after a faultless read alone.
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
    // m_parents is overwritten here although the method is const; readFields works on the
    // scratch's vectors instead, so that threads do not meet in it.
    valuesAt(m_paths, m_sameParentAs, m_parents, root, out);
}

bool Satellite::interpret(std::span<const std::uint8_t> bytes, Scratch &scratch) const
{
    // The bytes stay where they are while the interpreter reads them.
    const QByteArray frame = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()),
                                                     static_cast<qsizetype>(bytes.size()));
    // Through read() and not readKs directly, so that a frame with bytes left over is refused on
    // this way too.
    read(frame, scratch.read);
    return scratch.read.ok();
}

bool Satellite::readFields(std::span<const std::uint8_t> bytes, SatelliteFields &fields,
                           Scratch &scratch) const
{
    // The program gets bare pointers without a length, so both vectors need a slot for each field
    // before it runs.
    fields.values.resize(m_fields.size());
    fields.keys.resize(m_fields.size());
    fields.buffer.clear();
    fields.clearLine();
    const KsProgram::Outcome outcome = m_program->read(bytes, fields.values.data(), fields.buffer,
                                                       scratch.registers, fields.keys.data());
    // Read and a refusal are final; Interpret alone goes on to the slower way below.
    if (outcome != KsProgram::Outcome::Interpret)
        return outcome == KsProgram::Outcome::Read;
    // Whatever the program or an earlier frame left in the keys does not describe the
    // interpreter's values.
    std::fill(fields.keys.begin(), fields.keys.end(), KsProgram::NoKey);
    if (!interpret(bytes, scratch))
        return false;
    // Filled at the scratch's first interpreted frame and kept, which ties a scratch to one
    // satellite: with another it would walk the wrong paths.
    if (scratch.paths.empty())
        for (const KsField &f : m_fields)
            scratch.paths.emplace_back(f.path);
    valuesAt(scratch.paths, m_sameParentAs, scratch.parents, *scratch.read.root, scratch.values);
    for (std::size_t i = 0; i < scratch.values.size(); ++i)
        fields.values[i] = ksScalarOf(scratch.values[i], fields.buffer);
    return true;
}

bool Satellite::isFrame(std::span<const std::uint8_t> bytes, Scratch &scratch) const
{
    scratch.buffer.clear();
    const KsProgram::Outcome outcome
        = m_check->read(bytes, nullptr, scratch.buffer, scratch.registers);
    if (outcome != KsProgram::Outcome::Interpret)
        return outcome == KsProgram::Outcome::Read;
    return interpret(bytes, scratch);
}

QString fieldCaption(const KsField &field)
{
    return field.shown.caption.isEmpty() ? field.name : field.shown.caption;
}

namespace {

// The label an enum gives an integer, if any.
const QString *labelOf(const KsField &field, const KsValue &value)
{
    const auto *i = std::get_if<std::int64_t>(&value);
    if (!i || !field.labels)
        return nullptr;
    // An integer the enum does not name gives null, and the caller then writes its number.
    const auto label = field.labels->find(*i);
    return label == field.labels->end() ? nullptr : &label->second;
}

// Appends the value's text and returns its kind, from which appendJsonValue decides on quotes or
// null; plain text has no use for it.
SatelliteText::Kind appendText(const KsField &field, const KsValue &value, std::string &out)
{
    std::string buffer;
    const KsScalar scalar = ksScalarOf(value, buffer);
    const QString *label = labelOf(field, value);
    const std::string labelText = label ? label->toUtf8().toStdString() : std::string();
    return appendScalarText(scalar, buffer, label ? &labelText : nullptr, out);
}

} // namespace

void appendValueText(const KsField &field, const KsValue &value, std::string &out)
{
    appendText(field, value, out);
}

QByteArray valueText(const KsField &field, const KsValue &value)
{
    std::string out;
    appendValueText(field, value, out);
    return QByteArray::fromStdString(out);
}

void appendJsonValue(const KsField &field, const KsValue &value, std::string &out)
{
    // The kind is known when the text is already written, so the text is made apart: a float that
    // is not finite must not reach out before null is chosen, as JSON has no number for it.
    std::string text;
    switch (appendText(field, value, text)) {
    case SatelliteText::Kind::None:
    case SatelliteText::Kind::NotFinite:
        out += "null";
        break;
    case SatelliteText::Kind::Quoted: {
        QByteArray quoted;
        appendJsonString(QByteArray::fromStdString(text), quoted);
        out.append(quoted.constData(), static_cast<std::size_t>(quoted.size()));
        break;
    }
    case SatelliteText::Kind::Plain:
        out += text;
        break;
    }
}
