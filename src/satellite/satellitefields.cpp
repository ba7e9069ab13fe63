#include "satellitefields.h"

#include "satellite.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

template<class Number> void appendNumber(Number n, std::string &out)
{
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, static_cast<std::size_t>(r.ptr - digits));
}

// Lower-case hex, two characters a byte.
void appendHex(const char *bytes, std::size_t n, std::string &out)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.resize(start + 2 * n);
    char *p = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        *p++ = Hex[b >> 4];
        *p++ = Hex[b & 15];
    }
}

} // namespace

SatelliteTexts::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                      const std::string *label, std::string &out)
{
    using Kind = SatelliteTexts::Kind;
    switch (value.kind) {
    case KsScalar::Kind::None:
        return Kind::None;
    case KsScalar::Kind::Integer:
        if (label) {
            out += *label;
            return Kind::Quoted;
        }
        appendNumber(value.integer(), out);
        return Kind::Plain;
    case KsScalar::Kind::Unsigned:
        appendNumber(value.bits, out);
        return Kind::Plain;
    case KsScalar::Kind::Float: {
        const double d = value.real();
        if (std::isfinite(d)) {
            appendNumber(d, out);
            return Kind::Plain;
        }
        out += std::isnan(d) ? "nan" : d < 0 ? "-inf" : "inf";
        return Kind::NotFinite;
    }
    case KsScalar::Kind::Bool:
        out += value.boolean() ? "true" : "false";
        return Kind::Plain;
    case KsScalar::Kind::Bytes:
        appendHex(buffer.data() + value.offset, value.length, out);
        return Kind::Quoted;
    case KsScalar::Kind::Text:
        out.append(buffer, value.offset, value.length);
        return Kind::Quoted;
    }
    return Kind::None;
}

void SatelliteTexts::make(const Satellite &satellite, std::span<const KsScalar> values,
                          const std::string &buffer)
{
    m_text.clear();
    m_ends.resize(values.size());
    m_kinds.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const KsScalar &v = values[i];
        const std::string *label
            = v.kind == KsScalar::Kind::Integer ? satellite.labelText(i, v.integer()) : nullptr;
        m_kinds[i] = appendScalarText(v, buffer, label, m_text);
        m_ends[i] = static_cast<std::uint32_t>(m_text.size());
    }
}

const SatelliteTexts &SatelliteFields::texts(const Satellite &satellite) const
{
    if (!m_textsMade) {
        m_texts.make(satellite, values, buffer);
        m_textsMade = true;
        if (m_wanted)
            m_wanted->store(true, std::memory_order_relaxed);
    }
    return m_texts;
}

void SatelliteFields::makeTexts(const Satellite &satellite)
{
    m_texts.make(satellite, values, buffer);
    m_textsMade = true;
}
