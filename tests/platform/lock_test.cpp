// The advisory lock on a lock file: shared and exclusive holders, the bounded wait, the file's contents
// left free, and the release by the system when the holding process ends without letting go.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os.h"
#include "support/test_files.h"

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::FreshFolder;

// ---- A second process that holds a lock and ends without releasing it

constexpr const char* kHelperVariable = "KV_LOCK_TEST_HOLDER";

bool WaitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!os::Exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Started with the variable set to a lock file's path, this program takes the lock exclusively, says so
// with a file beside it, waits for the word to end, and ends at once: no destructor runs, nothing
// unlocks but the system.
const bool kHolderRan = [] {
    const char* path = std::getenv(kHelperVariable);
    if (!path) return false;
    static os::FileLock lock;
    const int code = lock.lock(path, os::LockMode::Exclusive, 30s) == os::LockResult::Locked ? 0 : 3;
    os::WriteWholeFile(std::string(path) + ".held", "");
    WaitForFile(std::string(path) + ".end", std::chrono::seconds(60));
    std::_Exit(code);
}();

void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void ClearVariable(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

std::string Quoted(std::string path) {
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return "\"" + path + "\"";
}

// ---- Tests

TEST(FileLock, SharedHoldersTogetherAndOneExclusiveHolderAlone) {
    const std::string path = FreshFolder() + "Kalvera.lock";
    using os::LockMode;
    using os::LockResult;
    struct Case {
        LockMode held, asked;
        LockResult result;
    } cases[] = {
        {LockMode::Shared, LockMode::Shared, LockResult::Locked},
        {LockMode::Shared, LockMode::Exclusive, LockResult::Busy},
        {LockMode::Exclusive, LockMode::Shared, LockResult::Busy},
        {LockMode::Exclusive, LockMode::Exclusive, LockResult::Busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.held)) + " then " + std::to_string(static_cast<int>(c.asked)));
        os::FileLock first, second;
        ASSERT_EQ(first.lock(path, c.held, 0ms), LockResult::Locked);
        EXPECT_TRUE(first.locked());
        EXPECT_EQ(first.mode(), c.held);
        EXPECT_EQ(second.lock(path, c.asked, 0ms), c.result);
        EXPECT_EQ(second.locked(), c.result == LockResult::Locked);
        // once the first lets go, the second gets what it asked for
        first.unlock();
        EXPECT_FALSE(first.locked());
        EXPECT_EQ(second.lock(path, c.asked, 0ms), LockResult::Locked);
    }
    EXPECT_TRUE(os::IsRegularFile(path));  // the lock file stays for the next holder
}

TEST(FileLock, WaitIsBoundedAndEndsWhenTheHolderLetsGo) {
    const std::string path = FreshFolder() + "Kalvera.lock";
    os::FileLock holder, waiter;
    ASSERT_EQ(holder.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Locked);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiter.lock(path, os::LockMode::Shared, 200ms), os::LockResult::Busy);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::InUse);

    // a holder that lets go during a long wait: the waiter has the lock at once, not at the wait's end
    std::thread release([&] {
        std::this_thread::sleep_for(100ms);
        holder.unlock();
    });
    EXPECT_EQ(waiter.lock(path, os::LockMode::Exclusive, 60s), os::LockResult::Locked);
    release.join();

    // a lock moves with its object
    os::FileLock moved = std::move(waiter);
    EXPECT_TRUE(moved.locked());
    EXPECT_FALSE(waiter.locked());
    EXPECT_EQ(holder.lock(path, os::LockMode::Shared, 0ms), os::LockResult::Busy);
}

// The lock keeps nobody from the lock file's contents: a holder may write who it is, the others read it.
TEST(FileLock, ContentsOfTheLockFileStayFreeToReadAndWrite) {
    const std::string path = FreshFolder() + "Kalvera.lock";
    os::FileLock holder;
    ASSERT_EQ(holder.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Locked);
    ASSERT_TRUE(os::WriteWholeFile(path, "Иванов, компьютер БУХ-2"));
    std::string text;
    ASSERT_TRUE(os::ReadWholeFile(path, text));
    EXPECT_EQ(text, "Иванов, компьютер БУХ-2");
    os::FileLock other;
    EXPECT_EQ(other.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Busy);
}

TEST(FileLock, LockFileThatCannotBeMadeFails) {
    const std::string folder = FreshFolder();
    os::FileLock lock;
    EXPECT_EQ(lock.lock(folder + "missing/Kalvera.lock", os::LockMode::Exclusive, 1s), os::LockResult::Failed);
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
    ASSERT_TRUE(os::CreateFolders(folder + "Kalvera.lock"));
    EXPECT_EQ(lock.lock(folder + "Kalvera.lock", os::LockMode::Shared, 1s), os::LockResult::Failed);
    EXPECT_FALSE(lock.locked());
}

// A process that ends while it holds the lock, without unlocking: the system lets go of it.
TEST(FileLock, ReleasedByTheSystemWhenTheHoldingProcessEnds) {
    const std::string path = FreshFolder() + "Kalvera.lock";
    SetVariable(kHelperVariable, path);
    int status = -1;
    std::thread holder([&] { status = std::system(Quoted(KV_TEST_PROGRAM).c_str()); });
    const bool held = WaitForFile(path + ".held", std::chrono::seconds(120));
    ClearVariable(kHelperVariable);  // the holder has its copy by now
    os::FileLock lock;
    const os::LockResult whileHeld = held ? lock.lock(path, os::LockMode::Shared, 0ms) : os::LockResult::Failed;
    os::WriteWholeFile(path + ".end", "");
    holder.join();
    ASSERT_TRUE(held) << "the holding process did not start";
    EXPECT_EQ(status, 0) << "the holding process could not take the lock";
    EXPECT_EQ(whileHeld, os::LockResult::Busy);
    EXPECT_EQ(lock.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Locked);
}

}  // namespace
}  // namespace kv
