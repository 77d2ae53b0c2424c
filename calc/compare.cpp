/*
 * Defines the two movement orders that the sort keys of the calculation reproduce, where the table
 * index settles the ties left as 0 here.
 */
#include "calc/compare.h"

#include <cstdint>

#include "store/dict.h"

namespace kv {

int CompareDOC(const TMovement* a, const TMovement* b) { return CompareText(a->DocKey.view(), b->DocKey.view()); }

int CompareIDT(const TMovement* a, const TMovement* b) {
    if (a->IDT != b->IDT) return a->IDT < b->IDT ? -1 : 1;
    if (a->DT < b->DT) return -1;
    if (a->DT > b->DT) return 1;
    // As unsigned, a RecNo of -1 counts as 4294967295 and sorts after 5.
    const auto ra = static_cast<uint32_t>(a->RecNo), rb = static_cast<uint32_t>(b->RecNo);
    if (ra != rb) return ra < rb ? -1 : 1;
    return 0;
}

}  // namespace kv
