#pragma once

#include "ksprogram.h"
#include "satellitefields.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// The texts of fields whose value is a function of one short reading (KsKey), made once per
// field and reading and copied from then on: a log repeats a reading far more often than it
// varies, and a double's text costs more than the rest of its field. Shared by the reader's
// threads (a text one made is there for the others) and bounded in memory: past MostBytes
// no field or text is added, and texts are made as ever.
class SatelliteTextCache
{
public:
    // Per field its reading (bits 0: not cached); directAfter: its texts are a number's
    // digits, as cheap to make as to find, so that once the field has taken this many
    // readings (a counter) they are made again instead of filling the cache.
    struct Field
    {
        KsKey key;
        bool directAfterMany = false;
    };
    static constexpr std::uint32_t DirectAfter = 4096;
    static constexpr std::size_t MostBytes = std::size_t {32} << 20;

    explicit SatelliteTextCache(const std::vector<Field> &fields);
    ~SatelliteTextCache();
    SatelliteTextCache(const SatelliteTextCache &) = delete;
    SatelliteTextCache &operator=(const SatelliteTextCache &) = delete;

    // Whether the field is cached at all, by its reading.
    bool caches(std::size_t field) const { return m_fields[field].bits != 0; }
    // The field's text for the reading into slot, when it was made; any thread.
    bool find(std::size_t field, std::uint32_t key, SatelliteTexts::Slot &slot) const
    {
        const FieldState &f = m_fields[field];
        if (f.closed.load(std::memory_order_relaxed))
            return false;
        std::uint64_t *index = f.index.load(std::memory_order_acquire);
        if (!index)
            return false;
        const std::uint64_t entry
            = std::atomic_ref<std::uint64_t>(index[key]).load(std::memory_order_acquire);
        if (entry == 0)
            return false;
        const auto top = static_cast<std::uint32_t>(entry >> 56);
        if (top <= Inline + 1) {
            std::memcpy(slot.bytes, &entry, sizeof entry);
            slot.kind = static_cast<SatelliteTexts::Kind>((entry >> 48) & 0xFF);
            slot.length = top - 1;
        } else {
            slot = record(static_cast<std::uint32_t>(entry));
        }
        return true;
    }
    // Keeps the text just made for the field's reading, unless another thread did or it is
    // longer than a slot holds, or the memory is spent; any thread.
    void keep(std::size_t field, std::uint32_t key, const SatelliteTexts::Slot &slot) const
    {
        // Checked before the call: most calls, once a field is written directly, end here.
        if (slot.isShort() && !m_fields[field].closed.load(std::memory_order_relaxed))
            add(field, key, slot);
    }

private:
    // An entry holds a text of up to Inline bytes in its low bytes, its kind in the seventh
    // and its length plus one in the top byte; or, for a longer one, Stored in the top byte
    // and the number of its record below. 0: not made.
    static constexpr std::uint32_t Inline = 6;
    static constexpr std::uint64_t Stored = std::uint64_t {0x80} << 56;
    // Records live in chunks that never move, so a thread reads one while another adds.
    static constexpr std::size_t RecordsPerChunk = 2048;
    static constexpr std::size_t Chunks
        = MostBytes / (RecordsPerChunk * sizeof(SatelliteTexts::Slot));

    // What the threads read of a field, written once or twice in a run; what is counted
    // under the lock is kept apart (made), so that counting does not take the line they read.
    struct FieldState
    {
        std::uint8_t bits = 0;
        bool directAfterMany = false;
        mutable std::atomic<std::uint64_t *> index {nullptr}; // an entry per reading
        // Written directly from now on, or never cached (no room for its index).
        mutable std::atomic<bool> closed {false};
    };
    void add(std::size_t field, std::uint32_t key, const SatelliteTexts::Slot &slot) const;
    const SatelliteTexts::Slot &record(std::uint32_t n) const
    {
        return m_chunks[n / RecordsPerChunk][RecordsApart + n % RecordsPerChunk];
    }
    struct Free
    {
        void operator()(char *p) const { std::free(p); }
    };
    static constexpr std::size_t Apart = 128;
    static constexpr std::size_t RecordsApart = Apart / sizeof(SatelliteTexts::Slot);
    static constexpr std::size_t FieldsApart
        = (Apart + sizeof(FieldState) - 1) / sizeof(FieldState);

    // With lines of padding before and after: the threads read these all the time, and what
    // another thread writes beside them would take the lines away.
    std::unique_ptr<FieldState[]> m_fieldStates;
    FieldState *m_fields = nullptr;
    std::unique_ptr<std::uint32_t[]> m_made; // per field, texts kept (under the lock)
    alignas(64) mutable std::mutex m_lock; // guards adding an index, a record or a chunk
    mutable std::vector<std::unique_ptr<char[], Free>> m_indexes;
    mutable std::unique_ptr<std::unique_ptr<SatelliteTexts::Slot[]>[]> m_chunks;
    mutable std::uint32_t m_records = 0;
    mutable std::atomic<bool> m_recordsFull {false};
    mutable std::size_t m_bytes = 0; // of indexes and chunks
};
