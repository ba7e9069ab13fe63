#pragma once

#include "beacondecoder.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

// Encodes a physical value into a frame by the same rule that decodes it (rounded to the
// nearest raw step and clamped to the field's range).
void encodeField(std::array<std::uint8_t, BeaconFrameSize> &frame, const DecodeRule &rule,
                 double value);

// Writes deterministic KISS logs of made-up passes: each pass opens with a reception-time
// block ("yyyy-MM-dd hh:mm:ss" after the type byte) and holds beacons every ten seconds
// whose telemetry drifts slowly, so charts and tests have something believable to show.
struct GeneratorOptions
{
    std::uint64_t beacons = 300; // total over all passes
    int framesPerPass = 60; // varies by up to a fifth from pass to pass
    QDateTime start = QDateTime(QDate(2017, 6, 30), QTime(12, 34, 56), Qt::UTC);
    std::uint64_t seed = 1;
    // Every frame shows what the window finds hardest to show: each status field steps
    // through its words, every other field alternates between its lowest and highest value.
    bool extremes = false;
};

class LogGenerator
{
public:
    explicit LogGenerator(const GeneratorOptions &options);

    // Writes the whole log; false with errno set when the file cannot be written.
    bool write(std::FILE *out);

    static std::vector<std::uint8_t> block(std::uint8_t type,
                                           const std::vector<std::uint8_t> &payload);
    static std::array<std::uint8_t, BeaconFrameSize> callSignHeader(const char *source,
                                                                    const char *dest);

private:
    std::uint32_t nextRandom();
    double noise(double amplitude);
    std::array<std::uint8_t, BeaconFrameSize> beacon(const QDateTime &moment);
    void setExtremes(std::array<std::uint8_t, BeaconFrameSize> &frame) const;

    GeneratorOptions m_options;
    std::uint64_t m_state;
    std::uint64_t m_frameNo = 0;
};
