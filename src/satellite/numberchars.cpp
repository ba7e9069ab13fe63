#include "numberchars.h"

#include "numbercharstable.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// The compilers this builds with (GCC, Clang) multiply 64 by 64 bits into 128 natively.
__extension__ typedef unsigned __int128 Wide;

struct Decimal
{
    std::uint64_t digits;
    int exponent; // the value is digits * 10^exponent
};

// floor(log2(10^e)) for e in [-1233, 1233].
int floorLog2Pow10(int e)
{
    return (e * 1741647) >> 19;
}

// The top 64 bits of g * cp (g 128 bits), made odd when any bit below them is set: the
// rounding to odd that keeps the comparisons below exact.
std::uint64_t roundToOdd(const shortestdouble::Pow10 &g, std::uint64_t cp)
{
    const Wide x = Wide(g.low) * cp;
    const Wide y = Wide(g.high) * cp;
    const auto x1 = static_cast<std::uint64_t>(x >> 64);
    const auto y0 = static_cast<std::uint64_t>(y);
    const auto y1 = static_cast<std::uint64_t>(y >> 64);
    const std::uint64_t z = y0 + x1;
    const std::uint64_t carry = z < y0;
    return (y1 + carry) | (z > 1);
}

// The shortest decimal in the interval of reals that round to the positive double, closest
// to it (ties to even digits), trailing zeros kept.
Decimal toDecimal(std::uint64_t significand, int biasedExponent)
{
    constexpr int Bias = 1023 + 52;
    std::uint64_t c = significand;
    int q = 1 - Bias;
    if (biasedExponent != 0) {
        c |= std::uint64_t(1) << 52;
        q = biasedExponent - Bias;
        // An integer below 2^53 is its own digits.
        if (q <= 0 && -q < 53 && (c & ((std::uint64_t(1) << -q) - 1)) == 0)
            return {c >> -q, 0};
    }
    const bool even = c % 2 == 0;
    const bool lowerCloser = significand == 0 && biasedExponent > 1;
    const std::uint64_t cbl = 4 * c - 2 + (lowerCloser ? 1 : 0);
    const std::uint64_t cb = 4 * c;
    const std::uint64_t cbr = 4 * c + 2;
    // floor(log10(2^q)), or of 3/4 2^q where the interval below is half as wide.
    const int k = (q * 1262611 - (lowerCloser ? 524031 : 0)) >> 22;
    const int h = q + floorLog2Pow10(-k) + 1;
    const shortestdouble::Pow10 &g
        = shortestdouble::Pow10Table[static_cast<std::size_t>(-k - shortestdouble::Pow10Least)];
    const std::uint64_t vbl = roundToOdd(g, cbl << h);
    const std::uint64_t vb = roundToOdd(g, cb << h);
    const std::uint64_t vbr = roundToOdd(g, cbr << h);
    const std::uint64_t lower = vbl + (even ? 0 : 1);
    const std::uint64_t upper = vbr - (even ? 0 : 1);
    const std::uint64_t s = vb / 4;
    if (s >= 10) {
        // One digit fewer, if a number of them lies in the interval (at most one does).
        const std::uint64_t sp = s / 10;
        const bool upInside = lower <= 40 * sp;
        const bool wpInside = 40 * sp + 40 <= upper;
        if (upInside != wpInside)
            return {sp + (wpInside ? 1 : 0), k + 1};
    }
    const bool uInside = lower <= 4 * s;
    const bool wInside = 4 * s + 4 <= upper;
    if (uInside != wInside)
        return {s + (wInside ? 1 : 0), k};
    const std::uint64_t mid = 4 * s + 2;
    const bool up = vb > mid || (vb == mid && (s & 1) != 0);
    return {s + (up ? 1 : 0), k};
}

constexpr auto Pairs = [] {
    std::array<char, 200> pairs {};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Eight digits of n below 10^8 at out, zeros first: four pairs worked out side by side.
void putEight(std::uint64_t n, char *out)
{
    const std::uint64_t high = n / 10000;
    const std::uint64_t low = n % 10000;
    std::memcpy(out, &Pairs[2 * (high / 100)], 2);
    std::memcpy(out + 2, &Pairs[2 * (high % 100)], 2);
    std::memcpy(out + 4, &Pairs[2 * (low / 100)], 2);
    std::memcpy(out + 6, &Pairs[2 * (low % 100)], 2);
}

int digitCount(std::uint64_t n)
{
    static constexpr std::uint64_t Powers[] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
    const int t = (64 - std::countl_zero(n | 1)) * 1233 >> 12;
    return t - ((n | 1) < Powers[t] ? 1 : 0) + 1; // 0 has a digit too
}

// The length digits of n at out, written where they stay: a digit read back from a wider
// store it was written with stalls the processor.
void putDigits(std::uint64_t n, int length, char *out)
{
    char *p = out + length;
    if (length > 8) {
        putEight(n % 100000000, p - 8);
        p -= 8;
        n /= 100000000;
    }
    while (n >= 100) {
        const std::uint64_t r = n % 100;
        n /= 100;
        p -= 2;
        std::memcpy(p, &Pairs[2 * r], 2);
    }
    if (n >= 10) {
        p -= 2;
        std::memcpy(p, &Pairs[2 * n], 2);
    } else if (p > out) {
        *--p = static_cast<char>('0' + n);
    }
}

// The length digits of n at out with a point after the first whole of them, written where
// they stay, the last first.
void putDigitsWithPoint(std::uint64_t n, int length, int whole, char *out)
{
    char *p = out + length + 1;
    for (int fraction = length - whole; fraction > 0; fraction -= 2) {
        if (fraction == 1) {
            *--p = static_cast<char>('0' + n % 10);
            n /= 10;
            break;
        }
        p -= 2;
        std::memcpy(p, &Pairs[2 * (n % 100)], 2);
        n /= 100;
    }
    *--p = '.';
    for (; whole >= 2; whole -= 2) {
        p -= 2;
        std::memcpy(p, &Pairs[2 * (n % 100)], 2);
        n /= 100;
    }
    if (whole == 1)
        *--p = static_cast<char>('0' + n);
}

// The same decimal without the zeros that end its digits.
void dropTrailingZeros(Decimal &d)
{
    while (d.digits % 100000000 == 0) {
        d.digits /= 100000000;
        d.exponent += 8;
    }
    // Written out, so that each division is by a constant (a multiplication).
    if (d.digits % 10000 == 0) {
        d.digits /= 10000;
        d.exponent += 4;
    }
    if (d.digits % 100 == 0) {
        d.digits /= 100;
        d.exponent += 2;
    }
    if (d.digits % 10 == 0) {
        d.digits /= 10;
        d.exponent += 1;
    }
}

// n's digits at out, at least width of them (zeros first); where they end.
char *putWhole(std::uint64_t n, char *out, int width)
{
    char text[24];
    char *t = text + sizeof text;
    while (n >= 100) {
        const std::uint64_t r = n % 100;
        n /= 100;
        t -= 2;
        std::memcpy(t, &Pairs[2 * r], 2);
    }
    if (n >= 10) {
        t -= 2;
        std::memcpy(t, &Pairs[2 * n], 2);
    } else {
        *--t = static_cast<char>('0' + n);
    }
    while (text + sizeof text - t < width)
        *--t = '0';
    const auto length = static_cast<std::size_t>(text + sizeof text - t);
    std::memcpy(out, t, length);
    return out + length;
}

} // namespace

std::size_t integerChars(std::uint64_t value, char *out)
{
    // Beyond 17 digits, rare in a frame, the standard library's way.
    if (value >= 100000000000000000ull)
        return static_cast<std::size_t>(std::to_chars(out, out + 20, value).ptr - out);
    const int length = digitCount(value);
    putDigits(value, length, out);
    return static_cast<std::size_t>(length);
}

std::size_t integerChars(std::int64_t value, char *out)
{
    if (value >= 0)
        return integerChars(static_cast<std::uint64_t>(value), out);
    *out = '-';
    return 1 + integerChars(0 - static_cast<std::uint64_t>(value), out + 1);
}

std::size_t shortestDoubleChars(double value, char *out)
{
    const auto bits = std::bit_cast<std::uint64_t>(value);
    char *p = out;
    if (bits >> 63)
        *p++ = '-';
    const std::uint64_t significand = bits & ((std::uint64_t(1) << 52) - 1);
    const auto biasedExponent = static_cast<int>((bits >> 52) & 0x7FF);
    if (significand == 0 && biasedExponent == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }
    Decimal d = toDecimal(significand, biasedExponent);
    dropTrailingZeros(d);
    const int n = digitCount(d.digits);
    const int e = d.exponent;
    const int scientific = e + n - 1;
    const int plainLength = e >= 0 ? n + e : (n + e > 0 ? n + 1 : 2 - e);
    const int magnitude = scientific < 0 ? -scientific : scientific;
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
    if (plainLength <= scientificLength) {
        if (e >= 0) {
            // A whole number written plain is written exactly, as the standard library does:
            // past 2^53 its digits go on beyond the shortest (...417728, not ...420000).
            const int q = biasedExponent - 1023 - 52;
            const std::uint64_t c = significand | (std::uint64_t(1) << 52);
            const Wide whole = q >= 0 ? Wide(c) << q : Wide(c >> -q);
            constexpr std::uint64_t Nineteen = 10000000000000000000ull;
            if (whole < 100000000000000000ull) {
                const auto small = static_cast<std::uint64_t>(whole);
                const int length = digitCount(small);
                putDigits(small, length, p);
                p += length;
            } else if (whole >> 64 == 0) {
                p = putWhole(static_cast<std::uint64_t>(whole), p, 0);
            } else {
                p = putWhole(static_cast<std::uint64_t>(whole / Nineteen), p, 0);
                p = putWhole(static_cast<std::uint64_t>(whole % Nineteen), p, 19);
            }
        } else if (n + e > 0) {
            putDigitsWithPoint(d.digits, n, n + e, p);
            p += n + 1;
        } else {
            *p++ = '0';
            *p++ = '.';
            // Written plain only while shorter than with an exponent: at most four zeros.
            std::memset(p, '0', 8);
            p += -(n + e);
            putDigits(d.digits, n, p);
            p += n;
        }
        return static_cast<std::size_t>(p - out);
    }
    putDigits(d.digits, n, p + 1);
    p[0] = p[1];
    if (n > 1) {
        p[1] = '.';
        p += n + 1;
    } else {
        p += 1;
    }
    *p++ = 'e';
    *p++ = scientific < 0 ? '-' : '+';
    if (magnitude >= 100) {
        *p++ = static_cast<char>('0' + magnitude / 100);
        std::memcpy(p, &Pairs[2 * static_cast<std::size_t>(magnitude % 100)], 2);
    } else {
        std::memcpy(p, &Pairs[2 * static_cast<std::size_t>(magnitude)], 2);
    }
    return static_cast<std::size_t>(p + 2 - out);
}
