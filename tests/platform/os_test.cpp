// The platform layer's files, folders, times, memory and failures, the same on every system: the POSIX
// build runs these on Linux, the Windows build under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"
#include "store/syserror.h"
#include "store/text1251.h"
#include "support/test_files.h"

namespace kv {
namespace {

using test::FreshFolder;

std::string ErrorText(int code) { return U(PlatformErrorText(code)); }

// The system lists a folder in no set order, so the names are sorted for tests to compare them
// whole. A listing that fails is marked as a test failure but does not stop the caller, which then
// gets the names of whatever entries were filled in.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<os::FolderEntry> entries;
    EXPECT_TRUE(os::ListFolder(folder, entries)) << folder;
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Looks for the UTF-8 lead bytes of the Russian letters: 0xD0 starts А to п and Ё, 0xD1 starts р
// to я and ё. Bytes that continue a character lie in 0x80 to 0xBF, so neither value can turn up
// inside another one.
bool HasCyrillic(const std::string& utf8) {
    // The loop variable must be unsigned: as a signed char the byte 0xD0 would be -48 and would
    // not equal the constant.
    for (unsigned char c : utf8)
        if (c == 0xD0 || c == 0xD1) return true;
    return false;
}

// Folders and files with Cyrillic names and blanks, as the program folder of a Russian office is named.
TEST(OsFiles, CyrillicNamesWithBlanksRoundTrip) {
    const std::string root = FreshFolder();
    struct Case {
        const char* folder;
        const char* file;
    } cases[] = {
        {"Учет/Kalvera 2026/", "KvDB.wbz"},
        {"Учет/Kalvera 2026/", "Отчет за май.xls"},
        {"Ёлки и ёжики/", "А1.txt"},
        {"plain/", "Kalvera.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + c.file);
        const std::string folder = root + c.folder, path = folder + c.file;
        ASSERT_TRUE(os::CreateFolders(folder));
        EXPECT_EQ(os::KindOf(folder), os::Kind::Folder);
        // The length 6 takes in the literal's closing zero byte, after three high bytes, CR and
        // LF. A layer that changed line ends, stopped at a zero byte or took the contents for
        // UTF-8 would not give these bytes back.
        const std::string bytes = std::string("\xCA\xE0\xEB\r\n", 6) + c.file;
        ASSERT_TRUE(os::WriteWholeFile(path, bytes));
        EXPECT_EQ(os::KindOf(path), os::Kind::Regular);
        std::string read;
        ASSERT_TRUE(os::ReadWholeFile(path, read));
        EXPECT_EQ(read, bytes);
        // the name on the disk is the name given, as the listing and the search spell it
        const auto names = Names(folder);
        EXPECT_NE(std::find(names.begin(), names.end(), c.file), names.end());
        const auto found = os::FindEntry(folder, c.file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->name, c.file);
        EXPECT_EQ(found->kind, os::Kind::Regular);
        // and the standard library reaches the same file through the layer's path
        EXPECT_EQ(std::filesystem::file_size(os::PathOf(path)), bytes.size());
        // The path must survive the trip to the library's path type and back character for
        // character, forward slashes included.
        EXPECT_EQ(os::Utf8Of(os::PathOf(path)), path);
    }
}

TEST(OsFiles, OpenReadTakesRegularFilesOnly) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "A.txt", "header\r\n"));
    ASSERT_TRUE(os::CreateFolders(folder + "B.txt"));
    struct Case {
        const char* name;
        bool opens;
        os::Failure failure;
    } cases[] = {
        {"A.txt", true, os::Failure::None},
        {"missing.txt", false, os::Failure::NotFound},
        {"B.txt", false, os::Failure::Other},  // a folder named like a package
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        os::File file = os::File::OpenRead(folder + c.name);
        EXPECT_EQ(file.isOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(file.size(), 8u);
            char buf[16];
            // The buffer has 16 bytes and the file 8, so the first read comes back short with
            // everything, CR and LF included, and the next gives 0, which means the end and not a
            // failure.
            EXPECT_EQ(file.read(buf, sizeof buf), 8);
            EXPECT_EQ(file.read(buf, sizeof buf), 0);
        } else if (c.failure == os::Failure::NotFound) {
            EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
        } else {
            EXPECT_NE(os::LastError(), 0);
        }
    }
    std::string bytes;
    EXPECT_FALSE(os::ReadWholeFile(folder + "B.txt", bytes));
    EXPECT_FALSE(os::ReadWholeFile(folder + "missing.txt", bytes));
}

TEST(OsFiles, CreateNewRefusesATakenNameAndCreateReplacesTheContents) {
    const std::string folder = FreshFolder();
    const std::string path = folder + "KvDB.wbz.tmp";
    ASSERT_TRUE(os::WriteWholeFile(path, "old contents"));
    os::File taken = os::File::CreateNew(path);
    EXPECT_FALSE(taken);
    // The code is asked for right after the refused call, before another file operation can put
    // its own in its place.
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::Exists);
    EXPECT_EQ(test::ReadFile(path), "old contents");

    os::File fresh = os::File::CreateNew(folder + "other.tmp");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh.write("x", 1));
    EXPECT_TRUE(fresh.close());

    // The new text is shorter than the old on purpose: if Create did not empty the file first,
    // writing 3 bytes over "old contents" would leave "new contents".
    os::File again = os::File::Create(path);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again.write("new", 3));
    EXPECT_TRUE(again.flush());
    EXPECT_TRUE(again.close());
    EXPECT_EQ(test::ReadFile(path), "new");
}

TEST(OsFiles, RenameOverPutsTheFileInTheOtherOnesPlace) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz", "old"));
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz.tmp", "new"));
    EXPECT_TRUE(os::RenameOver(folder + "KvDB.wbz.tmp", folder + "KvDB.wbz"));
    EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz"), "new");
    EXPECT_FALSE(os::Exists(folder + "KvDB.wbz.tmp"));

    // onto a name that is free
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDI.wbz.tmp", "names"));
    EXPECT_TRUE(os::RenameOver(folder + "KvDI.wbz.tmp", folder + "KvDI.wbz"));
    EXPECT_EQ(test::ReadFile(folder + "KvDI.wbz"), "names");

    // from a file that is not there: the target stays
    EXPECT_FALSE(os::RenameOver(folder + "gone.tmp", folder + "KvDB.wbz"));
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
    EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz"), "new");

    // a hard link keeps the old file's bytes under a second name while the first is replaced
    ASSERT_TRUE(os::HardLink(folder + "KvDB.wbz", folder + "KvDB.wbz.old"));
    ASSERT_TRUE(os::WriteWholeFile(folder + "KvDB.wbz.tmp", "newer"));
    EXPECT_TRUE(os::RenameOver(folder + "KvDB.wbz.tmp", folder + "KvDB.wbz"));
    EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz.old"), "new");
    EXPECT_TRUE(os::RemoveFile(folder + "KvDB.wbz.old"));
    // The second removal shows that a missing file is reported as a failure and not passed over as
    // already done.
    EXPECT_FALSE(os::RemoveFile(folder + "KvDB.wbz.old"));
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
    EXPECT_TRUE(os::FlushFolder(folder));
}

TEST(OsFiles, PositionedReadsAndWritesAndTheSize) {
    const std::string folder = FreshFolder();
    os::File file = os::File::Create(folder + "blocks");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file.resize(10));
    EXPECT_EQ(file.size(), 10u);
    // Bytes 2 and 3 lie within the 10 and leave the size alone. The next write ends at 12 + 2 = 14
    // and so grows the file, with bytes 10 and 11 never written.
    EXPECT_TRUE(file.writeAt(2, "ab", 2));
    EXPECT_TRUE(file.writeAt(12, "cd", 2));  // past the end: the gap reads as zero bytes
    EXPECT_EQ(file.size(), 14u);
    ASSERT_TRUE(file.close());

    os::File read = os::File::OpenRead(folder + "blocks");
    ASSERT_TRUE(read);
    char buf[20] = {};
    // Asks for 20 bytes from offset 1 of 14, so 13 come back: one zero, "ab", eight zeros for
    // offsets 4 to 11, and "cd".
    EXPECT_EQ(read.readAt(1, buf, sizeof buf), 13);
    // The expected text needs its length spelled out, since a string built from the literal alone
    // would end at the first zero byte and be empty.
    EXPECT_EQ(std::string(buf, 13), std::string("\0ab\0\0\0\0\0\0\0\0cd", 13));
    // A read that starts exactly at the end or far beyond it gives 0 bytes, not an error.
    EXPECT_EQ(read.readAt(14, buf, 4), 0);
    EXPECT_EQ(read.readAt(100, buf, 4), 0);

    // The reader above is still open, so opening for writing and cutting the file must both work
    // beside it.
    os::File cut = os::File::OpenWrite(folder + "blocks");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut.resize(3));
    EXPECT_EQ(cut.size(), 3u);
}

// The last-write time of a file is the local time of the moment it was written, by the system's own
// rule for the time zone, and to the second.
TEST(OsFiles, LastWriteTimeIsTheLocalTimeOfTheMoment) {
    const std::string path = FreshFolder() + "B.txt";
    ASSERT_TRUE(os::WriteWholeFile(path, "x"));
    const int64_t moments[] = {
        1705320000,  // 15.01.2024 12:00:00 UTC, winter
        1721087999,  // 15.07.2024 23:59:59 UTC, summer, an odd second
        1000000000,  // 09.09.2001 01:46:40 UTC
        946684800,   // 01.01.2000 00:00:00 UTC
    };
    for (const int64_t seconds : moments) {
        SCOPED_TRACE(seconds);
        // The file clock's starting point differs between standard libraries, so the moment is
        // converted from system time and not built from the raw seconds.
        const auto moment = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
        std::filesystem::last_write_time(os::PathOf(path), moment);
        // Opened only after the time was set, so that the time read through the open file is the
        // one under test.
        const os::File file = os::File::OpenRead(path);
        ASSERT_TRUE(file);
        const auto written = file.lastWriteTime();
        // The expected fields come from the layer's own conversion, so the test needs no knowledge
        // of the machine's time zone.
        const auto expected = os::ToLocalTime(seconds);
        ASSERT_TRUE(written);
        ASSERT_TRUE(expected);
        EXPECT_EQ(written->year, expected->year);
        EXPECT_EQ(written->month, expected->month);
        EXPECT_EQ(written->day, expected->day);
        EXPECT_EQ(written->hour, expected->hour);
        EXPECT_EQ(written->minute, expected->minute);
        EXPECT_EQ(written->second, expected->second);
        // Ties the conversion to a value worked out apart from the layer: 59 for the second moment
        // and 40 for the third.
        EXPECT_EQ(expected->second, seconds % 60);  // time zones differ by whole minutes
    }
}

TEST(OsFiles, LocalTimeOfConsecutiveMomentsRunsOnByTheSecond) {
    // whatever the time zone, one second later is the next second of the same minute here
    const auto a = os::ToLocalTime(1705320000), b = os::ToLocalTime(1705320001);
    // The first moment is 12:00:00 UTC, second 0 in a zone that is whole minutes off, so adding
    // one second cannot carry into the minute.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->second, a->second + 1);
    EXPECT_EQ(b->minute, a->minute);
    // Midday UTC on 15 January stays within January 2024 in every time zone, while the day and
    // hour may differ, so only the year and month are checked.
    EXPECT_EQ(a->year, 2024);
    EXPECT_EQ(a->month, 1);
}

TEST(OsFiles, FoldersAreListedWithTheKindsOfTheirEntries) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "a.TXT", ""));
    ASSERT_TRUE(os::CreateFolders(folder + "Отчеты/2026"));
    std::vector<os::FolderEntry> entries;
    ASSERT_TRUE(os::ListFolder(folder, entries));
    // Two entries exactly: the listing does not go down into "2026" and leaves out the "." and
    // ".." entries.
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        if (e.name == "a.TXT") {
            EXPECT_EQ(e.kind, os::Kind::Regular);
        } else {
            EXPECT_EQ(e.name, "Отчеты");
            EXPECT_EQ(e.kind, os::Kind::Folder);
        }
    }
    EXPECT_TRUE(os::IsFolder(folder + "Отчеты/2026/"));
    EXPECT_FALSE(os::ListFolder(folder + "missing/", entries));
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
    // a file in the way of a folder to be made
    EXPECT_FALSE(os::CreateFolders(folder + "a.TXT/inner"));
    // A name that exists is not enough for success: it is a file here, not a folder.
    EXPECT_FALSE(os::CreateFolders(folder + "a.TXT"));
}

TEST(OsFiles, WholeFileThatCannotBeWrittenLeavesNothing) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::CreateFolders(folder + "KvDI.wbz"));
    EXPECT_FALSE(os::WriteWholeFile(folder + "KvDI.wbz", "text"));
    EXPECT_EQ(os::KindOf(folder + "KvDI.wbz"), os::Kind::Folder);
    EXPECT_FALSE(os::WriteWholeFile(folder + "missing/KvDI.wbz", "text"));
    EXPECT_EQ(os::FailureOf(os::LastError()), os::Failure::NotFound);
    // The folder made at the start is the only entry left, so neither failed write left a partial
    // or temporary file, and the second did not make the "missing" folder.
    EXPECT_EQ(Names(folder), std::vector<std::string>{"KvDI.wbz"});
}

TEST(OsFiles, FileOutputWritesEverythingOrSaysItFailed) {
    const std::string folder = FreshFolder();
    // Declared outside the block, because the comparison comes after the output has been closed
    // and destroyed.
    std::string expected;
    {
        os::FileOutput out(folder + "movements.tsv");
        ASSERT_TRUE(out);
        // more than one block, in pieces of every size
        for (int i = 0; expected.size() < (size_t{5} << 20) / 2; ++i) {
            // The loop runs until 2.5 MiB are gathered. Pieces range from 15 bytes for i = 0 to
            // over 700, so they fall across block borders at changing places, and the running
            // number makes a lost or swapped stretch show up.
            const std::string line = "строка\t" + std::to_string(i) + std::string(static_cast<size_t>(i % 700), 'x') + "\n";
            out << line;
            out.put('.');
            expected += line + ".";
        }
        // Closing is where the writer learns whether everything reached the file, so its result is
        // checked before the file is read back.
        EXPECT_TRUE(out.close());
    }
    EXPECT_EQ(test::ReadFile(folder + "movements.tsv"), expected);

    os::FileOutput nowhere(folder + "missing/dataset.tsv");
    EXPECT_FALSE(nowhere);
    // Writing to an output that never opened must do no harm, and the failure must still be there
    // when close is called.
    nowhere << "text";
    EXPECT_FALSE(nowhere.close());
}

TEST(OsMemory, ZeroedBlockIsZeroAndWritable) {
    const size_t bytes = size_t{64} << 20;
    auto* block = static_cast<unsigned char*>(os::MapZeroed(bytes));
    ASSERT_NE(block, nullptr);
    // The step is a little under 4096, so each 4 KiB stretch is looked at, at an offset that
    // shifts by 3 bytes from one to the next. ASSERT stops at the first bad byte instead of
    // reporting thousands.
    for (size_t i = 0; i < bytes; i += 4093) ASSERT_EQ(block[i], 0) << i;
    block[0] = 1;
    // Touching the very last byte shows that the whole length asked for is usable.
    block[bytes - 1] = 2;
    EXPECT_EQ(block[bytes - 1], 2);
    os::Unmap(block, bytes);
}

// The failures of real calls are told apart the same way on every system and described in Russian.
TEST(OsErrors, FailuresOfRealCallsAreNamedAndDescribedInRussian) {
    const std::string folder = FreshFolder();
    ASSERT_TRUE(os::WriteWholeFile(folder + "taken", ""));
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing: the folder
        // reaches them as an argument.
        bool (*call)(const std::string& folder);
        os::Failure failure;
    } cases[] = {
        {"open a missing file", [](const std::string& f) { return os::File::OpenRead(f + "missing").isOpen(); },
         os::Failure::NotFound},
        {"create in a missing folder",
         [](const std::string& f) { return os::File::Create(f + "missing/file").isOpen(); }, os::Failure::NotFound},
        {"create a taken name anew", [](const std::string& f) { return os::File::CreateNew(f + "taken").isOpen(); },
         os::Failure::Exists},
        {"remove a missing file", [](const std::string& f) { return os::RemoveFile(f + "missing"); },
         os::Failure::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.call(folder));
        // Saved once, so that the kind and the text below describe the same failure even if a
        // later call changes the last error.
        const int code = os::LastError();
        EXPECT_EQ(os::FailureOf(code), c.failure);
        const std::string text = ErrorText(code);
        EXPECT_TRUE(HasCyrillic(text)) << text;
        // These common failures must have a description without the words for "system error". The
        // made-up code 123456 below has only to give some Russian text.
        EXPECT_EQ(text.find("системная ошибка"), std::string::npos) << text;
    }
    EXPECT_EQ(os::FailureOf(0), os::Failure::None);
    EXPECT_TRUE(HasCyrillic(ErrorText(123456)));
}

TEST(OsPaths, SeparatorsAndFolderEnds) {
    EXPECT_TRUE(os::IsSeparator('/'));
    EXPECT_FALSE(os::IsSeparator('.'));
    // An empty folder must stay empty: with a separator added it would become "/", the root,
    // instead of the current folder.
    EXPECT_EQ(os::WithSeparator(""), "");
    EXPECT_EQ(os::WithSeparator("demo"), "demo/");
    EXPECT_EQ(os::WithSeparator("demo/"), "demo/");
#ifdef _WIN32
    EXPECT_TRUE(os::IsSeparator('\\'));
    EXPECT_EQ(os::WithSeparator("C:\\Учет\\Kalvera 2026\\"), "C:\\Учет\\Kalvera 2026\\");
    // The separator added is a forward slash even when the rest of the path uses backslashes.
    EXPECT_EQ(os::WithSeparator("\\\\server\\share\\folder"), "\\\\server\\share\\folder/");
#else
    // On POSIX systems a backslash is an ordinary character in a file name.
    EXPECT_FALSE(os::IsSeparator('\\'));
#endif
}

TEST(OsProcess, ArgumentsAndProcessId) {
    // Writable arrays and not literals, since argv holds pointers to non-const char.
    char program[] = "kalvera-cli", command[] = "run";
    char* argv[] = {program, command, nullptr};
    const auto args = os::Arguments(2, argv);
#ifndef _WIN32
    EXPECT_EQ(args, (std::vector<std::string>{"kalvera-cli", "run"}));
#else
    EXPECT_FALSE(args.empty());  // the wide command line of this test program
#endif
    EXPECT_GT(os::ProcessId(), 0);
}

}  // namespace
}  // namespace kv
