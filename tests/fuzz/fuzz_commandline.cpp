// libFuzzer target: any bytes are the program's arguments, cut at NUL bytes as the system
// hands them over. What the parser makes of them must be a command the program can run as
// it stands: a usage error with its reason, or a mode with everything that mode needs and
// nothing it refuses.
#include "archivelocation.h"
#include "cli.h"
#include "fuzzinput.h"

#include <QCoreApplication>

#include <vector>

namespace {

bool same(const CommandLine &a, const CommandLine &b)
{
    return a.mode == b.mode && a.error == b.error && a.logs == b.logs && a.csvOut == b.csvOut
        && a.tlmOut == b.tlmOut && a.jsonlOut == b.jsonlOut && a.dataCsvOut == b.dataCsvOut
        && a.frame == b.frame && a.cLocale == b.cLocale && a.tnc.has_value() == b.tnc.has_value()
        && a.recordPath == b.recordPath && a.forward == b.forward && a.archive == b.archive
        && a.station == b.station && a.from == b.from && a.to == b.to && a.follow == b.follow;
}

void checkCommand(const CommandLine &cl)
{
    using Mode = CommandLine::Mode;
    require((cl.mode == Mode::Usage) == !cl.error.isEmpty());
    if (cl.mode == Mode::Usage || cl.mode == Mode::Help || cl.mode == Mode::Version)
        return;

    const QStringList outputs {cl.csvOut, cl.tlmOut, cl.jsonlOut, cl.dataCsvOut};
    const bool exporting = std::any_of(outputs.begin(), outputs.end(),
                                       [](const QString &o) { return !o.isEmpty(); });
    // One thing at most goes to standard output.
    require(outputs.count(QStringLiteral("-")) + (cl.recordPath == QLatin1String("-"))
                + cl.listFrames
            <= 1);
    require(cl.frame >= 1);
    require(!cl.from || !cl.to || *cl.from <= *cl.to);
    require(!cl.from || cl.from->isValid());
    require(!cl.to || cl.to->isValid());
    if (!cl.archive.isEmpty()) {
        QString error;
        require(parseArchiveLocation(cl.archive, error).has_value());
    }
    if (cl.tnc) {
        // A TNC's frames are read live, never mixed with logs, and go out only as streams.
        require(cl.mode == Mode::LiveList || cl.mode == Mode::Window);
        require(cl.logs.isEmpty() && cl.csvOut.isEmpty() && cl.tlmOut.isEmpty());
        require(cl.tnc->port != 0 && cl.tnc->baud > 0);
        for (const QUrl &url : cl.forward)
            require(url.isValid()
                    && (url.scheme() == QLatin1String("http")
                        || url.scheme() == QLatin1String("https")));
        return;
    }
    require(cl.recordPath.isEmpty() && cl.forward.isEmpty() && !cl.listFrames);
    switch (cl.mode) {
    case Mode::List:
    case Mode::Stats:
        require(!cl.logs.isEmpty() && !exporting && cl.archive.isEmpty());
        break;
    case Mode::Export:
        require(!cl.logs.isEmpty() && exporting && cl.archive.isEmpty());
        break;
    case Mode::ArchiveImport:
        require(!cl.logs.isEmpty() && !cl.archive.isEmpty() && !exporting);
        require(!cl.from && !cl.to);
        break;
    case Mode::ArchiveExport:
        require(cl.logs.isEmpty() && !cl.archive.isEmpty());
        require(!cl.jsonlOut.isEmpty() || !cl.dataCsvOut.isEmpty());
        break;
    case Mode::Window:
        require(!exporting);
        require(cl.archive.isEmpty() ? !cl.follow && !cl.from && !cl.to : cl.logs.isEmpty());
        break;
    case Mode::LiveList: // only with a TNC, handled above
        require(false);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // argv as main() gets it: the program's name, then each argument ending at a NUL.
    QList<QByteArray> arguments = splitAtNul(std::span(data, size));
    arguments.prepend("corvex-decoder");
    std::vector<char *> argv;
    for (QByteArray &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(arguments.size());

    const QStringList args = argumentsOf(argc, argv.data());
    require(args.size() == argc);
    const int forQt = argumentsForQt(argc, argv.data());
    require(forQt >= 1 && forQt <= argc);

    const CommandLine cl = parseCommandLine(args);
    checkCommand(cl);
    require(same(parseCommandLine(args), cl));
    return 0;
}
