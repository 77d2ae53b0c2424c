#pragma once
// Dictionaries: every name a movement refers to is kept once and stored in the movement as a one-byte
// (small dictionary) or two-byte (large dictionary) code. Codes are handed out in order of first
// appearance and equal the entry's index, so a code turns back into its text by direct indexing.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// One dictionary entry.
struct TDS {
    int32_t Code = 0;
    std::string Text;  // Windows-1251 bytes
};

enum class DictKind : char { Small = 'B', Large = 'W', Reserved = 'L' };

// Thrown when a text does not fit: a 257th distinct text of a small dictionary, a 65,537th of a large one.
class DictionaryFull : public std::runtime_error {
public:
    DictionaryFull(DictKind kind, int number);
    DictKind kind;
    int number;
};

// The hash of a text in a dictionary's index.
uint32_t HashText(std::string_view s);

// Byte order of two texts: -1, 0 or 1 (unsigned bytes; a prefix sorts first).
int CompareText(std::string_view a, std::string_view b);
// The text comparator of two entries.
int CompareTDS(const TDS& a, const TDS& b);

// One numbered dictionary: an entry array with room reserved for every code (entries never move), its
// sorted view, and a hash index over the live entries that answers the lookups.
class Dictionary {
public:
    Dictionary(DictKind kind, int number, uint32_t capacity);

    DictKind kind() const { return kind_; }
    int number() const { return number_; }

    uint32_t capacity() const { return capacity_; }
    uint32_t count() const { return static_cast<uint32_t>(view_.size()); }

    // Lookup-or-add; throws DictionaryFull when the text is new and the dictionary is full.
    uint32_t code(std::string_view text);
    // Lookup only; -1 when the text is not there.
    int64_t find(std::string_view text) const;
    // Text of a code; a code that was never given out reads as the empty text.
    const std::string& text(uint32_t code) const;
    const TDS& entry(uint32_t code) const { return entries_[code]; }

    // The sorted view: codes of the live entries in text order. New entries are appended and merged into
    // their places when the view is next asked for, so that adding n texts costs n log n, not n squared
    // moves.
    const std::vector<uint32_t>& view() const {
        if (sorted_ < view_.size()) mergeNewEntries();
        return view_;
    }

    // Releases every text and empties the view.
    void clear();
    // Bulk load: entry i gets code i and the text; the view grows to i + 1 and is left unsorted
    // until sort(). Returns false for an index beyond the capacity.
    bool setEntry(uint32_t index, std::string_view text);
    // Brings the view into text order and rebuilds the hash index.
    void sort();

private:
    uint32_t slotOf(std::string_view text, uint32_t hash) const;
    // Frees every slot, in time of the codes that hold one rather than of the whole table.
    void clearSlots();
    void mergeNewEntries() const;
    void indexInsert(uint32_t code);
    void rebuildIndex();

    DictKind kind_;
    int number_;
    uint32_t capacity_;
    std::vector<TDS> entries_;
    std::vector<uint32_t> hashes_;  // hash of each live entry's text
    mutable std::vector<uint32_t> view_;
    mutable size_t sorted_ = 0;  // the view before this position is in order; after it wait new entries
    std::vector<uint32_t> slots_;   // open addressing: code + 1, 0 = empty
    uint32_t mask_;
    uint32_t slotted_ = 0;          // the codes below may hold a slot, placed with their hashes_ value
};

// All dictionaries of the store: 87 small (1..87, up to 256 entries), 9 large (1..9, up to 65,536 entries)
// and 2 reserved lists (1..2, up to 200,001 entries).
class Dictionaries {
public:
    static constexpr int kSmallCount = 87;
    static constexpr int kLargeCount = 9;
    static constexpr int kReservedCount = 2;
    static constexpr uint32_t kSmallCapacity = 256;
    static constexpr uint32_t kLargeCapacity = 65536;
    static constexpr uint32_t kReservedCapacity = 200001;

    Dictionaries();

    Dictionary& small(int number) { return *small_[number - 1]; }
    Dictionary& large(int number) { return *large_[number - 1]; }
    Dictionary& reserved(int number) { return *reserved_[number - 1]; }
    const Dictionary& small(int number) const { return *small_[number - 1]; }
    const Dictionary& large(int number) const { return *large_[number - 1]; }
    const Dictionary& reserved(int number) const { return *reserved_[number - 1]; }
    // The dictionary of a kind letter and number, nullptr when there is none.
    Dictionary* byKind(DictKind kind, int number);

    // SmallDictCode and LargeDictCode: lookup-or-add; throw DictionaryFull.
    uint8_t SmallDictCode(int number, std::string_view text) {
        return static_cast<uint8_t>(small(number).code(text));
    }
    uint16_t LargeDictCode(int number, std::string_view text) {
        return static_cast<uint16_t>(large(number).code(text));
    }
    const std::string& SmallText(int number, uint32_t code) const { return small(number).text(code); }
    const std::string& LargeText(int number, uint32_t code) const { return large(number).text(code); }

    // Clear all: every small, large and reserved dictionary.
    void ClearAll();
    // Sort all: the small views, then the large ones, then the reserved lists.
    void SortAll();

private:
    std::vector<std::unique_ptr<Dictionary>> small_, large_, reserved_;
};

// The message that names a full dictionary, for the importer (Windows-1251).
std::string DictionaryFullText(const DictionaryFull& e);

}  // namespace kv
