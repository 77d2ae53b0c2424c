#pragma once
// The folder search of the package import: every entry named "*.txt" (letter case ignored), whatever it
// is, in name order without regard to case: the import reads the regular files and refuses the others.

#include <string>
#include <vector>

#include "platform/os.h"

namespace kv {

struct PackageFile {
    std::string path;      // folder + name, as the file system spells it
    std::string name1251;  // the name in Windows-1251, as messages show it
    os::Kind kind = os::Kind::Regular;  // what the search found there
    int error = 0;         // for Missing: the system's code of why its kind could not be had
};

// The package files of a folder (ending with a separator; empty means the current folder). False, with the
// system's code in os::LastError(), when the folder could not be listed to its end.
bool ListPackageFiles(const std::string& folder, std::vector<PackageFile>& files);

// A file's last-write time as the import records it (FileDateText): the local time, odd seconds down to
// the two-second step of the original platform's file system, as a date-time text; empty for a time that
// no date can hold.
std::string FileDateTextOf(const os::LocalTime& written);

}  // namespace kv
