// A satellite's lines as its values write them, whether a text was found in the cache or made,
// the line made ahead on the reader's threads or by the writer; and the cache's own rules.
#include "../definition/ksprogramfixtures.h"
#include "pipelineformats.h"
#include "satellite.h"
#include "satellitelog.h"
#include "satelliteoutputs.h"
#include "satellitetextcache.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <charconv>
#include <thread>

namespace {

using Format = SatelliteWriter::Format;

// Every kind of text a field whose value is a function of one reading can have: labels (with
// quotes and a comma, with a tab, longer than the cache keeps), a boolean, floats that are not
// finite, and digits longer than the cache keeps in a word.
const char *const Texts = R"(meta:
  id: texts
  endian: le
seq:
  - id: mode
    type: u1
    enum: modes
  - id: flag
    type: b1
  - id: level
    type: b7
  - id: raw
    type: s2
  - id: count
    type: u2
instances:
  ratio:
    value: raw / 0.0
  volts:
    value: raw * 0.001 - 1.5
  big:
    value: count * 100000
enums:
  modes:
    0: safe
    1: '"quoted", with a comma'
    2: "a\ttab"
    3: a label longer than any text the cache keeps
)";

// A frame for the 102 fields' definition: the header its payload needs, then the bytes.
QByteArray hundredFrame(QRandomGenerator &rng)
{
    QByteArray f = QByteArray::fromHex("86a24040404003f0");
    for (int i = 0; i < 201; ++i)
        f += char(rng.bounded(4) ? rng.bounded(3) : rng.bounded(256));
    return f;
}

QByteArray textsFrame(QRandomGenerator &rng)
{
    QByteArray f;
    for (int i = 0; i < 6; ++i)
        f += char(rng.bounded(2) ? rng.bounded(5) : rng.bounded(256));
    return f;
}

// A log of a reception time and the frames, KISS-escaped.
QByteArray logOf(const std::vector<QByteArray> &frames)
{
    QByteArray log = QByteArray("\xC0\x00", 2) + "2026-12-01 09:15:00" + '\xC0';
    for (const QByteArray &f : frames)
        log += QByteArray("\xC0\x00", 2)
            + QByteArray(f).replace('\xDB', "\xDB\xDD").replace('\xC0', "\xDB\xDC") + '\xC0';
    return log;
}

// The frame's line as the values write it, one by one (valueText, appendJsonValue).
QByteArray expectedLine(const Satellite &satellite, Format format, const SatelliteFrame &frame)
{
    const std::vector<KsValue> values = satellite.values(*frame.root);
    const std::vector<KsField> &fields = satellite.fields();
    QByteArray line = QByteArray::number(frame.number);
    const QByteArray source = frame.source.toUtf8();
    const QByteArray rx = frame.rxTime.toUtf8();
    if (format == Format::JsonLines) {
        line = "{\"frame\":" + line + ",\"source\":";
        appendJsonString(source, line);
        line += ",\"rx_time\":";
        appendJsonString(rx, line);
        line += ",\"raw\":\"" + frame.raw.toHex() + "\",\"values\":{";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i)
                line += ',';
            appendJsonString(fields[i].name.toUtf8(), line);
            std::string value;
            appendJsonValue(fields[i], values[i], value);
            line += ':' + QByteArray::fromStdString(value);
        }
        return line + "}}\n";
    }
    if (format == Format::DataCsv) {
        line += ',';
        appendCsvField(source, line);
        line += ',';
        appendCsvField(rx, line);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            line += ',';
            appendCsvField(valueText(fields[i], values[i]), line);
        }
        return line + "\r\n";
    }
    line += '\t' + rx;
    for (std::size_t i = 0; i < fields.size(); ++i)
        line += '\t' + fields[i].name.toUtf8() + '='
            + valueText(fields[i], values[i]).replace('\t', ' ').replace('\n', ' ');
    return line + '\n';
}

SatelliteText digitsText(std::uint32_t key)
{
    SatelliteText t {};
    t.length = static_cast<std::uint32_t>(std::to_chars(t.bytes, t.bytes + 8, key).ptr - t.bytes);
    t.kind = SatelliteText::Kind::Plain;
    return t;
}

SatelliteText floatText(std::uint32_t key)
{
    SatelliteText t {};
    const QByteArray text = QByteArray::number(key * 0.25 - 3, 'g', 17);
    std::memcpy(t.bytes, text.constData(), static_cast<std::size_t>(text.size()));
    t.length = static_cast<std::uint32_t>(text.size());
    t.kind = key % 7 ? SatelliteText::Kind::Plain : SatelliteText::Kind::Quoted;
    return t;
}

bool sameText(const SatelliteText &a, const SatelliteText &b)
{
    return a.length == b.length && a.kind == b.kind && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

} // namespace

class TestSatelliteTexts : public QObject
{
    Q_OBJECT

private slots:
    // Each line the reader and the writer make is the one its values write: read twice
    // through one satellite (its cache empty, then full), and without the reader's fields.
    void linesAsValuesWriteThem_data()
    {
        QTest::addColumn<QByteArray>("yaml");
        QTest::addColumn<bool>("hundred"); // the frames of the 102 fields, else of Texts
        QTest::addColumn<int>("format");
        for (const auto &[name, format] :
             {std::pair {"JSON Lines", Format::JsonLines}, std::pair {"data CSV", Format::DataCsv},
              std::pair {"listing", Format::Listing}}) {
            QTest::addRow("102 fields, %s", name) << hundredFields() << true << int(format);
            QTest::addRow("every kind of text, %s", name)
                << QByteArray(Texts) << false << int(format);
        }
    }
    void linesAsValuesWriteThem()
    {
        QFETCH(QByteArray, yaml);
        QFETCH(bool, hundred);
        QFETCH(int, format);
        const Satellite::Load load = Satellite::fromText(yaml);
        QVERIFY2(load.satellite, qPrintable(load.error));
        const Satellite &satellite = *load.satellite;
        QRandomGenerator rng(11);
        std::vector<QByteArray> frames;
        for (int i = 0; i < 3000; ++i)
            frames.push_back(hundred ? hundredFrame(rng) : textsFrame(rng));
        QTemporaryDir dir;
        const QString path = dir.filePath("log.kss");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(logOf(frames)) > 0);
        file.close();

        for (int pass = 0; pass < 3; ++pass) {
            // The third pass hands the writer frames without their fields.
            SatelliteWriter writer(satellite, Format(format));
            SatelliteLogReader reader(satellite);
            std::uint64_t seen = 0;
            reader.read(path, [&](const SatelliteFrame &read) {
                SatelliteFrame frame = read;
                if (pass == 2)
                    frame.fields = nullptr;
                QByteArray line;
                writer.append(frame, line);
                const QByteArray expected = expectedLine(satellite, Format(format), frame);
                if (line != expected) {
                    qWarning("pass %d, frame %llu", pass,
                             static_cast<unsigned long long>(seen + 1));
                    [&] {
                        QCOMPARE(line, expected);
                    }();
                    return false;
                }
                ++seen;
                return true;
            });
            QCOMPARE(seen, std::uint64_t(frames.size()));
        }
    }

    // The small tables get room first, then of those as large the texts that cost most; what
    // does not fit is made as ever. Only the large tables are asked for ahead.
    void givesRoomToSmallTablesFirst()
    {
        std::vector<SatelliteTextCache::Field> fields;
        fields.push_back({{16, true}, true}); // 512 KiB of digits
        for (int i = 0; i < 20; ++i)
            fields.push_back({{16, false}, false}); // 2 MiB each
        fields.push_back({{8, true}, true});
        fields.push_back({{4, true}, false}); // a label's
        fields.push_back({{0, false}, false});
        const SatelliteTextCache cache(fields);
        // 15 of the large ones fit beside the small ones, the digits' table in what is left.
        std::vector<std::size_t> far;
        for (std::size_t k = 1; k <= 15; ++k)
            far.push_back(k);
        QCOMPARE(cache.farFields(), far);
        for (std::size_t k = 0; k < fields.size(); ++k)
            QCOMPARE(cache.wants(k), k <= 15 || k == 21 || k == 22);
        SatelliteText text;
        cache.keep(16, 5, floatText(5));
        QVERIFY(!cache.find(16, 5, text));
        cache.keep(1, 5, floatText(5));
        QVERIFY(cache.find(1, 5, text) && sameText(text, floatText(5)));
    }

    // A field of digits that takes more than DirectAfter readings (a counter) is written
    // directly from then on; any other field's texts are kept however many there are. A
    // digits text longer than an entry holds is made each time.
    void digitsStopAfterManyReadings()
    {
        const SatelliteTextCache cache({{{16, true}, true}, {{16, false}, false}});
        SatelliteText text;
        for (std::uint32_t key = 0; key < SatelliteTextCache::DirectAfter; ++key) {
            cache.keep(0, key, digitsText(key));
            cache.keep(1, key, floatText(key));
        }
        QVERIFY(cache.wants(0));
        QVERIFY(cache.find(0, 4095, text) && sameText(text, digitsText(4095)));
        cache.keep(0, 60000, digitsText(60000));
        QVERIFY(!cache.wants(0));
        QVERIFY(!cache.find(0, 4095, text));
        cache.keep(1, 60000, floatText(60000));
        QVERIFY(cache.wants(1));
        QVERIFY(cache.find(1, 60000, text) && sameText(text, floatText(60000)));
        QVERIFY(cache.find(1, 3, text) && sameText(text, floatText(3)));

        SatelliteTextCache wide({{{16, true}, true}});
        SatelliteText longer = digitsText(1234);
        std::memcpy(longer.bytes, "12345678", 8);
        longer.length = 8;
        wide.keep(0, 1, longer);
        QVERIFY(!wide.find(0, 1, text));
    }

    // Threads that make and keep the same texts at once each find a whole text, the right
    // one, whichever thread made it (run under ThreadSanitizer too).
    void threadsShareTexts()
    {
        const SatelliteTextCache cache({{{12, true}, true}, {{12, false}, false}});
        std::atomic<int> wrong {0};
        std::atomic<int> found {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                SatelliteText text;
                for (std::uint32_t n = 0; n < 40000; ++n) {
                    const std::uint32_t key = (n * 2654435761u + t) % 4096;
                    for (std::size_t field : {0, 1}) {
                        const SatelliteText made = field ? floatText(key) : digitsText(key);
                        if (cache.find(field, key, text)) {
                            found.fetch_add(1, std::memory_order_relaxed);
                            if (!sameText(text, made))
                                wrong.fetch_add(1, std::memory_order_relaxed);
                        } else {
                            cache.keep(field, key, made);
                        }
                    }
                }
            });
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
        QVERIFY(found.load() > 4 * 40000);
    }
};

QTEST_GUILESS_MAIN(TestSatelliteTexts)
#include "tst_satellitetexts.moc"
