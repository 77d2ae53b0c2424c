// What Save refuses and how it fails: the format's limits, bad sheet names and merges, and targets
// that cannot be written; in every case nothing partial is left and an existing file stays as it was.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/os.h"
#include "store/text1251.h"
#include "support.h"
#include "support/held_file.h"
#include "xls/workbook.h"
#include "xlrd_reader.h"

namespace kv::xls {
namespace {

namespace fs = std::filesystem;

class SaveTest : public test::ScratchTest {
protected:
    // A file that must survive a failed save.
    fs::path Existing(const std::string& name) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << kOldContent;
        return path;
    }
    static constexpr const char* kOldContent = "previous report, not to be lost";
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(SaveTest, RefusesWhatTheFormatCannotHold) {
    const std::string tooLong(kMaxTextLength + 1, 'x');
    struct Case {
        const char* what;
        std::function<void(Workbook&)> fill;
        const char* message;  // part of the error text (UTF-8)
    } cases[] = {
        {"no sheets", [](Workbook&) {}, "нет ни одного листа"},
        {"row beyond the last", [](Workbook& b) { b.AddSheet("S").SetText(kMaxRows, 0, "x"); }, "65537 строк"},
        {"far row", [](Workbook& b) { b.AddSheet("S").SetNumber(UINT32_MAX, 0, 1); }, "не более 65536"},
        {"column beyond the last", [](Workbook& b) { b.AddSheet("S").SetNumber(0, kMaxColumns, 1); }, "257 столбцов"},
        {"blank beyond the last column", [](Workbook& b) { b.AddSheet("S").SetBlank(3, 300); }, "301 столбцов"},
        {"merge reaching past the rows", [](Workbook& b) { b.AddSheet("S").Merge(65530, 0, kMaxRows, 1); }, "65537 строк"},
        {"width of a column past the last", [](Workbook& b) { b.AddSheet("S").SetColumnWidth(kMaxColumns, 10); },
         "257 столбцов"},
        {"text too long", [&](Workbook& b) { b.AddSheet("S").SetText(4, 2, tooLong); }, "в строке 5, столбце 3"},
        {"empty sheet name", [](Workbook& b) { b.AddSheet(""); }, "пустое имя"},
        {"name of 32 characters", [](Workbook& b) { b.AddSheet(std::string(32, 'n')); }, "длиннее 31"},
        {"forbidden character", [](Workbook& b) { b.AddSheet(W("Итоги: май")); }, "недопустимый знак «:»"},
        {"bracket", [](Workbook& b) { b.AddSheet("A[1]"); }, "недопустимый знак «[»"},
        {"apostrophe first", [](Workbook& b) { b.AddSheet("'Q"); }, "апострофом"},
        {"same name in other case", [](Workbook& b) {
             b.AddSheet(W("Отчёт"));
             b.AddSheet(W("ОТЧЁТ"));
         }, "Два листа с именем «ОТЧЁТ»"},
        {"overlapping merges", [](Workbook& b) {
             Sheet& s = b.AddSheet("S");
             s.Merge(0, 0, 3, 3);
             s.Merge(2, 2, 5, 5);
         }, "пересекаются"},
        {"merge over two others", [](Workbook& b) {
             Sheet& s = b.AddSheet("S");
             s.Merge(0, 2, 4, 3);
             s.Merge(0, 5, 4, 6);
             s.Merge(3, 0, 3, 10);
         }, "пересекаются"},
        {"merge inside another", [](Workbook& b) {
             Sheet& s = b.AddSheet("S");
             s.Merge(10, 1, 1, 8);  // given corner to corner the other way round
             s.Merge(4, 4, 5, 5);
         }, "пересекаются"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workbook book;
        c.fill(book);
        auto target = Existing("report.xls");
        std::string error;
        EXPECT_FALSE(book.Save(target.string(), error));
        EXPECT_TRUE(Contains(error, c.message)) << error;
        EXPECT_TRUE(Contains(error, "файл не записан")) << error;
        EXPECT_EQ(test::Slurp(target), kOldContent);
        EXPECT_EQ(test::OtherEntries(dir_, {"report.xls"}), std::vector<std::string>{});
        std::string bytes;
        EXPECT_FALSE(book.Build(bytes, error));
    }
}

TEST_F(SaveTest, AcceptsWhatLiesJustInsideTheLimits) {
    Workbook book;
    Sheet& sheet = book.AddSheet(std::string(kMaxSheetName, 'n'));
    sheet.SetText(kMaxRows - 1, kMaxColumns - 1, std::string(kMaxTextLength, 'x'));
    sheet.Merge(0, 0, 1, 1);
    sheet.Merge(0, 2, 1, 3);  // side by side
    sheet.Merge(2, 0, 2, 3);  // right below both
    sheet.Merge(5, 5, 5, 5);  // a single cell: no merge at all
    sheet.SetColumnWidth(kMaxColumns - 1, 300);  // clamped to the widest column
    book.AddSheet(W("ОТЧЁТ"));
    book.AddSheet(W("Отчёт 2"));
    EXPECT_EQ(book.Check(), "");
    std::string error;
    EXPECT_TRUE(book.Save((dir_ / "ok.xls").string(), error)) << error;
}

TEST_F(SaveTest, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    auto target = Existing("report.xls");
    Workbook book;
    book.AddSheet("S").SetText(0, 0, W("Новый отчёт"));
    std::string error, bytes;
    ASSERT_TRUE(book.Save(target.string(), error)) << error;
    ASSERT_TRUE(book.Build(bytes, error));
    EXPECT_EQ(test::Slurp(target), bytes);
    EXPECT_EQ(bytes.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), 0);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xls"}), std::vector<std::string>{});

    // A bare file name goes to the current folder.
    auto previous = fs::current_path();
    fs::current_path(dir_);
    EXPECT_TRUE(book.Save("bare.xls", error)) << error;
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(dir_ / "bare.xls"));
}

TEST_F(SaveTest, TargetsThatCannotBeWritten) {
    fs::create_directories(dir_ / "folder.xls" / "inside");
    std::ofstream(dir_ / "plain.txt") << "a file, not a folder";
    struct Case {
        fs::path target;
        const char* message;
    } cases[] = {
        {dir_ / "folder.xls", "это папка"},
        {dir_ / "missing" / "report.xls", "папка не найдена"},
        {dir_ / "plain.txt" / "report.xls", "не папка"},
        {fs::path(), "Не задано имя файла"},
    };
    Workbook book;
    book.AddSheet("S").SetNumber(0, 0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        std::string error;
        EXPECT_FALSE(book.Save(c.target.string(), error));
        EXPECT_TRUE(Contains(error, c.message)) << error;
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.xls" / "inside"));
    EXPECT_EQ(test::Slurp(dir_ / "plain.txt"), "a file, not a folder");
    EXPECT_EQ(test::OtherEntries(dir_, {"folder.xls", "plain.txt"}), std::vector<std::string>{});
}

// Permissions do not hold back the superuser, so these run only for an ordinary user.
TEST_F(SaveTest, FolderWithoutWriteAccessAndReadOnlyFile) {
#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: file permissions cannot make a save fail";
#endif
    Workbook book;
    book.AddSheet("S").SetNumber(0, 0, 1);
    std::string error;

#ifndef _WIN32
    auto locked = dir_ / "locked";
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(book.Save((locked / "report.xls").string(), error));
    EXPECT_TRUE(Contains(error, "нет прав на запись")) << error;
    EXPECT_FALSE(fs::exists(locked / "report.xls"));
#endif

    auto target = Existing("readonly.xls");
    fs::permissions(target, fs::perms::owner_read);
#ifdef _WIN32
    // Wine run by root lets its programs write a read-only file, as the superuser may
    if (os::File::OpenWrite(os::Utf8Of(target))) {
        fs::permissions(target, fs::perms::owner_all);
        GTEST_SKIP() << "this user writes read-only files: their protection cannot make a save fail";
    }
#endif
    EXPECT_FALSE(book.Save(target.string(), error));
    EXPECT_TRUE(Contains(error, "нельзя заменить")) << error;
    EXPECT_EQ(test::Slurp(target), kOldContent);
}

#ifdef _WIN32
// A report still open in Excel: the save waits a moment for it, then says so, and the old file stays.
TEST_F(SaveTest, TargetHeldOpenByAnotherProgram) {
    const auto wait = os::SharingWait();
    os::SetSharingWait(std::chrono::milliseconds(300));
    Workbook book;
    book.AddSheet("S").SetNumber(0, 0, 1);
    std::string error;
    auto target = Existing("report.xls");
    {
        kv::test::HeldFile excel(os::Utf8Of(target), kv::test::HeldFile::Sharing::None);
        ASSERT_TRUE(excel.held());
        EXPECT_FALSE(book.Save(os::Utf8Of(target), error));
        EXPECT_TRUE(Contains(error, "нельзя заменить: он защищён от записи или открыт в другой программе")) << error;
    }
    EXPECT_EQ(test::Slurp(target), kOldContent);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xls"}), std::vector<std::string>{});
    // closed again in Excel: the next save replaces it
    EXPECT_TRUE(book.Save(os::Utf8Of(target), error)) << error;
    EXPECT_NE(test::Slurp(target), kOldContent);
    os::SetSharingWait(wait);
}
#endif

#ifndef _WIN32
// A write that fails part-way (the disk fills, here: a file size limit) keeps the old file and leaves
// no cut one behind.
TEST_F(SaveTest, WriteFailingPartWayKeepsTheOldFile) {
    auto target = Existing("report.xls");
    Workbook book;
    Sheet& sheet = book.AddSheet("S");
    for (uint32_t row = 0; row < 20000; ++row) sheet.SetNumber(row, 0, row + 0.1);  // about 360 KB

    std::string error;
    EXPECT_FALSE(test::WithFileSizeLimit(64 * 1024, [&] { return book.Save(target.string(), error); }));
    EXPECT_TRUE(Contains(error, "прежний файл не тронут")) << error;
    EXPECT_EQ(test::Slurp(target), kOldContent);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xls"}), std::vector<std::string>{});
}

#endif  // _WIN32

}  // namespace
}  // namespace kv::xls
