#include "kissscanner.h"

#include <algorithm>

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
    out.clear();
    out.reserve(escaped.size());
    const std::size_t n = escaped.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = escaped[i];
        if (b == kiss::Fesc && i + 1 < n) {
            const auto next = escaped[i + 1];
            if (next == kiss::Tfend || next == kiss::Tfesc) {
                out.push_back(next == kiss::Tfend ? kiss::Fend : kiss::Fesc);
                ++i;
                continue;
            }
        }
        out.push_back(b);
    }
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
