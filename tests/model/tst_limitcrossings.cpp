#include "frametimes.h"
#include "limitcrossings.h"
#include "testlogs.h"

#include <QTest>

#include <algorithm>

Q_DECLARE_METATYPE(LimitState)

namespace {

// On-board 2017-06-30 12:00:00 plus the frame's number of seconds.
constexpr std::uint32_t ObcStart = 552139200;

// A frame with COMMS Temp (field 6, one byte at 32) and INMS Temp (field 16, one byte at 77)
// as given, and its on-board time.
Frame frameOf(std::uint8_t comms, std::uint8_t inms, std::uint32_t seconds)
{
    return frameWith({{17, static_cast<std::uint8_t>(seconds)},
                      {18, static_cast<std::uint8_t>(seconds >> 8)},
                      {19, static_cast<std::uint8_t>(seconds >> 16)},
                      {20, static_cast<std::uint8_t>(seconds >> 24)},
                      {32, comms},
                      {77, inms}},
                     0);
}

void appendComms(FrameTable &table, const QList<int> &comms, std::uint8_t inms = 25)
{
    for (const int c : comms) {
        const auto n = static_cast<std::uint32_t>(table.count() + 1);
        const Frame f = frameOf(static_cast<std::uint8_t>(c), inms, ObcStart + n);
        table.append(BeaconFrame(f), QStringLiteral("2017-06-30 12:00:00"));
    }
}

using Found = QList<QPair<qsizetype, LimitState>>; // frame, state
using Placed = QList<QPair<int, int>>; // 1-based position, byte

Found found(const LimitCrossings &crossings)
{
    Found out;
    for (std::size_t i = 0; i < crossings.count(); ++i)
        out.append({static_cast<qsizetype>(crossings.frameOf(i)), crossings.stateOf(i)});
    return out;
}

const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

class TestLimitCrossings : public QObject
{
    Q_OBJECT

private slots:
    // COMMS Temp against red 10..40 and yellow 20..30. Each sequence is examined as one load
    // and again frame by frame as live frames arrive; both must find the same crossings.
    void crossings_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<Found>("expected");
        using S = LimitState;
        QTest::newRow("inside, at the bounds too") << QList<int> {25, 20, 30, 25} << Found {};
        QTest::newRow("normal, caution, alarm")
            << QList<int> {25, 35, 45} << Found {{2, S::Caution}, {3, S::Alarm}};
        QTest::newRow("normal straight to alarm") << QList<int> {25, 41} << Found {{2, S::Alarm}};
        QTest::newRow("beyond from the first frame")
            << QList<int> {35, 36, 37} << Found {{1, S::Caution}};
        QTest::newRow("staying in alarm counts once")
            << QList<int> {45, 46, 47, 48} << Found {{1, S::Alarm}};
        QTest::newRow("alarm to caution is better; back to alarm crosses")
            << QList<int> {45, 35, 45} << Found {{1, S::Alarm}, {3, S::Alarm}};
        QTest::newRow("back to normal and out again")
            << QList<int> {35, 25, 35} << Found {{1, S::Caution}, {3, S::Caution}};
        QTest::newRow("the low side")
            << QList<int> {25, 19, 9} << Found {{2, S::Caution}, {3, S::Alarm}};
        QTest::newRow("high alarm to low alarm stays in alarm")
            << QList<int> {45, 5} << Found {{1, S::Alarm}};
        QTest::newRow("alarm to normal") << QList<int> {25, 45, 25} << Found {{2, S::Alarm}};
    }
    void crossings()
    {
        QFETCH(QList<int>, values);
        QFETCH(Found, expected);
        FrameTable table;
        appendComms(table, values);
        LimitCrossings whole(English);
        whole.setLimits(parseLimits("COMMS Temp = 10, 20, 30, 40"));
        QCOMPARE(whole.examine(table), std::size_t(expected.size()));
        QCOMPARE(found(whole), expected);

        FrameTable live;
        LimitCrossings arriving(English);
        arriving.setLimits(whole.limits());
        std::size_t added = 0;
        for (const int v : values) {
            appendComms(live, {v});
            added += arriving.examine(live);
            QCOMPARE(arriving.examinedFrames(), live.count());
        }
        QCOMPARE(added, std::size_t(expected.size()));
        QCOMPARE(found(arriving), expected);
        QCOMPARE(arriving.examine(live), std::size_t(0)); // nothing new, nothing found again
    }

    // What a crossing says, and the line a script reads.
    void crossingTexts_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<Placed>("bytes");
        QTest::addColumn<QString>("line");
        QTest::newRow("two decimals and a unit")
            << QByteArray("Battery Voltage = , , 8.2, 9.0")
            << Placed {{22, 0x03}, {23, 0xF4}} // 1012 * 0.008993
            << "frame 1 2017-06-30 12:00:01: Battery Voltage 9.10 V above red high 9 V";
        QTest::newRow("below red low")
            << QByteArray("EPS Temp = -40, -20, , ") << Placed {{34, 0x00}, {35, 0x00}} // 0 K
            << "frame 1 2017-06-30 12:00:01: EPS Temp -273.15 C below red low -40 C";
        QTest::newRow("no unit label")
            << QByteArray("Boot Count = , , 100, ") << Placed {{105, 0x2C}, {106, 0x01}}
            << "frame 1 2017-06-30 12:00:01: Boot Count 300 above yellow high 100";
        QTest::newRow("a status word")
            << QByteArray("OBC Mode = , , , 1") << Placed {{21, 2}}
            << "frame 1 2017-06-30 12:00:01: OBC Mode SCIENCE above red high 1";
    }
    void crossingTexts()
    {
        QFETCH(QByteArray, limits);
        QFETCH(Placed, bytes);
        QFETCH(QString, line);
        Frame f = frameOf(25, 25, ObcStart + 1);
        for (const auto &[position, value] : bytes)
            f[static_cast<std::size_t>(position - 1)] = static_cast<std::uint8_t>(value);
        FrameTable table;
        table.append(BeaconFrame(f), QStringLiteral("2017-06-30 12:00:00"));
        LimitCrossings crossings(English);
        crossings.setLimits(parseLimits(limits));
        QCOMPARE(crossings.examine(table), std::size_t(1));
        QCOMPARE(crossingText(crossings.crossing(0)), line);

        // The frame's own list says the same of the field.
        const auto out = crossings.outOfLimits(table, 1);
        QCOMPARE(out.size(), std::size_t(1));
        const LimitCrossing c = crossings.crossing(0);
        QCOMPARE(c.frame, std::size_t(1));
        QCOMPARE(c.obcTime, QStringLiteral("2017-06-30 12:00:01"));
        QCOMPARE(out[0].field, c.field.field);
        QCOMPARE(out[0].caption, c.field.caption);
        QCOMPARE(out[0].value, c.field.value);
        QCOMPARE(out[0].unit, c.field.unit);
        QCOMPARE(out[0].state, c.field.state);
        QCOMPARE(out[0].crossed, c.field.crossed);
    }

    // One frame's fields beyond a bound, in index order, whether they just crossed or were
    // there already; fields inside, without limits or without a value are left out.
    void outOfLimitsOfOneFrame()
    {
        FrameTable table;
        appendComms(table, {45, 45, 25}, 15);
        LimitCrossings crossings(English);
        crossings.setLimits(parseLimits("INMS Temp = 10, 20, 30, 40\n"
                                        "COMMS Temp = 10, 20, 30, 40\n"
                                        "Battery Temp = -300, -290, 90, 100\n"
                                        "12 = , , , -1\n"));
        for (const std::size_t n : {std::size_t(1), std::size_t(2)}) {
            const auto out = crossings.outOfLimits(table, n);
            QCOMPARE(out.size(), std::size_t(2));
            QCOMPARE(out[0].field, 6);
            QCOMPARE(out[0].caption, QStringLiteral("COMMS Temp"));
            QCOMPARE(out[0].value, QStringLiteral("45.00")); // as the value box writes it
            QCOMPARE(out[0].unit, QStringLiteral("C"));
            QCOMPARE(out[0].state, LimitState::Alarm);
            QCOMPARE(out[0].crossed, QStringLiteral("above red high 40 C"));
            QCOMPARE(out[1].field, 16);
            QCOMPARE(out[1].state, LimitState::Caution);
            QCOMPARE(out[1].crossed, QStringLiteral("below yellow low 20 C"));
        }
        QCOMPARE(crossings.outOfLimits(table, 3).size(), std::size_t(1)); // INMS Temp alone
        QVERIFY(crossings.outOfLimits(table, 0).empty());
        QVERIFY(crossings.outOfLimits(table, 4).empty());
        crossings.setLimits({});
        QVERIFY(crossings.outOfLimits(table, 1).empty());
    }

    // Fields found one after the other still give the crossings in frame order, the fields
    // of one frame by index.
    void crossingsOfSeveralFieldsInFrameOrder()
    {
        FrameTable table;
        appendComms(table, {25}, 25);
        appendComms(table, {25}, 45); // INMS Temp in frame 2
        appendComms(table, {45}, 45); // COMMS Temp in frame 3
        appendComms(table, {25}, 25);
        appendComms(table, {45}, 45); // both in frame 5
        LimitCrossings crossings(English);
        crossings.setLimits(parseLimits("16 = 10, 20, 30, 40\n6 = 10, 20, 30, 40\n"));
        QCOMPARE(crossings.examine(table), std::size_t(4));
        const QList<QPair<std::size_t, int>> expected {{2, 16}, {3, 6}, {5, 6}, {5, 16}};
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const auto at = static_cast<std::size_t>(i);
            QCOMPARE(crossings.frameOf(at), expected[i].first);
            QCOMPARE(crossings.fieldOf(at), expected[i].second);
        }
        QCOMPARE(crossings.crossing(1).obcTime, QStringLiteral("2017-06-30 12:00:03"));
    }

    // A long load is examined in blocks: a field's state carries over from one to the next,
    // and the crossings of the next block come after those of the one before.
    void stateCarriesAcrossBlocks()
    {
        FrameTable table;
        const int frames = 140000;
        QList<int> values(frames, 25);
        values[65535] = 45; // the last frame of the first block of 65536
        values[65536] = 45; // the first of the second: still in alarm, no crossing
        values[65537] = 25;
        values[131072] = 35; // the first of the third block
        appendComms(table, values);
        LimitCrossings crossings(English);
        crossings.setLimits(parseLimits("COMMS Temp = 10, 20, 30, 40"));
        crossings.examine(table);
        QCOMPARE(found(crossings),
                 (Found {{65536, LimitState::Alarm}, {131073, LimitState::Caution}}));
        QCOMPARE(crossings.crossing(1).obcTime, obcMomentText(ObcStart + 131073));
    }

    // New limits, and a new load in the same table, are examined from frame 1.
    void newLimitsAndNewLoadsStartAfresh()
    {
        FrameTable table;
        appendComms(table, {25, 35, 45});
        LimitCrossings crossings(English);
        crossings.setLimits(parseLimits("COMMS Temp = 10, 20, 30, 40"));
        QCOMPARE(crossings.examine(table), std::size_t(2));
        crossings.setLimits(parseLimits("COMMS Temp = , , , 40"));
        QCOMPARE(crossings.examinedFrames(), std::size_t(0));
        QCOMPARE(crossings.examine(table), std::size_t(1));
        QCOMPARE(found(crossings), (Found {{3, LimitState::Alarm}}));

        table.clear(); // a smaller load replaces it: the table shrank
        appendComms(table, {45});
        QCOMPARE(crossings.examine(table), std::size_t(1));
        QCOMPARE(found(crossings), (Found {{1, LimitState::Alarm}}));

        // A load as long or longer is said by reset(): the field's alarm is forgotten.
        table.clear();
        appendComms(table, {45, 45});
        crossings.reset();
        QCOMPARE(crossings.examine(table), std::size_t(1));
        QCOMPARE(found(crossings), (Found {{1, LimitState::Alarm}}));
    }
};

QTEST_GUILESS_MAIN(TestLimitCrossings)
#include "tst_limitcrossings.moc"
