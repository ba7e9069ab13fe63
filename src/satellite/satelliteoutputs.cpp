#include "satelliteoutputs.h"

#include "loadreport.h"
#include "pipelineformats.h"
#include "valuetexts.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

SatelliteWriter::SatelliteWriter(const Satellite &satellite, Format format, const QLocale &locale)
    : m_satellite(satellite), m_format(format)
{
    const NumberSigns signs = latin1NumberSigns(locale);
    m_point = signs.point.front().toLatin1();
    m_minus = signs.minus.front().toLatin1();
    for (const KsField &f : satellite.fields()) {
        QByteArray name;
        if (format == Format::JsonLines) {
            name = m_names.empty() ? "" : ",";
            appendJsonString(f.name.toUtf8(), name);
            name += ':';
        } else if (format == Format::Listing) {
            name = '\t' + f.name.toUtf8() + '=';
        }
        m_names.push_back(name.toStdString());
        m_namesBytes += m_names.back().size();
        NameSlot slot {};
        std::memcpy(slot.bytes, name.constData(),
                    std::min<std::size_t>(ShortName, static_cast<std::size_t>(name.size())));
        m_nameSlots.push_back(slot);
    }
}

QByteArray SatelliteWriter::header() const
{
    if (m_format == Format::SemicolonCsv) {
        QByteArray out;
        for (const KsField &f : m_satellite.fields())
            out += fieldCaption(f).toLatin1() + ';';
        return out + "\r\n";
    }
    if (m_format != Format::DataCsv)
        return {};
    const std::vector<KsField> &fields = m_satellite.fields();
    QSet<QString> seen;
    QSet<QString> shared;
    for (const KsField &f : fields) {
        const QString caption = fieldCaption(f);
        if (seen.contains(caption))
            shared.insert(caption);
        seen.insert(caption);
    }
    QByteArray out = "frame,source,rx_time";
    for (const KsField &f : fields) {
        QString column = fieldCaption(f);
        if (!f.shown.unit.isEmpty())
            column += QStringLiteral(" [%1]").arg(f.shown.unit);
        if (shared.contains(fieldCaption(f)))
            column += QStringLiteral(" (%1)").arg(f.name);
        out += ',';
        appendCsvField(column.toUtf8(), out);
    }
    out += "\r\n";
    return out;
}

namespace {

char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A text of the slots, copied whole when short (the line has room past its end for it).
char *putText(char *p, const SatelliteTexts &texts, std::size_t field)
{
    const SatelliteTexts::Slot &slot = texts.slot(field);
    if (slot.isShort()) {
        std::memcpy(p, slot.bytes, SatelliteTexts::Short);
        return p + slot.length;
    }
    return put(p, texts.text(field));
}

char *putNumber(char *p, std::uint64_t n)
{
    return std::to_chars(p, p + 20, n).ptr;
}

// The hex of n bytes, a table's pair at a time.
char *putHexTail(char *p, const char *bytes, qsizetype n)
{
    static constexpr auto Pairs = [] {
        constexpr char Hex[] = "0123456789abcdef";
        std::array<std::array<char, 2>, 256> pairs {};
        for (std::size_t b = 0; b < 256; ++b)
            pairs[b] = {Hex[b >> 4], Hex[b & 15]};
        return pairs;
    }();
    for (qsizetype i = 0; i < n; ++i) {
        std::memcpy(p, Pairs[static_cast<std::uint8_t>(bytes[i])].data(), 2);
        p += 2;
    }
    return p;
}

// Sixteen bytes, a lane each, as GCC's and Clang's vectors: one instruction does for all of
// them what putHexTail does for one.
typedef std::uint8_t Lanes __attribute__((vector_size(16)));

// The hex digits of numbers below 16, a lane each: '0' on, 39 more past 9 ('a' - '0' - 10),
// added where d + 6 reaches 16.
Lanes hexDigits(Lanes d)
{
    const Lanes past9 = (d + 6) >> 4;
    return d + '0' + ((Lanes {} - past9) & 39);
}

// Lower-case hex of every byte, two characters each: sixteen bytes at a time, their high and
// low halves interleaved; the rest by putHexTail.
char *putHex(char *p, const QByteArray &bytes)
{
    const char *in = bytes.constData();
    qsizetype at = 0;
    for (; at + 16 <= bytes.size(); at += 16) {
        Lanes v;
        std::memcpy(&v, in + at, sizeof v);
        const Lanes high = hexDigits(v >> 4);
        const Lanes low = hexDigits(v & 15);
        const Lanes first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                    21, 6, 22, 7, 23);
        const Lanes second = __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                     28, 13, 29, 14, 30, 15, 31);
        std::memcpy(p, &first, sizeof first);
        std::memcpy(p + 16, &second, sizeof second);
        p += 32;
    }
    return putHexTail(p, in + at, bytes.size() - at);
}

std::string quoted(const QByteArray &utf8, bool json)
{
    QByteArray text;
    if (json)
        appendJsonString(utf8, text);
    else
        appendCsvField(utf8, text);
    return text.toStdString();
}

} // namespace

const SatelliteFields &SatelliteWriter::fieldsOf(const SatelliteFrame &frame)
{
    if (frame.fields)
        return *frame.fields;
    m_satellite.values(*frame.root, m_values);
    m_fields.values.resize(m_values.size());
    m_fields.buffer.clear();
    for (std::size_t i = 0; i < m_values.size(); ++i)
        m_fields.values[i] = ksScalarOf(m_values[i], m_fields.buffer);
    m_fields.clearTexts();
    return m_fields;
}

void SatelliteWriter::append(const SatelliteFrame &frame, QByteArray &out)
{
    const bool json = m_format == Format::JsonLines;
    if (frame.source != m_source || m_sourceText.empty()) {
        m_source = frame.source;
        m_sourceText = quoted(m_source.toUtf8(), json);
    }
    if (frame.rxTime != m_rxTime || m_rxText.empty()) {
        m_rxTime = frame.rxTime;
        m_rxText = json && m_rxTime.isEmpty() ? std::string("null")
            : m_format == Format::Listing     ? m_rxTime.toUtf8().toStdString()
                                              : quoted(m_rxTime.toUtf8(), json);
    }
    const SatelliteFields &fields = fieldsOf(frame);
    if (m_format == Format::SemicolonCsv) {
        appendSemicolonCsv(fields, out);
        return;
    }
    const SatelliteTexts &texts = fields.texts(m_satellite);
    // The frame was worked out on another thread: its lines are asked for together.
    for (qsizetype at = 0; at < frame.raw.size(); at += 64)
        __builtin_prefetch(frame.raw.constData() + at);
    texts.prefetch();
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(room(frame, texts)));
    char *p = out.data() + start;
    switch (m_format) {
    case Format::JsonLines:
        p = putJson(p, frame, texts);
        break;
    case Format::DataCsv:
        p = putCsv(p, frame, texts);
        break;
    case Format::Listing:
    case Format::SemicolonCsv:
        p = putListing(p, frame, texts);
        break;
    }
    out.resize(p - out.constData());
}

std::size_t SatelliteWriter::room(const SatelliteFrame &frame, const SatelliteTexts &texts) const
{
    // A quoted text at most six times its bytes and its quotes; null or a separator for each
    // field; the line's own words; and past them the whole slots that are copied.
    return 64 + 20 + m_sourceText.size() + m_rxText.size()
        + 2 * static_cast<std::size_t>(frame.raw.size()) + m_namesBytes + 6 * texts.bytes()
        + 6 * texts.size() + ShortName + SatelliteTexts::Short;
}

char *SatelliteWriter::putName(char *p, std::size_t field) const
{
    const std::string &name = m_names[field];
    // Most names take half a slot: half is copied, the rest only when needed.
    std::memcpy(p, m_nameSlots[field].bytes, ShortName / 2);
    if (name.size() > ShortName / 2) {
        if (name.size() > ShortName)
            return put(p, name);
        std::memcpy(p + ShortName / 2, m_nameSlots[field].bytes + ShortName / 2, ShortName / 2);
    }
    return p + name.size();
}

char *SatelliteWriter::putJson(char *p, const SatelliteFrame &frame, const SatelliteTexts &texts)
{
    p = put(p, "{\"frame\":");
    p = putNumber(p, frame.number);
    p = put(p, ",\"source\":");
    p = put(p, m_sourceText);
    p = put(p, ",\"rx_time\":");
    p = put(p, m_rxText);
    p = put(p, ",\"raw\":\"");
    p = putHex(p, frame.raw);
    p = put(p, "\",\"values\":{");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        p = putName(p, i);
        switch (texts.kind(i)) {
        case SatelliteTexts::Kind::None:
        case SatelliteTexts::Kind::NotFinite:
            p = put(p, "null");
            break;
        case SatelliteTexts::Kind::Plain:
            p = putText(p, texts, i);
            break;
        case SatelliteTexts::Kind::Quoted: {
            const std::string_view t = texts.text(i);
            p = put(p, quoted(QByteArray(t.data(), static_cast<qsizetype>(t.size())), true));
            break;
        }
        }
    }
    return put(p, "}}\n");
}

char *SatelliteWriter::putCsv(char *p, const SatelliteFrame &frame, const SatelliteTexts &texts)
{
    p = putNumber(p, frame.number);
    *p++ = ',';
    p = put(p, m_sourceText);
    *p++ = ',';
    p = put(p, m_rxText);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        *p++ = ',';
        const std::string_view t = texts.text(i);
        // Only texts can hold what quoting is for.
        if (texts.kind(i) == SatelliteTexts::Kind::Quoted)
            p = put(p, quoted(QByteArray(t.data(), static_cast<qsizetype>(t.size())), false));
        else
            p = putText(p, texts, i);
    }
    return put(p, "\r\n");
}

char *SatelliteWriter::putListing(char *p, const SatelliteFrame &frame, const SatelliteTexts &texts)
{
    p = putNumber(p, frame.number);
    *p++ = '\t';
    p = put(p, m_rxText);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        p = putName(p, i);
        // A text from the frame must not break the line into two.
        for (const char c : texts.text(i))
            *p++ = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    }
    *p++ = '\n';
    return p;
}

void SatelliteWriter::appendSemicolonCsv(const SatelliteFields &fields, QByteArray &out)
{
    m_line.clear();
    const std::vector<KsField> &all = m_satellite.fields();
    for (std::size_t i = 0; i < fields.values.size(); ++i) {
        const KsScalar &v = fields.values[i];
        const std::size_t start = m_line.size();
        const std::string *label
            = v.kind == KsScalar::Kind::Integer ? m_satellite.labelText(i, v.integer()) : nullptr;
        if (v.kind == KsScalar::Kind::Float) {
            char buffer[32];
            m_line.append(buffer, generalNumberChars(v.real(), buffer));
        } else if (v.kind == KsScalar::Kind::Text || all[i].labels) {
            std::string text;
            appendScalarText(v, fields.buffer, label, text);
            const QByteArray latin1 = QString::fromStdString(text).toLatin1();
            m_line.append(latin1.constData(), static_cast<std::size_t>(latin1.size()));
        } else {
            appendScalarText(v, fields.buffer, label, m_line);
        }
        const bool number = (v.kind == KsScalar::Kind::Integer && !label)
            || v.kind == KsScalar::Kind::Unsigned || v.kind == KsScalar::Kind::Float;
        for (std::size_t k = start; k < m_line.size(); ++k) {
            char &c = m_line[k];
            if (number)
                c = c == '.' ? m_point : c == '-' ? m_minus : c;
            else if (c == ';' || c == '\n' || c == '\r')
                c = ' ';
        }
        m_line += ';';
    }
    m_line += "\r\n";
    out.append(m_line.data(), static_cast<qsizetype>(m_line.size()));
}

namespace {

// Whether reception time a comes before b, in whichever form each is written; an empty time
// is never earlier, and anything is earlier than an empty one.
bool earlier(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return false;
    if (b.isEmpty())
        return true;
    return receptionSeconds(a).value_or(0) < receptionSeconds(b).value_or(0);
}

} // namespace

QByteArray satelliteLoadReport(const std::vector<SatelliteLogResult> &results)
{
    std::vector<LoadReportRow> rows;
    LoadReportRow total;
    total.file = QStringLiteral("total");
    for (const SatelliteLogResult &r : results) {
        LoadReportRow row = loadReportCounts(r.file);
        row.firstRx = r.firstRx;
        row.lastRx = r.lastRx;
        addLoadReportCounts(row, total);
        if (earlier(r.firstRx, total.firstRx))
            total.firstRx = r.firstRx;
        if (total.lastRx.isEmpty() || earlier(total.lastRx, r.lastRx))
            total.lastRx = r.lastRx;
        rows.push_back(std::move(row));
    }
    rows.push_back(std::move(total));
    return loadReportText(rows);
}
