#pragma once

#include "exportfile.h"
#include "frametable.h"

#include <QByteArray>
#include <QIODevice>

#include <memory>

// Formats for pipelines (pandas, Grafana, jq), the same in every locale.

// A JSON string of UTF-8 text, appended to out.
void appendJsonString(const QByteArray &utf8, QByteArray &out);
// A comma-separated field as RFC 4180 has it: quoted when it holds a comma, a quote or a line
// end, quotes doubled; appended to out.
void appendCsvField(const QByteArray &utf8, QByteArray &out);

// One JSON object per frame and line, in load order: "frame" (from 1), "source" (the log's
// path as given), "rx_time" (null when the frame has none), "obc_time" (ISO 8601 UTC),
// "callsigns", "raw" (the 132 bytes in lower-case hex), "values" (every field by its index
// as a string, numbers as decoded, shortest text that reads back the same double) and
// "status" (each field with status words: its word, or null when no word matches).
bool writeJsonLines(QIODevice &out, const FrameTable &frames, const ExportProgress &progress = {});

// Comma-separated values, UTF-8, RFC 4180 quoting, CR LF line ends: a header of frame,
// source, rx_time, obc_time and each field's caption with its unit in brackets, then a row
// per frame with the values as in the JSON lines. Every column name is its own: a caption
// that fields share is followed by each one's index, "raw INS Temp value (12)".
bool writeDataCsv(QIODevice &out, const FrameTable &frames, const ExportProgress &progress = {});
// The header line.
QByteArray dataCsvHeader();

// The lines (JSON Lines) or rows (comma-separated) of frames first..last, appended to text:
// for output that follows a growing load, and the blocks of the whole-file writers. It keeps
// the texts it made for later calls; calls may run on several threads at once.
class PipelineLines
{
public:
    enum class Format { JsonLines, DataCsv };
    explicit PipelineLines(Format format);
    ~PipelineLines();
    void append(const FrameTable &frames, std::size_t first, std::size_t last, QByteArray &text);

private:
    struct Scratches;
    Format m_format;
    std::unique_ptr<Scratches> m_scratches;
};
