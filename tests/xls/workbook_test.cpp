// Workbooks written by kv::xls and read back by a real reader of .xls files (Debian's python3-xlrd),
// cell by cell, with their formats, fonts, merges, widths and frozen panes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "store/text1251.h"
#include "support.h"
#include "xls/workbook.h"
#include "xlrd_reader.h"

namespace kv::xls {
namespace {

using test::ReadBook;
using test::ReadCell;

// Takes each test through a round trip: the test fills a Workbook, SaveAndRead writes it under
// dir_ and has xlrd read it, and the test compares the returned ReadBook with what it put in.
// ReadBook also carries figures about the raw records, so the layout is checked along with the
// cells.
class XlrdTest : public test::ScratchTest {
protected:
    // The base class goes first because it sets dir_, and googletest runs TearDown even for a test
    // skipped here, which then clears that folder.
    void SetUp() override {
        ScratchTest::SetUp();
        if (!test::XlrdAvailable())
            GTEST_SKIP() << "Debian's python3-xlrd is not installed (/usr/bin/python3 -c 'import xlrd' fails); "
                            "install it with apt-get install python3-xlrd to check workbooks with a real reader";
    }

    // Saves the workbook, reads it back and checks what every file must satisfy.
    ReadBook SaveAndRead(const Workbook& book, const std::string& name = "book.xls") {
        // The checks below are EXPECT, so a ReadBook comes back even after a failed save, perhaps
        // without sheets. That is why the callers ASSERT on sheets.size() before they take
        // sheets[0].
        const auto path = dir_ / name;
        std::string error;
        EXPECT_TRUE(book.Save(path.string(), error)) << error;
        ReadBook read = test::ReadWithXlrd(path, dir_);
        EXPECT_EQ(read.failure, "");
        EXPECT_TRUE(read.warnings.empty()) << "xlrd: " << (read.warnings.empty() ? "" : read.warnings[0]);
        EXPECT_LE(read.longestRecord, 8224);
        // ReadBook starts extsstBad at -1, so expecting 0 also fails when the reader reported
        // nothing about the EXTSST record.
        EXPECT_EQ(read.extsstBad, 0);
        for (int ok : read.sheetOffsetsOk) EXPECT_EQ(ok, 1) << "a BOUNDSHEET offset misses its sheet's BOF";
        // The loop above passes on an empty list, so the count makes sure that there was one
        // offset per sheet.
        EXPECT_EQ(read.sheetOffsetsOk.size(), book.SheetCount());
        return read;
    }
};

// Python's repr gives the shortest digits that read back as the same double, so strtod recovers
// the value bit for bit. Text that is no number gives 0.
double Number(const ReadCell& cell) { return std::strtod(cell.value.c_str(), nullptr); }

// Compares the bits because == calls 0.0 and -0.0 equal, and the -0.0 case below must keep its
// sign.
bool SameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One table drives both the loop that writes the cells and the loop that checks them. A case
// outside the present rows and columns also changes the extent expected below.
TEST_F(XlrdTest, CellsFormatsFontsAndAlignmentsReadBack) {
    // A number cell cannot show NaN or infinity, so these values must come back as error cells
    // while keeping their number format.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CellStyle header{.bold = true, .align = Align::Center, .valign = VAlign::Center, .fill = Fill::Grey25};
    const CellStyle money{.format = NumberFormat::TwoDecimals};
    const CellStyle whole{.format = NumberFormat::Integer, .align = Align::Right};
    const CellStyle total{.format = NumberFormat::TwoDecimals, .bold = true};
    // A non-null text goes to SetText, even an empty one, and nullptr sends number to SetNumber.
    // type and format are stated by hand, whereas the expected looks are taken from style.
    struct Case {
        uint32_t row, column;
        const char* text;  // UTF-8; nullptr for a number
        double number;
        CellStyle style;
        int type;            // what xlrd must see
        const char* format;  // and its number format
    } cases[] = {
        {0, 0, "Номенклатура", 0, header, test::kText, "General"},
        {1, 0, "Сумма, руб.", 0, {.align = Align::Left, .valign = VAlign::Top}, test::kText, "General"},
        {1, 1, "Цена «опт» № 5 — ёЁ", 0, {}, test::kText, "General"},
        {1, 2, "Latin only", 0, {}, test::kText, "General"},
        {1, 3, "", 0, {}, test::kText, "General"},
        {1, 4, "tab\there\nline \\ end", 0, {}, test::kText, "General"},
        {1, 5, "« »", 0, {}, test::kText, "General"},  // Latin-1 characters only: stored compressed
        {2, 0, nullptr, 1234.5, money, test::kNumber, "0.00"},
        {2, 1, nullptr, 7, whole, test::kNumber, "0"},
        {2, 2, nullptr, -3, {}, test::kNumber, "General"},
        {2, 3, nullptr, 0.1, money, test::kNumber, "0.00"},  // no exact short form: a NUMBER record
        {2, 4, nullptr, 1e300, {}, test::kNumber, "General"},
        {2, 5, nullptr, -0.0, {}, test::kNumber, "General"},
        {2, 6, nullptr, 536870911, {}, test::kNumber, "General"},   // largest 30-bit integer
        {2, 7, nullptr, 536870912, {}, test::kNumber, "General"},   // one past it
        {2, 8, nullptr, -536870912, {}, test::kNumber, "General"},  // smallest 30-bit integer
        {2, 9, nullptr, 0.5, {}, test::kNumber, "General"},         // short double form
        {2, 10, nullptr, -1234567.891, money, test::kNumber, "0.00"},
        {2, 11, nullptr, 5e-324, {}, test::kNumber, "General"},
        {3, 0, "Итого", 0, {.bold = true}, test::kText, "General"},
        {3, 1, nullptr, 98765.4321, total, test::kNumber, "0.00"},
        {3, 2, nullptr, nan, money, test::kError, "0.00"},  // margin of a zero revenue
        {3, 3, nullptr, inf, {}, test::kError, "General"},
        {3, 4, nullptr, -inf, {}, test::kError, "General"},
        {4, 0, nullptr, 0.189, {.format = NumberFormat::PercentOneDecimal}, test::kNumber, "0.0%"},  // margins
        {4, 1, nullptr, -0.5, {.format = NumberFormat::Percent, .bold = true}, test::kNumber, "0%"},
    };
    Workbook book;
    Sheet& sheet = book.AddSheet(W("Отчёт"));
    for (const auto& c : cases) {
        if (c.text)
            sheet.SetText(c.row, c.column, W(c.text), c.style);
        else
            sheet.SetNumber(c.row, c.column, c.number, c.style);
    }
    // The header spans three columns; the cells under it carry the fill.
    sheet.SetBlank(0, 1, header);
    sheet.SetBlank(0, 2, header);
    sheet.Merge(0, 0, 0, 2);
    sheet.SetBlank(4, 3, {.fill = Fill::PaleBlue});  // a lone blank: BLANK, the run above: MULBLANK
    sheet.SetColumnWidth(0, 30);
    // A width is given in characters and read back in 1/256 of one, so 12.5 must return as 12.5 *
    // 256 = 3200.
    sheet.SetColumnWidth(1, 12.5);
    sheet.SetColumnWidth(2, 12.5);
    sheet.FreezePanes(1, 1);

    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 1u);
    const auto& s = read.sheets[0];
    EXPECT_EQ(s.name, "Отчёт");
    // The extent runs from zero to the last cell used: row 4 makes five rows, and the 5e-324 at
    // (2, 11) makes twelve columns.
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.columns, 12);
    // The three extra cells are the blanks at (0, 1), (0, 2) and (4, 3), which are not in the
    // table.
    EXPECT_EQ(s.cells.size(), std::size(cases) + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE("cell " + std::to_string(c.row) + "," + std::to_string(c.column));
        auto it = s.cells.find({static_cast<int>(c.row), static_cast<int>(c.column)});
        ASSERT_NE(it, s.cells.end());
        const ReadCell& cell = it->second;
        EXPECT_EQ(cell.type, c.type);
        EXPECT_EQ(cell.format, c.format);
        EXPECT_EQ(cell.bold, c.style.bold);
        EXPECT_EQ(cell.halign, static_cast<int>(c.style.align));
        EXPECT_EQ(cell.valign, c.style.valign == VAlign::Bottom ? 2 : c.style.valign == VAlign::Center ? 1 : 0);
        EXPECT_EQ(cell.fill, static_cast<int>(c.style.fill));
        if (c.type == test::kText) {
            EXPECT_EQ(cell.value, c.text);
        } else if (c.type == test::kNumber) {
            EXPECT_TRUE(SameNumber(Number(cell), c.number)) << cell.value;
        } else {
            EXPECT_EQ(cell.value, "36");  // #NUM!
        }
    }
    for (int column : {1, 2}) {
        const ReadCell& blank = s.cells.at({0, column});
        EXPECT_EQ(blank.type, test::kBlank);
        EXPECT_EQ(blank.fill, static_cast<int>(Fill::Grey25));
        EXPECT_TRUE(blank.bold);
    }
    EXPECT_EQ(s.cells.at({4, 3}).type, test::kBlank);
    EXPECT_EQ(s.cells.at({4, 3}).fill, static_cast<int>(Fill::PaleBlue));
    ASSERT_EQ(s.merges.size(), 1u);
    EXPECT_EQ(s.merges[0], (std::array<int, 4>{0, 0, 0, 2}));
    EXPECT_EQ(s.widths.at(0), 30 * 256);
    EXPECT_EQ(s.widths.at(1), 3200);
    EXPECT_EQ(s.widths.at(2), 3200);
    EXPECT_EQ(s.widths.count(3), 0u);
    EXPECT_TRUE(s.frozen);
    EXPECT_EQ(s.frozenRows, 1);
    EXPECT_EQ(s.frozenColumns, 1);
}

// Fills a 10 by 4 block backwards with row * 10 + column, then writes three of its cells again,
// one of them twice. The latest write must win whatever its kind: (5, 2) goes from 52 to a text
// and (9, 3) from 93 to a blank, and the count stays at 40.
TEST_F(XlrdTest, CellsSetOutOfOrderOrTwiceKeepTheLastValue) {
    Workbook book;
    Sheet& sheet = book.AddSheet("Data");
    for (int row = 9; row >= 0; --row)
        for (int column = 3; column >= 0; --column) sheet.SetNumber(row, column, row * 10 + column);
    sheet.SetText(5, 2, W("заменено"));
    sheet.SetText(5, 2, W("последнее"));
    sheet.SetNumber(0, 0, 42.25);
    sheet.SetBlank(9, 3);
    sheet.FreezePanes(2, 0);

    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 1u);
    const auto& s = read.sheets[0];
    EXPECT_EQ(s.rows, 10);
    EXPECT_EQ(s.columns, 4);
    EXPECT_EQ(s.cells.size(), 40u);
    EXPECT_EQ(s.cells.at({5, 2}).value, "последнее");
    EXPECT_EQ(Number(s.cells.at({0, 0})), 42.25);
    EXPECT_EQ(s.cells.at({9, 3}).type, test::kBlank);
    EXPECT_EQ(Number(s.cells.at({7, 1})), 71);
    EXPECT_TRUE(s.frozen);
    EXPECT_EQ(s.frozenRows, 2);
    EXPECT_EQ(s.frozenColumns, 0);
}

// Texts that fill the string table's records exactly, leave too little room for the next header, and
// split a two-byte character run across records; then many ordinary ones.
TEST_F(XlrdTest, StringTableRunsOnInContinueRecords) {
    // The first lengths are worked out for 8224-byte records, 8 bytes of counts at the start of
    // the SST and a 3-byte header per string, stored in the order of first use. Resizing or moving
    // one shifts the boundaries after it.
    std::vector<std::string> texts;  // UTF-8
    // 8 + 3 + 8213 = 8224, so the next string has to open a CONTINUE record.
    texts.push_back(std::string(8213, 'a'));  // fills the SST record to the last byte
    // 3 + 8220 = 8223 of the 8224 bytes.
    texts.push_back(std::string(8220, 'b'));  // leaves one byte: the next header starts a new record
    std::string cyrillic;
    // Cyrillic letters take two bytes each, so 4110 of the 4111 fill 3 + 4110 * 2 = 8223 bytes,
    // and the one byte left cannot hold half a letter.
    for (int i = 0; i < 4111; ++i) cyrillic += (i % 2 ? "ж" : "Я");
    texts.push_back(cyrillic);                // 4110 characters fit, the last one goes on alone
    texts.push_back("xy");
    std::string longest;
    for (uint32_t i = 0; i < kMaxTextLength; ++i) longest += (i % 3 ? "ф" : "q");
    texts.push_back(longest);                 // the longest text a cell may hold, over four records
    texts.push_back("");
    // The running number followed by a space keeps all 3000 texts distinct, while length and
    // character width vary with i, so record ends fall at varied places.
    for (int i = 0; i < 3000; ++i) {
        std::string text = (i % 2 ? "Товар №" : "Item ") + std::to_string(i) + " ";
        text += std::string(static_cast<size_t>(i % 97) * 7, i % 3 ? 'z' : ' ');
        if (i % 5 == 0) text += "ёлка";
        texts.push_back(text);
    }

    Workbook book;
    Sheet& sheet = book.AddSheet(W("Строки"));
    for (size_t i = 0; i < texts.size(); ++i) {
        sheet.SetText(static_cast<uint32_t>(i), 0, W(texts[i]));
        sheet.SetText(static_cast<uint32_t>(i), 1, W(texts[i]));  // the same string twice: one SST entry
    }
    ReadBook read = SaveAndRead(book);
    EXPECT_GT(read.sstContinues, 5);
    // All texts differ, so texts.size(), 3006, is the number of table entries. The bucket size is
    // that count over 128 rounded up, but at least 8: (3006 + 127) / 128 = 24, which gives (3006 +
    // 23) / 24 = 126 buckets.
    EXPECT_EQ(read.extsstPerBucket, std::max<int>(8, (texts.size() + 127) / 128));
    EXPECT_EQ(read.extsstBuckets, static_cast<int>((texts.size() + read.extsstPerBucket - 1) / read.extsstPerBucket));
    ASSERT_EQ(read.sheets.size(), 1u);
    const auto& s = read.sheets[0];
    ASSERT_EQ(s.rows, static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(s.cells.at({static_cast<int>(i), 0}).value, texts[i]) << "row " << i;
        ASSERT_EQ(s.cells.at({static_cast<int>(i), 1}).value, texts[i]) << "row " << i;
    }
}

TEST_F(XlrdTest, SeveralSheetsWithAnEmptyOne) {
    Workbook book;
    // report is still used after two more AddSheet calls, so references to sheets have to stay
    // valid while the book grows.
    Sheet& report = book.AddSheet(W("Отчёт за май"));
    book.AddSheet(W("Пустой"));
    Sheet& data = book.AddSheet("Data (2)");
    report.SetText(0, 0, W("Выручка"), {.bold = true});
    report.SetNumber(0, 1, 100.5, {.format = NumberFormat::TwoDecimals});
    data.SetNumber(3, 2, 1);
    data.Merge(0, 0, 1, 1);
    data.Merge(2, 0, 2, 1);  // touches the first merge without overlapping it

    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 3u);
    EXPECT_EQ(read.sheets[0].name, "Отчёт за май");
    EXPECT_EQ(read.sheets[1].name, "Пустой");
    EXPECT_EQ(read.sheets[2].name, "Data (2)");
    EXPECT_EQ(read.sheets[0].cells.at({0, 0}).value, "Выручка");
    EXPECT_TRUE(read.sheets[0].cells.at({0, 0}).bold);
    EXPECT_EQ(read.sheets[1].rows, 0);
    EXPECT_TRUE(read.sheets[1].cells.empty());
    EXPECT_EQ(read.sheets[2].rows, 4);
    EXPECT_EQ(read.sheets[2].merges.size(), 2u);
    EXPECT_EQ(Number(read.sheets[2].cells.at({3, 2})), 1);
}

TEST_F(XlrdTest, WorkbookWithOnlyAnEmptySheet) {
    Workbook book;
    book.AddSheet("Sheet1");
    std::string bytes, error;
    ASSERT_TRUE(book.Build(bytes, error)) << error;
    // Header, a 4096-byte stream in regular sectors, one directory and one FAT sector.
    EXPECT_EQ(bytes.size(), 512u + 4096 + 512 + 512);
    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 1u);
    EXPECT_EQ(read.sheets[0].rows, 0);
}

TEST_F(XlrdTest, SheetOfAllRowsTheFormatAllows) {
    const char* names[] = {"Москва", "Казань", "Омск", "Тверь", "Sochi"};
    Workbook book;
    Sheet& sheet = book.AddSheet(W("Все строки"));
    // Two cells per row are reserved, yet the test writes one more at the end, so Reserve must act
    // as a hint and not as a limit.
    sheet.Reserve(2 * kMaxRows);
    for (uint32_t row = 0; row < kMaxRows; ++row) {
        sheet.SetNumber(row, 0, row * 0.25, {.format = NumberFormat::TwoDecimals});
        sheet.SetText(row, 1, W(names[row % 5]));
    }
    sheet.SetNumber(kMaxRows - 1, kMaxColumns - 1, -1);  // the last cell of the sheet
    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 1u);
    const auto& s = read.sheets[0];
    EXPECT_EQ(s.rows, static_cast<int>(kMaxRows));
    EXPECT_EQ(s.columns, static_cast<int>(kMaxColumns));
    ASSERT_EQ(s.cells.size(), 2 * kMaxRows + 1);
    for (uint32_t row = 0; row < kMaxRows; ++row) {
        ASSERT_EQ(Number(s.cells.at({static_cast<int>(row), 0})), row * 0.25) << row;
        ASSERT_EQ(s.cells.at({static_cast<int>(row), 1}).value, names[row % 5]) << row;
    }
    EXPECT_EQ(Number(s.cells.at({kMaxRows - 1, kMaxColumns - 1})), -1);
}

// A stream of more than 109 FAT sectors' worth needs DIFAT sectors in the container.
TEST_F(XlrdTest, BigFileWithDifatSectors) {
    // The container's header lists 109 FAT sectors, each mapping 128 sectors of 512 bytes, so
    // DIFAT sectors appear only beyond about 109 * 128 * 512 = 7143424 bytes. The 260 texts have
    // to take more than that.
    Workbook book;
    Sheet& sheet = book.AddSheet("Big");
    std::vector<std::string> texts;
    for (int i = 0; i < 260; ++i) {
        std::string text(kMaxTextLength, static_cast<char>('A' + i % 26));
        // Without the number, texts 26 apart, such as 0 and 26, would be equal and share one table
        // entry, and the file would stay far too small.
        text.replace(0, std::to_string(i).size(), std::to_string(i));
        texts.push_back(text);
        sheet.SetText(i, 0, text);
    }
    std::string bytes, error;
    ASSERT_TRUE(book.Build(bytes, error)) << error;
    uint32_t difatSectors;
    // Bytes 72 to 75 of a compound file's header hold its number of DIFAT sectors in little-endian
    // order. The check proves that the book is big enough to need them.
    std::memcpy(&difatSectors, bytes.data() + 72, 4);
    EXPECT_GT(difatSectors, 0u);
    ReadBook read = SaveAndRead(book);
    ASSERT_EQ(read.sheets.size(), 1u);
    ASSERT_EQ(read.sheets[0].rows, 260);
    for (int i = 0; i < 260; ++i) ASSERT_EQ(read.sheets[0].cells.at({i, 0}).value, texts[i]) << i;
}

}  // namespace
}  // namespace kv::xls
