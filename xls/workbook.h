#pragma once
// Excel 97-2003 workbooks (.xls): BIFF8 records in an OLE2 compound file. A Workbook holds one or more
// Sheets; a Sheet takes text and number cells by (row, column), merged ranges, column widths and frozen
// panes; Save writes the whole workbook in one go. Texts come in as Windows-1251 bytes and are stored
// as Unicode in the file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv::xls {

// What the format allows in one sheet.
inline constexpr uint32_t kMaxRows = 65536;
inline constexpr uint32_t kMaxColumns = 256;
// Longest text of one cell, in characters.
inline constexpr uint32_t kMaxTextLength = 32767;
// Longest sheet name, in characters.
inline constexpr uint32_t kMaxSheetName = 31;

// How a number cell is shown.
enum class NumberFormat : uint8_t {
    General,            // shortest general form
    Integer,            // "0"
    TwoDecimals,        // "0.00"
    Percent,            // "0%": 0.2 shows as 20%
    PercentOneDecimal,  // "0.0%": 0.189 shows as 18.9%
    PercentTwoDecimals, // "0.00%": 0.1234 shows as 12.34%
};

// Horizontal alignment of a cell's content.
enum class Align : uint8_t { General, Left, Center, Right };

// Vertical alignment of a cell's content.
enum class VAlign : uint8_t { Bottom, Center, Top };

// Solid background of a cell: indices of Excel's standard palette (8 to 63; the named ones are those the
// reports use for their headers); None leaves the cell unfilled.
enum class Fill : uint8_t {
    None = 0,
    Grey25 = 22,       // C0C0C0
    LightGreen = 42,   // CCFFCC
    LightYellow = 43,  // FFFF99
    PaleBlue = 44,     // 99CCFF
    Tan = 47,          // FFCC99
};

// The colour 0xRRGGBB of a palette index of Excel's standard palette (8 to 63); 0 for None and others.
uint32_t PaletteColour(Fill fill);
// The index of Excel's standard palette whose colour is nearest to 0xRRGGBB.
Fill NearestFill(uint32_t rgb);

// The look of one cell.
struct CellStyle {
    NumberFormat format = NumberFormat::General;  // number format (texts ignore it)
    bool bold = false;                            // bold font
    Align align = Align::General;                 // horizontal alignment
    VAlign valign = VAlign::Bottom;               // vertical alignment
    Fill fill = Fill::None;                       // background
    bool warning = false;                         // the font in red, as Excel shows a warning

    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

namespace detail {
struct Shared;  // the string table and the styles, common to all sheets of a workbook
}

// One worksheet. Made by Workbook::AddSheet and owned by its workbook. A cell set twice keeps the last
// value. Positions beyond the format's limits are remembered and make Save refuse the workbook.
class Sheet {
public:
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    // The sheet's name (Windows-1251), as shown on its tab.
    const std::string& Name() const { return name_; }

    // A text cell; text1251 is Windows-1251.
    void SetText(uint32_t row, uint32_t column, std::string_view text1251, const CellStyle& style = {});
    // A number cell.
    void SetNumber(uint32_t row, uint32_t column, double value, const CellStyle& style = {});
    // An empty cell that carries a style (a filled header cell under a merge, for instance).
    void SetBlank(uint32_t row, uint32_t column, const CellStyle& style = {});
    // Merges the inclusive range; the first cell's content shows across it. A single cell is no merge.
    void Merge(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn);
    // Width of a column in characters of the default font (0 to 255).
    void SetColumnWidth(uint32_t column, double characters);
    // Keeps the top rows and the left columns in view while scrolling; 0 and 0 freezes nothing.
    void FreezePanes(uint32_t rows, uint32_t columns);

    // Rows and columns in use: one past the last used row and column (0 when the sheet is empty).
    uint32_t RowCount() const { return rowEnd_; }
    uint32_t ColumnCount() const { return columnEnd_; }
    // Number of cells stored (a cell set twice counts twice until Save sorts them out).
    size_t CellCount() const { return cells_.size(); }
    // Reserves room for this many cells, so that a big report grows its cell array once.
    void Reserve(size_t cells) { cells_.reserve(cells); }

private:
    friend class Workbook;
    friend struct SheetWriter;

    enum class Kind : uint8_t { Text, Number, Blank };
    struct Cell {
        uint32_t row;
        uint16_t column;
        uint16_t style;  // index into the workbook's styles
        Kind kind;
        union {
            double number;
            uint32_t text;  // index into the string table
        };
    };
    struct Range {
        uint32_t firstRow, lastRow, firstColumn, lastColumn;
    };

    Sheet(std::string name, detail::Shared& shared);
    bool Place(uint32_t row, uint32_t column);
    void Add(const Cell& cell);

    std::string name_;
    detail::Shared& shared_;
    std::vector<Cell> cells_;
    std::vector<Range> merges_;
    std::vector<uint16_t> widths_;  // per column, in 1/256 of a character; 0 = default width
    uint32_t freezeRows_ = 0, freezeColumns_ = 0;
    uint32_t rowEnd_ = 0, columnEnd_ = 0;  // one past the last used row and column, limits ignored
    bool sorted_ = true;                   // cells_ are in (row, column) order without repeats
    int64_t longTextRow_ = -1;             // first cell whose text is too long, if any
    uint32_t longTextColumn_ = 0;
};

// A workbook of one or more sheets.
class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Adds a sheet at the end; the name is Windows-1251. The reference stays valid for the workbook's life.
    Sheet& AddSheet(std::string_view name1251);
    // Number of sheets.
    size_t SheetCount() const { return sheets_.size(); }
    // The sheet at an index (0-based).
    Sheet& SheetAt(size_t index) { return *sheets_[index]; }

    // Checks the workbook against the format's limits; empty when it can be written, else the reason
    // (UTF-8, Russian).
    std::string Check() const;
    // Builds the file's bytes without writing them; false with the reason in error (UTF-8) when Check fails.
    bool Build(std::string& file, std::string& error) const;
    // Writes the workbook to path (UTF-8 file name) through a temporary file in the same folder that
    // replaces the target only when complete: a failed save leaves no partial file and keeps an
    // existing one intact. False with the reason in error (UTF-8, Russian) when nothing was written.
    bool Save(const std::string& path, std::string& error) const;

private:
    std::unique_ptr<detail::Shared> shared_;
    std::vector<std::unique_ptr<Sheet>> sheets_;
};

}  // namespace kv::xls
