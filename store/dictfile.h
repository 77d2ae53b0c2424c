#pragma once
// The text of the dictionary file KvDI.wbz: one CR LF line per dictionary entry, the kind letter and the
// dictionary's number, a tab, the entry's text; the position of a line among the lines of its key is
// the entry's code. Written from the dictionaries in one piece, read back piece by piece in bounded
// memory: the dictionaries hold a known number of entries, and their texts together are kept within
// kDictionaryTextLimit bytes.

#include <cstdint>
#include <string>
#include <string_view>

#include "store/dict.h"

namespace kv {

// The most text bytes the entries of all dictionaries may hold together, in the file and in memory.
inline constexpr uint64_t kDictionaryTextLimit = uint64_t{256} << 20;
// The longest dictionary file that holds no more: every entry a line of its text and six bytes beside it
// ("B87", a tab, CR LF).
inline constexpr uint64_t kDictionaryFileLimit =
    kDictionaryTextLimit + 6 * (uint64_t{Dictionaries::kSmallCount} * Dictionaries::kSmallCapacity +
                                uint64_t{Dictionaries::kLargeCount} * Dictionaries::kLargeCapacity +
                                uint64_t{Dictionaries::kReservedCount} * Dictionaries::kReservedCapacity);

// The bytes of all entries' texts together.
uint64_t DictionaryTextBytes(const Dictionaries& dict);
// The file's text: small dictionaries 1 to 87, large ones 1 to 9, reserved lists 1 and 2, each entry in
// code order.
std::string DictionaryFileText(const Dictionaries& dict);

// Reads the file's text, given in pieces of any size in their order, into the dictionaries with Set
// entry (the views are left to be sorted). Lines end with LF, and a CR is dropped from a line. A line of
// fewer than three characters, one without a tab, and one whose key is no kind letter with a number in
// its range are skipped; a line of any other letter is ignored. Entries past a dictionary's capacity
// are not kept, and once the texts would pass kDictionaryTextLimit nothing more is read.
class DictionaryFileReader {
public:
    explicit DictionaryFileReader(Dictionaries& dict) : dict_(dict) {}

    void feed(std::string_view piece);
    // The end of the text: a last line without its LF counts too.
    void finish();

    // What did not fit: lines past a dictionary's capacity (and the key of the first), and whether the
    // texts passed the limit.
    uint64_t linesOverCapacity() const { return overCapacity_; }
    const std::string& firstKeyOverCapacity() const { return firstKeyOver_; }
    bool overTextLimit() const { return stopped_; }

private:
    void line(std::string_view text);  // one whole line, without its LF and CRs

    Dictionaries& dict_;
    std::string pending_;     // the start of a line that the pieces so far have not ended
    std::string scratch_;     // a line without its CRs
    std::string currentKey_;  // the key of the lines being read
    Dictionary* current_ = nullptr;
    uint32_t index_ = 0;      // the entry index of the next line of the current key
    uint64_t textBytes_ = 0;  // of the entries set so far
    uint64_t overCapacity_ = 0;
    std::string firstKeyOver_;
    bool stopped_ = false;
};

}  // namespace kv
