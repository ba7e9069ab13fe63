/*
 * Makes up a KISS log: for each pass, write() puts out a block with the reception time and then
 * the frames of beacon(), ten seconds apart, wrapped by block(). The values are smooth curves and
 * counters over a running frame number, most of the measured ones with noise, and encodeField()
 * turns them into raw bytes by the decoder's own rules. The frame number and the random state run
 * on through all passes, so adding, removing or reordering a random draw changes everything
 * generated after it.
 */
#include "loggenerator.h"

#include "kissscanner.h"
#include "valuetexts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Solves the rule for the raw number, taking the value as raw * scale / divisor + offset. With
// scale 1, divisor 10 and offset 0, for example, 7.94 is stored as 79. Rule positions count from
// 1.
void encodeField(std::array<std::uint8_t, BeaconFrameSize> &frame, const DecodeRule &rule,
                 double value)
{
    const double raw = std::round((value - rule.offset) * rule.divisor / rule.scale);
    const auto at = static_cast<std::size_t>(rule.position - 1);
    auto put16 = [&](long v, bool bigEndian) {
        // A negative value becomes its two's complement: -2 is 0xFFFE, stored as FE FF in
        // little-endian order.
        const auto u = static_cast<std::uint16_t>(v);
        frame[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(u & 0xFF);
        frame[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(u >> 8);
    };
    switch (rule.reader) {
    case FieldReader::Byte:
        // Clamped while still a double, because converting one that does not fit the integer type
        // is undefined. setExtremes() relies on this with its huge values.
        frame[at] = static_cast<std::uint8_t>(std::clamp(raw, 0.0, 255.0));
        break;
    case FieldReader::S16LE:
    case FieldReader::S16BE:
        put16(static_cast<long>(std::clamp(raw, -32768.0, 32767.0)),
              rule.reader == FieldReader::S16BE);
        break;
    case FieldReader::U16LE:
    case FieldReader::U16BE:
        put16(static_cast<long>(std::clamp(raw, 0.0, 65535.0)), rule.reader == FieldReader::U16BE);
        break;
    }
}

// The added 1 turns seed 0 into state 1; from a state of zero the generator would give nothing but
// zeros.
LogGenerator::LogGenerator(const GeneratorOptions &options)
    : m_options(options), m_state(options.seed * 0x9E3779B97F4A7C15ULL + 1)
{
}

// xorshift64*: small, fast and the same on every machine.
std::uint32_t LogGenerator::nextRandom()
{
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return static_cast<std::uint32_t>((m_state * 0x2545F4914F6CDD1DULL) >> 32);
}

double LogGenerator::noise(double amplitude)
{
    // Maps a draw to the range from -amplitude up to, but not including, +amplitude: 0 gives
    // -amplitude and 2^31 gives 0.
    return amplitude * (static_cast<double>(nextRandom()) / 4294967296.0 * 2 - 1);
}

std::vector<std::uint8_t> LogGenerator::block(std::uint8_t type,
                                              const std::vector<std::uint8_t> &payload)
{
    // Filled with the type, of which only the first byte stays once the payload is copied in. Type
    // and payload are escaped together, the enclosing FENDs are not.
    std::vector<std::uint8_t> body(1 + payload.size(), type);
    std::copy(payload.begin(), payload.end(), body.begin() + 1);
    std::vector<std::uint8_t> out {kiss::Fend};
    const auto escaped = escape(body);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kiss::Fend);
    return out;
}

std::array<std::uint8_t, BeaconFrameSize> LogGenerator::callSignHeader(const char *source,
                                                                       const char *dest)
{
    std::array<std::uint8_t, BeaconFrameSize> f {};
    for (int i = 0; i < 6; ++i) {
        // A pointer stops at its terminator, so a short call sign is padded with spaces: CQ
        // becomes 86 A2 40 40 40 40 after the shift.
        const char d = *dest ? *dest++ : ' ';
        const char s = *source ? *source++ : ' ';
        f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d << 1);
        f[static_cast<std::size_t>(7 + i)] = static_cast<std::uint8_t>(s << 1);
    }
    f[6] = 0x60; // SSIDs, control and PID of an AX.25 UI frame
    f[13] = 0x61;
    f[14] = 0x03;
    f[15] = 0xF0;
    return f;
}

std::array<std::uint8_t, BeaconFrameSize> LogGenerator::beacon(const QDateTime &moment)
{
    auto f = callSignHeader("QX7RV", "CQ");
    const double t = static_cast<double>(m_frameNo);
    // The phase follows the frame number and not the moment, so the gap between two passes does
    // not advance it.
    const double orbit = 2 * std::numbers::pi * t / 570.0; // 95 minutes at 10 s a beacon
    const auto n = static_cast<double>(m_frameNo);

    const qint64 obc = secondsSince2000(moment);
    // A moment before 2000 is stored as 0 instead of wrapping to a huge count. The bytes follow
    // lowest first.
    const auto obcSeconds = static_cast<std::uint32_t>(std::max<qint64>(obc, 0));
    for (int k = 0; k < 4; ++k)
        f[static_cast<std::size_t>(16 + k)] = static_cast<std::uint8_t>(obcSeconds >> (8 * k));

    // The slot must have a decode rule, as the result is dereferenced directly.
    auto set = [&](int slot, double v) {
        encodeField(f, *decodeRuleFor(slot), v);
    };
    // True for about 340 of the 570 frames of an orbit.
    const bool sunlit = std::sin(orbit) > -0.3;
    set(0, (m_frameNo / 997) % 7 == 3 ? 1 : 2);
    set(1, 7.9 + 0.25 * std::sin(orbit) + noise(0.01));
    set(2, (sunlit ? 420 : -310) + noise(15));
    set(3, sunlit ? 1 : 0);
    set(4, 210 + noise(6));
    set(5, 145 + noise(5));
    set(6, 19 + 6 * std::sin(orbit - 0.5) + noise(0.5));
    set(7, 22 + 9 * std::sin(orbit - 0.4) + noise(0.4));
    set(8, 14 + 4 * std::sin(orbit - 0.8) + noise(0.2));
    set(9, 1);
    set(10, 0);
    set(11, (m_frameNo / 1500) % 5 == 4 ? 2 : 3);
    set(14, 2000 + 150 * std::sin(orbit / 3) + noise(10));
    set(15, 1024 + noise(30));
    set(16, 17 + 3 * std::sin(orbit) + noise(0.5));
    set(17, (m_frameNo / 400) % 4 == 0 ? 8 : 16);
    set(18, 1);
    set(19, static_cast<double>((m_frameNo / 30) % 65536));
    // Counters of different speeds: slot 20 steps every 3 frames, slot 25 every 8, and each wraps
    // after 255.
    for (int slot = 20; slot <= 25; ++slot)
        set(slot,
            static_cast<double>((m_frameNo / static_cast<std::uint64_t>(3 + slot - 20)) % 256));
    set(26, 128);
    set(27, 0);
    set(28, 1);
    set(29, 0);
    set(30, 2);
    set(31, 5);
    set(100, 12 * std::sin(orbit) + noise(0.5));
    set(101, -6 * std::cos(orbit) + noise(0.5));
    set(102, 45 * std::sin(orbit / 2) + noise(0.5));
    set(103, 800 * std::cos(orbit) + noise(40));
    set(104, 600 * std::sin(orbit) + noise(40));
    set(105, -300 + noise(40));
    set(106, 6500 * std::cos(orbit));
    set(107, 6500 * std::sin(orbit) * 0.5);
    set(108, 6500 * std::sin(orbit) * 0.86);
    set(109, noise(120));
    set(110, noise(120));
    set(111, noise(120));
    set(200, 60);
    set(201, 300);
    set(202, 2);
    set(203, 0);
    set(204, 37 + static_cast<double>(m_frameNo / 20000));
    for (int slot = 205; slot <= 216; ++slot)
        set(slot, std::fmod(std::floor(n / (1 + slot - 205)), 32000));

    // Done after the normal values, whose noise is drawn all the same, so the passes have the same
    // lengths and times with or without extremes.
    if (m_options.extremes)
        setExtremes(f);

    // The "ASCII time" bytes: the on-board time of day as text, last character first.
    const auto hhmmss = moment.time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    for (int k = 0; k < 8; ++k)
        f[static_cast<std::size_t>(66 + k)] = static_cast<std::uint8_t>(hhmmss[7 - k]);
    // Bytes no field reads: noise, which now and then is a FEND or FESC that needs escaping.
    for (const int pos : {33, 94, 131, 132})
        f[static_cast<std::size_t>(pos - 1)] = static_cast<std::uint8_t>(nextRandom());
    ++m_frameNo;
    return f;
}

void LogGenerator::setExtremes(std::array<std::uint8_t, BeaconFrameSize> &frame) const
{
    for (const auto &rule : DecodeTable) {
        std::vector<int> codes;
        for (const auto &word : StatusWords) {
            if (word.field == rule.slot)
                codes.push_back(word.code);
        }
        // A field with status words goes through its codes frame by frame: with three codes, frame
        // 3 is back at the first. Other fields alternate between their two limits.
        const double value = !codes.empty() ? codes[m_frameNo % codes.size()]
            : m_frameNo % 2 == 0            ? -1e12 // clamped to the field's range
                                            : 1e12;
        encodeField(frame, rule, value);
    }
}

// Leaves the stream open for the caller to close. With no beacons it writes nothing and succeeds.
bool LogGenerator::write(std::FILE *out)
{
    std::vector<std::uint8_t> buffer;
    buffer.reserve(1 << 20);
    auto flush = [&] {
        const bool ok = std::fwrite(buffer.data(), 1, buffer.size(), out) == buffer.size();
        buffer.clear();
        return ok;
    };
    auto put = [&](const std::vector<std::uint8_t> &bytes) {
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    };

    QDateTime passStart = m_options.start;
    std::uint64_t written = 0;
    while (written < m_options.beacons) {
        // Pass lengths vary by a fifth either way: 60 gives a spread of 12 and so 48 to 72 frames.
        // The outer max keeps a pass from being empty when the setting is 1.
        const int spread = std::max(1, m_options.framesPerPass / 5);
        const auto inPass = static_cast<std::uint64_t>(std::max(
            1,
            m_options.framesPerPass + static_cast<int>(nextRandom() % (2 * spread + 1)) - spread));
        const auto rx = passStart.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        put(block(0x00, std::vector<std::uint8_t>(rx.begin(), rx.end())));
        // The total also ends the loop, so the last pass may be cut short.
        for (std::uint64_t i = 0; i < inPass && written < m_options.beacons; ++i, ++written) {
            const auto f = beacon(passStart.addSecs(static_cast<qint64>(10 * i)));
            put(block(0x00, std::vector<std::uint8_t>(f.begin(), f.end())));
            // Flushes a little before the reserved size, leaving room for further blocks before
            // the vector would have to grow.
            if (buffer.size() > (1 << 20) - 512 && !flush())
                return false;
        }
        // Counted from start to start: 5700 to 6299 seconds.
        passStart = passStart.addSecs(95 * 60 + static_cast<qint64>(nextRandom() % 600));
    }
    // The fflush brings out a write error that stdio's own buffer would hide until the close.
    return flush() && std::fflush(out) == 0;
}
