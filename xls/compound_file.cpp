/*
 * Turns a workbook stream, already placed behind 512 bytes of header room, into a complete
 * compound file within the same string. WrapInCompoundFile settles how many sectors each part
 * needs, grows the string to its final size and then fills the parts by computed offsets. Sectors
 * lie in the order stream, directory, FAT, DIFAT, so a part's start number is the sum of the
 * counts before it. The header is written last from those numbers. The Put helpers overwrite bytes
 * in place and need the string sized beforehand.
 */
#include "xls/compound_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kv::xls::detail {
namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kHeaderDifat = 109;  // FAT sector numbers kept in the header itself
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

void Put16(std::string& out, size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Rounds up: 4096 bytes in 512-byte sectors give 8, 4097 give 9, and 0 gives 0.
uint32_t DivUp(uint64_t a, uint32_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

// One 128-byte directory entry at `at`.
void PutEntry(std::string& out, size_t at, const char* name, uint8_t type, uint32_t child, uint32_t start,
              uint32_t size) {
    // The name must be ASCII and at most 31 characters: its 16-bit units and the closing zero
    // share the 64 bytes before the length field. "Root Entry" has 10 characters and so a length
    // of 22. Fields not set here must already be zero.
    size_t length = std::strlen(name);
    for (size_t i = 0; i < length; ++i) Put16(out, at + 2 * i, static_cast<unsigned char>(name[i]));
    Put16(out, at + 64, static_cast<uint16_t>(2 * (length + 1)));  // bytes, the closing zero included
    out[at + 66] = static_cast<char>(type);
    out[at + 67] = 1;  // black in the red-black tree of siblings
    Put32(out, at + 68, kNoStream);
    Put32(out, at + 72, kNoStream);
    Put32(out, at + 76, child);
    Put32(out, at + 116, start);
    Put32(out, at + 120, size);
}

}  // namespace

void WrapInCompoundFile(std::string& file) {
    if (file.size() - kHeaderSize < kMiniStreamCutoff) file.resize(kHeaderSize + kMiniStreamCutoff, '\0');
    const auto streamSize = static_cast<uint32_t>(file.size() - kHeaderSize);
    const uint32_t streamSectors = DivUp(streamSize, kSectorSize);
    const uint32_t directorySectors = 1;

    // The FAT covers every sector, its own and the DIFAT's included: settle the counts together.
    uint32_t fatSectors = 0, difatSectors = 0;
    // FAT sectors take up FAT entries themselves, so the counts are recomputed until a pass
    // changes nothing. With 127 stream sectors the first pass sees 128 sectors and asks for 1 FAT
    // sector, the second sees 129 and asks for 2, and the third sees 130, still asks for 2 and
    // ends the loop.
    for (;;) {
        uint32_t total = streamSectors + directorySectors + fatSectors + difatSectors;
        uint32_t fat = DivUp(total, kIdsPerSector);
        // A DIFAT sector gives up its last slot to the link to the next one, hence the division by
        // 127; 110 FAT sectors need 1 DIFAT sector.
        uint32_t difat = fat > kHeaderDifat ? DivUp(fat - kHeaderDifat, kIdsPerSector - 1) : 0;
        if (fat == fatSectors && difat == difatSectors) break;
        fatSectors = fat;
        difatSectors = difat;
    }
    const uint32_t directoryStart = streamSectors;
    const uint32_t fatStart = directoryStart + directorySectors;
    const uint32_t difatStart = fatStart + fatSectors;
    const uint32_t totalSectors = difatStart + difatSectors;

    file.resize(kHeaderSize + static_cast<size_t>(totalSectors) * kSectorSize, '\0');
    auto sectorAt = [](uint32_t sector) { return kHeaderSize + static_cast<size_t>(sector) * kSectorSize; };

    // Directory: the root, the one stream, and two free entries.
    size_t directory = sectorAt(directoryStart);
    // The root's start and size would describe the mini stream; there is none, hence the
    // end-of-chain mark and zero.
    PutEntry(file, directory, "Root Entry", 5, 1, kEndOfChain, 0);
    PutEntry(file, directory + 128, "Workbook", 2, kNoStream, 0, streamSize);
    // Their type byte stays 0, meaning unused, but a zero link would name entry 0, so the links
    // are set explicitly.
    for (int free = 2; free < 4; ++free) {
        size_t at = directory + 128 * free;
        Put32(file, at + 68, kNoStream);
        Put32(file, at + 72, kNoStream);
        Put32(file, at + 76, kNoStream);
    }

    // FAT: the stream's chain, the directory's, the FAT's and DIFAT's own marks, the rest free.
    std::vector<uint32_t> fat(static_cast<size_t>(fatSectors) * kIdsPerSector, kFreeSector);
    for (uint32_t s = 0; s < streamSectors; ++s) fat[s] = s + 1 < streamSectors ? s + 1 : kEndOfChain;
    fat[directoryStart] = kEndOfChain;
    for (uint32_t s = 0; s < fatSectors; ++s) fat[fatStart + s] = kFatSector;
    for (uint32_t s = 0; s < difatSectors; ++s) fat[difatStart + s] = kDifatSector;
    for (size_t i = 0; i < fat.size(); ++i) Put32(file, sectorAt(fatStart) + 4 * i, fat[i]);

    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        size_t at = sectorAt(difatStart + d);
        for (uint32_t i = 0; i < kIdsPerSector - 1; ++i) {
            uint32_t fatIndex = kHeaderDifat + d * (kIdsPerSector - 1) + i;
            Put32(file, at + 4 * i, fatIndex < fatSectors ? fatStart + fatIndex : kFreeSector);
        }
        Put32(file, at + 4 * (kIdsPerSector - 1), d + 1 < difatSectors ? difatStart + d + 1 : kEndOfChain);
    }

    // Header.
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), kSignature, sizeof kSignature);
    // Clears whatever the caller left in the header room, so that the fields not written below are
    // zero.
    std::memset(file.data() + 8, 0, kHeaderSize - 8);
    Put16(file, 24, 0x003E);  // minor version
    Put16(file, 26, 0x0003);  // major version 3: 512-byte sectors
    Put16(file, 28, 0xFFFE);  // little-endian
    Put16(file, 30, 9);       // sector size 2^9
    Put16(file, 32, 6);       // mini sector size 2^6
    Put32(file, 44, fatSectors);
    Put32(file, 48, directoryStart);
    Put32(file, 56, kMiniStreamCutoff);
    Put32(file, 60, kEndOfChain);  // no mini FAT
    Put32(file, 64, 0);
    Put32(file, 68, difatSectors ? difatStart : kEndOfChain);
    Put32(file, 72, difatSectors);
    for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(file, 76 + 4 * i, i < fatSectors ? fatStart + i : kFreeSector);
}

}  // namespace kv::xls::detail
