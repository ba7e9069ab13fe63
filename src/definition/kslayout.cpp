/*
 * Prepares a loaded type for reading frames, in two passes. One writes slot numbers into the name
 * nodes of its expressions. The other adds up entry widths and records a fixed layout, but only
 * when every entry qualifies, since the results are stored after the loop.
 */
#include "kslayout.h"

namespace {

// Names of the type's own values in its expressions are found by slot from now on.
void place(KsExpr &e, const KsType &type)
{
    // Names missing from slotOf get -1, so slotOf must be filled before this runs.
    if (e.kind == KsExpr::Kind::Name)
        e.slot = type.slotOf.value(e.text, -1);
    for (KsExpr &c : e.children)
        place(c, type);
}
} // namespace

void layOut(KsType &type)
{
    int offset = 0;
    std::vector<int> offsets;
    bool tail = false;
    for (std::size_t i = 0; i < type.seq.size(); ++i) {
        KsAttr &a = type.seq[i];
        int width = -1;
        // The last entry may take the rest of the stream, as a frame's payload often does.
        if (i + 1 == type.seq.size() && a.sizeEos && !a.condition && !a.rotateRight
            && a.repeat == KsAttr::Repeat::None
            && (a.kind == KsAttr::Kind::Bytes || a.kind == KsAttr::Kind::Str)) {
            offsets.push_back(offset);
            tail = true;
            break;
        }
        if (a.kind == KsAttr::Kind::Integer || a.kind == KsAttr::Kind::Float)
            width = a.width;
        const bool literal = a.size && a.size->kind == KsExpr::Kind::Literal
            && isInteger(a.size->literal) && integerOf(a.size->literal) >= 0
            && integerOf(a.size->literal) <= 65536;
        // An entry with fixed contents stays out, because the straight read copies bytes without
        // comparing them.
        if ((a.kind == KsAttr::Kind::Bytes || a.kind == KsAttr::Kind::Str) && literal
            && a.contents.isEmpty()) {
            width = static_cast<int>(integerOf(a.size->literal));
            a.width = width;
        }
        if (width < 0 || a.condition || a.repeat != KsAttr::Repeat::None || a.rotateRight)
            return;
        offsets.push_back(offset);
        offset += width;
    }
    // Widths 2 and 4 before a payload give offsets 0, 2 and 6, a fixedSize of 6 and a tail.
    type.fixedSize = offset;
    type.fixedOffsets = std::move(offsets);
    type.fixedTail = tail;
}
void placeNames(KsType &type)
{
    for (KsAttr &a : type.seq) {
        for (std::optional<KsExpr> *e : {&a.size, &a.condition, &a.repeatExpr, &a.switchOn})
            if (*e)
                place(**e, type);
        for (auto &[match, target] : a.cases)
            if (match)
                place(*match, type);
    }
    for (KsInstance &in : type.instances)
        place(in.value, type);
}
