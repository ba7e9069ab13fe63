#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Integer fields of a beacon frame. Positions are 1-based, as the frame layout counts them:
// position 1 is the first byte after the KISS type byte. A reader whose bytes lie outside
// the frame gives no value.

// Sums a run of bytes, least significant first, into a number; only the last (most
// significant) byte may count as signed, and only when unsignedFlag is 0, which yields the
// two's-complement value of the run. A single-byte run is never sign-extended. An end
// below 1 means the whole array; indices outside the array give 0.
double bytesToNumber(std::span<const std::uint8_t> bytes, int start, int end, int unsignedFlag);

std::optional<std::int16_t> readS16LE(std::span<const std::uint8_t> frame, int pos);
std::optional<std::int32_t> readU16LE(std::span<const std::uint8_t> frame, int pos);
std::optional<std::int16_t> readS16BE(std::span<const std::uint8_t> frame, int pos);
std::optional<std::int32_t> readU16BE(std::span<const std::uint8_t> frame, int pos);
// Unsigned to the full 32 bits: on-board times of 2^31 s and more (after 2068) are valid.
std::optional<std::uint32_t> readU32LE(std::span<const std::uint8_t> frame, int pos);
