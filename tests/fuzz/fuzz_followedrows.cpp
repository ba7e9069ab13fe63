// libFuzzer target: frames joining a followed load. A table in on-board time order and the
// frames that arrive after it come from the input (their seconds, reception times, sources,
// and a frame on show); mergeInOnBoardOrder must give exactly the old and the arrived
// frames, in on-board order, frames of one second old ones first and arrivals in the order
// they came, each with its own reception time and source, the frame on show followed, the
// first changed place returned, and the table's rewrites moved only when a frame moved.
#include "frameorder.h"
#include "frametimes.h"
#include "fuzzinput.h"

#include <algorithm>
#include <vector>

namespace {

// A frame as made: its place among all made frames is written into its bytes, so each is
// known again wherever it lands.
struct Made
{
    std::uint32_t seconds = 0;
    std::uint32_t serial = 0;
    int rxTime = 0;
    int source = 0;
};

const QString RxTimes[]
    = {QStringLiteral("2017-06-30 12:34:56"), QStringLiteral("2017-06-30 12:35:06"), QString()};
const QString Sources[] = {QStringLiteral("/var/lib/corvex/a.kss"),
                           QStringLiteral("/var/lib/corvex/b.kss"), QStringLiteral("")};

void append(FrameTable &t, const Made &m, const QString *&lastSource)
{
    FrameTable::RawFrame raw {};
    for (int i = 0; i < 4; ++i) {
        raw[16 + i] = static_cast<std::uint8_t>(m.seconds >> (8 * i));
        raw[40 + i] = static_cast<std::uint8_t>(m.serial >> (8 * i));
    }
    const QString &source = Sources[m.source];
    if (!lastSource || *lastSource != source) {
        t.beginSource(source);
        lastSource = &source;
    }
    t.append(BeaconFrame(raw), RxTimes[m.rxTime]);
}

std::uint32_t serialOf(const FrameTable &t, std::size_t n)
{
    std::uint32_t s = 0;
    for (int i = 3; i >= 0; --i)
        s = s << 8 | t.byte(n, 40 + std::size_t(i));
    return s;
}

// Seconds near each other, so that many frames share one and arrivals land among the old.
std::uint32_t secondsFrom(std::uint8_t b)
{
    return 0x20e5a000u + (b & 0x1f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t oldCount = input.byte();
    const std::uint8_t trackedByte = input.byte();
    std::vector<Made> old;
    std::vector<Made> arrived;
    std::uint32_t serial = 0;
    for (std::size_t i = 0; i < oldCount && !input.empty(); ++i) {
        const std::uint8_t b = input.byte();
        old.push_back({secondsFrom(b), serial++, (b >> 5) % 3, (b >> 5) / 3 % 3});
    }
    // The table is in on-board order (a load sorts it); of one second, in the order made.
    std::stable_sort(old.begin(), old.end(),
                     [](const Made &a, const Made &b) { return a.seconds < b.seconds; });
    while (!input.empty()) {
        const std::uint8_t b = input.byte();
        arrived.push_back({secondsFrom(b), serial++, (b >> 5) % 3, (b >> 5) / 3 % 3});
    }

    static FrameTable table;
    static FrameTable arrivals;
    table.clear();
    arrivals.clear();
    const QString *source = nullptr;
    for (const Made &m : old)
        append(table, m, source);
    source = nullptr;
    for (const Made &m : arrived)
        append(arrivals, m, source);

    const std::size_t before = table.count();
    std::size_t tracked = trackedByte % (before + 2); // 0 and before + 1: no frame on show
    const std::size_t trackedWas = tracked;
    const std::uint32_t trackedSerial
        = tracked >= 1 && tracked <= before ? serialOf(table, tracked) : 0;
    const std::uint64_t rewrites = table.rewrites();

    const std::size_t first = mergeInOnBoardOrder(table, arrivals, tracked);

    // Old frames first among those of one second, then arrivals in the order they came.
    std::vector<Made> expected = old;
    expected.insert(expected.end(), arrived.begin(), arrived.end());
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Made &a, const Made &b) { return a.seconds < b.seconds; });
    require(table.count() == expected.size());
    std::size_t firstChanged = before + 1;
    for (std::size_t n = 1; n <= table.count(); ++n) {
        const Made &m = expected[n - 1];
        require(n == 1 || obcSecondsOf(table, n - 1) <= obcSecondsOf(table, n));
        require(obcSecondsOf(table, n) == m.seconds);
        require(serialOf(table, n) == m.serial);
        require(table.rxTime(n) == RxTimes[m.rxTime]);
        require(table.sourcePath(n) == Sources[m.source]);
        if (n <= before && firstChanged > before && m.serial != old[n - 1].serial)
            firstChanged = n;
    }
    require(first == firstChanged);
    if (trackedWas >= 1 && trackedWas <= before)
        require(tracked >= 1 && tracked <= table.count()
                && serialOf(table, tracked) == trackedSerial);
    else
        require(tracked == trackedWas);
    // What was learnt of the table holds on unless a frame moved.
    require((table.rewrites() != rewrites) == (first <= before));
    return 0;
}
