// libFuzzer target: the bytes a TNC sends, arriving in pieces whose sizes, and the clock's
// steps between frames, come from the input's head. The live side must find the frames the
// log reader finds in the same bytes, in the same order, and its recording, read back as a
// log, must give those frames with the reception times the live side gave them.
#include "fuzzinput.h"
#include "kisslogreader.h"
#include "livereceiver.h"

#include <random>
#include <vector>

namespace {

// Frames first..last of a table, and their reception times.
std::vector<FrameTable::RawFrame> framesOf(const FrameTable &t, std::size_t first, std::size_t last)
{
    std::vector<FrameTable::RawFrame> out;
    for (std::size_t n = first; n <= last; ++n)
        out.push_back(t.frame(n));
    return out;
}

std::vector<QString> timesOf(const FrameTable &t, std::size_t first, std::size_t last)
{
    std::vector<QString> out;
    for (std::size_t n = first; n <= last; ++n)
        out.push_back(t.rxTime(n));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    // The pieces: sizes up to twice the given one, some of them empty, as reads may be.
    const std::size_t longestPiece = 1 + 2 * std::size_t(input.byte());
    const std::uint8_t clockSteps = input.byte(); // how far the clock may move per frame
    const auto seedBytes = input.take(4);
    std::uint32_t seed = 0;
    for (const auto b : seedBytes)
        seed = seed << 8 | b;
    std::minstd_rand pick(seed);

    // A connection ends with a FEND: a block it leaves open is closed, as the log reader
    // closes one at a file's end; a FEND that opens a new block there opens nothing.
    const auto log = input.rest();
    std::vector<std::uint8_t> stream(log.begin(), log.end());
    stream.push_back(kiss::Fend);

    // A clock that moves on by whole and half seconds, or not at all, between frames.
    QDateTime now(QDate(2017, 6, 30), QTime(23, 59, 58), Qt::UTC);
    auto clock = [&] {
        now = now.addMSecs(500 * qint64(pick() % (1 + clockSteps % 8)));
        return now;
    };
    // One table for all three: the live frames first, then what the log reader makes of the
    // stream, then of the recording. A table's first block of memory is costly to come by
    // under the sanitizers, and one a run keeps the target quick.
    FrameTable table;
    LiveReceiver receiver(table, clock);
    QByteArray recording;
    std::size_t beacons = 0;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t piece = std::min(pick() % (longestPiece + 1), stream.size() - at);
        beacons += receiver.feed(std::span(stream).subspan(at, piece));
        recording += receiver.takeRecording();
        at += piece;
    }
    receiver.connectionLost();
    recording += receiver.takeRecording();

    const std::size_t live = table.count();
    require(beacons == live);
    require(receiver.counts().beacons == live);
    require(receiver.counts().bytes == stream.size());

    KissLogReader().readBytes(stream, table);
    require(table.count() == 2 * live);
    require(framesOf(table, 1, live) == framesOf(table, live + 1, 2 * live));

    KissLogReader().readBytes(
        std::span(reinterpret_cast<const std::uint8_t *>(recording.constData()),
                  std::size_t(recording.size())),
        table);
    require(table.count() == 3 * live);
    require(framesOf(table, 1, live) == framesOf(table, 2 * live + 1, 3 * live));
    require(timesOf(table, 1, live) == timesOf(table, 2 * live + 1, 3 * live));
    return 0;
}
