#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kiss {
inline constexpr std::uint8_t Fend = 0xC0;
inline constexpr std::uint8_t Fesc = 0xDB;
inline constexpr std::uint8_t Tfend = 0xDC;
inline constexpr std::uint8_t Tfesc = 0xDD;
} // namespace kiss

// One finished block as it came off the file, still escaped. A block longer than
// KissScanner::MaxStoredBlock keeps only its head: nothing past it is ever used except the
// question whether "201" occurs there, which the scanner answers while it skips.
struct KissBlock
{
    std::span<const std::uint8_t> escaped;
    bool overlong = false;
    bool holds201BeyondStored = false;
};

// Cuts a byte stream into KISS blocks. Every block needs its own opening FEND: the FEND
// that closes a block never opens the next one, and a stray byte between blocks starts a
// skip up to and including the next FEND. Bytes arrive in chunks of any size; the state
// carries over from one chunk to the next.
class KissScanner
{
public:
    enum class State { BetweenBlocks, Skipping, InBlock };

    // Far beyond a beacon (133 bytes) and any reception-time text; bounds memory on a
    // file that opens a block and never closes it.
    static constexpr std::size_t MaxStoredBlock = 64 * 1024;

    template<class Sink> void feed(std::span<const std::uint8_t> chunk, Sink &&sink)
    {
        const std::uint8_t *p = chunk.data();
        const std::uint8_t *const end = p + chunk.size();
        while (p < end) {
            switch (m_state) {
            case State::BetweenBlocks:
                m_state = (*p == kiss::Fend) ? State::InBlock : State::Skipping;
                ++p;
                if (m_state == State::InBlock)
                    startBlock();
                else
                    ++m_skippedBytes;
                break;
            case State::Skipping: {
                const auto *fend = findFend(p, end);
                if (fend == end) {
                    m_skippedBytes += static_cast<std::uint64_t>(end - p);
                    p = end;
                } else {
                    m_skippedBytes += static_cast<std::uint64_t>(fend + 1 - p);
                    p = fend + 1;
                    m_state = State::BetweenBlocks;
                }
                break;
            }
            case State::InBlock: {
                const auto *fend = findFend(p, end);
                if (fend != end && m_block.empty()
                    && static_cast<std::size_t>(fend - p) <= MaxStoredBlock) {
                    // A block wholly inside the chunk is handed out where it lies: copying
                    // each beacon once more was a tenth of a log's load.
                    sink(KissBlock {std::span<const std::uint8_t>(p, fend)});
                    p = fend + 1;
                    m_state = State::BetweenBlocks;
                    break;
                }
                append(p, fend);
                if (fend == end) {
                    p = end;
                } else {
                    p = fend + 1;
                    m_state = State::BetweenBlocks;
                    sink(currentBlock());
                }
                break;
            }
            }
        }
    }

    // End of input: a block still open ends here with every byte read so far.
    template<class Sink> void finish(Sink &&sink)
    {
        if (m_state == State::InBlock)
            sink(currentBlock());
        m_state = State::BetweenBlocks;
    }

    // Forgets a block in progress without handing it out.
    void reset() { m_state = State::BetweenBlocks; }

    State state() const { return m_state; }
    // Bytes that opened no block, each stray byte with the skip it started (its closing FEND
    // included), since the scanner was made; a reader takes the difference per file.
    std::uint64_t skippedBytes() const { return m_skippedBytes; }

private:
    static const std::uint8_t *findFend(const std::uint8_t *from, const std::uint8_t *end)
    {
        const void *hit = std::memchr(from, kiss::Fend, static_cast<std::size_t>(end - from));
        return hit ? static_cast<const std::uint8_t *>(hit) : end;
    }

    void startBlock();
    void append(const std::uint8_t *from, const std::uint8_t *to);
    KissBlock currentBlock() const;

    State m_state = State::BetweenBlocks;
    std::vector<std::uint8_t> m_block;
    bool m_overlong = false;
    bool m_found201 = false;
    int m_matched201 = 0; // how much of "201" the bytes past the stored head end with
    std::uint64_t m_skippedBytes = 0;
};

// Undoes KISS escaping in one left-to-right pass: FESC TFEND gives FEND, FESC TFESC gives
// FESC; any other FESC, including one that ends the block, stays as it is. Bytes made by
// unescaping are never looked at again. Writes into out (cleared first) so that a caller
// can reuse one buffer for every block.
void unescape(std::span<const std::uint8_t> escaped, std::vector<std::uint8_t> &out);
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> escaped);

// Escapes bytes for a KISS block body; the inverse of unescape for any input.
std::vector<std::uint8_t> escape(std::span<const std::uint8_t> raw);
