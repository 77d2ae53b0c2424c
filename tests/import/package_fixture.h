#pragma once
// Small package folders for the parser tests: a fresh folder per test, lines built column by column.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "import/packages.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace kv::test {

// One package line of 87 tab-ended columns; the given columns (UTF-8) are converted to Windows-1251, the
// others are empty. Columns 1 to 8 get a valid date and time unless given.
inline std::string PackageLine(std::map<int, std::string> columns, int count = 87) {
    columns.try_emplace(1, "01.02.2023");
    for (int c = 2; c <= 7; ++c) columns.try_emplace(c, "x");
    columns.try_emplace(8, "10:30:00");
    columns.try_emplace(42, "20");
    std::string line;
    for (int c = 1; c <= count; ++c) {
        auto it = columns.find(c);
        if (it != columns.end()) line += W(it->second);
        line += '\t';
    }
    return line;
}

inline const std::string kHeaderLine = "header\r\n";

}  // namespace kv::test
