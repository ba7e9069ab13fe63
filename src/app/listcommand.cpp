#include "cli.h"

#include "commandio.h"
#include "decodersession.h"
#include "framelisting.h"
#include "orderedblocks.h"

#include <algorithm>

int runList(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    FrameListing listing(session.frames());
    std::size_t listed = 0;
    bool written = true;
    auto listNew = [&] {
        const std::size_t count = session.frames().count();
        if (!written || count <= listed)
            return;
        listing.update();
        // Blocks big enough that starting a thread costs nothing beside the work.
        written = formatInOrder(
            listed + 1, count, 2048,
            [&](std::size_t a, std::size_t b, QByteArray &text) {
                listing.appendLines(a, b, text);
            },
            [&](const QByteArray &text) { return writeOut(out, text); });
        listed = count;
    };
    // A pipe or a device is listed as it arrives; files are read first and listed on both
    // cores.
    const bool live = !std::all_of(cl.logs.begin(), cl.logs.end(), isRegularFile);
    KissLogReader::KeepReading keepReading;
    if (live) {
        keepReading = [&] {
            listNew();
            return written; // nobody reads the listing any more: stop
        };
    }
    int status = loadAll(session, cl.logs, err, keepReading) ? 0 : 1;
    listNew();
    if (!written) {
        printLine(err, "cannot write the listing");
        status = 1;
    }
    return status;
}
