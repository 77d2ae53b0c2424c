#pragma once
// Reads an .xlsx workbook back with Debian's python3-openpyxl (tests/xls/read_xlsx.py) into the same
// ReadBook as the .xls reader; a cell's fill is then its RGB value.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "xls/xlrd_reader.h"

namespace kv::xls::test {

// True when Debian's Python can import openpyxl.
inline bool OpenpyxlAvailable() {
    static const bool available =
        std::system((std::string(kPython) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0;
    return available;
}

inline ReadBook ReadWithOpenpyxl(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    return RunReader("read_xlsx.py", "openpyxl", file, scratch);
}

}  // namespace kv::xls::test
