#pragma once
// Reads a workbook back with Debian's python3-xlrd (tests/xls/read_xls.py) and parses what it printed.
// Each reading is kept under the checksum of the workbook's bytes in the folder KV_XLRD_CACHE. The
// Windows build of the tests, run under Wine where Debian's Python cannot be called, takes the reading
// of the Linux build's run for a workbook of exactly the same bytes, and fails for one that differs.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#ifndef KV_XLRD_CACHE
#define KV_XLRD_CACHE KV_BINARY_DIR "/xlrd-cache"
#endif

namespace kv::xls::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// True when Debian's Python can import xlrd; on Windows, when the Linux build's readings are there.
inline bool XlrdAvailable() {
#ifdef _WIN32
    static const bool available = std::filesystem::is_directory(KV_XLRD_CACHE);
#else
    static const bool available =
        std::system((std::string(kPython) + " -c 'import xlrd' >/dev/null 2>&1").c_str()) == 0;
#endif
    return available;
}

// The file of the reading of a workbook with these bytes (FNV-1a, 64 bits, of the bytes).
inline std::filesystem::path CachedReading(const std::string& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "%016llx-%zu.tsv", static_cast<unsigned long long>(hash), bytes.size());
    return std::filesystem::path(KV_XLRD_CACHE) / name;
}

// xlrd's cell types.
enum ReadType { kEmpty = 0, kText = 1, kNumber = 2, kDate = 3, kBoolean = 4, kError = 5, kBlank = 6 };

struct ReadCell {
    int type = kEmpty;
    std::string value;   // UTF-8 text, or the number as Python's repr
    std::string format;  // number format text
    bool bold = false;
    int halign = 0;      // 0 general, 1 left, 2 centre, 3 right
    int valign = 0;      // 0 top, 1 centre, 2 bottom
    int fill = 0;        // palette index of a solid fill, 0 for none
    int fontColour = 0x7FFF;  // palette index of the font's colour (.xlsx: its RGB value); 0x7FFF: none
};

struct ReadSheet {
    std::string name;
    int rows = 0, columns = 0;
    std::map<std::pair<int, int>, ReadCell> cells;
    std::vector<std::array<int, 4>> merges;  // first row, first column, last row, last column
    std::map<int, int> widths;               // column -> width in 1/256 character
    bool frozen = false;
    int frozenRows = 0, frozenColumns = 0;
};

struct ReadBook {
    std::string failure;  // the reader's error output when it could not read the file
    std::vector<std::string> warnings;
    std::vector<ReadSheet> sheets;
    int records = 0, longestRecord = 0, sstContinues = 0;
    std::vector<int> sheetOffsetsOk;
    int extsstPerBucket = 0, extsstBuckets = 0, extsstBad = -1;
};

inline std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a reader script of tests/xls on a file and parses what it printed; scratch is a folder for its
// output, reader the name shown when it fails.
inline ReadBook RunReader(const char* script, const char* reader, const std::filesystem::path& file,
                          const std::filesystem::path& scratch) {
    ReadBook book;
    // the version of the readers' lines is part of the key: a reading of an older one is not taken
    const auto cached = CachedReading(std::string(reader) + " 2\n" + Slurp(file));
#ifdef _WIN32
    (void)script;
    (void)scratch;
    if (!std::filesystem::exists(cached)) {
        book.failure = "the Linux build's " + std::string(reader) + " read no workbook of these bytes (" +
                       cached.filename().string() + "): the Windows build writes another file than the Linux build";
        return book;
    }
    std::istringstream lines(Slurp(cached));
#else
    const auto out = scratch / (std::string(reader) + "_out.tsv");
    const auto err = scratch / (std::string(reader) + "_err.txt");
    const std::string command = std::string(kPython) + " '" + KV_SOURCE_DIR + "/tests/xls/" + script + "' '" +
                                file.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    if (std::system(command.c_str()) != 0) {
        book.failure = std::string(reader) + " could not read the file: " + Slurp(err);
        return book;
    }
    std::error_code ec;
    std::filesystem::create_directories(KV_XLRD_CACHE, ec);
    std::filesystem::copy_file(out, cached, std::filesystem::copy_options::overwrite_existing, ec);
    std::istringstream lines(Slurp(out));
#endif
    std::string line;
    while (std::getline(lines, line)) {
        auto f = SplitTabs(line);
        const std::string& kind = f[0];
        auto num = [&](size_t i) { return std::stoi(f.at(i)); };
        if (kind == "warn") {
            book.warnings.push_back(Unescape(f.at(1)));
        } else if (kind == "sheet") {
            ReadSheet sheet;
            sheet.name = Unescape(f.at(2));
            sheet.rows = num(3);
            sheet.columns = num(4);
            book.sheets.push_back(std::move(sheet));
        } else if (kind == "cell") {
            ReadCell cell;
            cell.type = num(4);
            cell.value = Unescape(f.at(5));
            cell.format = Unescape(f.at(6));
            cell.bold = num(7) != 0;
            cell.halign = num(8);
            cell.valign = num(9);
            cell.fill = num(10);
            if (f.size() > 11) cell.fontColour = num(11);
            book.sheets.at(num(1)).cells[{num(2), num(3)}] = cell;
        } else if (kind == "merge") {
            book.sheets.at(num(1)).merges.push_back({num(2), num(3), num(4), num(5)});
        } else if (kind == "width") {
            book.sheets.at(num(1)).widths[num(2)] = num(3);
        } else if (kind == "freeze") {
            auto& sheet = book.sheets.at(num(1));
            sheet.frozen = num(2) != 0;
            sheet.frozenRows = num(3);
            sheet.frozenColumns = num(4);
        } else if (kind == "records") {
            book.records = num(1);
            book.longestRecord = num(2);
            book.sstContinues = num(3);
        } else if (kind == "boundsheet") {
            book.sheetOffsetsOk.push_back(num(1));
        } else if (kind == "extsst") {
            book.extsstPerBucket = num(1);
            book.extsstBuckets = num(2);
            book.extsstBad = num(3);
        }
    }
    return book;
}

// Reads an .xls workbook with xlrd.
inline ReadBook ReadWithXlrd(const std::filesystem::path& file, const std::filesystem::path& scratch) {
    return RunReader("read_xls.py", "xlrd", file, scratch);
}

}  // namespace kv::xls::test
