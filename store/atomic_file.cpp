/*
 * Replaces a file through a temporary beside it, and sweeps up temporaries left behind. Both
 * functions rely on one name pattern, the path, ".~", decimal digits and ".tmp", so a change to
 * the writer's names must be matched in the sweep.
 */
#include "store/atomic_file.h"

#include <random>
#include <vector>

#include "platform/os.h"

namespace kv {
namespace {

constexpr std::string_view kTemporaryEnd = ".tmp";

// Where the name of a path begins, after the folder and its separator.
size_t nameStart(const std::string& path) {
    // Ends just past the last separator: 5 for "data/a.ini", 0 for a bare name, whose folder is
    // then empty.
    size_t cut = path.size();
    while (cut > 0 && !os::IsSeparator(path[cut - 1])) --cut;
    return cut;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    std::random_device random;
    std::string temp;
    os::File f;
    for (int attempt = 0; attempt < 16 && !f; ++attempt) {
        temp = path + ".~" + std::to_string(random() % 1000000u) + std::string(kTemporaryEnd);
        f = os::File::CreateNew(temp);  // fails when the name is taken
        // Only a taken name is worth another random number; other failures end the loop.
        if (!f && os::FailureOf(os::LastError()) != os::Failure::Exists) break;
    }
    if (!f) return false;
    bool ok = f.write(bytes.data(), bytes.size());
    // Closes even after a failed write, and before the rename; a failing close also fails the
    // whole write.
    ok = f.close() && ok;
    // Done before the rename, so the new content does not appear under path with other rights.
    if (ok && os::Exists(path)) os::KeepAccessRights(path, temp);
    if (ok) ok = os::RenameOver(temp, path);
    if (!ok) {
        // Removing the temporary may change the last error, so the code of the real failure is
        // saved around it.
        const int code = os::LastError();
        os::RemoveFile(temp);
        os::RestoreLastError(code);
    }
    return ok;
}

void RemoveDeadTemporaries(const std::string& path, std::chrono::seconds age) {
    const size_t cut = nameStart(path);
    const std::string folder = path.substr(0, cut), prefix = path.substr(cut) + ".~";
    std::vector<os::FolderEntry> entries;
    os::ListFolder(folder, entries);
    for (const os::FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        // The strict length test demands at least one digit and keeps both comparisons inside the
        // name.
        if (entry.kind != os::Kind::Regular || name.size() <= prefix.size() + kTemporaryEnd.size() ||
            name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - kTemporaryEnd.size(), kTemporaryEnd.size(), kTemporaryEnd) != 0)
            continue;
        bool digits = true;
        for (size_t i = prefix.size(); i < name.size() - kTemporaryEnd.size(); ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (!digits) continue;
        const auto old = os::AgeOf(folder + name);
        // A file whose age cannot be told is left alone.
        if (old && *old >= age) os::RemoveFile(folder + name);
    }
}

}  // namespace kv
