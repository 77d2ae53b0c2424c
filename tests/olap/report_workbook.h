#pragma once
// Compares a report table with the sheet a workbook reader found, cell by cell: texts, numbers with their
// formats, bold totals, shaded headers, the merged ranges and the frozen headers. Used by the core's and
// the window's export tests.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "olap/report.h"
#include "store/text1251.h"
#include "xls/workbook.h"
#include "xls/xlrd_reader.h"

namespace kv::olap::test {

// The differences found, one text each; empty when the sheet holds the table. headerFill is the fill the
// reader gives header cells; palette: the reader gives fills and font colours as palette indices (.xls),
// otherwise as RGB values (.xlsx). A threshold's fill is the nearest colour of the palette, a warning a red
// font.
inline std::vector<std::string> CompareWithSheet(const ReportTable& table, const xls::test::ReadSheet& sheet,
                                                 int headerFill, bool palette = false) {
    std::vector<std::string> out;
    auto differ = [&out](int r, int c, const std::string& what) {
        out.push_back("cell " + std::to_string(r) + "," + std::to_string(c) + ": " + what);
    };
    if (sheet.rows != table.rows || sheet.columns != table.cols)
        out.push_back("size " + std::to_string(sheet.rows) + "x" + std::to_string(sheet.columns) + ", table " +
                      std::to_string(table.rows) + "x" + std::to_string(table.cols));
    std::vector<std::array<int, 4>> merges;
    for (int r = 0; r < table.rows; ++r) {
        for (int c = 0; c < table.cols; ++c) {
            const ReportCell& cell = table.at(r, c);
            if (cell.covered) continue;
            if (cell.rowSpan > 1 || cell.colSpan > 1) merges.push_back({r, c, r + cell.rowSpan - 1, c + cell.colSpan - 1});
            const auto it = sheet.cells.find({r, c});
            if (cell.kind == ReportCell::Kind::Empty) {
                if (it != sheet.cells.end() && it->second.type != xls::test::kBlank)
                    differ(r, c, "holds '" + it->second.value + "' where the table is empty");
                continue;
            }
            if (it == sheet.cells.end()) {
                differ(r, c, "missing, the table holds '" + U(cell.text) + "'");
                continue;
            }
            const xls::test::ReadCell& read = it->second;
            if (cell.kind == ReportCell::Kind::Text) {
                if (read.type != xls::test::kText || read.value != U(cell.text))
                    differ(r, c, "'" + read.value + "' for the text '" + U(cell.text) + "'");
            } else {
                // an .xlsx keeps 16 significant digits (Excel calculates with 15)
                if (read.type != xls::test::kNumber ||
                    std::abs(std::stod(read.value) - cell.number) > 1e-15 * std::abs(cell.number))
                    differ(r, c, "'" + read.value + "' for the number " + std::to_string(cell.number));
                if (read.format != cell.pattern) differ(r, c, "format '" + read.format + "', not '" + cell.pattern + "'");
            }
            if (read.bold != cell.bold) differ(r, c, cell.bold ? "not bold" : "bold");
            if (cell.header && read.fill != headerFill) differ(r, c, "a header without its shading");
            if (!cell.header) {
                const xls::Fill nearest = xls::NearestFill(cell.fill);
                const int fill = !cell.filled ? 0 : palette ? static_cast<int>(nearest) : static_cast<int>(xls::PaletteColour(nearest));
                if (read.fill != fill) differ(r, c, "fill " + std::to_string(read.fill) + ", not " + std::to_string(fill));
                const int red = palette ? 10 : 0xFF0000;
                if ((read.fontColour == red) != cell.warning)
                    differ(r, c, cell.warning ? "not in the warning colour" : "in the warning colour");
            }
        }
    }
    std::vector<std::array<int, 4>> read = sheet.merges;
    std::sort(read.begin(), read.end());
    std::sort(merges.begin(), merges.end());
    if (read != merges)
        out.push_back(std::to_string(read.size()) + " merged ranges, the table has " + std::to_string(merges.size()));
    if (!sheet.frozen || sheet.frozenRows != table.headerRows || sheet.frozenColumns != table.headerCols)
        out.push_back("headers not frozen at " + std::to_string(table.headerRows) + "," +
                      std::to_string(table.headerCols));
    return out;
}

}  // namespace kv::olap::test
