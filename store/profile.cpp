// The settings file in the Windows profile format. Every call reads the whole file; every write builds the
// new text in memory and replaces the file atomically (a temporary file in the same folder, then a rename),
// so a failed write leaves the old file as it was. The lines stay in the file's own encoding; names and
// values are turned into Windows-1251 only where the program compares or takes them.
#include "store/profile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "platform/os.h"
#include "store/atomic_file.h"
#include "store/text1251.h"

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

// The encodings a settings file is found in. Windows-1251 is the program's own; the others are those a
// text editor saves in.
enum class Encoding { Cp1251, Utf8, Utf8Mark, Utf16LE, Utf16BE };

// The lines of a settings file without their line ends, in the file's own encoding (UTF-16 as UTF-8).
struct Text {
    Encoding encoding = Encoding::Cp1251;
    std::vector<std::string> lines;

    // A name or value of the file as the program takes it (Windows-1251), and back.
    std::string program(std::string_view part) const {
        return encoding == Encoding::Cp1251 ? std::string(part) : W(part);
    }
    std::string file(std::string_view cp1251) const {
        return encoding == Encoding::Cp1251 ? std::string(cp1251) : U(cp1251);
    }
};

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t utf8Sequence(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    char32_t cp;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, cp = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, cp = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, cp = lead & 0x07;
    else return 0;
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // overlong forms, surrogates and code points past Unicode are no UTF-8
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Whether the bytes are UTF-8 with at least one letter beyond ASCII: Windows-1251 letters almost never are.
bool looksUtf8(std::string_view text) {
    bool beyondAscii = false;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t n = utf8Sequence(text, i);
        if (n == 0) return false;
        beyondAscii = true;
        i += n;
    }
    return beyondAscii;
}

// UTF-16 (after its mark) as UTF-8; a lone surrogate or an odd last byte becomes U+FFFD.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
    return out;
}

// UTF-8 as UTF-16 bytes (the mark not included).
std::string toUtf16(std::string_view text, bool bigEndian) {
    std::string out;
    out.reserve(text.size() * 2);
    const auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t n = lead < 0x80 ? 1 : utf8Sequence(text, i);
        char32_t cp;
        if (n == 0) {
            cp = 0xFFFD;
            ++i;
        } else {
            cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
            for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
            i += n;
        }
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF", kUtf16LEMark = "\xFF\xFE", kUtf16BEMark = "\xFE\xFF";

// The lines of the file without their line ends (LF or CR LF). An absent file gives no lines;
// nullopt when the file exists but cannot be read (the system's code in os::LastError()).
std::optional<Text> readLines(const std::string& path) {
    Text result;
    std::string text;
    if (!os::ReadWholeFile(path, text)) {
        // only a file that is not there reads as empty; one that is there but cannot be read (a folder, a
        // pipe, no access) is never taken for an empty one
        const int code = os::LastError();
        if (os::KindOf(path) == os::Kind::Missing && os::FailureOf(os::LastError()) == os::Failure::NotFound)
            return result;
        os::RestoreLastError(code);
        return std::nullopt;
    }
    std::string_view body = text;
    if (body.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        result.encoding = Encoding::Utf8Mark;
        body.remove_prefix(kUtf8Mark.size());
    } else if (body.substr(0, 2) == kUtf16LEMark || body.substr(0, 2) == kUtf16BEMark) {
        const bool big = body.substr(0, 2) == kUtf16BEMark;
        result.encoding = big ? Encoding::Utf16BE : Encoding::Utf16LE;
        text = fromUtf16(body.substr(2), big);
        body = text;
    } else if (looksUtf8(body)) {
        result.encoding = Encoding::Utf8;
    }

    size_t pos = 0;
    while (pos < body.size()) {
        size_t end = body.find('\n', pos);
        if (end == std::string_view::npos) end = body.size();
        size_t stop = end;
        if (stop > pos && body[stop - 1] == '\r') --stop;
        result.lines.emplace_back(body.substr(pos, stop - pos));
        pos = end + 1;
    }
    return result;
}

// Writes the lines with CR LF ends in the file's encoding to a temporary file beside `path`, then renames
// it over `path`.
bool writeLinesAtomically(const std::string& path, const Text& file) {
    std::string text;
    for (const auto& line : file.lines) {
        text += line;
        text += "\r\n";
    }
    switch (file.encoding) {
        case Encoding::Cp1251:
        case Encoding::Utf8: break;
        case Encoding::Utf8Mark: text.insert(0, kUtf8Mark); break;
        case Encoding::Utf16LE: text = std::string(kUtf16LEMark) + toUtf16(text, false); break;
        case Encoding::Utf16BE: text = std::string(kUtf16BEMark) + toUtf16(text, true); break;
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

std::optional<Range> findSection(const Text& file, std::string_view section, size_t from = 0) {
    const std::vector<std::string>& lines = file.lines;
    for (size_t i = from; i < lines.size(); ++i) {
        auto name = sectionName(lines[i]);
        if (!name || !sameName(file.program(*name), section)) continue;
        size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end])) ++end;
        return Range{i, i + 1, end};
    }
    return std::nullopt;
}

// Appends a new section at the end of the file, a blank line apart from what precedes it.
void appendSection(Text& file, std::string_view section) {
    std::vector<std::string>& lines = file.lines;
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    std::string header(1, '[');
    header.append(file.file(section));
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
    const auto file = readLines(path_);
    if (!file) return std::string(def);
    const auto range = findSection(*file, section);
    if (!range) return std::string(def);
    for (size_t i = range->begin; i < range->end; ++i) {
        const auto kv = keyValue(file->lines[i]);
        if (kv && sameName(file->program(kv->key), key)) return file->program(kv->value);
    }
    return std::string(def);
}

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    return WriteStrings(section, {{std::string(key), std::string(value)}});
}

bool ProfileFile::WriteStrings(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    lastError_ = 0;
    if (!validSection(section)) return false;
    for (const auto& [key, value] : values)
        if (!validKey(key) || breaksLine(value)) return false;
    auto file = readLines(path_);
    if (!file) {
        lastError_ = os::LastError();
        return false;  // an unreadable file is never overwritten
    }
    for (const auto& [key, value] : values) {
        auto range = findSection(*file, section);
        if (!range) {
            appendSection(*file, section);
            file->lines.push_back(keyLine(file->file(key), file->file(value)));
            continue;
        }
        bool replaced = false;
        for (size_t i = range->begin; i < range->end && !replaced; ++i) {
            const auto kv = keyValue(file->lines[i]);
            if (kv && sameName(file->program(kv->key), key)) {
                file->lines[i] = keyLine(kv->key, file->file(value));  // the key keeps its spelling in the file
                replaced = true;
            }
        }
        if (replaced) continue;
        // A new key goes after the last non-blank line of the section.
        size_t at = range->end;
        while (at > range->begin && trim(file->lines[at - 1]).empty()) --at;
        file->lines.insert(file->lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine(file->file(key), file->file(value)));
    }
    if (writeLinesAtomically(path_, *file)) return true;
    lastError_ = os::LastError();
    return false;
}

void ProfileFile::ReadList(std::string_view section, std::vector<std::string>& list) const {
    const auto file = readLines(path_);
    if (!file) return;
    const auto range = findSection(*file, section);
    if (!range) return;

    std::optional<long long> count;
    bool countSeen = false;
    struct Item {
        long long index;
        std::string_view value;
    };
    std::vector<Item> items;
    for (size_t i = range->begin; i < range->end; ++i) {
        const auto kv = keyValue(file->lines[i]);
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
        list.push_back(file->program(item.value));
        last = item.index;
    }
}

bool ProfileFile::WriteList(std::string_view section, const std::vector<std::string>& list) {
    lastError_ = 0;
    if (!validSection(section)) return false;
    for (const auto& item : list)
        if (breaksLine(item)) return false;
    auto file = readLines(path_);
    if (!file) {
        lastError_ = os::LastError();
        return false;
    }

    // Erase every occurrence of the section, header and body.
    std::vector<std::string>& lines = file->lines;
    for (auto range = findSection(*file, section); range; range = findSection(*file, section, range->header)) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                    lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    }
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();

    appendSection(*file, section);
    lines.push_back(keyLine("Count", std::to_string(list.size())));
    for (size_t i = 0; i < list.size(); ++i) lines.push_back(keyLine("Item" + std::to_string(i), file->file(list[i])));
    if (writeLinesAtomically(path_, *file)) return true;
    lastError_ = os::LastError();
    return false;
}

}  // namespace kv
