#include "commandio.h"
#include "decodersession.h"
#include "livecontroller.h"
#include "satellitecommand.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"
#include "stopsignals.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>

int runSatelliteLiveList(const CommandLine &cl, const QString &recordFolder, std::FILE *out,
                         std::FILE *err)
{
    const auto satellite = loadSatellite(cl, err);
    if (!satellite)
        return 1;
    std::optional<SatelliteWriter> writer;
    if (cl.listFrames)
        writer.emplace(*satellite, SatelliteWriter::Format::Listing);
    else if (cl.jsonlOut == QLatin1String("-"))
        writer.emplace(*satellite, SatelliteWriter::Format::JsonLines);
    else if (cl.dataCsvOut == QLatin1String("-"))
        writer.emplace(*satellite, SatelliteWriter::Format::DataCsv);

    DecoderSession session;
    LiveController live(session);
    live.setStampEveryFrame(true);
    SatelliteLogReader reader(*satellite);
    QByteArray text = writer ? writer->header() : QByteArray();
    int status = 0;
    bool outGone = false; // the reader of the frames went away, as `| head` does
    QObject::connect(&live, &LiveController::recorded, [&](const QByteArray &bytes) {
        if (outGone)
            return;
        reader.feed(std::span(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                              static_cast<std::size_t>(bytes.size())),
                    live.recording().shownPath(), [&](const SatelliteFrame &frame) {
                        if (writer)
                            writer->append(frame, text);
                        return true;
                    });
        if (text.isEmpty() || writeOut(out, text)) {
            text.truncate(0);
            return;
        }
        outGone = true;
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
    QObject::connect(&live, &LiveController::ended,
                     [&](const QString &) { QCoreApplication::exit(status); });
    QObject::connect(&live, &LiveController::recordingFailed, [&](const QString &why) {
        printLine(err, "the recording stopped: " + why.toLocal8Bit());
        status = 1;
    });
    QObject::connect(&live, &LiveController::recordingBegun, [&] {
        printLine(err, "recording to " + live.recording().shownPath().toLocal8Bit());
    });
    StopSignals stop([&] { QCoreApplication::exit(status); });
    QString error;
    if (!live.start(*cl.tnc, recordFolder, cl.recordPath, false, error)) {
        printLine(err, error.toLocal8Bit());
        return 1;
    }
    const int result = QCoreApplication::exec();
    live.stop();
    stop.disable();
    if (outGone && status == 0) {
        // The recording is complete; the end is the one a closed pipe brings every tool.
        std::fflush(err);
        std::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }
    return result != 0 ? result : status;
}
