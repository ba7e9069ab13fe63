// A satellite's frames in the archive: importing a generated Kestrel-1 log through its
// definition into a new SQLite archive (and into PostgreSQL when CORVEX_BENCH_PG_URL names a
// database; each run a fresh one made beside it), importing it again (known by its bytes),
// and reading every frame back through the definition into JSON Lines, as
// `--archive DB --definition kestrel1.ksy --jsonl -` does. Medians of the runs.
// Usage: bench_satellite_archive [frames] [runs]
#include "archive.h"
#include "benchutil.h"
#include "satellite.h"
#include "satelliteoutputs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

// One entry per run in each vector: measure appends to the same object run after run, and report
// takes the medians.
struct Times
{
    std::vector<double> import, again, read;
};

// Expects an archive that holds nothing yet, because frames already there would distort the first
// import's time and the count check at the end. Returns false at the first failed step, and main
// then stops without printing that archive's medians.
bool measure(const Satellite &s, const QString &where, const QString &log, Times &times)
{
    QString error;
    const auto location = parseArchiveLocation(where, error);
    Archive archive;
    if (!location || !archive.open(*location, Archive::Access::Import, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    QElapsedTimer t;
    t.start();
    const ImportResult first = archive.importSatelliteLog(s, log, "bench");
    times.import.push_back(seconds(t));
    t.restart();
    const ImportResult again = archive.importSatelliteLog(s, log, "bench");
    times.again.push_back(seconds(t));
    // The second import must be recognised as a repeat, or its time would be that of a real
    // import.
    if (!first.ok || !again.ok || !again.alreadyImported) {
        std::fprintf(stderr, "%s%s\n", qPrintable(first.error), qPrintable(again.error));
        return false;
    }
    // The importing archive is closed first, so the read goes through a separate one opened for
    // reading only.
    archive.close(error);

    Archive reading;
    if (!reading.open(*location, Archive::Access::Read, error))
        return false;
    SatelliteWriter writer(s, SatelliteWriter::Format::JsonLines);
    QByteArray text;
    KsRead frame;
    std::uint64_t n = 0;
    std::uint64_t bytes = 0;
    t.restart();
    const SatelliteArchiveRead read
        = reading.readSatellite(s.definition().id.toUtf8(), {}, [&](const StoredSatelliteRow &r) {
              const QByteArray raw = r.raw.toByteArray();
              s.read(raw, frame);
              // Rows are numbered from 1 as they arrive, so after the read n is also the count of
              // rows delivered.
              writer.append({++n, QString::fromUtf8(r.source), QString::fromUtf8(r.rxTime), raw,
                             frame.root.get()},
                            text);
              // Emptied once past 64 KiB, so the buffer does not grow with the number of frames.
              // The JSON itself is dropped, which keeps file writing out of the timing.
              if (text.size() > (1 << 16)) {
                  bytes += static_cast<std::uint64_t>(text.size());
                  text.truncate(0);
              }
              return true;
          });
    times.read.push_back(seconds(t));
    // A read that reports success but comes up short fails too: with 1000 beacons imported, 999
    // rows stop the benchmark.
    if (!read.ok || n != first.beacons) {
        std::fprintf(stderr, "read %llu of %zu: %s\n", static_cast<unsigned long long>(n),
                     first.beacons, qPrintable(read.error));
        return false;
    }
    return true;
}

void report(const char *what, const Times &t, int runs)
{
    std::printf("%s\n  import s        %.2f\n  again s         %.3f\n  read to JSON s  %.2f\n"
                "  (medians of %d)\n",
                what, median(t.import), median(t.again), median(t.read), runs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const std::uint64_t frames = args.size() > 1 ? args[1].toULongLong() : 1000000;
    const int runs = args.size() > 2 ? args[2].toInt() : 3;
    const QString log
        = satelliteSampleLog(QStringLiteral(CORVEX_SOURCE_DIR), QStringLiteral("kestrel1"), frames);
    const auto kestrel
        = Satellite::fromFile(QStringLiteral(CORVEX_SOURCE_DIR "/samples/satellites/kestrel1.ksy"));
    if (log.isEmpty() || !kestrel.satellite) {
        std::fprintf(stderr, "cannot make the log or read the definition\n");
        return 1;
    }
    std::printf("Kestrel-1, %llu frames (%.0f MB log)\n", static_cast<unsigned long long>(frames),
                static_cast<double>(QFileInfo(log).size()) / 1e6);
    QTemporaryDir dir;
    Times sqlite;
    // Each run gets its own file, since a second run on the same one would find the log already
    // imported.
    for (int run = 0; run < runs; ++run)
        if (!measure(*kestrel.satellite, dir.filePath(QStringLiteral("bench%1.db").arg(run)), log,
                     sqlite))
            return 1;
    report("SQLite", sqlite, runs);
    const QString pg = qEnvironmentVariable("CORVEX_BENCH_PG_URL");
    if (pg.isEmpty())
        return 0;
    Times postgres;
    for (int run = 0; run < runs; ++run) {
        // A database of its own per run, beside the one named.
        QUrl url(pg);
        // The process id and run number keep the names apart: process 4711 uses
        // corvex_bench_sat_4711_0, then corvex_bench_sat_4711_1.
        const QString name = QStringLiteral("corvex_bench_sat_%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(run);
        // psql connects to the database named in the variable, because PostgreSQL cannot drop the
        // one a session is connected to.
        QProcess::execute(QStringLiteral("psql"),
                          {QStringLiteral("-q"), pg, QStringLiteral("-c"),
                           QStringLiteral("CREATE DATABASE %1").arg(name)});
        // Only the path is replaced, so the host, user and options of the given URL carry over.
        url.setPath(QLatin1Char('/') + name);
        // The result is held until after the drop, so a failed run's database is dropped as well.
        // The archives are locals of measure and are gone by then, which matters because
        // PostgreSQL refuses to drop a database still in use.
        const bool ok = measure(*kestrel.satellite, url.toString(), log, postgres);
        QProcess::execute(QStringLiteral("psql"),
                          {QStringLiteral("-q"), pg, QStringLiteral("-c"),
                           QStringLiteral("DROP DATABASE %1").arg(name)});
        if (!ok)
            return 1;
    }
    report("PostgreSQL", postgres, runs);
    // The peak is that of the whole process, so the SQLite runs count in it as well.
    std::printf("peak RSS MB     %.1f\n", peakRssMb());
    return 0;
}
