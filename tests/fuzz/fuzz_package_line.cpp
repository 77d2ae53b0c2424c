// Fuzz target: one data line of a package "A.txt", after a header line, read by the import from memory.
// The mutator keeps the line's 87 tab-ended columns most of the time.
#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/fuzz/package_checks.h"
#include "tests/fuzz/package_mutator.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    return kv::fuzz::MutatePackageText(data, size, maxSize, seed, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv::fuzz;
    // One line: the line ends of the input become tabs, so whatever is fuzzed stays one movement.
    static std::string text;
    text.assign("header\r\n");
    text.append(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin() + 8, text.end(), '\n', '\t');
    QuietHost host;
    static kv::Store store;  // cleared in place by every import
    if (ImportChecked(host, {{"A.txt", text}}, store)) KV_FUZZ_CHECK(store.table.count() == (size == 0 ? 0u : 1u));
    return 0;
}
