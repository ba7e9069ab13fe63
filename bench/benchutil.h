#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <vector>

// Peak resident memory of this process so far, in MB.
double peakRssMb();
double median(std::vector<double> v);
// The time a timer has run, in seconds.
double seconds(const QElapsedTimer &t);
// Writes a generated log of the given number of beacons unless one of that size is there;
// with extremes, every field at the ends of its range and every status word in turn.
QString ensureGeneratedLog(const QString &path, std::uint64_t beacons, bool extremes = false);

// The common arguments: [beacons] [runs] [log path]; the log is generated when missing.
struct BenchArgs
{
    std::uint64_t beacons = 1000000;
    int runs = 3;
    QString log; // empty when it could not be written
};
BenchArgs benchArgs(const QStringList &args, int defaultRuns);

// A log of a sample satellite (kestrel1, ternsat, ibis3) of the given number of frames in the
// temporary folder, made once per size by the samples' own generator under sourceDir; empty
// when it could not be made.
QString satelliteSampleLog(const QString &sourceDir, const QString &satellite,
                           std::uint64_t frames);
