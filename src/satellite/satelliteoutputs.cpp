#include "satelliteoutputs.h"

#include "loadreport.h"
#include "pipelineformats.h"

#include <QSet>

SatelliteWriter::SatelliteWriter(const Satellite &satellite, Format format)
    : m_satellite(satellite), m_format(format)
{
    for (const KsField &f : satellite.fields()) {
        QByteArray name;
        if (format == Format::JsonLines) {
            name = m_names.empty() ? "" : ",";
            appendJsonString(f.name.toUtf8(), name);
            name += ':';
        } else if (format == Format::Listing) {
            name = '\t' + f.name.toUtf8() + '=';
        }
        m_names.push_back(name);
    }
}

QByteArray SatelliteWriter::header() const
{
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

void SatelliteWriter::append(const SatelliteFrame &frame, QByteArray &out)
{
    if (frame.source != m_source || m_sourceText.isEmpty()) {
        m_source = frame.source;
        m_sourceText.clear();
        if (m_format == Format::JsonLines)
            appendJsonString(m_source.toUtf8(), m_sourceText);
        else
            appendCsvField(m_source.toUtf8(), m_sourceText);
    }
    m_satellite.values(*frame.root, m_values);
    switch (m_format) {
    case Format::JsonLines:
        appendJson(frame, out);
        break;
    case Format::DataCsv:
        appendCsv(frame, out);
        break;
    case Format::Listing:
        appendListing(frame, out);
        break;
    }
}

void SatelliteWriter::appendJson(const SatelliteFrame &frame, QByteArray &out)
{
    out += "{\"frame\":";
    out += QByteArray::number(static_cast<qulonglong>(frame.number));
    out += ",\"source\":";
    out += m_sourceText;
    out += ",\"rx_time\":";
    if (frame.rxTime.isEmpty())
        out += "null";
    else
        appendJsonString(frame.rxTime.toUtf8(), out);
    out += ",\"raw\":\"";
    out += frame.raw.toHex();
    out += "\",\"values\":{";
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += m_names[i];
        appendJsonValue(fields[i], m_values[i], out);
    }
    out += "}}\n";
}

void SatelliteWriter::appendCsv(const SatelliteFrame &frame, QByteArray &out)
{
    out += QByteArray::number(static_cast<qulonglong>(frame.number));
    out += ',';
    out += m_sourceText;
    out += ',';
    appendCsvField(frame.rxTime.toUtf8(), out);
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += ',';
        // Only texts can hold what quoting is for.
        if (std::holds_alternative<QString>(m_values[i]) || fields[i].labels)
            appendCsvField(valueText(fields[i], m_values[i]), out);
        else
            appendValueText(fields[i], m_values[i], out);
    }
    out += "\r\n";
}

void SatelliteWriter::appendListing(const SatelliteFrame &frame, QByteArray &out)
{
    out += QByteArray::number(static_cast<qulonglong>(frame.number));
    out += '\t';
    out += frame.rxTime.toUtf8();
    const std::vector<KsField> &fields = m_satellite.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += m_names[i];
        // A text from the frame must not break the line into two.
        QByteArray text = valueText(fields[i], m_values[i]);
        text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
        out += text;
    }
    out += '\n';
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
        const FileReadResult &f = r.file;
        LoadReportRow row;
        row.file = f.path;
        row.bytes = f.bytesRead;
        row.blocks = f.blocks;
        row.beacons = f.beacons;
        row.rxTimeBlocks = f.rxTimeBlocks;
        row.otherBlocks = f.otherBlocks;
        row.skippedBytes = f.skippedBytes;
        row.openAtEnd = f.openAtEnd ? 1 : 0;
        row.firstRx = r.firstRx;
        row.lastRx = r.lastRx;
        row.overlongBlocks = f.overlongBlocks;
        row.error = f.errorText;
        total.bytes += row.bytes;
        total.blocks += row.blocks;
        total.beacons += row.beacons;
        total.rxTimeBlocks += row.rxTimeBlocks;
        total.otherBlocks += row.otherBlocks;
        total.skippedBytes += row.skippedBytes;
        total.openAtEnd += row.openAtEnd;
        total.overlongBlocks += row.overlongBlocks;
        if (earlier(r.firstRx, total.firstRx))
            total.firstRx = r.firstRx;
        if (total.lastRx.isEmpty() || earlier(total.lastRx, r.lastRx))
            total.lastRx = r.lastRx;
        rows.push_back(std::move(row));
    }
    rows.push_back(std::move(total));
    return loadReportText(rows);
}
