// Fuzz target: the check file KvDB.wbz.sum. A text that reads as a check is written back as the same
// check; a check agrees with itself and with no check that differs from it.
#include <cstdint>
#include <string>

#include "store/storecheck.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<StoreCheck> check = ParseStoreCheck(text);
    if (!check) return 0;
    const std::string written = StoreCheckText(*check);
    KV_FUZZ_CHECK(ParseStoreCheck(written) == check);
    KV_FUZZ_CHECK(StoreCheckDifference(*check, *check).empty());
    for (int field = 0; field < 4; ++field) {
        StoreCheck other = *check;
        uint64_t* values[] = {&other.movementBytes, &other.movementSum, &other.dictionaryBytes, &other.dictionarySum};
        *values[field] ^= 1;
        KV_FUZZ_CHECK(!StoreCheckDifference(*check, other).empty());
    }
    return 0;
}
