#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

// Peak resident memory of this process so far, in MB.
double peakRssMb();
double median(std::vector<double> v);
// Writes a generated log of the given number of beacons unless one of that size is there.
QString ensureGeneratedLog(const QString &path, std::uint64_t beacons);
