/*
 * Collects cells, merges and column widths for the sheets of a workbook, checks them against the
 * limits of the format and saves the result. The setters do not report errors: they drop what lies
 * outside the grid but remember how far it reached, and Check later turns that into a message.
 * Texts and styles go into tables shared by the sheets, so cells hold only indices. Save takes the
 * finished bytes from Build and hands the writing to ReplaceFile.
 */
#include "xls/workbook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <queue>

#include "platform/os.h"
#include "store/text1251.h"
#include "xls/replace_file.h"
#include "xls/string_table.h"

namespace kv::xls {
namespace {

// Turns a last index into a count, staying at the maximum instead of wrapping to 0, which would
// hide an out-of-range position from Check.
uint32_t EndOf(uint32_t last) { return last == UINT32_MAX ? UINT32_MAX : last + 1; }

// Windows-1251 case folding for comparing sheet names as Excel does (Latin and Cyrillic letters).
std::string FoldCase(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        // In Windows-1251 both alphabets keep the small letter 0x20 above the capital: 0xC0
        // becomes 0xE0. Ё lies outside that block and needs its own line.
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) c += 0x20;
        if (c == 0xA8) c = 0xB8;  // Ё
        ch = static_cast<char>(c);
    }
    return out;
}

std::string Quoted(std::string_view name1251) { return "«" + U(name1251) + "»"; }

// The reason a sheet name cannot be used, or empty.
std::string NameProblem(const std::string& name) {
    if (name.empty()) return "у листа пустое имя";
    if (name.size() > kMaxSheetName)
        return "имя листа " + Quoted(name) + " длиннее " + std::to_string(kMaxSheetName) + " знака";
    // strchr also finds the terminating zero of the list, so a zero byte in the name has to be
    // excluded explicitly.
    for (char c : name)
        if (std::strchr(":\\/?*[]", c) && c != '\0')
            return "в имени листа " + Quoted(name) + " есть недопустимый знак «" + std::string(1, c) + "»";
    if (name.front() == '\'' || name.back() == '\'')
        return "имя листа " + Quoted(name) + " не может начинаться или кончаться апострофом";
    return {};
}

// Whether two merged ranges of the sheet overlap; sweeps the ranges by their first row, keeping the
// ranges that reach the current row ordered by first column (they are disjoint while no overlap is found).
template <typename Range>
bool FindOverlap(const std::vector<Range>& ranges, size_t& first, size_t& second) {
    // Ranges must have first <= last in both directions, which Merge ensures. The indices are
    // sorted rather than the ranges, so that first and second refer to the caller's order; they
    // are set only when the result is true.
    std::vector<uint32_t> order(ranges.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ranges[a].firstRow < ranges[b].firstRow; });
    std::map<uint32_t, uint32_t> active;  // first column -> range
    using Ending = std::pair<uint32_t, uint32_t>;  // last row, range
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings;
    for (uint32_t index : order) {
        const Range& range = ranges[index];
        // A range ending on the current row still counts: with rows 0–2 and 2–4 the first stays
        // active, because 2 < 2 is false. Active ranges have distinct first columns, so erasing by
        // that key removes the right one.
        while (!endings.empty() && endings.top().first < range.firstRow) {
            active.erase(ranges[endings.top().second].firstColumn);
            endings.pop();
        }
        // One neighbour is enough. Active ranges share no column, so of those starting at or
        // before lastColumn the one starting last also reaches furthest right. Against active
        // columns 0–3, a new range 3–5 finds it, and 3 >= 3 is an overlap.
        auto next = active.upper_bound(range.lastColumn);
        if (next != active.begin()) {
            uint32_t previous = std::prev(next)->second;
            if (ranges[previous].lastColumn >= range.firstColumn) {
                first = previous;
                second = index;
                return true;
            }
        }
        active.emplace(range.firstColumn, index);
        endings.emplace(range.lastRow, index);
    }
    return false;
}

std::string RangeText(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn) {
    return "строки " + std::to_string(firstRow + 1) + "–" + std::to_string(lastRow + 1) + ", столбцы " +
           std::to_string(firstColumn + 1) + "–" + std::to_string(lastColumn + 1);
}

}  // namespace

// ---- Sheet ----

Sheet::Sheet(std::string name, detail::Shared& shared) : name_(std::move(name)), shared_(shared) {}

// The extent grows even when the position is refused; that is how Check learns of it. Callers must
// store nothing on false.
bool Sheet::Place(uint32_t row, uint32_t column) {
    rowEnd_ = std::max(rowEnd_, EndOf(row));
    columnEnd_ = std::max(columnEnd_, EndOf(column));
    return row < kMaxRows && column < kMaxColumns;
}

void Sheet::Add(const Cell& cell) {
    if (!cells_.empty()) {
        const Cell& last = cells_.back();
        // Cells count as sorted only while they arrive in strictly rising row and column order;
        // writing the same position twice also clears the flag.
        if (cell.row < last.row || (cell.row == last.row && cell.column <= last.column)) sorted_ = false;
    }
    cells_.push_back(cell);
}

void Sheet::SetText(uint32_t row, uint32_t column, std::string_view text1251, const CellStyle& style) {
    if (!Place(row, column)) return;
    // Only the first overlong text is remembered, with a negative row meaning none. The cell still
    // gets the shortened text, but Check will refuse the workbook.
    if (text1251.size() > kMaxTextLength && longTextRow_ < 0) {
        longTextRow_ = row;
        longTextColumn_ = column;
    }
    Cell cell{row, static_cast<uint16_t>(column), shared_.styles.Intern(style), Kind::Text, {}};
    cell.text = shared_.strings.Intern(text1251.substr(0, kMaxTextLength));
    Add(cell);
}

void Sheet::SetNumber(uint32_t row, uint32_t column, double value, const CellStyle& style) {
    if (!Place(row, column)) return;
    Cell cell{row, static_cast<uint16_t>(column), shared_.styles.Intern(style), Kind::Number, {}};
    cell.number = value;
    Add(cell);
}

void Sheet::SetBlank(uint32_t row, uint32_t column, const CellStyle& style) {
    if (!Place(row, column)) return;
    Cell cell{row, static_cast<uint16_t>(column), shared_.styles.Intern(style), Kind::Blank, {}};
    cell.number = 0;
    Add(cell);
}

void Sheet::Merge(uint32_t firstRow, uint32_t firstColumn, uint32_t lastRow, uint32_t lastColumn) {
    if (firstRow > lastRow) std::swap(firstRow, lastRow);
    if (firstColumn > lastColumn) std::swap(firstColumn, lastColumn);
    // After the swaps the last corner is the largest, so checking it covers the whole range. A
    // single-cell range is not stored, though it has already extended the sheet.
    if (!Place(lastRow, lastColumn)) return;
    if (firstRow == lastRow && firstColumn == lastColumn) return;
    merges_.push_back({firstRow, lastRow, firstColumn, lastColumn});
}

void Sheet::SetColumnWidth(uint32_t column, double characters) {
    if (column >= kMaxColumns) {
        columnEnd_ = std::max(columnEnd_, EndOf(column));
        return;
    }
    if (widths_.size() <= column) widths_.resize(column + 1, 0);
    // NaN is caught first because clamp would let it through to lround. Widths are kept in 1/256
    // of a character: 10.5 gives 2688, and the upper bound 255 gives 65280, which still fits 16
    // bits.
    double clamped = std::isnan(characters) ? 0 : std::clamp(characters, 0.0, 255.0);
    widths_[column] = static_cast<uint16_t>(std::lround(clamped * 256));
}

void Sheet::FreezePanes(uint32_t rows, uint32_t columns) {
    // The limit is one below the grid size, so at least one row and one column stay unfrozen.
    freezeRows_ = std::min(rows, kMaxRows - 1);
    freezeColumns_ = std::min(columns, kMaxColumns - 1);
}

// ---- Workbook ----

Workbook::Workbook() : shared_(std::make_unique<detail::Shared>()) {}
Workbook::~Workbook() = default;

// The reference stays valid as more sheets are added: the vector holds pointers, and its growth
// does not move the sheets themselves.
Sheet& Workbook::AddSheet(std::string_view name1251) {
    sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(std::string(name1251), *shared_)));
    return *sheets_.back();
}

// Returns the first problem found, going through the sheets in order, or an empty string when
// there is none.
std::string Workbook::Check() const {
    const std::string notWritten = "; файл не записан.";
    if (sheets_.empty()) return "В книге нет ни одного листа" + notWritten;
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < sheets_.size(); ++i) {
        const Sheet& sheet = *sheets_[i];
        std::string problem = NameProblem(sheet.name_);
        if (!problem.empty()) return "Лист " + std::to_string(i + 1) + ": " + problem + notWritten;
        // The folded name is the key, so "Data" and "DATA" collide; the message shows the later
        // sheet's spelling.
        if (!names.emplace(FoldCase(sheet.name_), i).second)
            return "Два листа с именем " + Quoted(sheet.name_) + notWritten;
        const std::string prefix = "Лист " + Quoted(sheet.name_) + ": ";
        if (sheet.rowEnd_ > kMaxRows)
            return prefix + std::to_string(sheet.rowEnd_) + " строк, а формат XLS вмещает не более " +
                   std::to_string(kMaxRows) + notWritten;
        if (sheet.columnEnd_ > kMaxColumns)
            return prefix + std::to_string(sheet.columnEnd_) + " столбцов, а формат XLS вмещает не более " +
                   std::to_string(kMaxColumns) + notWritten;
        if (sheet.longTextRow_ >= 0)
            return prefix + "в строке " + std::to_string(sheet.longTextRow_ + 1) + ", столбце " +
                   std::to_string(sheet.longTextColumn_ + 1) + " текст длиннее " + std::to_string(kMaxTextLength) +
                   " знаков" + notWritten;
        size_t a, b;
        if (FindOverlap(sheet.merges_, a, b)) {
            const auto& x = sheet.merges_[a];
            const auto& y = sheet.merges_[b];
            return prefix + "объединённые области (" + RangeText(x.firstRow, x.firstColumn, x.lastRow, x.lastColumn) +
                   ") и (" + RangeText(y.firstRow, y.firstColumn, y.lastRow, y.lastColumn) + ") пересекаются" +
                   notWritten;
        }
    }
    // The count includes the default style added at construction, so 3999 others still pass.
    if (shared_->styles.Count() > 4000)
        return "В книге больше 4000 разных оформлений ячеек" + notWritten;
    return {};
}

bool Workbook::Save(const std::string& path, std::string& error) const {
    return ReplaceFile(
        path,
        [&](const std::filesystem::path& temporary, std::string& failure) {
            std::string bytes;
            // Building comes before creating the file, so a failed build has not touched the disk.
            if (!Build(bytes, failure)) return false;
            os::File out = os::File::Create(os::Utf8Of(temporary));
            if (!out) {
                failure = CreateFailedText(path, os::LastError());
                return false;
            }
            bool written = out.write(bytes.data(), bytes.size());
            int code = written ? 0 : os::LastError();
            // close runs even after a failed write, and its own failure counts because buffered
            // data may be refused only then. The code of an earlier write failure is kept.
            if (!out.close() && written) {
                written = false;
                code = os::LastError();
            }
            if (!written) {
                failure = WriteFailedText(path, code);
                return false;
            }
            return true;
        },
        error);
}

}  // namespace kv::xls
