/*
 * Turns frames into the bytes of a log export and sums up the logs' results as a load report. For
 * three of the formats a line is a short prefix written here, followed by the frame's own part,
 * which a line maker of the satellite prepares; the semicolon-separated file is built here value
 * by value. A writer is made for one format, gives its header once and is then handed the frames
 * one after another. It keeps the quoted source and time between calls, so one writer serves one
 * thread at a time.
 */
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
    // The signs are cut to one Latin-1 character each, so a value can be put into the locale's
    // form by swapping single bytes in place.
    const NumberSigns signs = latin1NumberSigns(locale);
    m_point = signs.point.front().toLatin1();
    m_minus = signs.minus.front().toLatin1();
    using Lines = SatelliteLineMaker::Format;
    // For the semicolon-separated file m_maker stays null, and append must return before it
    // reaches the maker.
    if (format != Format::SemicolonCsv)
        m_maker = &satellite.lineMaker(format == Format::JsonLines     ? Lines::JsonLines
                                           : format == Format::DataCsv ? Lines::DataCsv
                                                                       : Lines::Listing);
}

QByteArray SatelliteWriter::header() const
{
    if (m_format == Format::SemicolonCsv) {
        QByteArray out;
        // The last caption gets its ";" too, so the header has as many separators as the lines
        // below it.
        for (const KsField &f : m_satellite.fields())
            out += fieldCaption(f).toLatin1() + ';';
        return out + "\r\n";
    }
    if (m_format != Format::DataCsv)
        return {};
    const std::vector<KsField> &fields = m_satellite.fields();
    // Shared captions are gathered before a column is written, as the first of two equal ones
    // needs its name as well. Fields a and b, both captioned Temp in V, become "Temp [V] (a)" and
    // "Temp [V] (b)".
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

// Copies without a bounds check and returns the place after the text; the caller must have made
// room.
char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Needs room for 20 characters, the length of the largest 64-bit number, 18446744073709551615;
// with that room to_chars cannot fail.
char *putNumber(char *p, std::uint64_t n)
{
    return std::to_chars(p, p + 20, n).ptr;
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
    return frameFields(m_satellite, frame, m_fields, m_values);
}

// Output is added after what out already holds, so a caller can gather many frames in one buffer.
void SatelliteWriter::append(const SatelliteFrame &frame, QByteArray &out)
{
    const bool json = m_format == Format::JsonLines;
    // The empty text marks a source not yet quoted: a first frame whose source is empty equals the
    // initial m_source and would otherwise be written without its quoted form.
    if (frame.source != m_source || m_sourceText.empty()) {
        m_source = frame.source;
        m_sourceText = quoted(m_source.toUtf8(), json);
    }
    if (frame.rxTime != m_rxTime || m_rxText.empty()) {
        m_rxTime = frame.rxTime;
        // JSON tells a missing time apart as null, without quotes; the listing takes the time
        // unquoted.
        m_rxText = json && m_rxTime.isEmpty() ? std::string("null")
            : m_format == Format::Listing     ? m_rxTime.toUtf8().toStdString()
                                              : quoted(m_rxTime.toUtf8(), json);
    }
    const SatelliteFields &fields = fieldsOf(frame);
    if (m_format == Format::SemicolonCsv) {
        appendSemicolonCsv(fields, out);
        return;
    }
    // The frame's own part, made by the reader's threads as a rule (on another one than
    // this): its lines are asked for at once while the words before it are written.
    const QByteArray &line
        = fields.line(*m_maker,
                      std::span(reinterpret_cast<const std::uint8_t *>(frame.raw.constData()),
                                static_cast<std::size_t>(frame.raw.size())));
    for (qsizetype at = 0; at < line.size(); at += 64)
        __builtin_prefetch(line.constData() + at);
    const qsizetype start = out.size();
    // Room for the longest prefix: JSON's fixed words take 38 characters and the frame number up
    // to 20, so 58 of the 64, with the two kept texts counted separately. Longer words here need a
    // larger number.
    out.resize(start + static_cast<qsizetype>(64 + m_sourceText.size() + m_rxText.size()));
    char *p = out.data() + start;
    switch (m_format) {
    case Format::JsonLines:
        p = put(p, "{\"frame\":");
        p = putNumber(p, frame.number);
        p = put(p, ",\"source\":");
        p = put(p, m_sourceText);
        p = put(p, ",\"rx_time\":");
        p = put(p, m_rxText);
        // The quote is left open, as the maker's part carries on inside the string with the
        // frame's bytes.
        p = put(p, ",\"raw\":\"");
        break;
    case Format::DataCsv:
        p = putNumber(p, frame.number);
        *p++ = ',';
        p = put(p, m_sourceText);
        *p++ = ',';
        p = put(p, m_rxText);
        break;
    case Format::Listing:
    // The semicolon-separated format has returned by now and is listed only to complete the
    // switch.
    case Format::SemicolonCsv:
        p = putNumber(p, frame.number);
        *p++ = '\t';
        p = put(p, m_rxText);
        break;
    }
    // Cuts off the room the prefix did not use, so that the maker's part follows it directly.
    out.resize(p - out.constData());
    out.append(line);
}

void SatelliteWriter::appendSemicolonCsv(const SatelliteFields &fields, QByteArray &out)
{
    m_line.clear();
    const std::vector<KsField> &all = m_satellite.fields();
    // Values and fields run in parallel: index i finds both a value's labels and its definition.
    for (std::size_t i = 0; i < fields.values.size(); ++i) {
        const KsScalar &v = fields.values[i];
        const std::size_t start = m_line.size();
        const std::string *label
            = v.kind == KsScalar::Kind::Integer ? m_satellite.labelText(i, v.integer()) : nullptr;
        if (v.kind == KsScalar::Kind::Float) {
            char buffer[32];
            // Texts and labels go through QString so that a character of several UTF-8 bytes
            // becomes one Latin-1 byte. Other values are added directly.
            m_line.append(buffer, generalNumberChars(v.real(), buffer));
        } else if (v.kind == KsScalar::Kind::Text || all[i].labels) {
            std::string text;
            appendScalarText(v, fields.buffer, label, text);
            const QByteArray latin1 = QString::fromStdString(text).toLatin1();
            m_line.append(latin1.constData(), static_cast<std::size_t>(latin1.size()));
        } else {
            appendScalarText(v, fields.buffer, label, m_line);
        }
        // A labelled integer counts as text, so the points and hyphens in its label stay. With a
        // decimal comma 3.5 becomes "3,5", while a label "A.1" is left alone.
        const bool number = (v.kind == KsScalar::Kind::Integer && !label)
            || v.kind == KsScalar::Kind::Unsigned || v.kind == KsScalar::Kind::Float;
        // Only the characters from start on, this value's own, are changed; the separators already
        // in the line must survive.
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
    // A time that cannot be read counts as 0 seconds, and equal times are not earlier, so the
    // first one met stays in the total.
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
        // The empty case is tested apart because earlier never finds an empty time earlier;
        // without it the total would never take a first value.
        if (total.lastRx.isEmpty() || earlier(total.lastRx, r.lastRx))
            total.lastRx = r.lastRx;
        rows.push_back(std::move(row));
    }
    // The total goes in after the logs' rows, and is there even when there are no logs.
    rows.push_back(std::move(total));
    return loadReportText(rows);
}
