// The settings file in the Windows profile format. Every call reads the whole file; every write builds the
// new text in memory and replaces the file atomically (a temporary file in the same folder, then a rename),
// so a failed write leaves the old file as it was.
#include "store/profile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/os.h"
#include "store/atomic_file.h"

namespace kv {
namespace {

// Case folding of Windows-1251 bytes: ASCII letters and every Cyrillic capital map to their small letter.
constexpr std::array<unsigned char, 256> makeFold() {
    std::array<unsigned char, 256> fold{};
    for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(c);
    for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<unsigned char>(c + 32);
    for (int c = 0xC0; c <= 0xDF; ++c) fold[c] = static_cast<unsigned char>(c + 32);  // А..Я -> а..я
    constexpr unsigned char pairs[][2] = {
        {0x80, 0x90},  // Ђ ђ
        {0x81, 0x83},  // Ѓ ѓ
        {0x8A, 0x9A},  // Љ љ
        {0x8C, 0x9C},  // Њ њ
        {0x8D, 0x9D},  // Ќ ќ
        {0x8E, 0x9E},  // Ћ ћ
        {0x8F, 0x9F},  // Џ џ
        {0xA1, 0xA2},  // Ў ў
        {0xA3, 0xBC},  // Ј ј
        {0xA5, 0xB4},  // Ґ ґ
        {0xA8, 0xB8},  // Ё ё
        {0xAA, 0xBA},  // Є є
        {0xAF, 0xBF},  // Ї ї
        {0xB2, 0xB3},  // І і
        {0xBD, 0xBE},  // Ѕ ѕ
    };
    for (const auto& p : pairs) fold[p[0]] = p[1];
    return fold;
}
constexpr std::array<unsigned char, 256> kFold = makeFold();

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])]) return false;
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The section name of a "[Section]" line; nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
    std::string_view s = trim(line);
    if (s.empty() || s.front() != '[') return std::nullopt;
    s.remove_prefix(1);
    const size_t close = s.find(']');
    if (close != std::string_view::npos) s = s.substr(0, close);
    return trim(s);
}

struct KeyValue {
    std::string_view key, value;
};

// The key and value of a "Key=Value" line; nullopt for comments and lines without "=".
std::optional<KeyValue> keyValue(std::string_view line) {
    std::string_view s = trim(line);
    if (s.empty() || s.front() == ';') return std::nullopt;
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{trim(s.substr(0, eq)), trim(s.substr(eq + 1))};
}

// The lines of the file without their line ends (LF or CR LF). An absent file gives no lines;
// nullopt when the file exists but cannot be read.
std::optional<std::vector<std::string>> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text;
    if (!os::ReadWholeFile(path, text)) {
        // only a file that is not there reads as empty; one that is there but cannot be read (a folder, a
        // pipe, no access) is never taken for an empty one
        if (os::KindOf(path) == os::Kind::Missing && os::FailureOf(os::LastError()) == os::Failure::NotFound)
            return lines;
        return std::nullopt;
    }

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, pos, stop - pos);
        pos = end + 1;
    }
    return lines;
}

// Writes the lines with CR LF ends to a temporary file beside `path`, then renames it over `path`.
bool writeLinesAtomically(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return WriteFileAtomically(path, text);
}

// A text that would break the line structure of the file.
bool breaksLine(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool validSection(std::string_view section) {
    return !section.empty() && !breaksLine(section) && section.find(']') == std::string_view::npos;
}

bool validKey(std::string_view key) {
    std::string_view k = trim(key);
    return !k.empty() && k.size() == key.size() && !breaksLine(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';';
}

// Line index range [begin, end) of the body of a section: the lines after its header up to the next header.
struct Range {
    size_t header, begin, end;
};

std::optional<Range> findSection(const std::vector<std::string>& lines, std::string_view section,
                                 size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (!name || !sameName(*name, section)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end])) ++end;
        return Range{i, i + 1, end};
    }
    return std::nullopt;
}

// Appends a new section at the end of the file, a blank line apart from what precedes it.
void appendSection(std::vector<std::string>& lines, std::string_view section) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    std::string header(1, '[');
    header.append(section);
    header += ']';
    lines.push_back(std::move(header));
}

std::string keyLine(std::string_view key, std::string_view value) {
    std::string line(key);
    line += '=';
    line += value;
    return line;
}

// A decimal integer with an optional sign; nullopt for anything else or a value beyond 32 bits.
std::optional<long long> parseInteger(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 0x7FFFFFFFLL + 1) return std::nullopt;
    }
    v = negative ? -v : v;
    if (v > 0x7FFFFFFFLL || v < -0x80000000LL) return std::nullopt;
    return v;
}

// The index of an "ItemN" key ("Item" in any case, then N in decimal as written by the list writer).
std::optional<long long> itemIndex(std::string_view key) {
    if (key.size() < 5 || !sameName(key.substr(0, 4), "Item")) return std::nullopt;
    std::string_view digits = key.substr(4);
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    if (digits.front() == '+' || digits.front() == '-') return std::nullopt;
    return parseInteger(digits);
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
    auto lines = readLines(path_);
    if (!lines) return std::string(def);
    auto range = findSection(*lines, section);
    if (!range) return std::string(def);
    for (size_t i = range->begin; i < range->end; ++i) {
        auto kv = keyValue((*lines)[i]);
        if (kv && sameName(kv->key, key)) return std::string(kv->value);
    }
    return std::string(def);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!validSection(section) || !validKey(key) || breaksLine(value)) return false;
    auto lines = readLines(path_);
    if (!lines) return false;  // an unreadable file is never overwritten

    auto range = findSection(*lines, section);
    if (!range) {
        appendSection(*lines, section);
        lines->push_back(keyLine(key, value));
        return writeLinesAtomically(path_, *lines);
    }
    for (size_t i = range->begin; i < range->end; ++i) {
        auto kv = keyValue((*lines)[i]);
        if (kv && sameName(kv->key, key)) {
            (*lines)[i] = keyLine(kv->key, value);  // the key keeps its spelling in the file
            return writeLinesAtomically(path_, *lines);
        }
    }
    // A new key goes after the last non-blank line of the section.
    size_t at = range->end;
    while (at > range->begin && trim((*lines)[at - 1]).empty()) --at;
    lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(at), keyLine(key, value));
    return writeLinesAtomically(path_, *lines);
}

void ProfileFile::ReadList(std::string_view section, std::vector<std::string>& list) const {
    auto lines = readLines(path_);
    if (!lines) return;
    auto range = findSection(*lines, section);
    if (!range) return;

    std::optional<long long> count;
    bool countSeen = false;
    struct Item {
        long long index;
        std::string_view value;
    };
    std::vector<Item> items;
    for (size_t i = range->begin; i < range->end; ++i) {
        auto kv = keyValue((*lines)[i]);
        if (!kv) continue;
        if (sameName(kv->key, "Count")) {
            if (!countSeen) count = parseInteger(kv->value);
            countSeen = true;
        } else if (auto index = itemIndex(kv->key)) {
            items.push_back({*index, kv->value});
        }
    }
    if (!count || *count < 0) return;

    // The first key of each index counts, as a lookup by name would find it; indexes at or beyond Count
    // are not part of the list.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.index < b.index; });
    list.clear();
    long long last = -1;
    for (const auto& item : items) {
        if (item.index >= *count) break;
        if (item.index == last) continue;
        list.emplace_back(item.value);
        last = item.index;
    }
}

bool ProfileFile::WriteList(std::string_view section, const std::vector<std::string>& list) {
    if (!validSection(section)) return false;
    for (const auto& item : list)
        if (breaksLine(item)) return false;
    auto lines = readLines(path_);
    if (!lines) return false;

    // Erase every occurrence of the section, header and body.
    for (auto range = findSection(*lines, section); range;
         range = findSection(*lines, section, range->header)) {
        lines->erase(lines->begin() + static_cast<std::ptrdiff_t>(range->header),
                     lines->begin() + static_cast<std::ptrdiff_t>(range->end));
    }
    while (!lines->empty() && trim(lines->back()).empty()) lines->pop_back();

    appendSection(*lines, section);
    lines->push_back(keyLine("Count", std::to_string(list.size())));
    for (size_t i = 0; i < list.size(); ++i) lines->push_back(keyLine("Item" + std::to_string(i), list[i]));
    return writeLinesAtomically(path_, *lines);
}

}  // namespace kv
