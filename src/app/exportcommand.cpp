/*
 * Loads every log into one session, checks that there are frames and that the chosen one exists,
 * then writes each requested output in turn. When an input is not a regular file, one output may
 * go to standard output during loading through a FrameStream; that one is left out of the later
 * writes. The checks come before any named output, so a failed load leaves those untouched.
 */
#include "cli.h"

#include "commandio.h"
#include "csvexport.h"
#include "decodersession.h"
#include "framestream.h"
#include "pipelineformats.h"
#include "telemetryview.h"
#include "tlmreport.h"

#include <algorithm>
#include <optional>

int runExport(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    // From a pipe or a device, JSON Lines or comma-separated rows on standard output go out
    // frame by frame as they are read, so a pipeline sees each frame as it comes.
    std::optional<FrameStream> stream;
    if (!std::all_of(cl.logs.begin(), cl.logs.end(), isRegularFile)) {
        if (cl.jsonlOut == QLatin1String("-"))
            stream.emplace(FrameStream::Format::JsonLines, session.frames(), out);
        else if (cl.dataCsvOut == QLatin1String("-"))
            stream.emplace(FrameStream::Format::DataCsv, session.frames(), out);
    }
    bool streamed = true;
    KissLogReader::KeepReading keepReading;
    if (stream)
        keepReading = [&] {
            // The result is kept as well as returned, so a failed write can later be told from a
            // failed read.
            return streamed = stream->writeNew();
        };
    // Half a load must not replace good files: either every log was read, or nothing is
    // written (but what was streamed).
    const bool allRead = loadAll(session, cl.logs, err, keepReading);
    // Picks up frames that joined after the last callback; after a failed write nothing more is
    // tried.
    if (stream && streamed)
        streamed = stream->writeNew();
    if (!streamed) {
        printLine(err, "cannot write the frames to standard output");
        return 1;
    }
    if (!allRead) {
        printLine(err, stream ? "nothing else written" : "nothing written");
        return 1;
    }
    const std::size_t count = session.frames().count();
    if (count == 0) {
        printLine(err, "no beacon frames in the logs; nothing written");
        return 1;
    }
    // Frames count from 1: with 5 loaded, 5 passes and 6 is refused.
    if (static_cast<std::size_t>(cl.frame) > count) {
        printLine(err,
                  QStringLiteral("--frame %1: the logs hold %2 frame(s); nothing written")
                      .arg(cl.frame)
                      .arg(count)
                      .toUtf8());
        return 1;
    }

    const QLocale locale = cl.cLocale ? QLocale::c() : QLocale::system();
    TelemetryView view(session, locale);
    // Must precede the report below, which takes its texts from this view.
    view.showPosition(static_cast<std::size_t>(cl.frame));

    int status = 0;
    auto write = [&](const QString &target, const ProgressingWriter &writer) {
        // One failure sets the exit status, but the remaining outputs are still attempted.
        if (!writeNamedOutput(target, writer, cl.logs, err))
            status = 1;
    };
    const FrameTable &frames = session.frames();
    write(cl.csvOut, [&](QIODevice &d, const ExportProgress &progress) {
        return writeCsv(d, frames, locale, progress);
    });
    // At most one format was streamed. Its target is replaced by an empty one, so its frames do
    // not go out twice.
    const bool jsonlStreamed = stream && cl.jsonlOut == QLatin1String("-");
    write(jsonlStreamed ? QString() : cl.jsonlOut,
          [&](QIODevice &d, const ExportProgress &progress) {
              return writeJsonLines(d, frames, progress);
          });
    write(stream && !jsonlStreamed ? QString() : cl.dataCsvOut,
          [&](QIODevice &d, const ExportProgress &progress) {
              return writeDataCsv(d, frames, progress);
          });
    write(cl.tlmOut, [&](QIODevice &d, const ExportProgress &progress) {
        return writeTlmReport(d, frames, view.fileTexts(), progress);
    });
    return status;
}
