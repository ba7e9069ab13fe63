// Export benchmark: the CSV file and TLM report of a million-beacon load, written to a file
// (through the same atomic writer the program uses) and to a device that discards the bytes.
// Usage: bench_export [beacons] [runs] [log path]
#include "benchutil.h"
#include "csvexport.h"
#include "decodersession.h"
#include "exportfile.h"
#include "telemetryview.h"
#include "tlmreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// Accepts every write in full and drops it, so writing CSV to it costs the formatting and no file
// work. Reading gives -1, as nothing is stored.
class NullDevice : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 len) override { return len; }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 3);
    if (b.log.isEmpty())
        return 1;
    const QString &path = b.log;
    const std::uint64_t beacons = b.beacons;
    const int runs = b.runs;
    const QString csvPath = QDir::temp().filePath(QStringLiteral("corvex-bench-out.csv"));
    const QString tlmPath = QDir::temp().filePath(QStringLiteral("corvex-bench-out.tlm"));

    std::vector<double> load, csvNull, csvFile, tlmFile, whole;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer all;
        all.start();
        // Built anew in each run, so no run reuses memory that an earlier load left in the
        // session.
        DecoderSession session;
        QElapsedTimer t;
        t.start();
        session.loadBatch({path});
        load.push_back(seconds(t));
        TelemetryView view(session);
        view.showPosition(1);

        t.restart();
        NullDevice null;
        // QIODevice refuses writes until it is opened, even on a device that keeps nothing.
        null.open(QIODevice::WriteOnly);
        writeCsv(null, session.frames(), view.locale());
        csvNull.push_back(seconds(t));

        t.restart();
        // The same writeCsv call as above, so the gap between this time and the discarded one is
        // the cost of the file.
        const auto csv = writeExport(
            csvPath, [&](QIODevice &d) { return writeCsv(d, session.frames(), view.locale()); });
        csvFile.push_back(seconds(t));
        // Summed within the run, so the figure printed is the median of sums, not the sum of
        // medians. Loads of 1, 2 and 9 s with exports of 5, 1 and 1 s give 6, 3 and 10, median 6,
        // where the separate medians would add up to 3.
        whole.push_back(load.back() + csvFile.back());

        t.restart();
        const auto tlm = writeExport(tlmPath, [&](QIODevice &d) {
            return writeTlmReport(d, session.frames(), view.texts());
        });
        tlmFile.push_back(seconds(t));
        // Tested after both timings; one failed export ends the program without figures.
        if (!csv.ok() || !tlm.ok())
            return 1;
    }
    std::printf("frames                 %llu\n", static_cast<unsigned long long>(beacons));
    std::printf("load s                 %.3f (median of %d)\n", median(load), runs);
    std::printf("csv, discarded s       %.3f\n", median(csvNull));
    std::printf("csv, to file s         %.3f (%.0f MB)\n", median(csvFile),
                static_cast<double>(QFile(csvPath).size()) / 1e6);
    std::printf("load + csv to file s   %.3f\n", median(whole));
    std::printf("tlm, to file s         %.3f\n", median(tlmFile));
    std::printf("peak RSS MB            %.1f\n", peakRssMb());
    // Removed only now, since the CSV's size is read for the figures above.
    QFile::remove(csvPath);
    QFile::remove(tlmPath);
    return 0;
}
