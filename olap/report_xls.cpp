/*
 * Lays a ReportTable out on the one sheet of an .xls workbook. The size is checked first, then a
 * single pass over the cells writes values, styles and merges while it gathers the column widths.
 * The widths and the frozen headers are set after that pass, and the file is written last, so a
 * RunError thrown before Save leaves the path untouched.
 */
#include "olap/report_xls.h"

#include <algorithm>

#include "store/error.h"
#include "store/text1251.h"
#include "xls/workbook.h"

namespace kv::olap {

void WriteReportXls(const ReportTable& table, const std::string& path) {
    // The cast turns a negative count into a huge one, so the same comparison refuses it too.
    if (static_cast<uint32_t>(table.rows) > xls::kMaxRows || static_cast<uint32_t>(table.cols) > xls::kMaxColumns)
        throw RunError(W("Отчет не помещается в лист Excel: ") + std::to_string(table.rows) + W(" строк и ") +
                       std::to_string(table.cols) + W(" столбцов, а лист вмещает не больше 65536 строк и 256 "
                                                      "столбцов. Запишите отчет в книгу .xlsx (Excel 2007), "
                                                      "которая вмещает 1048576 строк, или сверните группы и "
                                                      "уберите поля; файл не записан."));
    xls::Workbook book;
    xls::Sheet& sheet = book.AddSheet(W("OLAP-отчет"));
    sheet.Reserve(table.cells.size());
    std::vector<double> widths(static_cast<size_t>(table.cols), 8.0);
    for (int r = 0; r < table.rows; ++r) {
        for (int c = 0; c < table.cols; ++c) {
            const ReportCell& cell = table.at(r, c);
            // A covered cell lies under a merge that its top left cell sets up below.
            if (cell.covered) continue;
            xls::CellStyle style;
            style.bold = cell.bold;
            style.warning = cell.warning;
            if (cell.filled) style.fill = xls::NearestFill(cell.fill);
            // This comes after the cell's own fill, so the header's green wins over it.
            if (cell.header) {
                style.fill = xls::Fill::LightGreen;
                style.valign = xls::VAlign::Top;
            }
            switch (cell.kind) {
                case ReportCell::Kind::Text:
                    sheet.SetText(r, c, cell.text, style);
                    // A text spanning several columns says nothing about the width of one. Twenty
                    // characters ask for 20 * 1.1 + 1 = 23, and 60 is the most a text gets.
                    if (cell.colSpan == 1)
                        widths[c] = std::max(widths[c], std::min(60.0, cell.text.size() * 1.1 + 1));
                    break;
                case ReportCell::Kind::Number:
                    style.format = XlsNumberFormat(cell.pattern);
                    sheet.SetNumber(r, c, cell.number, style);
                    // Numbers have no upper limit here, because Excel shows a number that does not
                    // fit its column as a row of # signs.
                    widths[c] = std::max(widths[c], cell.text.size() * 1.1 + 2);
                    break;
                case ReportCell::Kind::Empty:
                    if (cell.header || cell.bold) sheet.SetBlank(r, c, style);
                    break;
            }
            // Merge takes the last row and column inclusively: a rowSpan of 2 at row 3 covers rows
            // 3 to 4.
            if (cell.rowSpan > 1 || cell.colSpan > 1)
                sheet.Merge(r, c, r + cell.rowSpan - 1, c + cell.colSpan - 1);
        }
    }
    for (int c = 0; c < table.cols; ++c) sheet.SetColumnWidth(c, widths[c]);
    // Panes are frozen only when at least one row is left below the headers to scroll.
    if (table.headerRows > 0 && table.headerRows < table.rows)
        sheet.FreezePanes(table.headerRows, table.headerCols);
    std::string error;
    if (!book.Save(path, error)) throw RunError(W(error));
}

ReportWriter XlsReportWriter() {
    return [](const ReportTable& table, const std::string& path) { WriteReportXls(table, path); };
}

}  // namespace kv::olap
