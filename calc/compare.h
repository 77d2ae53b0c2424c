#pragma once
// The two orders of the working list, as three-way comparators returning -1, 0 or 1.

#include "store/movement.h"

namespace kv {

// By DocKey, byte by byte as unsigned values, a prefix first; no further key.
int CompareDOC(const TMovement* a, const TMovement* b);
// By IDT (unsigned), then DT, then RecNo (unsigned).
int CompareIDT(const TMovement* a, const TMovement* b);

}  // namespace kv
