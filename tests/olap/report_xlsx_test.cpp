// The report table written as an .xlsx workbook and read back with openpyxl, cell by cell; the sheet's
// limits; the name rule of the console's --report.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "olap/engine_fields.h"
#include "olap/pivot.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "olap/report_xlsx.h"
#include "olap/report_workbook.h"
#include "store/error.h"
#include "store/text1251.h"
#include "store/regional.h"
#include "xls/openpyxl_reader.h"
#include "xls/xlrd_reader.h"

namespace kv::olap {
namespace {

namespace fs = std::filesystem;

// Rows region > city, columns year > quarter, data revenue and a count; the margin-like third field is
// a text that a handler writes.
struct XlsxReport : ::testing::Test {
    TMemData md;
    std::unique_ptr<PivotEngine> engine;
    fs::path dir;

    void SetUp() override {
        // The process id and the test's name keep runs in parallel processes out of one another's
        // files.
        dir = fs::temp_directory_path() / ("kv_report_xlsx_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run under the same name may have left, so a test that checks for
        // a missing file starts from an empty directory.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const int region = md.AddField("R", FieldType::String, 20), city = md.AddField("C", FieldType::String, 20);
        const int year = md.AddField("Y", FieldType::String, 4), quarter = md.AddField("Q", FieldType::String, 4);
        const int sum = md.AddField("S", FieldType::Float);
        md.Open();
        struct Row {
            const char *region, *city, *year, *quarter;
            double sum;
        } rows[] = {
            {"Центр", "Москва", "2023", "I", 1500.25},  {"Центр", "Тверь", "2023", "II", 310},
            {"Центр", "Москва", "2024", "I", 99.5},     {"Юг", "Ростов", "2024", "III", 7000},
            {"Юг", "Краснодар", "2023", "I", -12.75},   {"Юг", "Ростов", "2023", "I", 1},
        };
        for (const Row& row : rows) {
            md.Append();
            md.SetField(region, Value::Text(W(row.region)));
            md.SetField(city, Value::Text(W(row.city)));
            md.SetField(year, Value::Text(row.year));
            md.SetField(quarter, Value::Text(row.quarter));
            md.SetField(sum, Value::Float(row.sum));
        }
        engine = std::make_unique<PivotEngine>(md);
        auto add = [&](const char* name, int dataField, Area area, Summary summary = Summary::Sum) {
            return test::AddField(*engine, name, dataField, area, summary);
        };
        add("Регион", region, Area::Row);
        add("Город", city, Area::Row);
        add("Год", year, Area::Column);
        add("Квартал", quarter, Area::Column);
        add("Сумма", sum, Area::Data);
        add("Строк", kRecIdField, Area::Data, Summary::Count);
        // Bound to no data column: the handler below supplies its text, blank on the grand-total
        // row and "12,5%" elsewhere. The field is not marked as percentages, so the cells stay
        // texts.
        const int share = add("Доля", kUnboundField, Area::Data);
        engine->SetDisplayText(share, [](const DisplayTextArgs& a, std::string& text) {
            text = a.rowNode == 0 ? std::string() : "12,5%";
        });
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(XlsxReport, TheWorkbookHoldsEveryCellOfTheTable) {
    if (!xls::test::OpenpyxlAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no openpyxl";
    const PivotResult& r = engine->Result();
    // Children are in display order, so index 1 is the second region. The collapse matters to the
    // first pass of the loop; the second asks for the expanded table and must show both cities
    // again.
    engine->SetExpanded(Axis::Rows, r.Children(Axis::Rows, 0)[1], false);  // Юг collapsed
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "as shown");
        const ReportTable table = BuildReport(engine->Result(), expanded);
        const fs::path file = dir / "report.xlsx";
        WriteReportXlsx(table, file.string());
        const auto book = xls::test::ReadWithOpenpyxl(file, dir);
        ASSERT_EQ(book.failure, "");
        ASSERT_EQ(book.sheets.size(), 1u);
        EXPECT_EQ(book.sheets[0].name, "OLAP-отчет");
        // Comparing with an empty list makes a failure print the differences found. The header
        // fill is an RGB value here because this reader reports colours that way.
        EXPECT_EQ(test::CompareWithSheet(table, book.sheets[0], 0xC0C0C0), std::vector<std::string>{});
        // the handler's texts stand right-aligned among the numbers
        const auto& margin = book.sheets[0].cells.at({table.headerRows, table.headerCols + 2});
        EXPECT_EQ(margin.value, "12,5%");
        EXPECT_EQ(margin.halign, 3);
    }
}

// Shares and differences are written as the numbers the grid shows, with their percent format; the
// warning colour and the thresholds' fills go with them, in an .xlsx and an .xls workbook alike.
TEST_F(XlsxReport, WhatTheGridShowsIsWhatBothWorkbooksHold) {
    if (!xls::test::OpenpyxlAvailable() || !xls::test::XlrdAvailable()) GTEST_SKIP() << "no openpyxl or xlrd";
    const int sum = engine->FieldIndex("Сумма"), rows = engine->FieldIndex("Строк"), year = engine->FieldIndex("Год");
    engine->SetShowAs(sum, ShowAs::PercentOfParentRow);
    // Two rules with different fills, so the workbooks must carry both colours; the warning for
    // negatives set next is a font colour and can fall on the same cell.
    engine->SetThresholds(sum, {{ThresholdOp::GreaterOrEqual, 90, 0xCCFFCC}, {ThresholdOp::Less, 0, 0xFF99CC}});
    engine->SetWarnNegative(sum, true);
    engine->SetShowAs(rows, ShowAs::Difference, year);
    engine->SetWarnNegative(rows, true);
    const PivotResult& r = engine->Result();
    // Built once, after the settings, and given to both writers, so the two workbooks are measured
    // against the same cells.
    const ReportTable table = BuildReport(r, true);
    // every data cell as the grid shows it
    size_t percents = 0, filled = 0, warnings = 0;
    for (int y = table.headerRows; y < table.rows; ++y)
        for (int x = table.headerCols; x < table.cols; ++x) {
            const ReportCell& c = table.at(y, x);
            if (c.kind != ReportCell::Kind::Number) continue;
            if (c.pattern == "0.00%") {
                ++percents;
                // The cell holds a fraction and shows it times 100 with two decimals: 0.25 has to
                // read "25,00%".
                EXPECT_EQ(U(c.text), FormatFixed(c.number * 100, 2, ',') + "%");
            }
            filled += c.filled;
            warnings += c.warning;
        }
    // Lower bounds make sure the layout really produced shares, fills and warnings; without them
    // the comparisons below could pass with none present.
    EXPECT_GT(percents, 5u);
    EXPECT_GT(filled, 2u);
    EXPECT_GT(warnings, 0u);
    // The last header row carries the data captions, and these name the way the values are shown,
    // with the field a difference runs along.
    EXPECT_EQ(U(table.at(table.headerRows - 1, table.headerCols).text), "Сумма, % род. строки");
    EXPECT_EQ(U(table.at(table.headerRows - 1, table.headerCols + 1).text), "Строк, разница с пред. (Год)");

    const fs::path xlsx = dir / "report.xlsx";
    WriteReportXlsx(table, xlsx.string());
    const auto read = xls::test::ReadWithOpenpyxl(xlsx, dir);
    ASSERT_EQ(read.failure, "");
    EXPECT_EQ(test::CompareWithSheet(table, read.sheets.at(0), 0xC0C0C0), std::vector<std::string>{});
    const fs::path xls = dir / "report.xls";
    WriteReportXls(table, xls.string());
    // The local variable named xls does not get in the way: a name before :: is looked up among
    // namespaces and types, not variables.
    const auto old = xls::test::ReadWithXlrd(xls, dir);
    ASSERT_EQ(old.failure, "");
    // This reader gives fills as palette indexes, hence the header's index in place of an RGB
    // value and the final true.
    EXPECT_EQ(test::CompareWithSheet(table, old.sheets.at(0), static_cast<int>(xls::Fill::LightGreen), true),
              std::vector<std::string>{});
}

TEST_F(XlsxReport, ColumnWidthsAreTheGivenOnesOrFitTheTexts) {
    if (!xls::test::OpenpyxlAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no openpyxl";
    const ReportTable table = BuildReport(engine->Result(), true);
    const fs::path file = dir / "widths.xlsx";
    // Widths are given for the first two columns alone; the rest are left to the writer to fit.
    WriteReportXlsx(table, file.string(), {30, 12.5});
    const auto book = xls::test::ReadWithOpenpyxl(file, dir);
    ASSERT_EQ(book.failure, "");
    const auto& widths = book.sheets.at(0).widths;
    // The reader returns widths in 1/256 of a character, so 30 characters come back near 7680. One
    // character of tolerance allows for the padding and rounding of the file format.
    EXPECT_NEAR(widths.at(0) / 256.0, 30, 1);
    EXPECT_NEAR(widths.at(1) / 256.0, 12.5, 1);
    // the others take their widest text of a column alone, at least eight characters
    for (int c = 2; c < table.cols; ++c) {
        size_t widest = 8;
        // A caption merged over several columns does not widen the one it starts in, so it is left
        // out. The texts are single-byte, so size() counts characters.
        for (int r = 0; r < table.rows; ++r)
            if (!table.at(r, c).covered && table.at(r, c).colSpan == 1) widest = std::max(widest, table.at(r, c).text.size());
        EXPECT_GE(widths.at(c) / 256.0, static_cast<double>(widest)) << "column " << c;
    }
}

TEST_F(XlsxReport, AReportBeyondTheSheetIsRefusedAndNothingIsWritten) {
    struct Case {
        // One row past 1048576 and one column past 16384, each with the other size well within the
        // limit.
        int rows, cols;
    } cases[] = {{1048577, 3}, {10, 16385}};
    for (const Case& c : cases) {
        // No cells are filled in, so the writer has to refuse by size before it reads one.
        ReportTable table;  // only its size is looked at before anything is written
        table.rows = c.rows;
        table.cols = c.cols;
        const fs::path file = dir / "big.xlsx";
        try {
            WriteReportXlsx(table, file.string());
            // Reached if the writer returns without throwing. An exception of another type is not
            // caught here and fails the test too.
            ADD_FAILURE() << "written";
        } catch (const RunError& e) {
            EXPECT_NE(U(e.text).find("вмещает не больше 1048576 строк и 16384 столбцов"), std::string::npos) << U(e.text);
        }
        // The refusal must come before the file is opened, or an empty one would be left behind.
        EXPECT_FALSE(fs::exists(file));
    }
}

// The name has to end in ".xlsx", in any letter case. A bare ".xlsx" counts, while "xlsx" without
// its dot, an inner ".xlsx" before ".txt" and a trailing slash do not.
TEST(XlsxName, OnlyTheXlsxExtensionAsksForAnXlsxWorkbook) {
    struct Case {
        const char* name;
        bool xlsx;
    } cases[] = {
        {"report.xlsx", true}, {"REPORT.XLSX", true}, {"/tmp/a.b/Отчет.Xlsx", true}, {".xlsx", true},
        {"report.xls", false}, {"report", false},    {"report.xlsx.txt", false},   {"xlsx", false},
        {"/tmp/report.xlsx/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsXlsxName(W(c.name)), c.xlsx) << c.name;
}

}  // namespace
}  // namespace kv::olap
