/*
 * Builds the load report from what the reader counted in each log and from the frames it added to
 * the table. loadReportRows makes one row per log and sums the counts as it goes, then works out
 * the time span of the whole load for the closing total row. loadReportCells turns a row into
 * texts for the window, and loadReportText joins the same cells into the tab-separated report. The
 * column table gives both the header and which columns are counts, so its order and that of the
 * cells have to agree.
 */
#include "loadreport.h"

#include "framelisting.h"
#include "kisslogreader.h"
#include "systemfile.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

struct Column
{
    const char *name;
    bool count;
};
// A column added or moved here needs the same change in loadReportCells; otherwise values appear
// under the wrong heading and isLoadReportCount answers for the wrong cell.
constexpr std::array<Column, 14> Columns {{
    {"file", false},
    {"bytes", true},
    {"blocks", true},
    {"beacons", true},
    {"rx_time_blocks", true},
    {"other_blocks", true},
    {"skipped_bytes", true},
    {"open_at_end", true},
    {"first_obc", false},
    {"last_obc", false},
    {"first_rx", false},
    {"last_rx", false},
    {"overlong_blocks", true},
    {"error", false},
}};

void setTimes(LoadReportRow &row, const FrameTable &frames, std::size_t first, std::size_t last)
{
    // Frame numbers start at 1 here: 0 means that the log gave no frame, and its times stay empty.
    if (first == 0)
        return;
    // First and last in reading order, not the earliest and latest as in the total row.
    row.firstObc = obcMomentText(obcSecondsOf(frames, first));
    row.lastObc = obcMomentText(obcSecondsOf(frames, last));
    row.firstRx = frames.rxTime(first);
    row.lastRx = frames.rxTime(last);
}

// The load's span: its earliest and latest on-board time, and its earliest and latest
// reception time where the logs' texts are times, whatever order the logs were read in.
void setTotalTimes(LoadReportRow &row, const FrameTable &frames, std::size_t first,
                   std::size_t last)
{
    if (first == 0)
        return;
    // Starts from a real frame, so that the minimum and maximum need no artificial starting value.
    // The loop then visits each frame, because logs read out of order can have their extremes
    // anywhere.
    std::uint32_t earliest = obcSecondsOf(frames, first);
    std::uint32_t latest = earliest;
    for (std::size_t n = first; n <= last; ++n) {
        const std::uint32_t s = obcSecondsOf(frames, n);
        earliest = std::min(earliest, s);
        latest = std::max(latest, s);
    }
    row.firstObc = obcMomentText(earliest);
    row.lastObc = obcMomentText(latest);
    // Frames share their reception times: each distinct text is looked at once.
    std::optional<std::int64_t> firstRx;
    std::optional<std::int64_t> lastRx;
    for (std::size_t i = 0; i < frames.rxTimeCount(); ++i) {
        const auto s = receptionSeconds(frames.rxTimeText(i));
        if (!s)
            continue;
        // The strict comparison keeps the text met first when two texts stand for the same second.
        // The text itself is stored, so the report shows it as the log wrote it.
        if (!firstRx || *s < *firstRx) {
            firstRx = s;
            row.firstRx = frames.rxTimeText(i);
        }
        if (!lastRx || *s > *lastRx) {
            lastRx = s;
            row.lastRx = frames.rxTimeText(i);
        }
    }
    // Texts that are no times keep the order they were read in.
    if (!firstRx) {
        row.firstRx = frames.rxTime(first);
        row.lastRx = frames.rxTime(last);
    }
}

} // namespace

QStringList loadReportColumns()
{
    QStringList names;
    for (const Column &c : Columns)
        names << QString::fromLatin1(c.name);
    return names;
}

bool isLoadReportCount(qsizetype column)
{
    // An index outside the table, such as -1, gives false instead of reading past the array.
    return column >= 0 && column < qsizetype(Columns.size())
        && Columns[static_cast<std::size_t>(column)].count;
}

LoadReportRow loadReportCounts(const FileReadResult &r)
{
    LoadReportRow row;
    row.file = r.path;
    row.bytes = r.bytesRead;
    row.blocks = r.blocks;
    row.beacons = r.beacons;
    row.rxTimeBlocks = r.rxTimeBlocks;
    row.otherBlocks = r.otherBlocks;
    row.skippedBytes = r.skippedBytes;
    // Stored as a number, so that adding up the rows gives the number of logs left open at their
    // end.
    row.openAtEnd = r.openAtEnd ? 1 : 0;
    row.overlongBlocks = r.overlongBlocks;
    row.error = r.errorText;
    return row;
}

void addLoadReportCounts(const LoadReportRow &row, LoadReportRow &total)
{
    // Only counts are added: the total's name, times and error stay as they were.
    total.bytes += row.bytes;
    total.blocks += row.blocks;
    total.beacons += row.beacons;
    total.rxTimeBlocks += row.rxTimeBlocks;
    total.otherBlocks += row.otherBlocks;
    total.skippedBytes += row.skippedBytes;
    total.openAtEnd += row.openAtEnd;
    total.overlongBlocks += row.overlongBlocks;
}

std::vector<LoadReportRow> loadReportRows(const std::vector<FileReadResult> &results,
                                          const FrameTable &frames)
{
    std::vector<LoadReportRow> rows;
    rows.reserve(results.size() + 1);
    LoadReportRow total;
    total.file = QStringLiteral("total");
    std::size_t firstFrame = 0;
    std::size_t lastFrame = 0;
    for (const FileReadResult &r : results) {
        LoadReportRow row = loadReportCounts(r);
        setTimes(row, frames, r.firstFrame, r.lastFrame);
        rows.push_back(row);
        addLoadReportCounts(row, total);
        // Logs without frames are passed over. For frames 1 to 40, none, then 41 to 90, the total
        // covers 1 to 90; this relies on the results standing in the order their frames were
        // added.
        if (r.firstFrame != 0) {
            if (firstFrame == 0)
                firstFrame = r.firstFrame;
            lastFrame = r.lastFrame;
        }
    }
    // Needs the whole range, so it has to wait until the loop has seen the last log.
    setTotalTimes(total, frames, firstFrame, lastFrame);
    rows.push_back(total);
    return rows;
}

QStringList loadReportCells(const LoadReportRow &row)
{
    // QString::number ignores the locale, so no digit grouping gets into the report.
    const auto n = [](std::uint64_t v) {
        return QString::number(v);
    };
    return {row.file,
            n(row.bytes),
            n(row.blocks),
            n(row.beacons),
            n(row.rxTimeBlocks),
            n(row.otherBlocks),
            n(row.skippedBytes),
            n(row.openAtEnd),
            row.firstObc,
            row.lastObc,
            row.firstRx,
            row.lastRx,
            n(row.overlongBlocks),
            row.error};
}

QByteArray loadReportText(const std::vector<LoadReportRow> &rows)
{
    QByteArray text = loadReportColumns().join(QLatin1Char('\t')).toUtf8() + '\n';
    for (const LoadReportRow &row : rows) {
        QStringList cells = loadReportCells(row);
        // The name is taken off the list because it goes through nativePath, not toUtf8; the loop
        // below then writes only the remaining cells, each after a tab.
        text += nativePath(cells.takeFirst());
        for (const QString &cell : cells)
            text += '\t' + cell.toUtf8();
        text += '\n';
    }
    return text;
}
