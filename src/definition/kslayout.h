#pragma once

#include "ksdefinition.h"

// What the loader works out once a type is read, so that frames read fast: where the type
// keeps each name its expressions use (KsExpr::slot), and, for a type of a fixed layout,
// its size and each entry's offset (KsType::fixedSize). Only the loader includes it.
void placeNames(KsType &type);
void layOut(KsType &type);
