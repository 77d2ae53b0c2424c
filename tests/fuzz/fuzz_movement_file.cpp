// Fuzz target: the movement file KvDB.wbz read by the load stage, beside a small dictionary file.
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/fuzz/store_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    const std::string& folder = ScratchFolder("movement-file");
    static const bool dictionaryWritten = [&] {
        const std::string text = "B9\tA\r\nB9\tB\r\nW5\tgoods\r\n";
        return WriteFile(folder + kDictionaryFile, text.data(), text.size());
    }();
    if (!dictionaryWritten || !WriteFile(folder + kMovementFile, data, size)) return 0;
    QuietHost host;
    // One store for every input: a new one costs more than the load itself.
    static Store store;
    store.table.CutToCount(0);
    store.dict.ClearAll();
    const bool loaded = DBLoadStage(host, folder, store);
    // Whole records only, each the file's bytes as they are.
    const size_t records = size / sizeof(TMovement);
    KV_FUZZ_CHECK(store.table.count() == records);
    KV_FUZZ_CHECK(loaded == (records > 0));
    if (records > 0) KV_FUZZ_CHECK(std::memcmp(store.table.data(), data, records * sizeof(TMovement)) == 0);
    KV_FUZZ_CHECK(store.dict.small(9).count() == 2 && store.dict.large(5).count() == 1);
    return 0;
}
