// libFuzzer target: how an import tells receptions apart. A log made from the input (a few
// beacons, some of them identical, and reception times that change, repeat and come back)
// gives each beacon its occurrence: its place among identical blocks of one run of a
// reception time. The occurrences must be those of the rule, the same whether the frames go
// in at once (an import of frames), cut into batches at any points the input chooses (frames
// received live), or read from the log's file a batch at a time (an import of the log).
#include "fuzzinput.h"
#include "importrows.h"
#include "kisslogreader.h"
#include "logbatches.h"
#include "loggenerator.h"
#include "receivedframes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

namespace {

QString logPath;

// What the rule gives: the identical frames before each in its run of one reception time.
std::vector<std::uint32_t> occurrencesByRule(const FrameTable &t)
{
    std::vector<std::uint32_t> out;
    std::size_t runStart = 1;
    for (std::size_t n = 1; n <= t.count(); ++n) {
        if (t.rxTime(n) != t.rxTime(runStart))
            runStart = n;
        std::uint32_t before = 0;
        for (std::size_t m = runStart; m < n; ++m)
            before += t.frame(m) == t.frame(n) ? 1 : 0;
        out.push_back(before);
    }
    return out;
}

bool sameFrames(const FrameTable &a, std::size_t firstInA, const FrameTable &b)
{
    for (std::size_t n = 1; n <= b.count(); ++n)
        if (a.frame(firstInA + n - 1) != b.frame(n) || a.rxTime(firstInA + n - 1) != b.rxTime(n))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/corvex-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/corvex-fuzz-XXXXXX"));
    require(dir.isValid());
    logPath = dir.filePath(QStringLiteral("log.kss"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t batchFrames = 1 + input.byte();
    // Each byte after that: a beacon (one of four, told apart by a byte the input sets, or
    // alike), a reception time (one of three, or a text that is no time) or a cut between
    // batches of frames received live.
    std::vector<std::uint8_t> log;
    std::vector<std::size_t> cuts; // after this many frames
    std::size_t beacons = 0;
    const char *times[]
        = {"2017-06-30 12:34:56", "2017-06-30 12:35:06", "30.06.2017 12:34:56", "2017 and no time"};
    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        switch (op >> 6) {
        case 0:
        case 1: {
            std::vector<std::uint8_t> frame(BeaconFrameSize, 0x55);
            frame[20] = op & 3;
            frame[40] = op & 0x40 ? input.byte() : 0;
            const auto b = LogGenerator::block(0, frame);
            log.insert(log.end(), b.begin(), b.end());
            ++beacons;
            break;
        }
        case 2: {
            const char *t = times[op & 3];
            const auto b = LogGenerator::block(0, std::vector<std::uint8_t>(t, t + qstrlen(t)));
            log.insert(log.end(), b.begin(), b.end());
            break;
        }
        default:
            cuts.push_back(beacons);
            break;
        }
    }

    FrameTable whole;
    KissLogReader().readBytes(log, whole);
    require(whole.count() == beacons);
    const std::vector<std::uint32_t> expected = occurrencesByRule(whole);

    // At once, as an import of frames counts them.
    OccurrenceCounter counter;
    for (std::size_t n = 1; n <= whole.count(); ++n)
        require(counter.next(whole.frame(n), whole.rxTime(n)) == expected[n - 1]);

    // Received live: batches cut where the input says, empty ones too.
    ReceivedBatcher batcher;
    std::vector<std::uint32_t> live;
    std::size_t done = 0;
    cuts.push_back(beacons);
    for (const std::size_t cut : cuts) {
        const ReceivedBatch batch = batcher.take(whole, done + 1, cut);
        require(batch.firstPosition == done + 1);
        require(batch.frames.count() == cut - std::min(cut, done));
        require(batch.occurrences.size() == batch.frames.count());
        require(sameFrames(whole, done + 1, batch.frames));
        live.insert(live.end(), batch.occurrences.begin(), batch.occurrences.end());
        done = std::max(done, cut);
    }
    require(batcher.taken() == beacons);
    require(live == expected);

    // Imported from the log's file, a batch at a time.
    {
        QFile f(logPath);
        require(f.open(QIODevice::WriteOnly)
                && f.write(reinterpret_cast<const char *>(log.data()), qint64(log.size()))
                    == qint64(log.size()));
    }
    std::vector<std::uint32_t> imported;
    std::size_t read = 0;
    {
        LogBatches batches(logPath, batchFrames);
        while (auto batch = batches.next()) {
            require(batch->occurrences.size() == batch->frames.count());
            require(sameFrames(whole, read + 1, batch->frames));
            read += batch->frames.count();
            imported.insert(imported.end(), batch->occurrences.begin(), batch->occurrences.end());
        }
        require(batches.result().opened && batches.result().beacons == beacons);
    }
    require(imported == expected);
    return 0;
}
