#include "fieldcatalogue.h"

#include <algorithm>

const FieldSpec *fieldSpec(int index)
{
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
