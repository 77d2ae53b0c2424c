// Fuzz target: a whole package file "A.txt" read by DBLoadFromTxtFiles, header line included.
#include <cstdint>
#include <string>

#include "tests/fuzz/package_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv::fuzz;
    const std::string& folder = ScratchFolder("package-file");
    if (!WriteFile(folder + "A.txt", data, size)) return 0;
    QuietHost host;
    const auto store = ImportChecked(host, folder);
    if (store) {
        // Every line after the header is one movement, the last one also without its line end.
        size_t lines = 0;
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';
        if (size > 0 && data[size - 1] != '\n') ++lines;
        KV_FUZZ_CHECK(store->table.count() == (lines > 0 ? lines - 1 : 0));
    }
    return 0;
}
