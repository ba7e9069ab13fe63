#include "cli.h"

#include "commandio.h"
#include "csvexport.h"
#include "decodersession.h"
#include "pipelineformats.h"
#include "telemetryview.h"
#include "tlmreport.h"

int runExport(const CommandLine &cl, std::FILE *err)
{
    DecoderSession session;
    // Half a load must not replace good files: either every log was read, or nothing is
    // written.
    if (!loadAll(session, cl.logs, err)) {
        printLine(err, "nothing written");
        return 1;
    }
    const std::size_t count = session.frames().count();
    if (count == 0) {
        printLine(err, "no beacon frames in the logs; nothing written");
        return 1;
    }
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
    view.showPosition(static_cast<std::size_t>(cl.frame));

    int status = 0;
    auto write = [&](const QString &target, const std::function<bool(QIODevice &)> &writer) {
        if (!writeNamedOutput(target, writer, cl.logs, err))
            status = 1;
    };
    write(cl.csvOut, [&](QIODevice &d) { return writeCsv(d, session.frames(), locale); });
    write(cl.jsonlOut, [&](QIODevice &d) { return writeJsonLines(d, session.frames()); });
    write(cl.dataCsvOut, [&](QIODevice &d) { return writeDataCsv(d, session.frames()); });
    write(cl.tlmOut,
          [&](QIODevice &d) { return writeTlmReport(d, session.frames(), view.fileTexts()); });
    return status;
}
