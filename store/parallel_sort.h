#pragma once
// A sort on the threads of the data path, for arrays of keys of which no two are equivalent, so that the
// order it gives is the only sorted one, whatever the number of threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/parallel.h"

namespace kv {

// Below this many elements one std::sort is as fast.
inline constexpr size_t kParallelSortMinimum = size_t{1} << 16;

// Sorts data[0, n) by less; spare has room for n elements and is scratch. A sample of the keys splits
// them into ranges of about equal size, every thread moves its part of the array into the ranges, and the
// ranges are sorted one by one on whichever thread is free.
template <class T, class Less>
void ParallelSort(T* data, size_t n, T* spare, Less less) {
    const unsigned threads = ThreadCount();
    if (threads <= 1 || n < kParallelSortMinimum) {
        std::sort(data, data + n, less);
        return;
    }
    const size_t buckets = std::min<size_t>(size_t{threads} * 8, 4096);
    constexpr size_t kOversample = 32;
    std::vector<T> sample;
    sample.reserve(buckets * kOversample);
    for (size_t s = 0; s < buckets * kOversample; ++s) sample.push_back(data[s * n / (buckets * kOversample)]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;
    splitters.reserve(buckets - 1);
    for (size_t b = 1; b < buckets; ++b) splitters.push_back(sample[b * kOversample]);

    const size_t grain = std::max<size_t>(n / (size_t{threads} * 4), 4096);
    const size_t pieces = PieceCount(n, grain);
    std::vector<uint16_t> bucketOf(n);
    std::vector<size_t> at(pieces * buckets, 0);  // counts, then where each piece's part of a range goes
    ParallelFor(pieces, [&](size_t p) {
        size_t* count = &at[p * buckets];
        for (size_t i = PieceBegin(p, n, grain), end = PieceBegin(p + 1, n, grain); i < end; ++i) {
            const auto b = static_cast<uint16_t>(std::upper_bound(splitters.begin(), splitters.end(), data[i], less) -
                                                 splitters.begin());
            bucketOf[i] = b;
            ++count[b];
        }
    });
    std::vector<size_t> starts;
    BucketPlaces(at, pieces, buckets, &starts);
    ParallelFor(pieces, [&](size_t p) {
        size_t* to = &at[p * buckets];
        for (size_t i = PieceBegin(p, n, grain), end = PieceBegin(p + 1, n, grain); i < end; ++i)
            spare[to[bucketOf[i]]++] = data[i];
    });
    ParallelFor(buckets, [&](size_t b) {
        std::sort(spare + starts[b], spare + starts[b + 1], less);
        std::copy(spare + starts[b], spare + starts[b + 1], data + starts[b]);
    });
}

}  // namespace kv
