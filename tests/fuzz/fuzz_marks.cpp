// libFuzzer target: the marks a station service leaves beside its recordings, read back by
// the next run. Any bytes are a forwarding mark (NAME.kss.forward-KEY) and an unstored mark
// (NAME.kss.unstored). A forwarding mark gives nothing or a progress that keeps its own
// rules and is written and read back unchanged; unstored marks of any content never name a
// recording that is not there, nor hide one the program marked itself.
#include "forwardmarks.h"
#include "fuzzinput.h"
#include "unstoredrecordings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QTemporaryDir *workDir = nullptr;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    require(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
}

// What every progress holds to, however it was made.
void requireRules(const ForwardProgress &p)
{
    require(p.doneBelow() >= 1);
    require(!p.isSettled(p.doneBelow()));
    require(p.doneBelow() == 1 || p.isSettled(p.doneBelow() - 1));
    require(p.doneAbove().size() <= ForwardProgress::MostAbove);
    // Strictly above: a beacon at doneBelow would have moved it on.
    require(p.doneAbove().empty() || *p.doneAbove().begin() > p.doneBelow());
    for (const std::uint64_t b : p.doneAbove())
        require(p.isSettled(b));
}

bool same(const ForwardProgress &a, const ForwardProgress &b)
{
    return a.doneBelow() == b.doneBelow() && a.doneAbove() == b.doneAbove();
}

void checkForwardMark(const QByteArray &bytes, std::uint64_t extra)
{
    const auto progress = ForwardProgress::fromMark(bytes);
    if (!progress)
        return;
    requireRules(*progress);
    const QString server = QStringLiteral("https://telemetry.example.org/submit");
    const QByteArray mark = progress->toMark(server);
    require(!mark.contains("?"));
    const auto again = ForwardProgress::fromMark(mark);
    require(again && same(*again, *progress));

    // One more beacon settled, the one at the first gap or any other below 2^53 (settled, a
    // beacon moves done_below to at most one past it, which a JSON number still holds
    // exactly): still by the rules, and written and read back the same.
    constexpr std::uint64_t Exact = std::uint64_t(1) << 53;
    ForwardProgress more = *progress;
    const std::uint64_t beacon = extra & 1 ? more.doneBelow() : extra % Exact;
    if (beacon >= Exact)
        return;
    more.settle(beacon);
    requireRules(more);
    require(beacon == 0 || more.isSettled(beacon));
    const auto moreAgain = ForwardProgress::fromMark(more.toMark(server));
    require(moreAgain && same(*moreAgain, more));
}

void checkUnstored(const QByteArray &bytes, bool recordingThere)
{
    const QDir dir(workDir->path());
    const QString station = QStringLiteral("OE3XEC Vienna");
    QString error;
    // A server's archive: its key is its text, which a mark's bytes can hold, where a file's
    // would name this run's own folder.
    static const auto archive
        = parseArchiveLocation(QStringLiteral("postgresql://corvex@db.example.org/mission"), error);
    require(archive.has_value());
    // a: the mark holds the input, its recording there or not; b: the input without a
    // recording; c: the program's own mark beside a recording.
    const QString a = dir.filePath(QStringLiteral("2017-06-30T120000Z.kss"));
    const QString b = dir.filePath(QStringLiteral("2017-06-30T130000Z.kss"));
    const QString c = dir.filePath(QStringLiteral("2017-06-30T140000Z.kss"));
    writeFile(a + QStringLiteral(".unstored"), bytes);
    if (recordingThere)
        writeFile(a, "\xc0");
    writeFile(b + QStringLiteral(".unstored"), bytes);
    writeFile(c, "\xc0");
    require(markUnstored(c, *archive, station, error));

    const QStringList found = unstoredRecordings(dir.path(), *archive, station);
    require(found.contains(c));
    require(!found.contains(b));
    for (const QString &r : found)
        require((r == a && recordingThere) || r == c);
    QStringList sorted = found;
    sorted.sort();
    require(sorted == found);

    for (const QString &r : {a, b, c}) {
        clearUnstoredMark(r);
        QFile::remove(r);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/corvex-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/corvex-fuzz-XXXXXX"));
    require(dir.isValid());
    workDir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Not taken from the front: a mark's bytes start as the program writes them.
    std::uint64_t extra = 0;
    for (std::size_t i = size >= 8 ? size - 8 : 0; i < size; ++i)
        extra = extra << 8 | data[i];
    checkForwardMark(bytes, extra);
    checkUnstored(bytes, size % 2 == 0);
    return 0;
}
