/*
 * Turns the program's arguments into one checked CommandLine and carries out the modes that need
 * no window. parseCommandLine picks the mode and refuses options that do not go together, so the
 * run functions rely on what it ensured, such as a TNC target in LiveList mode or a frame number
 * of at least 1. Log runs load a DecoderSession first and then list, report on or export its
 * frames, while the archive runs import log by log or export from a FrameTable. Results go to the
 * given stream or to named outputs, and messages go to err. Failures turn the returned status into
 * 1, often without stopping the rest of the work.
 */
#include "cli.h"

#include "archive.h"
#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
#include "framelisting.h"
#include "livecontroller.h"
#include "loadreport.h"
#include "optionvalues.h"
#include "orderedblocks.h"
#include "outputpaths.h"
#include "pipelineformats.h"
#include "systemfile.h"
#include "telemetryview.h"
#include "tlmreport.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSysInfo>

#include <array>

#include <csignal>
#include <cstring>

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt's own options for a window (QGuiApplication and QApplication read them from argv). The
// parser accepts them so they reach the application untouched.
struct QtOption
{
    const char *name;
    // Decides whether the parser takes the next argument as the option's value. If it were false
    // for style, the word fusion in "-style fusion" would be taken for a log name.
    bool takesValue;
};
// The size has to match the number of entries: a larger one would leave entries with a null name,
// which describeOptions would still hand to the parser.
constexpr std::array<QtOption, 18> QtOptions {{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
}};

// Both parseCommandLine and helpText set up their parser here, so what is accepted and what --help
// prints cannot drift apart. A new option also needs its checks in parseCommandLine.
void describeOptions(QCommandLineParser &parser)
{
    // Qt's options are written with one dash (-style fusion); GNU options with two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the Corvex satellite's telemetry beacons from KISS logs.\n"
        "Without --list, --stats or an export it opens the window on the logs given.\n"
        "A LOG of - reads standard input. Exit status: 0 done, 1 a log could not be read,\n"
        "an export found no beacon frame or an output could not be written, 2 a usage\n"
        "error or no display for the window."));
    // Not addHelpOption(): its --help-all would need QCommandLineParser::process(), which
    // exits on any error with its own status instead of ours.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Prints this help and exits.")});
    // Like help, this is a plain option that parseCommandLine looks up itself, so the caller
    // prints the text and chooses the exit status.
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")},
                      QStringLiteral("Prints the version and exits.")});
    parser.addOption({QStringLiteral("list"),
                      QStringLiteral("Prints one line per frame: number, reception time, call "
                                     "signs, on-board time and ASCII time bytes, tab-separated.")});
    parser.addOption({QStringLiteral("stats"),
                      QStringLiteral("Prints the load report: for each log, then in total, the "
                                     "bytes read, KISS blocks by kind, skipped bytes, a block "
                                     "open at the end, the first and last frame's on-board and "
                                     "reception times and any read error, tab-separated.")});
    // The third string names the value and thereby makes the option take one. The options without
    // it, such as --list, are plain switches.
    parser.addOption({QStringLiteral("csv"),
                      QStringLiteral("Writes the values of every frame, semicolon-separated, "
                                     "to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("tlm"),
                      QStringLiteral("Writes the telemetry report to OUT (- for standard "
                                     "output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("jsonl"),
                      QStringLiteral("Writes one JSON object per frame (JSON Lines, see "
                                     "docs/jsonl.schema.json) to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("data-csv"),
                      QStringLiteral("Writes the frames comma-separated, C locale, UTF-8, for "
                                     "pandas or a spreadsheet, to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("archive"),
                      QStringLiteral("The mission archive: an SQLite file, or a PostgreSQL "
                                     "database as psql names it (postgresql://user@host[:port]/"
                                     "dbname[?param=value] or key=value; the password from "
                                     "PGPASSWORD, ~/.pgpass or a service file). With logs: "
                                     "imports them. With --jsonl or --data-csv: exports from "
                                     "it. Alone: the window shows it."),
                      QStringLiteral("DB")});
    parser.addOption({QStringLiteral("station"),
                      QStringLiteral("Who received the logs imported (default: STATION in "
                                     "conf.ini, else the host name)."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("from"),
                      QStringLiteral("Archive export or window: frames from this on-board "
                                     "time (yyyy-MM-ddTHH:mm:ss, UTC unless an offset such as "
                                     "+01:00 follows)."),
                      QStringLiteral("TIME")});
    parser.addOption({QStringLiteral("to"),
                      QStringLiteral("Archive export or window: frames up to this on-board "
                                     "time."),
                      QStringLiteral("TIME")});
    // The parser is told no default value. The 1 comes from CommandLine::frame, and isSet still
    // shows whether the user typed the option, which the checks on combinations depend on.
    parser.addOption({QStringLiteral("frame"),
                      QStringLiteral("The frame whose values the report's table shows "
                                     "(default 1)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("kiss-tcp"),
                      QStringLiteral("Frames from a TNC's KISS TCP port (Dire Wolf, "
                                     "soundmodem, gr-satellites): with --list they are listed "
                                     "as they arrive, else the window opens connected."),
                      QStringLiteral("HOST:PORT")});
    parser.addOption({QStringLiteral("kiss-serial"),
                      QStringLiteral("Frames from a serial KISS TNC, as --kiss-tcp."),
                      QStringLiteral("DEVICE[:BAUD]")});
    parser.addOption({QStringLiteral("record"),
                      QStringLiteral("The KISS log that records a TNC's frames (default: a new "
                                     "corvex-YYYYMMDD-HHMMSS.kss in LOG_PATH of conf.ini, else "
                                     "in ~/.local/share/corvex-decoder)."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("c-locale"),
                      QStringLiteral("Writes numbers in CSV and TLM files as the C locale "
                                     "does (\".\", \"-\"), whatever the regional settings.")});
    for (const auto &q : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(q.name));
        // A value name is what makes QCommandLineOption expect a value. Switches such as reverse
        // get none, so the argument after them is still read as an option or a log.
        if (q.takesValue)
            option.setValueName(QStringLiteral("value"));
        // Accepted but left out of the --help text, which describes only this program's own
        // options.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // This serves the help text alone. The parser does not check the number of logs, so
    // parseCommandLine decides where at least one is needed.
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("KISS log files."),
                                 QStringLiteral("[LOG...]"));
}

// Starts from a fresh CommandLine, so nothing read before the error reaches the caller: every
// field but mode and error has its default value.
CommandLine usage(const QString &error)
{
    CommandLine cl;
    cl.mode = CommandLine::Mode::Usage;
    cl.error = error;
    return cl;
}

// Tells a number that is too large from text that is no number, since toLongLong fails for both.
// An empty text is not a number, and a sign makes the answer false.
bool allDigits(const QString &text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// All of the text, flushed: false when the reader has gone or the disk is full.
bool writeOut(std::FILE *out, const QByteArray &text)
{
    // The flush is part of the test: a short text may sit in the stdio buffer, where fwrite
    // reports success before the disk or pipe has taken it. It also lets a reader on a pipe see
    // each batch at once. An empty text writes 0 of 0 bytes and succeeds if the flush does.
    return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), out)
        == static_cast<std::size_t>(text.size())
        && std::fflush(out) == 0;
}

// The text is passed as an argument and not as the format, so a percent sign in a file name is
// printed as it is.
void printLine(std::FILE *err, const QByteArray &text)
{
    std::fprintf(err, "corvex-decoder: %s\n", text.constData());
}

// A path as the user typed it, its bytes as they were.
QByteArray shown(const QString &path)
{
    return nativePath(path);
}

// Reads the batch, says on err what could not be read and which logs held no beacon; false
// when anything was not read.
bool loadAll(DecoderSession &session, const QStringList &logs, std::FILE *err,
             const KissLogReader::KeepReading &keepReading = {})
{
    // Stays true for a log that was read but holds no beacon. With one such log and one that
    // cannot be opened, the first gives a warning and the second turns the result to false.
    bool allRead = true;
    for (const auto &r : session.loadBatch(logs, keepReading)) {
        if (r.opened && !r.readFailed) {
            if (r.beacons == 0)
                printLine(err, "warning: no beacon frames in " + shown(r.path));
            continue;
        }
        // The loop goes on after a failure, so one run names each unreadable log in the batch
        // results. A log that opened and then failed is told apart from one that never opened.
        allRead = false;
        printLine(err,
                  shown(r.path) + (r.opened ? ": read error: " : ": cannot open: ")
                      + r.errorText.toLocal8Bit());
    }
    return allRead;
}

// An output named on the command line (nothing when target is empty); a log being read is
// never one. False, with the reason on err, when it was not written.
bool writeNamedOutput(const QString &target, const std::function<bool(QIODevice &)> &writer,
                      const QStringList &logs, std::FILE *err)
{
    // An output that was not asked for counts as a success, which lets callers pass each of their
    // targets without testing it first.
    if (target.isEmpty())
        return true;
    // A refusal is put into the same ExportResult that writeExport returns, so both kinds of
    // failure are worded by exportStatusText below.
    ExportResult r;
    // "-" is exempt because as a target it means standard output, while in the list of logs it
    // means standard input. Reading from one and writing to the other is an ordinary pipeline.
    if (target != QLatin1String("-") && isOneOfFiles(target, logs))
        r = {target, QStringLiteral("refusing to overwrite a log that is being read")};
    else
        r = writeExport(target, writer, OutputPlace::Named);
    if (!r.ok())
        printLine(err, exportStatusText(r).toLocal8Bit());
    return r.ok();
}

// Tells runList whether the input can be read to its end first. A path that cannot be examined
// gives false, just as a pipe or a device does.
bool isRegularFile(const QString &path)
{
    struct stat st = {};
    // Standard input is examined through its descriptor, so "- < a.kss" counts as a regular file
    // and "cat a.kss | program -" does not. stat follows symbolic links, so a link to a regular
    // log counts as regular too.
    const int status = path == QLatin1String(StandardInputName)
        ? ::fstat(STDIN_FILENO, &st)
        : ::stat(nativePath(path).constData(), &st);
    return status == 0 && S_ISREG(st.st_mode);
}

} // namespace

// argv[0] has to stay in the list, because QCommandLineParser::parse skips the first string as the
// program's name.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << pathFromNative(QByteArray(argv[i]));
    return args;
}

// For "corvex-decoder -style fusion -- -name" the "--" is argv[3], so 3 is returned and Qt sees
// the first three strings only. The search starts at 1 because argv[0] is the program's name.
// Without a "--" the whole count is returned.
int argumentsForQt(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    return argc;
}

// The order of the checks matters. A syntax error comes first, then help and version, then option
// values. After that the TNC branch and the archive branch each return on their own, so what
// follows them deals only with plain logs or an empty window. A new option has to be refused in
// each branch where it has no meaning.
CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    describeOptions(parser);
    // parse reports an error and returns, where process would end the program. An unknown option
    // is a usage error even when --help stands beside it.
    if (!parser.parse(arguments))
        return usage(parser.errorText());

    CommandLine cl;
    // Looked at before the option values, so --help works beside a value that would be refused,
    // such as --frame 0.
    if (parser.isSet(QStringLiteral("help"))) {
        cl.mode = CommandLine::Mode::Help;
        return cl;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        cl.mode = CommandLine::Mode::Version;
        return cl;
    }
    if (const QString error = optionValueError(parser); !error.isEmpty())
        return usage(error);
    cl.logs = parser.positionalArguments();
    cl.cLocale = parser.isSet(QStringLiteral("c-locale"));
    const bool list = parser.isSet(QStringLiteral("list"));
    const bool stats = parser.isSet(QStringLiteral("stats"));
    // value gives an empty string for an option that was not set, and an empty string is how
    // CommandLine says that there is no such output.
    cl.csvOut = parser.value(QStringLiteral("csv"));
    cl.tlmOut = parser.value(QStringLiteral("tlm"));
    cl.jsonlOut = parser.value(QStringLiteral("jsonl"));
    cl.dataCsvOut = parser.value(QStringLiteral("data-csv"));
    const bool frameGiven = parser.isSet(QStringLiteral("frame"));
    if (frameGiven) {
        const QString value = parser.value(QStringLiteral("frame"));
        bool ok = false;
        // The value 9223372036854775808 is one more than a qint64 holds: toLongLong fails, the
        // digits pass allDigits, and the message says it is too large. "abc" fails both tests, and
        // -5 converts but is below 1, so these two get the second message.
        cl.frame = value.toLongLong(&ok);
        if (!ok && allDigits(value))
            return usage(QStringLiteral("--frame %1 is too large a number").arg(value));
        if (!ok || cl.frame < 1)
            return usage(QStringLiteral("--frame needs a frame number from 1 on"));
    }

    // Gathered once for two questions: whether there is an output at all, and whether more than
    // one is "-". "--csv - --tlm -" counts 2 and is refused, as two formats would be mixed in one
    // stream.
    const QStringList outputs {cl.csvOut, cl.tlmOut, cl.jsonlOut, cl.dataCsvOut};
    const bool exporting = std::any_of(outputs.begin(), outputs.end(),
                                       [](const QString &o) { return !o.isEmpty(); });
    const bool tcp = parser.isSet(QStringLiteral("kiss-tcp"));
    const bool serial = parser.isSet(QStringLiteral("kiss-serial"));
    // A TNC is a source of its own, so this branch settles the mode and returns before the checks
    // for archives and logs.
    if (tcp || serial) {
        if (tcp && serial)
            return usage(QStringLiteral("only one of --kiss-tcp and --kiss-serial"));
        if (stats || exporting || frameGiven || !cl.logs.isEmpty())
            return usage(QStringLiteral("a TNC goes with --list or the window, without logs"));
        QString error;
        cl.tnc = tcp ? parseTcpTarget(parser.value(QStringLiteral("kiss-tcp")), error)
                     : parseSerialTarget(parser.value(QStringLiteral("kiss-serial")), error);
        // The two parsers give an empty optional for a bad target and put the reason in error.
        // Past this point cl.tnc is set, which runLiveList needs because it dereferences it
        // unchecked.
        if (!cl.tnc)
            return usage(error);
        cl.recordPath = parser.value(QStringLiteral("record"));
        cl.mode = list ? CommandLine::Mode::LiveList : CommandLine::Mode::Window;
        return cl;
    }
    // Reached only without a TNC, so a --record here has nothing to record.
    if (parser.isSet(QStringLiteral("record")))
        return usage(QStringLiteral("--record goes with --kiss-tcp or --kiss-serial"));
    const bool timeRange
        = parser.isSet(QStringLiteral("from")) || parser.isSet(QStringLiteral("to"));
    if (parser.isSet(QStringLiteral("archive"))) {
        cl.archive = parser.value(QStringLiteral("archive"));
        cl.station = parser.value(QStringLiteral("station"));
        QString locationError;
        // The location is parsed here only to refuse a bad one early. CommandLine keeps the text,
        // and the functions that use the archive work from that text again.
        if (!parseArchiveLocation(cl.archive, locationError))
            return usage(locationError);
        // With --csv and --tlm refused here, an export further down in this branch can only be
        // --jsonl, --data-csv or both, the two that runArchiveExport writes.
        if (list || stats || frameGiven || !cl.csvOut.isEmpty() || !cl.tlmOut.isEmpty())
            return usage(QStringLiteral("--archive goes with logs to import, or with --jsonl "
                                        "or --data-csv"));
        for (const char *name : {"from", "to"}) {
            const QString option = QString::fromLatin1(name);
            if (!parser.isSet(option))
                continue;
            const auto moment = parseUtcMoment(parser.value(option));
            if (!moment)
                return usage(QStringLiteral("--%1 needs a time such as 2024-01-01T16:28:39 (UTC) "
                                            "or 2024-01-01T17:28:39+01:00")
                                 .arg(option));
            (option == QLatin1String("from") ? cl.from : cl.to) = moment;
        }
        // The two are compared as moments, not as text: 2024-01-01T17:28:39+01:00 and
        // 2024-01-01T16:28:39 are the same instant, and as equal ends they are accepted. An end
        // that was not given leaves the range open on that side.
        if (cl.from && cl.to && *cl.from > *cl.to)
            return usage(QStringLiteral("--from (%1) is later than --to (%2)")
                             .arg(cl.from->toString(Qt::ISODate), cl.to->toString(Qt::ISODate)));
        // What is left is told apart by outputs and logs: outputs without logs export, logs
        // without outputs import, and neither opens the window.
        if (exporting) {
            if (!cl.logs.isEmpty())
                return usage(QStringLiteral("an archive export takes no logs"));
            if (outputs.count(QStringLiteral("-")) > 1)
                return usage(QStringLiteral("only one output can go to standard output"));
            cl.mode = CommandLine::Mode::ArchiveExport;
            return cl;
        }
        if (cl.logs.isEmpty()) {
            // Nothing to import or export: the window opens on the archive.
            if (parser.isSet(QStringLiteral("station")))
                return usage(QStringLiteral("--station goes with logs to import"));
            cl.mode = CommandLine::Mode::Window;
            return cl;
        }
        // Only an import gets this far. It takes whole logs, so a time range would have no effect
        // on it.
        if (timeRange)
            return usage(QStringLiteral("--from and --to go with an archive export or the "
                                        "archive's window"));
        cl.mode = CommandLine::Mode::ArchiveImport;
        return cl;
    }
    if (timeRange || parser.isSet(QStringLiteral("station")))
        return usage(QStringLiteral("--station, --from and --to go with --archive"));
    if (stats && (list || exporting || frameGiven))
        return usage(QStringLiteral("--stats does not go with --list, --csv, --tlm or --frame"));
    if (list && (exporting || frameGiven))
        return usage(QStringLiteral("--list does not go with --csv, --tlm or --frame"));
    // The frame number only picks the values in the TLM report's table, so "--csv a.csv --frame 3"
    // is refused while adding --tlm makes it valid.
    if (frameGiven && cl.tlmOut.isEmpty())
        return usage(QStringLiteral("--frame goes with --tlm"));
    if (outputs.count(QStringLiteral("-")) > 1)
        return usage(QStringLiteral("only one output can go to standard output"));
    // The window is the one mode here that may start without a log. Standard input is not assumed:
    // it has to be named as "-".
    if ((list || stats || exporting) && cl.logs.isEmpty())
        return usage(QStringLiteral("no log given"));
    if (cl.cLocale && !list && !exporting)
        return usage(QStringLiteral("--c-locale goes with --csv or --tlm"));
    // The checks above left at most one of list, stats and exporting true, so the order of these
    // tests decides nothing.
    cl.mode = list  ? CommandLine::Mode::List
        : stats     ? CommandLine::Mode::Stats
        : exporting ? CommandLine::Mode::Export
                    : CommandLine::Mode::Window;
    return cl;
}

QString helpText()
{
    // The parser is only filled and never parses anything, so the text does not depend on the
    // arguments of this run.
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

QString versionText()
{
    // The literals are joined by the compiler, so CORVEX_VERSION has to be defined as a string
    // literal.
    return QStringLiteral("corvex-decoder " CORVEX_VERSION "\n");
}

QString noDisplayText()
{
    return QStringLiteral("corvex-decoder: cannot open the window: no display. Without one, "
                          "use --list, --stats, --csv or --tlm (see --help).\n");
}

// One lambda prints the frames not listed yet. For live input it runs again and again during the
// load, for files once after it. Frames that were read are listed even if another log failed, and
// the status is then 1.
int runList(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    FrameListing listing(session.frames());
    // The number of frames already printed. Positions start at 1 and both ends are included: with
    // 3 listed and 10 present, the next batch is 4 to 10.
    std::size_t listed = 0;
    bool written = true;
    auto listNew = [&] {
        const std::size_t count = session.frames().count();
        // After a failed write nothing more is printed, not even by the last call after the load,
        // and written keeps the failure for the status.
        if (!written || count <= listed)
            return;
        listing.update();
        // Blocks big enough that starting a thread costs nothing beside the work.
        written = formatInOrder(
            listed + 1, count, 2048,
            [&](std::size_t a, std::size_t b, QByteArray &text) {
                listing.appendLines(a, b, text);
            },
            [&](const QByteArray &text) { return writeOut(out, text); });
        // Uses the count taken at the start of the call, so it matches exactly the range that was
        // formatted.
        listed = count;
    };
    // A pipe or a device is listed as it arrives; files are read first and listed on both
    // cores.
    const bool live = !std::all_of(cl.logs.begin(), cl.logs.end(), isRegularFile);
    KissLogReader::KeepReading keepReading;
    if (live) {
        // Called while the batch is being read: it prints what has come in and its result says
        // whether to go on reading. Without it an endless pipe would show nothing until it closed.
        keepReading = [&] {
            listNew();
            return written; // nobody reads the listing any more: stop
        };
    }
    int status = loadAll(session, cl.logs, err, keepReading) ? 0 : 1;
    // Needed in both cases: for regular files it prints the whole listing, and for live input the
    // frames that came after the last keepReading call.
    listNew();
    if (!written) {
        printLine(err, "cannot write the listing");
        status = 1;
    }
    return status;
}

int runStats(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    // A log that could not be read still has its row, which says why.
    int status = loadAll(session, cl.logs, err) ? 0 : 1;
    // The rows come from the load results and not from the frames alone, so the report is printed
    // even after loadAll returned false.
    const QByteArray text = loadReportText(loadReportRows(session.loadResults(), session.frames()));
    if (!writeOut(out, text)) {
        printLine(err, "cannot write the report");
        status = 1;
    }
    return status;
}

// Everything that can rule the export out is checked before the first output is opened: unreadable
// logs, no frames, and a frame number past the end. After that the outputs are independent, and
// one that fails does not hold back the others.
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
    // Comes before the check on the frame number, which would otherwise fail for the default frame
    // 1 and blame --frame, an option the user may not have given.
    if (count == 0) {
        printLine(err, "no beacon frames in the logs; nothing written");
        return 1;
    }
    // The cast cannot wrap, since parseCommandLine let no number below 1 through. With 10 frames,
    // --frame 10 is accepted and --frame 11 ends with status 1.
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
    // Has to come before view.fileTexts() is read for the TLM report, because it selects the frame
    // whose values are shown.
    view.showPosition(static_cast<std::size_t>(cl.frame));

    int status = 0;
    // Only ever raises the status to 1, so a later success cannot hide an earlier failure. The
    // logs are passed along so that none of them is overwritten.
    auto write = [&](const QString &target, const std::function<bool(QIODevice &)> &writer) {
        if (!writeNamedOutput(target, writer, cl.logs, err))
            status = 1;
    };
    write(cl.csvOut, [&](QIODevice &d) { return writeCsv(d, session.frames(), locale); });
    // JSON Lines and the comma-separated data get no locale, so --c-locale and the regional
    // settings change only the CSV and TLM outputs.
    write(cl.jsonlOut, [&](QIODevice &d) { return writeJsonLines(d, session.frames()); });
    write(cl.dataCsvOut, [&](QIODevice &d) { return writeDataCsv(d, session.frames()); });
    write(cl.tlmOut,
          [&](QIODevice &d) { return writeTlmReport(d, session.frames(), view.fileTexts()); });
    return status;
}

// Driven by the event loop: the connections are made first, then the source is started, and exec
// runs until a slot calls exit. The lambdas hold references to locals of this function, so it has
// to stay in place until the loop has ended.
int runLiveList(const CommandLine &cl, const QString &recordFolder, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    LiveController live(session);
    FrameListing listing(session.frames());
    std::size_t listed = 0;
    // Shared by the slots. A failure that does not end the run, such as a stopped recording, is
    // remembered here and becomes the exit status later.
    int status = 0;
    auto listNew = [&] {
        const std::size_t count = session.frames().count();
        if (count <= listed)
            return;
        listing.update();
        QByteArray text;
        listing.appendLines(listed + 1, count, text);
        // Moved on before the write, so a batch that could not be written is not printed a second
        // time by the last call below.
        listed = count;
        if (!writeOut(out, text)) {
            printLine(err, "cannot write the listing");
            status = 1;
            QCoreApplication::exit(1); // nobody reads the listing any more
        }
    };
    QObject::connect(&live, &LiveController::framesAdded, listNew);
    QObject::connect(&live, &LiveController::failed, [&](const QString &why) {
        printLine(err, why.toLocal8Bit());
        status = 1;
        QCoreApplication::exit(1);
    });
    // The rest is listed before exit. If that write fails, status is 1 by the time it is passed
    // on, so this exit does not undo the one in listNew.
    QObject::connect(&live, &LiveController::ended, [&](const QString &) {
        listNew();
        QCoreApplication::exit(status);
    });
    // The listing goes on, but a script must learn that frames went unrecorded.
    QObject::connect(&live, &LiveController::recordingFailed, [&](const QString &why) {
        printLine(err, "the recording stopped: " + why.toLocal8Bit());
        status = 1;
    });

    // SIGINT and SIGTERM end the listing like the TNC closing: through the event loop, so
    // the recording is complete. They are taken from a signalfd, not a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals have to be blocked for the signalfd to receive them. Otherwise their default
    // action would end the process at once and the code after exec would not run. One that arrives
    // before the loop runs stays pending until the notifier reads it.
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    QSocketNotifier stop(stopFd, QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, [&] {
        signalfd_siginfo info {};
        // Empties the descriptor, as several signals may be waiting. SFD_NONBLOCK is what ends the
        // loop: with nothing left, read returns -1 where it would otherwise wait.
        while (::read(stopFd, &info, sizeof info) > 0) { }
        QCoreApplication::exit(status);
    });

    QString error;
    // Starts after the connections, so no signal from the source is missed. The values of --record
    // and the folder are both handed over.
    if (!live.start(*cl.tnc, recordFolder, cl.recordPath, false, error)) {
        printLine(err, error.toLocal8Bit());
        ::close(stopFd);
        return 1;
    }
    const int result = QCoreApplication::exec();
    // The source is stopped before the last listing, so the frame count no longer grows and the
    // listing ends with the last frame taken in.
    live.stop();
    listNew();
    ::close(stopFd);
    // The last listNew can still set status to 1 after the loop has ended, when its call to exit
    // has no effect. The loop's result alone would then report success.
    return result != 0 ? result : status;
}

// Messages go to err, since there is no other output. The archive is opened once for all logs, and
// a log that fails does not stop those after it.
int runArchiveImport(const CommandLine &cl, const QString &defaultStation, std::FILE *err)
{
    QString error;
    const auto location = parseArchiveLocation(cl.archive, error);
    // Has to be tested before the archive is opened for import, because opening it could already
    // change the log. A PostgreSQL location names no file, so the test is skipped for it.
    if (location && location->kind == ArchiveLocation::Kind::Sqlite
        && isOneOfFiles(location->file, cl.logs)) {
        printLine(err, shown(location->file) + ": refusing to make a log being read an archive");
        return 1;
    }
    Archive archive;
    // One message serves both failures: error holds the reason from whichever of the two steps
    // failed, and open is not tried without a location.
    if (!location || !archive.open(*location, Archive::Access::Import, error)) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    // Every reception names its station: one not given is said, so it can be corrected.
    QString station = cl.station;
    // The order is --station, then the station from conf.ini, then the host name. Only the last
    // two are announced, as the user did not type them for this run.
    if (station.isEmpty()) {
        station = defaultStation.isEmpty() ? QSysInfo::machineHostName() : defaultStation;
        printLine(err,
                  "station " + shown(station)
                      + (defaultStation.isEmpty()
                             ? " (the host name; name it with --station or STATION in conf.ini)"
                             : " (STATION in conf.ini)"));
    }
    int status = 0;
    for (const QString &log : openOrder(cl.logs)) {
        const ImportResult r = archive.importLog(log, station);
        // A failed log sets the status and the loop goes on, so with three logs and a bad second
        // one, the first and third are still imported and the status is 1.
        if (!r.ok) {
            printLine(err, shown(log) + ": not imported: " + r.error.toLocal8Bit());
            status = 1;
            continue;
        }
        // The path is joined as bytes after the numbers have been filled in, so a "%1" in a file
        // name is not replaced and the name keeps its own encoding.
        printLine(err,
                  shown(log)
                      + QStringLiteral(": %1 beacons, %2 new frames, %3 new receptions%4")
                            .arg(r.beacons)
                            .arg(r.newFrames)
                            .arg(r.newReceptions)
                            .arg(r.alreadyImported
                                     ? QStringLiteral(" (imported before by this station)")
                                     : QString())
                            .toUtf8());
    }
    return status;
}

// Loads the chosen range into a table of its own, without a DecoderSession, and hands it to the
// same two writers that runExport uses for these formats.
int runArchiveExport(const CommandLine &cl, std::FILE *err)
{
    FrameTable frames;
    // An end of the range that was not given is passed as an empty optional. The frames are filled
    // in through the last argument, and the returned value holds the outcome.
    const ArchiveLoad load = loadArchive(cl.archive, cl.from, cl.to, frames);
    if (!load.ok) {
        printLine(err, load.error.toLocal8Bit());
        return 1;
    }
    // Damaged rows are reported but leave the status at 0, and the frames that were loaded are
    // still written.
    if (load.damaged > 0)
        printLine(err, shown(load.name) + ": " + damagedRowsText(load.damaged).toUtf8());
    int status = 0;
    auto write = [&](const QString &target, const std::function<bool(QIODevice &)> &writer) {
        // The list of logs is empty because parseCommandLine refuses logs with an archive export,
        // so there is no input log to protect here.
        if (!writeNamedOutput(target, writer, {}, err))
            status = 1;
    };
    write(cl.jsonlOut, [&](QIODevice &d) { return writeJsonLines(d, frames); });
    write(cl.dataCsvOut, [&](QIODevice &d) { return writeDataCsv(d, frames); });
    return status;
}
