#pragma once

// A frame's bytes as the reader takes them: byte-wise and bit-wise reads that end a read
// with a message when the bytes run out, and numbers from their bytes. Only the reader
// includes it.

#include "ksdefinition.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

namespace ksbytes {

// Ends the read of a frame: where it stopped and why.
struct Stop
{
    QString text;
};

inline std::uint64_t shiftLeft(std::uint64_t v, int n)
{
    return n >= 64 ? 0 : v << n;
}

inline std::uint64_t shiftRight(std::uint64_t v, int n)
{
    return n >= 64 ? 0 : v >> n;
}

// A stream over a frame's bytes (or a part of them), bits read big-endian first as
// Kaitai's runtime reads them, continuing across types until a byte-wise read aligns.
struct Stream
{
    QByteArray data;
    std::int64_t pos = 0;
    std::uint64_t bits = 0;
    int bitsLeft = 0;

    std::int64_t size() const { return data.size(); }
    void align()
    {
        bits = 0;
        bitsLeft = 0;
    }
    // The next n bytes in place, for a number: no copy.
    const char *next(std::int64_t n, const QString &where)
    {
        align();
        if (n < 0 || n > size() - pos)
            throw Stop {
                QStringLiteral("%1: %2 bytes wanted, %3 left").arg(where).arg(n).arg(size() - pos)};
        const char *at = data.constData() + pos;
        pos += n;
        return at;
    }
    QByteArray take(std::int64_t n, const QString &where)
    {
        align();
        if (n < 0 || n > size() - pos)
            throw Stop {
                QStringLiteral("%1: %2 bytes wanted, %3 left").arg(where).arg(n).arg(size() - pos)};
        const QByteArray out = data.mid(static_cast<qsizetype>(pos), static_cast<qsizetype>(n));
        pos += n;
        return out;
    }
    std::uint64_t takeBits(int n, const QString &where)
    {
        std::uint64_t result = 0;
        const int needed = n - bitsLeft;
        const int keep = (-needed) & 7;
        if (needed > 0) {
            const std::int64_t bytes = (needed - 1) / 8 + 1;
            if (bytes > size() - pos)
                throw Stop {QStringLiteral("%1: %2 bits wanted past the end").arg(where).arg(n)};
            std::uint64_t fresh = 0;
            for (std::int64_t i = 0; i < bytes; ++i)
                fresh = shiftLeft(fresh, 8)
                    | static_cast<std::uint8_t>(data[static_cast<qsizetype>(pos++)]);
            result = shiftRight(fresh, keep) | shiftLeft(bits, needed);
            bits = fresh;
        } else {
            result = shiftRight(bits, -needed);
        }
        bitsLeft = keep;
        bits &= shiftLeft(1, bitsLeft) - 1;
        return n == 64 ? result : result & (shiftLeft(1, n) - 1);
    }
};

// A number of an entry from its bytes.
inline KsValue integerAt(const char *b, const KsAttr &a)
{
    std::uint64_t v = 0;
    for (int i = 0; i < a.width; ++i)
        v = shiftLeft(v, 8) | static_cast<std::uint8_t>(b[a.bigEndian ? i : a.width - 1 - i]);
    if (a.isSigned && a.width < 8 && (v >> (a.width * 8 - 1)) & 1)
        v |= ~(shiftLeft(1, a.width * 8) - 1);
    if (!a.isSigned && a.width == 8 && v > static_cast<std::uint64_t>(INT64_MAX))
        return KsUnsigned64 {v};
    return static_cast<std::int64_t>(v);
}

inline KsValue floatAt(const char *b, const KsAttr &a)
{
    std::uint64_t v = 0;
    for (int i = 0; i < a.width; ++i)
        v = (v << 8) | static_cast<std::uint8_t>(b[a.bigEndian ? i : a.width - 1 - i]);
    if (a.width == 4) {
        const auto u = static_cast<std::uint32_t>(v);
        float f = 0;
        std::memcpy(&f, &u, sizeof f);
        return static_cast<double>(f);
    }
    double d = 0;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

} // namespace ksbytes
