#pragma once

#include "satellite.h"
#include "satellitelog.h"

#include <QByteArray>
#include <QLocale>

#include <string>
#include <vector>

// A satellite's frames as the pipeline formats and the listing write them, the same in every
// locale. Values are valueText's (appendJsonValue's in JSON).

// Writes frames in one of the formats, keeping what every line repeats (the fields' names,
// the log's name) made once.
//
// JSON Lines: one object and a line end per frame: "frame" (from 1), "source" (the log's
// path as given), "rx_time" (null when the log gave none), "raw" (the frame's bytes in
// lower-case hex) and "values" (each field by its name, in the fields' order).
//
// Comma-separated values, UTF-8, RFC 4180 quoting, CR LF line ends: a header of frame,
// source, rx_time and each field's caption with its unit in brackets (a caption two fields
// share is followed by the field's name), then a row per frame.
//
// The listing: a line per frame of its number, its reception time and each field as
// NAME=value, tab-separated (tabs and line ends inside a value become spaces).
//
// The semicolon-separated file, as Corvex's: a header of the fields' captions, each followed
// by ";", then a line per frame with each value followed by ";". Numbers as the locale writes
// them (its decimal separator and minus sign; floats in plain decimal, up to 15 significant
// digits), integers whole; texts with ";" and line ends made spaces. CR LF, Latin-1.
class SatelliteWriter
{
public:
    enum class Format { Listing, JsonLines, DataCsv, SemicolonCsv };
    SatelliteWriter(const Satellite &satellite, Format format,
                    const QLocale &locale = QLocale::c());
    // The CSV header line; nothing for the other formats.
    QByteArray header() const;
    // The frame's line, appended to out.
    void append(const SatelliteFrame &frame, QByteArray &out);

private:
    void appendSemicolonCsv(const SatelliteFields &fields, QByteArray &out);
    // The frame's fields: the reader's, or read here from its objects.
    const SatelliteFields &fieldsOf(const SatelliteFrame &frame);

    const Satellite &m_satellite;
    Format m_format;
    const SatelliteLineMaker *m_maker = nullptr; // of the formats but the semicolon-separated
    std::vector<KsValue> m_values;
    SatelliteFields m_fields; // of a frame that came without them
    // What every line of a log or time repeats, as the format writes it: made once.
    QString m_source;
    std::string m_sourceText;
    QString m_rxTime;
    std::string m_rxText;
    std::string m_line; // a line of the semicolon-separated file
    char m_point = '.'; // the locale's signs, for the semicolon-separated file
    char m_minus = '-';
};

// The load report (see loadReportText) of a satellite's logs: beacons are its frames,
// other blocks those passed by; the on-board time columns stay empty.
QByteArray satelliteLoadReport(const std::vector<SatelliteLogResult> &results);
