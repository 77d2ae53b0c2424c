#pragma once
// A 64-bit checksum of a byte stream, fed in pieces of any size: four independent lanes of 64-bit
// multiply-rotate rounds over 32-byte blocks, so it runs at the speed of the memory; the same bytes give
// the same value whatever their split into pieces. It finds damage (a cut, a flipped or moved byte), not
// deliberate forgery.

#include <cstddef>
#include <cstdint>

namespace kv {

class Checksum64 {
public:
    Checksum64();
    void update(const void* data, size_t size);
    // The checksum of every byte given so far; the object may take more afterwards.
    uint64_t value() const;
    uint64_t size() const { return size_; }

private:
    uint64_t lanes_[4];
    unsigned char carry_[32];  // the start of a block that the pieces so far have not filled
    size_t carried_ = 0;
    uint64_t size_ = 0;
};

// The checksum of one block of bytes.
uint64_t ChecksumOf(const void* data, size_t size);

}  // namespace kv
