#include "satellitetextcache.h"

#include <new>

SatelliteTextCache::SatelliteTextCache(const std::vector<Field> &fields)
    : m_fieldStates(std::make_unique<FieldState[]>(fields.size() + 2 * FieldsApart)),
      m_fields(m_fieldStates.get() + FieldsApart),
      m_made(std::make_unique<std::uint32_t[]>(fields.size())),
      m_chunks(std::make_unique<std::unique_ptr<SatelliteTexts::Slot[]>[]>(Chunks))
{
    for (std::size_t k = 0; k < fields.size(); ++k) {
        m_fields[k].bits = fields[k].key.bits;
        m_fields[k].directAfterMany = fields[k].directAfterMany;
    }
}

SatelliteTextCache::~SatelliteTextCache() = default;

void SatelliteTextCache::add(std::size_t field, std::uint32_t key,
                             const SatelliteTexts::Slot &slot) const
{
    FieldState &f = m_fields[field];
    if (slot.length > Inline && m_recordsFull.load(std::memory_order_relaxed))
        return;
    const std::lock_guard guard(m_lock);
    std::uint64_t *index = f.index.load(std::memory_order_relaxed);
    if (!index) {
        const std::size_t bytes = (std::size_t {1} << f.bits) * sizeof(std::uint64_t);
        if (m_bytes + bytes > MostBytes) {
            f.closed.store(true, std::memory_order_relaxed);
            return;
        }
        // Zeroed by calloc: only the pages of readings that occur take memory. Lines of their
        // own (a pair, as the processor fetches them), away from what a thread writes.
        m_indexes.emplace_back(static_cast<char *>(std::calloc(1, bytes + 2 * Apart)));
        if (!m_indexes.back())
            throw std::bad_alloc();
        const auto at = reinterpret_cast<std::uintptr_t>(m_indexes.back().get()) + Apart;
        index = reinterpret_cast<std::uint64_t *>(at - at % Apart);
        m_bytes += bytes;
        f.index.store(index, std::memory_order_release);
    }
    // Another thread may have made the same text meanwhile: its entry stands.
    if (std::atomic_ref<std::uint64_t>(index[key]).load(std::memory_order_relaxed) != 0)
        return;
    std::uint64_t entry = 0;
    if (slot.length <= Inline) {
        std::memcpy(&entry, slot.bytes, slot.length);
        entry |= static_cast<std::uint64_t>(slot.kind) << 48
            | static_cast<std::uint64_t>(slot.length + 1) << 56;
    } else {
        const std::size_t chunk = m_records / RecordsPerChunk;
        if (chunk == Chunks || !m_chunks[chunk]) {
            const std::size_t bytes = RecordsPerChunk * sizeof(SatelliteTexts::Slot);
            if (chunk == Chunks || m_bytes + bytes > MostBytes) {
                m_recordsFull.store(true, std::memory_order_relaxed);
                return;
            }
            m_chunks[chunk]
                = std::make_unique<SatelliteTexts::Slot[]>(RecordsPerChunk + 2 * RecordsApart);
            m_bytes += bytes;
        }
        m_chunks[chunk][RecordsApart + m_records % RecordsPerChunk] = slot;
        entry = Stored | m_records++;
    }
    // Published after the record it names, so a thread that reads the entry finds it.
    std::atomic_ref<std::uint64_t>(index[key]).store(entry, std::memory_order_release);
    if (++m_made[field] > DirectAfter && f.directAfterMany)
        f.closed.store(true, std::memory_order_relaxed);
}
