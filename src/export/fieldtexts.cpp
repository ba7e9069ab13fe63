/*
 * Turns the raw 16-bit readings of a block of frames into texts, making each cached text once per
 * field and reading and copying it afterwards. A KeyBlock is read first, lookUp then fills a
 * BlockTexts with one 64-bit entry per field and frame, and put writes the texts out from those
 * entries. Formatting threads share one TextCache: finished entries are read without the lock
 * through atomics, while add takes it to store new ones. Whole-number fields that keep bringing
 * new readings move from the cache to integerEntry.
 */
#include "fieldtexts.h"

#include "fieldcatalogue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

void KeyBlock::read(const FrameTable &frames, std::size_t first, std::size_t last)
{
    // Both ends are included, so last must not be below first: frames 10 to 19 give a count of 10.
    m_count = last - first + 1;
    m_keys.resize(FieldCatalogue.size() * m_count);
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        std::uint16_t *column = m_keys.data() + k * m_count;
        // The vector is reused between blocks, so a field without a rule is zeroed here; otherwise
        // old readings could remain in its column.
        if (const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index))
            frames.rawKeys(*rule, first, last, column);
        else
            std::fill(column, column + m_count, std::uint16_t {0});
    }
}

double catalogueValue(std::size_t k, std::uint16_t key)
{
    const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index);
    if (!rule)
        return 0;
    // Splits the key so that the reader gets its bytes in its own order: for 0x1234 a big-endian
    // reader is handed 0x12 then 0x34, a little-endian one 0x34 then 0x12.
    const auto low = static_cast<std::uint8_t>(key & 0xFF);
    const auto high = static_cast<std::uint8_t>(key >> 8);
    const bool bigEndian = rule->reader == FieldReader::S16BE || rule->reader == FieldReader::U16BE;
    return scaledValue(*rule,
                       bigEndian ? rawFieldValue(rule->reader, high, low)
                                 : rawFieldValue(rule->reader, low, high));
}

TextCache::TextCache(Make make, std::optional<char> integerMinus)
    : m_make(std::move(make)), m_integerMinus(integerMinus)
{
    static_assert(std::tuple_size_v<decltype(m_index)> == FieldCatalogue.size());
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index);
        // Integer arithmetic can replace make only where the value is the reading plus a whole
        // offset; the bound on the offset keeps the cast below in range.
        m_integral[k] = integerMinus && rule && rule->scale == 1 && rule->divisor == 1
            && std::trunc(rule->offset) == rule->offset && std::fabs(rule->offset) < 1e9;
        if (m_integral[k]) {
            m_offset[k] = static_cast<long long>(rule->offset);
            m_signed[k] = rule->reader == FieldReader::S16LE || rule->reader == FieldReader::S16BE;
        }
    }
}

// What make writes for a whole number: its digits after the sign, at most seven characters
// for a 16-bit reading and an offset. Built in a register, digit by digit from the right:
// bytes stored one at a time and read back as a word stall the processor, which cost more
// than making the digits.
std::uint64_t TextCache::integerEntry(std::size_t k, std::uint16_t key) const
{
    static_assert(std::endian::native == std::endian::little); // the text's first byte lowest
    const long long value
        = (m_signed[k] ? static_cast<std::int16_t>(key) : static_cast<long long>(key))
        + m_offset[k];
    unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                        : static_cast<unsigned long long>(value);
    // Each step shifts the earlier digits up, so the leftmost character ends in the lowest byte.
    // With '-' as the sign, -2 gives 0x32, then 0x322D, and length 2 in the top byte; 12345678 has
    // an eighth digit and returns Unstored, which makes put call m_make.
    std::uint64_t text = 0;
    std::size_t length = 0;
    do {
        if (length == Inline)
            return Unstored;
        text = text << 8 | static_cast<std::uint64_t>('0' + rest % 10);
        rest /= 10;
        ++length;
    } while (rest != 0);
    if (value < 0) {
        if (length == Inline)
            return Unstored;
        text = text << 8 | static_cast<unsigned char>(*m_integerMinus);
        ++length;
    }
    return text | static_cast<std::uint64_t>(length) << 56;
}

void TextCache::lookUp(const KeyBlock &keys, BlockTexts &out,
                       std::span<const std::size_t> fields) const
{
    // put goes back to the keys for Unstored entries, so the KeyBlock must outlive this result and
    // stay unchanged. With a list of fields, only their entries are valid afterwards.
    out.keys = &keys;
    out.count = keys.count();
    out.entries.resize(FieldCatalogue.size() * out.count);
    auto lookField = [&](std::size_t k) {
        std::uint64_t *entries = out.entries.data() + k * out.count;
        // Relaxed order is enough: a thread that sees the flag late still gets the same text from
        // the cache.
        if (m_direct[k].load(std::memory_order_relaxed)) {
            for (std::size_t i = 0; i < out.count; ++i)
                entries[i] = integerEntry(k, keys.key(k, i));
            return;
        }
        std::uint64_t *index = m_index[k].load(std::memory_order_acquire);
        for (std::size_t i = 0; i < out.count; ++i) {
            const std::uint16_t key = keys.key(k, i);
            std::uint64_t entry = index
                ? std::atomic_ref<std::uint64_t>(index[key]).load(std::memory_order_acquire)
                : 0;
            if (entry == 0) {
                entry = add(k, key);
                // add may just have created the field's index, so the pointer is loaded again for
                // the remaining frames.
                index = m_index[k].load(std::memory_order_acquire);
            }
            entries[i] = entry;
        }
    };
    if (fields.empty()) {
        for (std::size_t k = 0; k < FieldCatalogue.size(); ++k)
            lookField(k);
    } else {
        for (const std::size_t k : fields)
            lookField(k);
    }
}

std::uint64_t TextCache::add(std::size_t k, std::uint16_t key) const
{
    // The text is made before taking the lock, so a slow make holds up no other thread; two
    // threads may then make the same one, which the check below settles.
    char text[MaxText];
    const std::size_t length = m_make(k, key, text);
    const std::lock_guard guard(m_lock);
    std::uint64_t *index = m_index[k].load(std::memory_order_relaxed);
    if (!index) {
        m_owned.emplace_back(
            static_cast<std::uint64_t *>(std::calloc(65536, sizeof(std::uint64_t))));
        index = m_owned.back().get();
        if (!index)
            throw std::bad_alloc();
        m_index[k].store(index, std::memory_order_release);
    }
    // The other thread may have made the same text meanwhile: its entry stands.
    if (const std::uint64_t made
        = std::atomic_ref<std::uint64_t>(index[key]).load(std::memory_order_relaxed))
        return made;
    std::uint64_t entry = 0;
    if (length <= Inline) {
        std::memcpy(&entry, text, length);
        entry |= static_cast<std::uint64_t>(length) << 56;
    } else {
        // One length byte plus at least 32 characters: a text of 10 takes 33 bytes, one of 40
        // takes 41.
        const std::size_t slot = 1 + std::max(length, ShortStored);
        // m_chunkUsed starts at a full chunk, so the first long text allocates chunk 0 and later
        // ones move on by one. Once the last chunk is full, the entry becomes Unstored.
        if (m_chunkUsed + slot > (std::size_t {1} << ChunkBits) && m_chunk + 1 < Chunks) {
            m_chunks[m_chunks[0] ? ++m_chunk : 0]
                = std::make_unique<char[]>(std::size_t {1} << ChunkBits);
            m_chunkUsed = 0;
        }
        if (m_chunkUsed + slot > (std::size_t {1} << ChunkBits)) {
            entry = Unstored;
        } else {
            char *at = m_chunks[m_chunk].get() + m_chunkUsed;
            at[0] = static_cast<char>(length);
            std::memcpy(at + 1, text, length);
            // Chunk 2 at offset 33 gives 0xFE00000000020021, which put takes apart again.
            entry = Stored | (std::uint64_t {m_chunk} << ChunkBits) | m_chunkUsed;
            m_chunkUsed += slot;
        }
    }
    // Published after the text it points at, so a thread that reads the entry finds it.
    std::atomic_ref<std::uint64_t>(index[key]).store(entry, std::memory_order_release);
    // Counted under the lock; the 4,097th text made for a whole-number field switches it over.
    if (++m_made[k] > DirectAfter && m_integral[k])
        m_direct[k].store(true, std::memory_order_relaxed);
    return entry;
}
