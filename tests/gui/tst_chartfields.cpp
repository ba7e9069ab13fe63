#include "chartfields.h"
#include "decodersession.h"
#include "fieldgrid.h"
#include "generatedlogs.h"
#include "mainwindow.h"
#include "scripteddialogs.h"
#include "telemetryview.h"
#include "trendchart.h"

#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Clicks a caption the way the operator does: "7" a plain click on field 7's caption, "^7"
// with Ctrl held, "#7" Ctrl+Space on it from the keyboard.
void clickCaptions(MainWindow &w, const QString &clicks)
{
    for (const QString &click : clicks.split(' ', Qt::SkipEmptyParts)) {
        if (click.startsWith('#')) {
            QTest::keyClick(w.grid()->option(click.mid(1).toInt()), Qt::Key_Space,
                            Qt::ControlModifier);
            continue;
        }
        const bool ctrl = click.startsWith('^');
        const int field = click.mid(ctrl ? 1 : 0).toInt();
        QTest::mouseClick(w.grid()->option(field), Qt::LeftButton,
                          ctrl ? Qt::ControlModifier : Qt::NoModifier, QPoint(6, 6));
    }
}

std::vector<int> addedFields(const TrendChart &chart)
{
    std::vector<int> fields;
    for (std::size_t i = 0; i < chart.added().count(); ++i)
        fields.push_back(chart.added().field(i));
    return fields;
}

std::vector<int> checkedCaptions(const MainWindow &w)
{
    std::vector<int> checked;
    for (int i = 0; i < FieldSlotCount; ++i) {
        if (w.grid()->option(i) && w.grid()->option(i)->isChecked())
            checked.push_back(i);
    }
    return checked;
}

} // namespace

// Up to four fields on the chart: the selected one, and others Ctrl+clicked beside it,
// each a line of its own colour on a value axis of its own.
class TestChartFields : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Three passes, hours apart on the on-board clock.
        QVERIFY(writeGeneratedLog(path("passes.kss"), 120, 40, 4));
    }

    void captionClicks_data()
    {
        QTest::addColumn<QString>("clicks"); // after a plain click on Battery Voltage (1)
        QTest::addColumn<int>("selected");
        QTest::addColumn<std::vector<int>>("added");
        QTest::addColumn<QString>("status"); // what the status line starts with; empty: as it was
        QTest::newRow("Ctrl adds beside the selected field")
            << "^2" << 1 << std::vector<int> {2} << QString();
        QTest::newRow("Ctrl+Space from the keyboard, as a Ctrl+click")
            << "#2 ^4 #2" << 1 << std::vector<int> {4} << QString();
        QTest::newRow("Ctrl again takes it off")
            << "^2 ^4 ^2" << 1 << std::vector<int> {4} << QString();
        QTest::newRow("a fifth field is refused")
            << "^2 ^4 ^5 ^7" << 1 << std::vector<int> {2, 4, 5}
            << "The chart shows at most 4 fields";
        QTest::newRow("a field taken off makes room")
            << "^2 ^4 ^5 ^4 ^7" << 1 << std::vector<int> {2, 5, 7} << QString();
        QTest::newRow("the selected field is charted already")
            << "^1" << 1 << std::vector<int> {} << "Battery Voltage (V) is the selected field";
        QTest::newRow("selecting another field keeps the added ones")
            << "^2 ^4 7" << 7 << std::vector<int> {2, 4} << QString();
        QTest::newRow("selecting an added field makes it the main one")
            << "^2 ^4 4" << 4 << std::vector<int> {2} << QString();
        QTest::newRow("the main field given up can be added back")
            << "^2 4 ^1" << 4 << std::vector<int> {2, 1} << QString();
    }
    void captionClicks()
    {
        QFETCH(QString, clicks);
        QFETCH(int, selected);
        QFETCH(std::vector<int>, added);
        QFETCH(QString, status);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("passes.kss")});
        clickCaptions(w, "1");
        const QString statusBefore = w.view().statusText();

        clickCaptions(w, clicks);
        QCOMPARE(w.view().selectedField(), selected);
        QCOMPARE(w.chart()->series().values().front(),
                 session.frames().record(1).values[static_cast<std::size_t>(selected)]);
        // A Ctrl+click never moves the check mark: only the selected caption is checked.
        QCOMPARE(checkedCaptions(w), std::vector<int> {selected});
        QCOMPARE(addedFields(*w.chart()), added);
        std::vector<int> inView;
        for (const AddedField &a : w.view().chartFields().added())
            inView.push_back(a.field);
        QCOMPARE(inView, added);
        if (status.isEmpty())
            QCOMPARE(w.view().statusText(), statusBefore);
        else
            QVERIFY2(w.view().statusText().startsWith(status), qPrintable(w.view().statusText()));
        QCOMPARE(w.statusLine()->text(), w.view().statusText());

        // A screen reader hears every charted field, the selected one first; the group box
        // keeps the selected field's title.
        QString name = TelemetryView::chartTitleFor(selected);
        for (const int field : added)
            name += ", " + TelemetryView::chartTitleFor(field);
        QCOMPARE(w.chart()->plot()->accessibleName(), name);
        QCOMPARE(w.view().chartTitle(), TelemetryView::chartTitleFor(selected));
    }

    // Each added field: its values, its colour, a value axis of its own that fits them.
    void eachFieldHasItsLineAndAxis_data()
    {
        QTest::addColumn<bool>("bars");
        QTest::newRow("over bars") << true;
        QTest::newRow("over a line") << false;
    }
    void eachFieldHasItsLineAndAxis()
    {
        QFETCH(bool, bars);
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("passes.kss")});
        w.setBarChart(bars);
        clickCaptions(w, "1 ^2 ^4 ^100");
        const TrendChart &chart = *w.chart();
        QCustomPlot *plot = chart.plot();
        QCOMPARE(chart.added().count(), std::size_t(3));
        const FrameTable &frames = session.frames();
        std::vector<QCPAxis *> axes {plot->yAxis};
        std::vector<QColor> colors {QColor(40, 90, 160)}; // the selected field's blue
        for (std::size_t i = 0; i < chart.added().count(); ++i) {
            const QCPGraph *graph = chart.added().graph(i);
            const int field = chart.added().field(i);
            QVERIFY(graph->visible());
            QCOMPARE(graph->keyAxis(), plot->xAxis);
            QCOMPARE(graph->valueAxis(), chart.added().axis(i));
            QVERIFY(graph->valueAxis()->visible());
            QCOMPARE(graph->valueAxis()->axisType(), QCPAxis::atRight);
            axes.push_back(graph->valueAxis());
            colors.push_back(graph->pen().color());
            QCOMPARE(graph->valueAxis()->tickLabelColor(), graph->pen().color());
            // Fewer frames than pixels: every frame is a point with its own value.
            QCOMPARE(static_cast<std::size_t>(graph->dataCount()), frames.count());
            double lo = INFINITY;
            double hi = -INFINITY;
            for (int k = 0; k < graph->dataCount(); ++k) {
                const auto n = static_cast<std::size_t>(k + 1);
                const double v = frames.record(n).values[static_cast<std::size_t>(field)];
                QCOMPARE(graph->data()->at(k)->key, static_cast<double>(n));
                QCOMPARE(graph->data()->at(k)->value, v);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const QCPRange range = graph->valueAxis()->range();
            QVERIFY(range.lower <= lo && range.upper >= hi);
            QVERIFY(range.size() < (hi - lo) * 1.5 + 3);
        }
        for (std::size_t i = 0; i < axes.size(); ++i) {
            for (std::size_t k = i + 1; k < axes.size(); ++k) {
                QVERIFY(axes[i] != axes[k]);
                QVERIFY(colors[i] != colors[k]);
            }
        }
        // Drawn over the selected field's bars or line, not under them.
        QCOMPARE(plot->graphCount(), 4);
        QCOMPARE(plot->graph(plot->graphCount() - 1), chart.added().graph(2));

        // Taking the middle one off leaves the others their colours and axes.
        clickCaptions(w, "^4");
        QCOMPARE(addedFields(chart), (std::vector<int> {2, 100}));
        QCOMPARE(chart.added().graph(0)->pen().color(), colors[1]);
        QCOMPARE(chart.added().graph(1)->pen().color(), colors[3]);
        QCOMPARE(plot->axisRect()->axisCount(QCPAxis::atRight), 3); // yAxis2 and two
    }

    // The added lines share the selected field's x axis: its zoom, its frames or clock.
    void addedFieldsFollowTheKeys()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("passes.kss")});
        clickCaptions(w, "1 ^2");
        TrendChart &chart = *w.chart();
        const QCPGraph *graph = chart.added().graph(0);
        // Where the selected field would draw a line: the same keys, the same breaks.
        const auto keysOfMain = [&] {
            const auto columns = static_cast<std::size_t>(chart.plot()->axisRect()->width());
            return chart.series().points(chart.zoom().visible(), columns, false).keys;
        };
        const auto keysOf = [](const QCPGraph *g) {
            std::vector<double> keys;
            for (int k = 0; k < g->dataCount(); ++k)
                keys.push_back(g->data()->at(k)->key);
            return keys;
        };

        chart.zoomAround(60, 0.25);
        QVERIFY(chart.zoom().visible().width() < 40);
        QCOMPARE(keysOf(graph), keysOfMain());

        // On the on-board clock the passes stand apart: the line breaks between them.
        chart.setAxis(ChartAxis::OnBoard);
        QCOMPARE(keysOf(graph), keysOfMain());
        QCOMPARE(graph->data()->at(0)->key, chart.series().keyOf(1));
        int breaks = 0;
        for (int k = 0; k < graph->dataCount(); ++k)
            breaks += std::isnan(graph->data()->at(k)->value) ? 1 : 0;
        QVERIFY(breaks >= 2);
        // A new field joins on the axis in use.
        clickCaptions(w, "^4");
        QCOMPARE(chart.added().graph(1)->data()->at(0)->key, chart.series().keyOf(1));
        chart.setAxis(ChartAxis::Frames);
        QCOMPARE(graph->data()->at(0)->key, 1.0);
    }

    // One field looks as it always did; the legend comes with the second and names each
    // field as the group box would.
    void legendOnlyWithMoreThanOneField()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("passes.kss")});
        clickCaptions(w, "1");
        QCustomPlot *plot = w.chart()->plot();
        QVERIFY(!plot->legend->visible());
        const QImage alone = plot->toPixmap().toImage();

        clickCaptions(w, "^2 ^7");
        QVERIFY(plot->legend->visible());
        QCOMPARE(plot->legend->itemCount(), 3);
        QCOMPARE(plot->legend->font(), plot->yAxis->tickLabelFont());
        const QStringList names {"Battery Voltage (V)", "Battery Curr (mA)", "EPS Temp (C)"};
        for (int i = 0; i < plot->legend->itemCount(); ++i) {
            auto *item = qobject_cast<QCPPlottableLegendItem *>(plot->legend->item(i));
            QVERIFY(item);
            QCOMPARE(item->plottable()->name(), names[i]);
        }
        // In line mode the line stands for the selected field.
        w.setBarChart(false);
        QCOMPARE(qobject_cast<QCPPlottableLegendItem *>(plot->legend->item(0))->plottable(),
                 plot->graph(0));
        w.setBarChart(true);
        QVERIFY(plot->toPixmap().toImage() != alone);

        clickCaptions(w, "^2 ^7");
        QVERIFY(!plot->legend->visible());
        QCOMPARE(plot->toPixmap().toImage(), alone);
    }

    // A new load charts its selected field alone.
    void newLoadDropsAddedFields()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.openLogs({path("passes.kss")});
        clickCaptions(w, "1 ^2 ^4");
        QCOMPARE(w.chart()->added().count(), std::size_t(2));

        w.openLogs({path("passes.kss")});
        QCOMPARE(w.chart()->added().count(), std::size_t(0));
        QVERIFY(w.view().chartFields().added().empty());
        QCustomPlot *plot = w.chart()->plot();
        QCOMPARE(plot->axisRect()->axisCount(QCPAxis::atRight), 1);
        QVERIFY(!plot->legend->visible());
        QCOMPARE(plot->accessibleName(), w.view().chartTitle());
        // The new load's fields can be added as before.
        clickCaptions(w, "^2");
        QCOMPARE(addedFields(*w.chart()), std::vector<int> {2});
    }

    // Nothing selected yet (nothing loaded): there is nothing to chart beside.
    void ctrlClickBeforeAnySelection()
    {
        DecoderSession session;
        ScriptedDialogs dialogs;
        MainWindow w(session, dialogs);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        clickCaptions(w, "^2");
        QVERIFY(!w.view().hasSelection());
        QVERIFY(checkedCaptions(w).empty());
        QCOMPARE(w.chart()->added().count(), std::size_t(0));
        QVERIFY(w.view().statusText().startsWith("Select a field first"));
    }
};

QTEST_MAIN(TestChartFields)
#include "tst_chartfields.moc"
