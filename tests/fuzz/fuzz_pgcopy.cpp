// libFuzzer target: the bytes of a binary COPY out of the archive's frames, in the chunks
// libpq hands over. The input is a byte that says after how many rows the reader stops
// taking them, one that says how much to cut off a copy of the first chunk, then the chunks,
// each a two-byte big-endian length and that many bytes (the last takes what is left). What
// CopyRows makes of them is checked against a plain reading of the same bytes by the rules:
// which rows there are, which are damaged, what each holds, and where the stream breaks.
#include "copyrows.h"
#include "fuzzinput.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A chunk in memory of exactly its size, so that a read past its end is caught.
struct Chunk
{
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    QByteArrayView view() const { return QByteArrayView(bytes.get(), qsizetype(size)); }
};

struct Field
{
    bool null = true;
    std::size_t at = 0; // in the chunk
    std::size_t size = 0;
};

struct Row
{
    int fields = 0;
    std::vector<Field> values;
};

// What the rules make of a chunk: its rows, and whether it breaks the stream.
struct Reading
{
    std::vector<Row> rows;
    bool broken = false;
    // Where the header and each row end, and where the trailer does (none: the chunk ends
    // without one).
    std::vector<std::size_t> ends;
    std::optional<std::size_t> trailerEnd;
};

std::uint64_t bigEndian(const char *p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | static_cast<std::uint8_t>(p[i]);
    return v;
}

Reading readByRules(const Chunk &c, bool first)
{
    Reading r;
    const char *p = c.bytes.get();
    std::size_t at = 0;
    const auto left = [&] {
        return c.size - at;
    };
    if (first) {
        if (c.size < 19 || std::memcmp(p, "PGCOPY\n\377\r\n\0", 11) != 0) {
            r.broken = true;
            return r;
        }
        const auto extension = static_cast<std::int32_t>(bigEndian(p + 15, 4));
        at = 19;
        if (extension < 0 || std::size_t(extension) > left()) {
            r.broken = true;
            return r;
        }
        at += std::size_t(extension);
        r.ends.push_back(at);
    }
    while (at < c.size) {
        if (left() < 2) {
            r.broken = true;
            return r;
        }
        const auto fields = static_cast<std::int16_t>(bigEndian(p + at, 2));
        at += 2;
        if (fields == -1) {
            r.trailerEnd = at;
            return r;
        }
        Row row;
        row.fields = fields;
        for (int f = 0; f < fields; ++f) {
            if (left() < 4) {
                r.broken = true;
                return r;
            }
            const auto length = static_cast<std::int32_t>(bigEndian(p + at, 4));
            at += 4;
            if (length < -1 || (length > 0 && std::size_t(length) > left())) {
                r.broken = true;
                return r;
            }
            Field field;
            if (length >= 0) {
                field = {false, at, std::size_t(length)};
                at += std::size_t(length);
            }
            row.values.push_back(field);
        }
        r.rows.push_back(row);
        r.ends.push_back(at);
    }
    return r;
}

bool damagedByRules(const Row &row)
{
    if (row.fields != 5)
        return true;
    const auto &v = row.values;
    return v[0].null || v[0].size != 8 || v[1].null || v[1].size != 8 || v[2].null || v[4].null;
}

// A view that is a field's bytes inside chunk c, or empty for a NULL.
void requireView(QByteArrayView view, const Chunk &c, const Field &field)
{
    if (field.null) {
        require(view.isEmpty());
        return;
    }
    require(std::size_t(view.size()) == field.size);
    if (field.size > 0)
        require(view.data() == c.bytes.get() + field.at);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t stopAfter = input.byte(); // 0: takes every row
    const std::size_t cutBy = input.byte(); // bytes taken off a copy of the first chunk
    std::vector<Chunk> chunks;
    while (!input.empty()) {
        const std::size_t length = std::size_t(input.byte()) << 8 | input.byte();
        const auto bytes = input.take(length);
        Chunk c {std::make_unique<char[]>(bytes.size()), bytes.size()};
        if (!bytes.empty())
            std::memcpy(c.bytes.get(), bytes.data(), bytes.size());
        chunks.push_back(std::move(c));
    }

    CopyRows rows;
    std::size_t taken = 0;
    bool expectBroken = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const Chunk &c = chunks[i];
        const Reading expected = readByRules(c, i == 0);
        std::size_t seen = 0;
        bool stopped = false;
        const bool more = rows.feed(c.view(), [&](const StoredRow &r) {
            require(seen < expected.rows.size());
            const Row &want = expected.rows[seen++];
            require(r.damaged == damagedByRules(want));
            if (!r.damaged) {
                require(r.id == std::int64_t(bigEndian(c.bytes.get() + want.values[0].at, 8)));
                require(r.seconds == std::int64_t(bigEndian(c.bytes.get() + want.values[1].at, 8)));
            }
            const Field none;
            const auto value = [&](std::size_t f) {
                return f < want.values.size() ? want.values[f] : none;
            };
            requireView(r.raw, c, value(2));
            requireView(r.rxTime, c, value(3));
            requireView(r.source, c, value(4));
            ++taken;
            stopped = stopAfter > 0 && taken >= stopAfter;
            return !stopped;
        });
        // Every row before a break, or up to the stop, and nothing after either: no chunk
        // after it is read.
        const auto nothingMore = [&] {
            for (std::size_t j = i + 1; j < chunks.size(); ++j)
                require(!rows.feed(chunks[j].view(), [](const StoredRow &) {
                    std::abort();
                    return false;
                }));
        };
        if (stopped) {
            require(!more && !rows.wanted() && !rows.broken());
            nothingMore();
            break;
        }
        require(seen == expected.rows.size());
        require(rows.broken() == expected.broken);
        require(more == !expected.broken);
        if (expected.broken) {
            expectBroken = true;
            nothingMore();
            break;
        }
    }
    require(rows.broken() == expectBroken);

    // A stream cut short breaks unless the cut falls where the header, a row or the trailer
    // ends: the first chunk, if it reads whole, cut by a number of bytes the input chooses.
    if (!chunks.empty() && chunks[0].size > 0) {
        const Chunk &whole = chunks[0];
        const Reading complete = readByRules(whole, true);
        const std::size_t kept = whole.size - 1 - cutBy % whole.size;
        Chunk shorter {std::make_unique<char[]>(kept), kept};
        if (kept > 0)
            std::memcpy(shorter.bytes.get(), whole.bytes.get(), kept);
        CopyRows cut;
        cut.feed(shorter.view(), [](const StoredRow &) { return true; });
        if (!complete.broken) {
            const bool clean
                = std::find(complete.ends.begin(), complete.ends.end(), kept) != complete.ends.end()
                || (complete.trailerEnd && kept >= *complete.trailerEnd);
            require(cut.broken() == !clean);
        }
    }
    return 0;
}
