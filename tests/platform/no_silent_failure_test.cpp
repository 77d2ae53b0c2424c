// What the platform layer tells its callers so that nothing goes wrong without a word: a lock whose file
// was deleted or replaced under it, entries that cannot be read for what they are, a file that changed
// while it was read, writes past the file-size limit, and the console, which takes the text as the user
// reads it (a terminal line that updates, UTF-8 into a file or a pipe).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.h"
#include "support/test_files.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using test::FreshFolder;

// ---- The lock file deleted or replaced while the lock is held

// Each case: the first holder takes the lock, the lock file is then deleted (or replaced by a new file of
// that name), and a second program asks for the lock. The first holder learns that its lock no longer
// stands on the file of that name; the second is not let in while a third holds the new file.
TEST(LockFileIdentity, LockOnAFileNoLongerOfThatNameIsTakenAgain) {
    struct Case {
        const char* label;
        std::function<bool(const std::string& path)> change;  // false where the system does not let it be made
    } cases[] = {
        {"deleted", [](const std::string& p) { return os::RemoveFile(p); }},
        {"replaced by a new file",
         [](const std::string& p) {
             // (Wine does not replace a file that is open)
             return os::WriteWholeFile(p + ".new", "x") && os::RenameOver(p + ".new", p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = FreshFolder() + "KvDB.wbz.lock";
        os::FileLock first;
        ASSERT_EQ(first.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Locked);
        EXPECT_TRUE(first.intact());

        // A waiter opens the lock file as it is now and waits for the first holder.
        os::FileLock waiter;
        os::LockResult waited = os::LockResult::Failed;
        std::thread waiting([&] { waited = waiter.lock(path, os::LockMode::Exclusive, 1500ms); });
        std::this_thread::sleep_for(200ms);

        if (!c.change(path)) {
            first.unlock();
            waiting.join();
            continue;
        }
        // A third program takes the lock on the file now of that name.
        os::FileLock third;
        const os::LockResult taken = third.lock(path, os::LockMode::Exclusive, 0ms);
        if (taken == os::LockResult::Busy) {
            // Windows before its POSIX deletion keeps the name of a deleted file as long as it is open: the
            // file is the same for everyone, and the first holder still keeps everyone out.
            EXPECT_TRUE(first.intact());
            first.unlock();
            waiting.join();
            continue;
        }
        EXPECT_FALSE(first.intact()) << "the holder must learn that its lock file is gone";
        ASSERT_EQ(taken, os::LockResult::Locked);
        EXPECT_TRUE(third.intact());
        // The first lets go: the waiter gets the lock of a file no longer of that name and must not take it
        // for the lock, since the third holds the lock of the file of that name.
        first.unlock();
        waiting.join();
        EXPECT_EQ(waited, os::LockResult::Busy);
        EXPECT_FALSE(waiter.locked());
        third.unlock();
        // Once the third lets go, the lock is had again, on the file of that name.
        EXPECT_EQ(waiter.lock(path, os::LockMode::Exclusive, 0ms), os::LockResult::Locked);
        EXPECT_TRUE(waiter.intact());
    }
}

// ---- Entries that are there but are no file that can be read

#ifndef _WIN32
// What the folder listing and the search for a name tell of each kind of entry that a package may be:
// whether it is there at all, and if it cannot be asked, why.
TEST(EntriesThatCannotBeRead, ListingAndSearchSayWhatTheyAre) {
    const std::string folder = FreshFolder();
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        os::Kind kind;
        os::Failure failure;  // for Missing: why
    } cases[] = {
        {"file.txt", [](const std::string& p) { ASSERT_TRUE(os::WriteWholeFile(p, "x")); }, os::Kind::Regular,
         os::Failure::None},
        {"pipe.txt", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, os::Kind::Other,
         os::Failure::None},
        {"folder.txt", [](const std::string& p) { ASSERT_TRUE(os::CreateFolders(p)); }, os::Kind::Folder,
         os::Failure::None},
        {"dangling.txt", [&](const std::string& p) { ASSERT_EQ(::symlink((folder + "nowhere").c_str(), p.c_str()), 0); },
         os::Kind::Missing, os::Failure::NotFound},
        {"loop.txt", [](const std::string& p) { ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0); }, os::Kind::Missing,
         os::Failure::Other},
    };
    for (const Case& c : cases) c.make(folder + c.name);
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(folder, entries));
    ASSERT_EQ(entries.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto listed = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == c.name; });
        ASSERT_NE(listed, entries.end());
        EXPECT_EQ(listed->kind, c.kind);
        EXPECT_EQ(os::FailureOf(listed->error), c.failure);
        const auto found = os::FindEntry(folder, c.name);
        ASSERT_TRUE(found.has_value()) << "an entry of that name is there";
        EXPECT_EQ(found->kind, c.kind);
        EXPECT_EQ(os::FailureOf(found->error), c.failure);
    }
    EXPECT_FALSE(os::FindEntry(folder, "absent.txt").has_value());
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
}
#endif

// ---- A file that changes while it is open

TEST(FileStamp, ChangesWhenTheOpenFileIsWrittenAndNotWhenItIsReplacedByName) {
    const std::string folder = FreshFolder();
    const std::string path = folder + "A.txt";
    ASSERT_TRUE(os::WriteWholeFile(path, "header\r\nline\r\n"));
    os::File file = os::File::OpenRead(path);
    ASSERT_TRUE(file);
    const auto before = file.stamp();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->size, 14u);
    EXPECT_EQ(file.stamp(), before);
    // another file put in its place by name leaves the open one as it was (where the system lets a file
    // that is open be replaced: Wine does not)
    ASSERT_TRUE(os::WriteWholeFile(path + ".new", "other"));
    if (os::RenameOver(path + ".new", path)) {
        EXPECT_EQ(file.stamp(), before);
    }
    file.close();
    // the open file written in place (as an export that writes over the file does)
    os::File again = os::File::OpenRead(path);
    ASSERT_TRUE(again);
    const auto replaced = again.stamp();
    os::File writer = os::File::OpenWrite(path);
    ASSERT_TRUE(writer);
    // (a write that leaves the size as it was is told by the time alone, as finely as the system keeps it)
    ASSERT_TRUE(writer.writeAt(20, "!", 1));
    ASSERT_TRUE(writer.close());
    EXPECT_NE(again.stamp(), replaced);
}

// ---- Writes past the file-size limit

#ifndef _WIN32
// In a child process: with the limit at 4 KB, a larger write fails with "no space" instead of the signal
// that would end the program, and the program goes on.
TEST(FileSizeLimit, WritePastTheLimitFailsInsteadOfEndingTheProgram) {
    const std::string path = FreshFolder() + "KvDB.wbz.tmp";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        os::FailWritesPastTheSizeLimit();
        struct rlimit limit {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        os::File file = os::File::Create(path);
        const std::string block(8192, 'x');
        const bool written = file.write(block.data(), block.size());
        const bool noSpace = os::FailureOf(os::LastError()) == os::Failure::NoSpace;
        ::_exit(!written && noSpace ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the write ended the program (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with \"no space\"";
}
#endif

// ---- Standard error kept from the user while a library writes to it

TEST(StandardErrorCapture, KeepsWhatIsWrittenMeanwhileAndGivesTheStreamBack) {
    std::string captured;
    {
        os::StandardErrorCapture capture;
        std::fprintf(stderr, "[ERROR][packager.c:1]: Error creating output xlsx file.\n");
        captured = capture.stop();
        EXPECT_EQ(capture.stop(), "");  // once only
    }
    EXPECT_EQ(captured, "[ERROR][packager.c:1]: Error creating output xlsx file.\n");
}

// ---- The console

// Into a file, the text goes as its UTF-8 bytes, after what the C library held, and the stream is no
// console; a file has no console width.
TEST(Console, TextIntoAFileIsItsUtf8BytesInOrder) {
    const std::string path = FreshFolder() + "err.txt";
    std::string written;
    {
        std::fflush(stderr);
        os::StandardErrorCapture capture;  // standard error as a file
        std::fputs("первая строка\n", stderr);
        os::WriteText(os::Stream::Error, "Загрузка 1 пакета: \"A.txt\" строка №0\n");
        EXPECT_FALSE(os::IsConsole(os::Stream::Error));
        EXPECT_EQ(os::ConsoleColumns(os::Stream::Error), 0);
        written = capture.stop();
    }
    EXPECT_EQ(written, "первая строка\nЗагрузка 1 пакета: \"A.txt\" строка №0\n");
}

}  // namespace
}  // namespace kv
