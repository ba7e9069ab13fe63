#include "cli.h"

#include "commandio.h"
#include "decodersession.h"
#include "framelisting.h"
#include "orderedblocks.h"
#include "terminalprogress.h"

#include <algorithm>

#include <unistd.h>

int runList(const CommandLine &cl, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    FrameListing listing(session.frames());
    std::size_t listed = 0;
    bool written = true;
    // A listing on the terminal itself would be torn by the progress line.
    TerminalProgress progress(err, ::isatty(::fileno(out)) != 1 && ::isatty(::fileno(err)) == 1,
                              1000);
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
            [&](const QByteArray &text) { return writeOut(out, text); },
            [&](std::size_t done, std::size_t total) {
                progress.show("listing", done, total);
                return true;
            });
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
    progress.finish();
    if (!written) {
        printLine(err, "cannot write the listing");
        status = 1;
    }
    return status;
}
