#pragma once

// Small builders for hand-made KISS logs in tests.

#include "beacondecoder.h"
#include "kissscanner.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Frame = std::array<std::uint8_t, BeaconFrameSize>;

inline Bytes bytesOf(const QByteArray &a)
{
    return Bytes(a.begin(), a.end());
}

inline QByteArray toQByteArray(const Bytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.data()), static_cast<qsizetype>(b.size()));
}

// A frame whose bytes are all filler, with given bytes placed at 1-based positions.
inline Frame frameWith(std::initializer_list<std::pair<int, std::uint8_t>> bytes,
                       std::uint8_t filler = 0x11)
{
    Frame f;
    f.fill(filler);
    for (const auto &[pos, value] : bytes)
        f[static_cast<std::size_t>(pos - 1)] = value;
    return f;
}

// FEND, type byte, escaped body, FEND.
inline Bytes kissBlock(const Bytes &body, std::uint8_t type = 0x00)
{
    Bytes raw(1 + body.size(), type);
    std::copy(body.begin(), body.end(), raw.begin() + 1);
    const auto escaped = escape(raw);
    // Sized once: growing a one-byte vector by insert trips GCC 12's -Warray-bounds at -O3.
    Bytes out(escaped.size() + 2, kiss::Fend);
    std::copy(escaped.begin(), escaped.end(), out.begin() + 1);
    return out;
}

inline Bytes beaconBlock(const Frame &f)
{
    return kissBlock(Bytes(f.begin(), f.end()));
}

inline Bytes rxBlock(const QByteArray &text)
{
    return kissBlock(bytesOf(text));
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline bool writeFile(const QString &path, const Bytes &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(toQByteArray(bytes)) == qint64(bytes.size());
}
