#include "kissscanner.h"

#include <algorithm>
#include <cstring>

void KissScanner::startBlock()
{
    m_block.clear();
    m_overlong = false;
    m_found201 = false;
    m_matched201 = 0;
}

void KissScanner::append(const std::uint8_t *from, const std::uint8_t *to)
{
    const auto room = MaxStoredBlock - m_block.size();
    const auto stored = std::min<std::size_t>(room, static_cast<std::size_t>(to - from));
    m_block.insert(m_block.end(), from, from + stored);
    from += stored;
    if (from == to)
        return;

    if (!m_overlong) {
        // Carry a "2" or "20" at the end of the stored head into the search of the rest.
        m_overlong = true;
        const auto n = m_block.size();
        if (n >= 2 && m_block[n - 2] == '2' && m_block[n - 1] == '0')
            m_matched201 = 2;
        else if (n >= 1 && m_block[n - 1] == '2')
            m_matched201 = 1;
    }
    // Escaping never makes or breaks the digits "201", so the escaped bytes can be searched.
    for (; from < to && !m_found201; ++from) {
        const auto b = *from;
        if (b == '2')
            m_matched201 = 1;
        else if (m_matched201 == 1 && b == '0')
            m_matched201 = 2;
        else if (m_matched201 == 2 && b == '1')
            m_found201 = true;
        else
            m_matched201 = 0;
    }
}

KissBlock KissScanner::currentBlock() const
{
    return KissBlock {m_block, m_overlong, m_found201};
}

void unescape(std::span<const std::uint8_t> escaped, std::vector<std::uint8_t> &out)
{
    // Sized once and filled by pointer: a byte at a time through push_back was a fifth of a
    // log's load. Runs without an escape are copied whole.
    out.resize(escaped.size());
    const std::uint8_t *from = escaped.data();
    const std::uint8_t *const end = from + escaped.size();
    std::uint8_t *to = out.data();
    while (from < end) {
        const auto *esc = static_cast<const std::uint8_t *>(
            std::memchr(from, kiss::Fesc, static_cast<std::size_t>(end - from)));
        const std::uint8_t *runEnd = esc ? esc : end;
        to = std::copy(from, runEnd, to);
        from = runEnd;
        if (!esc)
            break;
        // An escape before a transposed code stands for that code; any other escape, and
        // one that ends the block, is kept as it is.
        if (from + 1 < end && (from[1] == kiss::Tfend || from[1] == kiss::Tfesc)) {
            *to++ = from[1] == kiss::Tfend ? kiss::Fend : kiss::Fesc;
            from += 2;
        } else {
            *to++ = *from++;
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> escaped)
{
    std::vector<std::uint8_t> out;
    unescape(escaped, out);
    return out;
}

std::vector<std::uint8_t> escape(std::span<const std::uint8_t> raw)
{
    std::vector<std::uint8_t> out;
    out.reserve(raw.size() + raw.size() / 8);
    for (const auto b : raw) {
        if (b == kiss::Fend) {
            out.push_back(kiss::Fesc);
            out.push_back(kiss::Tfend);
        } else if (b == kiss::Fesc) {
            out.push_back(kiss::Fesc);
            out.push_back(kiss::Tfesc);
        } else {
            out.push_back(b);
        }
    }
    return out;
}
