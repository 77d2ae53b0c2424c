// Fuzz target: one data line of a package, after a header line, read by DBLoadFromTxtFiles from "A.txt".
#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/fuzz/package_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv::fuzz;
    // One line: the line ends of the input become tabs, so whatever is fuzzed stays one movement.
    std::string text = "header\r\n";
    text.append(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin() + 8, text.end(), '\n', '\t');
    const std::string& folder = ScratchFolder("package-line");
    if (!WriteFile(folder + "A.txt", text.data(), text.size())) return 0;
    QuietHost host;
    const auto store = ImportChecked(host, folder);
    if (store) KV_FUZZ_CHECK(store->table.count() == (size == 0 ? 0u : 1u));
    return 0;
}
