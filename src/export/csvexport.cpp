/*
 * Writes the frame table as semicolon-separated text, header first and then one row per frame.
 * Rows are formatted in blocks: each block reads its frames' keys, has the cache look up their
 * texts, and copies those texts row by row into its own buffer, which a second callback writes
 * out. One cache, built before the first block, serves them all, while the working space is leased
 * per block.
 */
#include "csvexport.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
#include "fieldtexts.h"
#include "framelisting.h"
#include "orderedblocks.h"
#include "valuetexts.h"

#include <QIODevice>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// False comes back once a write fails, so a partial file may be left in out; an empty table gives
// the header alone and true.
bool writeCsv(QIODevice &out, const FrameTable &frames, const QLocale &locale,
              const ExportProgress &progress)
{
    QByteArray header;
    for (const auto &entry : FieldCatalogue) {
        header += fieldCaption(entry).toLatin1();
        header += ';';
    }
    header += "\r\n";
    if (!writeFully(out, header))
        return false;

    const NumberSigns signs = latin1NumberSigns(locale);
    const char point = signs.point.front().toLatin1();
    const char minus = signs.minus.front().toLatin1();
    const bool localize = point != '.' || minus != '-';
    // Both signs are swapped in one pass, one byte for one, so length still holds and a swapped
    // byte is not swapped again: with a comma as point, "-1.5" becomes "-1,5".
    auto make = [=](std::size_t k, std::uint16_t key, char *text) {
        const std::size_t length = generalNumberChars(catalogueValue(k, key), text);
        if (localize) {
            for (char *c = text; c < text + length; ++c)
                *c = *c == '.' ? point : *c == '-' ? minus : *c;
        }
        return length;
    };
    // Plain bytes: a million frames make 60 million values, and every nanosecond per value
    // is most of a minute over a year of logs.
    constexpr qsizetype LineRoom = FieldCatalogue.size() * (TextCache::Room + 1) + 2;
    const TextCache cache(make, minus);
    struct Scratch
    {
        KeyBlock keys;
        BlockTexts texts;
    };
    ScratchPool<Scratch> scratch([] { return std::make_unique<Scratch>(); });
    auto format = [&](std::size_t first, std::size_t last, QByteArray &text) {
        const auto lease = scratch.lease();
        KeyBlock &keys = lease->keys;
        BlockTexts &texts = lease->texts;
        keys.read(frames, first, last);
        cache.lookUp(keys, texts);
        for (std::size_t i = 0; i < keys.count(); ++i) {
            const qsizetype start = text.size();
            // Grown to the longest row before the pointer is taken, as resizing can move the
            // buffer.
            text.resize(start + LineRoom);
            char *p = text.data() + start;
            for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
                p = cache.put(texts, k, i, p);
                *p++ = ';';
            }
            *p++ = '\r';
            *p++ = '\n';
            // Cuts the unused room, so the next row starts right after this one's line end.
            text.resize(p - text.data());
        }
    };
    // Small blocks: those in flight stay a few megabytes beside the frame table.
    return frames.isEmpty()
        || formatInOrder(
               1, frames.count(), 256, format,
               [&](const QByteArray &text) { return writeFully(out, text); }, progress);
}
