/*
 * Reads two- and four-byte integers out of a frame. readField checks the bounds and lines the
 * bytes up, bytesToNumber sums them as a double, and as() narrows the sum to the reader's type. A
 * field outside the frame passes through as an empty optional.
 */
#include "fieldreaders.h"

#include <array>
#include <cstddef>

double bytesToNumber(std::span<const std::uint8_t> bytes, int start, int end, int unsignedFlag)
{
    const auto size = static_cast<long long>(bytes.size());
    if (end < 1)
        end = static_cast<int>(size);
    // An empty array fails here too: its end becomes 0, which is below any valid start.
    if (start < 1 || end < start || end > size)
        return 0;

    auto at = [&](int i) {
        return static_cast<double>(bytes[static_cast<std::size_t>(i - 1)]);
    };
    double value = at(start);
    double multiplier = 1;
    for (int i = start + 1; i <= end; ++i) {
        multiplier *= 256;
        const double b = at(i);
        // Bytes FE FF give 254 + (255 - 256) * 256 = -2 when signed, and 254 + 255 * 256 = 65534
        // otherwise.
        if (i == end && unsignedFlag == 0 && b > 127)
            value += (b - 256) * multiplier;
        else
            value += b * multiplier;
    }
    return value;
}

namespace {

enum class Order { Little, Big };

// Copies the field into a local array least significant byte first, as bytesToNumber wants.
template<std::size_t Width>
std::optional<double> readField(std::span<const std::uint8_t> frame, int pos, Order order,
                                int unsignedFlag)
{
    // Testing pos first keeps pos - 1 from wrapping to a huge size_t. In a 132-byte frame the last
    // valid two-byte position is 131.
    if (pos < 1 || static_cast<std::size_t>(pos - 1) + Width > frame.size())
        return std::nullopt;
    std::array<std::uint8_t, Width> local {};
    for (std::size_t k = 0; k < Width; ++k) {
        const auto byte = frame[static_cast<std::size_t>(pos - 1) + k];
        // Big-endian 01 02 is stored as 02 01, which sums to 2 + 1 * 256 = 258.
        local[order == Order::Little ? k : Width - 1 - k] = byte;
    }
    return bytesToNumber(local, 1, static_cast<int>(Width), unsignedFlag);
}

template<class Int> std::optional<Int> as(std::optional<double> v)
{
    if (!v)
        return std::nullopt;
    // Nothing is lost: a double holds every 32-bit integer exactly, and each reader's flag keeps
    // the sum within Int.
    return static_cast<Int>(*v);
}

} // namespace

std::optional<std::int16_t> readS16LE(std::span<const std::uint8_t> frame, int pos)
{
    return as<std::int16_t>(readField<2>(frame, pos, Order::Little, 0));
}

std::optional<std::int32_t> readU16LE(std::span<const std::uint8_t> frame, int pos)
{
    return as<std::int32_t>(readField<2>(frame, pos, Order::Little, -1));
}

std::optional<std::int16_t> readS16BE(std::span<const std::uint8_t> frame, int pos)
{
    return as<std::int16_t>(readField<2>(frame, pos, Order::Big, 0));
}

std::optional<std::int32_t> readU16BE(std::span<const std::uint8_t> frame, int pos)
{
    return as<std::int32_t>(readField<2>(frame, pos, Order::Big, -1));
}

std::optional<std::uint32_t> readU32LE(std::span<const std::uint8_t> frame, int pos)
{
    return as<std::uint32_t>(readField<4>(frame, pos, Order::Little, -1));
}
