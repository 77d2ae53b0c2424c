/*
 * Claims a random temporary name in at most 16 tries, and renames it over the target only once
 * both write and close have succeeded.
 */
#include "store/atomic_file.h"

#include <random>

#include "platform/os.h"

namespace kv {

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    std::random_device random;
    std::string temp;
    os::File f;
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        temp = path + ".~" + std::to_string(random() % 1000000u) + ".tmp";
        f = os::File::CreateNew(temp);  // fails when the name is taken
    }
    if (!f) return false;
    bool ok = f.write(bytes.data(), bytes.size());
    // close() stands left of && so that it runs even after a failed write.
    ok = f.close() && ok;
    if (ok && os::Exists(path)) os::KeepAccessRights(path, temp);
    if (ok) ok = os::RenameOver(temp, path);
    if (!ok) os::RemoveFile(temp);
    return ok;
}

}  // namespace kv
