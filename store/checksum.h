#pragma once
// A 64-bit checksum of a byte stream, fed in pieces of any size: eight independent lanes over 64-byte
// blocks, one multiplication per 8-byte word, so it runs at the speed of the memory; the same bytes give
// the same value whatever their split into pieces. It finds damage (a cut, a flipped or moved byte), not
// deliberate forgery.

#include <cstddef>
#include <cstdint>

namespace kv {

class Checksum64 {
public:
    static constexpr int kLanes = 8;
    static constexpr size_t kBlock = 8 * kLanes;

    Checksum64();
    void update(const void* data, size_t size);
    // The checksum of every byte given so far; the object may take more afterwards.
    uint64_t value() const;
    uint64_t size() const { return size_; }

private:
    uint64_t lanes_[kLanes];
    unsigned char carry_[kBlock];  // the start of a block that the pieces so far have not filled
    size_t carried_ = 0;
    unsigned sinceStir_ = 0;       // blocks since the lanes were last stirred
    uint64_t size_ = 0;
};

// The checksum of one block of bytes.
uint64_t ChecksumOf(const void* data, size_t size);

}  // namespace kv
