#pragma once

#include <cstddef>
#include <cstdint>

// Numbers as the files write them, at the speed a frame of a hundred values needs.

// The shortest text that reads back as the same finite double, exactly as std::to_chars
// writes it (the digits closest to the value among the fewest that read back; plain or
// exponent notation, whichever is shorter, plain on a tie), at out, which has room for 24
// characters; its length. About twice as fast as the standard library's: a frame of a
// hundred values holds a score of floats. The digits by Schubfach (Giulietti's algorithm, as
// in Java's Double.toString).
std::size_t shortestDoubleChars(double value, char *out);

// An integer's decimal digits (and its sign) as std::to_chars writes them, at out, which has
// room for 20 characters; their length. Each digit is written where it stays.
std::size_t integerChars(std::int64_t value, char *out);
std::size_t integerChars(std::uint64_t value, char *out);
