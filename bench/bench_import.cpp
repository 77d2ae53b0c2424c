// The import of 2,000,000 package lines, the save of the store files and their reload.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench/support/bench_data.h"
#include "import/packages.h"
#include "store/storefiles.h"

namespace {

using namespace kv;
constexpr size_t kLines = 2'000'000;

// Runs first, so the peak memory it reports is that of an import into an empty program.
void BM_Import(benchmark::State& state) {
    // The folder is obtained and its size taken before the loop, so neither counts towards the
    // import time.
    const std::string& folder = bench::BenchPackageFolder(kLines);
    const uint64_t bytes = bench::PackageBytes(folder);
    bench::SilentHost host;
    size_t movements = 0;
    for (auto _ : state) {
        std::unique_ptr<Store> store;
        DBLoadFromTxtFiles(host, folder, store);
        movements = store->table.count();
        // The pointer would free the store at the end of the iteration anyway; the explicit reset
        // does it while the clock is stopped, so only the import is timed.
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["input_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["movements"] = static_cast<double>(movements);
    state.counters["peak_MB"] = bench::PeakMemoryMB();
}
// Benchmarks run in the order they are registered, so this line has to stay above the other two
// for the peak to be the import's own.
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count; the store is then obtained only once.
    static const auto store = bench::BenchImportedStore(kLines);
    // The closing slash is needed, since the file names are appended to this string directly.
    const std::string out = std::string(KV_BINARY_DIR) + "/bench-data/save-out/";
    std::filesystem::create_directories(out);
    bench::SilentHost host;
    for (auto _ : state) DBSaveToWBZ(host, out, *store);
    // Measured after the loop, when the files have been written, because file_size throws on a
    // missing file.
    const uint64_t bytes = std::filesystem::file_size(out + kMovementFile) + std::filesystem::file_size(out + kDictionaryFile);
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_MB"] = bench::PeakMemoryMB();
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reload(benchmark::State& state) {
    const std::string& folder = bench::BenchStoreFolder(kLines);
    const uint64_t bytes = std::filesystem::file_size(folder + kMovementFile) +
                           std::filesystem::file_size(folder + kDictionaryFile);
    bench::SilentHost host;
    for (auto _ : state) {
        // A new store for each pass, so that no load starts with the records of the previous one.
        auto store = std::make_unique<Store>();
        DBLoadStage(host, folder, *store);
        benchmark::DoNotOptimize(store->table.count());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
    state.counters["input_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
