// .xlsx workbooks written row by row through libxlsxwriter and read back with openpyxl: cells with their
// looks, merged ranges of every shape among the cells around them, the sheet's limits, cells out of row
// order, and failed writes that keep the old file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "openpyxl_reader.h"
#include "store/text1251.h"
#include "support.h"
#include "xls/xlsx.h"
#include "xls/zip_check.h"

namespace kv::xls {
namespace {

namespace fs = std::filesystem;
using Merge = std::array<int, 4>;

// Base of the tests here: each gets the scratch folder dir_ from ScratchTest, writes a workbook
// into it with WriteXlsx and, where the contents matter, has Read turn the file into a ReadBook to
// compare. The failure tests first plant a known file with Existing, then check that its bytes and
// the folder's list of names are unchanged.
class XlsxTest : public test::ScratchTest {
protected:
    // The base set-up goes first because it makes dir_. A skip here keeps the test body from
    // running, but TearDown still follows and removes the folder.
    void SetUp() override {
        ScratchTest::SetUp();
        if (!test::OpenpyxlAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no openpyxl: nothing can read the workbook";
    }
    // The stream is a temporary, so the file is flushed and closed before the path is returned and
    // a save can replace it at once.
    fs::path Existing(const std::string& name) {
        auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << kOldContent;
        return path;
    }
    // The reader's output files, openpyxl_out.tsv and openpyxl_err.txt, land in dir_ beside the
    // workbook, so a folder check made after a Read has to allow for them. The expectations here
    // do not stop the test; callers assert the number of sheets before they index into the book.
    test::ReadBook Read(const fs::path& file) {
        test::ReadBook book = test::ReadWithOpenpyxl(file, dir_);
        EXPECT_EQ(book.failure, "");
        EXPECT_EQ(book.warnings, std::vector<std::string>{});
        return book;
    }
    static constexpr const char* kOldContent = "previous report, not to be lost";
};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(XlsxTest, CellsComeBackWithTheirLooks) {
    const fs::path file = dir_ / "cells.xlsx";
    std::string error;
    ASSERT_TRUE(WriteXlsx(file.string(), W("Отчёт"), [](XlsxSheet& sheet) {
        XlsxStyle header;
        header.bold = true;
        header.valign = VAlign::Top;
        header.fill = Fill::Grey25;
        XlsxStyle money, whole, share, right;
        money.numberFormat = "0.00";
        whole.numberFormat = "0";
        share.numberFormat = "0.0%";
        right.align = Align::Right;
        right.bold = true;
        const auto h = sheet.AddStyle(header), m = sheet.AddStyle(money), w = sheet.AddStyle(whole);
        const auto s = sheet.AddStyle(share), r = sheet.AddStyle(right), plain = sheet.AddStyle({});
        // Equal styles must give the same handle, so a caller may add a look again without the
        // workbook gaining another one.
        EXPECT_EQ(sheet.AddStyle(money), m);  // the same look is one style
        sheet.SetText(0, 0, W("Товар «Ёлка» №1"), h);
        sheet.SetBlank(0, 1, h);
        // The tab must survive, while \x01 and \x1f each come back as a space: the expected text
        // below ends in two spaces.
        sheet.SetText(0, 2, "tab\there\x01\x1f", plain);  // other control characters cannot stand in the file
        sheet.SetNumber(1, 0, 1234.5, m);
        sheet.SetNumber(1, 1, -7, w);
        sheet.SetNumber(1, 2, 0.125, s);
        sheet.SetText(1, 3, W("12,5%"), r);
        sheet.SetNumber(3, 0, 1e-300, plain);  // row 2 stays empty
        sheet.SetColumnWidth(0, 30);
        sheet.SetColumnWidth(3, 9.5);
        sheet.FreezePanes(1, 2);
    }, error)) << error;

    const test::ReadBook book = Read(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    const test::ReadSheet& sheet = book.sheets[0];
    EXPECT_EQ(sheet.name, "Отчёт");
    // Counts run to the last cell used, not over the filled ones: the last row index is 3, so 4
    // rows although row 2 is empty, and the last column index is 3, so 4 columns.
    EXPECT_EQ(sheet.rows, 4);
    EXPECT_EQ(sheet.columns, 4);
    struct Expected {
        int row, column, type;
        std::string value, format;
        bool bold;
        int halign, valign, fill;
    };
    // Numbers are compared as Python's repr, hence "-7.0" for -7. A vertical alignment of 0 is the
    // Top asked for in the header; the styles that set none read back as 2, bottom. Fills are RGB
    // values, with 0 for none.
    const std::vector<Expected> expected = {
        {0, 0, test::kText, "Товар «Ёлка» №1", "General", true, 0, 0, 0xC0C0C0},
        {0, 1, test::kBlank, "", "General", true, 0, 0, 0xC0C0C0},
        {0, 2, test::kText, "tab\there  ", "General", false, 0, 2, 0},
        {1, 0, test::kNumber, "1234.5", "0.00", false, 0, 2, 0},
        {1, 1, test::kNumber, "-7.0", "0", false, 0, 2, 0},
        {1, 2, test::kNumber, "0.125", "0.0%", false, 0, 2, 0},
        {1, 3, test::kText, "12,5%", "General", true, 3, 2, 0},
        {3, 0, test::kNumber, "1e-300", "General", false, 0, 2, 0},
    };
    // With equal counts and each expected cell found below, the sheet can hold no extra cell, for
    // example one in the empty row 2.
    ASSERT_EQ(sheet.cells.size(), expected.size());
    for (const Expected& e : expected) {
        SCOPED_TRACE("cell " + std::to_string(e.row) + "," + std::to_string(e.column));
        const auto it = sheet.cells.find({e.row, e.column});
        // Asserted, not expected, since the lines below dereference the iterator.
        ASSERT_NE(it, sheet.cells.end());
        EXPECT_EQ(it->second.type, e.type);
        EXPECT_EQ(it->second.value, e.value);
        EXPECT_EQ(it->second.format, e.format);
        EXPECT_EQ(it->second.bold, e.bold);
        EXPECT_EQ(it->second.halign, e.halign);
        EXPECT_EQ(it->second.valign, e.valign);
        EXPECT_EQ(it->second.fill, e.fill);
    }
    EXPECT_TRUE(sheet.frozen);
    EXPECT_EQ(sheet.frozenRows, 1);
    EXPECT_EQ(sheet.frozenColumns, 2);
    // Excel keeps a little padding on top of the characters asked for
    ASSERT_EQ(sheet.widths.count(0), 1u);
    ASSERT_EQ(sheet.widths.count(3), 1u);
    // Widths are read in 1/256 of a character, so 30 characters are about 7680 units; the
    // tolerance of 1 is a whole character.
    EXPECT_NEAR(sheet.widths.at(0) / 256.0, 30, 1);
    EXPECT_NEAR(sheet.widths.at(3) / 256.0, 9.5, 1);
}

// The ranges are handed to the library only when the writing reaches their last row; every shape must
// come back, with its first cell and every cell written around it.
TEST_F(XlsxTest, MergedRangesOfEveryShapeKeepTheCellsAroundThem) {
    // Each range is first row, first column, last row, last column, counted from 0 and inclusive.
    // They must not overlap, because the loops below look for the one range that owns a cell.
    const std::vector<Merge> merges = {
        {0, 0, 0, 3},  // across one row, with a cell right of it
        {1, 0, 6, 0},  // down six rows, while shorter ones beside it end earlier
        {1, 1, 2, 1},
        {3, 1, 4, 2},  // a block
        {5, 1, 5, 2},
        {8, 0, 9, 1},  // starts after a row without any cell
        {11, 0, 14, 0},  // reaches below the last row that has a cell of its own
    };
    const fs::path file = dir_ / "merges.xlsx";
    std::string error;
    ASSERT_TRUE(WriteXlsx(file.string(), "S", [&](XlsxSheet& sheet) {
        XlsxStyle label;
        label.fill = Fill::LightGreen;
        const auto l = sheet.AddStyle(label), plain = sheet.AddStyle({});
        // Rows go strictly downwards, as the writer needs. Rows 7 and 10 get no call at all, so a
        // range that ended earlier has to be completed although the next row is missing.
        for (uint32_t row = 0; row <= 11; ++row) {
            if (row == 7 || row == 10) continue;
            for (uint32_t column = 0; column < 5; ++column) {
                const Merge* owner = nullptr;
                for (const Merge& m : merges)
                    if (int(row) >= m[0] && int(row) <= m[2] && int(column) >= m[1] && int(column) <= m[3]) owner = &m;
                if (!owner) {
                    // The value tells the cell's place: row 4, column 3 holds 43. With fewer than
                    // ten columns no two cells share a number, so a shifted cell would show.
                    sheet.SetNumber(row, column, row * 10 + column, plain);
                } else if (owner->at(0) == int(row) && owner->at(1) == int(column)) {
                    // Called once per range, at its top left cell, with the range's last row and
                    // column. The other cells of the range get styled blanks when the loop comes
                    // to them.
                    sheet.MergeText(row, column, owner->at(2), owner->at(3), W("Группа ") + std::to_string(row), l);
                } else {
                    sheet.SetBlank(row, column, l);
                }
            }
        }
    }, error)) << error;

    const test::ReadBook book = Read(file);
    ASSERT_EQ(book.sheets.size(), 1u);
    const test::ReadSheet& sheet = book.sheets[0];
    std::vector<Merge> read = sheet.merges;
    // Both lists are sorted because the order in which the reader reports ranges is not part of
    // the test.
    std::sort(read.begin(), read.end());
    std::vector<Merge> want = merges;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(read, want);
    for (int row = 0; row <= 11; ++row) {
        if (row == 7 || row == 10) continue;
        for (int column = 0; column < 5; ++column) {
            SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
            const Merge* owner = nullptr;
            for (const Merge& m : merges)
                if (row >= m[0] && row <= m[2] && column >= m[1] && column <= m[3]) owner = &m;
            const auto it = sheet.cells.find({row, column});
            // Only cells outside the ranges and the first cell of each range are checked; the
            // covered ones are passed over.
            if (!owner) {
                ASSERT_NE(it, sheet.cells.end());
                EXPECT_EQ(it->second.type, test::kNumber);
                EXPECT_EQ(std::stod(it->second.value), row * 10 + column);
            } else if (owner->at(0) == row && owner->at(1) == column) {
                ASSERT_NE(it, sheet.cells.end());
                EXPECT_EQ(it->second.value, "Группа " + std::to_string(row));
                // LightGreen as its RGB value.
                EXPECT_EQ(it->second.fill, 0xCCFFCC);
            }
        }
    }
}

// Limits are counts while cells are counted from 0, so the last valid row is kXlsxMaxRows - 1 and
// kXlsxMaxRows itself is the first one refused.
TEST_F(XlsxTest, TheSheetsLimits) {
    struct Case {
        const char* what;
        uint32_t row, column;
        bool written;
    } cases[] = {
        {"the last row", kXlsxMaxRows - 1, 0, true},
        {"the last column", 0, kXlsxMaxColumns - 1, true},
        {"a row beyond the last", kXlsxMaxRows, 0, false},
        {"a column beyond the last", 0, kXlsxMaxColumns, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir_ / "limits.xlsx";
        // The cases share one file name; without this, a workbook from an earlier case would make
        // the exists check below wrong for a refused one.
        fs::remove(file);
        std::string error;
        const bool written = WriteXlsx(file.string(), "S", [&](XlsxSheet& sheet) {
            // A valid cell comes first, so a refusal has to undo a write that has already begun.
            sheet.SetNumber(0, 0, 1, sheet.AddStyle({}));
            sheet.SetNumber(c.row, c.column, 2, sheet.AddStyle({}));
        }, error);
        EXPECT_EQ(written, c.written) << error;
        EXPECT_EQ(fs::exists(file), c.written);
        if (!c.written) {
            EXPECT_TRUE(Contains(error, "1048576 строк и 16384 столбцов")) << error;
        }
        EXPECT_EQ(test::OtherEntries(dir_, {"limits.xlsx"}), std::vector<std::string>{});
    }
    // A range down to the sheet's last row has no row after it to wait for.
    const fs::path file = dir_ / "limits.xlsx";
    std::string error;
    EXPECT_TRUE(WriteXlsx(file.string(), "S", [](XlsxSheet& sheet) {
        sheet.MergeText(kXlsxMaxRows - 2, 0, kXlsxMaxRows - 1, 1, "end", sheet.AddStyle({}));
    }, error)) << error;
    // Here the first row is valid and only the range's end lies outside. The message counts from
    // 1, so row index 1048576 is named as 1048577.
    EXPECT_FALSE(WriteXlsx(file.string(), "S", [](XlsxSheet& sheet) {
        sheet.MergeText(0, 0, kXlsxMaxRows, 1, "too far", sheet.AddStyle({}));
    }, error));
    EXPECT_TRUE(Contains(error, "строка 1048577")) << error;
}

TEST_F(XlsxTest, ACellAboveTheRowsWrittenFailsTheWholeWrite) {
    const fs::path target = Existing("report.xlsx");
    std::string error;
    EXPECT_FALSE(WriteXlsx(target.string(), "S", [](XlsxSheet& sheet) {
        const auto plain = sheet.AddStyle({});
        sheet.SetNumber(3, 0, 1, plain);
        sheet.SetNumber(3, 1, 2, plain);  // the same row goes on
        // Row 2 comes after row 3 and must fail the write. The message counts from 1, which makes
        // this cell row 3, column 6. The cell after it is in order again, but must not turn the
        // result back into a success.
        sheet.SetNumber(2, 5, 3, plain);
        sheet.SetNumber(4, 0, 4, plain);
    }, error));
    EXPECT_TRUE(Contains(error, "строка 3, столбец 6")) << error;
    EXPECT_EQ(test::Slurp(target), kOldContent);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xlsx"}), std::vector<std::string>{});
}

TEST_F(XlsxTest, AFillThatThrowsLeavesTheOldFileAndNoTemporaryOne) {
    const fs::path target = Existing("report.xlsx");
    std::string error;
    // The caller's exception has to pass through WriteXlsx with its type kept, not become a false
    // result, and the unfinished file must still be cleared away.
    EXPECT_THROW(WriteXlsx(target.string(), "S", [](XlsxSheet& sheet) {
        sheet.SetNumber(0, 0, 1, sheet.AddStyle({}));
        throw std::runtime_error("out of memory");
    }, error), std::runtime_error);
    EXPECT_EQ(test::Slurp(target), kOldContent);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xlsx"}), std::vector<std::string>{});
}

TEST_F(XlsxTest, ReplacesAnExistingFileOnlyWithACompleteOne) {
    auto fill = [](XlsxSheet& sheet) {
        const auto plain = sheet.AddStyle({});
        for (uint32_t row = 0; row < 70000; ++row) sheet.SetNumber(row, 0, row + 0.5, plain);  // past the .xls rows
    };
    const fs::path target = Existing("report.xlsx");
    std::string error;
#ifndef _WIN32
    // A write failing part-way (the disk fills, here: a file size limit, which Windows lacks) keeps the old file.
    EXPECT_FALSE(test::WithFileSizeLimit(64 * 1024, [&] { return WriteXlsx(target.string(), "S", fill, error); }));
    EXPECT_TRUE(Contains(error, "прежний файл не тронут")) << error;
    EXPECT_EQ(test::Slurp(target), kOldContent);
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xlsx"}), std::vector<std::string>{});
#endif

    // Without the limit the whole sheet replaces it.
    ASSERT_TRUE(WriteXlsx(target.string(), "S", fill, error)) << error;
    const test::ReadBook book = Read(target);
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].rows, 70000);
    EXPECT_EQ(book.sheets[0].cells.at({69999, 0}).value, "69999.5");
    // The two extra names are what Read has just left in the folder.
    EXPECT_EQ(test::OtherEntries(dir_, {"report.xlsx", "openpyxl_out.tsv", "openpyxl_err.txt"}),
              std::vector<std::string>{});

    // Targets that cannot take a file.
    fs::create_directories(dir_ / "folder.xlsx");
    // Deduction turns both messages into const char*, so the pairs have one type, which a braced
    // list in a range-for needs.
    for (const auto& [where, message] : {std::pair{dir_ / "folder.xlsx", "это папка"},
                                         std::pair{dir_ / "missing" / "r.xlsx", "папка не найдена"}}) {
        SCOPED_TRACE(where.string());
        EXPECT_FALSE(WriteXlsx(where.string(), "S", fill, error));
        EXPECT_TRUE(Contains(error, message)) << error;
    }
}

// The check after the write tells a whole workbook from a damaged or cut one.
TEST_F(XlsxTest, TheCheckOfAWrittenFileFindsItsDamage) {
    const fs::path file = dir_ / "whole.xlsx";
    std::string error;
    ASSERT_TRUE(WriteXlsx(file.string(), "S", [](XlsxSheet& sheet) {
        const auto plain = sheet.AddStyle({});
        // Enough differing rows to give the sheet a compressed stream that reaches well past the
        // byte changed below.
        for (uint32_t row = 0; row < 3000; ++row) sheet.SetText(row, 0, W("Строка ") + std::to_string(row), plain);
    }, error)) << error;
    const std::string whole = test::Slurp(file);
    std::string reason;
    // The intact file has to pass first; otherwise a check that refuses everything would satisfy
    // all the cases below.
    ASSERT_TRUE(CheckXlsxFile(file, reason)) << reason;

    // The sheet's data: its compressed bytes follow the local header that names it.
    const size_t sheet = whole.find("xl/worksheets/sheet1.xml");
    ASSERT_NE(sheet, std::string::npos);
    struct Case {
        const char* what;
        // Takes its own copy of the bytes, so each case starts from the undamaged workbook.
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"cut before its directory", [](std::string b) { return b.substr(0, b.size() * 2 / 3); }},
        {"cut inside its directory", [](std::string b) { return b.substr(0, b.size() - 30); }},
        {"no bytes at all", [](std::string) { return std::string(); }},
        {"a changed byte in the sheet", [&](std::string b) {
             // 200 bytes on from the start of the 24-character name lies inside the compressed
             // data. XOR with a nonzero value is sure to change the byte, while the file's size
             // and directory stay right, so only reading the data can reveal it.
             b[sheet + 200] = static_cast<char>(b[sheet + 200] ^ 0x5A);
             return b;
         }},
        {"not a zip file", [](std::string b) { return std::string(b.size(), 'x'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path damaged = dir_ / "damaged.xlsx";
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.damage(whole);
        // Emptied so that a reason left by the previous case cannot pass for this one's.
        reason.clear();
        EXPECT_FALSE(CheckXlsxFile(damaged, reason));
        EXPECT_FALSE(reason.empty());
    }
}

}  // namespace
}  // namespace kv::xls
