#pragma once
// The workbook's shared strings and cell styles: each distinct text is kept once, in order of first use,
// and cells refer to it by index, as the SST record of the file does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xls/workbook.h"

namespace kv::xls::detail {

// Distinct texts in order of first use, in one byte arena with an open-addressing index.
class StringTable {
public:
    StringTable();
    // Index of the text, added at the end when new.
    uint32_t Intern(std::string_view text);
    // Number of distinct texts.
    uint32_t Count() const { return static_cast<uint32_t>(starts_.size() - 1); }
    // The text at an index.
    std::string_view At(uint32_t index) const {
        return std::string_view(bytes_).substr(starts_[index], starts_[index + 1] - starts_[index]);
    }

private:
    void Grow();

    std::string bytes_;            // all texts back to back
    std::vector<size_t> starts_;   // start of text i; one extra entry closes the last text
    std::vector<uint32_t> hashes_; // hash of text i
    std::vector<uint32_t> slots_;  // index + 1, 0 = empty
    uint32_t mask_;
};

// Cell styles in order of first use; style 0 is the default look.
class StyleTable {
public:
    StyleTable();
    // Index of the style, added when new.
    uint16_t Intern(const CellStyle& style);
    // Number of distinct styles.
    size_t Count() const { return styles_.size(); }
    // The style at an index.
    const CellStyle& At(size_t index) const { return styles_[index]; }

private:
    static uint32_t Key(const CellStyle& style);

    std::vector<CellStyle> styles_;
    std::vector<uint16_t> byKey_;  // packed style -> index + 1, 0 = not used yet
};

struct Shared {
    StringTable strings;
    StyleTable styles;
};

// A fill index that the palette has; anything else reads as no fill.
Fill NormalFill(Fill fill);

}  // namespace kv::xls::detail
