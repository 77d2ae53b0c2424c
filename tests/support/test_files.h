#pragma once
// Files for tests: a fresh folder per test under the build tree, and whole files written and read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/os.h"

namespace kv::test {

// Paths are UTF-8 texts; os::PathOf gives them to the standard library as the system takes them (wide
// on Windows, where a narrow path would be read in the code page and lose its Cyrillic letters).

// A fresh, empty folder under the build tree, named after the running test; ends with a separator.
inline std::string FreshFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = os::PathOf(KV_BINARY_DIR) / "test-tmp" / os::PathOf(name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return os::Utf8Of(dir) + "/";
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(os::PathOf(path), std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes of a file; "<directory>" for a folder, empty for a missing file.
inline std::string ReadFile(const std::string& path) {
    if (std::filesystem::is_directory(os::PathOf(path))) return "<directory>";
    std::ifstream in(os::PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kv::test
