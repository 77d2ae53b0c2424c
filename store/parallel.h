#pragma once
// The threads of the data path: one setting for the whole program, and a small pool of worker threads
// that the stages borrow for one step at a time. The calling thread always takes part, so that a
// setting of one thread is the single-threaded path, without any other thread.
//
// A stage cuts its work into pieces that the threads take one after the other; each piece keeps its own
// state, and whatever the pieces found is put together in piece order afterwards, so that nothing the
// stage gives depends on the number of threads.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kv {

// The number of threads the data path uses; 0 (the default) means one per core.
void SetThreadCount(unsigned threads);
// The threads the data path uses now: the setting, or the cores when it is 0; at least 1.
unsigned ThreadCount();
// The most threads a setting may ask for.
inline constexpr unsigned kMaxThreads = 1024;
// A thread count as the settings file or the command line write it: decimal digits, 1 to kMaxThreads;
// 0 for anything else (empty, 0, not a number, too many), which means one per core.
unsigned ThreadCountFromText(std::string_view text);
// The cores this process may run on (at least 1).
unsigned CoreCount();

// Gives the system back, on the threads, the whole pages of a large block about to be freed (see
// os::ReleasePages): a process may free pages side by side, not unmap them.
void ReleasePagesOnThreads(void* block, size_t bytes);

// Runs body(member) on `members` threads at once and returns when every one of them has returned. The
// calling thread is member 0, the others come from the pool, so the members may wait for each other.
// Called from inside a team, it runs member 0 alone. An exception of a member is rethrown here once all
// have returned (the lowest member's, when several throw).
void RunTeam(unsigned members, const std::function<void(unsigned member)>& body);

// Runs task(i) for every i in [0, count) on up to ThreadCount() threads, each thread taking the next
// index when it is free. After an exception no further task is begun; the exception of the lowest index
// is rethrown.
void ParallelFor(size_t count, const std::function<void(size_t index)>& task);

// Runs work(member, p) for every piece p on up to ThreadCount() threads, each taking the next piece when it
// is free (member is the thread's member number in the team, for state of its own), and after(p) on the
// calling thread for p = 0, 1, ... in order, each as soon as work(p) has returned: the calling thread
// does whatever after() is due before it takes another piece. After an exception nothing more is begun;
// the exception (the lowest piece's, after()'s before work's) is rethrown.
void ParallelPieces(size_t pieces, const std::function<void(unsigned member, size_t piece)>& work,
                    const std::function<void(size_t piece)>& after);

// The counting step of a distribution of pieces' elements into buckets: at[p * buckets + b] holds how many
// of piece p's elements go to bucket b, and becomes where they go when the buckets lie one after the
// other, each bucket's elements in piece order (so that the distribution keeps the order of the input
// within a bucket). Returns the total; bucketStart, when given, receives each bucket's start.
template <class Count>
size_t BucketPlaces(std::vector<Count>& at, size_t pieces, size_t buckets, std::vector<size_t>* bucketStart = nullptr) {
    size_t running = 0;
    if (bucketStart) bucketStart->assign(buckets + 1, 0);
    for (size_t b = 0; b < buckets; ++b) {
        if (bucketStart) (*bucketStart)[b] = running;
        for (size_t p = 0; p < pieces; ++p) {
            const size_t n = at[p * buckets + b];
            at[p * buckets + b] = static_cast<Count>(running);
            running += n;
        }
    }
    if (bucketStart) (*bucketStart)[buckets] = running;
    return running;
}

// Cuts [0, count) into pieces of about `grain` elements (at least 1) and returns the number of pieces;
// piece p is [PieceBegin(p, ...), PieceBegin(p + 1, ...)). The cut depends on count and grain only.
inline size_t PieceCount(size_t count, size_t grain) {
    if (grain == 0) grain = 1;
    return count == 0 ? 0 : (count + grain - 1) / grain;
}
inline size_t PieceBegin(size_t piece, size_t count, size_t grain) {
    const size_t at = piece * (grain == 0 ? 1 : grain);
    return at < count ? at : count;
}

// An allocator whose resize leaves new elements of a trivial type unwritten, so that the parallel step
// that fills them is the first to touch their pages (and so the system's zeroing of fresh memory is
// spread over the threads too).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
template <class T>
using UninitializedVector = std::vector<T, UninitializedAllocator<T>>;

}  // namespace kv
