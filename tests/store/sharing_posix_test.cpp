// Several programs on one folder: one save at a time under the lock file, each with temporary names of
// its own; a reader never loads a pair between a live save's renames; the commit mark of a save that died
// is completed under the lock, or its files read where the lock cannot be had; a save that waits past its
// limit changes nothing and says so. The programs are child processes, stopped at a step of their save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "store/storecheck.h"
#include "store/storefiles.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/test_files.h"
#include "version_store.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FreshFolder;
using test::ReadFile;
using test::VersionOf;
using test::VersionStore;
using test::WriteFile;

int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// The child has not ended yet (it is not reaped here).
bool Running(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The names in the folder beside the pair, its check file and the lock file.
std::set<std::string> Leftovers(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != kMovementFile && name != kDictionaryFile && name != kCheckFile && name != kLockFile)
            names.insert(name);
    }
    return names;
}

// A child process that saves a store and stops at a step of its save until told to go on (or dies
// there); `atEachStep` runs in the child at every step. Exit code: 0 saved, 1 failed, 2 busy.
class Saver {
public:
    Saver(const std::string& folder, const Store& store, std::string stopAt, bool dieThere = false,
          std::function<void(std::string_view)> atEachStep = nullptr) {
        if (::pipe(at_) != 0 || ::pipe(resume_) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ != 0) return;
        StoreStepHook = [&, stopAt, dieThere, atEachStep](std::string_view name) {
            if (atEachStep) atEachStep(name);
            if (name != stopAt) return;
            (void)!::write(at_[1], "a", 1);
            if (dieThere) ::kill(::getpid(), SIGKILL);
            char c;
            (void)!::read(resume_[0], &c, 1);
        };
        FakeHost host;
        const SaveResult result = SaveStore(host, folder, store);
        ::_exit(result == SaveResult::Saved ? 0 : result == SaveResult::Failed ? 1 : 2);
    }
    // Waits until the save stands at its step.
    void waitAtStep() {
        char c;
        ASSERT_EQ(::read(at_[0], &c, 1), 1);
    }
    void resume() { (void)!::write(resume_[1], "r", 1); }
    int finish() { return WaitChild(pid_); }

private:
    int at_[2], resume_[2];
    pid_t pid_;
};

// A child process that loads the folder; its exit code is the version it loaded, 100 + the version
// when the load reported a mismatch with the check file, 99 when it found the store busy.
pid_t StartLoad(const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    FakeHost host;
    Store loaded;
    LoadReport report;
    DBLoadStage(host, folder, loaded, &report);
    ::_exit(report.busy ? 99 : (report.mismatch ? 100 : 0) + std::max(VersionOf(loaded), 0));
}

class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FreshFolder();
        FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *one));
        oldDb = ReadFile(folder + kMovementFile);
        oldDi = ReadFile(folder + kDictionaryFile);
    }
    void TearDown() override { SetStoreWait(std::chrono::seconds(30)); }

    std::string folder, oldDb, oldDi;
    const std::unique_ptr<Store> one = VersionStore(5, 1, 3), two = VersionStore(7, 2, 3), three = VersionStore(9, 3, 3);
};

// A reader that comes while a live save is between its renames waits for the save and then loads the new
// pair; the save completes and reports it. (A load that completed any marked save at once moved the new
// dictionary into place under the writer, whose own rename then failed.)
TEST_F(Sharing, AReaderBetweenTheRenamesOfALiveSaveWaitsForIt) {
    for (const char* stop : {"written", "committed", "renamed KvDB.wbz", "renamed KvDI.wbz"}) {
        SCOPED_TRACE(stop);
        FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *one));
        Saver saver(folder, *two, stop);
        saver.waitAtStep();
        const pid_t reader = StartLoad(folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_TRUE(Running(reader)) << "the reader did not wait for the save";
        saver.resume();
        EXPECT_EQ(saver.finish(), 0);
        EXPECT_EQ(WaitChild(reader), 2);
        EXPECT_EQ(Leftovers(folder), std::set<std::string>());
    }
}

// Two saves at once: the second waits for the first and then replaces its pair; both say they saved, and
// nothing of either is left beside the pair. (With the same temporary names for every save, two saves
// wrote into each other's files.)
TEST_F(Sharing, TwoSavesAtOnceFollowEachOther) {
    Saver first(folder, *two, "written");
    first.waitAtStep();
    Saver second(folder, *three, "none");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    first.resume();
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);
    FakeHost host;
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(VersionOf(loaded), 3);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Leftovers(folder), std::set<std::string>());
}

// A save that another keeps waiting past its limit says so in Russian and changes nothing; the other
// completes. A load that waits past it says so too, and loads nothing.
TEST_F(Sharing, ASaveOrLoadKeptWaitingPastItsLimitChangesNothing) {
    Saver first(folder, *two, "committed");
    first.waitAtStep();
    SetStoreWait(std::chrono::milliseconds(300));
    FakeHost host;
    EXPECT_EQ(SaveStore(host, folder, *three), SaveResult::Busy);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Файлы базы данных заняты другим пользователем (ожидание 1\u00A0с): данные не сохранены, файлы базы "
              "данных не изменены. Повторите позже.");
    EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
    EXPECT_EQ(host.statuses[0].rfind("Ожидание: файлы базы данных заняты другим пользователем / ", 0), 0u);
    FakeHost loading;
    Store loaded;
    LoadReport report;
    EXPECT_FALSE(DBLoadStage(loading, folder, loaded, &report));
    EXPECT_TRUE(report.busy);
    EXPECT_EQ(loaded.table.count(), 0u);
    ASSERT_EQ(loading.messages.size(), 1u);
    EXPECT_EQ(loading.messages[0].text,
              "Файлы базы данных заняты другим пользователем (ожидание 1\u00A0с): данные не загружены. Повторите позже.");
    first.resume();
    EXPECT_EQ(first.finish(), 0);
    SetStoreWait(std::chrono::seconds(30));
    Store after;
    ASSERT_TRUE(DBLoadStage(host, folder, after));
    EXPECT_EQ(VersionOf(after), 2);
    EXPECT_EQ(Leftovers(folder), std::set<std::string>());
}

// A save that dies at any step: what it left loads as one whole pair, old before its commit and new
// after, and the next holder of the lock completes its renames and removes its temporary files.
TEST_F(Sharing, ASaveThatDiedIsCompletedUnderTheLock) {
    struct Case {
        const char* step;
        int loads;  // the version the next load finds
    } cases[] = {{"written", 1}, {"committed", 2}, {"renamed KvDB.wbz", 2}, {"renamed KvDI.wbz", 2},
                 {"renamed KvDB.wbz.sum", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *one));
        Saver saver(folder, *two, c.step, true);
        saver.waitAtStep();
        EXPECT_EQ(saver.finish(), 128 + SIGKILL);
        EXPECT_FALSE(Leftovers(folder).empty());
        EXPECT_EQ(WaitChild(StartLoad(folder)), c.loads);
        // a mark is completed by the load, the temporary files of a save that died before it by the next save
        EXPECT_FALSE(fs::exists(folder + kCommitMark));
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *three));
        EXPECT_EQ(Leftovers(folder), std::set<std::string>());
        EXPECT_EQ(WaitChild(StartLoad(folder)), 3);
    }
}

// The new dictionary file that a save renames second, gone when it comes to it: a rename that fails
// after the commit (on Windows: a file another program holds).
void LoseTheNewDictionaryFile(const std::string& folder, std::string_view step) {
    if (step != "renamed KvDB.wbz") return;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("KvDI.wbz.", 0) == 0 && name.size() == 9 + 16 + 4) fs::remove(entry.path());
    }
}

// A save whose second rename fails takes the first back: the old pair stays, byte for byte, the save says
// it did not save, and nothing of it is left. Should it die while it takes the renames back, the next load
// finishes that and finds the old pair; with no old pair, the files the save put in place go again.
TEST_F(Sharing, ASaveWhoseRenameFailsTakesItsRenamesBack) {
    struct Case {
        const char* name;
        bool oldPair, dies;
    } cases[] = {{"taken back", true, false}, {"dies while it takes back", true, true},
                 {"no old pair", false, false}, {"no old pair, dies", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string here = folder + std::to_string(&c - cases) + "/";
        fs::create_directories(here);
        FakeHost host;
        if (c.oldPair) {
            ASSERT_TRUE(DBSaveToWBZ(host, here, *one));
        }
        const std::string db = ReadFile(here + kMovementFile), di = ReadFile(here + kDictionaryFile);
        Saver saver(here, *two, c.dies ? "rolling back" : "none", c.dies,
                    [&](std::string_view step) { LoseTheNewDictionaryFile(here, step); });
        if (c.dies) {
            saver.waitAtStep();
            EXPECT_EQ(saver.finish(), 128 + SIGKILL);
            EXPECT_EQ(WaitChild(StartLoad(here)), c.oldPair ? 1 : 0);
        } else {
            EXPECT_EQ(saver.finish(), 1);
        }
        EXPECT_EQ(ReadFile(here + kMovementFile), db);
        EXPECT_EQ(ReadFile(here + kDictionaryFile), di);
        EXPECT_EQ(fs::exists(here + kCheckFile), c.oldPair);
        EXPECT_EQ(Leftovers(here), std::set<std::string>());
    }
}

// A reader that finds a dead save's mark and cannot have the exclusive lock to complete it (another reader
// holds the shared lock all the while) reads the files the mark names, and leaves them as they are.
TEST_F(Sharing, AReaderThatCannotCompleteADeadSaveReadsItsFiles) {
    Saver saver(folder, *two, "renamed KvDB.wbz", true);
    saver.waitAtStep();
    EXPECT_EQ(saver.finish(), 128 + SIGKILL);
    const std::set<std::string> left = Leftovers(folder);
    ASSERT_TRUE(left.count(kCommitMark));

    os::FileLock other;
    ASSERT_EQ(other.lock(folder + kLockFile, os::LockMode::Shared, std::chrono::milliseconds(0)), os::LockResult::Locked);
    SetStoreWait(std::chrono::milliseconds(200));
    FakeHost host;
    Store loaded;
    LoadReport report;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded, &report));
    EXPECT_EQ(VersionOf(loaded), 2);
    EXPECT_FALSE(report.mismatch);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Leftovers(folder), left);
    other.unlock();
    EXPECT_EQ(WaitChild(StartLoad(folder)), 2);
    EXPECT_EQ(Leftovers(folder), std::set<std::string>());
}

// What earlier versions of the save left behind: a leftover old movement file of a save that completed
// (up to the size of the whole table) is removed by the next save; their commit mark, empty, with the
// fixed temporary names, is completed as it was.
TEST_F(Sharing, WhatEarlierVersionsLeftIsCompletedOrRemoved) {
    WriteFile(folder + "KvDB.wbz.old", oldDb);
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *two));
    EXPECT_EQ(Leftovers(folder), std::set<std::string>());

    WriteFile(folder + "KvDB.wbz.tmp", oldDb);
    WriteFile(folder + "KvDI.wbz.tmp", oldDi);
    WriteFile(folder + kCommitMark, "");
    fs::remove(folder + kCheckFile);  // earlier versions wrote none
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(VersionOf(loaded), 1);
    EXPECT_EQ(Leftovers(folder), std::set<std::string>());
}

}  // namespace
}  // namespace kv
