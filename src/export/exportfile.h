#pragma once

#include <QString>

#include <functional>

class QIODevice;

// What writing one export came to; the status line and the command line both say it.
struct ExportResult
{
    QString path;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Writes a file all at once: the new content replaces the old only when every byte was
// written, so a failed write leaves an earlier file as it was. "-" writes to standard output.
ExportResult writeExport(const QString &path, const std::function<bool(QIODevice &)> &write);

// "<path> has been written", or what went wrong.
QString exportStatusText(const ExportResult &result);
