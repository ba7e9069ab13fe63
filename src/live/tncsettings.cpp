/*
 * Stores a TNC target under the tnc/ keys and reads it back, starting from a default TncTarget
 * whose values stand wherever a setting is missing or out of range.
 */
#include "tncsettings.h"

#include <QSettings>

TncTarget rememberedTarget(const QSettings &settings)
{
    TncTarget t;
    // Anything but "serial", a missing value included, means TCP.
    t.kind = settings.value(QStringLiteral("tnc/kind")).toString() == QLatin1String("serial")
        ? TncTarget::Kind::Serial
        : TncTarget::Kind::Tcp;
    t.host = settings.value(QStringLiteral("tnc/host"), t.host).toString();
    const int port = settings.value(QStringLiteral("tnc/port"), t.port).toInt();
    // Checked as an int before narrowing, since 70000 would turn into port 4464. Text that is no
    // number reads as 0 and leaves the default.
    if (port >= 1 && port <= 65535)
        t.port = static_cast<quint16>(port);
    t.device = settings.value(QStringLiteral("tnc/device"), t.device).toString();
    const int baud = settings.value(QStringLiteral("tnc/baud"), t.baud).toInt();
    if (baud > 0)
        t.baud = baud;
    return t;
}

void rememberTarget(QSettings &settings, const TncTarget &target)
{
    settings.setValue(QStringLiteral("tnc/kind"),
                      target.kind == TncTarget::Kind::Serial ? QStringLiteral("serial")
                                                             : QStringLiteral("tcp"));
    settings.setValue(QStringLiteral("tnc/host"), target.host);
    settings.setValue(QStringLiteral("tnc/port"), target.port);
    settings.setValue(QStringLiteral("tnc/device"), target.device);
    settings.setValue(QStringLiteral("tnc/baud"), target.baud);
}
