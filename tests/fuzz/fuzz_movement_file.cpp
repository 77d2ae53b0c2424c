// Fuzz target: the movement file KvDB.wbz read by the load stage from memory, beside a small dictionary
// file: whole records only, each as it lies in the file but for the dates that are none.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/store_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    const std::string_view movements(reinterpret_cast<const char*>(data), size), names(kSmallDictionaryFile);
    QuietHost host;
    // One store for every input: a new one costs more than the load itself.
    static Store store;
    store.dict.ClearAll();
    const bool loaded = LoadStoreBytes(host, &movements, &names, nullptr, store);

    // Whole records only, each the file's bytes as they are but for the dates that are none.
    const size_t records = size / sizeof(TMovement);
    KV_FUZZ_CHECK(store.table.count() == records);
    KV_FUZZ_CHECK(loaded == (records > 0));
    for (size_t i = 0; i < records; ++i) {
        TMovement original;
        std::memcpy(&original, data + i * sizeof(TMovement), sizeof original);
        const TMovement& m = store.table[i];
        const bool docDate = IsDateValue(original.DT) && IsDateValue(original.DD);
        KV_FUZZ_CHECK(docDate ? std::memcmp(&m.DT, &original.DT, 16) == 0 : m.DT == 2.0 && m.DD == 2.0);
        KV_FUZZ_CHECK(IsDateValue(m.InDate) && IsDateValue(m.BaseDate));
        original.DT = m.DT, original.DD = m.DD, original.InDate = m.InDate, original.BaseDate = m.BaseDate;
        KV_FUZZ_CHECK(std::memcmp(&m, &original, sizeof original) == 0);
    }
    KV_FUZZ_CHECK(store.dict.small(9).count() == 2 && store.dict.large(5).count() == 1);
    return 0;
}
