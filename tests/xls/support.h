#pragma once
// A scratch folder per test, removed afterwards.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"

namespace kv::xls::test {

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("kv_xls_" + std::to_string(os::ProcessId()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Give back write access that a test took away, so the folder can go.
        for (auto& entry : std::filesystem::recursive_directory_iterator(dir_, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

// Names of the folder's entries other than the given ones (left-over temporary files, for instance).
inline std::vector<std::string> OtherEntries(const std::filesystem::path& dir, std::vector<std::string> expected) {
    std::vector<std::string> others;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        auto name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
    }
    return others;
}

#ifndef _WIN32
// Runs body with files limited to limitBytes (a disk that fills up part-way) and gives back its result;
// writes past the limit fail instead of stopping the program.
template <typename Body>
auto WithFileSizeLimit(rlim_t limitBytes, Body&& body) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = limitBytes;
    setrlimit(RLIMIT_FSIZE, &small);
    auto result = body();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    return result;
}
#endif

}  // namespace kv::xls::test
