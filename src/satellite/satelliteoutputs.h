#pragma once

#include "satellite.h"
#include "satellitelog.h"

#include <QByteArray>

#include <vector>

// A satellite's frames as the pipeline formats and the listing write them, the same in every
// locale. Values are valueText's (appendJsonValue's in JSON).

// One JSON object and a line end: "frame" (from 1), "source" (the log's path as given),
// "rx_time" (null when the log gave none), "raw" (the frame's bytes in lower-case hex) and
// "values" (each field by its name, in the fields' order).
void appendSatelliteJsonLine(const Satellite &satellite, const SatelliteFrame &frame,
                             const std::vector<KsValue> &values, QByteArray &out);

// Comma-separated values, UTF-8, RFC 4180 quoting, CR LF line ends: a header of frame, source,
// rx_time and each field's caption with its unit in brackets (a caption two fields share is
// followed by the field's name), then a row per frame.
QByteArray satelliteCsvHeader(const Satellite &satellite);
void appendSatelliteCsvRow(const Satellite &satellite, const SatelliteFrame &frame,
                           const std::vector<KsValue> &values, QByteArray &out);

// A line of the listing: the frame's number, its reception time and each field as
// NAME=value, tab-separated.
void appendSatelliteListing(const Satellite &satellite, const SatelliteFrame &frame,
                            const std::vector<KsValue> &values, QByteArray &out);

// The load report (see loadReportText) of a satellite's logs: beacons are its frames,
// other blocks those passed by; the on-board time columns stay empty.
QByteArray satelliteLoadReport(const std::vector<SatelliteLogResult> &results);
