#pragma once

// Beacons that Dire Wolf can carry: our frames as audio made by its gen_packets, which a
// Dire Wolf reading that audio decodes and serves on its KISS TCP port.

#include "testlogs.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <cstring>

// The AX.25 address of a call sign as beacons carry it: each character shifted left.
inline void putCall(Frame &f, std::size_t at, const char *call, std::uint8_t ssid)
{
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = i < std::strlen(call) ? call[i] : ' ';
        f[at + i] = static_cast<std::uint8_t>(c << 1);
    }
    f[at + 6] = ssid;
}

// Beacon i: QX7RV to CQ, its information field printable (gen_packets reads text), the
// last byte the line end that gen_packets sends with the text.
inline Frame direWolfBeacon(int i)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    Frame f {};
    putCall(f, 0, "CQ", 0xE0);
    putCall(f, 7, "QX7RV", 0xE1); // the high bit set, as gen_packets sends it
    f[14] = 0x03;
    f[15] = 0xF0;
    for (std::size_t k = 16; k < BeaconFrameSize - 1; ++k)
        f[k] = static_cast<std::uint8_t>(letters[(static_cast<std::size_t>(i) * 7 + k) % 62]);
    f[BeaconFrameSize - 1] = '\n';
    return f;
}

inline QByteArray monitorLine(const Frame &f)
{
    return QByteArray("QX7RV>CQ:")
        + QByteArray(reinterpret_cast<const char *>(f.data() + 16), BeaconFrameSize - 17) + '\n';
}

inline quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// The audio (raw 16-bit samples at 48 kHz, 9600 baud) of beacons 0..count-1, made in dir;
// empty when gen_packets fails.
inline QByteArray passAudio(const QString &dir, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += monitorLine(direWolfBeacon(i));
    QFile lines(dir + "/frames.txt");
    if (!lines.open(QIODevice::WriteOnly) || lines.write(text) != text.size())
        return {};
    lines.close();
    QProcess gen;
    gen.start("gen_packets",
              {"-B", "9600", "-r", "48000", "-o", dir + "/pass.wav", lines.fileName()});
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0)
        return {};
    QFile wav(dir + "/pass.wav");
    return wav.open(QIODevice::ReadOnly) ? wav.readAll().mid(44) : QByteArray();
}

// Dire Wolf reading a pass's audio from its standard input and serving the frames it
// decodes on a KISS TCP port of the loopback.
class DireWolf
{
public:
    QProcess process;
    quint16 port = 0;
    QByteArray output; // what it said so far

    // Started, with its configuration in dir, and ready for a client.
    bool start(const QString &dir)
    {
        port = freePort();
        QFile config(dir + "/direwolf.conf");
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("ADEVICE null null\nCHANNEL 0\nMODEM 9600\nAGWPORT 0\n"
                                    "KISSPORT %1\n")
                         .arg(port)
                         .toLatin1());
        config.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(
            "direwolf",
            {"-c", config.fileName(), "-r", "48000", "-B", "9600", "-t", "0", "-q", "hd", "-"});
        return process.waitForStarted(10000) && says("Ready to accept KISS TCP client");
    }

    // Whether it said this, waiting up to half a minute.
    bool says(const char *what)
    {
        for (int i = 0; i < 300 && !output.contains(what); ++i) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return output.contains(what);
    }
};
