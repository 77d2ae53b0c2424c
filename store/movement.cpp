#include "store/movement.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "store/parallel.h"

namespace kv {

namespace {
constexpr size_t kBlockBytes = MovementTable::kCapacity * sizeof(TMovement);
}

void MovementTable::Free::operator()(TMovement* p) const {
    // Giving back the pages of a large table takes the system a while; on several threads they go in
    // pieces side by side first.
    if (ThreadCount() > 1) {
        constexpr size_t kPiece = size_t{32} << 20;
        ParallelFor(PieceCount(kBlockBytes, kPiece), [p](size_t i) {
            char* from = reinterpret_cast<char*>(p) + PieceBegin(i, kBlockBytes, kPiece);
            ReleasePagesOf(from, PieceBegin(i + 1, kBlockBytes, kPiece) - PieceBegin(i, kBlockBytes, kPiece));
        });
    }
    munmap(p, kBlockBytes);
}

void MovementTable::SizeToCapacity() {
    if (!data_) {
        // anonymous pages are zero and touched only when written; huge pages spare the TLB the misses of
        // the calculation's and the fill's reads in goods order. From three threads on the table goes
        // without them: in a memory full of the file cache the system may make each huge page by moving
        // pages aside under its locks, which holds up every thread that touches the table at once, while
        // the small pages' faults spread over the threads well enough.
        void* p = mmap(nullptr, kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        if (ThreadCount() <= 2) madvise(p, kBlockBytes, MADV_HUGEPAGE);
#endif
        data_.reset(static_cast<TMovement*>(p));
        touched_ = 0;
    } else if (touched_ > 0) {
        std::memset(static_cast<void*>(data_.get()), 0, touched_ * sizeof(TMovement));
        touched_ = 0;
    }
    count_ = kCapacity;
}

void MovementTable::CutToCount(size_t n) {
    // The fillers write records 0 .. n-1 only, so the records past the count are still zero.
    if (n > count_) n = count_;
    count_ = n;
    if (touched_ < n) touched_ = n;
}

void MovementTable::Release() {
    data_.reset();
    count_ = 0;
    touched_ = 0;
}

void MovementTable::swap(MovementTable& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
    std::swap(touched_, other.touched_);
}

}  // namespace kv
