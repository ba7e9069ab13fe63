#include "alarmlist.h"
#include "fieldlimits.h"
#include "testlogs.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// COMMS Temp as given (one byte at 32) and the Battery Voltage's raw count (22, 23).
void append(FrameTable &table, std::uint8_t comms, std::uint16_t battery)
{
    const Frame f = frameWith({{22, static_cast<std::uint8_t>(battery >> 8)},
                               {23, static_cast<std::uint8_t>(battery)},
                               {32, comms}},
                              0);
    table.append(BeaconFrame(f), QString());
}

QStringList fieldsShown(const AlarmListTable &list)
{
    QStringList out;
    for (int r = 0; r < list.rowCount(); ++r)
        out << list.index(r, AlarmListTable::Field).data().toString();
    return out;
}

} // namespace

// The alarm list: a row per field, placed by its first rise, held still while the operator
// is on it, filtered by field and severity.
class TestAlarmList : public QObject
{
    Q_OBJECT

    LimitTable m_limits
        = parseLimits("COMMS Temp = 10, 20, 30, 40\nBattery Voltage = , , 8.2, 9.0\n");

private slots:
    void aRowPerFieldInTheOrderTheyRose()
    {
        AlarmModel model;
        model.setLimits(m_limits);
        FrameTable table;
        AlarmListTable list(QLocale::c());
        append(table, 45, 900); // COMMS Temp red
        append(table, 25, 900);
        append(table, 45, 1012); // again, and Battery Voltage red
        model.examine(table);
        list.update(model, QDateTime::currentDateTimeUtc());
        QCOMPARE(fieldsShown(list), QStringList({"COMMS Temp", "Battery Voltage"}));
        auto cell = [&list](int row, int column) {
            return list.index(row, column).data().toString();
        };
        QCOMPARE(cell(0, AlarmListTable::Severity), QStringLiteral("red"));
        QCOMPARE(cell(0, AlarmListTable::Count), QStringLiteral("2"));
        QVERIFY2(cell(0, AlarmListTable::First).startsWith("frame 1 "), qPrintable(cell(0, 4)));
        QVERIFY2(cell(0, AlarmListTable::Last).startsWith("frame 3 "), qPrintable(cell(0, 5)));
        QVERIFY2(cell(0, AlarmListTable::Bound).contains("above red high 40"),
                 qPrintable(cell(0, 3)));
        QCOMPARE(cell(0, AlarmListTable::Acknowledged), QStringLiteral("no"));

        // Its value coming back changes its row, not its place; acknowledged and back within
        // limits, it goes.
        append(table, 25, 1012);
        model.examine(table);
        list.update(model, QDateTime::currentDateTimeUtc());
        QCOMPARE(fieldsShown(list), QStringList({"COMMS Temp", "Battery Voltage"}));
        QCOMPARE(cell(0, AlarmListTable::Bound), QStringLiteral("back within limits"));
        model.acknowledge(6);
        model.shelveUntilConnect(list.fieldAt(1));
        list.update(model, QDateTime::currentDateTimeUtc());
        QCOMPARE(fieldsShown(list), QStringList({"Battery Voltage"}));
        QCOMPARE(cell(0, AlarmListTable::Shelved), QStringLiteral("yes"));
    }

    // Held, rows neither come nor go nor move: the news goes into them in place and what is
    // new waits, counted, until the hold ends.
    void heldRowsStayPut()
    {
        AlarmModel model;
        model.setLimits(m_limits);
        FrameTable table;
        AlarmListTable list(QLocale::c());
        append(table, 45, 900);
        model.examine(table);
        list.update(model, QDateTime::currentDateTimeUtc());
        list.setHeld(true);
        QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        append(table, 46, 1012);
        append(table, 47, 1012);
        model.examine(table);
        list.update(model, QDateTime::currentDateTimeUtc());
        QCOMPARE(fieldsShown(list), QStringList({"COMMS Temp"}));
        QCOMPARE(list.waitingRows(), 1);
        QCOMPARE(resets.size(), 0);
        QVERIFY(!changed.isEmpty());
        QVERIFY(list.index(0, AlarmListTable::Value).data().toString().startsWith("47"));
        // Back within limits and acknowledged, it is gone, but not from under the pointer.
        append(table, 25, 1012);
        model.examine(table);
        model.acknowledge(6);
        list.update(model, QDateTime::currentDateTimeUtc());
        QCOMPARE(fieldsShown(list), QStringList({"COMMS Temp"}));
        QCOMPARE(list.index(0, AlarmListTable::Acknowledged).data().toString(),
                 QStringLiteral("yes"));
        list.setHeld(false);
        QCOMPARE(fieldsShown(list), QStringList({"Battery Voltage"}));
        QCOMPARE(list.waitingRows(), 0);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("severity"); // -1: any
        QTest::addColumn<QStringList>("shown");
        // Both rose in one frame: in the grid's order.
        QTest::newRow("all") << QString() << -1 << QStringList({"Battery Voltage", "COMMS Temp"});
        QTest::newRow("part of a name, any case")
            << "batt" << -1 << QStringList({"Battery Voltage"});
        QTest::newRow("yellow only")
            << QString() << int(LimitState::Caution) << QStringList({"COMMS Temp"});
        QTest::newRow("red only") << QString() << int(LimitState::Alarm)
                                  << QStringList({"Battery Voltage"});
        QTest::newRow("nothing matches") << "comms" << int(LimitState::Alarm) << QStringList();
    }
    void filters()
    {
        QFETCH(QString, field);
        QFETCH(int, severity);
        QFETCH(QStringList, shown);
        AlarmModel model;
        model.setLimits(m_limits);
        FrameTable table;
        append(table, 35, 1012); // COMMS Temp yellow, Battery Voltage red
        model.examine(table);
        AlarmListTable list(QLocale::c());
        list.update(model, QDateTime::currentDateTimeUtc());
        list.setFilter(
            field, severity < 0 ? std::nullopt : std::optional(static_cast<LimitState>(severity)));
        QCOMPARE(fieldsShown(list), shown);
    }
};

QTEST_GUILESS_MAIN(TestAlarmList)
#include "tst_alarmlist.moc"
