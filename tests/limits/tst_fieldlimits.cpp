/*
 * Checks how the text of a limits file becomes a table of optional bounds per field, and how a
 * value is then judged against those bounds. Text goes through parseLimits, or through loadLimits
 * when it comes from a path, and the resulting LimitTable is handed to checkField and limitState;
 * parseNamedLimits reads a named section of the same text for another satellite. A line that
 * cannot be read leaves a message in problems and no limits, while the lines around it still
 * count. Qt Test runs a test once per row of its _data function, and the tests share no state, so
 * their order does not matter.
 */
#include "fieldlimits.h"
#include "namedlimits.h"

#include <QTemporaryDir>
#include <QTest>

// The state column of classify_data stores LimitState in Qt's type-erased test data, which needs
// it known as a metatype.
Q_DECLARE_METATYPE(LimitState)

class TestFieldLimits : public QObject
{
    Q_OBJECT

private slots:
    // field -1: the line is skipped and named; otherwise the field and its bounds (NaN for
    // an empty bound).
    void parse_data()
    {
        // parse() fetches these columns by name and type, so a rename or a change of type has to
        // be made in both places.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("field");
        QTest::addColumn<QList<double>>("bounds");
        QTest::addColumn<QString>("problem");
        // A list of double has no way to say "absent", so NaN marks it. NaN equals nothing, itself
        // included, which is why parse() asks qIsNaN first.
        const double e = qQNaN();
        QTest::newRow("caption, one empty") << QByteArray("Battery Voltage = 6.5, 7.0, , 8.4") << 1
                                            << QList<double> {6.5, 7.0, e, 8.4} << QString();
        QTest::newRow("index") << QByteArray("215=,,30,40") << 215 << QList<double> {e, e, 30, 40}
                               << QString();
        QTest::newRow("caption in any case, comment after")
            << QByteArray("  battery TEMP =-10,-5,45,60 # in the sun") << 8
            << QList<double> {-10, -5, 45, 60} << QString();
        // Bounds may repeat but not fall, so the order check has to let equal neighbours through.
        QTest::newRow("equal bounds")
            << QByteArray("Pitch = 1, 1, 1, 1") << 101 << QList<double> {1, 1, 1, 1} << QString();
        QTest::newRow("unknown caption") << QByteArray("Fuel = 1,2,3,4") << -1 << QList<double> {}
                                         << "no field is called \"Fuel\"";
        QTest::newRow("index without a field")
            << QByteArray("50 = 1,2,3,4") << -1 << QList<double> {} << "no field has the index 50";
        // A caption shared by two fields is refused rather than given to the first match; only the
        // index can tell such fields apart.
        QTest::newRow("caption of two fields") << QByteArray("raw INS Temp value = 1,2,3,4") << -1
                                               << QList<double> {} << "2 fields are called";
        QTest::newRow("three bounds")
            << QByteArray("1 = 1,2,3") << -1 << QList<double> {} << "needs four bounds";
        QTest::newRow("not a number")
            << QByteArray("1 = 1,2,x,4") << -1 << QList<double> {} << "\"x\" is not a number";
        // The comma separates bounds, so 6,5 is read as two of them and the line holds five: 6, 5,
        // 7, 8, 9. The extra plain number gets the message about bounds, not the one about unknown
        // items.
        QTest::newRow("decimal comma")
            << QByteArray("1 = 6,5, 7, 8, 9") << -1 << QList<double> {} << "needs four bounds";
        // Qt's own number conversion accepts "inf", so a successful conversion is not enough for a
        // bound to be taken.
        QTest::newRow("not finite")
            << QByteArray("1 = inf,,,") << -1 << QList<double> {} << "not a number";
        // The count is right here, four places, but all are blank; a line that sets nothing is
        // reported instead of being stored as empty limits.
        QTest::newRow("no bound") << QByteArray("1 = , , , ") << -1 << QList<double> {}
                                  << "no bound given";
        // 7 followed by 6.5 is the fall; the empty third place does not excuse it.
        QTest::newRow("decreasing")
            << QByteArray("1 = 7, 6.5, , 8.4") << -1 << QList<double> {} << "must not decrease";
        QTest::newRow("no equals sign")
            << QByteArray("Battery Voltage 6.5") << -1 << QList<double> {} << "expected FIELD =";
    }
    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, field);
        QFETCH(QList<double>, bounds);
        QFETCH(QString, problem);
        // Between a comment, a blank line and a good line, so line numbers show.
        const LimitTable t = parseLimits("# limits\r\n\r\n" + line + "\r\nEPS Temp = , , 50, \n");
        // EPS Temp is field 7 and stands on the line after the tested one, so this shows in every
        // row that reading went on. The check comes before the dereference below, which needs a
        // value.
        QVERIFY(t.fields[7].has_value());
        QCOMPARE(*t.fields[7]->yellowHigh, 50.0);
        if (field < 0) {
            // Exactly one problem also proves that the comment, the blank line and the carriage
            // returns raise none.
            QCOMPARE(t.problems.size(), 1);
            QVERIFY2(t.problems[0].startsWith("limits.ini line 3: "), qPrintable(t.problems[0]));
            QVERIFY2(t.problems[0].contains(problem), qPrintable(t.problems[0]));
            // The one field with limits is EPS Temp, so a refused line leaves no half-read bounds
            // on any field.
            QCOMPARE(std::count_if(t.fields.begin(), t.fields.end(),
                                   [](const auto &f) { return f.has_value(); }),
                     1);
            return;
        }
        QVERIFY2(t.problems.isEmpty(), qPrintable(t.problems.join('\n')));
        const auto &limits = t.fields[static_cast<std::size_t>(field)];
        QVERIFY(limits.has_value());
        // The order matches the four places on the line, so index i means the same bound in got
        // and in bounds.
        const std::optional<double> got[]
            = {limits->redLow, limits->yellowLow, limits->yellowHigh, limits->redHigh};
        for (int i = 0; i < 4; ++i) {
            // An absent bound must be an empty optional, not a zero or a NaN held as a value. In
            // the other branch value_or turns a missing bound into NaN, which fails the comparison
            // instead of dereferencing nothing.
            if (qIsNaN(bounds[i]))
                QVERIFY(!got[i]);
            else
                QCOMPARE(got[i].value_or(qQNaN()), bounds[i]);
        }
    }

    // What follows the bounds shapes the field's alarm; a file without it keeps today's
    // alarms (one sample, no deadband). after 0: -1, the line skipped with problem.
    void alarmItems_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("after");
        QTest::addColumn<double>("deadband");
        QTest::addColumn<QString>("problem");
        QTest::newRow("none") << QByteArray("1 = 6, 7, 8, 9") << 1 << 0.0 << QString();
        QTest::newRow("both, any case and spacing")
            << QByteArray("1 = 6, 7, 8, 9, After = 3 ,deadband=0.25") << 3 << 0.25 << QString();
        // Splitting at commas gives "", "", "8", "" and then the item: empty bounds still hold
        // their places, and what comes fifth is no bound. With no after= on the line the count
        // stays at 1.
        QTest::newRow("deadband alone, empty bounds")
            << QByteArray("1 = ,,8,, deadband=0.1") << 1 << 0.1 << QString();
        QTest::newRow("after zero")
            << QByteArray("1 = 6,7,8,9, after=0") << -1 << 0.0 << "after= needs a whole number";
        // 2.5 is refused, not cut down to 2.
        QTest::newRow("after a fraction")
            << QByteArray("1 = 6,7,8,9, after=2.5") << -1 << 0.0 << "after= needs a whole number";
        QTest::newRow("negative deadband") << QByteArray("1 = 6,7,8,9, deadband=-1") << -1 << 0.0
                                           << "deadband= needs a number from 0";
        QTest::newRow("unknown item")
            << QByteArray("1 = 6,7,8,9, hold=3") << -1 << 0.0 << "neither after=N nor deadband=D";
        // Items count only after all four bounds. Here after=3 sits in the third place, so the
        // complaint is about the bounds although the item itself is well formed.
        QTest::newRow("item among the bounds")
            << QByteArray("1 = 6,7,after=3,8,9") << -1 << 0.0 << "needs four bounds";
    }
    void alarmItems()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, after);
        QFETCH(double, deadband);
        QFETCH(QString, problem);
        const LimitTable t = parseLimits(line);
        if (after < 0) {
            // One bad item costs the whole line: the bounds 6,7,8,9 before it are good, yet the
            // field gets no limits.
            QVERIFY(!t.fields[1]);
            QCOMPARE(t.problems.size(), 1);
            QVERIFY2(t.problems[0].contains(problem), qPrintable(t.problems[0]));
            return;
        }
        QVERIFY2(t.problems.isEmpty(), qPrintable(t.problems.join('\n')));
        QCOMPARE(t.fields[1]->riseAfter, after);
        QCOMPARE(t.fields[1]->deadband, deadband);
    }

    // The example the package installs is read whole, its alarm items too.
    void theSampleReadsWhole()
    {
        const LimitTable t
            = loadLimits(qEnvironmentVariable("CORVEX_SOURCE_DIR") + "/samples/limits.ini");
        QVERIFY2(t.problems.isEmpty(), qPrintable(t.problems.join('\n')));
        // An absent file gives an empty table without problems, so the check above would pass on a
        // wrong path; this one would not. It also guards the dereferences that follow.
        QVERIFY(t.fields[1] && t.fields[2]);
        QCOMPARE(t.fields[2]->riseAfter, 3);
        QCOMPARE(t.fields[2]->deadband, 20.0);
    }

    // Another satellite's limits sit in its own section, by its definition's id, and name its
    // fields by their names, captions or places; Corvex reads only the lines before them.
    void sectionsBelongToTheirSatellite()
    {
        const QByteArray ini = "Battery Voltage = 6.5, 7, , 8.4\n"
                               "[kestrel1]\n"
                               "batt_v = , 7.2, ,\n"
                               "Battery Temperature = -5, , ,  # by caption\n"
                               "3 = , , , 1\n"
                               "nope = 1, 2, 3, 4\n"
                               "[ternsat]\n"
                               "bus_v = 3, , , 4.3\n";
        const LimitTable corvex = parseLimits(ini);
        // Neither "nope" nor "bus_v" is reported: lines inside sections are not even checked
        // against Corvex's own fields.
        QCOMPARE(corvex.problems, QStringList());
        QVERIFY(corvex.fields[1] && *corvex.fields[1]->redHigh == 8.4);
        // The place in this vector is the index a line may use. The last field has no caption and
        // is reached as 3.
        const std::vector<NamedField> fields {{"mode", "Mode"},
                                              {"batt_v", "Battery Voltage"},
                                              {"temp", "Battery Temperature"},
                                              {"x", ""}};
        // The id is matched without regard to case, and messages show it as the caller wrote it.
        const NamedLimits k = parseNamedLimits(ini, "limits.ini", "KESTREL1", fields);
        QVERIFY(!k.fields[0]);
        // Battery Voltage is also the caption on the first line, but its red high of 8.4 must not
        // leak into this section's field.
        QVERIFY(k.fields[1] && *k.fields[1]->yellowLow == 7.2 && !k.fields[1]->redHigh);
        QVERIFY(k.fields[2] && *k.fields[2]->redLow == -5);
        QVERIFY(k.fields[3] && *k.fields[3]->redHigh == 1);
        QCOMPARE(
            k.problems,
            QStringList {"limits.ini [KESTREL1] line 6: no field is called \"nope\" (skipped)"});
        QVERIFY(parseNamedLimits(ini, "limits.ini", "ibis3", fields).isEmpty());
    }

    void lastLineForAFieldWins()
    {
        // The index 1 and the caption name the same field. The later line replaces the earlier one
        // whole: red low 1 is gone, not kept beside the new red high 9.
        const LimitTable t = parseLimits("1 = 1,2,3,4\nBattery Voltage = ,,,9\n");
        QVERIFY(!t.fields[1]->redLow && *t.fields[1]->redHigh == 9);
    }

    // Each band edge: equal to a bound is still inside it.
    void classify_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<LimitState>("state");
        QTest::addColumn<QString>("crossed");
        QTest::newRow("inside") << 7.5 << LimitState::Normal << QString();
        QTest::newRow("at yellow low") << 7.0 << LimitState::Normal << QString();
        QTest::newRow("below yellow low") << 6.99 << LimitState::Caution << "below yellow low 7 V";
        // 6.5 is not below red low, but it is below yellow low 7, so the yellow bound is the one
        // named.
        QTest::newRow("at red low") << 6.5 << LimitState::Caution << "below yellow low 7 V";
        QTest::newRow("below red low") << 6.4 << LimitState::Alarm << "below red low 6.5 V";
        QTest::newRow("at yellow high") << 8.2 << LimitState::Normal << QString();
        QTest::newRow("above yellow high")
            << 8.21 << LimitState::Caution << "above yellow high 8.2 V";
        QTest::newRow("at red high") << 8.4 << LimitState::Caution << "above yellow high 8.2 V";
        QTest::newRow("above red high") << 8.5 << LimitState::Alarm << "above red high 8.4 V";
        // A NaN value crosses no bound and gives no text.
        QTest::newRow("not a number") << qQNaN() << LimitState::Normal << QString();
    }
    void classify()
    {
        QFETCH(double, value);
        QFETCH(LimitState, state);
        QFETCH(QString, crossed);
        const LimitTable t = parseLimits("Battery Voltage = 6.5, 7, 8.2, 8.4");
        // The locale is fixed because the text holds formatted numbers; the decimal point in "6.5
        // V" would otherwise follow the machine's settings.
        const LimitCheck c = checkField(t, 1, value, QLocale(QLocale::English));
        QCOMPARE(c.state, state);
        QCOMPARE(c.crossed, crossed);
        QCOMPARE(limitState(*t.fields[1], value), state); // the state alone agrees
    }

    void boundsWithoutTheOtherSide()
    {
        const LimitTable t = parseLimits("Pitch = , , , 10\nRoll = -5, , , \n");
        const QLocale de(QLocale::German);
        QCOMPARE(checkField(t, 101, -1e9, de).state, LimitState::Normal);
        // The text gives the bound that was crossed, 10, and not the value 10.5.
        QCOMPARE(checkField(t, 101, 10.5, de).crossed, QStringLiteral("above red high 10 deg"));
        QCOMPARE(checkField(t, 100, -5.5, de).crossed, QStringLiteral("below red low -5 deg"));
        QCOMPARE(checkField(t, 0, 99, de).state, LimitState::Normal); // no limits
    }

    void files()
    {
        QTemporaryDir dir;
        // Having no limits file is an ordinary case: an empty table and, as the next line checks,
        // no problem. A path that exists but cannot be read as a file is reported.
        QVERIFY(loadLimits(dir.filePath("limits.ini")).isEmpty());
        QVERIFY(loadLimits(dir.filePath("limits.ini")).problems.isEmpty());
        QVERIFY(loadLimits(dir.path()).problems.size() == 1); // a folder, not a file
        QFile f(dir.filePath("mine.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1 = 6.5,7,8.2,8.4\nbad\n");
        // Closing writes out what QFile still buffers; loadLimits opens the file anew by name and
        // could otherwise find it empty.
        f.close();
        const LimitTable t = loadLimits(f.fileName());
        QVERIFY(t.fields[1].has_value());
        QCOMPARE(t.problems.size(), 1);
        // Messages carry the file's own name without its folder, and the good first line is kept.
        QVERIFY(t.problems[0].startsWith("mine.ini line 2: "));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFieldLimits)
#include "tst_fieldlimits.moc"
