#pragma once

#include "frametable.h"
#include "kisslogreader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One line of the load report: what the reader counted in one log, or the sums over the
// load. Times are empty where no frame came.
struct LoadReportRow
{
    QString file;
    std::uint64_t bytes = 0;
    std::uint64_t blocks = 0;
    std::uint64_t beacons = 0;
    std::uint64_t rxTimeBlocks = 0;
    std::uint64_t otherBlocks = 0;
    std::uint64_t skippedBytes = 0;
    std::uint64_t openAtEnd = 0; // 0 or 1 for a file; in the total, how many files
    QString firstObc;
    QString lastObc;
    QString firstRx;
    QString lastRx;
    std::uint64_t overlongBlocks = 0;
    QString error; // why the file could not be opened or read to its end
};

// The report's column names, "file" first, as its header line gives them.
QStringList loadReportColumns();
// Whether a column holds a count (a number to right-align) rather than a text.
bool isLoadReportCount(qsizetype column);

// One row per result in the order given, then the row whose file is "total": the counts
// summed, the earliest and latest on-board and reception times of the load. The results' frame
// positions point into frames.
std::vector<LoadReportRow> loadReportRows(const std::vector<FileReadResult> &results,
                                          const FrameTable &frames);

// A log's row with what the reader counted, without times; and its counts added to a total.
LoadReportRow loadReportCounts(const FileReadResult &result);
void addLoadReportCounts(const LoadReportRow &row, LoadReportRow &total);
// The row's cells in column order, as the window shows them.
QStringList loadReportCells(const LoadReportRow &row);

// The header line and the rows, tab-separated, UTF-8, LF line ends. A file name keeps its
// bytes (see nativePath), so the report names the file the command line was given.
QByteArray loadReportText(const std::vector<LoadReportRow> &rows);
