#include "satellitefields.h"

#include "numberchars.h"
#include "satellite.h"
#include "satellitetextcache.h"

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

SatelliteTexts::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                      const std::string *label, std::string &out)
{
    using Kind = SatelliteTexts::Kind;
    char number[SatelliteTexts::Short];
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

void SatelliteTexts::make(const Satellite &satellite, std::span<const KsScalar> values,
                          std::span<const std::uint32_t> keys, const std::string &buffer)
{
    m_long.clear();
    m_slots.resize(values.size());
    m_bytes = 0;
    std::string text;
    const SatelliteTextCache &cache = satellite.textCache();
    if (!keys.empty())
        for (const std::size_t far : cache.farFields())
            if (keys[far] != KsProgram::NoKey)
                cache.prefetch(far, keys[far]);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const KsScalar &v = values[i];
        Slot &slot = m_slots[i];
        const bool keyed = !keys.empty() && keys[i] != KsProgram::NoKey;
        if (keyed && cache.find(i, keys[i], slot)) {
            m_bytes += slot.length;
            continue;
        }
        const std::string *label
            = v.kind == KsScalar::Kind::Integer ? satellite.labelText(i, v.integer()) : nullptr;
        const bool number = (v.kind == KsScalar::Kind::Integer && !label)
            || v.kind == KsScalar::Kind::Unsigned || v.kind == KsScalar::Kind::Bool
            || (v.kind == KsScalar::Kind::Float && std::isfinite(v.real()));
        if (number) {
            // The common case, straight into the slot.
            slot.length = static_cast<std::uint32_t>(putNumberText(v, slot.bytes));
            slot.kind = Kind::Plain;
        } else {
            text.clear();
            slot.kind = appendScalarText(v, buffer, label, text);
            slot.length = static_cast<std::uint32_t>(text.size());
            if (slot.isShort()) {
                std::memcpy(slot.bytes, text.data(), text.size());
            } else {
                const auto start = static_cast<std::uint32_t>(m_long.size());
                std::memcpy(slot.bytes, &start, sizeof start);
                m_long += text;
            }
        }
        m_bytes += slot.length;
        if (keyed)
            cache.keep(i, keys[i], slot);
    }
}

const SatelliteTexts &SatelliteFields::texts(const Satellite &satellite) const
{
    if (!m_textsMade) {
        m_texts.make(satellite, values, keys, buffer);
        m_textsMade = true;
        if (m_wanted)
            m_wanted->store(true, std::memory_order_relaxed);
    }
    return m_texts;
}

void SatelliteFields::makeTexts(const Satellite &satellite)
{
    m_texts.make(satellite, values, keys, buffer);
    m_textsMade = true;
}
