// Fuzz target: the dictionary file KvDI.wbz read by the load stage, beside a one-record movement file;
// what was loaded is saved and loaded again, and must come back the same.
#include <cstdint>
#include <string>

#include "tests/fuzz/store_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    const std::string& folder = ScratchFolder("dictionary-file");
    const TMovement record{};
    if (!WriteFile(folder + kMovementFile, &record, sizeof record) ||
        !WriteFile(folder + kDictionaryFile, data, size))
        return 0;
    QuietHost host;
    // Two stores for every input: a new one costs more than the load itself.
    static Store store, again;
    for (Store* s : {&store, &again}) {
        s->table.CutToCount(0);
        s->dict.ClearAll();
    }
    KV_FUZZ_CHECK(DBLoadStage(host, folder, store));
    KV_FUZZ_CHECK(store.table.count() == 1);
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.small(n)));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.large(n)));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.reserved(n)));

    // The round trip through the writer keeps every code's text.
    KV_FUZZ_CHECK(DBSaveToWBZ(host, folder, store));
    KV_FUZZ_CHECK(DBLoadStage(host, folder, again));
    KV_FUZZ_CHECK(SameDictionaries(store.dict, again.dict));
    return 0;
}
