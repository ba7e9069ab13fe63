/*
 * Writes decoded values as text and keeps a frame's part of its line once made. The appending form
 * leaves numbers and booleans to the one that writes at a pointer. The kept line is tied to the
 * maker that wrote it.
 */
#include "satellitefields.h"

#include "numberchars.h"
#include "satellite.h"
#include "satellitelines.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Lower-case hex, two characters a byte.
void appendHex(const char *bytes, std::size_t n, std::string &out)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + 2 * n);
    char *p = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned first, as char may be signed: 0xa5 would else be negative and index before the
        // table. Its halves 10 and 5 give "a5".
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        *p++ = Hex[b >> 4];
        *p++ = Hex[b & 15];
    }
}

} // namespace

std::size_t putNumberText(const KsScalar &value, char *out)
{
    switch (value.kind) {
    case KsScalar::Kind::Integer:
        return integerChars(value.integer(), out);
    case KsScalar::Kind::Unsigned:
        return integerChars(value.bits, out);
    case KsScalar::Kind::Float:
        return std::isfinite(value.real()) ? shortestDoubleChars(value.real(), out) : 0;
    case KsScalar::Kind::Bool:
        std::memcpy(out, value.boolean() ? "true" : "false", value.boolean() ? 4 : 5);
        return value.boolean() ? 4 : 5;
    default:
        return 0;
    }
}

SatelliteText::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                     const std::string *label, std::string &out)
{
    using Kind = SatelliteText::Kind;
    char number[SatelliteText::Short];
    switch (value.kind) {
    case KsScalar::Kind::None:
        return Kind::None;
    case KsScalar::Kind::Integer:
        if (label) {
            out += *label;
            return Kind::Quoted;
        }
        [[fallthrough]];
    case KsScalar::Kind::Unsigned:
    case KsScalar::Kind::Bool:
        out.append(number, putNumberText(value, number));
        return Kind::Plain;
    case KsScalar::Kind::Float: {
        const double d = value.real();
        if (std::isfinite(d)) {
            out.append(number, putNumberText(value, number));
            return Kind::Plain;
        }
        // NaN is asked for first: d < 0 is false for it, so it would come out as "inf".
        out += std::isnan(d) ? "nan" : d < 0 ? "-inf" : "inf";
        return Kind::NotFinite;
    }
    case KsScalar::Kind::Bytes:
        appendHex(buffer.data() + value.offset, value.length, out);
        return Kind::Quoted;
    case KsScalar::Kind::Text:
        out.append(buffer, value.offset, value.length);
        return Kind::Quoted;
    }
    return Kind::None;
}

const QByteArray &SatelliteFields::line(const SatelliteLineMaker &maker,
                                        std::span<const std::uint8_t> raw) const
{
    // Only the maker is compared, not the values or raw, so an object filled with a new frame
    // needs clearLine() first, or the old line comes back.
    if (m_lineBy != &maker) {
        m_line.truncate(0);
        maker.append(*this, raw, m_line);
        m_lineBy = &maker;
        // Reached only when the line was not made ahead: naming the maker here lets the reader
        // make later ones before they are asked for.
        if (m_wanted)
            m_wanted->store(&maker, std::memory_order_release);
    }
    return m_line;
}

// Makes the line whatever m_lineBy says; line() with the same maker then returns it as it is.
void SatelliteFields::makeLine(const SatelliteLineMaker &maker, std::span<const std::uint8_t> raw)
{
    m_line.truncate(0);
    maker.append(*this, raw, m_line);
    m_lineBy = &maker;
}
