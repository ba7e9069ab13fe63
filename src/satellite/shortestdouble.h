#pragma once

#include <cstddef>

// The shortest text that reads back as the same finite double, exactly as std::to_chars
// writes it (the digits closest to the value among the fewest that read back; plain or
// exponent notation, whichever is shorter, plain on a tie), at out, which has room for 24
// characters; its length. About twice as fast as the standard library's: a frame of a
// hundred values holds a score of floats. The digits by Schubfach (Giulietti's algorithm, as
// in Java's Double.toString).
std::size_t shortestDoubleChars(double value, char *out);
