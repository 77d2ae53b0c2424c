// The workbook stream: the globals substream (fonts, formats, XFs, sheet directory, shared strings)
// followed by one worksheet substream per sheet, all built in memory in one pass.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "store/text1251.h"
#include "xls/biff.h"
#include "xls/compound_file.h"
#include "xls/string_table.h"
#include "xls/workbook.h"

namespace kv::xls {
namespace detail {
namespace {

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kStyleXfCount = 15;     // the style XFs every workbook carries
constexpr uint16_t kDefaultCellXf = 15;    // the XF of style 0; style i has XF 15 + i
constexpr uint16_t kBoldFont = 5;          // font index 4 does not exist in BIFF: the fifth FONT is 5
constexpr uint16_t kFormatTwoDecimals = 164;
constexpr uint16_t kFormatInteger = 165;
constexpr uint16_t kFormatPercent = 166;
constexpr uint16_t kFormatPercentOneDecimal = 167;
constexpr uint16_t kFormatPercentTwoDecimals = 168;
constexpr uint16_t kWarningFont = 6;       // after the bold one: red, then red and bold
constexpr uint16_t kRedIndex = 10;         // FF0000 of the standard palette
constexpr uint8_t kErrorNum = 0x24;        // #NUM!
constexpr uint16_t kCodePageUnicode = 1200;
constexpr uint32_t kMaxMergesPerRecord = 1026;

// UTF-16 code unit of every Windows-1251 byte.
const std::array<char16_t, 256>& Utf16Of1251() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            char byte = static_cast<char>(b);
            std::string utf8 = U(std::string_view(&byte, 1));
            auto u = reinterpret_cast<const unsigned char*>(utf8.data());
            char32_t cp = u[0];
            if (utf8.size() == 2) cp = ((u[0] & 0x1F) << 6) | (u[1] & 0x3F);
            if (utf8.size() == 3) cp = ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
            t[b] = static_cast<char16_t>(cp);
        }
        return t;
    }();
    return table;
}

// True when every character of the text fits in one byte (Latin-1), so the file may keep it compressed.
bool Compressible(std::string_view text) {
    const auto& utf16 = Utf16Of1251();
    for (unsigned char c : text)
        if (utf16[c] > 0xFF) return false;
    return true;
}

// Characters [from, from + count) of a text, one or two bytes each.
void PutChars(RecordWriter& w, std::string_view text, size_t from, size_t count, bool wide) {
    const auto& utf16 = Utf16Of1251();
    char buffer[512];
    size_t used = 0;
    for (size_t i = from; i < from + count; ++i) {
        char16_t unit = utf16[static_cast<unsigned char>(text[i])];
        buffer[used++] = static_cast<char>(unit & 0xFF);
        if (wide) buffer[used++] = static_cast<char>(unit >> 8);
        if (used + 2 > sizeof buffer) {
            w.Bytes(buffer, used);
            used = 0;
        }
    }
    w.Bytes(buffer, used);
}

// A text with a one-byte length (sheet names, font names).
void PutShortString(RecordWriter& w, std::string_view text) {
    bool wide = !Compressible(text);
    w.U8(static_cast<uint8_t>(text.size()));
    w.U8(wide ? 1 : 0);
    PutChars(w, text, 0, text.size(), wide);
}

// A text with a two-byte length (formats).
void PutString(RecordWriter& w, std::string_view text) {
    bool wide = !Compressible(text);
    w.U16(static_cast<uint16_t>(text.size()));
    w.U8(wide ? 1 : 0);
    PutChars(w, text, 0, text.size(), wide);
}

void PutBof(RecordWriter& w, uint16_t substream) {
    w.Begin(kBOF);
    w.U16(kBiff8);
    w.U16(substream);
    w.U16(0x0DBB);  // build
    w.U16(0x07CC);  // year
    w.U32(0);       // file history
    w.U32(0x06);    // lowest version that can read the file: BIFF8
    w.End();
}

void PutFont(RecordWriter& w, bool bold, uint16_t colour = 0x7FFF) {
    w.Begin(kFont);
    w.U16(200);     // 10 points, in twips
    w.U16(0);       // no italic, strike-out, outline
    w.U16(colour);  // the window text colour, or a palette index
    w.U16(bold ? 700 : 400);
    w.U16(0);       // no super- or subscript
    w.U8(0);        // no underline
    w.U8(2);        // family: swiss
    w.U8(0xCC);     // character set: Cyrillic
    w.U8(0);
    PutShortString(w, "Arial");
    w.End();
}

void PutFormat(RecordWriter& w, uint16_t id, std::string_view code) {
    w.Begin(kFormat);
    w.U16(id);
    PutString(w, code);
    w.End();
}

// One XF record: font, number format, protection and parent, alignment, fill.
void PutXf(RecordWriter& w, uint16_t font, uint16_t format, uint16_t typeAndParent, uint8_t alignment,
           uint8_t usedAttributes, uint8_t fillIndex) {
    w.Begin(kXF);
    w.U16(font);
    w.U16(format);
    w.U16(typeAndParent);
    w.U8(alignment);
    w.U8(0);  // no rotation
    w.U8(0);  // no indent, no shrink, context reading order
    w.U8(usedAttributes);
    w.U32(0);  // no borders
    w.U32(fillIndex ? (1u << 26) : 0);  // fill pattern: solid or none
    uint16_t foreground = fillIndex ? fillIndex : 0x40;
    w.U16(static_cast<uint16_t>(foreground | (0x41 << 7)));
    w.End();
}

void PutCellXf(RecordWriter& w, const CellStyle& style) {
    uint16_t format = 0;
    switch (style.format) {
        case NumberFormat::General: break;
        case NumberFormat::Integer: format = kFormatInteger; break;
        case NumberFormat::TwoDecimals: format = kFormatTwoDecimals; break;
        case NumberFormat::Percent: format = kFormatPercent; break;
        case NumberFormat::PercentOneDecimal: format = kFormatPercentOneDecimal; break;
        case NumberFormat::PercentTwoDecimals: format = kFormatPercentTwoDecimals; break;
    }
    static constexpr uint8_t kVertical[] = {2, 1, 0};  // Bottom, Center, Top as the record numbers them
    auto alignment = static_cast<uint8_t>(static_cast<uint8_t>(style.align) | (kVertical[static_cast<int>(style.valign)] << 4));
    uint8_t used = 0;  // which attributes this XF sets apart from the Normal style
    if (format) used |= 0x04;
    if (style.bold || style.warning) used |= 0x08;
    if (style.align != Align::General || style.valign != VAlign::Bottom) used |= 0x10;
    if (style.fill != Fill::None) used |= 0x40;
    const uint16_t font = style.warning ? static_cast<uint16_t>(kWarningFont + (style.bold ? 1 : 0)) : style.bold ? kBoldFont : 0;
    PutXf(w, font, format, 0x0001, alignment, used, static_cast<uint8_t>(style.fill));
}

uint32_t DivUp(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The shared string table, cut into CONTINUE records at the record size limit, and its index EXTSST.
void PutSharedStrings(RecordWriter& w, const StringTable& strings, uint32_t references) {
    const uint32_t count = strings.Count();
    const uint32_t perBucket = std::max(8u, DivUp(count, 128));
    struct Bucket {
        uint32_t position;
        uint16_t offset;
    };
    std::vector<Bucket> buckets;
    buckets.reserve(DivUp(count, perBucket));

    w.Begin(kSst);
    w.U32(references);
    w.U32(count);
    size_t room = kMaxRecordData - 8;
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view text = strings.At(i);
        const bool wide = !Compressible(text);
        const size_t charSize = wide ? 2 : 1;
        // A string's header and its first character are never cut apart.
        if (room < 3 + (text.empty() ? 0 : charSize)) {
            w.End();
            w.Begin(kContinue);
            room = kMaxRecordData;
        }
        if (i % perBucket == 0) buckets.push_back({w.Position(), static_cast<uint16_t>(w.InRecord())});
        w.U16(static_cast<uint16_t>(text.size()));
        w.U8(wide ? 1 : 0);
        room -= 3;
        for (size_t done = 0; done < text.size();) {
            size_t fit = room / charSize;
            if (fit == 0) {
                // The rest goes on in a CONTINUE record that starts with the string's flags again.
                w.End();
                w.Begin(kContinue);
                w.U8(wide ? 1 : 0);
                room = kMaxRecordData - 1;
                continue;
            }
            size_t part = std::min(fit, text.size() - done);
            PutChars(w, text, done, part, wide);
            room -= part * charSize;
            done += part;
        }
    }
    w.End();

    w.Begin(kExtSst);
    w.U16(static_cast<uint16_t>(perBucket));
    for (const Bucket& bucket : buckets) {
        w.U32(bucket.position);
        w.U16(bucket.offset);
        w.U16(0);
    }
    w.End();
}

// The RK form of a number when it keeps the value exactly.
bool ExactRk(double value, uint32_t& rk) {
    // A whole number of 30 bits (not -0, whose sign the integer form would lose).
    if (value == std::floor(value) && value >= -536870912.0 && value <= 536870911.0 &&
        !(value == 0 && std::signbit(value))) {
        rk = (static_cast<uint32_t>(static_cast<int32_t>(value)) << 2) | 2;
        return true;
    }
    // A double whose low 34 bits are zero: the high 30 bits carry it.
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    if ((bits & 0x3FFFFFFFFull) == 0 && std::isfinite(value)) {
        rk = static_cast<uint32_t>(bits >> 32);
        return true;
    }
    return false;
}

inline void Put16(char* at, uint32_t v) {
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace
}  // namespace detail

// The cells of a sheet in (row, column) order, each position once, and the records they become.
struct SheetWriter {
    const Sheet& sheet;
    std::vector<uint32_t> order;  // indices into sheet.cells_; empty when the cells are already in order
    size_t count = 0;
    uint32_t labels = 0;

    explicit SheetWriter(const Sheet& s) : sheet(s) {
        const auto& cells = sheet.cells_;
        if (!sheet.sorted_) {
            order.resize(cells.size());
            for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
            auto key = [&](uint32_t i) { return (static_cast<uint64_t>(cells[i].row) << 16) | cells[i].column; };
            std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
            // Of cells set more than once, the last one counts.
            size_t kept = 0;
            for (size_t i = 0; i < order.size(); ++i) {
                if (i + 1 < order.size() && key(order[i + 1]) == key(order[i])) continue;
                order[kept++] = order[i];
            }
            order.resize(kept);
            count = kept;
        } else {
            count = cells.size();
        }
        for (size_t i = 0; i < count; ++i)
            if (At(i).kind == Sheet::Kind::Text) ++labels;
    }

    const Sheet::Cell& At(size_t i) const { return order.empty() ? sheet.cells_[i] : sheet.cells_[order[i]]; }

    void Write(detail::RecordWriter& w, bool active) const {
        using namespace detail;
        PutBof(w, 0x0010);
        w.Record16(kCalcMode, 1);
        w.Record16(kCalcCount, 100);
        w.Record16(kRefMode, 1);
        w.Record16(kIteration, 0);
        w.Begin(kDelta);
        w.F64(0.001);
        w.End();
        w.Record16(kSaveRecalc, 1);
        w.Record16(kPrintHeaders, 0);
        w.Record16(kPrintGridlines, 0);
        w.Record16(kGridSet, 1);
        w.Begin(kGuts);
        w.Zeros(8);
        w.End();
        w.Begin(kDefaultRowHeight);
        w.U16(0);
        w.U16(0x00FF);
        w.End();
        w.Record16(kWsBool, 0x04C1);
        w.Record16(kDefColWidth, 8);
        WriteColumnWidths(w);
        WriteDimensions(w);
        WriteCells(w);
        WriteWindow(w, active);
        WriteMerges(w);
        w.Begin(kEOF);
        w.End();
    }

    void WriteColumnWidths(detail::RecordWriter& w) const {
        const auto& widths = sheet.widths_;
        for (size_t first = 0; first < widths.size();) {
            size_t last = first;
            while (last + 1 < widths.size() && widths[last + 1] == widths[first]) ++last;
            if (widths[first] != 0) {
                w.Begin(detail::kColInfo);
                w.U16(static_cast<uint16_t>(first));
                w.U16(static_cast<uint16_t>(last));
                w.U16(widths[first]);
                w.U16(detail::kDefaultCellXf);
                w.U16(0x0002);  // width set by the user
                w.U16(0);
                w.End();
            }
            first = last + 1;
        }
    }

    void WriteDimensions(detail::RecordWriter& w) const {
        uint32_t firstRow = 0, endRow = 0;
        uint16_t firstColumn = 0, endColumn = 0;
        if (count > 0) {
            firstRow = At(0).row;
            endRow = At(count - 1).row + 1;
            firstColumn = 0xFFFF;
            for (size_t i = 0; i < count; ++i) {
                firstColumn = std::min(firstColumn, At(i).column);
                endColumn = std::max<uint16_t>(endColumn, At(i).column + 1);
            }
        }
        w.Begin(detail::kDimensions);
        w.U32(firstRow);
        w.U32(endRow);
        w.U16(firstColumn);
        w.U16(endColumn);
        w.U16(0);
        w.End();
    }

    void WriteCells(detail::RecordWriter& w) const {
        using namespace detail;
        char record[4 + 6 + 2 * kMaxColumns + 2];
        for (size_t i = 0; i < count; ++i) {
            const Sheet::Cell& cell = At(i);
            const uint32_t xf = kDefaultCellXf + cell.style;
            Put16(record + 4, cell.row);
            Put16(record + 6, cell.column);
            Put16(record + 8, xf);
            size_t length = 6;
            uint16_t id = 0;
            switch (cell.kind) {
                case Sheet::Kind::Text:
                    id = kLabelSst;
                    Put32(record + 10, cell.text);
                    length = 10;
                    break;
                case Sheet::Kind::Number: {
                    uint32_t rk;
                    if (!std::isfinite(cell.number)) {
                        // Not a number or infinite: the file has no such value, Excel shows an error.
                        id = kBoolErr;
                        record[10] = static_cast<char>(kErrorNum);
                        record[11] = 1;
                        length = 8;
                    } else if (ExactRk(cell.number, rk)) {
                        id = kRk;
                        Put32(record + 10, rk);
                        length = 10;
                    } else {
                        id = kNumber;
                        uint64_t bits;
                        std::memcpy(&bits, &cell.number, 8);
                        Put32(record + 10, static_cast<uint32_t>(bits));  // IEEE double, low half first
                        Put32(record + 14, static_cast<uint32_t>(bits >> 32));
                        length = 14;
                    }
                    break;
                }
                case Sheet::Kind::Blank: {
                    // A run of blanks side by side in a row becomes one MULBLANK.
                    size_t last = i;
                    while (last + 1 < count && At(last + 1).kind == Sheet::Kind::Blank && At(last + 1).row == cell.row &&
                           At(last + 1).column == At(last).column + 1)
                        ++last;
                    if (last == i) {
                        id = kBlank;
                    } else {
                        id = kMulBlank;
                        length = 4;
                        for (size_t k = i; k <= last; ++k, length += 2)
                            Put16(record + 4 + length, kDefaultCellXf + At(k).style);
                        Put16(record + 4 + length, At(last).column);
                        length += 2;
                        i = last;
                    }
                    break;
                }
            }
            Put16(record, id);
            Put16(record + 2, static_cast<uint32_t>(length));
            w.Bytes(record, 4 + length);
        }
    }

    void WriteWindow(detail::RecordWriter& w, bool active) const {
        using namespace detail;
        const bool frozen = sheet.freezeRows_ > 0 || sheet.freezeColumns_ > 0;
        uint16_t flags = 0x02 | 0x04 | 0x10 | 0x20 | 0x80;  // grid, headers, zeros, default grid colour, outline
        if (active) flags |= 0x0200 | 0x0400;               // selected and shown
        if (frozen) flags |= 0x0008 | 0x0100;               // frozen panes without a split bar
        w.Begin(kWindow2);
        w.U16(flags);
        w.U16(0);
        w.U16(0);
        w.U32(0x40);
        w.U16(0);
        w.U16(0);
        w.U32(0);
        w.End();
        if (!frozen) return;
        const uint32_t rows = sheet.freezeRows_, columns = sheet.freezeColumns_;
        const uint8_t pane = rows && columns ? 0 : rows ? 2 : 1;  // the pane that scrolls both ways
        w.Begin(kPane);
        w.U16(static_cast<uint16_t>(columns));
        w.U16(static_cast<uint16_t>(rows));
        w.U16(static_cast<uint16_t>(rows));
        w.U16(static_cast<uint16_t>(columns));
        w.U8(pane);
        w.U8(0);
        w.End();
        w.Begin(kSelection);
        w.U8(pane);
        w.U16(static_cast<uint16_t>(rows));
        w.U16(static_cast<uint16_t>(columns));
        w.U16(0);
        w.U16(1);
        w.U16(static_cast<uint16_t>(rows));
        w.U16(static_cast<uint16_t>(rows));
        w.U8(static_cast<uint8_t>(columns));
        w.U8(static_cast<uint8_t>(columns));
        w.End();
    }

    void WriteMerges(detail::RecordWriter& w) const {
        const auto& merges = sheet.merges_;
        for (size_t first = 0; first < merges.size(); first += detail::kMaxMergesPerRecord) {
            size_t part = std::min<size_t>(detail::kMaxMergesPerRecord, merges.size() - first);
            w.Begin(detail::kMergedCells);
            w.U16(static_cast<uint16_t>(part));
            for (size_t i = first; i < first + part; ++i) {
                w.U16(static_cast<uint16_t>(merges[i].firstRow));
                w.U16(static_cast<uint16_t>(merges[i].lastRow));
                w.U16(static_cast<uint16_t>(merges[i].firstColumn));
                w.U16(static_cast<uint16_t>(merges[i].lastColumn));
            }
            w.End();
        }
    }
};

bool Workbook::Build(std::string& file, std::string& error) const {
    using namespace detail;
    error = Check();
    if (!error.empty()) return false;

    std::vector<SheetWriter> writers;
    writers.reserve(sheets_.size());
    uint32_t labels = 0;
    size_t estimate = 16384 + shared_->strings.Count() * 8;
    for (const auto& sheet : sheets_) {
        writers.emplace_back(*sheet);
        labels += writers.back().labels;
        estimate += writers.back().count * 18 + sheet->merges_.size() * 8 + 1024;
    }
    for (uint32_t i = 0; i < shared_->strings.Count(); ++i) estimate += shared_->strings.At(i).size() * 2;

    file.clear();
    file.reserve(kHeaderSize + estimate);
    file.resize(kHeaderSize, '\0');
    RecordWriter w(file, kHeaderSize);

    // Globals.
    PutBof(w, 0x0005);
    w.Record16(kInterfaceHdr, kCodePageUnicode);
    w.Record16(kMms, 0);
    w.Begin(kInterfaceEnd);
    w.End();
    w.Begin(kWriteAccess);
    {
        const char user[] = "Kalvera";
        w.U16(sizeof user - 1);
        w.U8(0);
        w.Bytes(user, sizeof user - 1);
        w.Bytes(std::string(112 - 3 - (sizeof user - 1), ' ').data(), 112 - 3 - (sizeof user - 1));
    }
    w.End();
    w.Record16(kCodePage, kCodePageUnicode);
    w.Record16(kDsf, 0);
    w.Begin(kTabId);
    for (size_t i = 0; i < sheets_.size(); ++i) w.U16(static_cast<uint16_t>(i + 1));
    w.End();
    w.Record16(kFnGroupCount, 0x000E);
    w.Record16(kWindowProtect, 0);
    w.Record16(kProtect, 0);
    w.Record16(kObjProtect, 0);
    w.Record16(kPassword, 0);
    w.Record16(kProt4Rev, 0);
    w.Record16(kProt4RevPass, 0);
    w.Record16(kBackup, 0);
    w.Record16(kHideObj, 0);
    w.Begin(kWindow1);
    w.U16(0x0168);  // window position and size, in twips
    w.U16(0x001E);
    w.U16(0x3A20);
    w.U16(0x2328);
    w.U16(0x0038);  // horizontal and vertical scroll bars, sheet tabs
    w.U16(0);       // active sheet
    w.U16(0);       // first visible tab
    w.U16(1);       // selected sheets
    w.U16(0x0258);  // tab bar width ratio
    w.End();
    w.Record16(kDateMode, 0);
    w.Record16(kPrecision, 1);
    w.Record16(kRefreshAll, 0);
    w.Record16(kBookBool, 0);
    for (int font = 0; font < 4; ++font) PutFont(w, false);
    PutFont(w, true);
    PutFont(w, false, kRedIndex);
    PutFont(w, true, kRedIndex);
    PutFormat(w, kFormatTwoDecimals, "0.00");
    PutFormat(w, kFormatInteger, "0");
    PutFormat(w, kFormatPercent, "0%");
    PutFormat(w, kFormatPercentOneDecimal, "0.0%");
    PutFormat(w, kFormatPercentTwoDecimals, "0.00%");
    // Style XFs: Normal, then the fourteen that Excel expects (outline levels' styles).
    PutXf(w, 0, 0, 0xFFF5, 0x20, 0x00, 0);
    for (int i = 1; i < kStyleXfCount; ++i) PutXf(w, i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, 0xFFF5, 0x20, 0xF4, 0);
    for (size_t s = 0; s < shared_->styles.Count(); ++s) PutCellXf(w, shared_->styles.At(s));
    w.Begin(kStyle);
    w.U16(0x8000);  // built-in style on XF 0
    w.U8(0);        // Normal
    w.U8(0xFF);
    w.End();
    w.Record16(kUsesElfs, 0);
    std::vector<uint32_t> sheetOffsets;
    for (const auto& sheet : sheets_) {
        w.Begin(kBoundSheet);
        sheetOffsets.push_back(w.Position());
        w.U32(0);  // the sheet's BOF offset, set once the sheet is written
        w.U8(0);   // visible
        w.U8(0);   // worksheet
        PutShortString(w, sheet->name_);
        w.End();
    }
    w.Begin(kCountry);
    w.U16(7);
    w.U16(7);
    w.End();
    PutSharedStrings(w, shared_->strings, labels);
    w.Begin(kEOF);
    w.End();

    for (size_t i = 0; i < writers.size(); ++i) {
        w.Patch32(sheetOffsets[i], w.Position());
        writers[i].Write(w, i == 0);
    }
    if (file.size() - kHeaderSize > 0x7FFFFFFFu) {
        error = "Книга больше 2 ГБ: формат XLS столько не вмещает; файл не записан.";
        file.clear();
        return false;
    }
    WrapInCompoundFile(file);
    return true;
}

}  // namespace kv::xls
