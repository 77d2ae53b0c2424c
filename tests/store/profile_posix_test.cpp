// The settings file where a pipe stands in its place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/profile.h"
#include "store/text1251.h"
#include "support/test_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string w(const char* utf8) { return W(utf8); }

// A pipe that nothing writes into in the file's place: every read gives the defaults at once instead of
// waiting for a writer, and a write fails and leaves the pipe.
TEST(ProfilePipe, APipeInPlaceOfTheFileIsNeitherWaitedForNorReplaced) {
    const std::string folder = kv::test::FreshFolder();
    const std::string path = folder + "Kalvera.ini";
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    ::alarm(60);  // a read that waits for a writer ends the test program
    ProfileFile ini(path);
    EXPECT_EQ(ini.ReadString(w("Установки"), w("ДатаИмпорт"), w("дата не известна")), w("дата не известна"));
    std::vector<std::string> users{w("Администратор")};
    ini.ReadList(w("Сотрудники"), users);
    EXPECT_EQ(users, std::vector<std::string>{w("Администратор")});
    EXPECT_FALSE(ini.WriteString(w("Установки"), w("ДатаИмпорт"), "x"));
    EXPECT_FALSE(ini.WriteList(w("Сотрудники"), {"x"}));
    ::alarm(0);
    EXPECT_TRUE(fs::is_fifo(path));
}

}  // namespace
}  // namespace kv
