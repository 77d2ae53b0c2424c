// The exported amounts are the cents the grid shows: a sum of single-precision amounts is written as the
// decimal the grid shows, a total as the total shown, in the .xls and the .xlsx workbook alike (both read
// back, as Excel would take them).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "olap/engine_fields.h"
#include "olap/pivot.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "olap/report_xlsx.h"
#include "store/text1251.h"
#include "xls/openpyxl_reader.h"
#include "xls/xlrd_reader.h"

namespace kv::olap {
namespace {

namespace fs = std::filesystem;

// The amounts the records hold, as the fill leaves them: single-precision floats widened to double.
struct Amount {
    const char* group;
    float value;
};
constexpr Amount kAmounts[] = {
    {"A", 78908.46f},                     // 78908.4609375 held, 78908,46 shown
    {"B", 0.1f}, {"B", 0.2f}, {"B", 0.4f},  // 0.7000000104... summed, 0,70 shown
    {"C", -12.345f},                      // a half cent away from two decimals: -12,35 shown
    {"D", 78.90846f},                     // thousands of roubles: 78,91 shown
};

struct Cents : ::testing::Test {
    TMemData md;
    std::unique_ptr<PivotEngine> engine;
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("kv_report_cents_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const int group = md.AddField("G", FieldType::String, 10), sum = md.AddField("S", FieldType::Float);
        md.Open();
        for (const Amount& a : kAmounts) {
            md.Append();
            md.SetField(group, Value::Text(a.group));
            md.SetField(sum, Value::Float(static_cast<double>(a.value)));
        }
        engine = std::make_unique<PivotEngine>(md);
        auto add = [&](const char* name, int dataField, Area area, Summary summary = Summary::Sum) {
            return test::AddField(*engine, name, dataField, area, summary);
        };
        add("G", group, Area::Row);
        add("S", sum, Area::Data);
        add("N", kRecIdField, Area::Data, Summary::Count);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Cents, EveryNumberCellIsTheDecimalItShows) {
    const ReportTable t = BuildReport(engine->Result(), false);
    struct Expected {
        int row;
        double sum;  // the double nearest to what the grid shows
        const char* text;
    } expected[] = {
        {1, 78908.46, "78908,46"}, {2, 0.70, "0,70"}, {3, -12.35, "-12,35"}, {4, 78.91, "78,91"},
        {5, 78975.72, "78975,72"},  // the grand total as the grid shows it, not the sum of the cells written
    };
    ASSERT_EQ(t.rows, 6);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        const ReportCell& cell = t.at(e.row, 1);
        EXPECT_EQ(cell.text, e.text);
        ASSERT_EQ(cell.kind, ReportCell::Kind::Number);
        EXPECT_EQ(cell.number, e.sum);  // exactly: =A1=78908.46 holds in the workbook
        EXPECT_EQ(cell.pattern, "0.00");
    }
    EXPECT_EQ(t.at(5, 2).number, 6);  // the count as it was
}

TEST_F(Cents, BothWorkbooksHoldTheCentsShown) {
    const ReportTable t = BuildReport(engine->Result(), false);
    struct Workbook {
        const char* file;
        bool available;
        void (*write)(const ReportTable&, const std::string&);
        xls::test::ReadBook (*read)(const fs::path&, const fs::path&);
    };
    std::vector<Workbook> books{{"report.xls", xls::test::XlrdAvailable(), &WriteReportXls, &xls::test::ReadWithXlrd}};
#if KV_HAVE_XLSX
    books.push_back({"report.xlsx", xls::test::OpenpyxlAvailable(),
                     [](const ReportTable& table, const std::string& path) { WriteReportXlsx(table, path); },
                     &xls::test::ReadWithOpenpyxl});
#endif
    int read = 0;
    for (const Workbook& book : books) {
        SCOPED_TRACE(book.file);
        if (!book.available) continue;  // no reader here (python3-xlrd, python3-openpyxl; under Wine the Linux build's)
        ++read;
        const fs::path file = dir / book.file;
        book.write(t, file.string());
        const xls::test::ReadBook back = book.read(file, dir);
        ASSERT_EQ(back.failure, "");
        ASSERT_EQ(back.sheets.size(), 1u);
        for (int row = t.headerRows; row < t.rows; ++row) {
            const ReportCell& cell = t.at(row, 1);
            const xls::test::ReadCell& got = back.sheets[0].cells.at({row, 1});
            EXPECT_EQ(got.type, xls::test::kNumber);
            // Python's repr of the double read gives it back exactly
            EXPECT_EQ(std::stod(got.value), cell.number) << "row " << row << ": " << got.value;
            EXPECT_EQ(got.format, "0.00");
        }
    }
    if (read == 0) GTEST_SKIP() << "no workbook reader";
}

TEST(ShownNumber, ReadsWhatTheGridWritesAndNothingElse) {
    struct Case {
        const char* text;
        bool read;
        double value;
    } cases[] = {
        {"78908,46", true, 78908.46}, {"-0,01", true, -0.01}, {"12", true, 12}, {"0,00", true, 0},
        {"", false, 0},           {"-", false, 0},          {"1,", false, 0}, {",5", false, 0},
        {"1,2,3", false, 0},      {"1 234,56", false, 0},   {"--1", false, 0}, {"18,9%", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(ReadShownNumber(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace kv::olap
