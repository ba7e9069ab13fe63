/*
 * Keeps the benchmarks supplied with input logs and turns their raw measurements into the figures
 * they print. benchArgs reads the command line and calls ensureGeneratedLog, which hands back a
 * log already on disk or writes one. An empty path stands for failure in both log makers, so
 * callers test it before they measure.
 */
#include "benchutil.h"

#include "loggenerator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <sys/resource.h>

double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB on Linux
}

// Works on its own copy, so sorting leaves the caller's run order alone. An even count averages
// the middle pair: {4, 1, 3, 2} gives 2.5. No values give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

QString ensureGeneratedLog(const QString &path, std::uint64_t beacons, bool extremes)
{
    // The stamp records the beacon count but not the extremes flag, so the two kinds of log need
    // different paths.
    const QString stamp = path + QStringLiteral(".beacons");
    QFile mark(stamp);
    if (QFileInfo::exists(path) && mark.open(QIODevice::ReadOnly)
        && mark.readAll().trimmed().toULongLong() == beacons)
        return path;
    // Still open if the count differed, and it must be closed before it can be reopened for
    // writing.
    mark.close();

    GeneratorOptions options;
    options.beacons = beacons;
    options.extremes = extremes;
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    // fclose is checked too, because buffered bytes may fail to reach the disk only then.
    if (!out || !LogGenerator(options).write(out) || std::fclose(out) != 0)
        return {};
    if (mark.open(QIODevice::WriteOnly))
        mark.write(QByteArray::number(static_cast<qulonglong>(beacons)));
    return path;
}

BenchArgs benchArgs(const QStringList &args, int defaultRuns)
{
    BenchArgs b;
    b.beacons = args.size() > 1 ? args[1].toULongLong() : 1000000;
    b.runs = args.size() > 2 ? args[2].toInt() : defaultRuns;
    const QString path = args.size() > 3
        ? args[3]
        : QDir::temp().filePath(QStringLiteral("corvex-bench-%1.kss").arg(b.beacons));
    b.log = ensureGeneratedLog(path, b.beacons);
    if (b.log.isEmpty())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return b;
}

double seconds(const QElapsedTimer &t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

QString satelliteSampleLog(const QString &sourceDir, const QString &satellite, std::uint64_t frames)
{
    const QString path = QDir::temp().filePath(
        QStringLiteral("corvex-bench-%1-%2.kss").arg(satellite).arg(frames));
    if (QFileInfo(path).size() > 0)
        return path;
    QProcess gen;
    gen.setStandardOutputFile(path);
    gen.start(QStringLiteral("python3"),
              {sourceDir + QStringLiteral("/tools/satellite-loggen.py"), satellite,
               QStringLiteral("--frames"), QString::number(frames)});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
        // A partial file would pass the size test above on the next run.
        QFile::remove(path);
        return {};
    }
    return path;
}
