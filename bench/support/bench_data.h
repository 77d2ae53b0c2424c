#pragma once
// Shared data of the benchmarks: a generated package set of the invented company, made once and kept
// under ${KV_BINARY_DIR}/bench-data/, its import into a Store, and a silent host.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "store/host.h"
#include "store/store.h"

namespace kv::bench {

// A host that shows nothing and answers every message box with its default.
class SilentHost : public IHost {
public:
    void ps(std::string_view) override {}
    void showImportDate(std::string_view) override {}
    void log(std::string_view) override {}
    void clearLog() override {}
    MsgResult message(std::string_view, std::string_view, MsgIcon, MsgButtons buttons) override {
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    bool checked(Check box) const override { return box == Check::DopRaschod; }
    std::optional<TDateTime> period(Period which) const override;
};

// The folder (ending with a separator) of a package set of `lines` lines: "A.txt" and "B.txt", generated on
// the first call for these lines and seed and reused by every later run.
const std::string& BenchPackageFolder(size_t lines = 2'000'000, uint64_t seed = 1);

// The size in bytes of the package files of a folder.
uint64_t PackageBytes(const std::string& folder);

// A new store imported from BenchPackageFolder(lines).
std::unique_ptr<Store> BenchImportedStore(size_t lines = 2'000'000);

// A folder holding the store files KvDB.wbz and KvDI.wbz of that import, written once and reused.
const std::string& BenchStoreFolder(size_t lines = 2'000'000);

// Peak resident memory of the process so far, in megabytes.
double PeakMemoryMB();

// The threads of a benchmark program: KV_THREADS of the environment, else one per core (0). The
// programs set it before their first benchmark.
unsigned BenchThreads();

}  // namespace kv::bench
