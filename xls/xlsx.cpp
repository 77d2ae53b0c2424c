// The .xlsx workbook through libxlsxwriter in its constant-memory mode: each row goes to the library's
// temporary file once the next row is started, and the parts are zipped into the workbook at the close.
//
// In that mode the library ignores writes to rows it has already passed, merged ranges included, so the
// ranges are kept here and handed to it while the writing stands in their last row: the library then
// records the range, writes the padding cells of that row and ignores its writes to the rows above, which
// already hold their cells.
#include "xls/xlsx.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <queue>
#include <vector>

#include "platform/os.h"
#include "store/text1251.h"
#include "xls/replace_file.h"
#include "xls/zip_check.h"

namespace kv::xls {
namespace {

lxw_color_t ColourOf(Fill fill) { return PaletteColour(fill); }

uint8_t AlignOf(Align align) {
    switch (align) {
        case Align::General: break;
        case Align::Left: return LXW_ALIGN_LEFT;
        case Align::Center: return LXW_ALIGN_CENTER;
        case Align::Right: return LXW_ALIGN_RIGHT;
    }
    return LXW_ALIGN_NONE;
}

uint8_t VAlignOf(VAlign align) {
    switch (align) {
        case VAlign::Bottom: break;
        case VAlign::Center: return LXW_ALIGN_VERTICAL_CENTER;
        case VAlign::Top: return LXW_ALIGN_VERTICAL_TOP;
    }
    return LXW_ALIGN_NONE;
}

std::string CellName(uint32_t row, uint32_t column) {
    return "строка " + std::to_string(row + 1) + ", столбец " + std::to_string(column + 1);
}

// Windows-1251 to UTF-8 into a buffer that is reused from cell to cell. Control characters other than
// tab and line breaks, which the workbook's XML cannot hold, become spaces.
void Utf8Into(std::string& out, std::string_view text1251) {
    out.clear();
    AppendU(out, text1251);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
}

}  // namespace

struct XlsxSheet::Book {
    struct PendingMerge {
        uint32_t firstRow, firstColumn, lastRow, lastColumn;
        std::string text;  // UTF-8
        StyleId style;
        bool operator>(const PendingMerge& other) const { return lastRow > other.lastRow; }
    };

    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    std::vector<XlsxStyle> styles;
    std::vector<lxw_format*> formats;
    int64_t row = -1;  // the row being written
    std::priority_queue<PendingMerge, std::vector<PendingMerge>, std::greater<>> merges;
    std::string text;  // the UTF-8 text of the cell being written
    std::string failure;
};

XlsxSheet::XlsxSheet(Book& book) : book_(book) {}
XlsxSheet::~XlsxSheet() = default;

XlsxSheet::StyleId XlsxSheet::AddStyle(const XlsxStyle& style) {
    auto found = std::find(book_.styles.begin(), book_.styles.end(), style);
    if (found != book_.styles.end()) return static_cast<StyleId>(found - book_.styles.begin());
    lxw_format* format = workbook_add_format(book_.workbook);
    if (!style.numberFormat.empty()) format_set_num_format(format, style.numberFormat.c_str());
    if (style.bold) format_set_bold(format);
    if (style.align != Align::General) format_set_align(format, AlignOf(style.align));
    if (style.valign != VAlign::Bottom) format_set_align(format, VAlignOf(style.valign));
    if (ColourOf(style.fill) != 0 || style.fill == static_cast<Fill>(8)) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, ColourOf(style.fill));
    }
    if (style.warning) format_set_font_color(format, 0xFF0000);
    book_.styles.push_back(style);
    book_.formats.push_back(format);
    return static_cast<StyleId>(book_.formats.size() - 1);
}

void XlsxSheet::SetColumnWidth(uint32_t column, double characters) {
    if (column >= kXlsxMaxColumns) return Note(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, 0, column);
    worksheet_set_column(book_.sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), characters,
                         nullptr);
}

void XlsxSheet::FreezePanes(uint32_t rows, uint32_t columns) {
    if (rows >= kXlsxMaxRows || columns >= kXlsxMaxColumns)
        return Note(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, rows, columns);
    worksheet_freeze_panes(book_.sheet, rows, static_cast<lxw_col_t>(columns));
}

// Checks a cell's place and moves the writing to its row, handing over the merged ranges that end above it.
bool XlsxSheet::Advance(uint32_t row, uint32_t column) {
    if (!book_.failure.empty()) return false;
    if (row >= kXlsxMaxRows || column >= kXlsxMaxColumns) {
        Note(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, row, column);
        return false;
    }
    if (static_cast<int64_t>(row) < book_.row) {
        book_.failure = "ячейка (" + CellName(row, column) + ") дана после строки " + std::to_string(book_.row + 1);
        return false;
    }
    while (!book_.merges.empty() && book_.merges.top().lastRow < row) HandOverMerge();
    book_.row = row;
    return book_.failure.empty();
}

void XlsxSheet::Note(int lxwError, uint32_t row, uint32_t column) {
    if (!book_.failure.empty()) return;
    switch (lxwError) {
        case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
            book_.failure = "ячейка (" + CellName(row, column) + ") вне листа, который вмещает не больше " +
                            std::to_string(kXlsxMaxRows) + " строк и " + std::to_string(kXlsxMaxColumns) +
                            " столбцов";
            break;
        case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
            book_.failure = "текст ячейки (" + CellName(row, column) + ") длиннее, чем вмещает ячейка";
            break;
        default:
            book_.failure = "ячейка (" + CellName(row, column) + ") не записана, библиотека libxlsxwriter сообщила: " +
                            lxw_strerror(static_cast<lxw_error>(lxwError));
            break;
    }
}

void XlsxSheet::SetText(uint32_t row, uint32_t column, std::string_view text1251, StyleId style) {
    if (!Advance(row, column)) return;
    Utf8Into(book_.text, text1251);
    const lxw_error error = worksheet_write_string(book_.sheet, row, static_cast<lxw_col_t>(column),
                                                   book_.text.c_str(), book_.formats[static_cast<size_t>(style)]);
    if (error != LXW_NO_ERROR) Note(error, row, column);
}

void XlsxSheet::SetNumber(uint32_t row, uint32_t column, double value, StyleId style) {
    if (!Advance(row, column)) return;
    const lxw_error error = worksheet_write_number(book_.sheet, row, static_cast<lxw_col_t>(column), value,
                                                   book_.formats[static_cast<size_t>(style)]);
    if (error != LXW_NO_ERROR) Note(error, row, column);
}

void XlsxSheet::SetBlank(uint32_t row, uint32_t column, StyleId style) {
    if (!Advance(row, column)) return;
    const lxw_error error = worksheet_write_blank(book_.sheet, row, static_cast<lxw_col_t>(column),
                                                  book_.formats[static_cast<size_t>(style)]);
    if (error != LXW_NO_ERROR) Note(error, row, column);
}

void XlsxSheet::MergeText(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn,
                          std::string_view text1251, StyleId style) {
    if (lastRow < firstRow || lastColumn < firstColumn) {
        Note(LXW_ERROR_PARAMETER_VALIDATION, firstRow, firstColumn);
        return;
    }
    if (lastRow >= kXlsxMaxRows || lastColumn >= kXlsxMaxColumns) {
        Note(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, lastRow, lastColumn);
        return;
    }
    SetText(firstRow, firstColumn, text1251, style);
    if (!book_.failure.empty() || (firstRow == lastRow && firstColumn == lastColumn)) return;
    book_.merges.push({firstRow, firstColumn, lastRow, lastColumn, book_.text, style});
}

// Hands over the merged ranges still waiting, in the order of their last rows.
void XlsxSheet::Finish() {
    while (!book_.merges.empty() && book_.failure.empty()) {
        const Book::PendingMerge& m = book_.merges.top();
        if (m.lastRow + 1 < kXlsxMaxRows) {
            Advance(m.lastRow + 1, 0);
            continue;
        }
        HandOverMerge();  // a range down to the sheet's last row, with no row after it to move to
    }
}

// The waiting range that ends first, given to the library.
void XlsxSheet::HandOverMerge() {
    const Book::PendingMerge& m = book_.merges.top();
    const lxw_error error =
        worksheet_merge_range(book_.sheet, m.firstRow, static_cast<lxw_col_t>(m.firstColumn), m.lastRow,
                              static_cast<lxw_col_t>(m.lastColumn), m.text.c_str(),
                              book_.formats[static_cast<size_t>(m.style)]);
    if (error != LXW_NO_ERROR) Note(error, m.firstRow, m.firstColumn);
    book_.merges.pop();
}

bool XlsxWritable() { return true; }

bool WriteXlsx(const std::string& path, std::string_view sheetName1251, const std::function<void(XlsxSheet&)>& fill,
               std::string& error) {
    // The library writes its own English "[ERROR]" lines to standard error: they are kept from the user,
    // whom the one Russian message of a failed write tells what happened.
    os::StandardErrorCapture libraryWords;
    const bool written = ReplaceFile(
        path,
        [&](const std::filesystem::path& temporary, std::string& failure) {
            lxw_workbook_options options{};
            options.constant_memory = LXW_TRUE;
            const std::string file = Utf8Of(temporary);
            XlsxSheet::Book book;
            book.workbook = workbook_new_opt(file.c_str(), &options);
            if (!book.workbook) {
                failure = CreateFailedText(path, errno);
                return false;
            }
            const std::string name = U(sheetName1251);
            book.sheet = workbook_add_worksheet(book.workbook, name.c_str());
            if (!book.sheet) {
                workbook_close(book.workbook);
                failure = "Книга " + ("«" + path + "»") + " не записана: лист «" + name + "» нельзя так назвать.";
                return false;
            }
            XlsxSheet sheet(book);
            try {
                fill(sheet);
            } catch (...) {
                workbook_close(book.workbook);  // frees the library's memory and temporary files
                throw;
            }
            sheet.Finish();
            errno = 0;
            const lxw_error closed = workbook_close(book.workbook);
            const int code = errno;
            if (!book.failure.empty()) {
                failure = "Книга «" + path + "» не записана: " + book.failure + ".";
                return false;
            }
            if (closed != LXW_NO_ERROR) {
                failure = closed == LXW_ERROR_CREATING_XLSX_FILE ? CreateFailedText(path, code)
                                                                 : WriteFailedText(path, code);
                return false;
            }
            // the library does not check the writes of its own temporary files: a full disk gives a cut sheet
            std::string reason;
            if (!CheckXlsxFile(temporary, reason)) {
                failure = "Не удалось записать файл «" + path + "»: книга вышла неполной (" + reason +
                          "), скорее всего не хватило места на диске или во временной папке; прежний файл "
                          "не тронут.";
                return false;
            }
            return true;
        },
        error);
    libraryWords.stop();
    return written;
}

}  // namespace kv::xls
