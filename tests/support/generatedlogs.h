#pragma once

#include "loggenerator.h"

#include <QDir>
#include <QFile>

#include <cstdio>

// Writes a generated log of the given number of beacons; false if it could not be written.
inline bool writeGeneratedLog(const QString &path, std::uint64_t beacons, int perPass = 60,
                              std::uint64_t seed = 1)
{
    GeneratorOptions options;
    options.beacons = beacons;
    options.framesPerPass = perPass;
    options.seed = seed;
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    const bool ok = LogGenerator(options).write(out);
    return std::fclose(out) == 0 && ok;
}
