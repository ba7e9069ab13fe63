#pragma once

#include "frametable.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The readings of every catalogue field for a block of frames, field by field: each value
// is made from one of them (see FrameTable::rawKeys).
class KeyBlock
{
public:
    void read(const FrameTable &frames, std::size_t first, std::size_t last);
    std::uint16_t key(std::size_t field, std::size_t i) const
    {
        return m_keys[field * m_count + i];
    }
    std::size_t count() const { return m_count; }

private:
    std::size_t m_count = 0;
    std::vector<std::uint16_t> m_keys;
};

// The value catalogue field k has for a reading, exactly as the decoder makes it.
double catalogueValue(std::size_t k, std::uint16_t key);

// The texts of a block's values, as TextCache::lookUp found them: one entry per field and
// frame. Each formatting thread has its own.
struct BlockTexts
{
    const KeyBlock *keys = nullptr;
    std::size_t count = 0;
    std::vector<std::uint64_t> entries; // [field * count + frame]
};

// Texts of values, made once per field and reading and copied after: a field has at most
// 65,536 readings, and a log repeats them far more often than it varies, so making a
// number's text (the larger part of writing a file) happens a few thousand times instead
// of sixty million. Shared by the formatting threads: a text one of them made is there for
// the other, and the cache's memory is spent once.
class TextCache
{
public:
    static constexpr std::size_t MaxText = 48;
    // What put may write past p, though it moves p by the text's length only.
    static constexpr std::size_t Room = MaxText + 8;
    // The text of field k's value for a reading at out (room for MaxText); its length. It
    // may run on several threads at once.
    using Make = std::function<std::size_t(std::size_t k, std::uint16_t key, char *out)>;
    // With integerMinus, make writes a whole number as its plain digits after that sign: a
    // field of whole numbers that turns out to take thousands of readings (a counter) is
    // then written directly instead of filling the cache.
    explicit TextCache(Make make, std::optional<char> integerMinus = std::nullopt);
    TextCache(const TextCache &) = delete;
    TextCache &operator=(const TextCache &) = delete;

    // Finds (or makes) the texts of a block's readings for the given fields, or every field,
    // field by field: one field's texts are near one another, so looking them up in a row
    // stays in the cache where frame by frame it would not.
    void lookUp(const KeyBlock &keys, BlockTexts &out,
                std::span<const std::size_t> fields = {}) const;

    // Writes the text of field k for the block's frame i at p, which needs Room bytes;
    // where the text ends.
    char *put(const BlockTexts &block, std::size_t k, std::size_t i, char *p) const
    {
        const std::uint64_t entry = block.entries[k * block.count + i];
        const auto length = static_cast<std::size_t>(entry >> 56);
        if (length <= Inline) {
            // Most texts are a few digits: kept in the entry itself and stored with one write.
            std::memcpy(p, &entry, sizeof entry);
            return p + length;
        }
        if (entry == Unstored)
            return p + m_make(k, block.keys->key(k, i), p);
        const char *text = m_chunks[(entry >> ChunkBits) & 0xFFFF].get() + (entry & ChunkMask);
        const auto longLength = static_cast<unsigned char>(text[0]);
        // A copy of fixed length is a few moves; one of the text's own length is a call.
        if (longLength <= ShortStored)
            std::memcpy(p, text + 1, ShortStored);
        else
            std::memcpy(p, text + 1, longLength);
        return p + longLength;
    }

private:
    // An entry is the text in its low seven bytes and its length in the top one, or for a
    // longer text Stored in the top byte and where the text is (chunk and offset) below it.
    static constexpr std::size_t Inline = 7;
    static constexpr std::uint64_t Stored = std::uint64_t {0xFE} << 56;
    static constexpr std::uint64_t Unstored = std::uint64_t {0xFF} << 56;
    // Longer texts live in chunks that never move, so a thread can read one while another
    // adds to the next. Random readings could make every text of every field: past the last
    // chunk, long texts are made each time instead of kept.
    static constexpr int ChunkBits = 16;
    static constexpr std::uint64_t ChunkMask = (std::uint64_t {1} << ChunkBits) - 1;
    static constexpr std::size_t Chunks = 256;
    // A stored text has room for at least this many characters after its length byte, so
    // that put can copy that many whatever the text's length: the room past a text is its
    // own and stays zero, so that copy never reads what another thread is writing.
    static constexpr std::size_t ShortStored = 32;
    static_assert(ShortStored <= Room);
    std::uint64_t add(std::size_t k, std::uint16_t key) const;
    std::uint64_t integerEntry(std::size_t k, std::uint16_t key) const;
    // Readings a field of whole numbers may fill the cache with before it is written directly.
    static constexpr std::uint32_t DirectAfter = 4096;

    struct Free
    {
        void operator()(std::uint64_t *p) const { std::free(p); }
    };
    Make m_make;
    // Per field, each reading's entry (0: not made yet), read and written atomically. Zeroed
    // by calloc, so only the pages of readings that occur take memory.
    mutable std::array<std::atomic<std::uint64_t *>, 61> m_index {};
    // Guards making an index and adding to the chunks.
    mutable std::mutex m_lock;
    mutable std::vector<std::unique_ptr<std::uint64_t[], Free>> m_owned;
    mutable std::array<std::unique_ptr<char[]>, Chunks> m_chunks;
    mutable std::size_t m_chunk = 0; // the chunk being filled
    mutable std::size_t m_chunkUsed = std::size_t {1} << ChunkBits; // none yet
    std::optional<char> m_integerMinus;
    // Per field: whether its values are whole numbers (reading + offset), how many texts it
    // has made, and whether it is now written directly.
    std::array<bool, 61> m_integral {};
    std::array<long long, 61> m_offset {};
    std::array<bool, 61> m_signed {};
    mutable std::array<std::uint32_t, 61> m_made {};
    mutable std::array<std::atomic<bool>, 61> m_direct {};
};
