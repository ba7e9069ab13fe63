#include "aboutwindow.h"
#include "archive.h"
#include "cornerstatus.h"
#include "decodersession.h"
#include "dialogs.h"
#include "fieldgrid.h"
#include "fieldlimits.h"
#include "framelisting.h"
#include "generatedlogs.h"
#include "livecontroller.h"
#include "loadreportwindow.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "settingsparser.h"
#include "testlogs.h"
#include "trendchart.h"
#include "valuetexts.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

class TestWindowChart : public QObject, protected WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(writeLogs()); }

    // Values beyond their limits are marked in their box, named in its tooltip and drawn as
    // dashed lines on the chart; the selection's yellow stays as it is.
    void limitsMarkValues()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.openLogs({path("A.kss")});
        const BeaconRecord first = session.frames().record(1);
        const double volts = first.values[1];
        const double eps = first.values[7];
        w.applyLimits(parseLimits(QStringLiteral("Battery Voltage = , , %1, %2\n"
                                                 "7 = , %3, , \n"
                                                 "EPS Temp = nonsense\n")
                                      .arg(volts - 2)
                                      .arg(volts - 1)
                                      .arg(eps + 1)
                                      .toUtf8()));
        ValueBox *battery = w.grid()->valueBox(1);
        QCOMPARE(battery->limitState(), LimitState::Alarm);
        QVERIFY2(battery->toolTip().startsWith("above red high "), qPrintable(battery->toolTip()));
        QVERIFY(battery->toolTip().endsWith(" V"));
        QCOMPARE(w.grid()->valueBox(7)->limitState(), LimitState::Caution);
        QCOMPARE(w.grid()->valueBox(2)->limitState(), LimitState::Normal);
        QCOMPARE(w.grid()->valueBox(2)->toolTip(), QString());
        // The frame drawn round the box, in the alarm colour.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage picture = battery->grab().toImage();
        QCOMPARE(picture.pixelColor(1, picture.height() / 2), ValueBox::AlarmColor);
        // The line the operator wrote wrong, said once.
        QVERIFY2(w.view().statusText().contains("limits.ini line 3"),
                 qPrintable(w.view().statusText()));
        QVERIFY(w.loadReportWindow()->notes()->toPlainText().contains("limits.ini line 3"));
        // The next load takes the status line; the notice at the menu bar's end stays.
        w.openLogs({path("A.kss")});
        QVERIFY(!w.view().statusText().contains("limits.ini"));
        QLabel *notice = w.cornerStatus()->notice();
        QVERIFY(notice->isVisible());
        QVERIFY2(notice->text().contains("limits.ini line 3"), qPrintable(notice->text()));
        QVERIFY(notice->visibleRegion().boundingRect().width() > 0);

        w.selectField(1);
        QCOMPARE(base(battery), QColor(255, 255, 192)); // still the selection's yellow
        QCOMPARE(w.chart()->limitLineCount(), std::size_t(2));
        w.selectField(2);
        QCOMPARE(w.chart()->limitLineCount(), std::size_t(0));

        // Within wide limits all is normal again.
        w.applyLimits(parseLimits("1 = -100, -50, 50, 100\n"));
        QCOMPARE(battery->limitState(), LimitState::Normal);
        QCOMPARE(battery->toolTip(), QString());
        QVERIFY(!notice->isVisible());
    }

    // The chart as the operator uses it, with the mouse.
    void chartReadsAndNavigates()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TrendChart *chart = w.chart();
        QCustomPlot *plot = chart->plot();
        // Nothing loaded: the chart's own tooltip.
        QTest::mouseMove(plot, plot->rect().center());
        QCOMPARE(chart->toolTipText(), QStringLiteral("graphical value"));
        w.openLogs({path("big.kss")});
        w.selectField(1);
        const int y = plot->axisRect()->rect().center().y();
        auto pixelOf = [&](double key) {
            return QPoint(static_cast<int>(std::lround(plot->xAxis->coordToPixel(key))), y);
        };

        // Pointing at frame 30 reads it; off the frames, the chart's tooltip again.
        QTest::mouseMove(plot, QPoint(2, y));
        QCOMPARE(chart->toolTipText(), QStringLiteral("graphical value"));
        QTest::mouseMove(plot, pixelOf(30));
        QCOMPARE(chart->toolTipText(), chart->lastReadout());
        QVERIFY2(chart->lastReadout().startsWith("Frame 30 of 120\nRX time: "),
                 qPrintable(chart->lastReadout()));
        // The value as frame 30's box would show it, with its unit.
        const QString volts = frameTexts(session.frames().record(30), w.view().locale()).values[1];
        QVERIFY(!volts.isEmpty());
        QVERIFY2(chart->lastReadout().contains("\nBattery Voltage: " + volts + " V\n"),
                 qPrintable(chart->lastReadout()));
        QVERIFY(chart->lastReadout().endsWith(" V\nFile: big.kss"));

        // A click shows it: scroll bar, counter and marker follow.
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QCOMPARE(w.view().position(), std::size_t(30));
        QCOMPARE(w.frameScroll()->value(), 30);
        QCOMPARE(chart->markerKey(), 30.0);
        // The chart took no keys from the frame scroll bar: the arrows still step frames.
        QTest::keyClick(plot, Qt::Key_Right);
        QCOMPARE(w.view().position(), std::size_t(31));
        QCOMPARE(chart->markerKey(), 31.0);

        // The wheel zooms around the pointer; the frame under it stays under it.
        QWheelEvent wheel(pixelOf(60), plot->mapToGlobal(pixelOf(60)), {}, QPoint(0, 120 * 3),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        const KeyRange zoomed = chart->zoom().visible();
        QVERIFY(zoomed.width() < 119 * 0.6);
        QVERIFY(zoomed.lo < 60 && zoomed.hi > 60);
        QCOMPARE(chart->frameAtPixel(pixelOf(60)), std::size_t(60));
        // Narrower than the pixels: every visible frame is a bar of its own.
        const auto visibleFrames = static_cast<std::size_t>(std::floor(zoomed.hi))
            - static_cast<std::size_t>(std::ceil(zoomed.lo)) + 1;
        QCOMPARE(chart->drawnPoints(), visibleFrames);

        // Dragging pans by what the pointer moved.
        const QPoint from = pixelOf(60);
        QTest::mousePress(plot, Qt::LeftButton, {}, from);
        QTest::mouseMove(plot, from + QPoint(40, 0));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, from + QPoint(40, 0));
        QVERIFY(chart->zoom().visible().lo < zoomed.lo);
        QCOMPARE(chart->zoom().visible().width(), zoomed.width());
        QCOMPARE(w.view().position(), std::size_t(31)); // a drag is no click

        // Ctrl with the wheel zooms the values, which then stay as set.
        const QCPRange fitted = plot->yAxis->range();
        QWheelEvent valueWheel(pixelOf(60), plot->mapToGlobal(pixelOf(60)), {}, QPoint(0, 120),
                               Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &valueWheel);
        const QCPRange zoomedValues = plot->yAxis->range();
        QVERIFY(zoomedValues.size() < fitted.size() * 0.9);
        w.selectField(2);
        QCOMPARE(plot->yAxis->range(), zoomedValues);

        // Home on the chart shows the whole load again, values fitted.
        plot->setFocus();
        QTest::keyClick(plot, Qt::Key_Home);
        QVERIFY(chart->zoom().isWhole());
        QVERIFY(plot->yAxis->range() != zoomedValues);
        w.selectField(1);
        QCOMPARE(w.view().position(), std::size_t(31));

        // A band drawn with the right button zooms to it; a double click undoes it.
        QTest::mousePress(plot, Qt::RightButton, {}, pixelOf(20));
        QTest::mouseMove(plot, pixelOf(40));
        QTest::mouseRelease(plot, Qt::RightButton, {}, pixelOf(40));
        QVERIFY(std::abs(chart->zoom().visible().lo - 20) < 1);
        QVERIFY(std::abs(chart->zoom().visible().hi - 40) < 1);
        // As a mouse sends it: a click, then the double click. The first click shows the
        // frame under the pointer for a moment; the double click takes it back.
        const std::size_t shown = w.view().position();
        QTest::mouseClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QTest::mouseDClick(plot, Qt::LeftButton, {}, pixelOf(30));
        QVERIFY(chart->zoom().isWhole());
        QCOMPARE(w.view().position(), shown);
        // Backspace goes back through the zooms: the band, then the whole load before it.
        QTest::keyClick(plot, Qt::Key_Backspace);
        QVERIFY(std::abs(chart->zoom().visible().lo - 20) < 1);
        QTest::keyClick(plot, Qt::Key_Backspace);
        QVERIFY(chart->zoom().isWhole());

        // Ctrl+Page Down and Up go from pass to pass (they start at frames 1, 42, 77 and 117,
        // hours apart).
        w.showFrame(5);
        QTest::keyClick(plot, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(42));
        QTest::keyClick(plot, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(77));
        QTest::keyClick(plot, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(w.view().position(), std::size_t(42));
        w.showFrame(shown);

        // The on-board axis: frames on their clock, three passes with gaps between them.
        chart->setAxis(ChartAxis::OnBoard);
        QVERIFY(chart->zoom().whole().width() > 3 * 60 * 60);
        QCOMPARE(chart->markerKey(), chart->series().keyOf(w.view().position()));
        w.setBarChart(false);
        QCOMPARE(chart->axis(), ChartAxis::OnBoard); // kept across a redraw
        QTest::mouseMove(plot, pixelOf(chart->series().keyOf(85)));
        QVERIFY2(chart->lastReadout().startsWith("Frame 85 of 120"),
                 qPrintable(chart->lastReadout()));
        chart->setAxis(ChartAxis::Frames);
        QVERIFY(chart->zoom().isWhole());
    }
};

QTEST_MAIN(TestWindowChart)
#include "tst_windowchart.moc"
