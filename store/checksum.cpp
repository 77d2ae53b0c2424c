#include "store/checksum.h"

#include <cstring>

namespace kv {
namespace {

constexpr uint64_t kMul1 = 0x9FB21C651E98DF25ULL, kMul2 = 0xC2B2AE3D27D4EB4FULL, kMul3 = 0x94D049BB133111EBULL;

inline uint64_t load64(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t round(uint64_t lane, uint64_t word) { return rotl(lane + word * kMul2, 29) * kMul1; }

inline uint64_t mix(uint64_t h) {
    h ^= h >> 31;
    h *= kMul3;
    h ^= h >> 29;
    h *= kMul1;
    return h ^ (h >> 32);
}

inline void blocks(uint64_t* lanes, const unsigned char* p, size_t count) {
    uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    for (size_t i = 0; i < count; ++i, p += 32) {
        a = round(a, load64(p));
        b = round(b, load64(p + 8));
        c = round(c, load64(p + 16));
        d = round(d, load64(p + 24));
    }
    lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
}

}  // namespace

Checksum64::Checksum64()
    : lanes_{0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL},
      carry_{} {}

void Checksum64::update(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_ += size;
    if (carried_ > 0) {
        const size_t take = size < 32 - carried_ ? size : 32 - carried_;
        std::memcpy(carry_ + carried_, p, take);
        carried_ += take, p += take, size -= take;
        if (carried_ < 32) return;
        blocks(lanes_, carry_, 1);
        carried_ = 0;
    }
    blocks(lanes_, p, size / 32);
    p += size / 32 * 32;
    size %= 32;
    std::memcpy(carry_, p, size);
    carried_ = size;
}

uint64_t Checksum64::value() const {
    uint64_t h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (uint64_t lane : lanes_) h = (h ^ mix(lane)) * kMul1 + kMul3;
    h += size_;
    size_t i = 0;
    for (; i + 8 <= carried_; i += 8) h = rotl(h ^ mix(load64(carry_ + i)), 27) * kMul1 + kMul2;
    for (; i < carried_; ++i) h = rotl(h ^ (carry_[i] * kMul3), 11) * kMul1;
    return mix(h);
}

uint64_t ChecksumOf(const void* data, size_t size) {
    Checksum64 sum;
    sum.update(data, size);
    return sum.value();
}

}  // namespace kv
