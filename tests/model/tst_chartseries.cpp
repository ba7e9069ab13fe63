/*
 * Checks the model behind the trend chart without drawing anything: the visible key range and its
 * zoom history, the value range widened by limits, the thinning of frames to a pixel width, the
 * texts made from a charted frame, and the set of fields charted together. Most tests put made-up
 * frames into a FrameTable, take one field out as a column of values, build a ChartSeries from
 * both and ask it for points or frame numbers. Frame numbers count from 1 in load order, whereas
 * the value vectors count from 0. The zoom and field tests replay short scripts of steps on a
 * fresh object.
 */
#include "chartfields.h"
#include "chartseries.h"
#include "testlogs.h"
#include "trendseries.h"
#include "valuetexts.h"

#include <QTest>

#include <cmath>

namespace {

// A frame whose on-board clock reads the given seconds since 2000, with v in the low byte
// of Battery Curr, the charted field.
Frame clockFrame(std::uint32_t seconds, std::uint8_t v = 0)
{
    // Positions are 1-based and the clock is stored low byte first: 3661 s is 0x0E4D, so position
    // 17 gets 0x4D, position 18 gets 0x0E and the two above get 0.
    return frameWith({{17, static_cast<std::uint8_t>(seconds)},
                      {18, static_cast<std::uint8_t>(seconds >> 8)},
                      {19, static_cast<std::uint8_t>(seconds >> 16)},
                      {20, static_cast<std::uint8_t>(seconds >> 24)},
                      {25, v}},
                     0);
}

// Unix time of 2000-01-01 00:00:00 UTC. Keys on the on-board axis are Unix seconds, so this is
// added to a frame's own clock to get the key expected for it.
constexpr double Epoch2000 = 946684800;

} // namespace

class TestChartSeries : public QObject
{
    Q_OBJECT

private slots:
    void zoom_data()
    {
        // Steps are separated by semicolons, a step's words by spaces: "in" takes a key and a
        // width factor, "pan" a distance in keys, "to" two ends, "grow" a new upper end and
        // optionally how to follow it.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // Whole range 0.5 .. 100.5.
        QTest::newRow("zoom in around the middle keeps it there") << "in 50.5 0.5" << 25.5 << 75.5;
        // The key keeps its relative place: 10.5 lies a tenth of the way into the 100 wide range,
        // so in the new width of 50 the low end is 10.5 - 5 = 5.5.
        QTest::newRow("zoom in around a key off centre") << "in 10.5 0.5" << 5.5 << 55.5;
        // The second step asks for four times a width of 50, which is more than the load has, and
        // ends at the whole range.
        QTest::newRow("zoom out never beyond the load") << "in 50.5 0.5;in 90 4" << 0.5 << 100.5;
        // A factor of 0.0001 would leave a width of 0.01; the least width is 4 keys, laid evenly
        // around 50.5.
        QTest::newRow("never narrower than a few frames") << "in 50.5 0.0001" << 48.5 << 52.5;
        // A pan that hits an end keeps its width: 25.5 .. 75.5 is 50 wide and still is at 50.5 ..
        // 100.5.
        QTest::newRow("pan stops at the end") << "in 50.5 0.5;pan 1000" << 50.5 << 100.5;
        QTest::newRow("pan stops at the start") << "in 50.5 0.5;pan -1000" << 0.5 << 50.5;
        // The ends come as the band was dragged, here from right to left, and are put in order.
        QTest::newRow("a band either way") << "to 30 20" << 20.0 << 30.0;
        QTest::newRow("a band past the edge") << "to -50 10" << 0.5 << 10.0;
        // The band is widened around its own middle: 30.25 less and plus 2 gives 28.25 .. 32.25.
        QTest::newRow("a band too narrow widens") << "to 30 30.5" << 28.25 << 32.25;
        QTest::newRow("reset") << "in 10 0.1;pan 3;reset" << 0.5 << 100.5;
        // Previous Zoom: each zoom remembered, a pan not.
        QTest::newRow("back one zoom") << "keep;in 50.5 0.5;keep;to 30 40;back" << 25.5 << 75.5;
        QTest::newRow("back two zooms")
            << "keep;in 50.5 0.5;keep;to 30 40;back;back" << 0.5 << 100.5;
        // The second "back" finds no remembered range left and must leave the view alone.
        QTest::newRow("back past the first zoom stays")
            << "keep;in 50.5 0.5;back;back" << 0.5 << 100.5;
        // A pan adds no entry of its own, but the next "keep" stores the range where the pan left
        // it: 25.5 .. 75.5 moved by 10 is what "back" returns to.
        QTest::newRow("back after a pan")
            << "keep;in 50.5 0.5;pan 10;keep;in 40 0.5;back" << 35.5 << 85.5;
        // Frames arriving live.
        QTest::newRow("a whole view follows the load") << "grow 200.5" << 0.5 << 200.5;
        // No third word in the "grow" step means Follow::Stay, so only the whole range gets
        // longer.
        QTest::newRow("a zoom scrolled back stays where it is")
            << "in 50.5 0.5;grow 200.5" << 25.5 << 75.5;
        // The zoom starts as 50.5 .. 100.5, and each growth by 10 moves both ends by 10.
        QTest::newRow("a zoom holding the newest slides with it")
            << "in 100.5 0.5;grow 110.5 slide;grow 120.5 slide" << 70.5 << 120.5;
        // The zoom is 25 wide, 8 .. 33, and does not touch the end; ToEnd keeps that width and
        // puts it against the new end, 110.5 - 25 = 85.5.
        QTest::newRow("a zoom elsewhere while the newest is shown moves to the end")
            << "in 10.5 0.25;grow 110.5 end" << 85.5 << 110.5;
    }
    // Replays one row's steps on a new ChartZoom. A word that matches no other step falls through
    // to reset(), so a misspelt step in a row would reset the view instead of failing by itself.
    void zoom()
    {
        QFETCH(QString, steps);
        QFETCH(double, lo);
        QFETCH(double, hi);
        ChartZoom z;
        z.setWhole({0.5, 100.5});
        for (const QString &step : steps.split(';')) {
            const QStringList w = step.split(' ');
            if (w[0] == "in")
                z.zoomAround(w[1].toDouble(), w[2].toDouble());
            else if (w[0] == "pan")
                z.pan(w[1].toDouble());
            else if (w[0] == "to")
                z.zoomTo(w[1].toDouble(), w[2].toDouble());
            else if (w[0] == "keep")
                z.remember();
            else if (w[0] == "back")
                z.previous();
            else if (w[0] == "grow")
                z.grow({0.5, w[1].toDouble()},
                       w.value(2) == "slide"     ? ChartZoom::Follow::Slide
                           : w.value(2) == "end" ? ChartZoom::Follow::ToEnd
                                                 : ChartZoom::Follow::Stay);
            else
                z.reset();
        }
        QCOMPARE(z.visible().lo, lo);
        QCOMPARE(z.visible().hi, hi);
        // Compared with the current whole().hi rather than 100.5, because a "grow" step moves that
        // end.
        QCOMPARE(z.isWhole(), lo == 0.5 && hi == z.whole().hi);
    }

    void nearestLimitsWidenTheValueRange_data()
    {
        QTest::addColumn<QString>("limits");
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        // The data spans 10 .. 20.
        QTest::newRow("no limits") << "" << 10.0 << 20.0;
        // Limits only ever widen the range: 12 and 18 lie within 10 .. 20 and must not narrow it.
        QTest::newRow("inside the data") << "12 18" << 10.0 << 20.0;
        // Only 5 and 25 count. Taking in -50 and 1000 as well would flatten the data to a thin
        // band.
        QTest::newRow("the nearest beyond each end") << "-50 5 25 1000" << 5.0 << 25.0;
        QTest::newRow("only above") << "30 40" << 10.0 << 30.0;
        QTest::newRow("only below") << "0 -1" << 0.0 << 20.0;
        // A limit equal to an end is already in view and does not hide the next one: 20 changes
        // nothing, 30 still raises the top.
        QTest::newRow("on the edge") << "10 20 30" << 10.0 << 30.0;
    }
    void nearestLimitsWidenTheValueRange()
    {
        QFETCH(QString, limits);
        QFETCH(double, lo);
        QFETCH(double, hi);
        std::vector<double> values;
        for (const QString &v : limits.split(' ', Qt::SkipEmptyParts))
            values.push_back(v.toDouble());
        const auto [bottom, top] = withNearestLimits({10, 20}, values);
        QCOMPARE(bottom, lo);
        QCOMPARE(top, hi);
    }

    // The whole load draws as it always has; a zoom draws every frame once it is narrower
    // than the pixels.
    void framesAxisThinsTheVisibleRange()
    {
        std::vector<double> values(100000);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = std::sin(static_cast<double>(i) / 50.0) * 100 + static_cast<double>(i % 7);
        // The frames axis takes its keys from the count of values, so an empty table will do here.
        FrameTable none;
        ChartSeries s;
        s.build(none, values, ChartAxis::Frames);
        const KeyRange whole = s.whole();
        // Half a key is left free on either side, so that the first and the last frame are not on
        // the edge.
        QCOMPARE(whole, (KeyRange {0.5, 100000.5}));

        // 100000 frames do not fit into 500 columns, so the series has to thin them, and must
        // match envelope() for bars and thinLine() for a line.
        const ChartPoints bars = s.points(whole, 500, true);
        const Envelope e = envelope(values, 500);
        QVERIFY(bars.envelope);
        QCOMPARE(bars.keys, e.keys);
        QCOMPARE(bars.highs, e.maxima);
        QCOMPARE(bars.lows, e.minima);
        const ChartPoints line = s.points(whole, 500, false);
        const LinePoints thin = thinLine(values, 500);
        QCOMPARE(line.keys, thin.keys);
        QCOMPARE(line.highs, thin.values);

        // 300 frames in the middle: every one of them, at its own key.
        const KeyRange zoomed {40000.5, 40300.5};
        for (const bool asBars : {true, false}) {
            const ChartPoints p = s.points(zoomed, 500, asBars);
            QCOMPARE(p.keys.size(), std::size_t(300));
            QCOMPARE(p.keys.front(), 40001.0);
            QCOMPARE(p.keys.back(), 40300.0);
            // Point 7 has key 40001 + 7 = 40008, and frame 40008 is values[40007].
            QCOMPARE(p.highs[7], values[40007]);
            QVERIFY(!p.envelope);
        }
        // A key between frames goes to the nearest, and one outside the load to its first or last
        // frame, so a pointer position beyond the data still gives a valid number.
        QCOMPARE(s.frameAt(40007.4), std::size_t(40007));
        QCOMPARE(s.frameAt(-5), std::size_t(1));
        QCOMPARE(s.frameAt(1e9), std::size_t(100000));
    }

    // Two passes far apart, the later one read first: the clock puts them in order and the
    // line breaks between them.
    void onBoardAxisShowsGapsBetweenPasses()
    {
        // The late log is appended first, so frames 1..10 have clocks 100000 .. 100090 and frames
        // 11..20 have 1000 .. 1090. Load order and key order differ on purpose.
        FrameTable frames;
        frames.beginSource("late.kss");
        for (std::uint32_t i = 0; i < 10; ++i)
            frames.append(BeaconFrame(clockFrame(100000 + 10 * i, static_cast<std::uint8_t>(i))),
                          "2017-06-30 14:00:00");
        frames.beginSource("early.kss");
        for (std::uint32_t i = 0; i < 10; ++i)
            frames.append(BeaconFrame(clockFrame(1000 + 10 * i, static_cast<std::uint8_t>(i))),
                          "2017-06-30 12:00:00");
        std::vector<double> values;
        trendColumn(frames, 2, values);
        ChartSeries s;
        s.build(frames, values, ChartAxis::OnBoard);
        // The frames are 10 s apart. The step from 1090 to 100000 is far beyond this threshold,
        // the steps within a pass far below it.
        QCOMPARE(s.gapThreshold(), 100.0);
        QCOMPARE(s.keyOf(1), Epoch2000 + 100000);
        QCOMPARE(s.keyOf(11), Epoch2000 + 1000);
        const KeyRange whole = s.whole();
        // The margin is 5 s at each end, half the 10 s step: 1000 - 5 and 100090 + 5.
        QCOMPARE(whole.lo, Epoch2000 + 995);
        QCOMPARE(whole.hi, Epoch2000 + 100095);
        // Nearest frame by clock, whichever log it came from.
        QCOMPARE(s.frameAt(Epoch2000 + 1014), std::size_t(12));
        QCOMPARE(s.frameAt(Epoch2000 + 1016), std::size_t(13));
        // 40000 is 38910 s after the last early frame and 60000 s before the first late one; at
        // 60000 the distances are 58910 and 40000, so the answer changes sides.
        QCOMPARE(s.frameAt(Epoch2000 + 40000), std::size_t(20)); // nearer the early pass
        QCOMPARE(s.frameAt(Epoch2000 + 60000), std::size_t(1));
        QCOMPARE(s.frameAt(Epoch2000 + 1e7), std::size_t(10));

        const ChartPoints line = s.points(whole, 600, false);
        QCOMPARE(line.keys.size(), std::size_t(21)); // 20 frames and one break
        // The break is a point whose value is NaN. It follows the ten early frames, hence index
        // 10, and its key must not upset the ascending order.
        QVERIFY(std::isnan(line.highs[10]));
        QVERIFY(std::is_sorted(line.keys.begin(), line.keys.end()));
        QCOMPARE(line.valueRange,
                 values.empty() ? std::make_pair(0.0, 0.0)
                                : valueRange(values.data(), values.size()));

        // Bars over more frames than columns: columns without frames stay empty.
        const ChartPoints bars = s.points(whole, 5, true);
        QVERIFY(bars.envelope);
        // The 99100 s range gives columns of 19820 s, so each 90 s long pass falls into a single
        // column, the first and the last.
        QCOMPARE(bars.keys.size(), std::size_t(2)); // one column per pass, three empty
        // Both ends of the range are included, and the answer holds load numbers, not positions in
        // clock order.
        QCOMPARE(s.framesIn({Epoch2000 + 1000, Epoch2000 + 1020}),
                 (std::vector<std::size_t> {11, 12, 13}));
    }

    void readoutAndCopiedText()
    {
        FrameTable frames;
        frames.beginSource("/logs/pass.kss");
        frames.append(BeaconFrame(clockFrame(0, 0x10)), "2017-06-30 12:34:56");
        frames.append(BeaconFrame(clockFrame(3661, 0x20)), "2017-06-30 12:35:06");
        // The four places are red low, yellow low, yellow high and red high. Only the last is set,
        // at -1, so that the small positive currents here are in alarm.
        const LimitTable limits = parseLimits("Battery Curr = , , , -1\n");
        const QString text = chartReadout(frames, 2, 2, QLocale(QLocale::English), limits);
        const QStringList lines = text.split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QStringLiteral("Frame 2 of 2"));
        QCOMPARE(lines[1], QStringLiteral("RX time: 2017-06-30 12:35:06"));
        QVERIFY2(lines[2].startsWith("OBC time: 1/1/00 1:01:01"), qPrintable(lines[2]));
        QVERIFY2(lines[3].startsWith("Battery Curr: ")
                     && lines[3].endsWith(" mA  ALARM: above red high -1 mA"),
                 qPrintable(lines[3]));
        QCOMPARE(lines[4], QStringLiteral("File: pass.kss"));
        // Frame 3 of a load of 2 gives an empty text.
        QCOMPARE(chartReadout(frames, 2, 3, QLocale(QLocale::English), limits), QString());

        std::vector<double> values;
        trendColumn(frames, 2, values);
        ChartSeries s;
        s.build(frames, values, ChartAxis::Frames);
        const QStringList copied
            = seriesText(frames, s, {0.5, 2.5}, 2, limits.fields[2]).split('\n');
        // The header, two frames and the empty piece after the final line break.
        QCOMPARE(copied.size(), 4);
        QCOMPARE(copied[0],
                 QStringLiteral("frame\trx_time\tobc_time\tvalue\tunit\tlimit_state\tbound"));
        const QStringList cells = copied[2].split('\t');
        QCOMPARE(cells.size(), 7);
        QCOMPARE(cells[0], QStringLiteral("2"));
        QCOMPARE(cells[1], QStringLiteral("2017-06-30 12:35:06"));
        QCOMPARE(cells[2], QStringLiteral("2000-01-01 01:01:01"));
        char expected[32];
        // The text is compared by the returned length, since the array is not initialised and
        // whatever follows those characters must not be read.
        const auto n = generalNumberChars(values[1], expected);
        QCOMPARE(cells[3], QLatin1String(expected, static_cast<qsizetype>(n)));
        QCOMPARE(cells[4], QStringLiteral("mA"));
        QCOMPARE(cells[5], QStringLiteral("alarm"));
        QCOMPARE(cells[6], QStringLiteral("above red high -1 mA"));
        QCOMPARE(copied[3], QString());
        // Without limits every value is normal and no bound is named.
        QVERIFY(seriesText(frames, s, {0.5, 2.5}, 2, std::nullopt)
                    .split('\n')[2]
                    .endsWith("\tmA\tnormal\t"));
    }

    // Ctrl+clicks on captions, in turn: which fields end up beside the selected one (5),
    // and in which colours. A field keeps its colour while charted; one taken off frees
    // its colour for the next.
    void chartFields_data()
    {
        QTest::addColumn<QList<int>>("toggles");
        QTest::addColumn<QList<int>>("changes"); // ChartFields::Change of each toggle
        QTest::addColumn<QList<int>>("added");
        QTest::addColumn<QList<int>>("colors"); // index into AddedFieldColors
        using C = ChartFields::Change;
        // The changes are kept as int because the column type is QList<int>; the test converts
        // what toggle() returns the same way.
        const auto c = [](C change) {
            return static_cast<int>(change);
        };
        QTest::newRow("added in turn")
            << QList {1, 2} << QList {c(C::Added), c(C::Added)} << QList {1, 2} << QList {0, 1};
        // Three added fields and the selected one fill the chart; a refused fourth leaves the list
        // and colours as they were.
        QTest::newRow("the fourth field is the last")
            << QList {1, 2, 3, 4} << QList {c(C::Added), c(C::Added), c(C::Added), c(C::Full)}
            << QList {1, 2, 3} << QList {0, 1, 2};
        QTest::newRow("taken off, the others keep their colours")
            << QList {1, 2, 3, 2} << QList {c(C::Added), c(C::Added), c(C::Added), c(C::Removed)}
            << QList {1, 3} << QList {0, 2};
        // Field 4 goes to the end of the list but takes colour 0, which field 1 gave up, so list
        // order and colour order need not agree.
        QTest::newRow("the freed colour goes to the next")
            << QList {1, 2, 3, 1, 4}
            << QList {c(C::Added), c(C::Added), c(C::Added), c(C::Removed), c(C::Added)}
            << QList {2, 3, 4} << QList {1, 2, 0};
        QTest::newRow("the selected field is not added")
            << QList {5} << QList {c(C::IsMain)} << QList<int> {} << QList<int> {};
    }
    void chartFields()
    {
        QFETCH(QList<int>, toggles);
        QFETCH(QList<int>, changes);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, colors);
        ChartFields fields;
        // With no field selected nothing may be added. Had this call added field 1, the rows that
        // begin by toggling 1 would see it removed.
        QCOMPARE(fields.toggle(1), ChartFields::Change::NoMain);
        fields.setMain(5);
        QList<int> said;
        for (const int field : toggles)
            said.push_back(static_cast<int>(fields.toggle(field)));
        QCOMPARE(said, changes);
        QList<int> shown;
        QList<int> worn;
        for (const AddedField &a : fields.added()) {
            shown.push_back(a.field);
            // A colour that is not in the palette would give the palette's size as its index,
            // which matches no expected value.
            const auto color = std::ranges::find(AddedFieldColors, a.color);
            worn.push_back(static_cast<int>(color - AddedFieldColors.begin()));
        }
        QCOMPARE(shown, added);
        QCOMPARE(worn, colors);
        QCOMPARE(fields.count(), std::size_t(1) + static_cast<std::size_t>(added.size()));
        QVERIFY(fields.count() <= ChartFields::MaxFields);

        // An added field selected becomes the main one, and is not charted twice.
        if (!added.isEmpty()) {
            // The added field moves up to main and the old main, 5, is dropped rather than added,
            // so the count falls by one to the number of fields that had been added.
            fields.setMain(added.front());
            QVERIFY(!fields.isAdded(added.front()));
            QCOMPARE(fields.count(), static_cast<std::size_t>(added.size()));
        }
        fields.clearAdded();
        QCOMPARE(fields.count(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestChartSeries)
#include "tst_chartseries.moc"
