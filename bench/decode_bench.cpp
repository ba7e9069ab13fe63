// Decode benchmark: reads a generated log of a million beacons into the frame table.
// Usage: bench_decode [beacons] [runs] [log path]
#include "benchutil.h"
#include "decodersession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 5);
    if (b.log.isEmpty())
        return 1;
    const QString &path = b.log;
    const int runs = b.runs;
    const double mb = static_cast<double>(QFileInfo(path).size()) / 1e6;

    std::vector<double> loadSeconds;
    std::vector<double> decodeSeconds;
    std::size_t frames = 0;
    double checksum = 0;
    DecoderSession session; // one session reused, as the window reuses it load after load
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        session.loadBatch({path});
        loadSeconds.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
        frames = session.frames().count();

        // Decoding every field of every frame, as an export of the whole load does.
        t.restart();
        for (std::size_t n = 1; n <= frames; ++n)
            checksum += session.frames().record(n).values[215];
        decodeSeconds.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    const double load = median(loadSeconds);
    std::printf("log            %s (%.1f MB)\n", qPrintable(path), mb);
    std::printf("frames         %zu\n", frames);
    std::printf("load seconds   %.3f (median of %d)\n", load, runs);
    std::printf("load MB/s      %.0f\n", mb / load);
    std::printf("full decode s  %.3f (every record, median)\n", median(decodeSeconds));
    std::printf("peak RSS MB    %.1f\n", peakRssMb());
    std::printf("checksum       %.0f\n", checksum);
    return 0;
}
