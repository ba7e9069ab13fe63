#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Integer fields of a beacon frame. Positions are 1-based, as the frame layout counts them:
// position 1 is the first byte after the KISS type byte. A reader whose bytes lie outside
// the frame gives no value. All inline, so that per-frame loops over a million frames
// compile down to a few byte operations.

// Sums a run of bytes, least significant first, into a number; only the last (most
// significant) byte may count as signed, and only when unsignedFlag is 0, which yields the
// two's-complement value of the run. A single-byte run is never sign-extended. An end
// below 1 means the whole array; indices outside the array give 0.
inline double bytesToNumber(std::span<const std::uint8_t> bytes, int start, int end,
                            int unsignedFlag)
{
    const auto size = static_cast<long long>(bytes.size());
    if (end < 1)
        end = static_cast<int>(size);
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
        if (i == end && unsignedFlag == 0 && b > 127)
            value += (b - 256) * multiplier;
        else
            value += b * multiplier;
    }
    return value;
}

namespace detail {

enum class Order { Little, Big };

// Copies the field into a local array least significant byte first, as bytesToNumber wants.
template<std::size_t Width>
std::optional<double> readField(std::span<const std::uint8_t> frame, int pos, Order order,
                                int unsignedFlag)
{
    if (pos < 1 || static_cast<std::size_t>(pos - 1) + Width > frame.size())
        return std::nullopt;
    std::array<std::uint8_t, Width> local {};
    for (std::size_t k = 0; k < Width; ++k) {
        const auto byte = frame[static_cast<std::size_t>(pos - 1) + k];
        local[order == Order::Little ? k : Width - 1 - k] = byte;
    }
    return bytesToNumber(local, 1, static_cast<int>(Width), unsignedFlag);
}

template<class Int> std::optional<Int> as(std::optional<double> v)
{
    if (!v)
        return std::nullopt;
    return static_cast<Int>(*v);
}

} // namespace detail

inline std::optional<std::int16_t> readS16LE(std::span<const std::uint8_t> frame, int pos)
{
    return detail::as<std::int16_t>(detail::readField<2>(frame, pos, detail::Order::Little, 0));
}

inline std::optional<std::int32_t> readU16LE(std::span<const std::uint8_t> frame, int pos)
{
    return detail::as<std::int32_t>(detail::readField<2>(frame, pos, detail::Order::Little, -1));
}

inline std::optional<std::int16_t> readS16BE(std::span<const std::uint8_t> frame, int pos)
{
    return detail::as<std::int16_t>(detail::readField<2>(frame, pos, detail::Order::Big, 0));
}

inline std::optional<std::int32_t> readU16BE(std::span<const std::uint8_t> frame, int pos)
{
    return detail::as<std::int32_t>(detail::readField<2>(frame, pos, detail::Order::Big, -1));
}

// Unsigned to the full 32 bits: on-board times of 2^31 s and more (after 2068) are valid.
inline std::optional<std::uint32_t> readU32LE(std::span<const std::uint8_t> frame, int pos)
{
    return detail::as<std::uint32_t>(detail::readField<4>(frame, pos, detail::Order::Little, -1));
}
