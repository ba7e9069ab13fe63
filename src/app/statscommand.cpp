#include "cli.h"

#include "commandio.h"
#include "decodersession.h"
#include "loadreport.h"

int runStats(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    // A log that could not be read still has its row, which says why.
    int status = loadAll(session, cl.logs, err) ? 0 : 1;
    const QByteArray text = loadReportText(loadReportRows(session.loadResults(), session.frames()));
    if (!writeOut(out, text)) {
        printLine(err, "cannot write the report");
        status = 1;
    }
    return status;
}
