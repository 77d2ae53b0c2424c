/*
 * Prepares the data the benchmarks run on and keeps it on disk between runs. Generated text
 * packages are imported into a store, and the store is saved as store files, each stage fetching
 * the one before it only when its own folder lacks the "complete" marker. It also sets the thread
 * count at program start and reads the peak memory.
 */
#include "bench/support/bench_data.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "import/packages.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/storefiles.h"
#include "tools/generator.h"

namespace kv::bench {
namespace {

namespace fs = std::filesystem;

fs::path dataRoot() { return fs::path(KV_BINARY_DIR) / "bench-data"; }

}  // namespace

std::optional<TDateTime> SilentHost::period(Period which) const {
    return which == Period::Start ? EncodeDate(2022, 1, 1) : EncodeDate(2025, 12, 31);
}

// The key is only the line count and the seed, so after a change to the generator the old folder
// must be deleted by hand. The returned reference stays valid because map nodes do not move.
const std::string& BenchPackageFolder(size_t lines, uint64_t seed) {
    static std::map<std::pair<size_t, uint64_t>, std::string> folders;
    auto& folder = folders[{lines, seed}];
    if (!folder.empty()) return folder;
    const fs::path dir = dataRoot() / ("packages-" + std::to_string(lines) + "-" + std::to_string(seed));
    const fs::path done = dir / "complete";
    if (!fs::exists(done)) {
        // Generate aside and move into place, so an interrupted run never leaves a half set behind.
        const fs::path tmp = dir.string() + ".tmp";
        fs::remove_all(tmp);
        // A rename onto a non-empty directory fails, so an unfinished set must go first.
        fs::remove_all(dir);
        std::fprintf(stderr, "generating %zu package lines into %s ...\n", lines, dir.c_str());
        gen::Generate(tmp.string(), lines, seed);
        std::ofstream(tmp / "complete") << lines << " " << seed << "\n";
        fs::rename(tmp, dir);
    }
    folder = dir.string() + "/";
    return folder;
}

uint64_t PackageBytes(const std::string& folder) {
    uint64_t bytes = 0;
    // The marker has no extension and is not counted.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt") bytes += entry.file_size();
    return bytes;
}

std::unique_ptr<Store> BenchImportedStore(size_t lines) {
    SilentHost host;
    std::unique_ptr<Store> store;
    DBLoadFromTxtFiles(host, BenchPackageFolder(lines), store);
    return store;
}

const std::string& BenchStoreFolder(size_t lines) {
    static std::map<size_t, std::string> folders;
    auto& folder = folders[lines];
    if (!folder.empty()) return folder;
    const fs::path dir = dataRoot() / ("store-" + std::to_string(lines));
    const fs::path done = dir / "complete";
    if (!fs::exists(done)) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        SilentHost host;
        auto store = BenchImportedStore(lines);
        if (!DBSaveToWBZ(host, dir.string() + "/", *store)) throw std::runtime_error("cannot write " + dir.string());
        // Written last, since the store is saved in place: a folder without it is deleted and
        // rebuilt by the next run.
        std::ofstream(done) << lines << "\n";
    }
    folder = dir.string() + "/";
    return folder;
}

unsigned BenchThreads() {
    const char* text = std::getenv("KV_THREADS");
    return text ? ThreadCountFromText(text) : 0;
}

namespace {
// Every benchmark program runs with the thread count of its environment.
const bool kThreadsSet = [] {
    // Runs during static initialization, before main.
    SetThreadCount(BenchThreads());
    return true;
}();
}  // namespace

// The peak covers the process's whole life and never falls, so a later benchmark reports at least
// the peak of earlier ones.
double PeakMemoryMB() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace kv::bench
