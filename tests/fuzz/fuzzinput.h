#pragma once

// What every fuzz target needs: a broken invariant stops the run where libFuzzer keeps the
// input, and a reader that takes the target's choices from the front of the input.
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

// abort() rather than assert(): the targets are built without NDEBUG too, but a check must
// never be compiled away.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}

class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : m_bytes(data, size) { }

    bool empty() const { return m_bytes.empty(); }
    // The next byte, 0 once the input is used up.
    std::uint8_t byte()
    {
        if (m_bytes.empty())
            return 0;
        const std::uint8_t b = m_bytes.front();
        m_bytes = m_bytes.subspan(1);
        return b;
    }
    // Up to n bytes.
    std::span<const std::uint8_t> take(std::size_t n)
    {
        const auto part = m_bytes.first(std::min(n, m_bytes.size()));
        m_bytes = m_bytes.subspan(part.size());
        return part;
    }
    std::span<const std::uint8_t> rest() { return take(m_bytes.size()); }

private:
    std::span<const std::uint8_t> m_bytes;
};

inline QByteArray bytesOf(std::span<const std::uint8_t> s)
{
    return QByteArray(reinterpret_cast<const char *>(s.data()), static_cast<qsizetype>(s.size()));
}

// The input cut at NUL bytes, the way an argument vector or a list of texts arrives.
inline QList<QByteArray> splitAtNul(std::span<const std::uint8_t> s)
{
    return bytesOf(s).split('\0');
}
