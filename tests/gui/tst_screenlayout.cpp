#include "decodersession.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "telemetrypanel.h"
#include "textbox.h"
#include "trendchart.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// The window on one screen at one scale, given by the platform's configuration: what the
// panel makes of it is named by CORVEX_EXPECTED_LAYOUT (shortened, scrolls or beside).
class TestScreenLayout : public QObject
{
    Q_OBJECT

private slots:
    void panelStaysOnTheScreen()
    {
        const QByteArray expected = qgetenv("CORVEX_EXPECTED_LAYOUT");
        QVERIFY2(!expected.isEmpty(), "run through CTest, which names the screen");
        QTemporaryDir dir;
        QVERIFY(writeGeneratedLog(dir.filePath("pass.kss"), 30));
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({dir.filePath("pass.kss")});
        const QRect screen = w.screen()->availableGeometry();
        QVERIFY2(screen.contains(w.frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height())));

        auto *panel = qobject_cast<TelemetryPanel *>(w.clientArea());
        QVERIFY(panel);
        QScrollArea *area = w.panelScrollArea();
        const QRect chart(w.chart()->mapTo(panel, QPoint(0, 0)), w.chart()->size());
        QVERIFY2(chart.height() >= PanelSizes::MinimumChartHeight,
                 qPrintable(QString::number(chart.height())));
        const QRect groups = panel->findChild<QGroupBox *>("OBC/INMS")->geometry();
        using Kind = PanelArrangement::Kind;

        if (expected == "scrolls") {
            // Even the shortest chart leaves too little room: the panel scrolls, its bottom
            // line pinned at the foot of what shows, and back at its place at the end.
            QCOMPARE(chart.height(), PanelSizes::MinimumChartHeight);
            QVERIFY(area->verticalScrollBar()->maximum() > 0);
        } else {
            QCOMPARE(area->verticalScrollBar()->maximum(), 0);
            QCOMPARE(int(panel->arrangement().kind),
                     int(expected == "beside" ? Kind::ChartBeside : Kind::ChartShortened));
        }
        if (expected == "beside") {
            // The width put to use: the chart right of the grid, taller than designed.
            QVERIFY(chart.left() > groups.right());
            QVERIFY(chart.height() > TelemetryPanel::sizes().chartHeight);
        } else {
            QVERIFY(chart.top() > groups.bottom());
        }

        // Every control of the bottom line, and but for a scrolling panel the chart's bars box,
        // in sight as it stands.
        std::vector<QWidget *> controls {w.frameScroll(), panel->frameCounter(),
                                         panel->statusLine(), panel->snapshotButton()};
        if (expected != "scrolls")
            controls.push_back(panel->barsCheck());
        for (QWidget *control : controls) {
            const QRect seen(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
            QVERIFY2(area->viewport()->rect().contains(seen), control->metaObject()->className());
            if (expected != "scrolls")
                QVERIFY(control->mapTo(panel, QPoint(0, 0)).y() >= chart.top());
        }
        if (expected == "scrolls") {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            for (QWidget *control :
                 std::initializer_list<QWidget *> {w.frameScroll(), panel->statusLine()}) {
                const QRect seen(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
                QVERIFY(area->viewport()->rect().contains(seen));
                QVERIFY(control->mapTo(panel, QPoint(0, 0)).y() >= chart.top());
            }
        }
        // A snapshot shows the whole panel as arranged, not the part on the screen.
        QCOMPARE(panel->grab().size() / panel->devicePixelRatio(), panel->size());
    }
};

QTEST_MAIN(TestScreenLayout)
#include "tst_screenlayout.moc"
