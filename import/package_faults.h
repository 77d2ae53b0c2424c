#pragma once
// What the package import says when it cannot give the packages' figures, or has to make something of
// their data: a package that is there but cannot be read, one written to while it is read, a line longer
// than any line of a package, and the cells that are no numbers.

#include <cstddef>
#include <string>
#include <string_view>

#include "import/package_folder.h"
#include "platform/os.h"
#include "store/host.h"

namespace kv {

// The texts of an import that stops at a package file (Windows-1251). UnreadablePackageText is in
// packages.h.
std::string ChangedPackageText(const std::string& name1251);
std::string OverlongLineText();

// Opens a package that the folder search found. False for one that is not there (any more), which the
// import skips as specified; one that is there and cannot be read throws RunError naming it and the reason.
bool OpenPackage(const PackageFile& file, os::File& out);
// The date text of an open package, as the import records it (FileDateText's form).
std::string OpenPackageDate(const os::File& file);

// The text of the box of a cell that is no number, with its first comma shown as the point it stood for.
std::string NumberFailureText(std::string_view text);

// The cells that are no numbers, over one import: the first gives the specified box, every one a log line,
// and the count of them one closing message at the end.
class NumberFailures {
public:
    void report(IHost& host, const std::string& text);
    void finish(IHost& host) const;

private:
    size_t count_ = 0;
};

}  // namespace kv
