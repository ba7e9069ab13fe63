#include "fieldcatalogue.h"

#include <algorithm>

const FieldSpec *fieldSpec(int index)
{
    const auto it = std::lower_bound(FieldCatalogue.begin(), FieldCatalogue.end(), index,
                                     [](const FieldSpec &f, int i) { return f.index < i; });
    return it != FieldCatalogue.end() && it->index == index ? &*it : nullptr;
}

QString fieldCaption(const FieldSpec &spec)
{
    return QString::fromLatin1(spec.caption.data(), static_cast<qsizetype>(spec.caption.size()));
}

std::optional<QString> fieldUnit(const FieldSpec &spec)
{
    if (!spec.unit.exists)
        return std::nullopt;
    return QString::fromLatin1(spec.unit.text.data(),
                               static_cast<qsizetype>(spec.unit.text.size()));
}
