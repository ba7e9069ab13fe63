#pragma once

#include <QString>

#include <optional>

// Where the frames come from: KISS over TCP (the usual port is 8001) or a TNC on a serial
// port.
struct TncTarget
{
    enum class Kind { Tcp, Serial };
    static constexpr quint16 DefaultTcpPort = 8001; // what KISS TCP servers listen on
    Kind kind = Kind::Tcp;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = DefaultTcpPort;
    QString device;
    qint32 baud = 9600;
    // "127.0.0.1:8001" or "/dev/ttyUSB0 at 9600 baud".
    QString text() const;
};

// "HOST:PORT", with [ADDRESS]:PORT for an IPv6 address; a host alone means port 8001. Empty
// with error set when bad.
std::optional<TncTarget> parseTcpTarget(const QString &text, QString &error);
// "DEVICE" or "DEVICE:BAUD" (9600 by default).
std::optional<TncTarget> parseSerialTarget(const QString &text, QString &error);
