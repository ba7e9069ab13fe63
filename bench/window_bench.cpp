// Window benchmark: a million-beacon load in the main window without a display.
// Measures the open (read, refresh, chart), single frame steps and field selections, each
// including a synchronous repaint of the window.
// Usage: bench_window [beacons] [opens] [log path]
#include "benchutil.h"
#include "decodersession.h"
#include "dialogs.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>

#include <cstdio>

namespace {

class NoDialogs : public Dialogs
{
public:
    std::optional<QStringList> chooseLogFiles(QWidget *) override { return std::nullopt; }
    void showMessage(QWidget *, Icon, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    std::optional<GoToRequest> askGoTo(QWidget *, const GoToContext &) override
    {
        return std::nullopt;
    }
};

double millis(QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const BenchArgs b = benchArgs(QCoreApplication::arguments(), 3);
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

    std::printf("frames               %zu\n", session.frames().count());
    std::printf("open + chart ms      %.0f (median of %zu)\n", median(opens), opens.size());
    std::printf("frame step ms        %.1f (median of %zu)\n", median(steps), steps.size());
    std::printf("field select ms      %.1f (median of %zu)\n", median(selections),
                selections.size());
    std::printf("bars/line toggle ms  %.1f (median of %zu)\n", median(barToggles),
                barToggles.size());
    std::printf("peak RSS MB          %.1f\n", peakRssMb());
    return 0;
}
