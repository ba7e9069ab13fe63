/*
 * Checks that number texts, frames read from satellite logs and the lines written from them are
 * exactly the expected ones. The number tests hold two fast routines against std::to_chars on
 * seeded random values and edges. The log tests have a Python script make a log, load the matching
 * sample definition and run SatelliteLogReader over the log, comparing what its callback gets with
 * the script's own record or with a second reader fed by hand. The others pass hand-made bytes
 * through Satellite::read and, where a line is tested, on to SatelliteWriter. The Satellite must
 * load before a reader or writer can be made from it.
 */
#include "numberchars.h"
#include "satellite.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Root for the sample definitions and the generator script. With the variable unset this is empty,
// the paths start at "/samples" and "/tools", and the tests that need them fail on loading or
// generating.
const QString Source = qEnvironmentVariable("CORVEX_SOURCE_DIR");

// Gives null when the definition does not load, after printing the reason, so a caller has to
// check the pointer before it makes a reader from it.
std::unique_ptr<Satellite> sample(const QString &name)
{
    Satellite::Load load = Satellite::fromFile(Source + "/samples/satellites/" + name + ".ksy");
    if (!load.satellite)
        qWarning("%s: %s", qPrintable(name), qPrintable(load.error));
    // The move is needed: a member of a local is not moved from by a plain return, and a
    // unique_ptr cannot be copied.
    return std::move(load.satellite);
}

// Our own generator's log of a sample satellite, and what it packed into each frame.
bool generate(const QString &name, int frames, int seed, const QString &log, const QString &expect)
{
    // The log is the script's standard output, sent straight to the file, which has to be set
    // before start(). The expected values go to the other path, written by the script itself.
    QProcess p;
    p.setStandardOutputFile(log);
    p.start("python3",
            {Source + "/tools/satellite-loggen.py", name, "--frames", QString::number(frames),
             "--seed", QString::number(seed), "--expect", expect});
    // False when python3 does not start, when it takes over 60 seconds, when it crashes or when it
    // exits with an error. The exit code means something only after a normal exit, so that is
    // asked first.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The same contract as sample(), null with a printed reason on failure, for a definition held in
// the test itself.
std::unique_ptr<Satellite> inlineSatellite(const char *yaml)
{
    Satellite::Load load = Satellite::fromText(yaml);
    if (!load.satellite)
        qWarning("%s", qPrintable(load.error));
    return std::move(load.satellite);
}

// Values of every kind a field can show, from a frame of 21 bytes.
const char *const Kinds = R"(meta:
  id: kinds
  endian: be
doc: |
  :field big: big
  :field low: low
  :field mode: mode
  :field unknown_mode: other_mode
  :field flag: flag
  :field half: half
  :field bytes: blob
  :field text: text
  :field nothing: nothing
  :field ratio: ratio
seq:
  - id: big
    type: u8
    -caption: Same
  - id: low
    type: s4
    -caption: Same
    -unit: V
  - id: mode
    type: u1
    enum: modes
  - id: other_mode
    type: u1
    enum: modes
  - id: flag
    type: b1
  - id: half
    type: b7
  - id: blob
    size: 2
  - id: text
    type: str
    size: 4
    encoding: UTF-8
  - id: nothing
    type: u1
    if: false
instances:
  ratio:
    value: low / 0.0
enums:
  modes:
    1: safe
)";

} // namespace

// A satellite read from its definition, as the command line writes it.
class TestSatellite : public QObject
{
    Q_OBJECT

private slots:
    // The files' shortest text of a double is the standard library's to the byte: over
    // every kind of double a definition gives (any bits, floats widened, scaled counts,
    // whole numbers, powers of ten, subnormals and the edges of the range).
    void doublesAsTheStandardWritesThem_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("any bits") << 0;
        QTest::newRow("floats") << 1;
        QTest::newRow("scaled counts") << 2;
        QTest::newRow("whole numbers") << 3;
        QTest::newRow("powers of ten") << 4;
        QTest::newRow("subnormals") << 5;
        QTest::newRow("edges") << 6;
    }
    void doublesAsTheStandardWritesThem()
    {
        QFETCH(int, kind);
        // A fixed seed for each row makes a failure repeat on the next run, while the rows still
        // draw different numbers.
        std::mt19937_64 rng(static_cast<std::uint64_t>(kind) + 11);
        // Every bit pattern can come up, infinities and NaNs included; the loop below drops those
        // before comparing.
        const auto any = [&] {
            const std::uint64_t bits = rng();
            double d = 0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        };
        const auto next = [&](int i) -> double {
            switch (kind) {
            case 0:
                return any();
            // A float widened to double has a long shortest text as a double: 0.1f becomes
            // 0.10000000149011612, not 0.1.
            case 1: {
                const auto bits = static_cast<std::uint32_t>(rng());
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                return static_cast<double>(f);
            }
            case 2:
                // The shift leaves 24 bits, so the count runs from 0 to 16777215 and is not
                // negative after the cast. The second term adds 0 to 5.5 in halves: a count of 725
                // with i = 13 gives about 7.25 + 0.5.
                return static_cast<double>(static_cast<std::int32_t>(rng() >> 40)) * 0.01
                    + (i % 12) * 0.5;
            case 3:
                // The inner shift spreads the values over all lengths from 1 to 64 bits, and ldexp
                // multiplies by up to 2^39, so the result stays whole while passing far beyond the
                // 64-bit integers.
                return std::ldexp(static_cast<double>(rng() >> (rng() % 64)), int(rng() % 40));
            case 4:
                // The exponent runs from -308 to 308 and the factor from 1 to 9. At 308 a factor
                // of 2 or more overflows to infinity, which the loop skips.
                return std::pow(10.0, int(rng() % 617) - 308) * (1 + int(rng() % 9));
            case 5: {
                // Shifting by 12 to 63 clears the sign and the 11 exponent bits, so what is left
                // is a subnormal or zero.
                const std::uint64_t bits = rng() >> (12 + rng() % 52);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                return d;
            }
            default: {
                // Both zeros are here because their texts differ, "0" and "-0". 9007199254740993
                // is 2^53 + 1, which no double holds, so it rounds to the entry before it.
                static const double Edges[] = {0.0,
                                               -0.0,
                                               1.0,
                                               0.1,
                                               5e-324,
                                               2.2250738585072014e-308,
                                               1.7976931348623157e308,
                                               9007199254740992.0,
                                               9007199254740993.0,
                                               1e15,
                                               1e16,
                                               1e21,
                                               1e22,
                                               1e23,
                                               123456.0,
                                               0.0001,
                                               0.001,
                                               -1e-5,
                                               4.35e-310};
                const double e = Edges[static_cast<std::size_t>(i) % std::size(Edges)];
                // The first round takes each edge as it is. Later rounds take the double next to
                // it, up or down as the random one lies: from 0.0 that is 5e-324 or -5e-324. A
                // random NaN gives NaN, which is skipped.
                return i < int(std::size(Edges)) ? e : std::nextafter(e, any());
            }
            }
        };
        for (int i = 0; i < 300000; ++i) {
            const double d = next(i);
            if (!std::isfinite(d))
                continue;
            char theirs[64];
            char mine[64];
            const auto end = std::to_chars(theirs, theirs + sizeof theirs, d).ptr;
            const std::size_t n = shortestDoubleChars(d, mine);
            const QByteArray expected(theirs, end - theirs);
            // The plain comparison runs for every value and the macro only on a mismatch, where it
            // prints both texts and returns from the test.
            if (QByteArray(mine, qsizetype(n)) != expected)
                QCOMPARE(QByteArray(mine, qsizetype(n)), expected);
        }
    }

    // Integers the same: every width a frame reads, signed or not, and the edges.
    void integersAsTheStandardWritesThem()
    {
        std::mt19937_64 rng(5);
        // Generic so that signed and unsigned values each reach integerChars in their own type. A
        // QCOMPARE that fails in here returns from the lambda only, so the values after it are
        // still tried.
        const auto check = [](auto v) {
            char theirs[32];
            char mine[32];
            const auto end = std::to_chars(theirs, theirs + sizeof theirs, v).ptr;
            const std::size_t n = integerChars(v, mine);
            if (QByteArray(mine, qsizetype(n)) != QByteArray(theirs, end - theirs))
                QCOMPARE(QByteArray(mine, qsizetype(n)), QByteArray(theirs, end - theirs));
        };
        for (int i = 0; i < 300000; ++i) {
            // A random shift gives numbers of every bit length; unshifted ones would nearly all
            // have 19 or 20 digits. The signed shift below keeps the sign, so negative numbers
            // vary in length too.
            const std::uint64_t bits = rng() >> (rng() % 64);
            check(bits);
            check(static_cast<std::int64_t>(rng()) >> (rng() % 64));
        }
        // Each power of ten is where the digit count changes: 3 gives 999, 1000 and 1001. The
        // last, 10^19, still fits in 64 unsigned bits; as a signed number it wraps to
        // -8446744073709551616, whose negation fits as well.
        for (int digits = 0; digits < 20; ++digits) {
            std::uint64_t power = 1;
            for (int k = 0; k < digits; ++k)
                power *= 10;
            for (const std::uint64_t v : {power - 1, power, power + 1}) {
                check(v);
                check(static_cast<std::int64_t>(v));
                check(-static_cast<std::int64_t>(v));
            }
        }
        // The smallest signed value has no positive counterpart in its own type, so a routine
        // cannot simply negate it there, and the loops above are not sure to reach it.
        check(std::numeric_limits<std::int64_t>::min());
        check(std::numeric_limits<std::int64_t>::max());
        check(std::numeric_limits<std::uint64_t>::max());
    }

    void readsWhatTheGeneratorPacked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("seed");
        QTest::newRow("Kestrel-1: frame kinds by a byte, bit flags, an enum") << "kestrel1" << 3;
        QTest::newRow("TernSat: beacons by call sign, floats, 64-bit integers") << "ternsat" << 5;
        QTest::newRow("Ibis-3: repeaters, an array, a terminated UTF-8 string") << "ibis3" << 7;
    }
    // Compares two independent readings of one log: the generator's record of what it packed, a
    // JSON object a line, and what the reader hands to its callback.
    void readsWhatTheGeneratorPacked()
    {
        QFETCH(QString, name);
        QFETCH(int, seed);
        QTemporaryDir dir;
        const QString log = dir.filePath("log.kss");
        const QString expect = dir.filePath("expect.jsonl");
        QVERIFY(generate(name, 200, seed, log, expect));
        QFile expected(expect);
        QVERIFY(expected.open(QIODevice::ReadOnly));

        const auto satellite = sample(name);
        QVERIFY(satellite);
        SatelliteLogReader reader(*satellite);
        int compared = 0;
        // One line of the record is taken for each frame shown, so the two stay in step only while
        // the reader shows every frame, in the order of the log. The frame number, compared first,
        // tells when they do not.
        const SatelliteLogResult r = reader.read(log, [&](const SatelliteFrame &frame) {
            const QJsonObject want = QJsonDocument::fromJson(expected.readLine()).object();
            const std::vector<KsValue> values = satellite->values(*frame.root);
            // The macros leave by a plain return, which a callback that gives a bool cannot have.
            // Wrapped in a lambda called on the spot, a failure ends this frame's checks and the
            // callback goes on to its own return.
            [&] {
                QCOMPARE(frame.number, quint64(want["frame"].toInt()));
                QCOMPARE(frame.rxTime, want["rx_time"].toString());
                QCOMPARE(QString::fromLatin1(frame.raw.toHex()), want["raw"].toString());
                const QJsonObject wanted = want["values"].toObject();
                const std::vector<KsField> &fields = satellite->fields();
                // With as many fields as recorded values, looking each field up by name below
                // leaves no recorded value unseen.
                QCOMPARE(qsizetype(fields.size()), wanted.size());
                // The fields the reader read on its threads are the objects' own.
                QVERIFY(frame.fields);
                // The reader's field values refer to a buffer kept beside them, so ksValueOf needs
                // both to make a value that compares with those read from the object tree.
                for (std::size_t i = 0; i < fields.size(); ++i)
                    QCOMPARE(ksValueOf(frame.fields->values[i], frame.fields->buffer), values[i]);
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    // The kind of JSON value picks the comparison. KsValue compares the held type
                    // as well as the value, so a field recorded as a floating-point number fails
                    // if it was read as an integer.
                    const QJsonValue w = wanted[fields[i].name];
                    const KsValue &v = values[i];
                    const QByteArray what = fields[i].name.toUtf8();
                    if (w.isNull())
                        QVERIFY2(std::holds_alternative<std::monostate>(v), what);
                    else if (w.isBool())
                        QVERIFY2(v == KsValue(w.toBool()), what);
                    else if (w.isDouble())
                        QVERIFY2(v == KsValue(w.toDouble()), what); // floats to the last bit
                    else // integers by their digits, texts and enum labels
                        QCOMPARE(QString::fromUtf8(valueText(fields[i], v)), w.toString());
                }
                // Reached only when every check on the frame passed.
                ++compared;
            }();
            // Stops at the first bad frame, since the ones after it would only repeat the failure.
            return !QTest::currentTestFailed();
        });
        QVERIFY(!QTest::currentTestFailed());
        // Guards against passing on an empty or shortened read, where the callback, and so its
        // checks, would not have run for every frame.
        QCOMPARE(compared, 200);
        // Four passes of 60: each a reception time, a command block and a short block.
        QCOMPARE(r.file.beacons, std::size_t(200));
        // 200 frames in passes of 60 make 60, 60, 60 and 20, so four passes, with one reception
        // time and two other blocks each.
        QCOMPARE(r.file.rxTimeBlocks, std::size_t(4));
        QCOMPARE(r.file.otherBlocks, std::size_t(8));
        QCOMPARE(r.firstRx, QStringLiteral("2026-12-01 09:15:00"));
        QCOMPARE(r.lastRx, QStringLiteral("2026-12-01 13:45:00"));
    }

    // A consumer that says stop leaves the log as a reader going a block at a time would: the
    // frames after it unshown, the other blocks of the read it came in counted, nothing of
    // the reads after it. The same log fed by hand a read at a time says what that is.
    void stopsWhereTheConsumerSays_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("stopAt");
        QTest::newRow("a short log") << 300 << 5;
        QTest::newRow("in its second megabyte") << 60000 << 40000;
    }
    void stopsWhereTheConsumerSays()
    {
        QFETCH(int, frames);
        QFETCH(int, stopAt);
        QTemporaryDir dir;
        const QString log = dir.filePath("log.kss");
        QVERIFY(generate("kestrel1", frames, 9, log, dir.filePath("expect.jsonl")));
        const auto satellite = sample("kestrel1");
        QVERIFY(satellite);
        SatelliteLogReader reader(*satellite);
        int seen = 0;
        // The callback refuses on the call that brings the count to stopAt: with 5, four calls say
        // go on and the fifth says stop, so that frame has still been shown.
        const SatelliteLogResult r
            = reader.read(log, [&](const SatelliteFrame &) { return ++seen < stopAt; });
        QCOMPARE(seen, stopAt);
        QVERIFY(r.file.cancelled);
        QCOMPARE(reader.frames(), std::uint64_t(stopAt));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        SatelliteLogReader byHand(*satellite);
        int shown = 0;
        bool stopped = false;
        // The pieces have to be as large as the reads that read() makes, 1 MiB, or the byte and
        // block totals would differ. The loop ends only between pieces, so the piece the stop came
        // in is counted whole.
        for (qsizetype at = 0; at < bytes.size() && !stopped; at += 1 << 20) {
            const QByteArray piece = bytes.mid(at, 1 << 20);
            byHand.feed(std::span(reinterpret_cast<const std::uint8_t *>(piece.constData()),
                                  static_cast<std::size_t>(piece.size())),
                        log, [&](const SatelliteFrame &) {
                            // Once set, the flag stays set and the count no longer moves, so any
                            // further call within the same piece is refused too.
                            stopped = stopped || ++shown >= stopAt;
                            return !stopped;
                        });
        }
        // These totals add up over all the pieces fed, which is why they can stand against those
        // of a single read().
        const FileReadResult &want = byHand.fed().file;
        QCOMPARE(r.file.bytesRead, want.bytesRead);
        QCOMPARE(r.file.blocks, want.blocks);
        QCOMPARE(r.file.beacons, want.beacons);
        QCOMPARE(r.file.rxTimeBlocks, want.rxTimeBlocks);
        QCOMPARE(r.file.otherBlocks, want.otherBlocks);
        QCOMPARE(r.lastRx, byHand.fed().lastRx);
    }

    // A block is a frame only when the definition reads all of it.
    void passesByWhatIsNoFrame()
    {
        const auto satellite = sample("kestrel1");
        QVERIFY(satellite);
        const QByteArray whole
            = QByteArray::fromHex("86a2404040406096a6a86240406103f001000012341ce8fff614fd380007c8");
        QVERIFY2(satellite->read(whole).ok(), qPrintable(satellite->read(whole).error));
        // The same frame short of its last byte: the definition runs out of input, so the read
        // fails as a whole.
        QVERIFY(!satellite->read(whole.left(whole.size() - 1)).ok());
        // Bytes a size-eos substream leaves unread are its own; bytes after the last entry
        // of the frame are not the definition's.
        QVERIFY(satellite->read(whole + '\0').ok());
        const auto kinds = inlineSatellite(Kinds);
        QVERIFY(kinds);
        // The definition reads 8 + 4 + 1 + 1 + 1 + 2 + 4 = 21 bytes: the two bit fields share one,
        // and the field whose condition is false takes none. The 22nd byte is therefore left over.
        const KsRead longer = kinds->read(QByteArray(22, '\x01'));
        QVERIFY(!longer.ok());
        QVERIFY2(longer.error.contains("reads 21 of the frame's 22 bytes"),
                 qPrintable(longer.error));
        // The same filler at the right length is read, so it was the length alone that failed
        // above.
        QVERIFY(kinds->read(QByteArray(21, '\x01')).ok());
    }

    void showsEveryKindOfValue()
    {
        const auto satellite = inlineSatellite(Kinds);
        QVERIFY(satellite);
        // In order: 2^64 - 2, too large for a signed integer; -10; 1, which has a label; 2, which
        // has none; 0x85, whose top bit is the flag and whose other seven bits make 5; two raw
        // bytes; and a quote, a two-byte é and a comma to try the escaping.
        const QByteArray bytes = QByteArray::fromHex("fffffffffffffffe"
                                                     "fffffff6"
                                                     "01"
                                                     "02"
                                                     "85"
                                                     "c0de"
                                                     "22c3a92c");
        const KsRead r = satellite->read(bytes);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QByteArray line;
        // The frame only points at the root object, which r owns, so r has to outlive every
        // append. No field values are given, so the writer has to work from the root.
        SatelliteFrame frame {7, "a\"b.kss", {}, bytes, r.root.get()};
        SatelliteWriter(*satellite, SatelliteWriter::Format::JsonLines).append(frame, line);
        // An empty reception time is null, a value without a label shows its number, and ratio,
        // -10 / 0.0, is null because JSON has no infinity.
        QCOMPARE(line,
                 QByteArray("{\"frame\":7,\"source\":\"a\\\"b.kss\",\"rx_time\":null,\"raw\":\""
                            + bytes.toHex()
                            + "\",\"values\":{\"big\":18446744073709551614,\"low\":-10,"
                              "\"mode\":\"safe\",\"unknown_mode\":2,\"flag\":true,\"half\":5,"
                              "\"bytes\":\"c0de\",\"text\":\"\\\"é,\",\"nothing\":null,"
                              "\"ratio\":null}}\n"));
        // A caption two fields share names each column by its field too.
        SatelliteWriter csv(*satellite, SatelliteWriter::Format::DataCsv);
        // Fields without a caption go by their name in the doc section, so other_mode heads its
        // column as unknown_mode. A unit comes after the caption and before the field's name.
        QCOMPARE(csv.header(),
                 QByteArray("frame,source,rx_time,Same (big),Same [V] (low),mode,unknown_mode,"
                            "flag,half,bytes,text,nothing,ratio\r\n"));
        QByteArray row;
        csv.append(frame, row);
        // The log's name is made once, for every frame of it.
        csv.append({8, "a\"b.kss", {}, bytes, r.root.get()}, row);
        // A different log name after two equal ones: a writer that held on to the first would put
        // it in this row as well. Each append adds to row, so all three lines are compared
        // together.
        csv.append({9, "c.kss", {}, bytes, r.root.get()}, row);
        // Here the infinity is written as -inf, where the JSON line has null, and an absent value
        // is an empty column.
        QCOMPARE(row,
                 QByteArray("7,\"a\"\"b.kss\",,18446744073709551614,-10,safe,2,true,5,c0de,"
                            "\"\"\"é,\",,-inf\r\n"
                            "8,\"a\"\"b.kss\",,18446744073709551614,-10,safe,2,true,5,c0de,"
                            "\"\"\"é,\",,-inf\r\n"
                            "9,c.kss,,18446744073709551614,-10,safe,2,true,5,c0de,"
                            "\"\"\"é,\",,-inf\r\n"));
    }

    // Corvex's semicolon-separated form: captions, values each followed by ";", numbers in
    // the locale's signs, texts in Latin-1 with ";" made a space.
    void writesTheSemicolonForm()
    {
        const auto satellite = inlineSatellite(R"(meta:
  id: semi
  endian: le
seq:
  - id: volts
    type: f8
  - id: count
    type: s2
  - id: mode
    type: u1
    enum: modes
  - id: note
    type: str
    size: 4
    encoding: ISO-8859-1
enums:
  modes:
    255: safe
)");
        QVERIFY(satellite);
        QByteArray bytes(8, '\0');
        const double volts = -7.25;
        // The copy has the machine's own byte order, which the little-endian definition reads back
        // on a little-endian machine. -7.25 is exact in binary, so its text has no rounding tail.
        std::memcpy(bytes.data(), &volts, sizeof volts);
        // f6ff is -10 with its low byte first, ff is 255 and so "safe", and the text is é, a
        // semicolon, an a and a line feed.
        bytes += QByteArray::fromHex("f6ff"
                                     "ff"
                                     "e93b610a");
        const KsRead r = satellite->read(bytes);
        QVERIFY2(r.ok(), qPrintable(r.error));
        // The German locale shows that the decimal sign comes from the locale: -7.25 is written as
        // -7,25.
        SatelliteWriter semi(*satellite, SatelliteWriter::Format::SemicolonCsv,
                             QLocale(QLocale::German));
        QByteArray text = semi.header();
        semi.append({1, "x.kss", {}, bytes, r.root.get()}, text);
        // The line feed becomes a space just as the semicolon does, so neither can break a row.
        // The frame's number and log name have no column in this form.
        QCOMPARE(text, QByteArray("volts;count;mode;note;\r\n-7,25;-10;safe;\xe9 a ;\r\n"));
    }

    void listsAFrameOnOneLine()
    {
        const auto satellite = inlineSatellite(R"(meta:
  id: note
seq:
  - id: note
    type: str
    size: 5
    encoding: ASCII
)");
        QVERIFY(satellite);
        // Five characters, as the definition's size asks, with a tab and a line feed inside: the
        // very signs that part the columns and end the line in a listing.
        const QByteArray bytes("a\tb\nc");
        const KsRead r = satellite->read(bytes);
        QVERIFY(r.ok());
        QByteArray line;
        SatelliteWriter(*satellite, SatelliteWriter::Format::Listing)
            .append({3, "x.kss", "2026-12-01 09:15:00", bytes, r.root.get()}, line);
        // Both come out as spaces, so the line keeps its three columns and its single line end.
        QCOMPARE(line, QByteArray("3\t2026-12-01 09:15:00\tnote=a b c\n"));
    }
};

// Runs the test slots under a QCoreApplication, so no display is needed. The moc include below is
// there because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSatellite)
#include "tst_satellite.moc"
