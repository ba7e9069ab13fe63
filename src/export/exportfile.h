#pragma once

#include <QString>

#include <cstddef>
#include <functional>

class QIODevice;

// What writing one export came to; the status line and the command line both say it.
struct ExportResult
{
    QString path;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Who chose the output's name, which decides what an export may do with what stands there.
enum class OutputPlace {
    // The operator named it (the command line): a symbolic link is followed, and a device
    // or a pipe is written into (waiting for a pipe's reader), as a shell's redirection
    // would.
    Named,
    // The program derived it beside a log or in the snapshot folder: someone else may be
    // able to write there, so only a regular file is replaced; a link, a pipe or a device
    // there is refused, and the window never waits on one.
    Derived,
};

// Told now and then while an export is written how many of its frames are done, out of how
// many; false cancels it: the writer stops and returns false, so writeExport leaves no new
// file and whatever stood there as it was.
using ExportProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Writes an export. A regular file (or a new one) is replaced all at once, by renaming a
// finished temporary file over it: the new content takes its place only when every byte was
// written, so a failed write leaves an earlier file as it was. A character device or a pipe
// (/dev/null, /dev/stdout, a FIFO) named by the operator is written into directly and stays
// what it is. Folders, block devices and sockets are refused. "-" writes to standard output.
ExportResult writeExport(const QString &path, const std::function<bool(QIODevice &)> &write,
                         OutputPlace place = OutputPlace::Named);

// Writes all of data, going on after a short write so that a device that then fails says
// why (a full disk reports "No space left on device", not an unknown error).
bool writeFully(QIODevice &out, const char *data, qint64 size);
bool writeFully(QIODevice &out, const QByteArray &data);

// "<path> has been written", or what went wrong.
QString exportStatusText(const ExportResult &result);
// What a write the operator cancelled came to: neither written nor failed.
QString exportCancelledText(const QString &path);
