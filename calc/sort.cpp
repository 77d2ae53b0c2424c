// The two sorts of the working list. Both run on arrays of keys taken from the movements by the
// preparation, so that the comparisons read no record.
#include <algorithm>
#include <cstring>

#include "calc/calc_internal.h"
#include "store/parallel_sort.h"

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

namespace {

bool DocKeyLess(const DocKeyEntry& a, const DocKeyEntry& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
bool DateLess(const GoodsKeyEntry& a, const GoodsKeyEntry& b) {
    return a.date != b.date ? a.date < b.date : a.recIndex < b.recIndex;
}

// Sorts of fewer keys than this stay on the calling thread.
constexpr size_t kParallelKeys = size_t{1} << 16;

// The working list in the order of its keys: each key carries the movement's table index in its low
// 32 bits.
template <class Keys>
void PointAtKeys(Store& store, CalcState& state, const Keys& keys, uint64_t (*index)(const typename Keys::value_type&)) {
    TMovement* const base = store.table.data();
    constexpr size_t kGrain = size_t{1} << 16;
    ParallelFor(PieceCount(keys.size(), kGrain), [&](size_t p) {
        for (size_t i = PieceBegin(p, keys.size(), kGrain), end = PieceBegin(p + 1, keys.size(), kGrain); i < end; ++i)
            state.work[i] = base + static_cast<uint32_t>(index(keys[i]));
    });
}

}  // namespace

// The keys are distinct (the table index is part of each), so every sort gives the same order.
void SortByDocKey(Store& store, CalcState& state) {
    auto& keys = state.scratch->docKeys;
    if (ThreadCount() > 1 && keys.size() >= kParallelKeys) {
        auto& spare = state.scratch->docSpare;
        spare.resize(keys.size());
        ParallelSort(keys.data(), keys.size(), spare.data(), DocKeyLess);
        // the other half is scratch of the sort alone: the fill's peak need not stand on it
        UninitializedVector<DocKeyEntry>().swap(spare);
        PointAtKeys(store, state, keys, +[](const DocKeyEntry& k) { return k.lo; });
        return;
    }
    std::sort(keys.begin(), keys.end(), DocKeyLess);
    TMovement* const base = store.table.data();
    for (size_t i = 0; i < keys.size(); ++i) state.work[i] = base + static_cast<uint32_t>(keys[i].lo);
}

namespace {

// The goods sort on the threads: each piece of the keys counts its lines per good; the counts give every
// piece its place within each good, in piece order, so that the keys keep their order within a good as
// in the counting pass on one thread; then each good's lines are sorted on whichever thread is free.
void SortByGoodsOnThreads(Store& store, CalcState& state) {
    CalcScratch& s = *state.scratch;
    auto& keys = s.goodsKeys;
    const size_t count = keys.size();
    constexpr size_t kGoods = 65536;
    const size_t pieces = std::min<size_t>(ThreadCount(), 64);
    const size_t grain = (count + pieces - 1) / pieces;
    std::vector<uint32_t>& at = s.goodsAt;
    at.resize(pieces * kGoods);
    ParallelFor(pieces, [&](size_t p) {
        uint32_t* counts = &at[p * kGoods];
        std::fill(counts, counts + kGoods, 0u);
        for (size_t i = PieceBegin(p, count, grain), end = PieceBegin(p + 1, count, grain); i < end; ++i)
            ++counts[GoodOf(keys[i])];
    });
    std::vector<size_t> starts;
    BucketPlaces(at, pieces, kGoods, &starts);
    std::vector<uint32_t>& ends = s.goodEnds;
    ends.assign(kGoods, 0);
    for (size_t g = 0; g < kGoods; ++g) ends[g] = static_cast<uint32_t>(starts[g + 1]);
    s.spare.resize(count);
    ParallelFor(pieces, [&](size_t p) {
        uint32_t* to = &at[p * kGoods];
        for (size_t i = PieceBegin(p, count, grain), end = PieceBegin(p + 1, count, grain); i < end; ++i)
            s.spare[to[GoodOf(keys[i])]++] = keys[i];
    });
    constexpr size_t kGoodsPerTask = 512;
    ParallelFor(kGoods / kGoodsPerTask, [&](size_t task) {
        for (size_t g = task * kGoodsPerTask; g < (task + 1) * kGoodsPerTask; ++g) {
            const uint32_t from = g == 0 ? 0 : ends[g - 1], to = ends[g];
            if (to - from > 1) std::sort(s.spare.begin() + from, s.spare.begin() + to, DateLess);
        }
    });
    keys.swap(s.spare);
    UninitializedVector<GoodsKeyEntry>().swap(s.spare);  // the old order, no longer wanted
    PointAtKeys(store, state, keys, +[](const GoodsKeyEntry& k) { return k.recIndex; });
}

}  // namespace

// A counting pass by IDT puts every good's lines together; each good's lines are then sorted by date and
// RecNo, which keeps the sorts small.
void SortByGoods(Store& store, CalcState& state) {
    CalcScratch& s = *state.scratch;
    if (ThreadCount() > 1 && s.goodsKeys.size() >= kParallelKeys) {
        SortByGoodsOnThreads(store, state);
        return;
    }
    auto& keys = s.goodsKeys;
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
        if (to - from > 1) std::sort(s.spare.begin() + from, s.spare.begin() + to, DateLess);
        from = to;
    }
    keys.swap(s.spare);
    TMovement* const base = store.table.data();
    for (size_t i = 0; i < count; ++i) state.work[i] = base + static_cast<uint32_t>(keys[i].recIndex);
}

}  // namespace kv::calc
