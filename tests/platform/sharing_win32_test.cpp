// What Windows does that Linux does not, seen through the platform layer: names through the wide API,
// names without regard to case, and files that another program holds open.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "store/syserror.h"
#include "store/text1251.h"
#include "support/held_file.h"
#include "support/test_files.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::FreshFolder;

std::string ErrorText(int code) { return U(PlatformErrorText(code)); }
using test::HeldFile;

std::wstring Wide(const std::string& utf8) {
    std::wstring out(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), static_cast<int>(out.size()));
    out.pop_back();
    return out;
}

// The Cyrillic names reach the disk as the same characters, not as the bytes of a code page.
TEST(WindowsNames, CyrillicNamesWithBlanksAreTheWideNamesOnTheDisk) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::CreateFolders(folder + "Учет/Kalvera 2026"));
    ASSERT_TRUE(os::WriteWholeFile(folder + "Учет\\Kalvera 2026\\KvDB.wbz", "records"));
    const std::wstring wide = Wide(folder) + L"\u0423\u0447\u0435\u0442\\Kalvera 2026\\KvDB.wbz";  // Учет
    EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW((Wide(folder) + L"*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do names.push_back(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    EXPECT_NE(std::find(names.begin(), names.end(), L"\u0423\u0447\u0435\u0442"), names.end());

    // and a file another program made with a wide name reads back under its UTF-8 name
    const std::wstring made = Wide(folder) + L"\u041e\u0442\u0447\u0435\u0442 \u21161.txt";  // Отчет №1.txt
    HANDLE h = ::CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    ::WriteFile(h, "1C", 2, &put, nullptr);
    ::CloseHandle(h);
    std::string bytes;
    EXPECT_TRUE(os::ReadWholeFile(folder + "Отчет №1.txt", bytes));
    EXPECT_EQ(bytes, "1C");
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(folder, entries));
    bool listed = false;
    for (const auto& e : entries) listed = listed || e.name == "Отчет №1.txt";
    EXPECT_TRUE(listed);
}

// Windows finds a name in any letter case and tells it as the disk spells it.
TEST(WindowsNames, SearchWithoutRegardToCase) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz", ""));
    ASSERT_TRUE(os::WriteWholeFile(folder + "Пакет.TXT", ""));
    struct Case {
        const char *asked, *spelled;
    } cases[] = {{"kvdb.WBZ", "KvDB.wbz"}, {"KVDB.WBZ", "KvDB.wbz"}, {"пакет.txt", "Пакет.TXT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto entry = os::FindEntry(folder, c.asked);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, c.spelled);
        EXPECT_EQ(os::KindOf(folder + c.asked), os::Kind::Regular);
    }
}

class SharingTest : public ::testing::Test {
protected:
    void SetUp() override { wait_ = os::SharingWait(); }
    void TearDown() override { os::SetSharingWait(wait_); }
    std::chrono::milliseconds wait_{};
};

struct Operation {
    const char* what;
    bool (*run)(const std::string& folder);
};
const Operation kOperations[] = {
    {"open for reading", [](const std::string& f) { return os::File::OpenRead(f + "KvDB.wbz").isOpen(); }},
    {"open for writing", [](const std::string& f) { return os::File::OpenWrite(f + "KvDB.wbz").isOpen(); }},
    {"create anew", [](const std::string& f) { return os::File::Create(f + "KvDB.wbz").isOpen(); }},
    {"replace", [](const std::string& f) { return os::RenameOver(f + "KvDB.wbz.tmp", f + "KvDB.wbz"); }},
    {"remove", [](const std::string& f) { return os::RemoveFile(f + "KvDB.wbz"); }},
};

// A file held open without sharing: every operation waits its moment, fails, and the file stays.
TEST_F(SharingTest, FileHeldWithoutSharingIsWaitedForThenRefused) {
    os::SetSharingWait(200ms);
    for (const Operation& op : kOperations) {
        SCOPED_TRACE(op.what);
        const std::string folder = FreshFolder();
        ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz", "old pair"));
        ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz.tmp", "new pair"));
        HeldFile other(folder + "KvDB.wbz", HeldFile::Sharing::None);
        ASSERT_TRUE(other.held());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(op.run(folder));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
        const os::Failure failure = os::FailureOf(os::LastError());
        EXPECT_TRUE(failure == os::Failure::InUse || failure == os::Failure::Denied) << ErrorText(os::LastError());
        other.release();
        EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz"), "old pair");
        EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz.tmp"), "new pair");
    }
}

// A holder that lets go within the wait: the operation goes through, at once after it.
TEST_F(SharingTest, FileLetGoDuringTheWaitIsTaken) {
    os::SetSharingWait(60s);
    for (const HeldFile::Sharing sharing : {HeldFile::Sharing::None, HeldFile::Sharing::All}) {
        for (const Operation& op : kOperations) {
            SCOPED_TRACE(std::string(op.what) + (sharing == HeldFile::Sharing::All ? ", shared" : ", not shared"));
            const std::string folder = FreshFolder();
            ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz", "old pair"));
            ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz.tmp", "new pair"));
            HeldFile other(folder + "KvDB.wbz", sharing);
            ASSERT_TRUE(other.held());
            std::thread release([&] {
                std::this_thread::sleep_for(100ms);
                other.release();
            });
            EXPECT_TRUE(op.run(folder)) << ErrorText(os::LastError());
            release.join();
        }
    }
}

// Kalvera's own readers share everything: another reader and the lock file's writer go on beside them.
TEST_F(SharingTest, OwnReadersLetOthersReadAndWrite) {
    os::SetSharingWait(0ms);
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDI.wbz", "B9\ttext\r\n"));
    const os::File reader = os::File::OpenRead(folder + "KvDI.wbz");
    ASSERT_TRUE(reader);
    EXPECT_TRUE(os::File::OpenRead(folder + "KvDI.wbz"));
    EXPECT_TRUE(os::File::OpenWrite(folder + "KvDI.wbz"));
    HeldFile other(folder + "KvDI.wbz", HeldFile::Sharing::All);
    EXPECT_TRUE(other.held());
}

}  // namespace
}  // namespace kv
