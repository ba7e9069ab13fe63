#pragma once

#include "ksscalar.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Satellite;

// Each field's value of a frame as the files write it (valueText), and what kind of value
// it is, for the formats that quote texts and write null for nothing: made once, copied
// into every line. A text as short as every number's is kept in a slot of its own, which a
// writer copies whole: a frame of a hundred values costs no call to copy each.
class SatelliteTexts
{
public:
    enum class Kind : std::uint8_t {
        None, // no value: nothing, or null
        Plain, // a number or a boolean, written as it is
        NotFinite, // a float that is not finite: "nan", "inf", "-inf"; null in JSON
        Quoted, // a text, bytes or an enum's label: quoted where the format quotes
    };
    // The longest text of a number (a double's "-2.2250738585072014e-308").
    static constexpr std::size_t Short = 24;
    struct Slot
    {
        char bytes[Short]; // the text, when it is short; else where it starts in the long ones
        std::uint32_t length;
        Kind kind;
        bool isShort() const { return length <= Short; }
    };

    // keys: each value's reading (KsProgram::read's), or none, where texts made for a
    // reading are found in the satellite's cache.
    void make(const Satellite &satellite, std::span<const KsScalar> values,
              std::span<const std::uint32_t> keys, const std::string &buffer);
    std::size_t size() const { return m_slots.size(); }
    const Slot &slot(std::size_t field) const { return m_slots[field]; }
    Kind kind(std::size_t field) const { return m_slots[field].kind; }
    std::string_view text(std::size_t field) const
    {
        const Slot &s = m_slots[field];
        if (s.isShort())
            return std::string_view(s.bytes, s.length);
        std::uint32_t start = 0;
        std::memcpy(&start, s.bytes, sizeof start);
        return std::string_view(m_long).substr(start, s.length);
    }
    // Asks for every slot's memory at once: a writer on another thread than the one that
    // made them gets their lines together instead of one by one.
    void prefetch() const
    {
        const char *bytes = reinterpret_cast<const char *>(m_slots.data());
        for (std::size_t at = 0; at < m_slots.size() * sizeof(Slot); at += 64)
            __builtin_prefetch(bytes + at);
    }
    // Every text's bytes together, for the room a line needs.
    std::size_t bytes() const { return m_bytes; }

private:
    std::vector<Slot> m_slots;
    std::string m_long;
    std::size_t m_bytes = 0;
};

// A frame's fields as the satellite read them: each one's value (None where the frame has
// none), bytes and texts in the buffer, and the values' texts. The texts are made when
// first asked for; a reader that hands out frames makes them ahead on its threads once a
// consumer has asked, and is told so through wanted.
class SatelliteFields
{
public:
    std::vector<KsScalar> values;
    std::string buffer;
    // Each value's reading when the compiled program read the frame (KsProgram::keys), else
    // none: empty, or NoKey.
    std::vector<std::uint32_t> keys;

    const SatelliteTexts &texts(const Satellite &satellite) const;
    // The texts made now, as the reader's threads make them ahead.
    void makeTexts(const Satellite &satellite);
    // A new frame's values are read into it: its texts are not made yet.
    void clearTexts() { m_textsMade = false; }
    void tellWhenAsked(std::atomic<bool> *wanted) { m_wanted = wanted; }

private:
    mutable SatelliteTexts m_texts;
    mutable bool m_textsMade = false;
    std::atomic<bool> *m_wanted = nullptr;
};

// A number's or a boolean's text at out (room for SatelliteTexts::Short); its length, 0 for a
// value of any other kind and for a float that is not finite.
std::size_t putNumberText(const KsScalar &value, char *out);
// A scalar as valueText writes it, label the text of its enum's label if it has one,
// appended to out; what kind of value it is.
SatelliteTexts::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                      const std::string *label, std::string &out);
