/*
 * Lays a ReportTable out on the sheet of an .xlsx workbook. WriteReportXlsx checks the size and
 * hands WriteXlsx a callback; the callback runs WriteCells, which asks ReportStyles for the style
 * of a cell and then writes it. ReportStyles registers a style with the sheet the first time a
 * combination turns up and reuses its id afterwards, so the number of styles follows the number of
 * different looks and not the number of cells.
 */
#include "olap/report_xlsx.h"

#include <algorithm>

#include "store/error.h"
#include "store/text1251.h"
#include "xls/xlsx.h"

namespace kv::olap {
namespace {

using xls::XlsxSheet;
using xls::XlsxStyle;

// The styles of the report's cells, made once each: headers shaded and aligned to the top, texts among the
// data cells (the margin, for instance) to the right, numbers in their report format; each plain or bold.
class ReportStyles {
public:
    // Four styles are registered up front, with index 0 plain and index 1 bold. The sheet is kept
    // by reference and has to outlive this object.
    explicit ReportStyles(XlsxSheet& sheet) : sheet_(sheet) {
        for (int bold = 0; bold < 2; ++bold) {
            XlsxStyle header, text;
            header.bold = text.bold = bold != 0;
            header.valign = xls::VAlign::Top;
            header.fill = xls::Fill::Grey25;
            text.align = xls::Align::Right;
            header_[bold] = sheet.AddStyle(header);
            text_[bold] = sheet.AddStyle(text);
        }
    }

    // The cases run from fixed to looked up: headers and covered cells first, then plain texts,
    // and last the styles made on demand.
    XlsxSheet::StyleId Of(const ReportCell& cell) {
        const int bold = cell.bold ? 1 : 0;
        // A covered cell takes the plain header style whatever its own flags say.
        if (cell.header || cell.covered) return header_[cell.covered ? 0 : bold];
        const xls::Fill fill = cell.filled ? xls::NearestFill(cell.fill) : xls::Fill::None;
        if (cell.kind != ReportCell::Kind::Number && !cell.warning && fill == xls::Fill::None) return text_[bold];
        // A warning or filled cell that is no number shares the list below under an empty pattern.
        const std::string pattern = cell.kind == ReportCell::Kind::Number ? cell.pattern : std::string();
        // A linear search will do, since the list grows only with new combinations of pattern,
        // weight, warning, fill and kind.
        for (const Number& n : numbers_)
            if (n.bold == cell.bold && n.pattern == pattern && n.warning == cell.warning && n.fill == fill &&
                n.number == (cell.kind == ReportCell::Kind::Number))
                return n.style;
        XlsxStyle style;
        style.numberFormat = XlsxFormatCode(pattern);
        style.bold = cell.bold;
        style.warning = cell.warning;
        style.fill = fill;
        // Excel puts numbers to the right by itself; other cells need the alignment spelled out.
        if (cell.kind != ReportCell::Kind::Number) style.align = xls::Align::Right;
        numbers_.push_back({pattern, cell.bold, cell.warning, fill, cell.kind == ReportCell::Kind::Number, sheet_.AddStyle(style)});
        return numbers_.back().style;
    }

private:
    // the styles of the data cells by what sets them apart
    struct Number {
        std::string pattern;
        bool bold, warning;
        xls::Fill fill;
        // Keeps a text apart from a number with an empty pattern: both would have the General
        // format, but only the text's style sets the alignment.
        bool number;
        XlsxSheet::StyleId style;
    };
    XlsxSheet& sheet_;
    XlsxSheet::StyleId header_[2] = {}, text_[2] = {};
    std::vector<Number> numbers_;
};

// The order of the branches matters. Covered cells are taken before spans, and spans before kinds,
// so a merged cell is written as its text even when it holds a number.
void WriteCells(const ReportTable& table, const std::vector<double>& givenWidths, XlsxSheet& sheet) {
    ReportStyles styles(sheet);
    std::vector<double> widths(static_cast<size_t>(table.cols), 8.0);
    for (int r = 0; r < table.rows; ++r) {
        const auto row = static_cast<uint32_t>(r);
        for (int c = 0; c < table.cols; ++c) {
            const ReportCell& cell = table.at(r, c);
            const auto column = static_cast<uint32_t>(c);
            const XlsxSheet::StyleId style = styles.Of(cell);
            double& width = widths[static_cast<size_t>(c)];
            if (cell.covered) {
                sheet.SetBlank(row, column, style);  // the shading goes on under the merge
            } else if (cell.rowSpan > 1 || cell.colSpan > 1) {
                // The last row and column are inclusive, hence the -1: a colSpan of 3 at column 2
                // ends at column 4.
                sheet.MergeText(row, column, row + static_cast<uint32_t>(cell.rowSpan) - 1,
                                column + static_cast<uint32_t>(cell.colSpan) - 1, cell.text, style);
                if (cell.colSpan == 1) width = std::max(width, std::min(60.0, cell.text.size() * 1.1 + 1));
            } else if (cell.kind == ReportCell::Kind::Number) {
                sheet.SetNumber(row, column, cell.number, style);
                // Numbers are not held to the 60 that limits texts, as Excel shows # signs for a
                // number wider than its column.
                width = std::max(width, cell.text.size() * 1.1 + 2);
            } else if (cell.kind == ReportCell::Kind::Text) {
                sheet.SetText(row, column, cell.text, style);
                width = std::max(width, std::min(60.0, cell.text.size() * 1.1 + 1));
            } else if (cell.header) {
                sheet.SetBlank(row, column, style);
            }
        }
    }
    for (int c = 0; c < table.cols; ++c) {
        const auto i = static_cast<size_t>(c);
        // A given width wins over the measured one, column by column: with two widths for five
        // columns, the last three are sized to their texts.
        sheet.SetColumnWidth(static_cast<uint32_t>(c), i < givenWidths.size() ? givenWidths[i] : widths[i]);
    }
    if (table.headerRows > 0 && table.headerRows < table.rows)
        sheet.FreezePanes(static_cast<uint32_t>(table.headerRows), static_cast<uint32_t>(table.headerCols));
}

}  // namespace

void WriteReportXlsx(const ReportTable& table, const std::string& path, const std::vector<double>& widths) {
    // A negative count becomes a huge unsigned one and is refused here as well.
    if (static_cast<uint32_t>(table.rows) > xls::kXlsxMaxRows || static_cast<uint32_t>(table.cols) > xls::kXlsxMaxColumns)
        throw RunError(W("Отчет не помещается на лист Excel 2007: ") + std::to_string(table.rows) + W(" строк и ") +
                       std::to_string(table.cols) + W(" столбцов, а лист вмещает не больше 1048576 строк и 16384 "
                                                      "столбцов. Сверните группы или уберите поля и повторите "
                                                      "экспорт; файл не записан."));
    std::string error;
    // The callback captures table and widths by reference, so it must not be kept beyond this
    // call.
    if (!xls::WriteXlsx(path, W("OLAP-отчет"), [&](XlsxSheet& sheet) { WriteCells(table, widths, sheet); }, error))
        throw RunError(W(error));
}

bool IsXlsxName(std::string_view fileName) {
    // Five is the length of ".xlsx". The last five characters are folded to lower case for ASCII
    // letters, so "Report.XLSX" matches.
    if (fileName.size() < 5) return false;
    std::string extension(fileName.substr(fileName.size() - 5));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".xlsx";
}

ReportWriter XlsxReportWriter() {
    // No widths are passed on, so the columns are measured from their texts.
    return [](const ReportTable& table, const std::string& path) { WriteReportXlsx(table, path); };
}

}  // namespace kv::olap
