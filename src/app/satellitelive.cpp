/*
 * Lists, records, forwards and stores one satellite's frames as they come from a TNC. The bytes
 * reported as recorded drive everything: they go through one SatelliteLogReader, and each frame it
 * yields is offered to the writer, the alarms, the forwarder and the archive feed, as far as these
 * exist. The handlers share status, outGone and the text buffer, and end the run by asking the
 * event loop to exit. The forwarder and the feed start only after the link has, since they need
 * the recording's path, and both are finished after the loop within one shared time limit.
 */
#include "archivefeed.h"
#include "cli.h"
#include "commandio.h"
#include "decodersession.h"
#include "feedreport.h"
#include "forwarder.h"
#include "linknews.h"
#include "livecontroller.h"
#include "namedlimits.h"
#include "satellitealarms.h"
#include "satellitecommand.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"
#include "satelliterecording.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>

namespace {

// The satellite's fields with limits in its section of limits.ini, each with its alarm: a
// line on standard error when one rises or worsens and one when it clears, as for Corvex.
class SatelliteAlarms
{
public:
    // m_watch is built from m_limits, so m_limits must stay declared before it. The satellite is
    // held by reference and has to outlive this object.
    SatelliteAlarms(const Satellite &satellite, const QString &limitsPath, std::FILE *err)
        : m_satellite(satellite), m_limits(loadSatelliteLimits(satellite, limitsPath)),
          m_watch(satellite, m_limits), m_err(err)
    {
        for (const QString &problem : m_limits.problems)
            printLine(err, problem.toLocal8Bit());
    }

    void examine(const SatelliteFrame &frame)
    {
        // Without alarms to watch, the work of taking out the frame's values is spared.
        if (m_watch.isEmpty())
            return;
        // Dereferenced unchecked, so frame.root must be set. m_values is a member so that its
        // storage can be reused from frame to frame.
        m_satellite.values(*frame.root, m_values);
        QByteArray text;
        for (const QString &line : m_watch.examine(frame.number, frame.rxTime, m_values))
            text += line.toUtf8() + '\n';
        if (!text.isEmpty())
            writeOut(m_err, text);
    }

private:
    const Satellite &m_satellite;
    NamedLimits m_limits;
    SatelliteAlarmWatch m_watch;
    std::FILE *m_err;
    std::vector<KsValue> m_values;
};

} // namespace

int runSatelliteLiveList(const CommandLine &cl, const LiveListPlaces &places,
                         const QString &limitsPath, std::FILE *out, std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    SatelliteAlarms alarms(*satellite, limitsPath, err);
    // Stays empty when no frames go to standard output; alarms, forwarding and storing work
    // without it.
    std::optional<SatelliteWriter> writer;
    if (cl.listFrames)
        writer.emplace(*satellite, SatelliteWriter::Format::Listing);
    else if (cl.jsonlOut == QLatin1String("-"))
        writer.emplace(*satellite, SatelliteWriter::Format::JsonLines);
    else if (cl.dataCsvOut == QLatin1String("-"))
        writer.emplace(*satellite, SatelliteWriter::Format::DataCsv);

    std::unique_ptr<Forwarder> forwarder;
    if (!cl.forward.isEmpty()) {
        forwarder = makeForwarder(cl, places.settings, err, satellite->definition().noradId);
        // Status 2 sets a refused forwarding setup apart from the failures that return 1.
        if (!forwarder)
            return 2;
        // What an earlier run left unposted is the satellite's frames of its recording.
        forwarder->setRecordingFrames(satelliteRecordingFrames(*satellite));
    }

    const LiveArchive archive = liveArchive(cl, places.settings, err);
    QString error;
    // Still empty when the handlers below are connected. They hold it by reference and test it for
    // each frame, so storing begins as soon as it is set.
    std::unique_ptr<ArchiveFeed> feed;
    std::unique_ptr<FeedReport> report;

    DecoderSession session;
    LiveController live(session);
    live.setStampEveryFrame(true);
    SatelliteLogReader reader(*satellite);
    // Gathers the frames of one piece of the recording, so the forwarder takes them in one call.
    std::vector<QByteArray> toForward;
    // The frames the recording holds whole: all read, unless it stopped (a full disk).
    std::optional<std::uint64_t> recordedFrames;
    // The header waits here and goes out with the first recorded bytes, not at the start.
    QByteArray text = writer ? writer->header() : QByteArray();
    int status = 0;
    bool outGone = false; // the reader of the frames went away, as `| head` does
    QObject::connect(&live, &LiveController::recorded, [&](const QByteArray &bytes) {
        // Asking the loop to exit does not stop it at once, so more bytes may still arrive after
        // the output has failed.
        if (outGone)
            return;
        reader.feed(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())),
                    live.recording().shownPath(), [&](const SatelliteFrame &frame) {
                        if (writer)
                            writer->append(frame, text);
                        alarms.examine(frame);
                        if (forwarder)
                            toForward.push_back(frame.raw);
                        if (feed)
                            feed->takeFrame(frame);
                        return true;
                    });
        // Forwarding and storing come before the write below, so the piece at which the output
        // fails still reaches both.
        if (forwarder && !toForward.empty()) {
            forwarder->takeFrames(toForward);
            toForward.clear();
        }
        if (text.isEmpty() || writeOut(out, text)) {
            text.truncate(0);
            return;
        }
        outGone = true;
        // errno is tested before anything else can change it. A closed pipe ends the run quietly
        // with 0; another error is reported and ends it with 1.
        if (errno == EPIPE) {
            QCoreApplication::exit(0);
            return;
        }
        printLine(err, cl.listFrames ? "cannot write the listing" : "cannot write the frames");
        status = 1;
        QCoreApplication::exit(1);
    });
    QObject::connect(&live, &LiveController::failed, [&](const QString &why) {
        printLine(err, why.toLocal8Bit());
        status = 1;
        QCoreApplication::exit(1);
    });
    // Exits with status, not 0, so a recording that failed earlier still shows in the result.
    QObject::connect(&live, &LiveController::ended,
                     [&](const QString &) { QCoreApplication::exit(status); });
    QObject::connect(&live, &LiveController::recordingFailed, [&](const QString &why) {
        // Only the first stop counts, as the run goes on and the reader keeps counting: stopped at
        // 120 frames and ended at 150, the recording is still taken to hold 120.
        if (!recordedFrames)
            recordedFrames = reader.frames();
        printLine(err, "the recording stopped: " + why.toLocal8Bit());
        status = 1;
    });
    QObject::connect(&live, &LiveController::recordingBegun, [&] {
        printLine(err, "recording to " + live.recording().shownPath().toLocal8Bit());
    });
    // A signal only ends the event loop, so the closing steps after exec() still run.
    StopSignals stop([&] { QCoreApplication::exit(status); });
    // Storing and forwarding run unattended: a TNC not there yet, or gone, is tried again.
    const bool unattended = archive.location.has_value() || forwarder != nullptr;
    // Connected before the start, so that news of the first attempt is not missed.
    sayLinkNews(live, unattended, err);
    if (!live.start(*cl.tnc, places.recordFolder, cl.recordPath, unattended, error)) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    if (forwarder && !live.recording().isStandardOutput()
        && !forwarder->startRecording(live.recording().path(), error)) {
        printLine(err, error.toLocal8Bit());
        live.stop();
        return 1;
    }
    if (archive.location) {
        feed = std::make_unique<ArchiveFeed>(*archive.location, archive.station);
        report = std::make_unique<FeedReport>(*feed, err);
        // The feed must know the satellite before it starts on the recording; either failure
        // leaves its reason in error.
        if (!feed->setSatellite(*satellite, error)
            || !feed->startRecording(live.recording().path(), error)) {
            printLine(err, error.toLocal8Bit());
            live.stop();
            return 1;
        }
        printLine(err,
                  "storing " + satellite->title().toUtf8() + "'s frames into "
                      + feed->name().toUtf8() + " as station " + shown(archive.station));
    }
    const int result = QCoreApplication::exec();
    live.stop();
    stop.disable();
    // As Corvex's: StoreOnStop in all, the servers' time also the archive's.
    const QDeadlineTimer stopBy(StoreOnStop);
    const std::uint64_t recorded = recordedFrames.value_or(reader.frames());
    if (forwarder)
        finishForwarding(*forwarder, recorded, err);
    if (feed) {
        // Gets what forwarding left over: of a 10 s limit with 4 s used, 6 s. The lower bound of 0
        // keeps a negative time from being passed on.
        const bool allStored = feed->finishRecording(
            std::chrono::milliseconds(std::max<qint64>(stopBy.remainingTime(), 0)));
        // The event loop has ended, so events still queued are delivered only by this call, which
        // has to come before the report is closed.
        QCoreApplication::processEvents();
        report->finished(allStored, live.recording().path(), recorded);
        if (!feed->closeProblem().isEmpty())
            status = 1;
    }
    // With a failure in status the process exits normally instead, since dying by the signal would
    // hide that status.
    if (outGone && status == 0) {
        // The recording is complete; the end is the one a closed pipe brings every tool.
        std::fflush(err);
        // The default action is put back so that the raised signal really ends the process; err is
        // flushed first because such a death skips stdio's own flushing.
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    // The loop's own failure goes first; otherwise status, which closing the archive may have set
    // after the loop ended.
    return result != 0 ? result : status;
}
