// A satellite's window without a display: opening a generated Kestrel-1 log (read, the
// load's alarms against a [kestrel1] section of limits, the chart of the selected field, a
// repaint), selecting another field (its chart over the load), and a step to the next frame.
// Medians of the runs, and the peak memory.
// Usage: bench_satellite_window [frames] [runs]
#include "benchdialogs.h"
#include "benchutil.h"
#include "satellitewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const std::uint64_t frames = args.size() > 1 ? args[1].toULongLong() : 1000000;
    const int runs = args.size() > 2 ? args[2].toInt() : 3;
    const QString log
        = satelliteSampleLog(QStringLiteral(CORVEX_SOURCE_DIR), QStringLiteral("kestrel1"), frames);
    QTemporaryDir dir;
    QFile limits(dir.filePath(QStringLiteral("limits.ini")));
    if (log.isEmpty() || !limits.open(QIODevice::WriteOnly)
        || limits.write("[kestrel1]\nbatt_v = 6.8, 7.2, , 8.4\ntemp_obc = -20, -10, 45, 55\n") < 0)
        return 1;
    limits.close();
    std::vector<double> opens, selects, steps;
    for (int run = 0; run < runs; ++run) {
        auto load = Satellite::fromFile(
            QStringLiteral(CORVEX_SOURCE_DIR "/samples/satellites/kestrel1.ksy"));
        if (!load.satellite)
            return 1;
        NoDialogs dialogs;
        SatelliteWindow w(std::move(load.satellite), QStringLiteral("kestrel1.ksy"), dialogs);
        w.applyLimits(limits.fileName());
        w.show();
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        w.openLogs({log});
        w.repaint();
        opens.push_back(seconds(t));
        if (w.view().count() != frames) {
            std::fprintf(stderr, "read %zu frames of %llu\n", w.view().count(),
                         static_cast<unsigned long long>(frames));
            return 1;
        }
        t.restart();
        w.selectField(2);
        w.repaint();
        selects.push_back(seconds(t));
        t.restart();
        w.showFrame(2);
        w.repaint();
        steps.push_back(seconds(t));
    }
    std::printf("Kestrel-1 window, %llu frames, medians of %d\n  open s          %.2f\n"
                "  select field s  %.2f\n  frame step ms   %.2f\n  peak RSS MB     %.1f\n",
                static_cast<unsigned long long>(frames), runs, median(opens), median(selects),
                median(steps) * 1000, peakRssMb());
    return 0;
}
