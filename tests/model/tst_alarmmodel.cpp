#include "alarmmodel.h"
#include "alarmnotices.h"
#include "frametimes.h"
#include "testlogs.h"

#include <QTest>
#include <QTimeZone>

Q_DECLARE_METATYPE(FieldLimits)

namespace {

// "R4 W7 C12": rose in sample 4, worsened in 7, cleared in 12.
QString changes(const FieldLimits &limits, const QList<double> &values, FieldAlarm &alarm)
{
    alarm = FieldAlarm(1, limits);
    QStringList out;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto n = static_cast<std::size_t>(i + 1);
        switch (alarm.step(values[i], n, static_cast<std::uint32_t>(1000 + n))) {
        case AlarmChange::None:
            break;
        case AlarmChange::Rose:
            out << QStringLiteral("R%1").arg(n);
            break;
        case AlarmChange::Worsened:
            out << QStringLiteral("W%1").arg(n);
            break;
        case AlarmChange::Cleared:
            out << QStringLiteral("C%1").arg(n);
            break;
        }
    }
    return out.join(' ');
}

// Red 0..9, yellow 1..8, as a battery's volts might be.
FieldLimits volts(int after, double deadband)
{
    FieldLimits l {0.0, 1.0, 8.0, 9.0};
    l.riseAfter = after;
    l.deadband = deadband;
    return l;
}

// On-board 2017-06-30 12:00:00 plus the frame's number of seconds.
constexpr std::uint32_t ObcStart = 552139200;

// COMMS Temp (field 6, one byte at 32) as given, and the on-board time.
void appendComms(FrameTable &table, const QList<int> &comms)
{
    for (const int c : comms) {
        const auto n = static_cast<std::uint32_t>(table.count() + 1) + ObcStart;
        const Frame f = frameWith({{17, static_cast<std::uint8_t>(n)},
                                   {18, static_cast<std::uint8_t>(n >> 8)},
                                   {19, static_cast<std::uint8_t>(n >> 16)},
                                   {20, static_cast<std::uint8_t>(n >> 24)},
                                   {32, static_cast<std::uint8_t>(c)}},
                                  0);
        table.append(BeaconFrame(f), QStringLiteral("2017-06-30 12:00:00"));
    }
}

// A frame with each of these one-byte fields at the given byte: COMMS Temp (6) at 32 and
// others at 38, 39, 40 and 77.
void appendBytes(FrameTable &table, std::uint8_t byte)
{
    const Frame f = frameWith({{32, byte}, {38, byte}, {39, byte}, {40, byte}, {77, byte}}, 0);
    table.append(BeaconFrame(f), QStringLiteral("2017-06-30 12:00:00"));
}

const QDateTime Wall(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc());

} // namespace

class TestAlarmModel : public QObject
{
    Q_OBJECT

private slots:
    void oneField_data()
    {
        QTest::addColumn<FieldLimits>("limits");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<int>("crossings");
        QTest::addColumn<int>("severity"); // the worst since it rose
        // Today's files: every crossing of the yellow bound is a rise, but one alarm
        // counts them all while it waits for someone.
        QTest::newRow("hovering at yellow, no deadband")
            << volts(1, 0) << QList<double> {8.1, 7.9, 8.1, 7.9, 8.1} << "R1 C2 R3 C4 R5" << 3
            << int(LimitState::Caution);
        QTest::newRow("hovering at red, with a deadband")
            << volts(1, 0.2) << QList<double> {8.9, 9.1, 8.95, 9.05, 8.98, 9.02, 8.5, 7.0}
            << "R1 W2 C8" << 1 << int(LimitState::Alarm);
        // Red at once, then eased to yellow and back: red again is no news.
        QTest::newRow("red, eased, red again") << volts(1, 0) << QList<double> {9.5, 8.5, 9.5, 7.0}
                                               << "R1 C4" << 1 << int(LimitState::Alarm);
        QTest::newRow("spikes shorter than after=3")
            << volts(3, 0) << QList<double> {7, 9.5, 7, 9.5, 9.5, 7, 9.5, 9.5, 9.5, 7} << "R9 C10"
            << 1 << int(LimitState::Alarm);
        QTest::newRow("yellow then red count apart")
            << volts(2, 0) << QList<double> {8.5, 9.5, 8.5, 9.5, 9.5} << "R2 W5" << 1
            << int(LimitState::Alarm);
        QTest::newRow("drifting up and down")
            << volts(2, 0.5)
            << QList<double> {7.5, 7.9, 8.1, 8.3, 8.6, 9.1, 9.3, 8.9, 8.6, 8.2, 7.6, 7.4}
            << "R4 W7 C12" << 1 << int(LimitState::Alarm);
        QTest::newRow("the low side")
            << volts(1, 0.1) << QList<double> {0.95, -0.1, 0.05, 1.05, 1.2} << "R1 W2 C5" << 1
            << int(LimitState::Alarm);
        FieldLimits redOnly;
        redOnly.redHigh = 9.0;
        QTest::newRow("red bound alone") << redOnly << QList<double> {8.5, 9.5, 9.5, 8.5} << "R2 C4"
                                         << 1 << int(LimitState::Alarm);
        QTest::newRow("equal to a bound is inside")
            << volts(1, 0) << QList<double> {8.0, 1.0, 8.0} << "" << 0 << int(LimitState::Normal);
    }
    void oneField()
    {
        QFETCH(FieldLimits, limits);
        QFETCH(QList<double>, values);
        QFETCH(QString, changes);
        QFETCH(int, crossings);
        QFETCH(int, severity);
        FieldAlarm alarm;
        QCOMPARE(::changes(limits, values, alarm), changes);
        QCOMPARE(alarm.crossings(), std::uint64_t(crossings));
        QCOMPARE(int(alarm.severity()), severity);
        // Nobody acknowledged it: listed whatever the value does now.
        QCOMPARE(alarm.isShown(), crossings > 0);
    }

    // Latched until acknowledged; gone once acknowledged and cleared, in either order; back
    // in front of someone when it gets worse than what they acknowledged.
    void acknowledging()
    {
        FieldAlarm a(1, volts(1, 0));
        a.step(8.5, 1, 0);
        a.acknowledge();
        QVERIFY(a.isShown() && a.isAcknowledged());
        QCOMPARE(a.step(9.5, 2, 0), AlarmChange::Worsened);
        QVERIFY(!a.isAcknowledged());
        a.acknowledge();
        QCOMPARE(a.step(5, 3, 0), AlarmChange::Cleared);
        QVERIFY(!a.isShown());

        // Cleared first, acknowledged after.
        QCOMPARE(a.step(8.5, 4, 0), AlarmChange::Rose);
        QCOMPARE(a.firstFrame(), 4u);
        QCOMPARE(a.crossings(), 1u);
        a.step(5, 5, 0);
        QVERIFY(a.isShown());
        QCOMPARE(a.lastFrame(), 4u);
        a.acknowledge();
        QVERIFY(!a.isShown());
    }

    // Over a load, as frames arrive: the same changes whether the load comes at once or in
    // pieces, in frame order across fields, with the frames' own times.
    void overALoad()
    {
        LimitTable limits;
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        limits.fields[6]->riseAfter = 2;
        const QList<int> comms {25, 35, 35, 25, 45, 45, 45, 15, 25};
        FrameTable whole;
        appendComms(whole, comms);
        AlarmModel atOnce;
        atOnce.setLimits(limits);
        const auto all = atOnce.examine(whole);

        FrameTable growing;
        AlarmModel live;
        live.setLimits(limits);
        std::vector<AlarmEvent> pieces;
        for (const int c : comms) {
            appendComms(growing, {c});
            for (const AlarmEvent &e : live.examine(growing))
                pieces.push_back(e);
        }
        QCOMPARE(pieces.size(), all.size());
        QList<QPair<int, int>> got; // frame, change
        for (std::size_t i = 0; i < all.size(); ++i) {
            QCOMPARE(pieces[i].frame, all[i].frame);
            QCOMPARE(pieces[i].change, all[i].change);
            got.append({int(all[i].frame), int(all[i].change)});
        }
        // Yellow in 3, cleared in 4, red at once in 6 (the same alarm: nobody acknowledged
        // it), eased to yellow in 8, cleared in 9.
        const QList<QPair<int, int>> expected {{3, int(AlarmChange::Rose)},
                                               {4, int(AlarmChange::Cleared)},
                                               {6, int(AlarmChange::Rose)},
                                               {9, int(AlarmChange::Cleared)}};
        QCOMPARE(got, expected);
        QCOMPARE(all[0].obcSeconds, ObcStart + 3);
        const FieldAlarm *a = live.alarmOf(6);
        QVERIFY(a && a->isShown());
        QCOMPARE(a->crossings(), 2u);
        QCOMPARE(a->severity(), LimitState::Alarm);
        QCOMPARE(a->firstSeconds(), ObcStart + 3);
        QCOMPARE(a->lastSeconds(), ObcStart + 8);
        QCOMPARE(a->value(), 25.0);
        // A new load forgets them.
        live.examine(FrameTable());
        QVERIFY(live.shown().empty());
    }

    // The banner's count: shown, not acknowledged, not shelved; shelving for a while ends
    // by the clock, until Connect by the next connection.
    void shelving()
    {
        LimitTable limits;
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        FrameTable table;
        appendComms(table, {35});
        AlarmModel model;
        model.setLimits(limits);
        model.examine(table);
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(model.waiting(now).size(), 1u);
        model.shelve(6, now.addSecs(600));
        QVERIFY(model.waiting(now).empty());
        QCOMPARE(model.shown().size(), 1u); // still listed
        QCOMPARE(model.waiting(now.addSecs(601)).size(), 1u);
        model.shelveUntilConnect(6);
        QVERIFY(model.waiting(now.addDays(1)).empty());
        model.connected();
        QCOMPARE(model.waiting(now).size(), 1u);
        model.acknowledgeAll();
        QVERIFY(model.waiting(now).empty());
        QCOMPARE(model.shown().size(), 1u); // its condition has not cleared
    }

    // A field hovering at its yellow bound through a burst of 1,000 frames a second for 7 s,
    // looked at 100 times a second as the window does: a handful of notices, each replacing
    // the last, the latest news sent when the gap is over.
    void aBurstIsAHandfulOfNotices()
    {
        LimitTable limits;
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        AlarmModel model;
        model.setLimits(limits);
        AlarmNotices notices(QLocale::c());
        FrameTable table;
        std::vector<AlarmNotices::Notice> sent;
        for (std::int64_t ms = 0; ms <= 7000; ms += 10) {
            for (int i = 0; i < 10; ++i)
                appendComms(table, {table.count() % 2 ? 25 : 35});
            model.examine(table);
            for (auto &n : notices.update(model, Wall, ms))
                sent.push_back(n);
        }
        // At once, and 5 s later.
        QCOMPARE(sent.size(), 2u);
        for (const auto &n : sent) {
            QCOMPARE(n.key, 6);
            QVERIFY(!n.close && !n.critical);
            QCOMPARE(n.summary, QStringLiteral("Caution: COMMS Temp"));
        }
        // The count held back since the last one goes once its gap is over.
        const auto wake = notices.wakeAt();
        QCOMPARE(wake.value_or(0), 10000);
        const auto last = notices.update(model, Wall, *wake);
        QCOMPARE(last.size(), 1u);
        // 7,010 frames, every other one beyond the bound.
        QCOMPARE(model.alarmOf(6)->crossings(), 3505u);
        QVERIFY2(last[0].body.contains("crossed 3505 times since frame 1"),
                 qPrintable(last[0].body));
        QVERIFY(!notices.wakeAt());
    }

    // Many fields at once are one notice for all; acknowledged, they leave the desktop.
    void manyFieldsAreOneNotice()
    {
        LimitTable limits;
        for (const int field : {6, 9, 10, 11, 16}) {
            limits.fields[static_cast<std::size_t>(field)] = FieldLimits {};
            limits.fields[static_cast<std::size_t>(field)]->redHigh = -1e9; // always beyond
        }
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        AlarmModel model;
        model.setLimits(limits);
        AlarmNotices notices(QLocale::c());
        FrameTable table;
        appendBytes(table, 35); // COMMS Temp yellow, the others red
        model.examine(table);
        auto sent = notices.update(model, Wall, 0);
        QCOMPARE(sent.size(), 1u);
        QCOMPARE(sent[0].key, int(AlarmNotices::AllFields));
        QCOMPARE(sent[0].summary, QStringLiteral("5 fields in alarm"));
        QVERIFY(sent[0].critical);
        QCOMPARE(sent[0].body.count('\n'), 4);

        // Three left: the notice for all goes, one for each comes, gap or not.
        model.acknowledge(9);
        model.acknowledge(10);
        sent = notices.update(model, Wall, 100);
        QCOMPARE(sent.size(), 4u);
        QVERIFY(sent[0].close && sent[0].key == AlarmNotices::AllFields);
        QCOMPARE(sent[1].key, 6);
        QVERIFY(!sent[1].critical); // yellow: not kept on screen
        QVERIFY(sent[2].critical);

        model.acknowledgeAll();
        sent = notices.update(model, Wall, 200);
        QCOMPARE(sent.size(), 3u);
        QVERIFY(std::all_of(sent.begin(), sent.end(), [](const auto &n) { return n.close; }));
        QVERIFY(notices.update(model, Wall, 300).empty());
    }

    // The banner: the newest waiting alarm whole, the worst colour of all waiting, the count;
    // empty once all are acknowledged.
    void banner()
    {
        LimitTable limits;
        limits.fields[6] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        limits.fields[16] = FieldLimits {10.0, 20.0, 30.0, 40.0};
        AlarmModel model;
        model.setLimits(limits);
        FrameTable table;
        table.append(BeaconFrame(frameWith({{32, 45}, {77, 25}}, 0)), QString());
        table.append(BeaconFrame(frameWith({{32, 45}, {77, 35}}, 0)), QString());
        model.examine(table);
        AlarmBannerView view = alarmBanner(model, Wall, QLocale::c());
        QCOMPARE(view.waiting, 2);
        QCOMPARE(view.severity, LimitState::Alarm); // COMMS Temp is red, the newest yellow
        QCOMPARE(view.newestField, 16);
        QVERIFY2(view.text.startsWith("Caution: INMS Temp 35"), qPrintable(view.text));
        QVERIFY2(view.text.endsWith("above yellow high 30 C (frame 2)"), qPrintable(view.text));
        model.acknowledge(view.newestField);
        view = alarmBanner(model, Wall, QLocale::c());
        QCOMPARE(view.newestField, 6);
        model.acknowledgeAll();
        QVERIFY(alarmBanner(model, Wall, QLocale::c()).text.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAlarmModel)
#include "tst_alarmmodel.moc"
