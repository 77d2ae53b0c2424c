#include "store/movement.h"

#include <cstdlib>
#include <new>

#include "platform/os.h"

namespace kv {

namespace {
constexpr size_t kBlockBytes = MovementTable::kCapacity * sizeof(TMovement);
}

void MovementTable::Free::operator()(TMovement* p) const { os::Unmap(p, kBlockBytes); }

void MovementTable::SizeToCapacity() {
    if (!data_) {
        // fresh pages are zero and take memory only when written; where the system has huge pages they
        // spare the TLB the misses of the calculation's and the fill's reads in goods order
        void* p = os::MapZeroed(kBlockBytes);
        if (!p) throw std::bad_alloc();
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
