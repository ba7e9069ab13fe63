// libFuzzer target: any byte sequence is a log. Scans it in chunks whose size the input's
// first byte chooses, decodes every beacon found and checks the scan does not depend on
// the chunking.
#include "kisslogreader.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::span<const std::uint8_t> log(data + 1, size - 1);

    FrameTable whole;
    KissLogReader wholeReader;
    wholeReader.readBytes(log, whole);

    // The same bytes fed piecewise through the scanner must cut the same blocks.
    KissScanner scanner;
    std::size_t blocks = 0;
    std::size_t beacons = 0;
    auto sink = [&](const KissBlock &b) {
        ++blocks;
        if (!b.overlong && unescape(b.escaped).size() == BeaconBlockSize)
            ++beacons;
    };
    for (std::size_t i = 0; i < log.size(); i += chunk)
        scanner.feed(log.subspan(i, std::min(chunk, log.size() - i)), sink);
    scanner.finish(sink);
    if (beacons != whole.count())
        std::abort();

    for (std::size_t n = 1; n <= whole.count(); ++n) {
        const auto r = whole.record(n);
        if (r.callSigns.size() != 16 || r.rxTime.size() > 19)
            std::abort();
    }
    return 0;
}
