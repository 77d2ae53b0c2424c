// The dictionary file's text, written whole and read piece by piece.
#include "store/dictfile.h"

#include <algorithm>
#include <cstring>

namespace kv {
namespace {

// A decimal number of digits only; false for anything else.
bool parseNumber(std::string_view digits, int& out) {
    // Nine digits are the most taken: 999999999 still fits an int, a tenth digit might not. On
    // failure out keeps its old value.
    if (digits.empty() || digits.size() > 9) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// The order of the visits is the order of the file; the byte count, the size estimate and the
// writing share it.
template <class Visit>
void forEachDictionary(const Dictionaries& dict, Visit&& visit) {
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) visit(dict.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) visit(dict.large(n));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) visit(dict.reserved(n));
}

}  // namespace

uint64_t DictionaryTextBytes(const Dictionaries& dict) {
    uint64_t bytes = 0;
    forEachDictionary(dict, [&](const Dictionary& d) {
        for (uint32_t c = 0; c < d.count(); ++c) bytes += d.entry(c).Text.size();
    });
    return bytes;
}

std::string DictionaryFileText(const Dictionaries& dict) {
    size_t size = 0;
    forEachDictionary(dict, [&](const Dictionary& d) {
        // Six bytes are "B87", a tab, CR and LF; a one-digit number needs only five, so size is an
        // upper bound and out is allocated once.
        for (uint32_t c = 0; c < d.count(); ++c) size += 6 + d.entry(c).Text.size();
    });
    std::string out;
    out.reserve(size);
    forEachDictionary(dict, [&](const Dictionary& d) {
        const std::string key = static_cast<char>(d.kind()) + std::to_string(d.number()) + "\t";
        for (uint32_t c = 0; c < d.count(); ++c) {
            out += key;
            out += d.entry(c).Text;
            out += "\r\n";
        }
    });
    return out;
}

void DictionaryFileReader::feed(std::string_view piece) {
    while (!piece.empty() && !stopped_) {
        const char* lf = static_cast<const char*>(std::memchr(piece.data(), '\n', piece.size()));
        const size_t length = lf ? static_cast<size_t>(lf - piece.data()) : piece.size();
        const std::string_view part = piece.substr(0, length);
        piece.remove_prefix(lf ? length + 1 : length);
        // A line that lies whole in one piece, with nothing pending, skips this branch and is read
        // without being gathered in pending_.
        if (!lf || !pending_.empty()) {
            // A line that goes on in the next piece is kept, without its CRs; one longer than every text
            // that may still be kept is cut off here, as its entry could not be kept either.
            const size_t before = pending_.size();
            pending_.append(part);
            if (std::memchr(part.data(), '\r', part.size()))
                pending_.erase(std::remove(pending_.begin() + static_cast<std::ptrdiff_t>(before), pending_.end(), '\r'),
                               pending_.end());
            // The longest valid key with its tab is 1 + 9 + 1 = 11 bytes, so the 16 spare bytes
            // keep a line whose text still fits from being cut off. textBytes_ never passes the
            // limit, so the subtraction cannot wrap.
            if (pending_.size() > kDictionaryTextLimit - textBytes_ + 16) stopped_ = true;
            if (!lf || stopped_) return;
            line(pending_);
            pending_.clear();
            continue;
        }
        if (std::memchr(part.data(), '\r', part.size())) {
            scratch_.assign(part);
            std::erase(scratch_, '\r');
            line(scratch_);
        } else {
            line(part);
        }
    }
}

void DictionaryFileReader::finish() {
    if (!stopped_ && !pending_.empty()) line(pending_);
    pending_.clear();
}

void DictionaryFileReader::line(std::string_view text) {
    if (text.size() < 3) return;
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view key = text.substr(0, tab), value = text.substr(tab + 1);
    // Further lines of the same key skip the parsing. An empty key at the very start equals the
    // initial currentKey_ and ends at the null current_ below.
    if (key != currentKey_) {
        int number;
        // The returns in this block come before any member is changed, so a malformed line inside
        // a run of lines does not shift the codes that follow.
        if (key.empty() || !parseNumber(key.substr(1), number)) return;
        const char letter = key[0];
        Dictionary* d = nullptr;
        if (letter == 'B' || letter == 'W' || letter == 'L') {
            d = dict_.byKind(static_cast<DictKind>(letter), number);
            if (!d) return;
        }
        currentKey_.assign(key);
        current_ = d;
        index_ = 0;
    }
    if (!current_) return;  // a line of another kind letter is ignored
    // Checked before the entry is set: a text that reaches the limit exactly is kept, the first
    // one to pass it ends the reading.
    if (textBytes_ + value.size() > kDictionaryTextLimit) {
        stopped_ = true;
        return;
    }
    if (current_->setEntry(index_, value)) {
        textBytes_ += value.size();
    } else if (overCapacity_++ == 0) {
        firstKeyOver_ = currentKey_;
    }
    // The index moves on even when the entry was not kept, as a code is the line's position.
    ++index_;
}

}  // namespace kv
