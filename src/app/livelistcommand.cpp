#include "cli.h"

#include "alarmmodel.h"
#include "archivefeed.h"
#include "commandio.h"
#include "decodersession.h"
#include "feedreport.h"
#include "forwarder.h"
#include "framestream.h"
#include "limitcrossings.h"
#include "linknews.h"
#include "livecontroller.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <unistd.h>

int runLiveList(const CommandLine &cl, const LiveListPlaces &places, const LimitTable &limits,
                std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    LiveController live(session);
    std::optional<FrameStream> stream;
    if (cl.listFrames)
        stream.emplace(FrameStream::Format::Listing, session.frames(), out);
    else if (cl.jsonlOut == QLatin1String("-"))
        stream.emplace(FrameStream::Format::JsonLines, session.frames(), out);
    else if (cl.dataCsvOut == QLatin1String("-"))
        stream.emplace(FrameStream::Format::DataCsv, session.frames(), out);
    // A field's alarm is a line on standard error when it rises or worsens and one when it
    // clears (or, asked for, every crossing), apart from the frames, so a script watching
    // the pass can act on it as it happens. Numbers as the C locale writes them, whatever
    // the regional settings.
    LimitCrossings crossings(QLocale::c());
    crossings.setLimits(limits);
    AlarmModel alarms;
    alarms.setLimits(limits);
    for (const QString &problem : limits.problems)
        printLine(err, problem.toLocal8Bit());
    int status = 0;
    bool outGone = false; // the stream's reader went away, as `| head` does
    auto sayCrossings = [&] {
        // Bare lines, like the listing's: a script reads them without our name before them.
        QByteArray text;
        if (cl.everyCrossing) {
            const std::size_t found = crossings.examine(session.frames());
            for (std::size_t i = crossings.count() - found; i < crossings.count(); ++i)
                text += crossingText(crossings.crossing(i)).toUtf8() + '\n';
        } else {
            for (const AlarmEvent &e : alarms.examine(session.frames()))
                text += alarmEventText(e, limits, QLocale::c()).toUtf8() + '\n';
        }
        if (!text.isEmpty())
            writeOut(err, text);
    };
    auto listNew = [&] {
        if (!stream || outGone)
            return;
        if (!stream->writeNew()) {
            if (errno == EPIPE) {
                outGone = true;
                QCoreApplication::exit(0);
                return;
            }
            printLine(err, cl.listFrames ? "cannot write the listing" : "cannot write the frames");
            status = 1;
            QCoreApplication::exit(1); // nobody reads them any more
        }
        sayCrossings();
    };
    QObject::connect(&live, &LiveController::framesAdded, listNew);
    QObject::connect(&live, &LiveController::failed, [&](const QString &why) {
        printLine(err, why.toLocal8Bit());
        status = 1;
        QCoreApplication::exit(1);
    });
    QObject::connect(&live, &LiveController::ended, [&](const QString &) {
        listNew();
        QCoreApplication::exit(status);
    });
    // The listing goes on, but a script must learn that frames went unrecorded.
    QObject::connect(&live, &LiveController::recordingFailed, [&](const QString &why) {
        printLine(err, "the recording stopped: " + why.toLocal8Bit());
        status = 1;
    });

    StopSignals stop([&] { QCoreApplication::exit(status); });

    const LiveArchive archive = liveArchive(cl, places.settings, err);
    QString error;
    std::unique_ptr<Forwarder> forwarder;
    if (!cl.forward.isEmpty()) {
        forwarder = makeForwarder(cl, places.settings, err);
        if (!forwarder) {
            return 2;
        }
        QObject::connect(&live, &LiveController::framesAdded,
                         [&] { forwarder->takeNew(session.frames()); });
    }
    // A station storing or forwarding runs unattended: a TNC that is not there yet, or goes
    // away, is tried again rather than ending the run.
    const bool unattended = archive.location.has_value() || forwarder != nullptr;
    sayLinkNews(live, unattended, err);
    if (!live.start(*cl.tnc, places.recordFolder, cl.recordPath, unattended, error)) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    const QString recording = live.recording().path();
    // Said once there is a recording: a TNC that never sends anything leaves none.
    QObject::connect(&live, &LiveController::recordingBegun, [&] {
        printLine(err, "recording to " + live.recording().shownPath().toLocal8Bit());
    });
    if (forwarder && !live.recording().isStandardOutput()
        && !forwarder->startRecording(recording, error)) {
        printLine(err, error.toLocal8Bit());
        live.stop();
        return 1;
    }
    std::unique_ptr<ArchiveFeed> feed;
    std::unique_ptr<FeedReport> report;
    if (archive.location) {
        feed = std::make_unique<ArchiveFeed>(*archive.location, archive.station);
        report = std::make_unique<FeedReport>(*feed, err);
        if (!feed->startRecording(session.frames(), recording, error)) {
            printLine(err, error.toLocal8Bit());
            live.stop();
            return 1;
        }
        printLine(
            err, "storing into " + feed->name().toUtf8() + " as station " + shown(archive.station));
    }
    const int result = QCoreApplication::exec();
    live.stop();
    listNew();
    stop.disable();
    // A stop takes StoreOnStop in all, as a service manager's stop expects: the archive's
    // worker stores meanwhile, so the time the servers get is also the archive's.
    const QDeadlineTimer stopBy(StoreOnStop);
    if (forwarder)
        finishForwarding(*forwarder, live.recordedBeacons(), err);
    if (feed) {
        const bool allStored = feed->finishRecording(
            std::chrono::milliseconds(std::max<qint64>(stopBy.remainingTime(), 0)));
        // The events of the last batches, so the report counts them.
        QCoreApplication::processEvents();
        report->finished(allStored, recording, live.recordedBeacons());
        // An archive left in pieces (an SQLite file not made one file again) is a failure,
        // as it is for an import.
        if (!feed->closeProblem().isEmpty())
            status = 1;
    }
    if (outGone) {
        // The recording is complete; the end is the one a file listing meets in a closed
        // pipe, quiet, as every tool in a pipeline ends.
        std::fflush(err);
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    return result != 0 ? result : status;
}
