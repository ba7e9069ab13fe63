/*
 * Moves bytes between a command's streams, its logs and its named outputs, and gives the caller a
 * bool for how it went. Loading and named writing both drive a TerminalProgress from a callback
 * while the work runs, then put any failure on the error stream through printLine. The simpler
 * writeNamedOutput overload wraps its writer and hands over to the progressing one. Nothing is
 * kept between calls.
 */
#include "commandio.h"

#include "exportfile.h"
#include "outputpaths.h"
#include "systemfile.h"
#include "terminalprogress.h"

#include <QFileInfo>

#include <span>

#include <sys/stat.h>
#include <unistd.h>

bool writeOut(std::FILE *out, const QByteArray &text)
{
    // fwrite may only fill the stream's buffer, so a full disk can first show at fflush: both
    // results count. Empty text writes nothing but is still flushed.
    return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), out)
        == static_cast<std::size_t>(text.size())
        && std::fflush(out) == 0;
}

void printLine(std::FILE *err, const QByteArray &text)
{
    std::fprintf(err, "corvex-decoder: %s\n", text.constData());
}

QByteArray shown(const QString &path)
{
    return nativePath(path);
}

bool loadAll(DecoderSession &session, const QStringList &logs, std::FILE *err,
             const KissLogReader::KeepReading &keepReading)
{
    TerminalProgress progress(err);
    std::uint64_t total = 0;
    for (const QString &log : logs) {
        const QFileInfo info(log);
        // A pipe's length is unknown: then the line counts megabytes instead.
        if (log == QLatin1String("-") || !info.isFile()) {
            // One unknown length spoils the whole sum, so sizes already added are dropped too.
            total = 0;
            break;
        }
        total += static_cast<std::uint64_t>(info.size());
    }
    const QByteArray what = logs.size() == 1
        ? "reading " + shown(QFileInfo(logs.front()).fileName())
        : "reading " + QByteArray::number(logs.size()) + " logs";
    // Runs on across all logs: with logs of 300 and 700 bytes, the end of the first shows 300 of
    // 1000.
    std::uint64_t done = 0;
    const auto results
        = session.loadBatch(logs, keepReading, [&](std::span<const std::uint8_t> bytes) {
              done += bytes.size();
              progress.show(what, done, total);
          });
    progress.finish();
    bool allRead = true;
    for (const auto &r : results) {
        if (r.opened && !r.readFailed) {
            // A log without beacons is only warned about; it was read, so the result stays true.
            if (r.beacons == 0)
                printLine(err, "warning: no beacon frames in " + shown(r.path));
            continue;
        }
        // The loop goes on after a failure, so every log that failed gets its own line.
        allRead = false;
        printLine(err,
                  shown(r.path) + (r.opened ? ": read error: " : ": cannot open: ")
                      + r.errorText.toLocal8Bit());
    }
    return allRead;
}

bool writeNamedOutput(const QString &target, const ProgressingWriter &writer,
                      const QStringList &logs, std::FILE *err)
{
    if (target.isEmpty())
        return true;
    ExportResult r;
    // Checked before writeExport is called, so the log is still whole when the output is refused.
    if (target != QLatin1String("-") && isOneOfFiles(target, logs)) {
        r = {target, QStringLiteral("refusing to overwrite a log that is being read")};
    } else {
        // Output on the same terminal would be torn by the progress line.
        const bool toTerminal = target == QLatin1String("-") && ::isatty(STDOUT_FILENO) == 1;
        TerminalProgress progress(err, !toTerminal && ::isatty(::fileno(err)) == 1, 1000);
        const QByteArray what = "writing "
            + (target == QLatin1String("-") ? QByteArray("standard output")
                                            : shown(QFileInfo(target).fileName()));
        r = writeExport(
            target,
            [&](QIODevice &out) {
                return writer(out, [&](std::size_t done, std::size_t total) {
                    progress.show(what, done, total);
                    return true;
                });
            },
            OutputPlace::Named);
    }
    if (!r.ok())
        printLine(err, exportStatusText(r).toLocal8Bit());
    return r.ok();
}

bool writeNamedOutput(const QString &target, const std::function<bool(QIODevice &)> &writer,
                      const QStringList &logs, std::FILE *err)
{
    // A lambda with two parameters converts only to ProgressingWriter, so this calls the other
    // overload and not itself.
    return writeNamedOutput(
        target, [&](QIODevice &out, const ExportProgress &) { return writer(out); }, logs, err);
}

bool isRegularFile(const QString &path)
{
    struct stat st = {};
    const int status = path == QLatin1String(StandardInputName)
        ? ::fstat(STDIN_FILENO, &st)
        : ::stat(nativePath(path).constData(), &st);
    // A path that cannot be examined counts as not regular; st is read only after success.
    return status == 0 && S_ISREG(st.st_mode);
}
