/*
 * Looks up fields by index, turns captions and units into QString, and decodes a range of frames
 * into one block, field after field.
 */
#include "fieldcatalogue.h"

#include <algorithm>

const FieldSpec *fieldSpec(int index)
{
    // The binary search needs FieldCatalogue sorted by ascending index; 50 lands on the entry for
    // 100, fails the equality test and gives nullptr.
    const auto it = std::lower_bound(FieldCatalogue.begin(), FieldCatalogue.end(), index,
                                     [](const FieldSpec &f, int i) { return f.index < i; });
    return it != FieldCatalogue.end() && it->index == index ? &*it : nullptr;
}

QString fieldCaption(const FieldSpec &entry)
{
    return QString::fromLatin1(entry.caption.data(), static_cast<qsizetype>(entry.caption.size()));
}

std::optional<QString> fieldUnit(const FieldSpec &entry)
{
    if (!entry.unit.exists)
        return std::nullopt;
    return QString::fromLatin1(entry.unit.text.data(),
                               static_cast<qsizetype>(entry.unit.text.size()));
}

void catalogueColumns(const FrameTable &frames, std::size_t first, std::size_t last, double *out)
{
    // Both ends count: frames 5 to 7 give 3, so the third field starts at out[6].
    const std::size_t count = last - first + 1;
    for (std::size_t k = 0; k < FieldCatalogue.size(); ++k) {
        double *column = out + k * count;
        if (const DecodeRule *rule = decodeRuleFor(FieldCatalogue[k].index))
            frames.column(*rule, first, last, column);
        else
            std::fill(column, column + count, 0.0);
    }
}
