#include "csvexport.h"

#include "exportfile.h"
#include "fieldcatalogue.h"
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

namespace {

// The text of each value, kept for the values seen last per field: a field's fractional
// values come from a narrow raw range and repeat from frame to frame, and looking a text up
// is several times cheaper than making it again. Whole numbers skip the cache.
class NumberTexts
{
public:
    std::size_t write(std::size_t field, double value, char *out)
    {
        if (std::trunc(value) == value && std::fabs(value) < 1e15)
            return generalNumberChars(value, out);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Entry &e = m_entries[field * SlotsPerField
                             + ((bits * 0x9E3779B97F4A7C15ULL) >> (64 - SlotBits))];
        if (e.length == 0 || e.bits != bits) {
            e.bits = bits;
            e.length = static_cast<std::uint8_t>(generalNumberChars(value, e.text.data()));
        }
        std::memcpy(out, e.text.data(), e.text.size());
        return e.length;
    }

private:
    static constexpr int SlotBits = 6;
    static constexpr std::size_t SlotsPerField = std::size_t {1} << SlotBits;
    struct Entry
    {
        std::uint64_t bits = 0;
        std::uint8_t length = 0; // 0: empty
        std::array<char, 32> text {};
    };
    std::vector<Entry> m_entries = std::vector<Entry>(FieldCatalogue.size() * SlotsPerField);
};

} // namespace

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
    // Plain bytes: a million frames make 60 million values, and every nanosecond per value
    // is most of a minute over a year of logs. Blocks of frames are formatted on both cores.
    constexpr std::size_t LineRoom = FieldCatalogue.size() * 33 + 2;
    // Each block's working memory, handed from block to block: allocating it afresh cost as
    // much as the formatting, and the texts of the last block's values are often wanted again.
    struct Scratch
    {
        NumberTexts numbers;
        std::vector<double> values;
    };
    std::mutex scratchLock;
    std::vector<std::unique_ptr<Scratch>> idle;
    auto format = [&](std::size_t first, std::size_t last, QByteArray &text) {
        std::unique_ptr<Scratch> scratch;
        {
            const std::lock_guard lock(scratchLock);
            if (!idle.empty()) {
                scratch = std::move(idle.back());
                idle.pop_back();
            }
        }
        if (!scratch)
            scratch = std::make_unique<Scratch>();
        NumberTexts &numbers = scratch->numbers;
        std::vector<double> &values = scratch->values;
        // The block decoded field by field, as the chart does: no frame is gathered and no
        // reader chosen per value.
        const std::size_t frameCount = last - first + 1;
        values.resize(FieldCatalogue.size() * frameCount);
        catalogueColumns(frames, first, last, values.data());
        text.resize(static_cast<qsizetype>(frameCount * LineRoom));
        char *const begin = text.data();
        char *p = begin;
        for (std::size_t i = 0; i < frameCount; ++i) {
            for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
                const std::size_t len = numbers.write(k, values[k * frameCount + i], p);
                if (localize) {
                    for (char *c = p; c < p + len; ++c)
                        *c = *c == '.' ? point : *c == '-' ? minus : *c;
                }
                p += len;
                *p++ = ';';
            }
            *p++ = '\r';
            *p++ = '\n';
        }
        text.resize(p - begin);
        const std::lock_guard lock(scratchLock);
        idle.push_back(std::move(scratch));
    };
    // Small blocks: the two in flight stay a few megabytes beside the frame table.
    return frames.isEmpty()
        || formatInOrder(
               1, frames.count(), 1024, format,
               [&](const QByteArray &text) { return writeFully(out, text); }, progress);
}
