// Writes a made-up KISS log of Corvex beacons for samples, tests and benchmarks.
#include "loggenerator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Exits with 0 when the log is written, 1 when the file cannot be opened or written, and 2 when
// the arguments are unusable.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a deterministic KISS log of beacons."));
    parser.addHelpOption();
    const QCommandLineOption beacons(QStringLiteral("beacons"), QStringLiteral("Total beacons."),
                                     QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption perPass(QStringLiteral("per-pass"),
                                     QStringLiteral("Beacons per pass."), QStringLiteral("n"),
                                     QStringLiteral("60"));
    const QCommandLineOption start(
        QStringLiteral("start"), QStringLiteral("Reception time of the first pass (UTC)."),
        QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("2017-06-30T12:34:56"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed."),
                                  QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption extremes(
        QStringLiteral("extremes"),
        QStringLiteral("Widest values: every status word in turn, other fields at their limits."));
    parser.addOptions({beacons, perPass, start, seed, extremes});
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("The log to write."));
    parser.process(app);

    GeneratorOptions options;
    // One flag for each number, since every conversion overwrites the flag it is given.
    bool ok1 = false;
    bool ok2 = false;
    bool ok3 = false;
    options.beacons = parser.value(beacons).toULongLong(&ok1);
    options.framesPerPass = parser.value(perPass).toInt(&ok2);
    options.seed = parser.value(seed).toULongLong(&ok3);
    options.start = QDateTime::fromString(parser.value(start), Qt::ISODate);
    // Relabels the time without converting it: 12:34:56 stays 12:34:56 in UTC whatever the time
    // zone of the machine, so the log does not depend on where it is made.
    options.start.setTimeSpec(Qt::UTC);
    options.extremes = parser.isSet(extremes);
    // A count of 0 beacons is accepted and gives an empty file, while a pass needs at least one.
    if (!ok1 || !ok2 || !ok3 || options.framesPerPass < 1 || !options.start.isValid()
        || parser.positionalArguments().size() != 1) {
        std::fputs(qPrintable(parser.helpText()), stderr);
        return 2;
    }

    const auto path = QFile::encodeName(parser.positionalArguments().constFirst());
    std::FILE *out = std::fopen(path.constData(), "wb");
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", path.constData(), std::strerror(errno));
        return 1;
    }
    LogGenerator generator(options);
    const bool written = generator.write(out);
    // Kept before fclose, which may change errno, so that a failed write is reported with its own
    // reason.
    const int savedErrno = errno;
    // fclose comes first in the condition so that the file is closed after a failed write as well.
    // It can itself fail when the last bytes do not reach the disk, and errno is then the one to
    // report.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "%s: %s\n", path.constData(),
                     std::strerror(written ? errno : savedErrno));
        return 1;
    }
    return 0;
}
