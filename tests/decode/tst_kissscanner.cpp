/*
 * Checks how KissScanner cuts a byte stream into blocks, and that escape() and unescape() undo
 * each other. scan() feeds the input in pieces of a chosen size, ends with finish() and gathers
 * what the sink received, so that a test can compare the same input cut in different ways. The
 * blocks come out still escaped; unescaping is a separate step with its own tests. The last tests
 * cover blocks longer than the scanner stores, where only the head is kept but the digits 201 are
 * still searched for in the rest.
 */
#include "kissscanner.h"

#include <QTest>

#include <random>

using Bytes = std::vector<std::uint8_t>;
using Blocks = std::vector<Bytes>;
// Test data columns are stored in a QVariant, which accepts these vector types only once they are
// declared as metatypes.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(Blocks)

namespace {

constexpr std::uint8_t F = kiss::Fend;

// The three vectors run in parallel: index i in each of them describes the same block.
struct Scanned
{
    Blocks blocks;
    std::vector<bool> overlong;
    std::vector<bool> beyond201;
    std::uint64_t skipped = 0;
};

// chunk must be greater than 0, or the loop would not move on. With empty input nothing is fed,
// and only finish() runs.
Scanned scan(const Bytes &input, std::size_t chunk)
{
    KissScanner scanner;
    Scanned out;
    auto sink = [&](const KissBlock &b) {
        // The bytes are copied because the scanner is local to this function and the result
        // outlives it.
        out.blocks.emplace_back(b.escaped.begin(), b.escaped.end());
        out.overlong.push_back(b.overlong);
        out.beyond201.push_back(b.holds201BeyondStored);
    };
    for (std::size_t i = 0; i < input.size(); i += chunk)
        scanner.feed(std::span(input).subspan(i, std::min(chunk, input.size() - i)), sink);
    // Hands over a block that is still open at the end of the input. Without this call the rows
    // that end inside a block would lose it.
    scanner.finish(sink);
    out.skipped = scanner.skippedBytes();
    return out;
}

} // namespace

class TestKissScanner : public QObject
{
    Q_OBJECT
private slots:
    // Skipped bytes: each stray byte between blocks with everything up to and including the
    // FEND that ends its skip.
    void cutsBlocks_data()
    {
        QTest::addColumn<Bytes>("input");
        QTest::addColumn<Blocks>("expected");
        QTest::addColumn<int>("skipped");
        const Bytes a {0x00, 'A', 'a'};
        const Bytes b {0x00, 'B', 'b'};
        auto cat = [](std::initializer_list<Bytes> parts) {
            Bytes out;
            for (const auto &p : parts)
                out.insert(out.end(), p.begin(), p.end());
            return out;
        };
        QTest::newRow("two blocks, own FENDs")
            << cat({{F}, a, {F, F}, b, {F}}) << Blocks {a, b} << 0;
        // The FEND in the middle closes the first block and doesn't open another. The three bytes
        // of b are therefore stray, and with the FEND after them 4 bytes are skipped.
        QTest::newRow("shared FEND skips the second")
            << cat({{F}, a, {F}, b, {F}}) << Blocks {a} << 4;
        QTest::newRow("FEND FEND is an empty block, then a skip")
            << cat({{F, F}, a, {F}}) << Blocks {{}} << 4;
        // 'x' and the FEND after it are 2 skipped bytes; then a and its closing FEND are 4 more,
        // as no FEND is left to open a block.
        QTest::newRow("stray byte skips through the next block")
            << cat({{'x', F}, a, {F}}) << Blocks {} << 6;
        // The first FEND ends the skip, the second opens the block: this is how the scanner gets
        // back in step after a stray byte.
        QTest::newRow("stray byte, then FEND FEND opens a block")
            << cat({{'x', F, F}, a, {F}}) << Blocks {a} << 2;
        QTest::newRow("open block at end of file keeps its bytes")
            << cat({{F}, a}) << Blocks {a} << 0;
        QTest::newRow("empty file") << Bytes {} << Blocks {} << 0;
        // FESC has no meaning between blocks; it is skipped like the other three bytes.
        QTest::newRow("no FEND at all") << Bytes {1, 2, 3, 0xDB} << Blocks {} << 4;
        QTest::newRow("skip open at end of file after a block")
            << cat({{F}, a, {F, 'x', 'y'}}) << Blocks {a} << 2;
        QTest::newRow("lone FEND is an empty block at end") << Bytes {F} << Blocks {{}} << 0;
        QTest::newRow("escapes are not undone by the scanner")
            << Bytes {F, 0, kiss::Fesc, kiss::Tfend, F} << Blocks {{0, kiss::Fesc, kiss::Tfend}}
            << 0;
    }
    void cutsBlocks()
    {
        QFETCH(Bytes, input);
        QFETCH(Blocks, expected);
        QFETCH(int, skipped);
        // The cut must not depend on how the file arrives.
        for (const std::size_t chunk :
             {std::size_t(1), std::size_t(2), std::size_t(7), input.size() + 1}) {
            // A chunk of 1 cuts between all bytes, so the state must last from one feed() to the
            // next. A chunk of input.size() + 1 gives the whole input at once and stays above 0
            // for the empty file.
            const Scanned s = scan(input, chunk);
            QCOMPARE(s.blocks, expected);
            QCOMPARE(s.skipped, std::uint64_t(skipped));
        }
    }

    void unescapes_data()
    {
        QTest::addColumn<Bytes>("escaped");
        QTest::addColumn<Bytes>("expected");
        using namespace kiss;
        QTest::newRow("FESC TFEND") << Bytes {Fesc, Tfend} << Bytes {Fend};
        QTest::newRow("FESC TFESC") << Bytes {Fesc, Tfesc} << Bytes {Fesc};
        // The FESC that comes out of the first pair must not be read again as the start of a
        // second pair with the TFEND behind it.
        QTest::newRow("escaped FESC then plain TFEND")
            << Bytes {Fesc, Tfesc, Tfend} << Bytes {Fesc, Tfend};
        QTest::newRow("FESC before another byte stays") << Bytes {Fesc, 'x'} << Bytes {Fesc, 'x'};
        // The first FESC has no partner and stays. The second must still be seen as the start of a
        // pair, so a failed pair may use up only one byte.
        QTest::newRow("FESC FESC TFEND") << Bytes {Fesc, Fesc, Tfend} << Bytes {Fesc, Fend};
        QTest::newRow("trailing FESC stays") << Bytes {1, Fesc} << Bytes {1, Fesc};
        QTest::newRow("plain TFEND and TFESC stay") << Bytes {Tfend, Tfesc} << Bytes {Tfend, Tfesc};
        QTest::newRow("empty") << Bytes {} << Bytes {};
    }
    void unescapes()
    {
        QFETCH(Bytes, escaped);
        QFETCH(Bytes, expected);
        QCOMPARE(unescape(escaped), expected);
    }

    void escapeRoundTripsEveryByte()
    {
        Bytes all(256);
        for (int i = 0; i < 256; ++i)
            all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        const auto escaped = escape(all);
        // An escaped body without a FEND is what lets the scanner take each FEND as a block
        // boundary.
        QVERIFY(std::find(escaped.begin(), escaped.end(), kiss::Fend) == escaped.end());
        QCOMPARE(unescape(escaped), all);

        // The fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
        // Lengths go from 0 to 63, the empty input included.
        std::mt19937 rng(7);
        for (int round = 0; round < 200; ++round) {
            Bytes raw(rng() % 64);
            for (auto &b : raw)
                b = static_cast<std::uint8_t>(0xC0 + rng() % 32); // dense in FEND/FESC/TFEND/TFESC
            QCOMPARE(unescape(escape(raw)), raw);
        }
    }

    void overlongBlockKeepsHeadAndFinds201_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("found");
        QTest::newRow("201 far past the head") << QByteArray("xx201yy") << true;
        QTest::newRow("no 201") << QByteArray("xx20 1yy") << false;
        // After "22" the second '2' must count as a new start. A search that began again from
        // nothing at the mismatch would miss the 201 here.
        QTest::newRow("22 then 01") << QByteArray("x2201") << true;
    }
    void overlongBlockKeepsHeadAndFinds201()
    {
        QFETCH(QByteArray, tail);
        QFETCH(bool, found);
        Bytes input {F};
        // The head is full after MaxStoredBlock bytes and another 1000 follow, so the tail with
        // its digits lies wholly in the part that isn't stored.
        input.insert(input.end(), KissScanner::MaxStoredBlock + 1000, 'a');
        input.insert(input.end(), tail.begin(), tail.end());
        input.push_back(F);
        const auto s = scan(input, 4096);
        QCOMPARE(s.blocks.size(), std::size_t(1));
        QCOMPARE(s.blocks[0].size(), KissScanner::MaxStoredBlock);
        QVERIFY(s.overlong[0]);
        // std::vector<bool> returns a proxy object and QCOMPARE wants two values of the same type,
        // hence the conversion.
        QCOMPARE(bool(s.beyond201[0]), found);
    }

    void digitsSplitAtTheHeadsEdgeStillCount()
    {
        Bytes input {F};
        // The 'a's leave two free places, which "20" fills. The search has to remember these two
        // digits when the '1' arrives past the head.
        input.insert(input.end(), KissScanner::MaxStoredBlock - 2, 'a');
        input.insert(input.end(), {'2', '0', '1', 'b'}); // "20" stored, "1" past the head
        input.push_back(F);
        const auto s = scan(input, 3);
        QVERIFY(s.overlong[0]);
        QVERIFY(s.beyond201[0]);
    }
};

QTEST_GUILESS_MAIN(TestKissScanner)
#include "tst_kissscanner.moc"
