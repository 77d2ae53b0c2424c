#pragma once
// The folder search of the package import: every entry named "*.txt" (letter case ignored) that is a
// regular file or a directory, in name order without regard to case.

#include <string>
#include <vector>

namespace kv {

struct PackageFile {
    std::string path;      // folder + name, as the file system spells it
    std::string name1251;  // the name in Windows-1251, as messages show it
};

// The package files of a folder (ending with a separator; empty means the current folder). A folder that
// cannot be listed gives none.
std::vector<PackageFile> ListPackageFiles(const std::string& folder);

}  // namespace kv
