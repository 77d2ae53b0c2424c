/*
 * Builds small pivots in memory and checks what the report functions make of them: a table of
 * cells, tab-separated copy text, an export file name and the call to a writer. The fixture loads
 * three records, lays an engine over them and keeps the field indexes, so a test can rearrange the
 * layout before it asks for the result. Tests then compare rows as lists of strings and look at
 * single cells for kind, number, pattern, spans and weight. Row and column numbers in the
 * expectations count the header rows and columns too, so a layout change shifts them. Two tests
 * need no engine and feed tables of strings to the parsing and naming functions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "olap/engine_fields.h"
#include "olap/pivot.h"
#include "olap/report.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Rows G1 > K, columns G2, data SR1 and a count.
struct Report : ::testing::Test {
    TMemData md;
    // Declared after md, so it is destroyed before the data set it was built over.
    std::unique_ptr<PivotEngine> engine;
    int g1 = 0, k = 0, g2 = 0, sr1 = 0, cnt = 0;

    void SetUp() override {
        int fG1 = md.AddField("G1", FieldType::String, 10), fK = md.AddField("K", FieldType::String, 10);
        int fG2 = md.AddField("G2", FieldType::String, 10), fSR1 = md.AddField("SR1", FieldType::Float);
        md.Open();
        struct Row {
            const char *g1, *k, *g2;
            // B has no record under Y, and a1 and a2 have one column value each. These gaps give
            // the tests their empty cells.
            double sr1;
        } rows[] = {{"A", "a1", "X", 100}, {"A", "a2", "Y", 200}, {"B", "b1", "X", 50}};
        for (const auto& row : rows) {
            md.Append();
            md.SetField(fG1, Value::Text(row.g1));
            md.SetField(fK, Value::Text(row.k));
            md.SetField(fG2, Value::Text(row.g2));
            md.SetField(fSR1, Value::Float(row.sr1));
        }
        engine = std::make_unique<PivotEngine>(md);
        auto add = [&](const char* name, int dataField, Area area, Summary summary = Summary::Sum) {
            return test::AddField(*engine, name, dataField, area, summary);
        };
        g1 = add("G1", fG1, Area::Row);
        k = add("K", fK, Area::Row);
        g2 = add("G2", fG2, Area::Column);
        sr1 = add("SR1", fSR1, Area::Data);
        // Counts records instead of summing a column, so A under the grand total gives 2 for its
        // two records.
        cnt = add("CNT", kRecIdField, Area::Data, Summary::Count);
    }

    // A cell hidden under a merge prints as "~", which keeps it apart from a cell that is present
    // but empty.
    static std::string show(const ReportCell& c) { return c.covered ? "~" : U(c.text); }
    static std::vector<std::string> row(const ReportTable& t, int y) {
        std::vector<std::string> out;
        for (int x = 0; x < t.cols; ++x) out.push_back(show(t.at(y, x)));
        return out;
    }
};

using Row = std::vector<std::string>;

// Expected body rows are a1, a2, A's total, b1, B's total and the grand total, hence six. The
// columns are X, Y and the grand total, each holding SR1 and CNT, hence three times two.
TEST_F(Report, LaysOutHeadersWithMergesThenTheCellsWithTheirPatterns) {
    ReportTable t = BuildReport(engine->Result(), false);
    ASSERT_EQ(t.headerRows, 2);
    ASSERT_EQ(t.headerCols, 2);
    ASSERT_EQ(t.rows, 2 + 6);
    ASSERT_EQ(t.cols, 2 + 3 * 2);
    const std::vector<Row> expected = {
        {"G2", "~", "X", "~", "Y", "~", "Общий итог", "~"},
        {"G1", "K", "SR1", "CNT", "SR1", "CNT", "SR1", "CNT"},
        {"A", "a1", "100,00", "1", "", "", "100,00", "1"},
        {"~", "a2", "", "", "200,00", "1", "200,00", "1"},
        {"A Итог", "~", "100,00", "1", "200,00", "1", "300,00", "2"},
        {"B", "b1", "50,00", "1", "", "", "50,00", "1"},
        {"B Итог", "~", "50,00", "1", "", "", "50,00", "1"},
        {"Общий итог", "~", "150,00", "2", "200,00", "1", "350,00", "3"},
    };
    for (int y = 0; y < t.rows; ++y) EXPECT_EQ(row(t, y), expected[static_cast<size_t>(y)]) << "row " << y;
    // Merges, kinds and weights.
    EXPECT_EQ(t.at(0, 0).colSpan, 2);
    // X covers its two data captions, SR1 and CNT, in the row below.
    EXPECT_EQ(t.at(0, 2).colSpan, 2);
    // A's caption covers rows 2 and 3, its two K lines; the total in row 4 has a caption of its
    // own that spans both header columns.
    EXPECT_EQ(t.at(2, 0).rowSpan, 2);
    EXPECT_EQ(t.at(4, 0).colSpan, 2);
    EXPECT_TRUE(t.at(4, 0).bold);
    EXPECT_TRUE(t.at(2, 0).header);
    const ReportCell& sum = t.at(2, 2);
    EXPECT_EQ(sum.kind, ReportCell::Kind::Number);
    EXPECT_DOUBLE_EQ(sum.number, 100);
    EXPECT_EQ(sum.pattern, "0.00");
    EXPECT_FALSE(sum.bold);
    EXPECT_EQ(t.at(2, 3).pattern, "0");
    // a1 has no record under Y, so the cell is Empty and not a Number holding 0.
    EXPECT_EQ(t.at(2, 4).kind, ReportCell::Kind::Empty);
    EXPECT_TRUE(t.at(2, 6).bold);  // the grand-total column
    EXPECT_TRUE(t.at(7, 2).bold);
    EXPECT_DOUBLE_EQ(t.at(7, 6).number, 350);
}

TEST_F(Report, ShowsCollapsedGroupsCollapsedUnlessAskedForEverything) {
    const PivotResult& r = engine->Result();
    // Node 0 is the root whose line is the grand total; its first child here is A.
    int a = r.Children(Axis::Rows, 0)[0];
    engine->SetExpanded(Axis::Rows, a, false);
    ReportTable shown = BuildReport(engine->Result(), false);
    // Collapsing A leaves four body lines: A itself, b1, B's total and the grand total.
    ASSERT_EQ(shown.rows, 2 + 4);
    EXPECT_EQ(row(shown, 2), (Row{"A", "~", "100,00", "1", "200,00", "1", "300,00", "2"}));
    // With its K lines hidden, A's caption takes the K column as well, and its sums lose the bold
    // of a total line.
    EXPECT_EQ(shown.at(2, 0).colSpan, 2);
    EXPECT_FALSE(shown.at(2, 2).bold);
    ReportTable full = BuildReport(engine->Result(), true);
    EXPECT_EQ(full.rows, 2 + 6);
    // Expanded, a1 and a2 fill rows 2 and 3, so A's total is back in row 4.
    EXPECT_EQ(row(full, 4)[0], "A Итог");
    // Building the full report leaves the grid as it was.
    EXPECT_EQ(engine->Result().Lines(Axis::Rows).size(), 4u);
}

TEST_F(Report, WithoutColumnFieldsTheDataCaptionsAreTheOnlyHeaderRow) {
    // With G2 and K out of the layout there is one header column and one column group. Row 0 holds
    // the captions, rows 1 and 2 are A and B, and row 3 is the grand total.
    engine->MoveField(g2, Area::Filter, -1);
    engine->MoveField(k, Area::Filter, -1);
    ReportTable t = BuildReport(engine->Result(), false);
    ASSERT_EQ(t.headerRows, 1);
    EXPECT_EQ(row(t, 0), (Row{"G1", "SR1", "CNT"}));
    EXPECT_EQ(row(t, 1), (Row{"A", "300,00", "2"}));
    EXPECT_EQ(row(t, 3), (Row{"Общий итог", "350,00", "3"}));
    // the one column holds the groups' own sums: only the grand total and its caption are bold
    EXPECT_FALSE(t.at(0, 1).bold);
    EXPECT_FALSE(t.at(1, 1).bold);
    EXPECT_TRUE(t.at(3, 1).bold);
}

TEST_F(Report, MarksTextsThatAHandlerReplacedAsTexts) {
    // The handler runs with the text already made and changes it just for the grand-total row, so
    // the cells of the other rows must remain numbers.
    engine->SetDisplayText(sr1, [](const DisplayTextArgs& a, std::string& text) {
        if (a.rowNode == 0) text = "n/a";
    });
    ReportTable t = BuildReport(engine->Result(), false);
    EXPECT_EQ(t.at(2, 2).kind, ReportCell::Kind::Number);
    EXPECT_EQ(t.at(7, 2).kind, ReportCell::Kind::Text);
    EXPECT_EQ(t.at(7, 2).text, "n/a");
}

// A field whose texts are percentages ("*Рентабельность") is written as numbers with a percent pattern,
// so that the workbook can sum and sort them; what the cell shows stays its text.
TEST_F(Report, WritesPercentTextsAsNumbersWithAPercentPattern) {
    // The field names no data column; its texts come entirely from the handler below.
    PivotField margin;
    margin.name = "PCT";
    margin.caption = "PCT";
    margin.area = Area::Data;
    margin.percentText = true;
    // 100 -> "20%", 200 -> "-18,9%", 50 -> "" (no margin), the grand total 350 -> "n/a"
    margin.onDisplayText = [](const DisplayTextArgs& a, std::string& text) {
        // Index 0 is the position among the data fields, which is SR1 because the fixture added it
        // first. Putting another data field ahead of it would change what the handler reads.
        const double revenue = a.result.Value(0, a.rowNode, a.colNode);
        // Comparing doubles with == works because the sums are small whole numbers, which a double
        // holds exactly. A's total of 300 falls through to the empty text.
        text = revenue == 100 ? "20%" : revenue == 200 ? "-18,9%" : revenue == 350 ? "n/a" : "";
    };
    engine->AddField(margin);
    PivotField plain = margin;  // the same texts in a field not marked as percentages stay texts
    plain.name = plain.caption = "TXT";
    plain.percentText = false;
    engine->AddField(plain);
    // Without G2 there is one header row and one column group, so PCT is column 4 and TXT column
    // 5. Body rows run a1, a2, A's total, b1, B's total, grand total, from 1 to 6.
    engine->MoveField(g2, Area::Filter, -1);
    ReportTable t = BuildReport(engine->Result(), false);
    ASSERT_EQ(row(t, 0), (Row{"G1", "K", "SR1", "CNT", "PCT", "TXT"}));
    struct Case {
        int row, col;
        ReportCell::Kind kind;
        double number;
        const char* pattern;
        const char* text;
    } cases[] = {
        {1, 4, ReportCell::Kind::Number, 0.2, "0%", "20%"},        // A / a1
        {2, 4, ReportCell::Kind::Number, -0.189, "0.0%", "-18,9%"},  // A / a2
        {4, 4, ReportCell::Kind::Empty, 0, "", ""},                 // B / b1
        {6, 4, ReportCell::Kind::Text, 0, "", "n/a"},               // the grand total
        {1, 5, ReportCell::Kind::Text, 0, "", "20%"},
        {2, 5, ReportCell::Kind::Text, 0, "", "-18,9%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cell " + std::to_string(c.row) + "," + std::to_string(c.col));
        const ReportCell& cell = t.at(c.row, c.col);
        EXPECT_EQ(cell.kind, c.kind);
        EXPECT_EQ(cell.text, c.text);
        // Number and pattern are compared for numeric cells alone; kind and text are checked in
        // each case.
        if (c.kind != ReportCell::Kind::Number) continue;
        EXPECT_DOUBLE_EQ(cell.number, c.number);
        EXPECT_EQ(cell.pattern, c.pattern);
    }
}

// Accepted texts are an optional minus, digits, an optional comma with digits after it, and a
// closing percent sign. The pattern keeps the count of decimals: "5,25%" gives 0.0525 with
// "0.00%".
TEST(PercentText, ReadsWhatTheMarginShowsAndNothingElse) {
    struct Case {
        const char* text;
        bool read;
        double fraction;
        const char* pattern;
    } cases[] = {
        {"18,9%", true, 0.189, "0.0%"}, {"20%", true, 0.2, "0%"},       {"-50%", true, -0.5, "0%"},
        {"-18,9%", true, -0.189, "0.0%"}, {"100%", true, 1, "0%"},      {"0%", true, 0, "0%"},
        {"5,25%", true, 0.0525, "0.00%"}, {"1234,5%", true, 12.345, "0.0%"},
        {"", false, 0, ""},               {"%", false, 0, ""},          {"-%", false, 0, ""},
        {"18,9", false, 0, ""},           {"18.9%", false, 0, ""},      {"18,%", false, 0, ""},
        {",5%", false, 0, ""},            {"1,2,3%", false, 0, ""},     {"1-2%", false, 0, ""},
        {"--5%", false, 0, ""},           {"1E+20%", false, 0, ""},     {" 5%", false, 0, ""},
    };
    for (const Case& c : cases) {
        double fraction = -99;
        std::string pattern = "unchanged";
        EXPECT_EQ(ReadPercentText(c.text, fraction, pattern), c.read) << c.text;
        // For a refused text just the return value is checked; what happens to the two outputs is
        // left open.
        if (!c.read) continue;
        EXPECT_EQ(fraction, c.fraction) << c.text;  // the double nearest to the decimal fraction
        EXPECT_EQ(pattern, c.pattern) << c.text;
    }
}

TEST_F(Report, CopiesASelectionAsTabSeparatedTextWithItsHeaders) {
    const PivotResult& r = engine->Result();
    // Rows and columns are counted in the body, from 0 and with both ends included: lines a1 and
    // a2, columns X and Y with two data fields each. Merged headers are repeated per column
    // instead of being left blank, and so is A on its second line.
    EXPECT_EQ(CopySelection(r, 0, 1, 0, 3),
              "G2\t\tX\tX\tY\tY\r\n"
              "G1\tK\tSR1\tCNT\tSR1\tCNT\r\n"
              "A\ta1\t100,00\t1\t\t\r\n"
              "A\ta2\t\t\t200,00\t1\r\n");
    EXPECT_EQ(U(CopySelection(r, 5, 99, 4, 4)),
              "G2\t\tОбщий итог\r\n"
              "G1\tK\tSR1\r\n"
              "Общий итог\t\t350,00\r\n");
    // A range whose end lies before its start gives an empty text, without headers, and so does
    // one that starts past the last column, number 5.
    EXPECT_EQ(CopySelection(r, 3, 2, 0, 0), "");
    EXPECT_EQ(CopySelection(r, 0, 0, 6, 9), "");
}

// The last extension alone is replaced, so "a.b.xlsx" keeps "a.b". A dot in a directory name does
// not count, with either kind of slash, and a bare trailing dot is taken as an empty extension.
TEST(ExportName, ReplacesOrAddsTheExtension) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Отчет", "Отчет.xls"},          {"Отчет.txt", "Отчет.xls"},   {"Отчет.xls", "Отчет.xls"},
        {"a.b.xlsx", "a.b.xls"},         {"C:\\d.1\\rep", "C:\\d.1\\rep.xls"}, {"/tmp/x.y/rep", "/tmp/x.y/rep.xls"},
        {"rep.", "rep.xls"},             {"", ".xls"},
    };
    for (const auto& c : cases) EXPECT_EQ(U(ExportFileName(W(c.in), "xls")), c.out) << c.in;
}

TEST_F(Report, ExportHandsTheReportToTheWriterUnderTheExportName) {
    std::string written;
    int rows = 0;
    // The writer is a callback, so the test sees the table and path handed over without producing
    // a workbook. Passing true asks for the expanded report: two header rows and six lines make
    // the 8 below.
    std::string path = ExportPivot("/tmp/rep.txt", engine->Result(), true, "xls",
                                   [&](const ReportTable& t, const std::string& p) {
                                       written = p;
                                       rows = t.rows;
                                   });
    EXPECT_EQ(path, "/tmp/rep.xls");
    EXPECT_EQ(written, path);
    EXPECT_EQ(rows, 8);
}

}  // namespace
}  // namespace kv::olap
