#include "satellitelines.h"

#include "pipelineformats.h"
#include "satellite.h"
#include "satellitetextcache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

using Kind = SatelliteText::Kind;

char *put(char *p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// The hex of n bytes, a table's pair at a time.
char *putHexTail(char *p, const std::uint8_t *bytes, std::size_t n)
{
    static constexpr auto Pairs = [] {
        constexpr char Hex[] = "0123456789abcdef";
        std::array<std::array<char, 2>, 256> pairs {};
        for (std::size_t b = 0; b < 256; ++b)
            pairs[b] = {Hex[b >> 4], Hex[b & 15]};
        return pairs;
    }();
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(p, Pairs[bytes[i]].data(), 2);
        p += 2;
    }
    return p;
}

// Sixteen bytes, a lane each, as GCC's and Clang's vectors: one instruction does for all of
// them what putHexTail does for one.
typedef std::uint8_t Lanes __attribute__((vector_size(16)));

// The hex digits of numbers below 16, a lane each: '0' on, 39 more past 9 ('a' - '0' - 10),
// added where d + 6 reaches 16.
Lanes hexDigits(Lanes d)
{
    const Lanes past9 = (d + 6) >> 4;
    return d + '0' + ((Lanes {} - past9) & 39);
}

// Lower-case hex of every byte, two characters each: sixteen bytes at a time, their high and
// low halves interleaved; the rest by putHexTail.
char *putHex(char *p, std::span<const std::uint8_t> bytes)
{
    std::size_t at = 0;
    for (; at + 16 <= bytes.size(); at += 16) {
        Lanes v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        const Lanes high = hexDigits(v >> 4);
        const Lanes low = hexDigits(v & 15);
        const Lanes first = __builtin_shufflevector(high, low, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5,
                                                    21, 6, 22, 7, 23);
        const Lanes second = __builtin_shufflevector(high, low, 8, 24, 9, 25, 10, 26, 11, 27, 12,
                                                     28, 13, 29, 14, 30, 15, 31);
        std::memcpy(p, &first, sizeof first);
        std::memcpy(p + 16, &second, sizeof second);
        p += 32;
    }
    return putHexTail(p, bytes.data() + at, bytes.size() - at);
}

} // namespace

SatelliteLineMaker::SatelliteLineMaker(const Satellite &satellite, Format format)
    : m_satellite(satellite), m_format(format)
{
    for (const KsField &f : satellite.fields()) {
        QByteArray name;
        if (format == Format::JsonLines) {
            name = m_names.empty() ? "" : ",";
            appendJsonString(f.name.toUtf8(), name);
            name += ':';
        } else if (format == Format::Listing) {
            name = '\t' + f.name.toUtf8() + '=';
        } else {
            name = ",";
        }
        m_names.push_back(name.toStdString());
        m_namesBytes += m_names.back().size();
        NameSlot slot {};
        std::memcpy(slot.bytes, name.constData(),
                    std::min<std::size_t>(ShortName, static_cast<std::size_t>(name.size())));
        m_nameSlots.push_back(slot);
    }
}

char *SatelliteLineMaker::putName(char *p, std::size_t field) const
{
    const std::string &name = m_names[field];
    // Most names take half a slot: half is copied, the rest only when needed.
    std::memcpy(p, m_nameSlots[field].bytes, ShortName / 2);
    if (name.size() > ShortName / 2) {
        if (name.size() > ShortName)
            return put(p, name);
        std::memcpy(p + ShortName / 2, m_nameSlots[field].bytes + ShortName / 2, ShortName / 2);
    }
    return p + name.size();
}

char *SatelliteLineMaker::putText(char *p, Kind kind, const char *text, std::size_t length) const
{
    const std::string_view t(text, length);
    switch (m_format) {
    case Format::JsonLines:
        if (kind == Kind::None || kind == Kind::NotFinite)
            return put(p, "null");
        if (kind == Kind::Quoted) {
            QByteArray quoted;
            appendJsonString(QByteArray(text, static_cast<qsizetype>(length)), quoted);
            return put(
                p, std::string_view(quoted.constData(), static_cast<std::size_t>(quoted.size())));
        }
        return put(p, t);
    case Format::DataCsv:
        // Only texts can hold what quoting is for.
        if (kind == Kind::Quoted) {
            QByteArray quoted;
            appendCsvField(QByteArray(text, static_cast<qsizetype>(length)), quoted);
            return put(
                p, std::string_view(quoted.constData(), static_cast<std::size_t>(quoted.size())));
        }
        return put(p, t);
    case Format::Listing:
        // A text from the frame must not break the line into two.
        for (const char c : t)
            *p++ = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        return p;
    }
    return p;
}

void SatelliteLineMaker::append(const SatelliteFields &fields, std::span<const std::uint8_t> raw,
                                QByteArray &out) const
{
    const std::size_t count = fields.values.size();
    const SatelliteTextCache &cache = m_satellite.textCache();
    const bool keyed = !fields.keys.empty();
    if (keyed)
        for (const std::size_t far : cache.farFields())
            if (fields.keys[far] != KsProgram::NoKey)
                cache.prefetch(far, fields.keys[far]);
    // Room is made as the line goes: what a field takes at most before its text, and a
    // number's text copied whole (past its end what the next overwrites); a longer text
    // asks for more. The room stays with the buffer from frame to frame.
    const auto start = static_cast<std::size_t>(out.size());
    out.resize(
        static_cast<qsizetype>(start + 2 * raw.size() + 64 + ShortName + SatelliteText::Short));
    char *p = out.data() + start;
    char *end = out.data() + out.size();
    const auto makeRoom = [&](std::size_t extra) {
        extra += ShortName + SatelliteText::Short + 8;
        if (static_cast<std::size_t>(end - p) >= extra)
            return;
        const auto used = static_cast<std::size_t>(p - out.data());
        out.resize(static_cast<qsizetype>(std::max(2 * used, used + extra)));
        p = out.data() + used;
        end = out.data() + out.size();
    };
    if (m_format == Format::JsonLines) {
        p = putHex(p, raw);
        p = put(p, "\",\"values\":{");
    }
    std::string text; // of a value that is no number
    for (std::size_t i = 0; i < count; ++i) {
        makeRoom(m_names[i].size());
        p = putName(p, i);
        const KsScalar &v = fields.values[i];
        const std::uint32_t key = keyed ? fields.keys[i] : KsProgram::NoKey;
        std::uint32_t length = 0;
        Kind kind = Kind::None;
        // Found, it is at p already (the room past it is the line's).
        if (key != KsProgram::NoKey && cache.find(i, key, p, length, kind)) {
            if (kind == Kind::Plain) {
                p += length;
            } else {
                text.assign(p, length);
                makeRoom(6 * length);
                p = putText(p, kind, text.data(), text.size());
            }
            continue;
        }
        SatelliteText kept;
        const std::string *label
            = v.kind == KsScalar::Kind::Integer ? m_satellite.labelText(i, v.integer()) : nullptr;
        const bool number = (v.kind == KsScalar::Kind::Integer && !label)
            || v.kind == KsScalar::Kind::Unsigned || v.kind == KsScalar::Kind::Bool
            || (v.kind == KsScalar::Kind::Float && std::isfinite(v.real()));
        const bool keep = key != KsProgram::NoKey && cache.wants(i);
        if (number) {
            // The common case, straight into the line.
            const std::size_t n = putNumberText(v, p);
            if (keep) {
                std::memcpy(kept.bytes, p, SatelliteText::Short);
                kept.length = static_cast<std::uint32_t>(n);
                kept.kind = Kind::Plain;
                cache.keep(i, key, kept);
            }
            p += n;
            continue;
        }
        text.clear();
        kind = appendScalarText(v, fields.buffer, label, text);
        if (keep && text.size() <= SatelliteText::Short) {
            std::memcpy(kept.bytes, text.data(), text.size());
            kept.length = static_cast<std::uint32_t>(text.size());
            kept.kind = kind;
            cache.keep(i, key, kept);
        }
        makeRoom(6 * text.size());
        p = putText(p, kind, text.data(), text.size());
    }
    switch (m_format) {
    case Format::JsonLines:
        p = put(p, "}}\n");
        break;
    case Format::DataCsv:
        p = put(p, "\r\n");
        break;
    case Format::Listing:
        *p++ = '\n';
        break;
    }
    out.resize(p - out.constData());
}
