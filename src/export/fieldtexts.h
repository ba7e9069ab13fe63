#pragma once

#include "frametable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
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

// Texts of values, made once per field and reading and copied after: a field has at most
// 65,536 readings, and a log repeats them far more often than it varies, so making a
// number's text (the larger part of writing a file) happens a few thousand times instead
// of sixty million. Not shared between threads: each formatting thread has its own.
class TextCache
{
public:
    static constexpr std::size_t MaxText = 48;
    // What put may write past p, though it moves p by the text's length only.
    static constexpr std::size_t Room = MaxText + 8;
    // The text of field k's value for a reading at out (room for MaxText); its length.
    using Make = std::function<std::size_t(std::size_t k, std::uint16_t key, char *out)>;
    explicit TextCache(Make make);

    // Finds (or makes) the texts of a block's readings for the given fields, or every field,
    // field by field: one field's texts are near one another, so looking them up in a row
    // stays in the cache where frame by frame it would not.
    void lookUp(const KeyBlock &keys, std::span<const std::size_t> fields = {});

    // Writes the text of field k for the block's frame i at p, which needs Room bytes;
    // where the text ends.
    char *put(std::size_t k, std::size_t i, char *p) const
    {
        const std::uint64_t entry = m_entries[k * m_count + i];
        const auto length = static_cast<std::size_t>(entry >> 56);
        if (length <= Inline) {
            // Most texts are a few digits: kept in the entry itself and stored with one write.
            std::memcpy(p, &entry, sizeof entry);
            return p + length;
        }
        if (entry == Unstored)
            return p + m_make(k, m_keys->key(k, i), p);
        const char *text = m_arena.data() + static_cast<std::uint32_t>(entry);
        const auto longLength = static_cast<unsigned char>(text[0]);
        std::memcpy(p, text + 1, longLength);
        return p + longLength;
    }

private:
    // An entry is the text in its low seven bytes and its length in the top one, or for a
    // longer text Stored in the top byte and where the text starts in the arena below it.
    static constexpr std::size_t Inline = 7;
    static constexpr std::uint64_t Stored = std::uint64_t {0xFE} << 56;
    static constexpr std::uint64_t Unstored = std::uint64_t {0xFF} << 56;
    // Random readings could make every text of every field: past this, long texts are made
    // each time instead of kept.
    static constexpr std::size_t MaxArena = std::size_t {16} << 20;
    std::uint64_t add(std::size_t k, std::uint16_t key);

    struct Free
    {
        void operator()(std::uint64_t *p) const { std::free(p); }
    };
    Make m_make;
    // Per field, each reading's entry (0: not made yet). Zeroed by calloc, so only the pages
    // of readings that occur take memory.
    std::array<std::uint64_t *, 61> m_index {};
    std::vector<std::unique_ptr<std::uint64_t[], Free>> m_owned;
    std::vector<char> m_arena; // a length byte, then the text
    // The block looked up last.
    const KeyBlock *m_keys = nullptr;
    std::size_t m_count = 0;
    std::vector<std::uint64_t> m_entries; // [field * count + frame]
};
