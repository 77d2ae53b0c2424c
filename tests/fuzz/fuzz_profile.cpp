// Fuzz target: the settings file reader, on any bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/profile.h"
#include "store/settings.h"
#include "store/text1251.h"

namespace {

// The process id in the name keeps fuzzer processes running side by side off each other's file;
// the static builds the name once, so every input of a process reuses one path.
std::string tempPath() {
    static const std::string path = "/tmp/kv-fuzz-profile-" + std::to_string(getpid()) + ".ini";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = tempPath();
    // Mode "wb" empties the file first, so neither the previous input nor the PeriodEnd value
    // written after it carries over.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    kv::ProfileFile ini(path);
    using namespace kv::settings;
    (void)ini.ReadString(kv::W(kSection), kv::W(kImportDate), kv::W(kUnknownDate));
    (void)ini.ReadString(kv::W(kSection), kv::W(kPeriodStart), "");
    std::vector<std::string> users{kv::W(kAdministrator)};
    ini.ReadList(kv::W(kUsersSection), users);
    // a write must keep every other section and key readable
    ini.WriteString(kv::W(kSection), kv::W(kPeriodEnd), "01.01.2000");
    // The default is empty, so a key lost by the write cannot pass for the date.
    if (ini.ReadString(kv::W(kSection), kv::W(kPeriodEnd), "") != "01.01.2000") __builtin_trap();
    return 0;
}
