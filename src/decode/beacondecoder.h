#pragma once

#include "beaconrecord.h"
#include "fieldreaders.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t BeaconFrameSize = 132; // bytes after the KISS type byte
inline constexpr std::size_t BeaconBlockSize = BeaconFrameSize + 1;

using BeaconFrame = std::span<const std::uint8_t, BeaconFrameSize>;

enum class FieldReader : std::uint8_t { Byte, S16LE, U16LE, S16BE, U16BE };

// How one value slot comes out of a frame: reader at a 1-based position, then
// value = raw * scale / divisor + offset. Divisions stay divisions (x / 5 is not x * 0.2
// in binary floating point).
struct DecodeRule
{
    int slot;
    FieldReader reader;
    int position;
    double scale = 1;
    double divisor = 1;
    double offset = 0;
};

namespace detail {
constexpr auto makeDecodeTable()
{
    using R = FieldReader;
    std::array<DecodeRule, 59> t {{
        {0, R::Byte, 21},
        {1, R::S16BE, 22, 0.008993},
        {2, R::S16BE, 24, 14.662757},
        {3, R::S16BE, 26},
        {4, R::S16BE, 28, 1.327547},
        {5, R::S16BE, 30, 1.327547},
        {6, R::Byte, 32},
        {7, R::S16BE, 34, 0.372434, 1, -273.15},
        {8, R::S16BE, 36, 0.372434, 1, -273.15},
        {9, R::Byte, 38},
        {10, R::Byte, 39},
        {11, R::Byte, 40},
        {14, R::U16LE, 65},
        {15, R::U16LE, 75},
        {16, R::Byte, 77},
        {17, R::Byte, 78},
        {18, R::Byte, 79},
        {19, R::U16LE, 80},
        {20, R::Byte, 82},
        {21, R::Byte, 83},
        {22, R::Byte, 84},
        {23, R::Byte, 85},
        {24, R::Byte, 86},
        {25, R::Byte, 87},
        {26, R::Byte, 88},
        {27, R::Byte, 89},
        {28, R::Byte, 90},
        {29, R::Byte, 91},
        {30, R::U16BE, 92},
        {31, R::U16LE, 95},
        {100, R::S16LE, 41, 1, 2},
        {101, R::S16LE, 43, 1, 2},
        {102, R::S16LE, 45, 1, 2},
        {103, R::S16LE, 47},
        {104, R::S16LE, 49},
        {105, R::S16LE, 51},
        {106, R::S16LE, 53, 1, 5},
        {107, R::S16LE, 55, 1, 5},
        {108, R::S16LE, 57, 1, 5},
        {109, R::S16LE, 59},
        {110, R::S16LE, 61},
        {111, R::S16LE, 63},
    }};
    // Slots 200 to 216: the housekeeping counters, two bytes each from position 97 on.
    for (int k = 0; k <= 16; ++k)
        t[static_cast<std::size_t>(42 + k)] = DecodeRule {200 + k, R::S16LE, 97 + 2 * k};
    return t;
}
} // namespace detail

inline constexpr auto DecodeTable = detail::makeDecodeTable();

// The rule that fills a slot, or nullptr for a slot that no rule names.
const DecodeRule *decodeRuleFor(int slot);

// The integer a reader makes of a field whose first byte is b0 and second b1 (a single-byte
// field ignores b1).
inline double rawFieldValue(FieldReader reader, std::uint8_t b0, std::uint8_t b1)
{
    const std::array<std::uint8_t, 2> two {b0, b1};
    switch (reader) {
    case FieldReader::Byte:
        return b0;
    case FieldReader::S16LE:
        return *readS16LE(two, 1);
    case FieldReader::U16LE:
        return *readU16LE(two, 1);
    case FieldReader::S16BE:
        return *readS16BE(two, 1);
    case FieldReader::U16BE:
        return *readU16BE(two, 1);
    }
    return 0;
}

inline double scaledValue(const DecodeRule &rule, double raw)
{
    return raw * rule.scale / rule.divisor + rule.offset;
}

inline double decodeValue(const DecodeRule &rule, BeaconFrame frame)
{
    const auto at = static_cast<std::size_t>(rule.position - 1);
    const std::uint8_t next = rule.reader == FieldReader::Byte ? 0 : frame[at + 1];
    return scaledValue(rule, rawFieldValue(rule.reader, frame[at], next));
}

// Decodes everything but the note, which names the frame's source and is set by the table.
BeaconRecord decodeBeacon(BeaconFrame frame, const QString &rxTime);

// The moment the given number of seconds after 2000-01-01 00:00:00 UTC (plain calendar
// arithmetic, no leap seconds); empty when no date can be formed.
std::optional<QDateTime> secondsToDate(double seconds);
// The other way: whole seconds from 2000-01-01 00:00:00 UTC to the moment.
qint64 secondsSince2000(const QDateTime &moment);

QString callSignsOf(BeaconFrame frame);
std::optional<QDateTime> obcTimeOf(BeaconFrame frame);
QString asciiTimeOf(BeaconFrame frame);
