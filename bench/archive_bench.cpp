// Archive benchmark: importing a generated log into an SQLite archive (and into PostgreSQL
// when CORVEX_BENCH_PG_URL names an empty database), importing it again, and loading the
// whole archive back as the window's Open Archive does.
// Usage: bench_archive [beacons] [log path]
#include "archive.h"
#include "benchutil.h"
#include "decodersession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double seconds(QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

int measure(const QString &where, const FrameTable &frames, const QString &log)
{
    QString error;
    const auto location = parseArchiveLocation(where, error);
    Archive archive;
    if (!location || !archive.open(*location, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer t;
    t.start();
    const ImportResult first = archive.importLog(frames, 1, frames.count(), log, "bench");
    const double import = seconds(t);
    t.restart();
    const ImportResult again = archive.importLog(frames, 1, frames.count(), log, "bench");
    const double reimport = seconds(t);
    FrameTable loaded;
    t.restart();
    const bool ok = archive.load(loaded, std::nullopt, std::nullopt, error);
    const double load = seconds(t);
    if (!first.ok || !again.ok || !ok) {
        std::fprintf(stderr, "%s%s%s\n", qPrintable(first.error), qPrintable(again.error),
                     qPrintable(error));
        return 1;
    }
    std::printf("%s\n  import s    %.2f (%zu new frames)\n  again s     %.2f\n"
                "  load s      %.2f (%zu frames)\n",
                qPrintable(location->text()), import, first.newFrames, reimport, load,
                loaded.count());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 1);
    if (b.log.isEmpty())
        return 1;
    DecoderSession session;
    session.loadBatch({b.log});
    QTemporaryDir dir;
    int status = measure(dir.filePath("bench.db"), session.frames(), b.log);
    const QString pg = qEnvironmentVariable("CORVEX_BENCH_PG_URL");
    if (!pg.isEmpty())
        status |= measure(pg, session.frames(), b.log);
    std::printf("peak RSS MB   %.1f\n", peakRssMb());
    return status;
}
