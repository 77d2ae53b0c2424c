#pragma once
// Excel 2007 workbooks (.xlsx) of one sheet, written through Debian's libxlsxwriter. The cells go out row
// by row, in the order of their rows, so that a sheet of a million rows is never held in memory whole.
// Texts come in as Windows-1251 bytes and are stored as Unicode.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "xls/workbook.h"

namespace kv::xls {

// What the format allows in one sheet.
inline constexpr uint32_t kXlsxMaxRows = 1048576;
inline constexpr uint32_t kXlsxMaxColumns = 16384;

// The look of one cell.
struct XlsxStyle {
    std::string numberFormat;  // Excel's format code of a number ("0.00", "0", "0.0%"); empty: General
    bool bold = false;
    Align align = Align::General;
    VAlign valign = VAlign::Bottom;
    Fill fill = Fill::None;  // the colours of the .xls palette
    bool warning = false;    // the font in red

    friend bool operator==(const XlsxStyle&, const XlsxStyle&) = default;
};

// The sheet being written. Cells are given in row order: a cell in a row above the last row written is a
// mistake that makes the whole write fail, as do positions beyond the format's limits and texts longer
// than a cell holds.
class XlsxSheet {
public:
    using StyleId = int;

    ~XlsxSheet();
    XlsxSheet(const XlsxSheet&) = delete;
    XlsxSheet& operator=(const XlsxSheet&) = delete;

    // A style for the cells; the same style given twice gives the same id.
    StyleId AddStyle(const XlsxStyle& style);
    // Width of a column in characters of the default font.
    void SetColumnWidth(uint32_t column, double characters);
    // Keeps the top rows and the left columns in view while scrolling.
    void FreezePanes(uint32_t rows, uint32_t columns);

    void SetText(uint32_t row, uint32_t column, std::string_view text1251, StyleId style);
    void SetNumber(uint32_t row, uint32_t column, double value, StyleId style);
    // An empty cell that carries a style (a filled header cell under a merge, for instance).
    void SetBlank(uint32_t row, uint32_t column, StyleId style);
    // Merges the inclusive range. Its first cell holds text1251 in style; it is written here, so it must
    // not be written again. The other cells of the range are the caller's to write (as blanks that carry
    // the fill, for instance) when it reaches their rows.
    void MergeText(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn,
                   std::string_view text1251, StyleId style);

private:
    friend bool WriteXlsx(const std::string&, std::string_view, const std::function<void(XlsxSheet&)>&,
                          std::string&);
    struct Book;
    explicit XlsxSheet(Book& book);
    bool Advance(uint32_t row, uint32_t column);
    void Note(int lxwError, uint32_t row, uint32_t column);
    void HandOverMerge();
    void Finish();

    Book& book_;
};

// Whether this build writes .xlsx workbooks: a build without libxlsxwriter refuses every one.
bool XlsxWritable();

// Writes a workbook of one sheet, named sheetName1251, under path (a UTF-8 file name): fill puts the
// cells in, then the file is put together in a temporary file beside path that replaces path only when
// complete, as the .xls workbooks are saved. False with the reason in error (UTF-8, Russian) when nothing
// was written; an existing file is then left as it was.
bool WriteXlsx(const std::string& path, std::string_view sheetName1251, const std::function<void(XlsxSheet&)>& fill,
               std::string& error);

}  // namespace kv::xls
