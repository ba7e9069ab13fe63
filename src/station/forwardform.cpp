/*
 * Checks the station's settings texts and turns them into an identity, then turns that identity
 * and one received frame into the body of a telemetry post. forwardIdentity is the gate: it parses
 * trimmed texts and stops at the first bad one, with an error naming where it is set. forwardForm
 * checks nothing itself and formats what it is given.
 */
#include "forwardform.h"

#include <QUrlQuery>

#include <cmath>

namespace {

// "13.40E", "52.52N": two decimals, as the convention writes a place.
QString coordinate(double degrees, char positive, char negative)
{
    // The sign goes into the letter, so fabs keeps it out of the number: -13.4 with 'E' and 'W'
    // gives "13.40W". Zero takes the positive letter.
    return QString::number(std::fabs(degrees), 'f', 2)
        + QLatin1Char(degrees < 0 ? negative : positive);
}

} // namespace

std::optional<ForwardIdentity> forwardIdentity(const QString &callSign, const QString &noradId,
                                               const QString &latitude, const QString &longitude,
                                               const ForwardSources &sources, QString &error)
{
    ForwardIdentity id;
    id.callSign = callSign.trimmed();
    bool ok = false;
    id.noradId = noradId.trimmed().toInt(&ok);
    if (id.callSign.isEmpty()) {
        error
            = QStringLiteral("forwarding needs the station's call sign (%1)").arg(sources.callSign);
        return std::nullopt;
    }
    if (!ok || id.noradId <= 0) {
        error = QStringLiteral("forwarding needs the satellite's NORAD catalogue number (%1)")
                    .arg(sources.noradId);
        return std::nullopt;
    }
    bool latOk = false;
    bool lonOk = false;
    id.latitude = latitude.trimmed().toDouble(&latOk);
    id.longitude = longitude.trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk || std::fabs(id.latitude) > 90 || std::fabs(id.longitude) > 180) {
        error = QStringLiteral("forwarding needs the station's place in degrees, latitude "
                               "-90 to 90 and longitude -180 to 180 (%1)")
                    .arg(sources.position);
        return std::nullopt;
    }
    return id;
}

QByteArray forwardForm(const ForwardIdentity &identity, const QByteArray &frame,
                       const QDateTime &received, const QString &version)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("noradID"), QString::number(identity.noradId));
    form.addQueryItem(QStringLiteral("source"), identity.callSign);
    // The Z is plain text in the format, so the time has to be turned to UTC first: 14:00 at
    // +02:00 goes out as 12:00:00.000Z.
    form.addQueryItem(QStringLiteral("timestamp"),
                      received.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    form.addQueryItem(QStringLiteral("frame"), QString::fromLatin1(frame.toHex().toUpper()));
    form.addQueryItem(QStringLiteral("locator"), QStringLiteral("longLat"));
    form.addQueryItem(QStringLiteral("longitude"), coordinate(identity.longitude, 'E', 'W'));
    form.addQueryItem(QStringLiteral("latitude"), coordinate(identity.latitude, 'N', 'S'));
    form.addQueryItem(QStringLiteral("version"), version);
    // Fully encoded, "+" too: a form decoder reads a bare "+" as a space.
    return form.toString(QUrl::FullyEncoded).replace('+', "%2B").toLatin1();
}

ForwardSources ForwardSources::receiverFile(const QString &file)
{
    // The braces fill the members in the order they are declared; all are strings, so a swap would
    // compile unnoticed.
    return {QStringLiteral("CALLSIGN in %1").arg(file), QStringLiteral("NORAD_ID in %1").arg(file),
            QStringLiteral("POSITION=LAT,LON in %1").arg(file)};
}
