// The store files on Windows: a store file that another program holds open (a second user's Kalvera
// loading it, a backup or a virus scanner), and a save killed at any moment of its renames.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os.h"
#include "store/storefiles.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/held_file.h"
#include "support/test_files.h"
#include "version_store.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::FakeHost;
using test::FreshFolder;
using test::HeldFile;
using test::ReadFile;
using test::VersionStore;

struct Files {
    std::string db, di;
};
Files Saved(const std::string& folder) { return {ReadFile(folder + kMovementFile), ReadFile(folder + kDictionaryFile)}; }

void ExpectNothingBeside(const std::string& folder, bool oldLinkToo = true) {
    for (const char* left : {"KvDB.wbz.tmp", "KvDI.wbz.tmp", "KvDB.wbz.old", "KvDB.wbz.commit"})
        if (oldLinkToo || std::string(left) != "KvDB.wbz.old") {
            EXPECT_FALSE(os::Exists(folder + left)) << left;
        }
}

class StoreSharing : public ::testing::Test {
protected:
    void SetUp() override {
        wait_ = os::SharingWait();
        os::SetSharingWait(300ms);
    }
    void TearDown() override { os::SetSharingWait(wait_); }
    std::chrono::milliseconds wait_{};
};

// A store file held without sharing: the load says it is not found, as for a missing file, after its
// moment of waiting; the file itself is not touched.
TEST_F(StoreSharing, LoadOfAStoreFileHeldByAnotherProgram) {
    // Either file held: the store is busy, as when another program holds the lock, and nothing is read
    // (not a store without movements or without names).
    for (const char* held : {kMovementFile, kDictionaryFile}) {
        SCOPED_TRACE(held);
        const std::string folder = FreshFolder();
        FakeHost saveHost;
        ASSERT_TRUE(DBSaveToWBZ(saveHost, folder, *VersionStore(3, 1)));
        const Files before = Saved(folder);
        Store loaded;
        FakeHost host;
        LoadReport report;
        {
            HeldFile other(folder + held, HeldFile::Sharing::None);
            ASSERT_TRUE(other.held());
            EXPECT_FALSE(DBLoadStage(host, folder, loaded, &report));
        }
        EXPECT_TRUE(report.busy);
        EXPECT_EQ(loaded.table.count(), 0u);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text.rfind("Файлы базы данных заняты другим пользователем (ожидание ", 0), 0u);
        EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
        EXPECT_EQ(host.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(Saved(folder).db, before.db);
        EXPECT_EQ(Saved(folder).di, before.di);
        // let go of, the store loads whole
        Store again;
        FakeHost later;
        EXPECT_TRUE(DBLoadStage(later, folder, again));
        EXPECT_EQ(again.table.count(), 3u);
        EXPECT_EQ(again.dict.LargeText(5, 0), "goods 1/0");
    }
}

// A save while a store file is held: the pair cannot be replaced, so both files are reported as not
// saved and the old pair stays whole; held is the dictionary file, the movement file is put back after
// its rename through the link to the old one. Sharing or not, the holder keeps the name in place.
TEST_F(StoreSharing, SaveWhileAStoreFileIsHeldKeepsTheOldPair) {
    for (const char* held : {kMovementFile, kDictionaryFile}) {
        for (const HeldFile::Sharing sharing : {HeldFile::Sharing::None, HeldFile::Sharing::All}) {
            SCOPED_TRACE(std::string(held) + (sharing == HeldFile::Sharing::All ? ", shared" : ", not shared"));
            const std::string folder = FreshFolder();
            FakeHost first;
            ASSERT_TRUE(DBSaveToWBZ(first, folder, *VersionStore(5, 1)));
            const Files before = Saved(folder);
            FakeHost host;
            bool saved;
            {
                HeldFile other(folder + held, sharing);
                ASSERT_TRUE(other.held());
                saved = DBSaveToWBZ(host, folder, *VersionStore(7, 2));
            }
            if (saved) {
                // a system that replaces a file held with full sharing (newer Windows) saves the new pair
                EXPECT_EQ(sharing, HeldFile::Sharing::All);
                EXPECT_EQ(ReadFile(folder + kMovementFile).size(), 7 * sizeof(TMovement));
            } else {
                ASSERT_EQ(host.messages.size(), 2u);
                // the first says which file could not be replaced, and why
                EXPECT_EQ(host.messages[0].text.rfind("База данных не сохранена!\rФайл \"", 0), 0u) << host.messages[0].text;
                EXPECT_EQ(host.messages[1].text, "Словарь базы данных не сохранен!");
                EXPECT_EQ(Saved(folder).db, before.db);
                EXPECT_EQ(Saved(folder).di, before.di);
            }
            EXPECT_EQ(host.lastStatus(), "Сохранено: 7 движений и словарь данных");
            // The second name of the old movement file cannot go while another program holds that file
            // without sharing: it stays as KvDB.wbz.old until the next save.
            const bool heldOld = std::string(held) == kMovementFile && sharing == HeldFile::Sharing::None;
            ExpectNothingBeside(folder, !heldOld);
            Store loaded;
            FakeHost later;
            ASSERT_TRUE(DBLoadStage(later, folder, loaded));
            EXPECT_EQ(loaded.table.count(), saved ? 7u : 5u);
            EXPECT_EQ(loaded.dict.LargeText(5, 0), saved ? "goods 2/0" : "goods 1/0");
            // once the other program lets go, the next save goes through and leaves nothing beside the pair
            FakeHost next;
            EXPECT_TRUE(DBSaveToWBZ(next, folder, *VersionStore(9, 3)));
            ExpectNothingBeside(folder);
        }
    }
}

// A reader that lets go within the wait: the save goes through.
TEST_F(StoreSharing, SaveWaitsForAReaderThatLetsGo) {
    os::SetSharingWait(60s);
    const std::string folder = FreshFolder();
    FakeHost first;
    ASSERT_TRUE(DBSaveToWBZ(first, folder, *VersionStore(5, 1)));
    HeldFile reader(folder + kDictionaryFile, HeldFile::Sharing::All);
    ASSERT_TRUE(reader.held());
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        reader.release();
    });
    FakeHost host;
    EXPECT_TRUE(DBSaveToWBZ(host, folder, *VersionStore(7, 2)));
    release.join();
    EXPECT_TRUE(host.messages.empty());
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(loaded.table.count(), 7u);
    ExpectNothingBeside(folder);
}

// ---- A save killed at any moment

constexpr const char* kSaverVariable = "KV_STORE_TEST_SAVER";

// Started with the variable set to a folder, this program saves a store of 6000 movements there again
// and again until it is killed.
const bool kSaverRan = [] {
    const char* folder = std::getenv(kSaverVariable);
    if (!folder) return false;
    const auto store = VersionStore(6000, 2, 900);
    os::WriteWholeFile(std::string(folder) + "saver.started", "");
    for (;;) {
        FakeHost host;
        DBSaveToWBZ(host, folder, *store);
    }
}();

// TerminateProcess at any moment of a save (MoveFileExW of the two files, the commit mark): each store
// file is whole, old or new, and the next load finds one pair, finishing the renames the mark stands for.
TEST_F(StoreSharing, SaveKilledAtAnyMomentLeavesOnePair) {
    const std::string root = FreshFolder();
    const std::string folder = root + "store/";
    ASSERT_TRUE(os::CreateFolders(folder));
    const auto oldStore = VersionStore(8000, 1, 300), newStore = VersionStore(6000, 2, 900);
    FakeHost host;
    ASSERT_TRUE(os::CreateFolders(root + "a/") && os::CreateFolders(root + "b/"));
    ASSERT_TRUE(DBSaveToWBZ(host, root + "a/", *oldStore));
    ASSERT_TRUE(DBSaveToWBZ(host, root + "b/", *newStore));
    const Files a = Saved(root + "a/"), b = Saved(root + "b/");

    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *newStore));
    const auto saveTime = std::chrono::steady_clock::now() - t0;

    std::wstring program;
    for (const char c : std::string(KV_TEST_PROGRAM)) program += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    std::wstring command = L"\"" + program + L"\"";
    const int kTrials = 12;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *oldStore));
        os::RemoveFile(folder + "saver.started");
        ::SetEnvironmentVariableA(kSaverVariable, folder.c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                              &startup, &child);
        ::SetEnvironmentVariableA(kSaverVariable, nullptr);
        ASSERT_TRUE(started);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!os::Exists(folder + "saver.started") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(saveTime * trial / (kTrials / 3));
        ::TerminateProcess(child.hProcess, 9);
        ::WaitForSingleObject(child.hProcess, 60000);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);

        const Files left = Saved(folder);
        EXPECT_TRUE(left.db == a.db || left.db == b.db) << "movement file of " << left.db.size() << " bytes";
        EXPECT_TRUE(left.di == a.di || left.di == b.di) << "dictionary file of " << left.di.size() << " bytes";
        Store loaded;
        FakeHost loadHost;
        EXPECT_TRUE(DBLoadStage(loadHost, folder, loaded));
        const Files after = Saved(folder);
        const bool oldPair = after.db == a.db && after.di == a.di, newPair = after.db == b.db && after.di == b.di;
        EXPECT_TRUE(oldPair || newPair);
        EXPECT_EQ(loaded.table.count(), newPair ? 6000u : 8000u);
        EXPECT_EQ(loaded.dict.LargeText(5, 0), newPair ? "goods 2/0" : "goods 1/0");
    }
}

}  // namespace
}  // namespace kv
