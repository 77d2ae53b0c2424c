// Faults around the store files that must never lose data: a write that fails half-way, a reader in a
// second process during a rewrite, a process killed in the middle of a save, a movement file longer
// than the table.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os.h"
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
using test::VersionStore;
using test::WriteFile;

// The bytes DBSaveToWBZ writes for a store, taken from a save into a folder of their own.
struct Files {
    std::string db, di;
};
Files SavedBytes(const Store& store, const std::string& folder) {
    fs::create_directories(folder);
    FakeHost host;
    EXPECT_TRUE(DBSaveToWBZ(host, folder, store));
    return {ReadFile(folder + kMovementFile), ReadFile(folder + kDictionaryFile)};
}

#ifndef _WIN32
// Processes forked and killed, a file-size limit and file permissions: the POSIX systems alone.

// Waits for a child; its exit status, or 128 + the signal that ended it.
int WaitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// A save that runs out of room half-way (a file-size limit in a child process: it holds as root too)
// keeps the old pair of files byte for byte, reports both files as not saved and leaves no temporary
// file behind.
TEST(StoreFaults, WriteThatFailsHalfWayKeepsTheOldFiles) {
    struct Case {
        const char* name;
        size_t movements, names;  // of the new store
        rlim_t limit;             // bytes a file may grow to
    } cases[] = {
        {"movement file too big", 400, 4, 218 * 100},
        {"dictionary file too big", 2, 3000, 218 * 100},
        {"nothing fits", 5, 4, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        const Files old = SavedBytes(*VersionStore(3, 1), folder);
        ASSERT_FALSE(old.db.empty());
        const auto fresh = VersionStore(c.movements, 2, c.names);

        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            const rlimit limit{c.limit, c.limit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
            FakeHost host;
            const bool saved = DBSaveToWBZ(host, folder, *fresh);
            // the first message says which file could not be written and why
            const bool reported = host.messages.size() == 2 &&
                                  host.messages[0].text.rfind("База данных не сохранена!\rФайл \"KvD", 0) == 0 &&
                                  host.messages[0].text.find("\" не записан: файл слишком велик") != std::string::npos &&
                                  host.messages[1].text == "Словарь базы данных не сохранен!" &&
                                  host.messages[0].caption == "Ошибка файла" &&
                                  host.messages[0].icon == MsgIcon::Error;
            ::_exit(saved ? 1 : reported ? 0 : 2);
        }
        EXPECT_EQ(WaitChild(pid), 0) << "1: reported as saved, 2: not reported";
        EXPECT_EQ(ReadFile(folder + kMovementFile), old.db);
        EXPECT_EQ(ReadFile(folder + kDictionaryFile), old.di);
        // nothing of the failed save is left beside the pair, its check file and the lock file
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "KvDB.wbz" || name == "KvDI.wbz" || name == "KvDB.wbz.sum" || name == "KvDB.wbz.lock")
                << name;
        }
        Store loaded;
        FakeHost host;
        EXPECT_TRUE(DBLoadStage(host, folder, loaded));
        EXPECT_EQ(loaded.table.count(), 3u);
    }
}

// A folder the program may read but not write (root writes anyway, so this one needs a plain user).
TEST(StoreFaults, ReadOnlyFolderKeepsTheOldFiles) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    const std::string folder = FreshFolder();
    const Files old = SavedBytes(*VersionStore(3, 1), folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    FakeHost host;
    const bool saved = DBSaveToWBZ(host, folder, *VersionStore(9, 2));
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(saved);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].text, "База данных не сохранена!");
    EXPECT_EQ(host.messages[1].text, "Словарь базы данных не сохранен!");
    EXPECT_EQ(host.lastStatus(), "Сохранено: 9 движений и словарь данных");
    EXPECT_EQ(ReadFile(folder + kMovementFile), old.db);
    EXPECT_EQ(ReadFile(folder + kDictionaryFile), old.di);
}

// Another user's program reads the store files while an import rewrites them again and again: every
// read finds one whole version of each file, never a part or a mixture.
TEST(StoreFaults, ReaderInAnotherProcessSeesWholeFilesOnly) {
    const std::string folder = FreshFolder();
    const auto one = VersionStore(3000, 1, 50), two = VersionStore(1000, 2, 700);
    const Files a = SavedBytes(*one, folder + "a/"), b = SavedBytes(*two, folder + "b/");
    ASSERT_NE(a.db, b.db);
    ASSERT_NE(a.di, b.di);
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *one));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The reader: exits with 1 at the first read that is no whole version, with 0 when stopped.
        ::close(ready[0]);
        bool stop = false;
        // SIGTERM stays pending and ends the loop after a whole round of reads.
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        long reads = 0;
        while (!stop) {
            const std::string db = ReadFile(folder + kMovementFile), di = ReadFile(folder + kDictionaryFile);
            if ((db != a.db && db != b.db) || (di != a.di && di != b.di)) ::_exit(1);
            if (++reads == 1) (void)!::write(ready[1], "r", 1);
            sigset_t pending;
            sigpending(&pending);
            stop = sigismember(&pending, SIGTERM);
        }
        ::_exit(reads > 0 ? 0 : 3);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    bool allSaved = true;
    for (int i = 0; i < 60; ++i) allSaved = DBSaveToWBZ(host, folder, i % 2 ? *one : *two) && allSaved;
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitChild(pid), 0) << "the reader saw a part of a file";
    EXPECT_TRUE(allSaved);
}

#endif  // _WIN32

#ifndef _WIN32  // another program as a child process

// An import in another program that replaces both files while this one loads them: the load keeps the
// pair it found, never the old movements with the new dictionary, and the other save waits for it.
TEST(StoreFaults, LoadKeepsThePairItFound) {
    const std::string folder = FreshFolder();
    const auto oldStore = VersionStore(5, 1), newStore = VersionStore(7, 2);
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *oldStore));

    // The other program, started before this one holds any lock; it saves when told to.
    int go[2], trying[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(trying), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(3);
        (void)!::write(trying[1], "t", 1);
        FakeHost other;
        ::_exit(DBSaveToWBZ(other, folder, *newStore) ? 0 : 1);
    }
    // The first status after the movement file was read stands for the moment the other import saves.
    class SavingHost : public FakeHost {
    public:
        std::function<void()> save;
        void ps(std::string_view text) override {
            FakeHost::ps(text);
            if (save && lastStatus().rfind("Импортировано: ", 0) == 0) std::exchange(save, nullptr)();
        }
    } loadingHost;
    loadingHost.save = [&] {
        (void)!::write(go[1], "g", 1);
        char c;
        ASSERT_EQ(::read(trying[0], &c, 1), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the other save is waiting by now
    };
    Store loaded;
    ASSERT_TRUE(DBLoadStage(loadingHost, folder, loaded));
    EXPECT_FALSE(loadingHost.save) << "the other import did not run";
    EXPECT_EQ(loaded.table.count(), 5u);
    ASSERT_EQ(loaded.dict.large(5).count(), 4u);
    EXPECT_EQ(loaded.dict.large(5).text(0), "goods 1/0");
    EXPECT_TRUE(loadingHost.messages.empty());
    EXPECT_EQ(WaitChild(pid), 0) << "the other save failed";
    Store again;
    ASSERT_TRUE(DBLoadStage(host, folder, again));
    EXPECT_EQ(again.table.count(), 7u);
    EXPECT_EQ(again.dict.large(5).text(0), "goods 2/0");
}

#endif  // _WIN32

#ifndef _WIN32
// A process killed at any moment of a save leaves each store file whole, old or new, and the store loads.
TEST(StoreFaults, KillDuringTheSaveLeavesWholeFiles) {
    const std::string folder = FreshFolder();
    const auto oldStore = VersionStore(8000, 1, 300), newStore = VersionStore(6000, 2, 900);
    const Files a = SavedBytes(*oldStore, folder + "a/"), b = SavedBytes(*newStore, folder + "b/");

    // How long one save takes here, to spread the kills over it.
    FakeHost host;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *newStore));
    const auto saveTime = std::chrono::steady_clock::now() - t0;

    const int kTrials = 16;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *oldStore));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FakeHost childHost;
            for (;;) DBSaveToWBZ(childHost, folder, *newStore);
        }
        std::this_thread::sleep_for(saveTime * trial / (kTrials / 2));
        ::kill(pid, SIGKILL);
        EXPECT_EQ(WaitChild(pid), 128 + SIGKILL);
        const std::string db = ReadFile(folder + kMovementFile), di = ReadFile(folder + kDictionaryFile);
        EXPECT_TRUE(db == a.db || db == b.db) << "movement file of " << db.size() << " bytes";
        EXPECT_TRUE(di == a.di || di == b.di) << "dictionary file of " << di.size() << " bytes";

        // What is left loads as one whole pair, old or new, and the next save puts everything in order.
        Store loaded;
        EXPECT_TRUE(DBLoadStage(host, folder, loaded));
        const std::string dbLoaded = ReadFile(folder + kMovementFile), diLoaded = ReadFile(folder + kDictionaryFile);
        const bool oldPair = dbLoaded == a.db && diLoaded == a.di, newPair = dbLoaded == b.db && diLoaded == b.di;
        EXPECT_TRUE(oldPair || newPair);
        EXPECT_EQ(loaded.table.count(), newPair ? 6000u : 8000u);
        EXPECT_EQ(loaded.dict.LargeText(5, 0), newPair ? "goods 2/0" : "goods 1/0");
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *oldStore));
        EXPECT_EQ(ReadFile(folder + kMovementFile), a.db);
        EXPECT_EQ(ReadFile(folder + kDictionaryFile), a.di);
    }
}

#endif  // _WIN32

// A save cut off at any step between its two temporary files and the end: the next load finishes what
// the commit mark says is whole, and finds the old pair where the save had not got that far.
TEST(StoreFaults, SaveCutOffAtEachStepLoadsOnePair) {
    const std::string root = FreshFolder();
    const auto oldStore = VersionStore(300, 1, 5), newStore = VersionStore(200, 2, 7);
    const Files a = SavedBytes(*oldStore, root + "a/"), b = SavedBytes(*newStore, root + "b/");
    struct Case {
        const char* step;
        bool dbTmp, diTmp, mark;     // what the save left beside the store files
        bool dbMoved, diMoved;       // which renames it had done
        bool loadsNew;
    } cases[] = {
        {"movement file half written", true, false, false, false, false, false},
        {"both written, no mark yet", true, true, false, false, false, false},
        {"mark made, nothing renamed", true, true, true, false, false, true},
        {"movement file renamed", false, true, true, true, false, true},
        {"both renamed, mark left", false, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string folder = root + std::to_string(&c - cases) + "/";
        fs::create_directories(folder);
        const std::string db = folder + kMovementFile, di = folder + kDictionaryFile;
        WriteFile(db, c.dbMoved ? b.db : a.db);
        WriteFile(di, c.diMoved ? b.di : a.di);
        if (c.dbTmp) WriteFile(db + ".tmp", c.diTmp ? b.db : b.db.substr(0, b.db.size() / 2));
        if (c.diTmp) WriteFile(di + ".tmp", b.di);
        if (c.mark) WriteFile(db + ".commit", "");

        FakeHost host;
        Store loaded;
        ASSERT_TRUE(DBLoadStage(host, folder, loaded));
        EXPECT_EQ(loaded.table.count(), c.loadsNew ? 200u : 300u);
        EXPECT_EQ(loaded.dict.LargeText(5, 0), c.loadsNew ? "goods 2/0" : "goods 1/0");
        EXPECT_EQ(ReadFile(db), c.loadsNew ? b.db : a.db);
        EXPECT_EQ(ReadFile(di), c.loadsNew ? b.di : a.di);
        EXPECT_FALSE(fs::exists(db + ".commit"));

        // the next save starts from the finished state and leaves nothing beside the pair
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *oldStore));
        EXPECT_EQ(ReadFile(db), a.db);
        EXPECT_EQ(ReadFile(di), a.di);
        for (const char* rest : {".tmp", ".commit", ".old"}) EXPECT_FALSE(fs::exists(db + rest)) << rest;
        EXPECT_FALSE(fs::exists(di + ".tmp"));
    }
}

#ifndef _WIN32
// A store file that is no regular file, such as a pipe that nothing writes into, is reported as missing at
// once instead of waiting for a writer.
TEST(StoreFaults, PipeInPlaceOfAStoreFileIsReportedAsMissing) {
    struct Case {
        const char* file;
        const char* message;
        size_t movements;
    } cases[] = {
        {kMovementFile, "База данных не найдена!", 0},
        {kDictionaryFile, "Словарь базы данных не найден!", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = FreshFolder();
        SavedBytes(*VersionStore(3, 1), folder);
        fs::remove(folder + c.file);
        ASSERT_EQ(::mkfifo((folder + c.file).c_str(), 0644), 0);
        ::alarm(60);  // a load that waits for a writer ends the test program
        Store loaded;
        FakeHost host;
        EXPECT_EQ(DBLoadStage(host, folder, loaded), c.movements > 0);
        ::alarm(0);
        EXPECT_EQ(loaded.table.count(), c.movements);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(host.messages[0].text, c.message);
        EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
    }
}

#endif  // _WIN32

// A movement file of 2,000,001 records: the first 2,000,000 load, each as it lies in the file, the one
// beyond is left out and a message says so.
TEST(StoreFaults, MovementFileOneRecordLongerThanTheTable) {
    const std::string folder = FreshFolder();
    const std::string db = folder + kMovementFile;
    {
        // A sparse file with marked records at the start, at the end of the table and beyond it.
        os::File file = os::File::Create(db);
        ASSERT_TRUE(file);
        for (const size_t k : {size_t{0}, MovementTable::kCapacity - 1, MovementTable::kCapacity}) {
            TMovement m{};
            m.RecNo = static_cast<int32_t>(k);
            m.SR1 = 1.5f;
            ASSERT_TRUE(file.writeAt(k * sizeof m, &m, sizeof m));
        }
        ASSERT_TRUE(file.close());
    }
    ASSERT_EQ(fs::file_size(db), (MovementTable::kCapacity + 1) * sizeof(TMovement));
    std::ofstream(folder + kDictionaryFile, std::ios::binary) << "W5\tgoods\r\n";

    Store loaded;
    FakeHost host;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    ASSERT_EQ(loaded.table.count(), MovementTable::kCapacity);
    EXPECT_EQ(float(loaded.table[0].SR1), 1.5f);  // a copy: the field is packed
    EXPECT_EQ(int32_t(loaded.table[MovementTable::kCapacity - 1].RecNo), static_cast<int32_t>(MovementTable::kCapacity - 1));
    EXPECT_EQ(float(loaded.table[MovementTable::kCapacity - 1].SR1), 1.5f);
    EXPECT_EQ(float(loaded.table[1].SR1), 0.0f);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "В файле базы данных 2000001 движений, больше чем 2000000: загружены первые 2000000.");
    EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
    EXPECT_EQ(loaded.dict.large(5).text(0), "goods");
    EXPECT_EQ(host.lastStatus(), "Импортировано: 2000000 движений / Индексирован словарь!");
    // The file itself is left as it is.
    EXPECT_EQ(fs::file_size(db), (MovementTable::kCapacity + 1) * sizeof(TMovement));
}

}  // namespace
}  // namespace kv
