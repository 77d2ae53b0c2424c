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
#include "olap/report_xlsx.h"
#include "olap/report_workbook.h"
#include "store/error.h"
#include "store/text1251.h"
#include "xls/openpyxl_reader.h"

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
        dir = fs::temp_directory_path() / ("kv_report_xlsx_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
        EXPECT_EQ(test::CompareWithSheet(table, book.sheets[0], 0xC0C0C0), std::vector<std::string>{});
        // the handler's texts stand right-aligned among the numbers
        const auto& margin = book.sheets[0].cells.at({table.headerRows, table.headerCols + 2});
        EXPECT_EQ(margin.value, "12,5%");
        EXPECT_EQ(margin.halign, 3);
    }
}

TEST_F(XlsxReport, ColumnWidthsAreTheGivenOnesOrFitTheTexts) {
    if (!xls::test::OpenpyxlAvailable()) GTEST_SKIP() << "/usr/bin/python3 has no openpyxl";
    const ReportTable table = BuildReport(engine->Result(), true);
    const fs::path file = dir / "widths.xlsx";
    WriteReportXlsx(table, file.string(), {30, 12.5});
    const auto book = xls::test::ReadWithOpenpyxl(file, dir);
    ASSERT_EQ(book.failure, "");
    const auto& widths = book.sheets.at(0).widths;
    EXPECT_NEAR(widths.at(0) / 256.0, 30, 1);
    EXPECT_NEAR(widths.at(1) / 256.0, 12.5, 1);
    // the others take their widest text of a column alone, at least eight characters
    for (int c = 2; c < table.cols; ++c) {
        size_t widest = 8;
        for (int r = 0; r < table.rows; ++r)
            if (!table.at(r, c).covered && table.at(r, c).colSpan == 1) widest = std::max(widest, table.at(r, c).text.size());
        EXPECT_GE(widths.at(c) / 256.0, static_cast<double>(widest)) << "column " << c;
    }
}

TEST_F(XlsxReport, AReportBeyondTheSheetIsRefusedAndNothingIsWritten) {
    struct Case {
        int rows, cols;
    } cases[] = {{1048577, 3}, {10, 16385}};
    for (const Case& c : cases) {
        ReportTable table;  // only its size is looked at before anything is written
        table.rows = c.rows;
        table.cols = c.cols;
        const fs::path file = dir / "big.xlsx";
        try {
            WriteReportXlsx(table, file.string());
            ADD_FAILURE() << "written";
        } catch (const RunError& e) {
            EXPECT_NE(U(e.text).find("вмещает не больше 1048576 строк и 16384 столбцов"), std::string::npos) << U(e.text);
        }
        EXPECT_FALSE(fs::exists(file));
    }
}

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
