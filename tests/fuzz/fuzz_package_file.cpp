// Fuzz target: a whole package file "A.txt", header line included, read by the import from memory. The
// mutator keeps the lines' tab-ended columns most of the time.
#include <cstdint>
#include <string>

#include "tests/fuzz/package_checks.h"
#include "tests/fuzz/package_mutator.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return kv::fuzz::MutatePackageText(data, size, maxSize, seed, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    QuietHost host;
    static kv::Store store;  // cleared in place by every import
    if (ImportChecked(host, {{"A.txt", bytes}}, store)) {
        // Every line after the header is one movement, the last one also without its line end.
        size_t lines = 0;
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        if (size > 0 && data[size - 1] != '\n') ++lines;
        KV_FUZZ_CHECK(store.table.count() == (lines > 0 ? lines - 1 : 0));
    }
    return 0;
}
