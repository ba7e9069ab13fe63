#include "cli.h"

#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
#include "outputpaths.h"
#include "telemetryview.h"
#include "tlmreport.h"

#include <QByteArray>

namespace {

CommandLine usage(const QString &error)
{
    CommandLine cl;
    cl.mode = CommandLine::Mode::Usage;
    cl.error = error;
    return cl;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    bool optionsEnded = false;
    bool list = false;
    bool frameGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        const bool option = !optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1;
        if (!option) {
            cl.logs << arg;
        } else if (arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (arg == QLatin1String("--list")) {
            list = true;
        } else if (arg == QLatin1String("--csv") || arg == QLatin1String("--tlm")
                   || arg == QLatin1String("--frame")) {
            if (i + 1 >= arguments.size())
                return usage(QStringLiteral("%1 needs a value").arg(arg));
            const QString value = arguments[++i];
            if (arg == QLatin1String("--csv")) {
                cl.csvOut = value;
            } else if (arg == QLatin1String("--tlm")) {
                cl.tlmOut = value;
            } else {
                bool ok = false;
                cl.frame = value.toLongLong(&ok);
                if (!ok || cl.frame < 1)
                    return usage(QStringLiteral("--frame needs a frame number from 1 on"));
                frameGiven = true;
            }
        } else {
            return usage(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    const bool exporting = !cl.csvOut.isEmpty() || !cl.tlmOut.isEmpty();
    if (list && (exporting || frameGiven))
        return usage(QStringLiteral("--list does not go with --csv, --tlm or --frame"));
    if (frameGiven && cl.tlmOut.isEmpty())
        return usage(QStringLiteral("--frame goes with --tlm"));
    if (cl.csvOut == QLatin1String("-") && cl.tlmOut == QLatin1String("-"))
        return usage(QStringLiteral("only one of --csv and --tlm can write to standard output"));
    if ((list || exporting) && cl.logs.isEmpty())
        return usage(QStringLiteral("no log given"));
    cl.mode = list  ? CommandLine::Mode::List
        : exporting ? CommandLine::Mode::Export
                    : CommandLine::Mode::Window;
    return cl;
}

QString usageText()
{
    return QStringLiteral("usage: corvex-decoder [LOG...]\n"
                          "       corvex-decoder --list LOG...\n"
                          "       corvex-decoder [--csv OUT] [--tlm OUT [--frame N]] LOG...\n"
                          "OUT may be - for standard output.\n");
}

namespace {

// Reads the batch, says on err what could not be read; false when anything was not read.
bool loadAll(DecoderSession &session, const QStringList &logs, std::FILE *err)
{
    bool allRead = true;
    for (const auto &r : session.loadBatch(logs)) {
        if (r.opened && !r.readFailed)
            continue;
        allRead = false;
        std::fprintf(err, "corvex-decoder: %s: %s: %s\n", qPrintable(r.path),
                     r.opened ? "read error" : "cannot open", qPrintable(r.errorText));
    }
    return allRead;
}

} // namespace

int runList(const QStringList &logs, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    int status = loadAll(session, logs, err) ? 0 : 1;

    const FrameTable &frames = session.frames();
    QByteArray line;
    for (std::size_t n = 1; n <= frames.count(); ++n) {
        const auto frame = frames.frame(n);
        const auto obc = obcTimeOf(frame);
        line = QByteArray::number(static_cast<qulonglong>(n));
        line += '\t';
        line += frames.rxTime(n).toUtf8();
        line += '\t';
        line += callSignsOf(frame).toUtf8();
        line += '\t';
        if (obc)
            line += obc->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        line += '\t';
        line += asciiTimeOf(frame).toLatin1();
        line += '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    }
    if (std::fflush(out) != 0) {
        std::fprintf(err, "corvex-decoder: cannot write the listing\n");
        status = 1;
    }
    return status;
}

int runExport(const CommandLine &cl, std::FILE *err)
{
    DecoderSession session;
    // Half a load must not replace good files: either every log was read, or nothing is
    // written.
    if (!loadAll(session, cl.logs, err)) {
        std::fprintf(err, "corvex-decoder: nothing written\n");
        return 1;
    }
    if (session.frames().isEmpty()) {
        std::fprintf(err, "corvex-decoder: no beacon frames in the logs; nothing written\n");
        return 1;
    }

    TelemetryView view(session);
    view.showPosition(static_cast<std::size_t>(cl.frame)); // as the window would show it

    int status = 0;
    auto write = [&](const QString &out, const std::function<bool(QIODevice &)> &writer) {
        if (out.isEmpty())
            return;
        ExportResult r;
        if (out != QLatin1String("-") && isOneOfFiles(out, cl.logs))
            r = {out, QStringLiteral("refusing to overwrite a log that is being read")};
        else
            r = writeExport(out, writer, OutputPlace::Named);
        if (!r.ok()) {
            std::fprintf(err, "corvex-decoder: %s\n", qPrintable(exportStatusText(r)));
            status = 1;
        }
    };
    write(cl.csvOut, [&](QIODevice &d) { return writeCsv(d, session.frames(), view.locale()); });
    write(cl.tlmOut,
          [&](QIODevice &d) { return writeTlmReport(d, session.frames(), view.texts()); });
    return status;
}
