#include "fieldcatalogue.h"
#include "fieldtexts.h"

#include <QTest>

#include <array>

#include <charconv>
#include <cmath>
#include <random>

// A value text cache gives, for every field and frame, what its maker makes of the frame's
// reading: whether the text was kept in the entry, in a chunk, or (a counter past thousands
// of readings) written directly, and for negative whole numbers with the cache's own minus.
class TestFieldTexts : public QObject
{
    Q_OBJECT

private slots:
    void everyTextIsWhatTheMakerMakes()
    {
        constexpr char Minus = '~';
        const TextCache::Make make = [](std::size_t k, std::uint16_t key, char *out) {
            const double v = catalogueValue(k, key);
            char *end = nullptr;
            if (std::trunc(v) == v && std::fabs(v) < 1e15 && !(v == 0 && std::signbit(v))) {
                end = std::to_chars(out, out + TextCache::MaxText, static_cast<long long>(v)).ptr;
                if (out[0] == '-')
                    out[0] = Minus;
            } else {
                end = std::to_chars(out, out + TextCache::MaxText, v).ptr;
            }
            return static_cast<std::size_t>(end - out);
        };
        const TextCache cache(make, Minus);

        std::mt19937 rng(11);
        FrameTable table;
        table.beginSource("x.kss");
        for (int i = 0; i < 12000; ++i) {
            std::array<std::uint8_t, BeaconFrameSize> f;
            for (auto &b : f)
                b = static_cast<std::uint8_t>(rng() % (i % 3 ? 4 : 256));
            // Counters in whole-number fields, one read as signed (field 103), one not (14),
            // through their negative half.
            const auto count = static_cast<std::uint16_t>(i * 7);
            for (const std::size_t at : {46, 64}) {
                f[at] = static_cast<std::uint8_t>(count & 0xFF);
                f[at + 1] = static_cast<std::uint8_t>(count >> 8);
            }
            table.append(BeaconFrame(f), "2017-06-30 12:00:00");
        }

        KeyBlock keys;
        BlockTexts texts;
        for (std::size_t first = 1; first <= table.count(); first += 256) {
            const std::size_t last = std::min(table.count(), first + 255);
            keys.read(table, first, last);
            cache.lookUp(keys, texts);
            for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
                for (std::size_t i = 0; i < keys.count(); ++i) {
                    char got[TextCache::Room];
                    char wanted[TextCache::MaxText];
                    const auto gotLength = cache.put(texts, k, i, got) - got;
                    const auto wantedLength = make(k, keys.key(k, i), wanted);
                    if (QByteArray(got, gotLength) != QByteArray(wanted, qsizetype(wantedLength)))
                        QFAIL(qPrintable(QStringLiteral("field %1, frame %2: %3 instead of %4")
                                             .arg(FieldCatalogue[k].index)
                                             .arg(first + i)
                                             .arg(QLatin1String(got, gotLength))
                                             .arg(QLatin1String(wanted, qsizetype(wantedLength)))));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFieldTexts)
#include "tst_fieldtexts.moc"
