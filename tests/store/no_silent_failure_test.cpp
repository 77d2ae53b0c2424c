// The store files and the settings file never give a run figures that are not the store's without a word:
// a half of the pair missing beside its check file, a store file another program holds, a lock file
// deleted under a save; what dead saves and dead writes of the settings file leave is removed by the next
// program that can have the folder alone; a save that fails says which file and why; a settings file saved
// by a text editor in another encoding is read, and written back in it.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "store/profile.h"
#include "store/storecheck.h"
#include "store/storefiles.h"
#include "store/syserror.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/held_file.h"
#include "support/test_files.h"
#include "version_store.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeHost;
using test::FreshFolder;
using test::ReadFile;
using test::VersionOf;
using test::VersionStore;
using test::WriteFile;

std::vector<std::string> Texts(const FakeHost& host) {
    std::vector<std::string> texts;
    for (const auto& m : host.messages) texts.push_back(m.text);
    return texts;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(os::PathOf(folder))) names.push_back(os::Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// ---- A pair that does not agree with its check file: a half missing

TEST(PairAgainstItsCheckFile, AMissingHalfIsAMismatch) {
    struct Case {
        const char* label;
        std::function<void(const std::string& folder)> change;
        std::vector<std::string> messages;
        bool loads;  // the table holds movements afterwards
    } cases[] = {
        {"the dictionary file deleted", [](const std::string& f) { fs::remove(f + "KvDI.wbz"); },
         {"Словарь базы данных не найден!",
          "Файлы базы данных не согласованы: файл \"KvDI.wbz\" не найден; выполните \"Импорт всех пакетов\""},
         true},
        {"the movement file deleted", [](const std::string& f) { fs::remove(f + "KvDB.wbz"); },
         {"База данных не найдена!",
          "Файлы базы данных не согласованы: файл \"KvDB.wbz\" не найден; выполните \"Импорт всех пакетов\"",
          "Данных не обнаружено!"},
         false},
        {"the dictionary file a folder",
         [](const std::string& f) {
             fs::remove(f + "KvDI.wbz");
             fs::create_directory(f + "KvDI.wbz");
         },
         {"Словарь базы данных не найден!",
          "Файлы базы данных не согласованы: файл \"KvDI.wbz\" не прочитан: это папка, а не файл; выполните "
          "\"Импорт всех пакетов\""},
         true},
#ifndef _WIN32
        {"the dictionary file a pipe",
         [](const std::string& f) {
             fs::remove(f + "KvDI.wbz");
             ASSERT_EQ(::mkfifo((f + "KvDI.wbz").c_str(), 0644), 0);
         },
         {"Словарь базы данных не найден!",
          "Файлы базы данных не согласованы: файл \"KvDI.wbz\" не прочитан: это не обычный файл; "
          "выполните \"Импорт всех пакетов\""},
         true},
#endif
        {"the dictionary file deleted and the movement file changed",
         [](const std::string& f) {
             fs::remove(f + "KvDI.wbz");
             std::string db = ReadFile(f + "KvDB.wbz");
             db[5] ^= 1;
             WriteFile(f + "KvDB.wbz", db);
         },
         {"Словарь базы данных не найден!",
          "Файлы базы данных не согласованы: файл \"KvDI.wbz\" не найден; содержимое файла \"KvDB.wbz\" изменено; "
          "выполните \"Импорт всех пакетов\""},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = FreshFolder();
        FakeHost saveHost;
        ASSERT_TRUE(DBSaveToWBZ(saveHost, folder, *VersionStore(3, 1)));
        c.change(folder);
        Store loaded;
        FakeHost host;
        LoadReport report;
        EXPECT_EQ(DBLoadStage(host, folder, loaded, &report), c.loads);
        EXPECT_EQ(Texts(host), c.messages);
        EXPECT_TRUE(report.mismatch);
        EXPECT_FALSE(report.busy);
        for (const auto& m : host.messages) {
            if (m.text != "Данных не обнаружено!") {
                EXPECT_EQ(m.caption, "Ошибка файла");
            }
        }
    }
}

#ifdef _WIN32
// A store file that another program holds without sharing while the load reads: the store is busy (nothing
// read), not a store without data.
TEST(PairAgainstItsCheckFile, AStoreFileHeldByAnotherProgramIsBusy) {
    const auto wait = os::SharingWait();
    os::SetSharingWait(300ms);
    for (const char* held : {"KvDB.wbz", "KvDI.wbz"}) {
        SCOPED_TRACE(held);
        const std::string folder = FreshFolder();
        FakeHost saveHost;
        ASSERT_TRUE(DBSaveToWBZ(saveHost, folder, *VersionStore(3, 1)));
        test::HeldFile holder(folder + held, test::HeldFile::Sharing::None);
        ASSERT_TRUE(holder.held());
        Store loaded;
        FakeHost host;
        LoadReport report;
        EXPECT_FALSE(DBLoadStage(host, folder, loaded, &report));
        EXPECT_TRUE(report.busy);
        EXPECT_FALSE(report.mismatch);
        EXPECT_TRUE(loaded.table.empty());
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text.rfind("Файлы базы данных заняты другим пользователем (ожидание ", 0), 0u);
    }
    os::SetSharingWait(wait);
}
#endif

// ---- A lock file deleted while a save holds its lock

// The lock file goes after the save has written its files and before it commits, and another program
// takes the lock of a new lock file: the save waits for that one, then saves anew, and the pair is its own.
TEST(LockFileDeletedUnderASave, SaveTakesTheLockAgainAndSavesAnew) {
    const std::string folder = FreshFolder();
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *VersionStore(3, 1)));
    os::FileLock other;
    std::thread release;
    std::vector<std::string> steps;
    bool nameKept = false;  // the system keeps the name of a deleted file that is open
    bool deleted = false;
    StoreStepHook = [&](std::string_view step) {
        steps.emplace_back(step);
        if (step != "written" || deleted) return;
        deleted = true;
        ASSERT_TRUE(os::RemoveFile(folder + kLockFile));
        const os::LockResult taken = other.lock(folder + kLockFile, os::LockMode::Exclusive, 0ms);
        // Windows before its POSIX deletion: the deleted file is the lock file for everyone until the save
        // lets go of it, and nobody else gets in.
        nameKept = taken == os::LockResult::Busy;
        if (nameKept) return;
        ASSERT_EQ(taken, os::LockResult::Locked);
        release = std::thread([&] {
            std::this_thread::sleep_for(300ms);
            other.unlock();
        });
    };
    FakeHost saveHost;
    const SaveResult result = SaveStore(saveHost, folder, *VersionStore(5, 2));
    StoreStepHook = nullptr;
    if (release.joinable()) release.join();
    EXPECT_EQ(result, SaveResult::Saved);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "written"), nameKept ? 1 : 2)
        << "written once more under the new lock";
    EXPECT_TRUE(saveHost.messages.empty());
    Store loaded;
    FakeHost loadHost;
    LoadReport report;
    ASSERT_TRUE(DBLoadStage(loadHost, folder, loaded, &report));
    EXPECT_EQ(VersionOf(loaded), 2);
    EXPECT_FALSE(report.mismatch);
    if (!nameKept) {
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"KvDB.wbz", "KvDB.wbz.lock", "KvDB.wbz.sum", "KvDI.wbz"}));
    }
}

// ---- What dead saves and dead writes of the settings file leave

// A save killed before its commit mark leaves its temporary files; a write of Kalvera.ini killed half-way
// leaves its own. A load (an analysis run) that can have the exclusive lock at once removes them: the
// store's at once, the settings file's once older than any write takes. While another program holds the
// lock nothing is removed.
TEST(DeadLeftovers, RemovedByTheNextProgramThatHasTheFolderAlone) {
    struct Case {
        const char* label;
        bool lockHeld;   // another program holds the shared lock (a load) meanwhile
        std::vector<std::string> left;
    } cases[] = {
        {"nobody else", false, {"Kalvera.ini", "Kalvera.ini.~42.tmp", "KvDB.wbz", "KvDB.wbz.lock", "KvDB.wbz.sum", "KvDI.wbz"}},
        {"another program loading", true,
         {"Kalvera.ini", "Kalvera.ini.~41.tmp", "Kalvera.ini.~42.tmp", "KvDB.wbz", "KvDB.wbz.0123456789abcdef.tmp",
          "KvDB.wbz.lock", "KvDB.wbz.sum", "KvDI.wbz", "KvDI.wbz.0123456789abcdef.tmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = FreshFolder();
        FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *VersionStore(3, 1)));
        WriteFile(folder + "KvDB.wbz.0123456789abcdef.tmp", std::string(218 * 2, 'x'));
        WriteFile(folder + "KvDI.wbz.0123456789abcdef.tmp", "W5\tgoods\r\n");
        WriteFile(folder + "Kalvera.ini", "[Установки]\r\n");
        WriteFile(folder + "Kalvera.ini.~41.tmp", "[Установки]\r\nДатаНачала=01.0");
        WriteFile(folder + "Kalvera.ini.~42.tmp", "[Установки]\r\n");  // a write going on elsewhere
        const auto old = std::chrono::file_clock::now() - std::chrono::minutes(10);
        fs::last_write_time(os::PathOf(folder + "Kalvera.ini.~41.tmp"), old);
        os::FileLock other;
        if (c.lockHeld) {
            ASSERT_EQ(other.lock(folder + kLockFile, os::LockMode::Shared, 0ms), os::LockResult::Locked);
        }
        Store loaded;
        FakeHost loadHost;
        ASSERT_TRUE(DBLoadStage(loadHost, folder, loaded));
        EXPECT_EQ(VersionOf(loaded), 1);
        EXPECT_EQ(Names(folder), c.left);
    }
}

// ---- Saves that fail say why

#ifndef _WIN32
// A settings file that cannot be written says why (a folder of that name here; a folder that the user may
// not write gives "отказано в доступе").
TEST(FailedWritesSayWhy, SettingsFileGivesTheSystemsReason) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::CreateFolders(folder + "Kalvera.ini"));
    ProfileFile ini(folder + "Kalvera.ini");
    EXPECT_FALSE(ini.WriteString(W("Установки"), W("ДатаИмпорт"), "01.01.2024"));
    EXPECT_EQ(os::FailureOf(ini.lastError()), os::Failure::Other);
    EXPECT_EQ(U(PlatformErrorText(ini.lastError())), "на этом месте папка");
}
#endif

// ---- Kalvera.ini saved by a text editor in another encoding

// Notepad saves UTF-8 (with or without its mark) or UTF-16 ("Unicode"): the keys are read, and a write keeps
// the file in its encoding, mark included, with the lines it had.
TEST(SettingsFileEncodings, ReadAndWrittenBackInTheirOwnEncoding) {
    // The file before, and after the two writes below, in UTF-8 and in UTF-16 (a letter beyond the
    // Windows-1251 letters too, in a comment: it must survive).
    const std::string before8 = "[Установки]\r\nДатаНачала=01.02.2024\r\n; заметка: 😀\r\n";
    const std::u16string before16 = u"[Установки]\r\nДатаНачала=01.02.2024\r\n; заметка: 😀\r\n";
    const std::string added8 = "ДатаИмпорт=05.03.2024 13:20:30\r\n\r\n[Сотрудники]\r\nCount=1\r\nItem0=Иванов\r\n";
    const std::u16string added16 = u"ДатаИмпорт=05.03.2024 13:20:30\r\n\r\n[Сотрудники]\r\nCount=1\r\nItem0=Иванов\r\n";
    auto bytes16 = [](const std::u16string& text, bool big) {
        std::string out;
        for (char16_t u : text) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += big ? hi : lo;
            out += big ? lo : hi;
        }
        return out;
    };
    const std::string windows1251 = W("[Установки]\r\nДатаНачала=01.02.2024\r\n");
    struct Case {
        const char* label;
        std::string before, after;  // the file's bytes
    } cases[] = {
        {"Windows-1251", windows1251, windows1251 + W(added8)},
        {"UTF-8 without a mark", before8, before8 + added8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + before8, "\xEF\xBB\xBF" + before8 + added8},
        {"UTF-16 little-endian", "\xFF\xFE" + bytes16(before16, false), "\xFF\xFE" + bytes16(before16 + added16, false)},
        {"UTF-16 big-endian", "\xFE\xFF" + bytes16(before16, true), "\xFE\xFF" + bytes16(before16 + added16, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = FreshFolder() + "Kalvera.ini";
        WriteFile(path, c.before);
        ProfileFile ini(path);
        EXPECT_EQ(ini.ReadString(W("Установки"), W("ДатаНачала"), ""), "01.02.2024");
        ASSERT_TRUE(ini.WriteString(W("Установки"), W("ДатаИмпорт"), W("05.03.2024 13:20:30")));
        ASSERT_TRUE(ini.WriteList(W("Сотрудники"), {W("Иванов")}));
        EXPECT_EQ(ini.ReadString(W("Установки"), W("ДатаИмпорт"), ""), W("05.03.2024 13:20:30"));
        std::vector<std::string> users;
        ini.ReadList(W("Сотрудники"), users);
        EXPECT_EQ(users, std::vector<std::string>{W("Иванов")});
        // one encoding, the file's own, with every line it had
        EXPECT_EQ(ReadFile(path), c.after);
    }
}

}  // namespace
}  // namespace kv
