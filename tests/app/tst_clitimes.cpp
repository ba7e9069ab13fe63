/*
 * Checks the time ranges in three steps: how a single time text becomes a UTC moment, how the two
 * ends of a range are compared, and which frames an archive export then selects. The first works
 * on parseCommandLine() alone; the second repeats its refusals with the real program. The last
 * builds a small log with known on-board seconds, imports it into an archive and exports ranges
 * from it, so the import has to succeed before the queries mean anything.
 */
#include "cli.h"
#include "clifixture.h"
#include "testlogs.h"

#include <QFile>
#include <QTest>

// On-board time ranges on the command line: how --from, --to and --before read a time,
// and what a range gives an archive export.
class TestCliTimes : public QObject, protected CliFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // --from and --to as UTC: an offset is taken off, none means UTC whatever the local zone
    // (CTest runs this also under Europe/Berlin), and what cannot be read is refused.
    void utcMoments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("utc"); // invalid: a usage error
        // Builds the expected moment in UTC, with seconds and milliseconds 0 when left out, so a
        // row shows just the parts that matter to it.
        auto at = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
        };
        // A default-constructed QDateTime is invalid. That marks the rows in which the text has to
        // be refused, and utcMoments() tests for it first.
        const QDateTime refused;
        QTest::newRow("no offset") << "2024-01-01T16:28:39" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("space for T") << "2024-01-01 16:28:39" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("Z") << "2024-01-01T16:28:39Z" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("z") << "2024-01-01T16:28:39z" << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("+01:00") << "2024-01-01T15:00:00+01:00" << at(2024, 1, 1, 14, 0);
        // Taking off a negative offset adds to the clock: 15:00 minus -5 hours is 20:00. This row
        // also leaves out the colon.
        QTest::newRow("-0500") << "2024-01-01T15:00:00-0500" << at(2024, 1, 1, 20, 0);
        QTest::newRow("+01") << "2024-01-01T15:00:00+01" << at(2024, 1, 1, 14, 0);
        QTest::newRow("+05:30") << "2024-01-01T15:00:00+05:30" << at(2024, 1, 1, 9, 30);
        QTest::newRow("-00:00") << "2024-01-01T15:00:00-00:00" << at(2024, 1, 1, 15, 0);
        QTest::newRow("into the year before")
            << "2024-01-01T00:30:00+01:00" << at(2023, 12, 31, 23, 30);
        // 23:00 plus two hours is 01:00 the next day, and in 2024 the day after 29 February is 1
        // March.
        QTest::newRow("past a leap day") << "2024-02-29T23:00:00-02:00" << at(2024, 3, 1, 1, 0);
        // Clocks in Berlin go from 02:00 to 03:00 on this night. Read as local time, 02:30 would
        // not exist and be moved; read as UTC it is an ordinary time.
        QTest::newRow("an hour Berlin skips") << "2024-03-31T02:30:00" << at(2024, 3, 31, 2, 30);
        QTest::newRow("an hour Berlin has twice")
            << "2024-10-27T02:30:00" << at(2024, 10, 27, 2, 30);
        QTest::newRow("without seconds") << "2024-01-01T16:28+02:00" << at(2024, 1, 1, 14, 28);
        QTest::newRow("milliseconds")
            << "2024-01-01T16:28:39.250Z" << at(2024, 1, 1, 16, 28, 39, 250);
        QTest::newRow("a date") << "2024-01-01" << at(2024, 1, 1, 0, 0);
        QTest::newRow("spaces around") << " 2024-01-01T16:28:39Z " << at(2024, 1, 1, 16, 28, 39);
        QTest::newRow("month 13") << "2024-13-01T00:00:00" << refused;
        QTest::newRow("hour 25") << "2024-01-01T25:00:00" << refused;
        QTest::newRow("29 February 2023") << "2023-02-29T00:00:00" << refused;
        QTest::newRow("a word") << "yesterday" << refused;
        QTest::newRow("offset +25:00") << "2024-01-01T15:00:00+25:00" << refused;
        QTest::newRow("offset minute 60") << "2024-01-01T15:00:00+01:60" << refused;
        QTest::newRow("offset of one digit") << "2024-01-01T15:00:00+1" << refused;
        QTest::newRow("zone name") << "2024-01-01T15:00:00 CET" << refused;
        QTest::newRow("Z twice") << "2024-01-01T15:00:00ZZ" << refused;
        QTest::newRow("offset on a date") << "2024-01-01+01:00" << refused;
        QTest::newRow("empty") << "" << refused;
    }
    void utcMoments()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, utc);
        // The text is joined to the option with "=", so texts with spaces around them or none at
        // all still arrive as the value and cannot be taken for another argument.
        for (const QString option : {"--from=", "--to="}) {
            const CommandLine cl = parseCommandLine(
                {"corvex-decoder", "--archive", "x.db", "--jsonl", "-", option + text});
            if (!utc.isValid()) {
                QVERIFY(cl.mode == CommandLine::Mode::Usage);
                // chopped(1) drops the "=", so the message has to begin with the very option that
                // was given: "--from needs a time" or "--to needs a time".
                QVERIFY2(cl.error.startsWith(option.chopped(1) + " needs a time"),
                         qPrintable(cl.error));
                continue;
            }
            QVERIFY2(cl.mode == CommandLine::Mode::ArchiveExport, qPrintable(cl.error));
            const auto &moment = option == "--from=" ? cl.from : cl.to;
            QVERIFY(moment);
            // Equality of two QDateTimes is about the moment alone, so a local time for the same
            // instant would pass the next line. The time specification is therefore checked on its
            // own.
            QCOMPARE(moment->timeSpec(), Qt::UTC);
            QCOMPARE(*moment, utc);
        }
    }

    // Compared as moments, not as the texts typed.
    void timeRangeOrder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("refused");
        QTest::newRow("in order") << "2024-01-01T00:00:00"
                                  << "2024-01-02T00:00:00" << false;
        // 13:00 at +01:00 is 12:00 UTC, the same as the start. A range of one moment is accepted,
        // because its start is not later than its end.
        QTest::newRow("one moment") << "2024-01-01T12:00:00Z"
                                    << "2024-01-01T13:00:00+01:00" << false;
        QTest::newRow("reversed") << "2024-01-02T00:00:00"
                                  << "2024-01-01T00:00:00" << true;
        // 15:30 at +02:00 is 13:30 UTC and so before 15:00. The next row is the opposite: 12:00 at
        // -01:00 is 13:00 UTC, after 12:30, and is refused although its text sorts first.
        QTest::newRow("later text, earlier moment") << "2024-01-01T15:30:00+02:00"
                                                    << "2024-01-01T15:00:00Z" << false;
        QTest::newRow("earlier text, later moment") << "2024-01-01T12:00:00-01:00"
                                                    << "2024-01-01T12:30:00Z" << true;
    }
    void timeRangeOrder()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, refused);
        // The order is checked with an output asked for and without one, so a reversed range is
        // refused in both cases.
        for (const QStringList &rest : {QStringList {"--jsonl", "-"}, QStringList {}}) {
            const CommandLine cl = parseCommandLine(
                QStringList {"corvex-decoder", "--archive", "x.db", "--from", from, "--to", to}
                + rest);
            QCOMPARE(cl.mode == CommandLine::Mode::Usage, refused);
            if (refused)
                QVERIFY2(cl.error.contains("is later than --to"), qPrintable(cl.error));
        }
        if (refused) {
            const auto r = run({"--archive", m_dir.filePath("none.db"), "--jsonl", "-", "--from",
                                from, "--to", to});
            QCOMPARE(r.status, 2);
            QVERIFY2(r.err.contains("is later than --to"), qPrintable(r.err));
            // No archive appears under the name given: the range is refused before the database is
            // made.
            QVERIFY(!QFile::exists(m_dir.filePath("none.db")));
        }
    }

    // Back-to-back exports with an end that is not included never repeat a frame at their
    // boundary and leave none out; --to includes its end.
    void backToBackRangesShareNoFrame()
    {
        Bytes log = rxBlock("2024-01-01 16:28:39");
        // On-board seconds 599 to 601 (2000-01-01 00:09:59 to 00:10:01), a frame each.
        for (const int s : {599, 600, 601})
            log = concat({log,
                          beaconBlock(frameWith({{17, std::uint8_t(s & 0xff)},
                                                 {18, std::uint8_t(s >> 8)},
                                                 {19, 0},
                                                 {20, 0}}))});
        QVERIFY(writeFile(m_dir.filePath("ranges.kss"), log));
        const QString db = m_dir.filePath("ranges.db");
        QCOMPARE(run({"--archive", db, "--station", "GS1", m_dir.filePath("ranges.kss")}).status,
                 0);
        // Exports one range and keeps the fourth column, the on-board time. mid(1) drops the
        // header, so a range without frames gives an empty list.
        auto times = [&](const QStringList &range) {
            const auto r = run(QStringList {"--archive", db, "--data-csv", "-"} + range);
            QStringList out;
            for (const QString &line : r.out.split("\r\n", Qt::SkipEmptyParts).mid(1))
                out << line.section(',', 3, 3);
            return out;
        };
        const QStringList first
            = times({"--from", "2000-01-01T00:09:00", "--before", "2000-01-01T00:10:00Z"});
        // Starts at the moment where the first range ended. The frame of 00:10:00 lands here and
        // not there, so --from includes its own moment and --before does not.
        const QStringList second
            = times({"--from", "2000-01-01T00:10:00", "--before", "2000-01-01T00:11:00"});
        QCOMPARE(first, QStringList {"2000-01-01T00:09:59Z"});
        QCOMPARE(second, (QStringList {"2000-01-01T00:10:00Z", "2000-01-01T00:10:01Z"}));
        QCOMPARE(times({"--from", "2000-01-01T00:09:00", "--to", "2000-01-01T00:10:00"}),
                 (QStringList {"2000-01-01T00:09:59Z", "2000-01-01T00:10:00Z"}));
        // Within a second: the frame of 00:10:00 is before 00:10:00.5.
        QCOMPARE(times({"--before", "2000-01-01T00:10:00.5"}),
                 (QStringList {"2000-01-01T00:09:59Z", "2000-01-01T00:10:00Z"}));
        // Both dates can be read and are in order, so the refusal is about the pair: a range takes
        // one kind of end, included or not included.
        const auto both = run(
            {"--archive", db, "--jsonl", "-", "--to", "2000-01-01", "--before", "2000-01-02"});
        QCOMPARE(both.status, 2);
        QVERIFY2(both.err.contains("--to and --before"), qPrintable(both.err));
    }
};

QTEST_GUILESS_MAIN(TestCliTimes)
#include "tst_clitimes.moc"
