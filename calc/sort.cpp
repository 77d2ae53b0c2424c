// The two sorts of the working list. Both run on arrays of keys taken from the movements by the
// preparation, so that the comparisons read no record.
#include <algorithm>
#include <cstring>

#include "calc/calc_internal.h"

namespace kv::calc {

DocKeyEntry TextSortKey(std::string_view key, uint32_t index) {
    const size_t size = key.size() < 11 ? key.size() : 11;
    unsigned char bytes[11] = {};
    std::memcpy(bytes, key.data(), size);
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = hi << 8 | bytes[i];
    for (int i = 8; i < 11; ++i) lo = lo << 8 | bytes[i];
    lo = lo << 40 | static_cast<uint64_t>(size) << 32 | index;
    return {hi, lo};
}

GoodsKeyEntry GoodsSortKey(const TMovement& m, uint32_t index, const DocTypeTable& types, int prochee) {
    uint64_t good = m.IDT;
    if (m.IDT2 == prochee) {
        good |= kProchee;
        if (types[m.R1] & kFifo) good |= kWalkLine;
        if (m.OKS > 0) good |= kStock;
    }
    if (m.KS2 > 0 || m.KS1 < 0) {
        const float need = m.KS2 > 0 ? m.KS2 : -m.KS1;
        good |= kOutgoing | static_cast<uint64_t>(std::bit_cast<uint32_t>(need)) << 32;
    }
    if (m.KS2 < 0) good |= kNegativeOut;
    const auto recNo = static_cast<uint64_t>(static_cast<uint32_t>(m.RecNo));
    return {good, OrderedBits(m.DT), recNo << 32 | index};
}

void SortByDocKey(Store& store, CalcState& state) {
    std::vector<DocKeyEntry>& keys = state.scratch->docKeys;
    std::sort(keys.begin(), keys.end(), [](const DocKeyEntry& a, const DocKeyEntry& b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    });
    TMovement* const base = store.table.data();
    for (size_t i = 0; i < keys.size(); ++i) state.work[i] = base + static_cast<uint32_t>(keys[i].lo);
}

// A counting pass by IDT puts every good's lines together; each good's lines are then sorted by date and
// RecNo, which keeps the sorts small.
void SortByGoods(Store& store, CalcState& state) {
    CalcScratch& s = *state.scratch;
    std::vector<GoodsKeyEntry>& keys = s.goodsKeys;
    std::vector<uint32_t>& ends = s.goodEnds;
    const size_t count = keys.size();

    ends.assign(65537, 0);
    for (const GoodsKeyEntry& key : keys) ++ends[GoodOf(key) + 1];
    for (size_t g = 1; g <= 65536; ++g) ends[g] += ends[g - 1];
    s.spare.resize(count);
    for (const GoodsKeyEntry& key : keys) s.spare[ends[GoodOf(key)]++] = key;
    // ends[g] is now the end of good g's lines
    uint32_t from = 0;
    for (size_t g = 0; g < 65536; ++g) {
        const uint32_t to = ends[g];
        if (to - from > 1)
            std::sort(s.spare.begin() + from, s.spare.begin() + to, [](const GoodsKeyEntry& a, const GoodsKeyEntry& b) {
                return a.date != b.date ? a.date < b.date : a.recIndex < b.recIndex;
            });
        from = to;
    }
    keys.swap(s.spare);
    TMovement* const base = store.table.data();
    for (size_t i = 0; i < count; ++i) state.work[i] = base + static_cast<uint32_t>(keys[i].recIndex);
}

}  // namespace kv::calc
