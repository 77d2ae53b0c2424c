#pragma once
// Shared pieces of the fuzz targets: a host that answers every message box at once, and a scratch
// folder of this process (in memory where the machine has /dev/shm) that the input is written into.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "store/host.h"

namespace kv::fuzz {

// Shows nothing; counts what the core reports.
class QuietHost : public IHost {
public:
    int messages = 0;
    int logLines = 0;

    void ps(std::string_view) override {}
    void showImportDate(std::string_view) override {}
    void log(std::string_view) override { ++logLines; }
    void clearLog() override {}
    MsgResult message(std::string_view, std::string_view, MsgIcon, MsgButtons buttons) override {
        ++messages;
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    bool checked(Check box) const override { return box == Check::DopRaschod; }
    std::optional<TDateTime> period(Period) const override { return std::nullopt; }
};

// The scratch folder of this process, ending with a separator; created on the first call.
inline const std::string& ScratchFolder(const char* target) {
    static const std::string folder = [&] {
        struct stat st {};
        const std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        std::string path = base + "/kv-" + target + "-" + std::to_string(::getpid()) + "/";
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// Writes the bytes as a file; false when it could not be written.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Stops the fuzzer with a crash report when a property of the reader does not hold.
#define KV_FUZZ_CHECK(condition)                                                             \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            __builtin_trap();                                                                \
        }                                                                                    \
    } while (0)

}  // namespace kv::fuzz
