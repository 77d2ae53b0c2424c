#include "store/atomic_file.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace kv {

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::random_device random;
    std::string temp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        temp = path + ".~" + std::to_string(random() % 1000000u) + ".tmp";
        f = std::fopen(temp.c_str(), "wbx");  // fails when the name is taken
    }
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    const fs::file_status old = fs::status(path, ec);
    if (ok && !ec && fs::exists(old)) fs::permissions(temp, old.permissions(), ec);
    if (ok) {
        fs::rename(temp, path, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(temp, ec);
    return ok;
}

}  // namespace kv
