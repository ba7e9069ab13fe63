#pragma once

#include "ksprogram.h"
#include "satellitefields.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// The texts of fields whose value is a function of one short reading (KsKey), made once per
// field and reading and copied from then on: a log repeats a reading far more often than it
// varies, and a double's text costs more than the rest of its field. Shared by the reader's
// threads (a text one made is there for the others). Each cached field has a table with a
// place for every reading, taken from memory only where readings occur; the tables' sizes
// together stay within MostBytes, the small ones given room first.
class SatelliteTextCache
{
public:
    // Per field its reading (bits 0: not cached), and whether its texts are plain digits (an
    // integer without labels): as cheap to make as to find, such a field's entries are small,
    // hold only short texts, and once it has taken DirectAfter readings (a counter) its texts
    // are made again instead of filling the cache.
    struct Field
    {
        KsKey key;
        bool digits = false;
    };
    static constexpr std::uint32_t DirectAfter = 4096;
    static constexpr std::size_t MostBytes = std::size_t {32} << 20;

    explicit SatelliteTextCache(const std::vector<Field> &fields);
    ~SatelliteTextCache();
    SatelliteTextCache(const SatelliteTextCache &) = delete;
    SatelliteTextCache &operator=(const SatelliteTextCache &) = delete;

    // The fields whose tables are too large to stay near the processor: their entries for a
    // frame are asked for (prefetch) before its texts are made, so that they arrive meanwhile.
    const std::vector<std::size_t> &farFields() const { return m_far; }
    void prefetch(std::size_t field, std::uint32_t key) const
    {
        const FieldState &f = m_fields[field];
        if (const char *table = f.table.load(std::memory_order_relaxed))
            __builtin_prefetch(table + std::size_t {key} * f.entryBytes);
    }

    // The field's text for the reading, when it was made, at out (which has room for
    // SatelliteText::Short: the whole place is copied), its length and kind; any thread.
    // Written straight where it goes, as a text stored in a word and read back as a longer
    // one would stall the processor.
    bool find(std::size_t field, std::uint32_t key, char *out, std::uint32_t &length,
              SatelliteText::Kind &kind) const
    {
        const FieldState &f = m_fields[field];
        if (f.closed.load(std::memory_order_relaxed))
            return false;
        char *table = f.table.load(std::memory_order_acquire);
        if (!table)
            return false;
        if (f.digits) {
            auto &entry = reinterpret_cast<std::uint64_t *>(table)[key];
            const std::uint64_t e
                = std::atomic_ref<std::uint64_t>(entry).load(std::memory_order_acquire);
            if (e == 0)
                return false;
            std::memcpy(out, &e, sizeof e);
            length = static_cast<std::uint32_t>(e >> 56) - 1;
            kind = SatelliteText::Kind::Plain;
            return true;
        }
        Record &r = reinterpret_cast<Record *>(table)[key];
        if (std::atomic_ref<std::uint8_t>(r.state).load(std::memory_order_acquire) != Ready)
            return false;
        std::memcpy(out, r.bytes, sizeof r.bytes);
        length = r.length;
        kind = r.kind;
        return true;
    }
    bool find(std::size_t field, std::uint32_t key, SatelliteText &text) const
    {
        return find(field, key, text.bytes, text.length, text.kind);
    }
    // Whether a text made for the field is kept (keep): most calls, once a field is written
    // directly, end here.
    bool wants(std::size_t field) const
    {
        const FieldState &f = m_fields[field];
        return f.budgeted && !f.closed.load(std::memory_order_relaxed);
    }
    // Keeps the text just made for the field's reading (as long as SatelliteText::Short at
    // most), unless another thread did or it does not fit; any thread.
    void keep(std::size_t field, std::uint32_t key, const SatelliteText &text) const;

private:
    // A digits field's entry: up to Inline characters in its low bytes and their number plus
    // one in the top byte; 0: not made.
    static constexpr std::uint32_t Inline = 7;
    // Any other field's: the text as it is, with a state that publishes it.
    struct Record
    {
        char bytes[SatelliteText::Short];
        std::uint32_t length;
        SatelliteText::Kind kind;
        std::uint8_t state; // read and written atomically
    };
    static_assert(sizeof(Record) == 32);
    static constexpr std::uint8_t Claimed = 1; // being written by a thread
    static constexpr std::uint8_t Ready = 2;

    // What the threads read of a field, written once or twice in a run.
    struct FieldState
    {
        std::uint8_t bits = 0;
        bool digits = false;
        bool budgeted = false; // it has room for a table
        std::uint32_t entryBytes = 0;
        mutable std::atomic<char *> table {nullptr};
        // Written directly from now on: digits that took too many readings.
        mutable std::atomic<bool> closed {false};
    };
    char *tableOf(std::size_t field) const;

    struct Free
    {
        void operator()(char *p) const { std::free(p); }
    };
    // Lines kept apart: what another thread writes beside what the threads read all the time
    // would take the lines away.
    static constexpr std::size_t Apart = 128;
    static constexpr std::size_t FieldsApart
        = (Apart + sizeof(FieldState) - 1) / sizeof(FieldState);

    std::unique_ptr<FieldState[]> m_fieldStates; // with FieldsApart before and after
    FieldState *m_fields = nullptr;
    std::vector<std::size_t> m_far;
    alignas(Apart) mutable std::mutex m_lock; // guards making a table and counting
    mutable std::vector<std::unique_ptr<char[], Free>> m_tables;
    mutable std::vector<std::uint32_t> m_made; // per field, texts kept
};
