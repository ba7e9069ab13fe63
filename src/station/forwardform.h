#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Who forwards, as community telemetry servers want to know: the station's call sign and
// place, and the satellite's NORAD catalogue number.
struct ForwardIdentity
{
    QString callSign;
    int noradId = 0;
    double latitude = 0; // degrees north
    double longitude = 0; // degrees east
};

// Where each part of the identity is set, as an error names it.
struct ForwardSources
{
    QString callSign = QStringLiteral("--callsign or CALLSIGN in conf.ini");
    QString noradId = QStringLiteral("--norad-id or NORAD_ID in conf.ini");
    QString position = QStringLiteral("--position LAT,LON or LATITUDE and LONGITUDE in conf.ini");
    // A station service's: its own file, where POSITION holds both.
    static ForwardSources receiverFile(const QString &file);
};

// The identity from texts (options or a settings file); nothing, with error, when one is
// missing or not a number in its range.
std::optional<ForwardIdentity> forwardIdentity(const QString &callSign, const QString &noradId,
                                               const QString &latitude, const QString &longitude,
                                               const ForwardSources &sources, QString &error);

// The form one frame is posted in (the Simple Downlink Share Convention): noradID, source,
// timestamp (UTC, ISO 8601 with milliseconds and Z), frame (hex), locator, longitude and
// latitude ("13.40E", "52.52N") and version, form-encoded.
QByteArray forwardForm(const ForwardIdentity &identity, const QByteArray &frame,
                       const QDateTime &received, const QString &version);
