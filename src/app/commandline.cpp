/*
 * Turns argv into a CommandLine holding one mode and its settings, and supplies the texts for
 * help, version and a missing display. parseCommandLine lets Qt's parser split the words against
 * the options describeOptions registers, then tests which of them go together, in a fixed order:
 * help and version, option values, the definition, a TNC, the archive, and last plain logs. The
 * TNC and archive branches return on every path, so what follows them may assume neither was asked
 * for. A refusal comes back as mode Usage with its text, which the caller hands to reportUsage for
 * printing and exit status 2.
 */
#include "cli.h"

#include "archivelocation.h"
#include "builtindefinition.h"
#include "forwardserver.h"
#include "optionvalues.h"
#include "systemfile.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <array>

#include <cstring>

namespace {

// Qt's own options for a window (QGuiApplication and QApplication read them from argv). The
// parser accepts them so they reach the application untouched.
struct QtOption
{
    // Without the dash, as the parser wants its option names.
    const char *name;
    // Must be right for each option: were style marked false, the fusion of "-style fusion" would
    // be left over and read as a log.
    bool takesValue;
};
// The size has to match the rows: one row too many does not compile, one too few leaves an entry
// with a null name.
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

// Shared by parseCommandLine and helpText, so the help lists what the parser accepts. Single-dash
// words count as long options, so -list equals --list, and -hv is an unknown option "hv" rather
// than -h with -v.
void describeOptions(QCommandLineParser &parser)
{
    // Qt's options are written with one dash (-style fusion); GNU options with two.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Decodes the Corvex satellite's telemetry beacons from KISS logs.\n"
        "Without --list, --stats or an export it opens the window on the logs given.\n"
        "A LOG of - reads standard input. Exit status: 0 done, 1 a log could not be read,\n"
        "an export found no beacon frame or an output could not be written, 2 a usage\n"
        "error or no display for the window.\n"
        // On a line of its own, which is never wrapped: a path cut in two cannot be copied.
        "The JSON Schema of --jsonl: " CORVEX_JSONL_SCHEMA));
    // Not addHelpOption(): its --help-all would need QCommandLineParser::process(), which
    // exits on any error with its own status instead of ours.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")},
                      QStringLiteral("Prints this help and exits.")});
    // Declared by hand as help is: parse() only records that it was given, and parseCommandLine
    // turns it into a mode.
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
    // The third argument names the value, and that name is what makes an option take one: a bare
    // --csv at the end of the line fails in parse().
    parser.addOption({QStringLiteral("csv"),
                      QStringLiteral("Writes the values of every frame, semicolon-separated, "
                                     "to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("tlm"),
                      QStringLiteral("Writes the telemetry report to OUT (- for standard "
                                     "output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("jsonl"),
                      QStringLiteral("Writes one JSON object per frame (JSON Lines, its JSON "
                                     "Schema named above) to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("data-csv"),
                      QStringLiteral("Writes the frames comma-separated, C locale, UTF-8, for "
                                     "pandas or a spreadsheet, to OUT (- for standard output)."),
                      QStringLiteral("OUT")});
    // One option with several meanings: parseCommandLine picks among live storing, export, import
    // and the window by what else is on the line.
    parser.addOption({QStringLiteral("archive"),
                      QStringLiteral("The mission archive: an SQLite file, or a PostgreSQL "
                                     "database as psql names it (postgresql://user@host[:port]/"
                                     "dbname[?param=value] or key=value; the password from "
                                     "PGPASSWORD, ~/.pgpass or a service file). With logs: "
                                     "imports them. With --jsonl or --data-csv: exports from "
                                     "it. With --kiss-tcp or --kiss-serial: stores each frame "
                                     "as it arrives, without a window. Alone: the window "
                                     "shows it."),
                      QStringLiteral("DB")});
    parser.addOption({QStringLiteral("follow"),
                      QStringLiteral("With --archive alone: the window adds the frames "
                                     "stations store as they come, as Open Archive's "
                                     "\"Follow new frames\" does.")});
    parser.addOption({QStringLiteral("station"),
                      QStringLiteral("Who received the logs imported or the frames stored "
                                     "(default: STATION in conf.ini, else the host name)."),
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
    // Has no field of its own in CommandLine: parseCommandLine turns it into the end that --to
    // would set.
    parser.addOption({QStringLiteral("before"),
                      QStringLiteral("Archive export or window: frames before this on-board "
                                     "time, which is not included (instead of --to), so that "
                                     "back-to-back ranges never share a frame."),
                      QStringLiteral("TIME")});
    parser.addOption({QStringLiteral("frame"),
                      QStringLiteral("The frame whose values the report's table shows "
                                     "(default 1)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("kiss-tcp"),
                      QStringLiteral("Frames from a TNC's KISS TCP port (Dire Wolf, "
                                     "soundmodem, gr-satellites): with --list, --jsonl - or "
                                     "--data-csv - they are written as they arrive, with "
                                     "--archive stored, else the window opens connected. With "
                                     "--list and limits.ini, a field's alarm is a line on "
                                     "standard error when it rises or gets worse, \"frame N "
                                     "yyyy-MM-dd HH:mm:ss: FIELD VALUE [UNIT] above red high "
                                     "BOUND [UNIT]\", and one when it clears, \"... FIELD "
                                     "VALUE [UNIT] back within limits\"."),
                      QStringLiteral("HOST[:PORT]")});
    parser.addOption({QStringLiteral("kiss-serial"),
                      QStringLiteral("Frames from a serial KISS TNC, as --kiss-tcp."),
                      QStringLiteral("DEVICE[:BAUD]")});
    parser.addOption({QStringLiteral("record"),
                      QStringLiteral("The KISS log that records a TNC's frames, or the folder "
                                     "for a new one (default: a new corvex-YYYYMMDD-HHMMSS.kss "
                                     "in LOG_PATH of conf.ini, else in "
                                     "~/.local/share/corvex-decoder); - for standard output."),
                      QStringLiteral("FILE|FOLDER")});
    // Repeatable, so it is read with values(), where value() would give the last URL alone.
    parser.addOption({QStringLiteral("forward"),
                      QStringLiteral("With --kiss-tcp or --kiss-serial: posts each frame to a "
                                     "telemetry server that takes the Simple Downlink Share "
                                     "Convention (http:// or https://; repeatable). Needs "
                                     "--callsign, --norad-id and --position, or CALLSIGN, "
                                     "NORAD_ID, LATITUDE and LONGITUDE in conf.ini."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("callsign"),
                      QStringLiteral("The station's call sign, for --forward."),
                      QStringLiteral("CALL")});
    parser.addOption({QStringLiteral("norad-id"),
                      QStringLiteral("The satellite's NORAD catalogue number, for --forward."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("position"),
                      QStringLiteral("The station's latitude and longitude in degrees, north "
                                     "and east positive, for --forward: 52.52,13.40."),
                      QStringLiteral("LAT,LON")});
    parser.addOption({QStringLiteral("every-crossing"),
                      QStringLiteral("With --list and a TNC: a line on standard error for "
                                     "every frame in which a field crosses into caution or "
                                     "alarm, instead of a line when its alarm rises and one "
                                     "when it clears.")});
    parser.addOption({QStringLiteral("definition"),
                      QStringLiteral("Reads the logs, or a TNC's frames, as frames of the "
                                     "satellite a Kaitai Struct definition (.ksy) describes, "
                                     "for --list, --stats, --csv, --tlm, --jsonl, --data-csv, "
                                     "--forward, the window, and --archive (imports, exports "
                                     "and storing live). Without it, or empty, Corvex's "
                                     "beacons."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("c-locale"),
                      QStringLiteral("Writes numbers in CSV and TLM files as the C locale "
                                     "does (\".\", \"-\"), whatever the regional settings.")});
    // Registered like our own options, else parse() would call -platform or -style unknown and the
    // window could not be started with them.
    for (const auto &q : QtOptions) {
        QCommandLineOption option(QString::fromLatin1(q.name));
        // An option without a value name is a plain switch to the parser, which is right for
        // reverse or nograb.
        if (q.takesValue)
            option.setValueName(QStringLiteral("value"));
        // Accepted but left out of --help, which shows this program's own options.
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Serves the help text only: the parser does not insist on a log, so parseCommandLine tests
    // for a missing one itself.
    parser.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("KISS log files."),
                                 QStringLiteral("[LOG...]"));
}

// Starts from a fresh CommandLine, so a refusal carries nothing of what was read before the error
// was found.
CommandLine usage(const QString &error)
{
    CommandLine cl;
    cl.mode = CommandLine::Mode::Usage;
    cl.error = error;
    return cl;
}

// Tells a number too big to convert from text that is no number. Empty text is false here, as
// all_of alone would call it true.
bool allDigits(const QString &text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

} // namespace

// Keeps argv[0], because QCommandLineParser::parse() takes the first entry for the program's name
// and skips it. Every argument goes through pathFromNative, since at this point nothing tells a
// path from an option.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << pathFromNative(QByteArray(argv[i]));
    return args;
}

// The argument count to give QApplication, which would otherwise also take its options from behind
// "--". For corvex-decoder -style fusion -- -title the result is 3: Qt sees the style, and -title
// stays a log's name. argv itself is left as it is.
int argumentsForQt(int argc, char *argv[])
{
    // Starts at 1, as argv[0] is the program's name and never the separator.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0)
            return i;
    return argc;
}

// Prints and returns the status instead of exiting, so the caller can pass it on as the program's
// own.
int reportUsage(const QString &error)
{
    std::fprintf(stderr, "corvex-decoder: %s\nTry 'corvex-decoder --help' for more.\n",
                 qPrintable(error));
    return 2;
}

// Checks run from the general to the particular and the first failure wins, so moving one changes
// which message a user sees. parseLocation is passed in, which keeps the reading of an archive's
// name out of this function.
CommandLine parseCommandLine(const QStringList &arguments, const LocationParser &parseLocation)
{
    QCommandLineParser parser;
    describeOptions(parser);
    // An unknown option or a missing value ends here, even when --help is also on the line.
    if (!parser.parse(arguments))
        return usage(parser.errorText());

    CommandLine cl;
    // Ahead of every check on values and combinations, so --help --frame 0 still prints the help.
    // With both given, help wins over version.
    if (parser.isSet(QStringLiteral("help"))) {
        cl.mode = CommandLine::Mode::Help;
        return cl;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        cl.mode = CommandLine::Mode::Version;
        return cl;
    }
    // Comes before the first value is used, so the code below only meets values this check let
    // through.
    if (const QString error = optionValueError(parser); !error.isEmpty())
        return usage(error);
    // Covers what would lead away from the archive's window without an error. --list, --stats and
    // a named --csv or --tlm are not tested here, because the archive branch refuses them itself.
    if (parser.isSet(QStringLiteral("follow"))
        && (!parser.isSet(QStringLiteral("archive")) || !parser.positionalArguments().isEmpty()
            || parser.isSet(QStringLiteral("kiss-tcp"))
            || parser.isSet(QStringLiteral("kiss-serial")) || parser.isSet(QStringLiteral("jsonl"))
            || parser.isSet(QStringLiteral("data-csv"))))
        return usage(QStringLiteral("--follow goes with --archive alone (the archive's window)"));
    cl.logs = parser.positionalArguments();
    cl.definition = parser.value(QStringLiteral("definition"));
    // Empty is Corvex's beacons, as without it: a station's service file may leave it so.
    if (parser.isSet(QStringLiteral("definition")) && !cl.definition.isEmpty()) {
        // Corvex's own shipped definition runs on the compiled-in decoder, with every command.
        cl.builtInDefinition = isBuiltInCorvex(cl.definition);
        if (cl.builtInDefinition)
            cl.definition.clear();
    }
    // Tested after a built-in definition was cleared, so naming Corvex's own file still allows
    // --every-crossing and --follow.
    if (!cl.definition.isEmpty()) {
        // Without an output it opens the window on the satellite, with logs or a TNC.
        if (parser.isSet(QStringLiteral("every-crossing")))
            return usage(QStringLiteral("--definition goes with --list, --stats, --csv, --jsonl, "
                                        "--data-csv, --tlm, --forward or --archive, or opens the "
                                        "window; --every-crossing takes Corvex's beacons alone"));
        // A satellite's window reads what an archive holds; following is Corvex's.
        if (parser.isSet(QStringLiteral("follow")))
            return usage(QStringLiteral("--follow takes Corvex's beacons alone"));
    }
    cl.cLocale = parser.isSet(QStringLiteral("c-locale"));
    const bool list = parser.isSet(QStringLiteral("list"));
    const bool stats = parser.isSet(QStringLiteral("stats"));
    // value() is empty for an option that was not given, and from here on an empty target means no
    // such output. --csv "" therefore counts as no export.
    cl.csvOut = parser.value(QStringLiteral("csv"));
    cl.tlmOut = parser.value(QStringLiteral("tlm"));
    cl.jsonlOut = parser.value(QStringLiteral("jsonl"));
    cl.dataCsvOut = parser.value(QStringLiteral("data-csv"));
    // Kept apart from cl.frame, whose value cannot tell an explicit --frame 1 from the default.
    const bool frameGiven = parser.isSet(QStringLiteral("frame"));
    if (frameGiven) {
        const QString value = parser.value(QStringLiteral("frame"));
        bool ok = false;
        cl.frame = value.toLongLong(&ok);
        // toLongLong fails alike for nonsense and overflow. 9223372036854775808, one past the
        // largest value, is all digits and is called too large; "abc" falls through to the next
        // message, as do 0 and -3, which convert but lie below 1.
        if (!ok && allDigits(value))
            return usage(QStringLiteral("--frame %1 is too large a number").arg(value));
        if (!ok || cl.frame < 1)
            return usage(QStringLiteral("--frame needs a frame number from 1 on"));
    }

    // Gathered in one list so the same entries answer two questions: whether anything is exported,
    // and how many targets are "-".
    const QStringList outputs {cl.csvOut, cl.tlmOut, cl.jsonlOut, cl.dataCsvOut};
    const bool exporting = std::any_of(outputs.begin(), outputs.end(),
                                       [](const QString &o) { return !o.isEmpty(); });
    const bool timeRange = parser.isSet(QStringLiteral("from"))
        || parser.isSet(QStringLiteral("to")) || parser.isSet(QStringLiteral("before"));
    const bool tcp = parser.isSet(QStringLiteral("kiss-tcp"));
    const bool serial = parser.isSet(QStringLiteral("kiss-serial"));
    if (tcp || serial) {
        if (tcp && serial)
            return usage(QStringLiteral("only one of --kiss-tcp and --kiss-serial"));
        // Frames from a TNC go out as they come, so only as a stream.
        const bool streamsOnly = cl.csvOut.isEmpty() && cl.tlmOut.isEmpty()
            && (cl.jsonlOut.isEmpty() || cl.jsonlOut == QLatin1String("-"))
            && (cl.dataCsvOut.isEmpty() || cl.dataCsvOut == QLatin1String("-"));
        // A file target fails here: --jsonl out.jsonl makes streamsOnly false, while --jsonl -
        // passes.
        if (stats || !streamsOnly || frameGiven || !cl.logs.isEmpty())
            return usage(QStringLiteral("a TNC goes with --list, --jsonl -, --data-csv - or the "
                                        "window, without logs"));
        QString error;
        // Just one of the two was given, so the conditional parses that one; a target that cannot
        // be read leaves cl.tnc empty and the reason in error.
        cl.tnc = tcp ? parseTcpTarget(parser.value(QStringLiteral("kiss-tcp")), error)
                     : parseSerialTarget(parser.value(QStringLiteral("kiss-serial")), error);
        if (!cl.tnc)
            return usage(error);
        cl.recordPath = parser.value(QStringLiteral("record"));
        // The sum below would catch this pair as well; tested first, it gets a message that names
        // both options.
        if (list && cl.recordPath == QLatin1String("-"))
            return usage(QStringLiteral("--record - and --list both write to standard output"));
        // The bools count as 0 or 1. --list with --jsonl - gives 1 + 1 + 0 = 2 and is refused, as
        // is --jsonl - with --data-csv -, 0 + 2 + 0. Two writers on one stream would mix their
        // lines.
        if (list + outputs.count(QStringLiteral("-")) + (cl.recordPath == QLatin1String("-")) > 1)
            return usage(QStringLiteral("only one output can go to standard output"));
        if (timeRange)
            return usage(QStringLiteral("--from, --to and --before go with an archive export or "
                                        "the archive's window"));
        if (parser.isSet(QStringLiteral("archive"))) {
            cl.archive = parser.value(QStringLiteral("archive"));
            cl.station = parser.value(QStringLiteral("station"));
            QString locationError;
            if (!parseLocation(cl.archive, locationError))
                return usage(locationError);
            // Used below without a test of its own, which relies on parseLocation answering as it
            // did just above for the same text.
            const auto location = parseLocation(cl.archive, locationError);
            // Compared as absolute paths, so a relative name and the full path of the same file
            // match. Only an SQLite archive is a file, and with no --record there is no name to
            // compare yet.
            if (location->kind == ArchiveLocation::Kind::Sqlite && !cl.recordPath.isEmpty()
                && QFileInfo(location->file).absoluteFilePath()
                    == QFileInfo(cl.recordPath).absoluteFilePath())
                return usage(QStringLiteral("--record and --archive name one file"));
            // Frames the archive could not take yet wait in the recording for the next run.
            if (cl.recordPath == QLatin1String("-"))
                return usage(QStringLiteral("--archive keeps what waits in the recording: "
                                            "--record - goes without it"));
        } else if (parser.isSet(QStringLiteral("station"))) {
            // Here the name labels frames being stored, so without an archive it would have no
            // effect.
            return usage(QStringLiteral("--station goes with --archive"));
        }
        for (const QString &url : parser.values(QStringLiteral("forward"))) {
            // Empty forwards nothing: a service's file may leave it so.
            if (url.isEmpty())
                continue;
            // The first URL that cannot be used ends the parse; the empty ones were skipped before
            // this.
            const auto server = forwardServer(url, QStringLiteral("--forward"), error);
            if (!server)
                return usage(error);
            cl.forward << *server;
        }
        // Taken as text and not required here, even with --forward, since conf.ini may supply them
        // instead.
        cl.callSign = parser.value(QStringLiteral("callsign"));
        cl.noradId = parser.value(QStringLiteral("norad-id"));
        cl.position = parser.value(QStringLiteral("position"));
        // Needed beside the mode: LiveList also stands for streaming JSON Lines or rows, storing
        // and forwarding, which print no listing.
        cl.listFrames = list;
        cl.everyCrossing = parser.isSet(QStringLiteral("every-crossing"));
        if (cl.everyCrossing && !list)
            return usage(QStringLiteral("--every-crossing goes with --list"));
        // Storing and forwarding are a station's work, done without a window.
        const bool headless = list || exporting || !cl.archive.isEmpty() || !cl.forward.isEmpty();
        // --kiss-tcp HOST alone, or with just --record, opens the window; adding --archive or a
        // non-empty --forward makes it a run without one.
        cl.mode = headless ? CommandLine::Mode::LiveList : CommandLine::Mode::Window;
        return cl;
    }
    // Without a TNC these would be silently ignored, so the first one found is refused by name.
    for (const char *name :
         {"record", "forward", "callsign", "norad-id", "position", "every-crossing"})
        if (parser.isSet(QString::fromLatin1(name)))
            return usage(QStringLiteral("--%1 goes with --kiss-tcp or --kiss-serial")
                             .arg(QString::fromLatin1(name)));
    if (parser.isSet(QStringLiteral("archive"))) {
        cl.archive = parser.value(QStringLiteral("archive"));
        cl.station = parser.value(QStringLiteral("station"));
        QString locationError;
        if (!parseLocation(cl.archive, locationError))
            return usage(locationError);
        // After this test exporting can only mean --jsonl or --data-csv, which is what the export
        // below relies on.
        if (list || stats || frameGiven || !cl.csvOut.isEmpty() || !cl.tlmOut.isEmpty())
            return usage(QStringLiteral("--archive goes with logs to import, or with --jsonl "
                                        "or --data-csv"));
        // Both end up in cl.to, so without this test --before would quietly replace --to.
        if (parser.isSet(QStringLiteral("to")) && parser.isSet(QStringLiteral("before")))
            return usage(QStringLiteral("--to and --before are two ends: give one"));
        for (const char *name : {"from", "to", "before"}) {
            const QString option = QString::fromLatin1(name);
            if (!parser.isSet(option))
                continue;
            // Empty when the text is no time; the message then shows both accepted forms, which
            // name the same moment.
            const auto moment = parseUtcMoment(parser.value(option));
            if (!moment)
                return usage(QStringLiteral("--%1 needs a time such as 2024-01-01T16:28:39 (UTC) "
                                            "or 2024-01-01T17:28:39+01:00")
                                 .arg(option));
            // Both ends are inclusive in cl, so --before is moved back a millisecond: 16:28:39
            // becomes 16:28:38.999, which keeps the frame of 16:28:38 and drops that of 16:28:39.
            if (option == QLatin1String("from"))
                cl.from = moment;
            else if (option == QLatin1String("to"))
                cl.to = moment;
            else
                // On-board times are whole seconds: the last one before it is the end.
                cl.to = moment->addMSecs(-1);
        }
        // Equal --from and --to pass and select a single second. Equal --from and --before do not,
        // as the end is then a millisecond earlier; that message quotes --before as typed, because
        // cl.to would print as the second before.
        if (cl.from && cl.to && *cl.from > *cl.to)
            return usage(
                parser.isSet(QStringLiteral("before"))
                    ? QStringLiteral("--from (%1) is not before --before (%2)")
                          .arg(cl.from->toString(Qt::ISODate),
                               parser.value(QStringLiteral("before")))
                    : QStringLiteral("--from (%1) is later than --to (%2)")
                          .arg(cl.from->toString(Qt::ISODate), cl.to->toString(Qt::ISODate)));
        // Must come before the test for no logs, or an export, which has none, would open the
        // window.
        if (exporting) {
            if (!cl.logs.isEmpty())
                return usage(QStringLiteral("an archive export takes no logs"));
            // --jsonl - together with --data-csv - is the one pair that gets this far.
            if (outputs.count(QStringLiteral("-")) > 1)
                return usage(QStringLiteral("only one output can go to standard output"));
            cl.mode = CommandLine::Mode::ArchiveExport;
            return cl;
        }
        if (cl.logs.isEmpty()) {
            // Nothing to import or export: the window opens on the archive.
            if (parser.isSet(QStringLiteral("station")))
                return usage(QStringLiteral("--station goes with logs to import"));
            // cl.from and cl.to stay set as well, and runWindow passes all three to the archive's
            // window.
            cl.follow = parser.isSet(QStringLiteral("follow"));
            cl.mode = CommandLine::Mode::Window;
            return cl;
        }
        // Logs were given, so this is an import, and an import has no use for a range.
        if (timeRange)
            return usage(QStringLiteral("--from, --to and --before go with an archive export or "
                                        "the archive's window"));
        cl.mode = CommandLine::Mode::ArchiveImport;
        return cl;
    }
    if (timeRange || parser.isSet(QStringLiteral("station")))
        return usage(QStringLiteral("--station, --from, --to and --before go with --archive"));
    // Together with the next test this leaves at most one of list, stats and exporting true.
    if (stats && (list || exporting || frameGiven))
        return usage(QStringLiteral("--stats does not go with --list, --csv, --tlm or --frame"));
    if (list && (exporting || frameGiven))
        return usage(QStringLiteral("--list does not go with --csv, --tlm or --frame"));
    // The frame number picks the values in the report's table, which no other output has.
    if (frameGiven && cl.tlmOut.isEmpty())
        return usage(QStringLiteral("--frame goes with --tlm"));
    if (outputs.count(QStringLiteral("-")) > 1)
        return usage(QStringLiteral("only one output can go to standard output"));
    // Only the window can start with nothing to read.
    if ((list || stats || exporting) && cl.logs.isEmpty())
        return usage(QStringLiteral("no log given"));
    // Reached with neither a TNC nor an archive; --list is let through too, though the message
    // does not name it.
    if (cl.cLocale && !list && !exporting)
        return usage(QStringLiteral("--c-locale goes with --csv or --tlm"));
    // The tests above made the three exclusive, so their order here decides nothing; with none of
    // them the window opens, with or without logs.
    cl.mode = list  ? CommandLine::Mode::List
        : stats     ? CommandLine::Mode::Stats
        : exporting ? CommandLine::Mode::Export
                    : CommandLine::Mode::Window;
    return cl;
}

// Builds a parser of its own and parses nothing, so the help can be had without a valid command
// line.
QString helpText()
{
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

// CORVEX_VERSION has to be a string literal, as it is joined at compile time. The line end is
// included, so the text can be written as it is.
QString versionText()
{
    return QStringLiteral("corvex-decoder " CORVEX_VERSION "\n");
}

// startupMessageHandler prints this in place of Qt's fatal message and then exits with status 2,
// so the text brings its own program name and line end.
QString noDisplayText()
{
    return QStringLiteral("corvex-decoder: cannot open the window: no display. Without one, "
                          "use --list, --stats, --csv or --tlm (see --help).\n");
}
