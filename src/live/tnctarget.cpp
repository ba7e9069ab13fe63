/*
 * Turns TNC targets into text and typed text into targets. Both parsers split at the last colon,
 * and on bad input they return nullopt with a message in error. The TCP parser first completes a
 * lone host with the default port, so one split serves every form.
 */
#include "tnctarget.h"

QString TncTarget::text() const
{
    if (kind == Kind::Serial)
        return QStringLiteral("%1 at %2 baud").arg(device).arg(baud);
    // Only an IPv6 address has colons in the host; brackets keep them apart from the port's, as in
    // "[::1]:8001".
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':')
        + QString::number(port);
}

std::optional<TncTarget> parseTcpTarget(const QString &text, QString &error)
{
    TncTarget t;
    t.kind = TncTarget::Kind::Tcp;
    // A host alone ("tnc.local", "[::1]", a bare IPv6 address) means the usual KISS port.
    const bool bracketed = text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'));
    // "[::1]:8001" is not host only: it does not end in a bracket, and its opening bracket rules
    // out the bare address case.
    const bool hostOnly = !text.isEmpty()
        && (bracketed || text.count(QLatin1Char(':')) == 0
            || (text.count(QLatin1Char(':')) > 1 && !text.startsWith(QLatin1Char('['))));
    const QString withPort
        = hostOnly ? text + QStringLiteral(":%1").arg(TncTarget::DefaultTcpPort) : text;
    // A bare "::1" gets brackets here, so that the last colon is the one before the port.
    const QString shownText = hostOnly && !bracketed && text.contains(QLatin1Char(':'))
        ? QStringLiteral("[%1]:%2").arg(text).arg(TncTarget::DefaultTcpPort)
        : withPort;
    const auto colon = shownText.lastIndexOf(QLatin1Char(':'));
    // Catches an empty text (-1) and one with nothing before its only colon (0), such as ":8001".
    if (colon <= 0) {
        error = QStringLiteral("\"%1\" is not HOST[:PORT]").arg(text);
        return std::nullopt;
    }
    QString host = shownText.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = shownText.mid(colon + 1).toUInt(&ok);
    if (host.isEmpty() || !ok || port == 0 || port > 65535) {
        error = QStringLiteral("\"%1\" is not HOST[:PORT] with a port from 1 to 65535").arg(text);
        return std::nullopt;
    }
    t.host = host;
    t.port = static_cast<quint16>(port);
    return t;
}

std::optional<TncTarget> parseSerialTarget(const QString &text, QString &error)
{
    TncTarget t;
    t.kind = TncTarget::Kind::Serial;
    t.device = text;
    // The last colon always starts the baud rate, so a device name that holds a colon itself needs
    // a rate after it. Without a colon the default rate stays.
    const auto colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool ok = false;
        const int baud = text.mid(colon + 1).toInt(&ok);
        if (!ok || baud <= 0) {
            error = QStringLiteral("\"%1\" is not DEVICE[:BAUD]").arg(text);
            return std::nullopt;
        }
        t.device = text.left(colon);
        t.baud = baud;
    }
    // Only an empty text gets here without a device, as a split leaves at least one character
    // before the colon.
    if (t.device.isEmpty()) {
        error = QStringLiteral("no serial device given");
        return std::nullopt;
    }
    return t;
}
