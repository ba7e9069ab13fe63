#include "fieldtexts.h"

#include "fieldcatalogue.h"

#include <new>

void KeyBlock::read(const FrameTable &frames, std::size_t first, std::size_t last)
{
    m_count = last - first + 1;
    m_keys.resize(FieldCatalogue.size() * m_count);
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        std::uint16_t *column = m_keys.data() + k * m_count;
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
    return scaledValue(*rule,
                       rawFieldValue(rule->reader, static_cast<std::uint8_t>(key & 0xFF),
                                     static_cast<std::uint8_t>(key >> 8)));
}

TextCache::TextCache(Make make) : m_make(std::move(make))
{
    static_assert(std::tuple_size_v<decltype(m_index)> == FieldCatalogue.size());
}

void TextCache::lookUp(const KeyBlock &keys, std::span<const std::size_t> fields)
{
    m_keys = &keys;
    m_count = keys.count();
    m_entries.resize(FieldCatalogue.size() * m_count);
    auto lookField = [&](std::size_t k) {
        std::uint64_t *entries = m_entries.data() + k * m_count;
        const std::uint64_t *index = m_index[k];
        for (std::size_t i = 0; i < m_count; ++i) {
            const std::uint16_t key = keys.key(k, i);
            std::uint64_t entry = index ? index[key] : 0;
            if (entry == 0) {
                entry = add(k, key);
                index = m_index[k];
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

std::uint64_t TextCache::add(std::size_t k, std::uint16_t key)
{
    if (!m_index[k]) {
        m_owned.emplace_back(
            static_cast<std::uint64_t *>(std::calloc(65536, sizeof(std::uint64_t))));
        m_index[k] = m_owned.back().get();
        if (!m_index[k])
            throw std::bad_alloc();
    }
    char text[MaxText];
    const std::size_t length = m_make(k, key, text);
    std::uint64_t entry = 0;
    if (length <= Inline) {
        std::memcpy(&entry, text, length);
        entry |= static_cast<std::uint64_t>(length) << 56;
    } else if (m_arena.size() + 1 + length > MaxArena) {
        entry = Unstored;
    } else {
        entry = Stored | m_arena.size();
        m_arena.push_back(static_cast<char>(length));
        m_arena.insert(m_arena.end(), text, text + length);
    }
    m_index[k][key] = entry;
    return entry;
}
