#include "satellitetextcache.h"

#include <algorithm>
#include <new>
#include <numeric>

namespace {

// A table as large as this no longer stays in a core's nearest caches.
constexpr std::size_t FarBytes = std::size_t {64} << 10;

} // namespace

SatelliteTextCache::SatelliteTextCache(const std::vector<Field> &fields)
    : m_fieldStates(std::make_unique<FieldState[]>(fields.size() + 2 * FieldsApart)),
      m_fields(m_fieldStates.get() + FieldsApart), m_made(fields.size(), 0)
{
    const auto tableBytes = [&](std::size_t k) {
        return (std::size_t {1} << fields[k].key.bits)
            * (fields[k].digits ? sizeof(std::uint64_t) : sizeof(Record));
    };
    // Room first for the small tables, then of those as large for the texts that cost most to
    // make (floats, labels) before digits, each in the fields' order.
    std::vector<std::size_t> order(fields.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(fields[a].key.bits, fields[a].digits)
            < std::pair(fields[b].key.bits, fields[b].digits);
    });
    std::size_t spent = 0;
    for (const std::size_t k : order) {
        FieldState &f = m_fields[k];
        f.bits = fields[k].key.bits;
        f.digits = fields[k].digits;
        f.entryBytes = f.digits ? sizeof(std::uint64_t) : sizeof(Record);
        if (f.bits == 0 || spent + tableBytes(k) > MostBytes)
            continue;
        f.budgeted = true;
        spent += tableBytes(k);
        if (!f.digits && tableBytes(k) >= FarBytes)
            m_far.push_back(k);
    }
    std::sort(m_far.begin(), m_far.end());
}

SatelliteTextCache::~SatelliteTextCache() = default;

char *SatelliteTextCache::tableOf(std::size_t field) const
{
    FieldState &f = m_fields[field];
    const std::lock_guard guard(m_lock);
    if (char *table = f.table.load(std::memory_order_relaxed))
        return table;
    // Zeroed by calloc: only the pages of readings that occur take memory. Lines of their
    // own (a pair, as the processor fetches them), away from what a thread writes.
    const std::size_t bytes = (std::size_t {1} << f.bits) * f.entryBytes;
    m_tables.emplace_back(static_cast<char *>(std::calloc(1, bytes + 2 * Apart)));
    if (!m_tables.back())
        throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(m_tables.back().get()) + Apart;
    char *table = reinterpret_cast<char *>(at - at % Apart);
    f.table.store(table, std::memory_order_release);
    return table;
}

void SatelliteTextCache::keep(std::size_t field, std::uint32_t key, const SatelliteText &text) const
{
    FieldState &f = m_fields[field];
    if (!wants(field))
        return;
    char *table = f.table.load(std::memory_order_acquire);
    if (!table)
        table = tableOf(field);
    if (f.digits) {
        if (text.length > Inline)
            return;
        std::uint64_t entry = 0;
        std::memcpy(&entry, text.bytes, text.length);
        entry |= static_cast<std::uint64_t>(text.length + 1) << 56;
        std::uint64_t none = 0;
        // Another thread may have made the same text meanwhile: its entry stands.
        if (!std::atomic_ref<std::uint64_t>(reinterpret_cast<std::uint64_t *>(table)[key])
                 .compare_exchange_strong(none, entry, std::memory_order_release,
                                          std::memory_order_relaxed))
            return;
        const std::lock_guard guard(m_lock);
        if (++m_made[field] > DirectAfter)
            f.closed.store(true, std::memory_order_relaxed);
        return;
    }
    Record &r = reinterpret_cast<Record *>(table)[key];
    std::uint8_t none = 0;
    if (!std::atomic_ref<std::uint8_t>(r.state).compare_exchange_strong(
            none, Claimed, std::memory_order_relaxed, std::memory_order_relaxed))
        return;
    std::memcpy(r.bytes, text.bytes, sizeof r.bytes);
    r.length = text.length;
    r.kind = text.kind;
    // Published after the text, so a thread that finds it Ready reads it whole.
    std::atomic_ref<std::uint8_t>(r.state).store(Ready, std::memory_order_release);
}
