#pragma once

#include "satellitefields.h"

#include <QByteArray>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class Satellite;

// The part of a frame's line that is the frame's own, in one of the formats that write every
// value the same in every locale (see SatelliteWriter): in JSON Lines the frame's bytes in
// hex and its "values", in the data CSV and the listing its fields. Each value's text goes
// straight into the line, found in the satellite's cache where its reading has one. Made
// once per satellite and format (Satellite::lineMaker) and only read from then on, by the
// reader's threads, which make each frame's part ahead once a writer has asked for one, and
// by the writer for a frame that came without.
class SatelliteLineMaker
{
public:
    enum class Format : std::uint8_t { Listing, JsonLines, DataCsv };
    SatelliteLineMaker(const Satellite &satellite, Format format);

    // Appends the frame's part: in JSON Lines the hex of raw, `","values":{`, each field by
    // its name and `}}` with the line end; in the data CSV "," before each value and CR LF;
    // in the listing a tab and NAME=value for each field (tabs and line ends inside a value
    // made spaces) and the line end.
    void append(const SatelliteFields &fields, std::span<const std::uint8_t> raw,
                QByteArray &out) const;

private:
    char *putName(char *p, std::size_t field) const;
    // A text that is not a plain number's at p, as the format writes its kind.
    char *putText(char *p, SatelliteText::Kind kind, const char *text, std::size_t length) const;

    const Satellite &m_satellite;
    Format m_format;
    std::vector<std::string> m_names; // each field's name as the format writes it before its value
    // The same in slots copied whole, for names as short as most are.
    static constexpr std::size_t ShortName = 32;
    struct NameSlot
    {
        char bytes[ShortName];
    };
    std::vector<NameSlot> m_nameSlots;
    std::size_t m_namesBytes = 0;
};
