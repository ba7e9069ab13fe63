#pragma once

#include "archivelocation.h"
#include "settingsparser.h"
#include "tnctarget.h"

struct LimitTable;
class Forwarder;

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

// What the command line asks for. Anything it cannot make sense of is a usage error.
struct CommandLine
{
    enum class Mode {
        Window,
        List,
        LiveList,
        Stats,
        Export,
        ArchiveImport,
        ArchiveExport,
        Help,
        Version,
        Usage
    };
    Mode mode = Mode::Window;
    QStringList logs; // "-" is standard input
    QString csvOut; // Export: "-" for standard output, empty for none
    QString tlmOut;
    QString jsonlOut; // JSON Lines, locale-free
    QString dataCsvOut; // comma-separated values, locale-free
    qint64 frame = 1; // Export: the frame whose values the TLM table shows
    bool cLocale = false; // numbers in the files as the C locale writes them
    std::optional<TncTarget> tnc; // --kiss-tcp or --kiss-serial: frames from a TNC
    QString recordPath; // --record: the live recording's name
    QList<QUrl> forward; // --forward: telemetry servers each live frame is posted to
    QString callSign; // --callsign, --norad-id, --position: what forwarding says
    QString noradId;
    QString position;
    bool listFrames = false; // LiveList: --list given (else the frames are only stored)
    bool everyCrossing = false; // LiveList: a line per crossing, not per alarm
    QString archive; // --archive: an SQLite file or a postgresql:// URL
    bool follow = false; // --follow: the archive's window adds what stations store
    QString station; // --station: who received the logs imported or the live frames
    std::optional<QDateTime> from; // --from / --to: on-board time range of an archive export
    std::optional<QDateTime> to;
    QString definition; // --definition: a .ksy file whose satellite the logs hold
    // --definition named the shipped definition of Corvex's beacon: Corvex, as without it.
    bool builtInDefinition = false;
    QString error; // set for Mode::Usage
};

// The program's arguments, argv[0] first. Each keeps its bytes, also where they are not
// UTF-8 (see pathFromNative).
QStringList argumentsOf(int argc, char *argv[]);
// How many of the arguments Qt may take its own options (-style, -platform) from: those
// before "--". After it come log names, whatever they look like.
int argumentsForQt(int argc, char *argv[]);

// Checks an --archive location: parseArchiveLocation, or for the front end, which hands
// every command with an archive on to the full program, a note that one was given.
using LocationParser
    = std::function<std::optional<ArchiveLocation>(const QString &text, QString &error)>;
CommandLine parseCommandLine(const QStringList &arguments, const LocationParser &parseLocation);
// With the archive's own check of the location.
CommandLine parseCommandLine(const QStringList &arguments);
// Says what was wrong with the command line on standard error; the exit status (2).
int reportUsage(const QString &error);
// The --help text; needs a QCoreApplication for the program's name.
QString helpText();
QString versionText();
// One line telling a user without a display what can run without one.
QString noDisplayText();

// Reads the logs as one batch and prints a line per frame, each as soon as it is read (a
// pipe is listed as it arrives); the exit status.
int runList(const CommandLine &cl, std::FILE *out, std::FILE *err);
// Lists the frames of a TNC as they arrive, recording every block, until the TNC ends the
// connection (0), it cannot be reached (1) or SIGINT or SIGTERM comes (0). A recording that
// stopped (a full disk) or a listing that could not be written makes the status 1. A field's
// alarm is a line on err when it rises or worsens and one when it clears (alarmEventText), or,
// with --every-crossing, each crossing into caution or alarm (crossingText); what was wrong
// in the limits file is said there first. Runs the application's event loop.
//
// With --archive, each frame is stored into the archive as it arrives, as received by the
// station (--station, else defaultStation, else the host name), and the TNC is tried again
// whenever it cannot be reached. What the archive cannot take waits and is stored when it
// is back; at a stop signal it has five seconds, and what still waits is left in the
// recording for the next run, which stores it first.
//
// With --forward, each frame is posted to the servers (see Forwarder), as the station
// --callsign, --position of the satellite --norad-id, each else from conf.ini.
struct LiveListPlaces
{
    QString recordFolder; // used when no --record was given
    Settings settings; // conf.ini: STATION, CALLSIGN, NORAD_ID, LATITUDE, LONGITUDE
};
int runLiveList(const CommandLine &cl, const LiveListPlaces &places, const LimitTable &limits,
                std::FILE *out, std::FILE *err);
// The forwarder --forward asks for, its identity from the options, else conf.ini; nothing
// (with the reason on err) when one is missing or wrong. For a satellite's definition the
// NORAD number is --norad-id's, else the definition's (satelliteNorad), else conf.ini's.
std::unique_ptr<Forwarder> makeForwarder(const CommandLine &cl, const Settings &settings,
                                         std::FILE *err,
                                         std::optional<int> satelliteNorad = std::nullopt);
// A live run ends: what the servers can take in a moment (ForwardOnStop) goes, the rest
// stays marked for the next run (see Forwarder::finish), and a line per server says so.
void finishForwarding(Forwarder &forwarder, std::optional<std::uint64_t> recordedFrames,
                      std::FILE *err);
// The station named on the command line, else the default, else the host name; the last
// two are said on err, so a wrong name can be corrected.
QString chosenStation(const QString &given, const QString &defaultStation, std::FILE *err);
// The archive a live run stores into and the station it stores as, when --archive names one
// (checked when the command line was read); the station chosen as chosenStation does.
struct LiveArchive
{
    std::optional<ArchiveLocation> location;
    QString station;
};
LiveArchive liveArchive(const CommandLine &cl, const Settings &settings, std::FILE *err);
// Imports each log into the archive (station from --station, else defaultStation); the exit
// status.
int runArchiveImport(const CommandLine &cl, const QString &defaultStation, std::FILE *err);
// Writes --jsonl / --data-csv from the archive's frames in the --from / --to range.
int runArchiveExport(const CommandLine &cl, std::FILE *err);
// Reads the logs as one batch and prints the load report; the exit status.
int runStats(const CommandLine &cl, std::FILE *out, std::FILE *err);
// The same three for the satellite of a definition (--definition): its frames listed, its
// load report, its JSON Lines and comma-separated rows. A definition that cannot be read is
// said on err with why (status 1).
int runSatelliteList(const CommandLine &cl, std::FILE *out, std::FILE *err);
int runSatelliteStats(const CommandLine &cl, std::FILE *out, std::FILE *err);
int runSatelliteExport(const CommandLine &cl, std::FILE *out, std::FILE *err);
// Lists a TNC's frames of the satellite as runLiveList does (--list, --jsonl -, --data-csv -),
// recording every block with a reception time before each frame, until the TNC ends the
// connection or a stop signal comes. The limits in the definition id's section of the
// limits file raise alarms, each a line on err as runLiveList writes them.
int runSatelliteLiveList(const CommandLine &cl, const LiveListPlaces &places,
                         const QString &limitsPath, std::FILE *out, std::FILE *err);
// Reads the logs as one batch and writes the CSV and/or TLM file; the exit status.
// From a pipe, --jsonl - or --data-csv - goes out frame by frame as it is read.
int runExport(const CommandLine &cl, std::FILE *out, std::FILE *err);
