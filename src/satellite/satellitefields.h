#pragma once

#include "ksscalar.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Satellite;

// Each field's value of a frame as the files write it (valueText), and what kind of value
// it is, for the formats that quote texts and write null for nothing: made once, copied
// into every line.
class SatelliteTexts
{
public:
    enum class Kind : std::uint8_t {
        None, // no value: nothing, or null
        Plain, // a number or a boolean, written as it is
        NotFinite, // a float that is not finite: "nan", "inf", "-inf"; null in JSON
        Quoted, // a text, bytes or an enum's label: quoted where the format quotes
    };
    void make(const Satellite &satellite, std::span<const KsScalar> values,
              const std::string &buffer);
    std::size_t size() const { return m_kinds.size(); }
    Kind kind(std::size_t field) const { return m_kinds[field]; }
    std::string_view text(std::size_t field) const
    {
        const std::uint32_t start = field ? m_ends[field - 1] : 0;
        return std::string_view(m_text).substr(start, m_ends[field] - start);
    }
    // Every text's bytes together, for the room a line needs.
    std::size_t bytes() const { return m_text.size(); }

private:
    std::string m_text;
    std::vector<std::uint32_t> m_ends;
    std::vector<Kind> m_kinds;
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

// A scalar as valueText writes it, label the text of its enum's label if it has one,
// appended to out; what kind of value it is.
SatelliteTexts::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                      const std::string *label, std::string &out);
