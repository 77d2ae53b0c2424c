// The view file's text format and the view files of the folder "Отчеты".
#include "olap/view_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/os.h"
#include "store/atomic_file.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

constexpr std::string_view kHeader = "kalvera-view";
// The newest version this code writes and knows. A file with a higher number is still read, with a
// warning.
constexpr int kVersion = 2;
// Counted in characters, not in UTF-8 bytes, where a Cyrillic letter takes two.
constexpr size_t kMaxNameCharacters = 100;

// ---- keywords ----

template <typename E>
struct Keyword {
    // Part of the file format: changing a word makes files written with the old one unreadable for
    // that key.
    const char* word;
    E value;
};

// The first row of a keyword table doubles as the fallback of wordOf, so the order of the rows
// counts.
constexpr Keyword<Area> kAreas[] = {
    {"row", Area::Row}, {"column", Area::Column}, {"data", Area::Data}, {"filter", Area::Filter}};
constexpr Keyword<DateGroup> kGroups[] = {{"none", DateGroup::None},
                                          {"year", DateGroup::Year},
                                          {"month", DateGroup::Month},
                                          {"week", DateGroup::WeekOfYear},
                                          {"weekday", DateGroup::DayOfWeek}};
constexpr Keyword<ViewDiagram> kDiagrams[] = {{"first", ViewDiagram::First}, {"column", ViewDiagram::Column},
                                              {"bar", ViewDiagram::Bar},     {"line", ViewDiagram::Line},
                                              {"area", ViewDiagram::Area},   {"pie", ViewDiagram::Pie}};
constexpr Keyword<SortOrder> kSorts[] = {{"ascending", SortOrder::Ascending},
                                         {"descending", SortOrder::Descending}};
constexpr Keyword<bool> kShown[] = {{"shown", true}, {"hidden", false}};
constexpr Keyword<bool> kYesNo[] = {{"yes", true}, {"no", false}};
constexpr Keyword<bool> kExpanded[] = {{"expanded", true}, {"collapsed", false}};
constexpr Keyword<ShowAs> kShowAs[] = {{"value", ShowAs::Value},
                                       {"grand-total", ShowAs::PercentOfGrandTotal},
                                       {"row-total", ShowAs::PercentOfRowTotal},
                                       {"column-total", ShowAs::PercentOfColumnTotal},
                                       {"parent-row", ShowAs::PercentOfParentRow},
                                       {"parent-column", ShowAs::PercentOfParentColumn},
                                       {"difference", ShowAs::Difference},
                                       {"difference-percent", ShowAs::PercentDifference},
                                       {"running-total", ShowAs::RunningTotal}};
// These values are bits that a field can combine, so the table is walked bit by bit when writing
// and ORed together when reading.
constexpr Keyword<uint8_t> kParts[] = {
    {"value", kCompareValue}, {"change", kCompareChange}, {"change-percent", kCompareChangePercent}};
constexpr Keyword<ThresholdOp> kOps[] = {{"below", ThresholdOp::Less},
                                         {"at-most", ThresholdOp::LessOrEqual},
                                         {"above", ThresholdOp::Greater},
                                         {"at-least", ThresholdOp::GreaterOrEqual}};

// A value that is not in the table is written as the table's first word, so the file still gets a
// word the reader accepts.
template <typename E, size_t N>
const char* wordOf(const Keyword<E> (&table)[N], E value) {
    for (const auto& k : table)
        if (k.value == value) return k.word;
    return table[0].word;
}

// The comparison is exact, including case: "Row" is not "row".
template <typename E, size_t N>
std::optional<E> valueOf(const Keyword<E> (&table)[N], std::string_view word) {
    for (const auto& k : table)
        if (word == k.word) return k.value;
    return std::nullopt;
}

// ---- texts ----

void appendQuoted(std::string& out, std::string_view text1251) {
    static const char* const kHex = "0123456789ABCDEF";
    out += '"';
    // Works on the bytes of the UTF-8 form. Bytes from 0x80 up belong to longer characters and go
    // out unchanged.
    for (char c : U(text1251)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // The remaining control bytes become two hex digits, so 0x1F is written as \x1F. A
                // text thus stays on one line of the file.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    out += "\\x";
                    out += kHex[static_cast<unsigned char>(c) >> 4];
                    out += kHex[static_cast<unsigned char>(c) & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Line ends are not blanks here: the reader cuts them off before it trims.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The parts of a value: bare words and quoted texts (the texts in Windows-1251), in order; nullopt with
// the reason when a text is cut short or has a bad escape.
struct Token {
    // Tells the bare word yes from the quoted text "yes", which the value readers treat
    // differently.
    bool quoted;
    std::string text;
};
// Splits the part after the "=" in one pass from left to right. A bare word keeps its UTF-8 bytes
// and is converted later by whoever needs it; a quoted text is converted here. An empty value
// gives an empty list, not an error.
std::optional<std::vector<Token>> tokens(std::string_view s, std::string& why) {
    std::vector<Token> out;
    size_t i = 0;
    while (true) {
        while (i < s.size() && isBlank(s[i])) ++i;
        if (i == s.size()) return out;
        // A quote ends a bare word as a blank does, so abc"d" gives two tokens.
        if (s[i] != '"') {
            const size_t start = i;
            while (i < s.size() && !isBlank(s[i]) && s[i] != '"') ++i;
            out.push_back({false, std::string(s.substr(start, i - start))});
            continue;
        }
        std::string utf8;
        ++i;
        bool closed = false;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            // A backslash at the very end has nothing to escape; the text then counts as not
            // closed.
            if (i == s.size()) break;
            const char e = s[i++];
            switch (e) {
                case '"':
                    utf8 += '"';
                    break;
                case '\\':
                    utf8 += '\\';
                    break;
                case 't':
                    utf8 += '\t';
                    break;
                case 'r':
                    utf8 += '\r';
                    break;
                case 'n':
                    utf8 += '\n';
                    break;
                case 'x': {
                    // Both digits are tested against the end of the value, so a cut "\x4" is
                    // reported and not read past. "\x41" gives 4 * 16 + 1 = 65, the letter A.
                    const int hi = i < s.size() ? hexDigit(s[i]) : -1;
                    const int lo = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
                    if (hi < 0 || lo < 0) {
                        why = "неверный код \\x в тексте";
                        return std::nullopt;
                    }
                    utf8 += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default:
                    why = "неизвестный знак после \\ в тексте";
                    return std::nullopt;
            }
        }
        // Reached by a closing quote or by the end of the value, and only the flag tells which.
        if (!closed) {
            why = "текст в кавычках не закрыт";
            return std::nullopt;
        }
        // Converted as a whole, since a character may span several bytes or be spelled with
        // several \x codes.
        out.push_back({true, W(utf8)});
    }
}

// A whole number in 0..limit; nullopt for anything else.
std::optional<int> number(std::string_view s, int limit) {
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v <= limit ? std::optional<int>(v) : std::nullopt;
}

// A number with a point, as the file writes it; nullopt for anything else.
std::optional<double> decimal(std::string_view s) {
    double v = 0;
    // from_chars does not depend on the locale, so the point stays a point on a Russian system.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text after the number is refused. The isfinite test is needed because from_chars also
    // accepts "inf" and "nan".
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// "#RRGGBB"; nullopt for anything else.
std::optional<uint32_t> colour(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    uint32_t rgb = 0;
    for (size_t i = 1; i < 7; ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0) return std::nullopt;
        // Four bits per digit, red first: "#FF8000" gives 0xFF8000. Small letters are read as
        // well.
        rgb = rgb * 16 + static_cast<uint32_t>(d);
    }
    return rgb;
}

// Whether a field uses a key of version 2.
bool usesVersion2(const ViewField& f) {
    // A new key that older programs do not know belongs in this test, or its file will claim to be
    // version 1.
    return f.showAs != ShowAs::Value || f.compareParts != 0 || f.topCount > 0 || !f.thresholds.empty();
}

// Bytes that are not UTF-8: a file written by another editor in the old code page.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte tell how many bytes follow: 0xD0 shifted right by 5 is 6,
        // so one does. A byte that cannot start a character gives -1.
        int follow = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Catches a character cut off by the end of the text before the loop below reads its
        // bytes.
        if (follow < 0 || i + static_cast<size_t>(follow) >= s.size()) return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
        i += static_cast<size_t>(follow) + 1;
    }
    return true;
}

// ---- the reader ----

class Reader {
  public:
    // The view and the list belong to the caller and have to outlive the reader.
    Reader(PivotView& view, std::vector<std::string>& problems) : view_(view), problems_(problems) {}

    // Reads line by line. A bad line is noted and skipped; only a missing or wrong header ends the
    // reading with false.
    bool read(std::string_view text) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte order mark of an editor
        // A warning only: the keywords are ASCII and can still be read, while texts may fail to
        // match.
        if (!validUtf8(text)) problem(0, "файл не в кодировке UTF-8, русские тексты могут не совпасть");
        bool headerSeen = false;
        size_t pos = 0;
        int lineNumber = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            // The last line may lack a line end; pos then moves beyond the size and ends the loop.
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            // Empty lines and comments are counted too, so the number matches what a text editor
            // shows.
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            line = trim(line);
            // A "#" makes a comment only at the start of a line, so the colour of a threshold is
            // not cut off.
            if (line.empty() || line.front() == '#') continue;
            if (!headerSeen) {
                if (!header(lineNumber, line)) return false;
                headerSeen = true;
                continue;
            }
            this->line(lineNumber, line);
        }
        if (!headerSeen) {
            problems_.push_back(W("файл пуст"));
            return false;
        }
        return true;
    }

  private:
    void problem(int lineNumber, std::string_view utf8) {
        std::string text = lineNumber > 0 ? W("строка ") + std::to_string(lineNumber) + ": " : std::string();
        problems_.push_back(text + W(utf8));
    }

    bool header(int lineNumber, std::string_view line) {
        if (line.substr(0, kHeader.size()) != kHeader) {
            problem(lineNumber, "нет строки \"kalvera-view 1\": это не файл вида");
            return false;
        }
        // An unreadable or newer version is reported, but the file is read on: keys that are
        // unknown here get their own messages.
        const auto version = number(trim(line.substr(kHeader.size())), 1000000);
        if (!version)
            problem(lineNumber, "номер версии не прочитан");
        else if (*version > kVersion)
            problem(lineNumber,
                    "вид записан более новой программой; прочитано то, что этой программе известно");
        return true;
    }

    void line(int lineNumber, std::string_view line) {
        if (line.front() == '[') {
            // A matching line has at least eight characters, the seven of "[field " and the
            // bracket, so size() - 8 below cannot go under zero.
            if (line.back() != ']' || line.substr(0, 7) != "[field ") {
                problem(lineNumber, "непонятный заголовок раздела");
                // Dropping the section and skipping its lines keeps them from landing in the field
                // before it or among the view's own keys.
                field_ = nullptr;
                skipping_ = true;
                return;
            }
            const std::string_view name = trim(line.substr(7, line.size() - 8));
            if (name.empty()) {
                problem(lineNumber, "раздел поля без имени");
                field_ = nullptr;
                skipping_ = true;
                return;
            }
            view_.fields.push_back(ViewField{});
            // Points into the vector, and push_back may move its elements. It stays good because
            // the pointer is taken anew after each push_back.
            field_ = &view_.fields.back();
            field_->name = W(name);
            skipping_ = false;
            return;
        }
        if (skipping_) return;  // the lines of a section that could not be read went with it
        // The first "=" divides the line, so a value may hold more of them, as in hide = "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problem(lineNumber, "строка без знака \"=\"");
            return;
        }
        const std::string_view key = trim(line.substr(0, eq));
        std::string why;
        const auto parts = tokens(line.substr(eq + 1), why);
        if (!parts) {
            problem(lineNumber, why);
            return;
        }
        // Lines before the first section set the view itself, later ones the field of their
        // section.
        const std::string error = field_ ? fieldValue(key, *parts) : viewValue(key, *parts);
        if (!error.empty()) problem(lineNumber, error);
    }

    // The one bare word of a value, or nullptr.
    static const std::string* word(const std::vector<Token>& parts) {
        return parts.size() == 1 && !parts[0].quoted ? &parts[0].text : nullptr;
    }

    template <typename E, size_t N>
    static std::string take(const Keyword<E> (&table)[N], const std::vector<Token>& parts, E& into) {
        // The target is written only after the word was recognised, so a bad value leaves the
        // default or an earlier value in place.
        const std::string* w = word(parts);
        const auto value = w ? valueOf(table, *w) : std::nullopt;
        if (!value) return "неверное значение";
        into = *value;
        return {};
    }

    std::string viewValue(std::string_view key, const std::vector<Token>& parts) {
        if (key == "filter-header") return take(kShown, parts, view_.filterFieldsShown);
        if (key == "chart") return take(kShown, parts, view_.chartShown);
        if (key == "chart-diagram") return take(kDiagrams, parts, view_.diagram);
        if (key == "chart-height") {
            const std::string* w = word(parts);
            // The upper limit is inclusive, and 0 is accepted as the design height.
            const auto height = w ? number(*w, 10000) : std::nullopt;
            if (!height) return "неверная высота диаграммы";
            view_.chartHeight = *height;
            return {};
        }
        return "неизвестный ключ \"" + std::string(key) + "\"";
    }

    // Returns an empty text on success or the reason in UTF-8, which problem converts. A setting
    // given twice takes the later value, while "hide", "threshold" and "toggle" add to a list. A
    // value is checked as a whole before the field changes.
    std::string fieldValue(std::string_view key, const std::vector<Token>& parts) {
        ViewField& f = *field_;
        if (key == "area") return take(kAreas, parts, f.area);
        if (key == "visible") return take(kYesNo, parts, f.visible);
        if (key == "group-by") return take(kGroups, parts, f.dateGroup);
        if (key == "sort") return take(kSorts, parts, f.sortOrder);
        if (key == "groups") return take(kExpanded, parts, f.expanded);
        if (key == "sort-by") {
            const std::string* w = word(parts);
            if (!w) return "неверное имя поля сортировки";
            f.sortBy = W(*w);
            return {};
        }
        if (key == "width") {
            const std::string* w = word(parts);
            // This bound only keeps out nonsense; ApplyView narrows the width further when it sets
            // it.
            const auto width = w ? number(*w, 100000) : std::nullopt;
            if (!width) return "неверная ширина";
            f.width = *width;
            return {};
        }
        if (key == "hide") {
            if (parts.size() != 1 || !parts[0].quoted) return "значение фильтра не в кавычках";
            // No conversion here: tokens already turned the quoted text into Windows-1251.
            f.hidden.push_back(parts[0].text);
            return {};
        }
        if (key == "show-as") {
            if (parts.empty() || parts.size() > 2 || parts[0].quoted) return "неверное значение";
            const auto kind = valueOf(kShowAs, parts[0].text);
            if (!kind) return "неверное значение";
            // Refuses a base field that is missing where the mode needs one, present where it does
            // not, or quoted. The mode then decides which message fits.
            if (ShowAsNeedsField(*kind) != (parts.size() == 2) || (parts.size() == 2 && parts[1].quoted))
                return ShowAsNeedsField(*kind) ? "не указано поле, по которому считать" : "лишнее поле";
            f.showAs = *kind;
            f.showAsField = parts.size() == 2 ? W(parts[1].text) : std::string();
            return {};
        }
        if (key == "compare") {
            uint8_t bits = 0;
            for (const Token& part : parts) {
                const auto bit = part.quoted ? std::nullopt : valueOf(kParts, part.text);
                if (!bit) return "неверное значение";
                // The order of the words does not matter, and a repeated word sets the same bit
                // again.
                bits |= *bit;
            }
            if (bits == 0) return "неверное значение";
            f.compareParts = bits;
            return {};
        }
        if (key == "first" || key == "last") {
            if (parts.size() < 2 || parts.size() > 3 || parts[0].quoted || parts[1].quoted) return "неверное значение";
            const auto n = number(parts[0].text, 1000000);
            // Zero is refused because topCount 0 stands for no limit.
            if (!n || *n == 0) return "неверное число групп";
            if (parts.size() == 3 && (parts[2].quoted || parts[2].text != "others")) return "неверное значение";
            f.topCount = *n;
            // The key itself carries the direction. A line "last = 5 NAME others" gives topCount
            // 5, topBottom true and topOthers true.
            f.topBottom = key == "last";
            f.topBy = W(parts[1].text);
            f.topOthers = parts.size() == 3;
            return {};
        }
        if (key == "threshold") {
            if (parts.size() != 3 || parts[0].quoted || parts[1].quoted || parts[2].quoted) return "неверный порог";
            const auto op = valueOf(kOps, parts[0].text);
            const auto value = decimal(parts[1].text);
            const auto rgb = colour(parts[2].text);
            if (!op || !value || !rgb) return "неверный порог";
            // The thresholds already read stay; the extra one is reported and dropped.
            if (f.thresholds.size() >= kMaxThresholds) return "больше трех порогов";
            f.thresholds.push_back(Threshold{*op, *value, *rgb});
            return {};
        }
        if (key == "toggle") {
            // A path is made of pairs, a bare field name and a quoted value text, so a group two
            // levels deep has four tokens.
            if (parts.empty() || parts.size() % 2 != 0) return "путь группы не прочитан";
            std::vector<std::pair<std::string, std::string>> steps;
            for (size_t i = 0; i < parts.size(); i += 2) {
                if (parts[i].quoted || !parts[i + 1].quoted) return "путь группы не прочитан";
                steps.emplace_back(W(parts[i].text), parts[i + 1].text);
            }
            f.toggled.push_back(std::move(steps));
            return {};
        }
        return "неизвестный ключ \"" + std::string(key) + "\"";
    }

    PivotView& view_;
    std::vector<std::string>& problems_;
    ViewField* field_ = nullptr;  // the section being read; nullptr before the first
    // Needed beside field_, which is nullptr both before the first section and inside an
    // unreadable one; only the latter has its lines ignored.
    bool skipping_ = false;
};

// ---- names ----

// Case folding of Windows-1251 letters: ASCII, the Cyrillic capitals and Ё.
char fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
    // The capitals 0xC0 to 0xDF lie 32 below their small letters. Ё lies apart at 0xA8, only 16
    // below its small form, and needs its own line.
    if (u >= 0xC0 && u <= 0xDF) return static_cast<char>(u + 32);
    if (u == 0xA8) return static_cast<char>(0xB8);
    return c;
}

// Number of characters of a UTF-8 text.
size_t characters(std::string_view utf8) {
    size_t n = 0;
    // Counts the bytes that do not continue a character, so "Вид" with its six bytes gives 3.
    for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Takes both parts in UTF-8 and returns Windows-1251, so the result must not go through W again.
std::string message(std::string_view utf8, std::string_view name) {
    return W(utf8) + " \"" + W(name) + "\"";
}

bool readFile(const std::string& path, std::string& text, std::string& error, std::string_view name) {
    // without waiting for a writer, and only when it is a regular file
    os::File f = os::File::OpenRead(path);
    if (!f) {
        // Tells a view that is there but cannot be opened from one that does not exist.
        error = os::Exists(path) ? message("Файл вида не открывается:", name) : message("Нет вида", name);
        return false;
    }
    char buffer[16384];
    int64_t n;
    bool tooLarge = false;
    while ((n = f.read(buffer, sizeof buffer)) > 0) {
        // Tested before the block is added, so text does not grow past the limit, whatever size
        // the file has.
        if (text.size() + static_cast<size_t>(n) > kMaxViewFileBytes) {
            tooLarge = true;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    // After a break for size n is positive, so the two failures do not mix.
    const bool failed = n < 0;
    if (tooLarge) {
        error = message("Файл вида слишком велик (больше 32 МБ), это не вид программы:", name);
        return false;
    }
    if (failed) {
        error = message("Файл вида не прочитан:", name);
        return false;
    }
    return true;
}

}  // namespace

// Writes a field's settings only where they differ from a default ViewField, which is what the
// reader starts each section with. Name and area are written for every field. The order of the
// sections carries the order of the fields.
std::string WriteViewText(const PivotView& view) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    // The lowest version that holds the content is written, so a program that knows only version 1
    // opens a plain view without a warning.
    const bool second = std::any_of(view.fields.begin(), view.fields.end(), usesVersion2);
    line(std::string(kHeader) + " " + std::to_string(second ? kVersion : 1));
    line("# Вид сводной таблицы Kalvera: поля по областям, в порядке на экране");
    line(std::string("filter-header = ") + wordOf(kShown, view.filterFieldsShown));
    line(std::string("chart = ") + wordOf(kShown, view.chartShown));
    if (view.diagram != ViewDiagram::First)
        line(std::string("chart-diagram = ") + wordOf(kDiagrams, view.diagram));
    if (view.chartHeight > 0) line("chart-height = " + std::to_string(view.chartHeight));
    // Source of the defaults to compare with, so a default changed in ViewField is followed here.
    const ViewField plain;
    for (const ViewField& f : view.fields) {
        line("");
        line("[field " + U(f.name) + "]");
        line(std::string("area = ") + wordOf(kAreas, f.area));
        if (f.visible != plain.visible) line(std::string("visible = ") + wordOf(kYesNo, f.visible));
        if (f.dateGroup != plain.dateGroup) line(std::string("group-by = ") + wordOf(kGroups, f.dateGroup));
        if (f.sortOrder != plain.sortOrder) line(std::string("sort = ") + wordOf(kSorts, f.sortOrder));
        if (!f.sortBy.empty()) line("sort-by = " + U(f.sortBy));
        if (f.width > 0) line("width = " + std::to_string(f.width));
        if (f.expanded != plain.expanded) line(std::string("groups = ") + wordOf(kExpanded, f.expanded));
        for (const auto& steps : f.toggled) {
            std::string text = "toggle =";
            // Names go out bare and value texts quoted, the same pairs that fieldValue takes apart
            // for "toggle".
            for (const auto& [name, value] : steps) {
                text += ' ';
                text += U(name);
                text += ' ';
                appendQuoted(text, value);
            }
            line(text);
        }
        for (const std::string& value : f.hidden) {
            std::string text = "hide = ";
            appendQuoted(text, value);
            line(text);
        }
        if (f.showAs != ShowAs::Value) {
            std::string text = std::string("show-as = ") + wordOf(kShowAs, f.showAs);
            // The condition matches the reader's, which refuses a missing base field as well as a
            // needless one.
            if (ShowAsNeedsField(f.showAs)) text += " " + U(f.showAsField);
            line(text);
        }
        if (f.compareParts) {
            std::string text = "compare =";
            // Goes by the table's order, so equal bits give the same line.
            for (const auto& k : kParts)
                if (f.compareParts & k.value) text += std::string(" ") + k.word;
            line(text);
        }
        if (f.topCount > 0)
            line(std::string(f.topBottom ? "last = " : "first = ") + std::to_string(f.topCount) + " " + U(f.topBy) +
                 (f.topOthers ? " others" : ""));
        for (const Threshold& t : f.thresholds) {
            char number[512];  // a fixed-point double needs at most some 330 characters
            // Without a precision to_chars gives the shortest digits that read back to the same
            // double, so saving and loading does not shift a limit.
            const auto [end, ec] = std::to_chars(number, number + sizeof number, t.value, std::chars_format::fixed);
            char rgb[8];
            // The mask leaves six hex digits; with the "#" and the closing zero they fill the
            // eight bytes exactly.
            std::snprintf(rgb, sizeof rgb, "#%06X", static_cast<unsigned>(t.rgb & 0xFFFFFFu));
            line(std::string("threshold = ") + wordOf(kOps, t.op) + " " + std::string(number, ec == std::errc() ? end : number) +
                 " " + rgb);
        }
    }
    return out;
}

bool ReadViewText(std::string_view text, PivotView& view, std::vector<std::string>& problems) {
    // Cleared before reading and again after a failure, so the caller does not get a half-read
    // view. Problems collected on the way remain in the list.
    view = PivotView{};
    Reader reader(view, problems);
    if (reader.read(text)) return true;
    view = PivotView{};
    return false;
}

std::string ViewFolder(const std::string& programFolder) {
    // The folder is joined without a separator in front, so programFolder must be empty or end
    // with one.
    return programFolder + kViewFolder + "/";
}

std::string ViewPath(const std::string& programFolder, std::string_view name) {
    return ViewFolder(programFolder) + std::string(name) + kViewExtension;
}

// Returns the names without the extension. The extension is compared exactly, so a file that has
// it in other letters is not listed.
std::vector<std::string> ListViews(const std::string& programFolder) {
    std::vector<std::string> names;
    const std::string_view extension = kViewExtension;
    std::vector<os::FolderEntry> entries;
    os::ListFolder(ViewFolder(programFolder), entries);
    for (const os::FolderEntry& entry : entries) {
        if (entry.kind != os::Kind::Regular) continue;
        const std::string& file = entry.name;
        // "<=" also drops a file that consists of the extension alone and would have an empty
        // name.
        if (file.size() <= extension.size() ||
            file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        names.push_back(file.substr(0, file.size() - extension.size()));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int order = CompareRussian(W(a), W(b));
        // Names the Russian comparison holds equal are put in byte order, which keeps the list the
        // same from call to call.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

// Returns an empty text for a usable name, otherwise the message to show. The tests build on each
// other: the first makes sure that front() and back() have a character to look at.
std::string ViewNameError(std::string_view name) {
    if (trim(name).empty()) return W("Имя вида не задано.");
    if (characters(name) > kMaxNameCharacters)
        return W("Имя вида длиннее ") + std::to_string(kMaxNameCharacters) + W(" знаков.");
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            return W("Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки.");
    // Windows drops blanks and dots at the end of a file name, so such a view would be stored
    // under another name than the one given.
    if (name.front() == ' ' || name.back() == ' ' || name.back() == '.')
        return W("Имя вида не может начинаться с пробела или кончаться пробелом или точкой.");
    // names the Windows file system keeps for its devices
    std::string upper;
    // Folding ASCII is enough, as the device names have no other letters.
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    bool device = std::find(std::begin(kDevices), std::end(kDevices), upper) != std::end(kDevices);
    // Covers COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
    if (upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) && upper[3] >= '1' &&
        upper[3] <= '9')
        device = true;
    if (device) return message("Имя занято системой:", name);
    return {};
}

// A key for comparing names without regard to case. It is in Windows-1251 and folded, so it is not
// fit for a path.
std::string ViewNameKey(std::string_view name) {
    std::string key = W(name);
    for (char& c : key) c = fold(c);
    return key;
}

bool SaveViewFile(const std::string& programFolder, std::string_view name, const PivotView& view,
                  std::string& error) {
    if (std::string why = ViewNameError(name); !why.empty()) {
        error = why;
        return false;
    }
    // The result is not looked at: if the folder is missing afterwards, the write below fails and
    // reports it.
    os::CreateFolders(ViewFolder(programFolder));
    if (!WriteFileAtomically(ViewPath(programFolder, name), WriteViewText(view))) {
        error = message("Вид не записан в папку \"Отчеты\":", name);
        return false;
    }
    return true;
}

bool LoadViewFile(const std::string& programFolder, std::string_view name, PivotView& view,
                  std::vector<std::string>& problems, std::string& error) {
    // Cleared first, so the view holds defaults on the early failures too.
    view = PivotView{};
    if (!ViewNameError(name).empty()) {
        error = message("Нет вида", name);
        return false;
    }
    std::string text;
    if (!readFile(ViewPath(programFolder, name), text, error, name)) return false;
    // Collected apart from the caller's list, which therefore stays unchanged when the file is
    // refused.
    std::vector<std::string> found;
    if (!ReadViewText(text, view, found)) {
        error = message("Файл вида не прочитан:", name);
        // The reason that ended the reading was added last; earlier entries may be mere warnings,
        // such as the one about the encoding.
        if (!found.empty()) error += ": " + found.back();
        return false;
    }
    problems.insert(problems.end(), found.begin(), found.end());
    return true;
}

// An exact name wins straight away. Otherwise the list is searched without regard to case, and an
// empty result means no view or more than one.
std::string FindViewName(const std::string& programFolder, std::string_view name) {
    if (!ViewNameError(name).empty()) return {};
    if (os::IsRegularFile(ViewPath(programFolder, name))) return std::string(name);
    std::string found;
    for (const std::string& existing : ListViews(programFolder)) {
        if (ViewNameKey(existing) != ViewNameKey(name)) continue;
        if (!found.empty()) return {};  // two views of that name in different cases: none is meant more
        found = existing;
    }
    return found;
}

std::string ViewLeftOutText(std::string_view name, const std::vector<std::string>& leftOut) {
    // Hides the keyword table of the same name inside this function.
    constexpr size_t kShown = 20;
    std::string text = message("Вид открыт не полностью:", name) + W(". Пропущено:");
    for (size_t i = 0; i < leftOut.size() && i < kShown; ++i) text += "\r" + leftOut[i];
    // With 25 lines the first 20 are shown, followed by a rest of 5.
    if (leftOut.size() > kShown) text += "\r" + W("и еще ") + std::to_string(leftOut.size() - kShown);
    return text;
}

bool RenameViewFile(const std::string& programFolder, std::string_view from, std::string_view to,
                    std::string& error) {
    // Only the new name is checked against the naming rules.
    if (std::string why = ViewNameError(to); !why.empty()) {
        error = why;
        return false;
    }
    const std::string source = ViewPath(programFolder, from), target = ViewPath(programFolder, to);
    // the same view under a name that differs in case only is renamed in place
    if (ViewNameKey(from) != ViewNameKey(to)) {
        // Compared by key, so a view whose name differs from the new one in case alone also blocks
        // the renaming.
        for (const std::string& existing : ListViews(programFolder))
            if (ViewNameKey(existing) == ViewNameKey(to)) {
                error = message("Вид с таким именем уже есть:", existing);
                return false;
            }
    }
    // Reached when no listed view holds the new name, or when old and new name share a key.
    if (!os::RenameOver(source, target)) {
        error = message("Вид не переименован:", from);
        return false;
    }
    return true;
}

bool DeleteViewFile(const std::string& programFolder, std::string_view name, std::string& error) {
    if (!os::RemoveFile(ViewPath(programFolder, name))) {
        error = message("Вид не удален:", name);
        return false;
    }
    return true;
}

namespace {

// The user's name as the name of the working layout's file.
std::string workingViewName(std::string_view user) {
    // Any user name has to yield a file name, so it is changed where ViewNameError would refuse
    // it: "DOM\ivan" becomes "DOM_ivan".
    std::string name(user);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
            c = '_';
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // The prefix turns an empty or reserved name into a usable one: "CON" becomes
    // "пользовательCON".
    if (name.empty() || !ViewNameError(name).empty()) name = "пользователь" + name;
    return name;
}

std::string workingViewFolder(const std::string& programFolder) {
    // A subfolder of the views' folder. ListViews passes over entries that are not regular files,
    // so the folder itself is not offered as a view.
    return ViewFolder(programFolder) + kWorkingViewFolder + "/";
}

}  // namespace

std::string WorkingViewPath(const std::string& programFolder, std::string_view user) {
    // Saving and loading both build the path here, so a change in how user names are mapped leaves
    // existing working layouts unfound.
    return workingViewFolder(programFolder) + workingViewName(user) + kViewExtension;
}

bool SaveWorkingView(const std::string& programFolder, std::string_view user, const PivotView& view,
                     std::string& error) {
    // Creates the subfolder of the working layouts; as in SaveViewFile, a failure shows in the
    // write that follows.
    os::CreateFolders(workingViewFolder(programFolder));
    if (!WriteFileAtomically(WorkingViewPath(programFolder, user), WriteViewText(view))) {
        error = W("Расположение полей не записано в папку \"Отчеты/Рабочие виды\" для пользователя \"") + W(user) + "\"";
        return false;
    }
    return true;
}

bool LoadWorkingView(const std::string& programFolder, std::string_view user, PivotView& view,
                     std::vector<std::string>& problems, std::string& error) {
    view = PivotView{};
    std::string text;
    // The cleaned name serves the messages; WorkingViewPath derives the same one again for the
    // path.
    const std::string name = workingViewName(user);
    if (!readFile(WorkingViewPath(programFolder, user), text, error, name)) return false;
    std::vector<std::string> found;
    if (!ReadViewText(text, view, found)) {
        error = message("Файл вида не прочитан:", name);
        return false;
    }
    // Handed on only after success, so a refused file adds nothing to the caller's list.
    problems.insert(problems.end(), found.begin(), found.end());
    return true;
}

}  // namespace kv::olap
