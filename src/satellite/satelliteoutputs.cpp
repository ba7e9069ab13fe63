/*
 * Writes decoded frames as JSON lines, comma-separated CSV, a tab-separated listing or semicolon
 * CSV, and sums up the logs read. The constructor prepares what stays the same for every frame,
 * header() gives the first line of the two CSV forms, and append() adds one line per frame to the
 * caller's buffer. append() fills m_values in field order and has the method for the format build
 * m_line from it; both are used again for the next frame, so a writer serves one caller at a time.
 * satelliteLoadReport() needs no writer.
 */
#include "satelliteoutputs.h"

#include "loadreport.h"
#include "pipelineformats.h"
#include "valuetexts.h"

#include <QSet>

#include <charconv>

SatelliteWriter::SatelliteWriter(const Satellite &satellite, Format format, const QLocale &locale)
    : m_satellite(satellite), m_format(format)
{
    // Each sign is cut to one character, so appendSemicolonCsv() can swap it in place.
    const NumberSigns signs = latin1NumberSigns(locale);
    m_point = signs.point.front().toLatin1();
    m_minus = signs.minus.front().toLatin1();
    for (const KsField &f : satellite.fields()) {
        // A field temp gets "temp": in JSON, with a comma before it unless it is the first, and a
        // tab and temp= in the listing. The CSV forms store an empty text, which keeps m_names in
        // step with the fields.
        QByteArray name;
        if (format == Format::JsonLines) {
            name = m_names.empty() ? "" : ",";
            appendJsonString(f.name.toUtf8(), name);
            name += ':';
        } else if (format == Format::Listing) {
            name = '\t' + f.name.toUtf8() + '=';
        }
        m_names.push_back(name.toStdString());
    }
}

QByteArray SatelliteWriter::header() const
{
    if (m_format == Format::SemicolonCsv) {
        // Each caption ends in a semicolon, the last too, as each value does in
        // appendSemicolonCsv().
        QByteArray out;
        for (const KsField &f : m_satellite.fields())
            out += fieldCaption(f).toLatin1() + ';';
        return out + "\r\n";
    }
    if (m_format != Format::DataCsv)
        return {};
    const std::vector<KsField> &fields = m_satellite.fields();
    // A first pass finds the captions used more than once, so that the first of them gets its name
    // as well: two fields captioned Temp in C become "Temp [C] (t1)" and "Temp [C] (t2)".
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
        // The caption is compared without its unit, so equal captions with different units get
        // names too.
        if (shared.contains(fieldCaption(f)))
            column += QStringLiteral(" (%1)").arg(f.name);
        out += ',';
        appendCsvField(column.toUtf8(), out);
    }
    out += "\r\n";
    return out;
}

void SatelliteWriter::append(const SatelliteFrame &frame, QByteArray &out)
{
    // The quoted source is kept while frames come from the same log. An empty m_sourceText forces
    // the conversion even when the source equals m_source.
    if (frame.source != m_source || m_sourceText.empty()) {
        m_source = frame.source;
        QByteArray text;
        if (m_format == Format::JsonLines)
            appendJsonString(m_source.toUtf8(), text);
        else
            appendCsvField(m_source.toUtf8(), text);
        m_sourceText = text.toStdString();
    }
    m_satellite.values(*frame.root, m_values);
    m_line.clear();
    switch (m_format) {
    case Format::JsonLines:
        appendJson(frame);
        break;
    case Format::DataCsv:
        appendCsv(frame);
        break;
    case Format::Listing:
        appendListing(frame);
        break;
    case Format::SemicolonCsv:
        appendSemicolonCsv();
        break;
    }
    // out is added to, not cleared, so a caller can gather many lines before writing them.
    out.append(m_line.data(), static_cast<qsizetype>(m_line.size()));
}

namespace {

void appendNumber(std::uint64_t n, std::string &out)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
}

void appendQuoted(const QByteArray &text, std::string &out, bool json)
{
    QByteArray quoted;
    if (json)
        appendJsonString(text, quoted);
    else
        appendCsvField(text, quoted);
    out.append(quoted.constData(), static_cast<std::size_t>(quoted.size()));
}

} // namespace

// A frame without a time gives a line such as
// {"frame":1,"source":"log","rx_time":null,"raw":"0a1b","values":{"temp":21.5}}.
void SatelliteWriter::appendJson(const SatelliteFrame &frame)
{
    m_line += "{\"frame\":";
    appendNumber(frame.number, m_line);
    m_line += ",\"source\":";
    m_line += m_sourceText;
    m_line += ",\"rx_time\":";
    if (frame.rxTime.isEmpty())
        m_line += "null";
    else
        appendQuoted(frame.rxTime.toUtf8(), m_line, true);
    m_line += ",\"raw\":\"";
    const QByteArray hex = frame.raw.toHex();
    m_line.append(hex.constData(), static_cast<std::size_t>(hex.size()));
    m_line += "\",\"values\":{";
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        m_line += m_names[i];
        appendJsonValue(fields[i], m_values[i], m_line);
    }
    m_line += "}}\n";
}

void SatelliteWriter::appendCsv(const SatelliteFrame &frame)
{
    appendNumber(frame.number, m_line);
    m_line += ',';
    m_line += m_sourceText;
    m_line += ',';
    appendQuoted(frame.rxTime.toUtf8(), m_line, false);
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        m_line += ',';
        // Only texts can hold what quoting is for.
        if (std::holds_alternative<QString>(m_values[i]) || fields[i].labels)
            appendQuoted(valueText(fields[i], m_values[i]), m_line, false);
        else
            appendValueText(fields[i], m_values[i], m_line);
    }
    m_line += "\r\n";
}

void SatelliteWriter::appendListing(const SatelliteFrame &frame)
{
    appendNumber(frame.number, m_line);
    m_line += '\t';
    const QByteArray rx = frame.rxTime.toUtf8();
    m_line.append(rx.constData(), static_cast<std::size_t>(rx.size()));
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        m_line += m_names[i];
        // Only the value is searched, from start on, as the tab in m_names[i] has to stay.
        const std::size_t start = m_line.size();
        appendValueText(fields[i], m_values[i], m_line);
        // A text from the frame must not break the line into two.
        for (std::size_t k = start; k < m_line.size(); ++k)
            if (m_line[k] == '\t' || m_line[k] == '\n' || m_line[k] == '\r')
                m_line[k] = ' ';
    }
    m_line += '\n';
}

void SatelliteWriter::appendSemicolonCsv()
{
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const KsValue &v = m_values[i];
        const std::size_t start = m_line.size();
        if (const auto *d = std::get_if<double>(&v)) {
            char buffer[32];
            m_line.append(buffer, generalNumberChars(*d, buffer));
        } else if (std::holds_alternative<QString>(v) || fields[i].labels) {
            // Latin-1 like the header, so the output keeps one encoding.
            const QByteArray text = QString::fromUtf8(valueText(fields[i], v)).toLatin1();
            m_line.append(text.constData(), static_cast<std::size_t>(text.size()));
        } else {
            appendValueText(fields[i], v, m_line);
        }
        // An enum value without a label is written as a number and needs the locale's signs, while
        // a label such as low-power must keep its hyphen.
        const auto *integer = std::get_if<std::int64_t>(&v);
        const bool labelled = integer && fields[i].labels && fields[i].labels->count(*integer);
        const bool number = isNumber(v) && !labelled;
        for (std::size_t k = start; k < m_line.size(); ++k) {
            // With a decimal comma, 3.5 becomes 3,5; the minus of an exponent is swapped like a
            // leading one. Text is not quoted in this form, so a semicolon or line break in it
            // turns into a space: "a;b" gives "a b".
            char &c = m_line[k];
            if (number)
                c = c == '.' ? m_point : c == '-' ? m_minus : c;
            else if (c == ';' || c == '\n' || c == '\r')
                c = ' ';
        }
        m_line += ';';
    }
    m_line += "\r\n";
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
    // Compared as seconds, not as text; a time that cannot be read counts as 0, and equal times
    // are not earlier.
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
        // An empty total takes the first time it meets, and a log without one leaves it as it is.
        if (earlier(r.firstRx, total.firstRx))
            total.firstRx = r.firstRx;
        if (total.lastRx.isEmpty() || earlier(total.lastRx, r.lastRx))
            total.lastRx = r.lastRx;
        rows.push_back(std::move(row));
    }
    // Added after the loop, so the total closes the report, and stands alone when there are no
    // logs.
    rows.push_back(std::move(total));
    return loadReportText(rows);
}
