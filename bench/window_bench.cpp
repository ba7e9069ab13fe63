// Window benchmark: a million-beacon load in the main window without a display.
// Measures the open (read, refresh, chart), single frame steps, field selections, a second
// field added to the chart, Go to Frame by time, a style change, a resize, the chart's mouse
// work and its on-board axis (also for a load out of clock order), each including a
// synchronous repaint of the window; and how soon the process is gone after Exit in the
// middle of reading a 5-million-beacon log.
// Usage: bench_window [beacons] [opens] [log path]
//        bench_window --exit [beacons] [runs]
#include "benchdialogs.h"
#include "benchutil.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldlimits.h"
#include "mainwindow.h"
#include "outoflimitswindow.h"
#include "trendchart.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <cstdio>

namespace {

double millis(QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The child of --exit: opens the log, and a second later chooses Exit as the operator would.
int exitChild(const QString &log)
{
    DecoderSession session;
    NoDialogs dialogs;
    MainWindow w(session, dialogs);
    w.show();
    QTimer::singleShot(0, &w, [&] { w.openLogs({log}); });
    QTimer::singleShot(1000, &w, [&] {
        std::printf("exit\n");
        std::fflush(stdout);
        w.action(QStringLiteral("MenuFileExit"))->trigger();
    });
    const int status = QApplication::exec();
    std::printf("frames read %zu\n", session.frames().count());
    return status;
}

int exitDuringLoad(const QStringList &args)
{
    const std::uint64_t beacons = args.size() > 2 ? args[2].toULongLong() : 5000000;
    const int runs = args.size() > 3 ? args[3].toInt() : 5;
    const QString log = ensureGeneratedLog(
        QDir::temp().filePath(QStringLiteral("corvex-bench-%1.kss").arg(beacons)), beacons);
    if (log.isEmpty())
        return 1;
    std::vector<double> gone;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--exit-child", log});
        QElapsedTimer t;
        QByteArray out;
        while (!out.contains("exit\n") && child.waitForReadyRead(30000))
            out += child.readAllStandardOutput();
        t.start();
        if (!child.waitForFinished(30000))
            return 1;
        gone.push_back(millis(t));
        out += child.readAllStandardOutput();
        std::printf("run %d: %s", run + 1, out.mid(out.indexOf("frames")).constData());
    }
    std::printf("beacons in the log   %llu\n", static_cast<unsigned long long>(beacons));
    std::printf("Exit to gone ms      %.0f (median of %zu)\n", median(gone), gone.size());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--exit-child"))
        return exitChild(args[2]);
    if (args.size() > 1 && args[1] == QLatin1String("--exit"))
        return exitDuringLoad(args);

    const BenchArgs b = benchArgs(args, 3);
    if (b.log.isEmpty())
        return 1;
    const QString &path = b.log;

    DecoderSession session;
    NoDialogs dialogs;
    MainWindow w(session, dialogs);
    w.show();
    QApplication::processEvents();

    std::vector<double> opens;
    for (int run = 0; run < b.runs; ++run) {
        QElapsedTimer t;
        t.start();
        w.openLogs({path});
        w.repaint();
        opens.push_back(millis(t));
    }

    std::vector<double> steps;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        w.frameScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        w.repaint();
        steps.push_back(millis(t));
    }

    std::vector<double> selections;
    std::vector<double> barToggles;
    for (const int field : {1, 7, 100, 106, 14, 30, 215, 216, 0}) {
        QElapsedTimer t;
        t.start();
        w.selectField(field);
        w.repaint();
        selections.push_back(millis(t));
    }
    for (int i = 0; i < 4; ++i) {
        QElapsedTimer t;
        t.start();
        w.setBarChart(i % 2 == 0);
        w.repaint();
        barToggles.push_back(millis(t));
    }

    // A second field on the chart beside the selected one (Ctrl+click on its caption), each
    // taken off again before the next.
    std::vector<double> fieldAdds;
    w.selectField(1);
    for (const int field : {2, 7, 100, 106, 14, 30, 215, 216, 4}) {
        QElapsedTimer t;
        t.start();
        w.toggleChartField(field);
        w.repaint();
        fieldAdds.push_back(millis(t));
        w.toggleChartField(field);
        w.repaint();
    }

    // Moments spread over the load, on both clocks.
    const FrameTable &frames = session.frames();
    std::vector<double> onBoard;
    std::vector<double> received;
    for (int k = 1; k <= 9; ++k) {
        const std::size_t n = frames.count() * static_cast<std::size_t>(k) / 10;
        const QString obc
            = frames.record(n).obcTime->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (auto [request, times] :
             {std::pair {GoToRequest {GoToRequest::Kind::OnBoardTime, obc}, &onBoard},
              std::pair {GoToRequest {GoToRequest::Kind::ReceptionTime, frames.rxTime(n)},
                         &received}}) {
            QElapsedTimer t;
            t.start();
            w.goToFrame(request);
            w.repaint();
            times->push_back(millis(t));
        }
    }

    // A desktop style change; the panel keeps its own style and nothing is decoded again.
    std::vector<double> styleChanges;
    const QString original = QApplication::style()->name();
    for (int i = 0; i < 4; ++i) {
        QElapsedTimer t;
        t.start();
        QApplication::setStyle(i % 2 == 0 ? QStringLiteral("Windows") : original);
        w.repaint();
        styleChanges.push_back(millis(t));
    }
    // A resize of the window: the panel scrolls inside it, nothing is decoded again.
    std::vector<double> resizes;
    const QSize size = w.size();
    for (int i = 0; i < 8; ++i) {
        QElapsedTimer t;
        t.start();
        w.resize(i % 2 == 0 ? size - QSize(40, 60) : size);
        QApplication::processEvents();
        w.repaint();
        resizes.push_back(millis(t));
    }

    // The chart, as the mouse drives it: a read-out per pointer move, a click, a wheel step
    // with its redraw, the switch to the on-board axis; and a frame step with limits set.
    w.selectField(1);
    TrendChart *chart = w.chart();
    QCustomPlot *plot = chart->plot();
    const QRect area = plot->axisRect()->rect();
    std::vector<double> hovers, clicks, zooms, axisSwitches, limitedSteps;
    for (int i = 0; i < 41; ++i) {
        const QPoint at(area.left() + area.width() * (i + 1) / 43, area.center().y());
        QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(plot, &move);
        hovers.push_back(millis(t));
        t.restart();
        QMouseEvent press(QEvent::MouseButtonPress, at, plot->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, plot->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &press);
        QApplication::sendEvent(plot, &release);
        w.repaint();
        clicks.push_back(millis(t));
    }
    std::vector<double> lineZooms;
    for (std::vector<double> *times : {&zooms, &lineZooms}) {
        w.setBarChart(times == &zooms);
        for (int i = 0; i < 12; ++i) {
            const QPoint at(area.center());
            QWheelEvent wheel(at, plot->mapToGlobal(at), {}, QPoint(0, i < 6 ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QElapsedTimer t;
            t.start();
            QApplication::sendEvent(plot, &wheel);
            w.repaint();
            times->push_back(millis(t));
        }
    }
    w.setBarChart(true);
    std::vector<double> backSwitches;
    const auto switchAxis = [&](std::vector<double> &there, std::vector<double> &back) {
        for (int i = 0; i < 3; ++i) {
            for (auto [axis, times] :
                 {std::pair {ChartAxis::OnBoard, &there}, std::pair {ChartAxis::Frames, &back}}) {
                QElapsedTimer t;
                t.start();
                chart->setAxis(axis);
                w.repaint();
                times->push_back(millis(t));
            }
        }
    };
    switchAxis(axisSwitches, backSwitches);
    w.applyLimits(parseLimits("Battery Voltage = 6.5, 7, 8.2, 8.4\nEPS Temp = -20,-10,40,50\n"
                              "1 = 6.5,7,8.2,8.4\n2 = ,,800,1000\n100 = -170,-160,160,170\n"));
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        w.frameScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        w.repaint();
        limitedSteps.push_back(millis(t));
    }
    // The same with Out of Limits open: its first showing examines the whole load once.
    std::vector<double> outOfLimitsSteps;
    QElapsedTimer opening;
    opening.start();
    w.action(QStringLiteral("OutOfLimits"))->trigger();
    QApplication::processEvents();
    const double outOfLimitsOpen = millis(opening);
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        w.frameScroll()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        w.repaint();
        w.outOfLimitsWindow()->repaint();
        outOfLimitsSteps.push_back(millis(t));
    }
    w.outOfLimitsWindow()->close();

    // Passes read out of clock order: the on-board axis has to sort the load. The same log
    // with its halves swapped, cut where a block ends.
    std::vector<double> sortedSwitches, sortedBacks;
    const QString swapped = QDir::temp().filePath(QStringLiteral("corvex-bench-swapped.kss"));
    {
        QFile in(path);
        QFile out(swapped);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return 1;
        const QByteArray all = in.readAll();
        const qsizetype cut = all.indexOf(QByteArray("\xc0\xc0", 2), all.size() / 2) + 1;
        out.write(all.mid(cut));
        out.write(all.left(cut));
    }
    w.openLogs({swapped});
    w.selectField(1);
    switchAxis(sortedSwitches, sortedBacks);
    QFile::remove(swapped);

    std::printf("frames               %zu\n", frames.count());
    std::printf("open + chart ms      %.0f (median of %zu)\n", median(opens), opens.size());
    std::printf("frame step ms        %.1f (median of %zu)\n", median(steps), steps.size());
    std::printf("field select ms      %.1f (median of %zu)\n", median(selections),
                selections.size());
    std::printf("bars/line toggle ms  %.1f (median of %zu)\n", median(barToggles),
                barToggles.size());
    std::printf("chart field added ms %.1f (median of %zu)\n", median(fieldAdds), fieldAdds.size());
    std::printf("go to on-board ms    %.1f (median of %zu)\n", median(onBoard), onBoard.size());
    std::printf("go to received ms    %.1f (median of %zu)\n", median(received), received.size());
    std::printf("style change ms      %.1f (median of %zu)\n", median(styleChanges),
                styleChanges.size());
    std::printf("chart read-out ms    %.2f (median of %zu)\n", median(hovers), hovers.size());
    std::printf("chart click ms       %.1f (median of %zu)\n", median(clicks), clicks.size());
    std::printf("wheel zoom ms        %.1f (median of %zu)\n", median(zooms), zooms.size());
    std::printf("resize ms            %.1f (median of %zu)\n", median(resizes), resizes.size());
    std::printf("wheel zoom, line ms  %.1f (median of %zu)\n", median(lineZooms), lineZooms.size());
    std::printf("on-board axis ms     %.1f (median of %zu)\n", median(axisSwitches),
                axisSwitches.size());
    std::printf("back to frames ms    %.1f (median of %zu)\n", median(backSwitches),
                backSwitches.size());
    std::printf("on-board, sorting ms %.1f (median of %zu)\n", median(sortedSwitches),
                sortedSwitches.size());
    std::printf("back, sorted load ms %.1f (median of %zu)\n", median(sortedBacks),
                sortedBacks.size());
    std::printf("step with limits ms  %.1f (median of %zu)\n", median(limitedSteps),
                limitedSteps.size());
    std::printf("Out of Limits open ms %.0f (whole load examined)\n", outOfLimitsOpen);
    std::printf("step, Out of Limits  %.1f ms (median of %zu)\n", median(outOfLimitsSteps),
                outOfLimitsSteps.size());
    std::printf("peak RSS MB          %.1f\n", peakRssMb());
    return 0;
}
