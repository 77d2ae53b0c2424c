#include "store/checksum.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv {
namespace {

constexpr uint64_t kMul1 = 0x9FB21C651E98DF25ULL, kMul2 = 0xC2B2AE3D27D4EB4FULL, kMul3 = 0x94D049BB133111EBULL;
// What each lane's words are mixed with before their halves are multiplied.
constexpr uint64_t kKeys[Checksum64::kLanes] = {
    0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL, 0x082EFA98EC4E6C89ULL,
    0x452821E638D01377ULL, 0xBE5466CF34E90C6CULL, 0xC0AC29B7C97C50DDULL, 0x3F84D5B5B5470917ULL};

inline uint64_t load64(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t mix(uint64_t h) {
    h ^= h >> 31;
    h *= kMul3;
    h ^= h >> 29;
    h *= kMul1;
    return h ^ (h >> 32);
}

// One multiplication per word: the product of the halves of the word mixed with its lane's key goes
// into the lane, the word itself into the neighbour lane, so that a word whose product is zero still
// counts. After every 16 blocks each lane is stirred, so that no bit stays in its place.
#if defined(__SSE2__)
// Two lanes at a time: each register holds a lane and its neighbour, so the neighbour's word is the
// register's two halves swapped.
struct Lanes {
    __m128i v[Checksum64::kLanes / 2];
};

inline void accumulate(Lanes& acc, const unsigned char* p) {
    for (int r = 0; r < Checksum64::kLanes / 2; ++r) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * r));
        const __m128i keyed = _mm_xor_si128(word, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeys + 2 * r)));
        const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
        acc.v[r] = _mm_add_epi64(_mm_add_epi64(acc.v[r], product), _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2)));
    }
}

inline void runOf(uint64_t (&lanes)[Checksum64::kLanes], const unsigned char* p, size_t n) {
    Lanes acc;
    for (int r = 0; r < Checksum64::kLanes / 2; ++r)
        acc.v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 2 * r));
    for (size_t b = 0; b < n; ++b, p += Checksum64::kBlock) accumulate(acc, p);
    for (int r = 0; r < Checksum64::kLanes / 2; ++r)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 2 * r), acc.v[r]);
}
#else
// One lane at a time, to the same values.
inline void accumulate(uint64_t (&acc)[Checksum64::kLanes], const unsigned char* p) {
    for (int i = 0; i < Checksum64::kLanes; ++i) {
        const uint64_t word = load64(p + 8 * i), keyed = word ^ kKeys[i];
        acc[i] += (keyed & 0xFFFFFFFFULL) * (keyed >> 32);
        acc[i ^ 1] += word;
    }
}

inline void runOf(uint64_t (&lanes)[Checksum64::kLanes], const unsigned char* p, size_t n) {
    for (size_t b = 0; b < n; ++b, p += Checksum64::kBlock) accumulate(lanes, p);
}
#endif

void blocks(uint64_t* lanes, const unsigned char* p, size_t count, unsigned& sinceStir) {
    constexpr unsigned kStripe = 16;
    uint64_t acc[Checksum64::kLanes];
    std::memcpy(acc, lanes, sizeof acc);
    while (count > 0) {
        const size_t n = count < kStripe - sinceStir ? count : kStripe - sinceStir;
        runOf(acc, p, n);
        p += n * Checksum64::kBlock;
        count -= n;
        sinceStir += static_cast<unsigned>(n);
        if (sinceStir == kStripe) {
            sinceStir = 0;
            for (int i = 0; i < Checksum64::kLanes; ++i) acc[i] = (acc[i] ^ (acc[i] >> 47) ^ kKeys[i]) * kMul1;
        }
    }
    std::memcpy(lanes, acc, sizeof acc);
}

}  // namespace

Checksum64::Checksum64() : lanes_{}, carry_{} {
    for (int i = 0; i < kLanes; ++i) lanes_[i] = kKeys[(i + 3) % kLanes];
}

void Checksum64::update(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_ += size;
    if (carried_ > 0) {
        const size_t take = size < kBlock - carried_ ? size : kBlock - carried_;
        std::memcpy(carry_ + carried_, p, take);
        carried_ += take, p += take, size -= take;
        if (carried_ < kBlock) return;
        blocks(lanes_, carry_, 1, sinceStir_);
        carried_ = 0;
    }
    blocks(lanes_, p, size / kBlock, sinceStir_);
    p += size / kBlock * kBlock;
    size %= kBlock;
    std::memcpy(carry_, p, size);
    carried_ = size;
}

uint64_t Checksum64::value() const {
    uint64_t h = size_ * kMul2;
    for (int i = 0; i < kLanes; ++i) h = rotl(h ^ mix(lanes_[i] + kKeys[i]), 23) * kMul1 + kMul3;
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
