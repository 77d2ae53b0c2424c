#pragma once
// The pivot report as a plain 2-D table of cells, for the Excel export and the clipboard: header cells
// with their merges, then one row per row line and one column per (column line, data field).
//
// Layout of a ReportTable with n row fields, m column fields and D data fields:
//   rows 0..m-1, left block: the column fields' captions (merged across the left block);
//   rows 0..m-1, right part: the column values by level; a group's value spans its members' columns,
//     "<value> Итог" and "Общий итог" span down to row m-1;
//   row m: the row fields' captions, then each data field's caption under every column line;
//   rows m+1..: per row line its labels in columns 0..n-1 (a group's value merged down over its members,
//     a total's label merged across the remaining levels), then the data cells.
// Texts are Windows-1251.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "olap/pivot.h"
#include "olap/report_format.h"

namespace kv::olap {

struct ReportCell {
    enum class Kind { Empty, Text, Number };
    Kind kind = Kind::Empty;
    std::string text;     // Text: the text; Number: the value as shown ("1234,56", "18,9%")
    double number = 0;    // Number: the value shown (a percentage as a fraction: "18,9%" is 0.189)
    std::string pattern;  // Number: "0.00" or "0"; a percentage "0%", "0.0%" or "0.00%", as many decimals as shown
    bool bold = false;    // a total, a grand total, or their labels
    bool header = false;  // a caption or a row/column value label
    int rowSpan = 1;      // on the first cell of a merged range: its height
    int colSpan = 1;      // on the first cell of a merged range: its width
    bool covered = false; // inside a merged range but not its first cell: shows nothing
    bool warning = false; // a data cell in the warning colour (a negative margin or profit)
    bool filled = false;  // a data cell filled by a threshold of its field
    uint32_t fill = 0;    // that fill, 0xRRGGBB
};

struct ReportTable {
    int rows = 0;        // all rows, headers included
    int cols = 0;        // all columns, row labels included
    int headerRows = 0;  // rows above the first data row (m + 1)
    int headerCols = 0;  // columns left of the first data column (n, at least 1)
    std::vector<ReportCell> cells;  // row-major, rows * cols

    ReportCell& at(int row, int col) { return cells[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)]; }
    const ReportCell& at(int row, int col) const {
        return cells[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)];
    }
};

// The report of a result as shown (collapsed groups stay collapsed) or with every group expanded. The
// display-text handlers run for every data cell, field by field in data-area order. A cell shows what the
// grid shows as a Number: its summary, share, difference or running total, a share as a fraction with a
// percent pattern, an amount or a count as the number its text shows (WrittenNumber), so that amounts and
// totals are the cents the grid shows; a percentage text of a percentText field becomes a Number with a
// percent pattern; any other text a handler made stays a Text. The data captions name the kind shown and
// the comparison's parts; the cells carry the warning colour and the thresholds' fills as the grid draws
// them.
ReportTable BuildReport(const PivotResult& result, bool expanded);

// Ctrl+C: tab-separated text (lines end with "\r\n") of the data cells in rows firstRow..lastRow of
// result.Lines(Axis::Rows) and data columns firstCol..lastCol (data column = column line index * data
// field count + data position), both inclusive, with their column header lines above and their row labels
// on the left. Every header line and row repeats the labels of the groups it belongs to. Out-of-range
// bounds are clipped; an empty selection gives an empty text.
std::string CopySelection(const PivotResult& result, int firstRow, int lastRow, int firstCol, int lastCol);

// The export of DBGrid to an Excel file. The Excel writer (xls/) supplies the ReportWriter.
//
// The name written: fileName with its extension (from the last "." after the last "\\", "/" or ":")
// replaced by "." + extension, or with it added when there is none: "Отчет" and "Отчет.txt" give "Отчет.xls".
std::string ExportFileName(std::string_view fileName, std::string_view extension);
// Writes a report table under a path; throws on failure.
using ReportWriter = std::function<void(const ReportTable& table, const std::string& path)>;
// Builds the report of result (every group expanded, or as shown) and has writer write it under
// ExportFileName(fileName, extension). Returns the path written.
std::string ExportPivot(const std::string& fileName, const PivotResult& result, bool expanded,
                        std::string_view extension, const ReportWriter& writer);

}  // namespace kv::olap
