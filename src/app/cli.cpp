#include "cli.h"

#include "decodersession.h"

#include <QByteArray>

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (!optionsEnded && arg == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && arg == QLatin1String("--list")) {
            cl.mode = CommandLine::Mode::List;
        } else if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
            return {CommandLine::Mode::Usage, {}, QStringLiteral("unknown option %1").arg(arg)};
        } else {
            cl.logs << arg;
        }
    }
    if (cl.mode == CommandLine::Mode::List && cl.logs.isEmpty())
        return {CommandLine::Mode::Usage, {}, QStringLiteral("--list needs at least one log")};
    return cl;
}

QString usageText()
{
    return QStringLiteral("usage: corvex-decoder [LOG...]\n"
                          "       corvex-decoder --list LOG...\n");
}

namespace {

void report(std::FILE *err, const FileReadResult &r)
{
    const char *what = r.opened ? "read error" : "cannot open";
    std::fprintf(err, "corvex-decoder: %s: %s: %s\n", qPrintable(r.path), what,
                 qPrintable(r.errorText));
}

} // namespace

int runList(const QStringList &logs, std::FILE *out, std::FILE *err)
{
    DecoderSession session;
    session.setFileReadListener([err](const FileReadResult &r) {
        if (!r.opened || r.readFailed)
            report(err, r);
    });
    int status = 0;
    for (const auto &r : session.loadBatch(logs)) {
        if (!r.opened || r.readFailed)
            status = 1;
    }

    const FrameTable &frames = session.frames();
    QByteArray line;
    for (std::size_t n = 1; n <= frames.count(); ++n) {
        const auto frame = frames.frame(n);
        const auto obc = obcTimeOf(frame);
        line = QByteArray::number(static_cast<qulonglong>(n));
        line += '\t';
        line += frames.rxTime(n).toUtf8();
        line += '\t';
        line += callSignsOf(frame).toUtf8();
        line += '\t';
        if (obc)
            line += obc->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        line += '\t';
        line += asciiTimeOf(frame).toLatin1();
        line += '\n';
        std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), out);
    }
    if (std::fflush(out) != 0) {
        std::fprintf(err, "corvex-decoder: cannot write the listing\n");
        status = 1;
    }
    return status;
}
