#include "import/package_folder.h"

#include <algorithm>

#include "platform/os.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv {
namespace {

// Windows-1251 letter case folded to lower case: Latin, Cyrillic А..Я and Ё.
unsigned char foldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);
    if (c == 0xA8) return 0xB8;
    return c;
}

int compareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = foldCase(static_cast<unsigned char>(a[i]));
        const unsigned char y = foldCase(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool endsWithTxt(const std::string& name) {
    if (name.size() < 4) return false;
    const char* ext = name.data() + name.size() - 4;
    return ext[0] == '.' && (ext[1] | 32) == 't' && (ext[2] | 32) == 'x' && (ext[3] | 32) == 't';
}

}  // namespace

bool ListPackageFiles(const std::string& folder, std::vector<PackageFile>& files) {
    files.clear();
    std::vector<os::FolderEntry> entries;
    if (!os::ListFolder(folder, entries)) return false;
    for (const os::FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        if (!endsWithTxt(name)) continue;
        // Every kind of entry is listed: the import reads a regular file, skips one that is not there (a
        // link that leads nowhere) and refuses any other (a folder, a pipe, a device, a loop of links).
        std::string name1251 = W(name);
        if (name1251.size() < 5) continue;
        files.push_back({folder + name, std::move(name1251), entry.kind, entry.error});
    }
    std::sort(files.begin(), files.end(), [](const PackageFile& a, const PackageFile& b) {
        const int c = compareNoCase(a.name1251, b.name1251);
        return c != 0 ? c < 0 : a.path < b.path;
    });
    return true;
}

std::string FileDateTextOf(const os::LocalTime& written) {
    const auto day = EncodeDate(written.year, written.month, written.day);
    const auto time = EncodeTime(written.hour, written.minute, written.second - written.second % 2);
    if (!day || !time) return {};
    return DateTimeToStr(*day + *time);
}

}  // namespace kv
