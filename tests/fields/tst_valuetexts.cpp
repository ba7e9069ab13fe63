/*
 * Tests how decoded values become the texts and numbers that are shown: the field catalogue, value
 * and date texts for several locales, the signs used in files, and the helpers that prepare chart
 * titles, labels and ranges. Field numbers tie these together, as the catalogue, the text
 * functions and the record's values are all addressed by them. Most tests compare with fixed
 * texts; the number formatter is instead compared with printf over a large range of values.
 */
#include "beacondecoder.h"
#include "fieldcatalogue.h"
#include "telemetryview.h"
#include "trendseries.h"
#include "valuetexts.h"

#include <cstdio>
#include <random>
#include <string>

#include <QTest>

#include <set>

class TestValueTexts : public QObject
{
    Q_OBJECT
private slots:
    void catalogue()
    {
        QCOMPARE(FieldCatalogue.size(), std::size_t(61));
        std::set<int> indices;
        for (const auto &f : FieldCatalogue)
            indices.insert(f.index);
        // A set drops duplicates, so 61 entries here prove the field numbers distinct. It is also
        // sorted, which makes its first and last elements the lowest and highest number.
        QCOMPARE(indices.size(), std::size_t(61));
        QCOMPARE(*indices.begin(), 0);
        QCOMPARE(*indices.rbegin(), 216);
        // Numbers in the gaps and just outside 0 to 216 must give no entry, so callers can test
        // the result before they dereference it.
        QVERIFY(!fieldSpec(32) && !fieldSpec(99) && !fieldSpec(112) && !fieldSpec(217)
                && !fieldSpec(-1));
        QCOMPARE(fieldCaption(*fieldSpec(214)), QStringLiteral("unkown Packet Cnt"));
        QCOMPARE(fieldCaption(*fieldSpec(210)), QStringLiteral("SU_ERR Packet Cnt"));
        // Two fields may share a caption, so a caption cannot serve as a key; the field number
        // can.
        QCOMPARE(fieldCaption(*fieldSpec(12)), fieldCaption(*fieldSpec(13)));
        // No unit label and an empty one are different things.
        QCOMPARE(fieldUnit(*fieldSpec(0)), std::optional<QString>(QString()));
        QCOMPARE(fieldUnit(*fieldSpec(109)), std::optional<QString>());
        QCOMPARE(fieldUnit(*fieldSpec(203)), std::optional<QString>());
        QCOMPARE(fieldUnit(*fieldSpec(202)), std::optional<QString>("W"));
        // Counts whether a label exists, not whether it has text. The sum is 44, which leaves 17
        // of the 61 fields without one.
        int withUnitLabel = 0;
        for (const auto &f : FieldCatalogue)
            withUnitLabel += f.unit.exists ? 1 : 0;
        QCOMPARE(withUnitLabel, 32 + 9 + 3);
    }

    void texts_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("OBC Mode 0") << 0 << 0.0 << "en_US"
                                    << "BOOT";
        QTest::newRow("OBC Mode 2") << 0 << 2.0 << "en_US"
                                    << "SCIENCE";
        // A value that has no word is shown as a plain number instead of an empty text or an
        // error.
        QTest::newRow("OBC Mode 7 falls back") << 0 << 7.0 << "en_US"
                                               << "7";
        QTest::newRow("ADCS Mode 4") << 11 << 4.0 << "en_US"
                                     << "ERR";
        QTest::newRow("Script Status 32") << 17 << 32.0 << "en_US"
                                          << "ERR RECOV";
        QTest::newRow("Script Status 0 has no word") << 17 << 0.0 << "en_US"
                                                     << "0";
        // The value 3 has two bits set. Words belong to whole values, so it is not split into the
        // words for 1 and 2 but falls back to the number.
        QTest::newRow("Script Status two bits") << 17 << 3.0 << "en_US"
                                                << "3";
        QTest::newRow("TLE Status 0") << 26 << 0.0 << "en_US"
                                      << "STOP";
        QTest::newRow("TLE Status 32") << 26 << 32.0 << "en_US"
                                       << "ERR RECOV";
        QTest::newRow("TLE Status 128") << 26 << 128.0 << "en_US"
                                        << "RUN";
        QTest::newRow("Transmit Power 0") << 202 << 0.0 << "en_US"
                                          << "0.5";
        // This 0.5 is a fixed word for the value 0, not a formatted number, so it keeps its point
        // in German as well.
        QTest::newRow("Transmit Power 0, German") << 202 << 0.0 << "de_DE"
                                                  << "0.5";
        QTest::newRow("Transmit Power 3") << 202 << 3.0 << "en_US"
                                          << "INHIBIT";
        QTest::newRow("Radio Mode 0") << 203 << 0.0 << "en_US"
                                      << "SIMPLEX";
        QTest::newRow("Radio Mode 1") << 203 << 1.0 << "en_US"
                                      << "1";
        QTest::newRow("Radio Mode 2") << 203 << 2.0 << "en_US"
                                      << "2";
        QTest::newRow("two decimals") << 1 << 4.04685 << "en_US"
                                      << "4.05";
        QTest::newRow("two decimals, whole") << 3 << 1.0 << "en_US"
                                             << "1.00";
        QTest::newRow("two decimals, German") << 7 << 24.7972 << "de_DE"
                                              << "24,80";
        QTest::newRow("two decimals, no grouping") << 2 << 12345.678 << "en_US"
                                                   << "12345.68";
        QTest::newRow("two decimals, negative") << 8 << -3.333 << "en_US"
                                                << "-3.33";
        // The value 5 gives True, so the text cannot come from a comparison with 1.
        QTest::newRow("Detumbled true") << 9 << 5.0 << "en_US"
                                        << "True";
        QTest::newRow("Tumbling false") << 10 << 0.0 << "en_US"
                                        << "False";
        QTest::newRow("general whole") << 14 << 1234.0 << "en_US"
                                       << "1234";
        QTest::newRow("general negative") << 100 << -3.0 << "en_US"
                                          << "-3";
        QTest::newRow("general half") << 101 << 12.5 << "en_US"
                                      << "12.5";
        QTest::newRow("general fifth") << 106 << -0.2 << "en_US"
                                       << "-0.2";
        QTest::newRow("general fifth, German") << 106 << -0.2 << "de_DE"
                                               << "-0,2";
        QTest::newRow("general, no grouping") << 216 << 65535.0 << "de_DE"
                                              << "65535";
        // The sum is 0.30000000000000004 as a double; at 15 significant digits the tail rounds
        // away and the closing zeros are dropped, which leaves 0.3.
        QTest::newRow("general, 15 digits") << 30 << 0.1 + 0.2 << "en_US"
                                            << "0.3";
        QTest::newRow("hidden field 12") << 12 << 0.0 << "en_US"
                                         << "0";
        // Other scripts: Latin digits with the signs that go with them, no direction marks.
        QTest::newRow("general fifth, Arabic") << 106 << -0.2 << "ar_EG"
                                               << "-0.2";
        QTest::newRow("two decimals, Persian") << 8 << -3.333 << "fa_IR"
                                               << "-3.33";
        QTest::newRow("general whole, Bengali") << 14 << 1234.0 << "bn_BD"
                                                << "1234";
    }
    void texts()
    {
        QFETCH(int, field);
        QFETCH(double, value);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(valueText(field, value, QLocale(locale)), expected);
    }

    // The fast number text must be exactly printf's %.15g, for the values the decode table
    // makes and for arbitrary ones.
    void fastNumbersMatchPrintf()
    {
        std::mt19937_64 rng(42);
        // Compares one value in both forms. generalNumberChars returns a length, which bounds the
        // text taken from the buffer. QFAIL returns from the lambda only, so the loops below go on
        // after a mismatch and later values are still tried.
        auto check = [](double v) {
            char fast[32];
            const auto n = generalNumberChars(v, fast);
            char exact[40];
            std::snprintf(exact, sizeof exact, "%.15g", v);
            // The one difference allowed is minus zero: printf writes -0, while the fast text may
            // be 0. The comparison v == 0 holds for both zeros. The message gives v with 17
            // digits, enough to identify the double exactly.
            if (std::string(fast, n) != std::string(exact)
                && !(v == 0 && std::string(fast, n) == "0"))
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(v, 0, 'g', 17)
                                     .arg(QString::fromLatin1(fast, static_cast<qsizetype>(n)),
                                          QString::fromLatin1(exact))));
        };
        for (const auto &rule : DecodeTable) {
            // The range spans signed and unsigned 16-bit readings together. Steps of 7 give 14044
            // readings for each rule, from -32768 to 65533, with even and odd ones taking turns.
            for (int raw = -32768; raw <= 65535; raw += 7)
                check(scaledValue(rule, raw));
        }
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 300000; ++i) {
            // The exponent runs from -6 to 18, and the second random factor makes some values
            // smaller still. This covers both points at which %.15g changes to exponent form:
            // below 0.0001 and from 1e15 on.
            const double magnitude = std::pow(10.0, unit(rng) * 24 - 6);
            check((rng() & 1 ? -1 : 1) * magnitude * unit(rng));
        }
        // Values at the edges of the format. 0.0001 stays in plain digits while 0.00009999 becomes
        // 9.999e-05. 999999999999999.9 rounds up at 15 digits and so becomes 1e+15, which shows
        // that the form must be chosen after rounding, not before.
        for (const double v : {0.5, 0.0001, 0.00009999, 999999999999999.9, 99999999999999.95, 1e15,
                               0.1 + 0.2, 123456789012345.6, 0.000123456789012345678,
                               9.9999999999999995, 2.675, 1.0000000000000002})
            check(v);
    }

    // A record with nothing decoded still goes through the same text rules: zero gives a word
    // where the field has one, two decimals where it asks for them, and otherwise 0. Slots whose
    // number belongs to no field, such as 50, stay empty.
    void emptyRecordShowsWordsAndZeros()
    {
        const auto t
            = frameTexts(BeaconRecord {}, QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(t.values[0], QStringLiteral("BOOT"));
        QCOMPARE(t.values[5], QStringLiteral("0.00"));
        QCOMPARE(t.values[9], QStringLiteral("False"));
        QCOMPARE(t.values[13], QStringLiteral("0"));
        QCOMPARE(t.values[17], QStringLiteral("0"));
        QCOMPARE(t.values[203], QStringLiteral("SIMPLEX"));
        QCOMPARE(t.values[50], QString()); // no value box
        QVERIFY(t.callSigns.isEmpty() && t.rxTime.isEmpty() && t.obcTime.isEmpty());
    }

    void dateTexts_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Fixed in UTC, so the expected clock does not depend on the time zone of the machine.
        const QDateTime t(QDate(2017, 6, 30), QTime(12, 34, 56), Qt::UTC);
        QTest::newRow("German") << t << "de_DE"
                                << "30.06.17 12:34:56";
        QTest::newRow("German midnight: date only")
            << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC) << "de_DE"
            << "01.01.00";
        QTest::newRow("US") << t << "en_US"
                            << "6/30/17 12:34:56\u202fPM";
        QTest::newRow("Persian: Latin digits, no zone") << t << "fa_IR"
                                                        << "2017/6/30 12:34:56";
        QTest::newRow("Arabic: Latin digits, no direction marks")
            << QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC) << "ar_EG"
            << "1/1/2000";
    }
    void dateTexts()
    {
        QFETCH(QDateTime, moment);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const QString text = generalDateText(moment, QLocale(locale));
        // Older Qt versions put a plain space before the AM/PM marker.
        QCOMPARE(QString(text).replace(QChar(0x202f), ' '),
                 QString(expected).replace(QChar(0x202f), ' '));
        // A moment that is not known gives an empty text, whatever the locale.
        QCOMPARE(generalDateText(std::nullopt, QLocale(locale)), QString());
    }

    void fileSigns_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("point");
        QTest::addColumn<QString>("minus");
        QTest::newRow("US") << "en_US"
                            << "."
                            << "-";
        QTest::newRow("German") << "de_DE"
                                << ","
                                << "-";
        // The locale's own signs do not fit Latin-1, so plain ones stand in for them.
        QTest::newRow("Arabic: separator and marked sign outside Latin-1") << "ar_EG"
                                                                           << "."
                                                                           << "-";
        QTest::newRow("Persian") << "fa_IR"
                                 << "."
                                 << "-";
    }
    void fileSigns()
    {
        QFETCH(QString, locale);
        QFETCH(QString, point);
        QFETCH(QString, minus);
        const NumberSigns signs = latin1NumberSigns(QLocale(locale));
        QCOMPARE(signs.point, point);
        QCOMPARE(signs.minus, minus);
        // Puts the signs to use: for German the text must be -1,5, built from the two columns of
        // the row.
        QCOMPARE(valueText(106, -1.5, signs), minus + "1" + point + "5");
    }

    void chartTitles_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("title");
        QTest::newRow("unit") << 1 << "Battery Voltage (V)";
        QTest::newRow("deg") << 100 << "Roll (deg)";
        // An empty unit label and a missing one lead to the same title: the caption alone, without
        // empty brackets.
        QTest::newRow("empty unit label") << 0 << "OBC Mode";
        QTest::newRow("no unit label") << 109 << "Gyro X";
        QTest::newRow("default field") << 215 << "OBC HK Packet Cnt";
    }
    void chartTitles()
    {
        QFETCH(int, field);
        QFETCH(QString, title);
        // Called on the class, without making a view, so the test runs without a window.
        QCOMPARE(TelemetryView::chartTitleFor(field), title);
    }

    // Up to 40 frames the step is 0, which leaves the choice to the chart. Above that the expected
    // steps are frames / 40 rounded to a whole number, with halves going to the even neighbour: 59
    // / 40 = 1.475 gives 1, 60 / 40 = 1.5 gives 2, 100 / 40 = 2.5 also gives 2, and 140 / 40 = 3.5
    // gives 4.
    void labelThinning_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("step");
        QTest::newRow("0: automatic") << 0 << 0;
        QTest::newRow("40: automatic") << 40 << 0;
        QTest::newRow("41") << 41 << 1;
        QTest::newRow("59") << 59 << 1;
        QTest::newRow("60: 1.5 to even") << 60 << 2;
        QTest::newRow("100: 2.5 to even") << 100 << 2;
        QTest::newRow("140: 3.5 to even") << 140 << 4;
        QTest::newRow("1000") << 1000 << 25;
        QTest::newRow("1000000") << 1000000 << 25000;
    }
    void labelThinning()
    {
        QFETCH(int, frames);
        QFETCH(int, step);
        QCOMPARE(labelStep(static_cast<std::size_t>(frames)), step);
    }

    void categoryLabels()
    {
        QCOMPARE(categoryLabel("2017-06-30 12:34:56"), QStringLiteral("12:34:56"));
        // A clock that is cut short is passed on as it stands, not rejected or filled up.
        QCOMPARE(categoryLabel("2017-06-30 12:3"), QStringLiteral("12:3"));
        QCOMPARE(categoryLabel(QString()), QString());
    }

    void envelopeKeepsExtremes()
    {
        // 1000 values in 10 buckets make 100 to a bucket. The 9 at index 3 falls into the first
        // and the -4 at index 997 into the last, and neither may be averaged away. Keys are bucket
        // centres counted from 1, so the first is (1 + 100) / 2 = 50.5.
        std::vector<double> v(1000, 1.0);
        v[3] = 9;
        v[997] = -4;
        const Envelope e = envelope(v, 10);
        QCOMPARE(e.keys.size(), std::size_t(10));
        QCOMPARE(e.bucketWidth, 100.0);
        QCOMPARE(e.keys.front(), 50.5);
        QCOMPARE(e.maxima.front(), 9.0);
        QCOMPARE(e.minima.back(), -4.0);
        QCOMPARE(e.minima[5], 1.0);
        QCOMPARE(envelope(v, 5000).keys.size(),
                 std::size_t(1000)); // never more buckets than values
        QVERIFY(envelope({}, 10).keys.empty());
    }

    // The chart's range: four values at a time, so every length and position counts.
    void valueRangeFindsTheExtremes()
    {
        // Lengths 1 to 11 give zero, one and two full groups of four, each with a rest of 0 to 3
        // values where the range allows it.
        for (std::size_t n = 1; n <= 11; ++n) {
            for (std::size_t at = 0; at < n; ++at) {
                std::vector<double> v(n, 0.5);
                // The maximum goes right after the minimum and wraps to the front at the end. With
                // n = 1 both land in the same slot and the later -7 wins, which is why hi is then
                // -7 as well.
                v[(at + 1) % n] = 3;
                v[at] = -7;
                const auto [lo, hi] = valueRange(v.data(), n);
                QCOMPARE(lo, -7.0);
                QCOMPARE(hi, n == 1 ? -7.0 : 3.0);
            }
        }
        // With a length of 0 the null pointer may not be read, and the range is 0 to 0.
        QCOMPARE(valueRange(nullptr, 0), std::make_pair(0.0, 0.0));
    }
};

QTEST_GUILESS_MAIN(TestValueTexts)
#include "tst_valuetexts.moc"
