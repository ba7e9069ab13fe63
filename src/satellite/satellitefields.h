#pragma once

#include "ksscalar.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Satellite;
class SatelliteLineMaker;

// A value's text as the files write it (valueText), and what kind of value it is, for the
// formats that quote texts and write null for nothing; a text as short as every number's
// held in place (the cache keeps them so).
struct SatelliteText
{
    enum class Kind : std::uint8_t {
        None, // no value: nothing, or null
        Plain, // a number or a boolean, written as it is
        NotFinite, // a float that is not finite: "nan", "inf", "-inf"; null in JSON
        Quoted, // a text, bytes or an enum's label: quoted where the format quotes
    };
    // The longest text of a number (a double's "-2.2250738585072014e-308").
    static constexpr std::size_t Short = 24;
    char bytes[Short];
    std::uint32_t length;
    Kind kind;
};

// A frame's fields as the satellite read them: each one's value (None where the frame has
// none), bytes and texts in the buffer, and the frame's own part of its line in a format
// (SatelliteLineMaker), made when first asked for. A reader that hands out frames makes
// those ahead on its threads once a writer has asked, told so through wanted.
class SatelliteFields
{
public:
    std::vector<KsScalar> values;
    std::string buffer;
    // Each value's reading when the compiled program read the frame (KsProgram::keys), else
    // none: empty, or NoKey.
    std::vector<std::uint32_t> keys;

    // The frame's part of its line as maker writes it; raw: the frame's bytes.
    const QByteArray &line(const SatelliteLineMaker &maker,
                           std::span<const std::uint8_t> raw) const;
    // The same made now, as the reader's threads make it ahead.
    void makeLine(const SatelliteLineMaker &maker, std::span<const std::uint8_t> raw);
    // A new frame's values are read into it: its line is not made yet.
    void clearLine() { m_lineBy = nullptr; }
    void tellWhenAsked(std::atomic<const SatelliteLineMaker *> *wanted) { m_wanted = wanted; }

private:
    mutable QByteArray m_line;
    mutable const SatelliteLineMaker *m_lineBy = nullptr;
    std::atomic<const SatelliteLineMaker *> *m_wanted = nullptr;
};

// A number's or a boolean's text at out (room for SatelliteText::Short); its length, 0 for a
// value of any other kind and for a float that is not finite.
std::size_t putNumberText(const KsScalar &value, char *out);
// A scalar as valueText writes it, label the text of its enum's label if it has one,
// appended to out; what kind of value it is.
SatelliteText::Kind appendScalarText(const KsScalar &value, const std::string &buffer,
                                     const std::string *label, std::string &out);
