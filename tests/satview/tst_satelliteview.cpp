/*
 * Checks what the satellite window shows, without opening a window. The first tests take the parts
 * alone: how fields are gathered into boxes and how one value is turned into text. The last puts
 * them together: limits are loaded from a file and given to a SatelliteView, a load follows, and
 * the texts, limit states, chart series and alarm lines are compared with frames decoded again
 * from their raw bytes. Positions count from 1, while the load's frames and the series are indexed
 * from 0.
 */
#include "satellitealarms.h"
#include "satelliteview.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const QString Source = qEnvironmentVariable("CORVEX_SOURCE_DIR");
// Built from Source, which must stay above it: constants in one file are initialised in the order
// they are defined.
const QString Samples = Source + "/samples/satellites/";

// Takes either a definition's text or a sample's name and tells them apart by a line break:
// "kestrel1" has none and is looked up as a file, Plain has many and is parsed as it is. Gives
// null after a warning when loading fails.
std::unique_ptr<Satellite> satellite(const QByteArray &yamlOrName)
{
    Satellite::Load load = yamlOrName.contains('\n')
        ? Satellite::fromText(yamlOrName)
        : Satellite::fromFile(Samples + QString::fromUtf8(yamlOrName) + ".ksy");
    if (!load.satellite)
        qWarning("%s", qPrintable(load.error));
    return std::move(load.satellite);
}

// Finds the index that values, texts, checks and series share for a field. An unknown name gives
// -1, which must not be cast to an index.
int fieldNamed(const Satellite &s, const QString &name)
{
    for (std::size_t i = 0; i < s.fields().size(); ++i)
        if (s.fields()[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Two types without a field map or groups: each type is a box.
const char *const Plain = R"(meta:
  id: plain
  endian: le
seq:
  - id: head
    type: head
  - id: power
    type: power
types:
  head:
    seq:
      - id: counter
        type: u2
  power:
    seq:
      - id: volts
        type: u2
      - id: amps
        type: s2
    instances:
      watts:
        value: volts * amps
)";

} // namespace

// The window's model of a satellite: its grid's boxes, the texts of a frame against the
// limits of its section, a field over the load and the alarms the load raised.
class TestSatelliteView : public QObject
{
    Q_OBJECT

private slots:
    void groups_data()
    {
        QTest::addColumn<QByteArray>("definition");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QList<int>>("sizes");
        // -group where given (first seen first), else the type a field is read in.
        QTest::newRow("by -group")
            << QByteArray("kestrel1")
            << QStringList {"OBC", "Power", "Status", "Radio", "Attitude", "callsign"}
            << QList<int> {4, 3, 3, 1, 4, 1};
        QTest::newRow("by type") << QByteArray(Plain) << QStringList {"head", "power"}
                                 << QList<int> {1, 3};
    }
    // Compares the boxes' names and sizes in order. The sizes must also add up to the number of
    // fields, for Plain 1 + 3 = 4 with the computed watts counted, so a field left out of every
    // box is noticed. Indices within a box must ascend, which keeps the definition's order.
    void groups()
    {
        QFETCH(QByteArray, definition);
        QFETCH(QStringList, groups);
        QFETCH(QList<int>, sizes);
        const auto s = satellite(definition);
        QVERIFY(s);
        QStringList names;
        QList<int> counts;
        std::size_t fields = 0;
        for (const SatelliteGroup &g : satelliteGroups(*s)) {
            names << g.name;
            counts << static_cast<int>(g.fields.size());
            fields += g.fields.size();
            QVERIFY(std::is_sorted(g.fields.begin(), g.fields.end()));
        }
        QCOMPARE(names, groups);
        QCOMPARE(counts, sizes);
        QCOMPARE(fields, s->fields().size());
    }

    void shownValues_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("number"); // NaN: the integer below
        QTest::addColumn<qlonglong>("integer");
        QTest::addColumn<QString>("shown");
        // NaN marks a row that tests an integer, so NaN itself cannot be a float under test here.
        const double none = std::nan("");
        const auto row = [](const char *name, const char *format, const char *locale, double number,
                            qlonglong integer, const char *shown) {
            QTest::newRow(name) << QString(format) << QString(locale) << number << integer
                                << QString(shown);
        };
        row("float, shortest", "", "en_GB", 7.25, 0LL, "7.25");
        row("float, German", "", "de_DE", -7.25, 0LL, "-7,25");
        row("float, no group separator", "", "en_US", 50301.25, 0LL, "50301.25");
        row("float, %.3f", "%.3f", "de_DE", 7.0, 0LL, "7,000");
        row("float, %.1e", "%.1e", "en_GB", 1234.0, 0LL, "1.2E+03");
        row("float, not finite", "%.3f", "en_GB", INFINITY, 0LL, "inf");
        row("integer", "", "de_DE", none, -12LL, "-12");
        row("integer, %x", "%x", "en_GB", none, 255LL, "0xff");
        row("integer, %X", "%X", "en_GB", none, -1LL, "0xFFFFFFFFFFFFFFFF");
        row("integer, unknown format", "%5d", "en_GB", none, 42LL, "42");
    }
    void shownValues()
    {
        QFETCH(QString, format);
        QFETCH(QString, locale);
        QFETCH(double, number);
        QFETCH(qlonglong, integer);
        QFETCH(QString, shown);
        KsField field;
        field.shown.format = format;
        // The variant needs the exact type: std::int64_t and qlonglong can be different types of
        // the same size. In the rows above, -1 under %X shows all 64 bits as sixteen F digits, and
        // %5d is ignored, leaving 42 without padding.
        const KsValue value = std::isnan(number) ? KsValue(std::int64_t(integer)) : KsValue(number);
        QCOMPARE(shownValue(field, value, QLocale(locale)), shown);
    }

    void enumsAndFlagsAsTheFilesWriteThem()
    {
        // A value with a label shows the label, one without shows its digits, and an empty value
        // gives an empty text. The field only points at the map, so labels must outlive it.
        const std::map<std::int64_t, QString> labels {{1, "nominal"}};
        KsField field;
        field.labels = &labels;
        QCOMPARE(shownValue(field, std::int64_t(1), QLocale::c()), QString("nominal"));
        QCOMPARE(shownValue(field, std::int64_t(7), QLocale::c()), QString("7"));
        QCOMPARE(shownValue(KsField {}, true, QLocale::c()), QString("true"));
        QCOMPARE(shownValue(KsField {}, KsValue {}, QLocale::c()), QString());
    }

    // The load's frames against a section of limits: the shown frame's boxes say where each
    // value stands, an alarm rises once while the value stays beyond, and a field is charted
    // with a gap wherever a frame has no number for it.
    void aLoadAgainstItsLimits()
    {
        const auto s = satellite("kestrel1");
        QVERIFY(s);
        QTemporaryDir dir;
        QFile limits(dir.filePath("limits.ini"));
        QVERIFY(limits.open(QIODevice::WriteOnly));
        // The same quantity is limited twice, by caption for any satellite and by field name in
        // the satellite's own section. The section wins: the crossed limit is reported below as
        // 0,001 and not as 0. The entry not_a_field names nothing in the definition and is the one
        // problem expected.
        limits.write("Battery Voltage = , , 0, 99\n[kestrel1]\nbatt_v = , , 0.001, \nnot_a_field = "
                     "1, 2, 3, 4\n");
        limits.close();
        SatelliteView view(*s, QLocale(QLocale::German));
        view.setLimits(loadSatelliteLimits(*s, limits.fileName()));
        QCOMPARE(view.limits().problems.size(), 1);
        QVERIFY(view.counterText().isEmpty());
        QVERIFY(view.texts()[0].isEmpty());

        // The second log does not exist. It must be reported as a failure without costing the
        // frames of the first.
        view.setLoad(readSatelliteLoad(*s, {Samples + "kestrel1.kss", dir.filePath("gone.kss")}));
        QVERIFY(view.count() > 100);
        QCOMPARE(view.position(), std::size_t(1));
        QCOMPARE(view.load().failures.size(), 1);
        QVERIFY2(view.loadSummary().contains("gone.kss: cannot open"),
                 qPrintable(view.loadSummary()));

        const int batt = fieldNamed(*s, "batt_v");
        const int call = fieldNamed(*s, "src_callsign");
        const std::vector<double> volts = view.series(batt);
        QCOMPARE(volts.size(), view.count());
        std::size_t firstHousekeeping = 0;
        std::size_t attitude = 0;
        KsRead read;
        // Decodes each frame again, apart from the view, and checks its point in the series: the
        // number where the frame has one, NaN where it has not. On the way it notes the first
        // frame with a voltage and the last without, 0 meaning none was found.
        for (std::size_t n = 1; n <= view.count(); ++n) {
            s->read(view.load().frames[n - 1].raw, read);
            QVERIFY(read.root);
            const KsValue v = s->values(*read.root)[static_cast<std::size_t>(batt)];
            if (isNumber(v)) {
                QCOMPARE(volts[n - 1], numberOf(v));
                if (!firstHousekeeping)
                    firstHousekeeping = n;
            } else {
                QVERIFY(std::isnan(volts[n - 1]));
                attitude = n;
            }
        }
        QVERIFY(firstHousekeeping && attitude);
        const std::vector<double> calls = view.series(call);
        // A call sign is text, so its series has a point for each frame but no number in any of
        // them.
        QVERIFY(std::all_of(calls.begin(), calls.end(), [](double d) { return std::isnan(d); }));

        view.showPosition(firstHousekeeping);
        const auto b = static_cast<std::size_t>(batt);
        QCOMPARE(view.checks()[b].state, LimitState::Caution);
        QVERIFY2(view.checks()[b].crossed.startsWith("above yellow high 0,001 V"),
                 qPrintable(view.checks()[b].crossed));
        QVERIFY(view.texts()[b].contains(','));
        // The padding spaces of the call sign are kept.
        QCOMPARE(view.texts()[static_cast<std::size_t>(call)], QString("KST1  "));
        QVERIFY(view.frameLine().endsWith("kestrel1.kss"));
        view.showPosition(attitude);
        // A frame without the field shows no text and no state; the Caution of the frame shown
        // before must not linger.
        QVERIFY(view.texts()[b].isEmpty());
        QCOMPARE(view.checks()[b].state, LimitState::Normal);

        // One rise for the whole load: the value never comes back inside.
        QCOMPARE(view.alarmLines().size(), 1);
        // The alarm carries the number of the frame where the value first went beyond, here the
        // first frame that has a voltage at all.
        const QString line = view.alarmLines().front();
        QVERIFY2(line.startsWith(QStringLiteral("frame %1 ").arg(firstHousekeeping)),
                 qPrintable(line));
        QVERIFY2(line.contains("Battery Voltage") && line.contains("above yellow high"),
                 qPrintable(line));

        // Positions outside the load go to its nearest end: 0 to the first frame, ten past the end
        // to the last.
        view.showPosition(0);
        QCOMPARE(view.position(), std::size_t(1));
        view.showPosition(view.count() + 10);
        QCOMPARE(view.position(), view.count());
        // One arg call fills both %1 marks, as position and count are equal here.
        QCOMPARE(view.counterText(), QStringLiteral("%1 / %1").arg(view.count()));
    }
};

QTEST_GUILESS_MAIN(TestSatelliteView)
#include "tst_satelliteview.moc"
