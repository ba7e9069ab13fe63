// Archive benchmark: importing a generated log into an SQLite archive (and into PostgreSQL
// when CORVEX_BENCH_PG_URL names an empty database), importing it again, loading the whole
// archive back and the window's Open Archive of it (load, refresh, chart and a repaint), the
// last two in a new process, as an archive made earlier is opened.
// Usage: bench_archive [beacons] [runs] [log path]
#include "archive.h"
#include "benchdialogs.h"
#include "benchutil.h"
#include "decodersession.h"
#include "mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Loads the whole archive and opens it in the window, as an operator does with an archive
// made earlier: in a process of its own, not the one whose import just wrote the file.
int loadAndOpen(const QString &where, int runs)
{
    QString error;
    Archive archive;
    if (!archive.open(*parseArchiveLocation(where, error), Archive::Access::Read, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer t;
    std::vector<double> loads;
    std::size_t loaded = 0;
    for (int run = 0; run < runs; ++run) {
        FrameTable table;
        t.start();
        const ArchiveLoad load = archive.load(table, std::nullopt, std::nullopt);
        if (!load.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(load.error));
            return 1;
        }
        loads.push_back(seconds(t));
        loaded = table.count();
    }
    std::vector<double> windowOpens;
    {
        DecoderSession session;
        NoDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QApplication::processEvents();
        for (int run = 0; run < runs; ++run) {
            t.restart();
            if (!w.openArchive({where, std::nullopt, std::nullopt}))
                return 1;
            w.repaint();
            windowOpens.push_back(seconds(t));
        }
    }
    std::printf("  load s          %.2f median of %d (%zu frames)\n"
                "  window open s   %.2f median of %d\n",
                median(loads), runs, loaded, median(windowOpens), runs);
    return 0;
}

int measure(const QString &where, const QString &log, int runs)
{
    QString error;
    const auto location = parseArchiveLocation(where, error);
    std::optional<ImportResult> first;
    QElapsedTimer t;
    double import = 0;
    double reimport = 0;
    {
        Archive archive;
        if (!location || !archive.open(*location, Archive::Access::Import, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        t.start();
        first = archive.importLog(log, "bench");
        import = seconds(t);
        t.restart();
        const ImportResult again = archive.importLog(log, "bench");
        reimport = seconds(t);
        if (!first->ok || !again.ok) {
            std::fprintf(stderr, "%s%s\n", qPrintable(first->error), qPrintable(again.error));
            return 1;
        }
    }
    std::printf("%s\n  import s        %.2f (%zu new frames)\n  again s         %.2f\n"
                "  peak RSS MB     %.1f\n",
                qPrintable(location->text()), import, first->newFrames, reimport, peakRssMb());
    std::fflush(stdout);
    if (runs == 0)
        return 0;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--open"), where, QString::number(runs)});
    return child.waitForFinished(-1) ? child.exitCode() : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 3 && args[1] == QLatin1String("--open"))
        return loadAndOpen(args[2], args[3].toInt());
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 3);
    if (b.log.isEmpty())
        return 1;
    QTemporaryDir dir;
    int status = measure(dir.filePath("bench.db"), b.log, b.runs);
    const QString pg = qEnvironmentVariable("CORVEX_BENCH_PG_URL");
    if (!pg.isEmpty())
        status |= measure(pg, b.log, b.runs);
    return status;
}
