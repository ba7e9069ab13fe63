#include "commandio.h"

#include "exportfile.h"
#include "outputpaths.h"
#include "systemfile.h"

#include <sys/stat.h>
#include <unistd.h>

bool writeOut(std::FILE *out, const QByteArray &text)
{
    return std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), out)
        == static_cast<std::size_t>(text.size())
        && std::fflush(out) == 0;
}

void printLine(std::FILE *err, const QByteArray &text)
{
    std::fprintf(err, "corvex-decoder: %s\n", text.constData());
}

QByteArray shown(const QString &path)
{
    return nativePath(path);
}

bool loadAll(DecoderSession &session, const QStringList &logs, std::FILE *err,
             const KissLogReader::KeepReading &keepReading)
{
    bool allRead = true;
    for (const auto &r : session.loadBatch(logs, keepReading)) {
        if (r.opened && !r.readFailed) {
            if (r.beacons == 0)
                printLine(err, "warning: no beacon frames in " + shown(r.path));
            continue;
        }
        allRead = false;
        printLine(err,
                  shown(r.path) + (r.opened ? ": read error: " : ": cannot open: ")
                      + r.errorText.toLocal8Bit());
    }
    return allRead;
}

bool writeNamedOutput(const QString &target, const std::function<bool(QIODevice &)> &writer,
                      const QStringList &logs, std::FILE *err)
{
    if (target.isEmpty())
        return true;
    ExportResult r;
    if (target != QLatin1String("-") && isOneOfFiles(target, logs))
        r = {target, QStringLiteral("refusing to overwrite a log that is being read")};
    else
        r = writeExport(target, writer, OutputPlace::Named);
    if (!r.ok())
        printLine(err, exportStatusText(r).toLocal8Bit());
    return r.ok();
}

bool isRegularFile(const QString &path)
{
    struct stat st = {};
    const int status = path == QLatin1String(StandardInputName)
        ? ::fstat(STDIN_FILENO, &st)
        : ::stat(nativePath(path).constData(), &st);
    return status == 0 && S_ISREG(st.st_mode);
}
