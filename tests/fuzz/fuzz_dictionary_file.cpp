// Fuzz target: the dictionary file KvDI.wbz read by the load stage from memory, beside a one-record
// movement file. Read again in pieces of sizes the input chooses, it must give the same dictionaries;
// what was loaded is written and read again, and must come back the same.
#include <cstdint>
#include <string>

#include "store/dictfile.h"
#include "tests/fuzz/store_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    static const TMovement record{};
    const std::string_view movements(reinterpret_cast<const char*>(&record), sizeof record);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QuietHost host;
    // Three stores for every input: new ones cost more than the load itself.
    static Store store, pieces, again;
    for (Store* s : {&store, &pieces, &again}) s->dict.ClearAll();
    KV_FUZZ_CHECK(LoadStoreBytes(host, &movements, &text, nullptr, store));
    KV_FUZZ_CHECK(store.table.count() == 1);
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.small(n)));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.large(n)));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) KV_FUZZ_CHECK(ViewSorted(store.dict.reserved(n)));

    // The pieces of a file read never change what is read: sizes from 1 to 16 bytes, taken from the input.
    DictionaryFileReader reader(pieces.dict);
    for (size_t at = 0, k = 0; at < size; ++k) {
        const size_t n = std::min<size_t>(1 + (data[k % size] & 15), size - at);
        reader.feed(text.substr(at, n));
        at += n;
    }
    reader.finish();
    KV_FUZZ_CHECK(SameDictionaries(store.dict, pieces.dict));

    // The round trip through the writer keeps every code's text.
    const std::string written = DictionaryFileText(store.dict);
    const std::string_view writtenView(written);
    KV_FUZZ_CHECK(LoadStoreBytes(host, &movements, &writtenView, nullptr, again));
    KV_FUZZ_CHECK(SameDictionaries(store.dict, again.dict));
    KV_FUZZ_CHECK(DictionaryFileText(again.dict) == written);
    return 0;
}
