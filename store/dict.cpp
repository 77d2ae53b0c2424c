#include "store/dict.h"

#include <algorithm>
#include <cstring>

#include "store/text1251.h"

namespace kv {

uint32_t HashText(std::string_view s) {
    // 64-bit multiply-mix over 8-byte words; texts are short names and keys.
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, s.data() + i, s.size() - i);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

namespace {

uint32_t hashText(std::string_view s) { return HashText(s); }

uint32_t slotCountFor(uint32_t capacity) {
    uint32_t n = 16;
    while (n < capacity * 2) n <<= 1;
    return n;
}

}  // namespace

DictionaryFull::DictionaryFull(DictKind k, int n)
    : std::runtime_error("dictionary full"), kind(k), number(n) {}

int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = n ? std::memcmp(a.data(), b.data(), n) : 0;  // memcmp compares unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareTDS(const TDS& a, const TDS& b) { return CompareText(a.Text, b.Text); }

Dictionary::Dictionary(DictKind kind, int number, uint32_t capacity)
    : kind_(kind), number_(number), capacity_(capacity), hashes_(capacity), slots_(slotCountFor(capacity), 0) {
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    // Room for every entry at once, so that the entries never move; an entry is made when it is first
    // given a text, so a new store costs no construction of entries it never uses.
    entries_.reserve(capacity);
    view_.reserve(capacity);
}

uint32_t Dictionary::slotOf(std::string_view text, uint32_t hash) const {
    uint32_t s = hash & mask_;
    while (slots_[s] != 0) {
        uint32_t c = slots_[s] - 1;
        if (hashes_[c] == hash && entries_[c].Text == text) return s;
        s = (s + 1) & mask_;
    }
    return s;
}

int64_t Dictionary::find(std::string_view text) const {
    uint32_t s = slotOf(text, hashText(text));
    return slots_[s] == 0 ? -1 : static_cast<int64_t>(slots_[s] - 1);
}

uint32_t Dictionary::code(std::string_view text) {
    const uint32_t hash = hashText(text);
    const uint32_t s = slotOf(text, hash);
    if (slots_[s] != 0) return slots_[s] - 1;

    const uint32_t count = this->count();
    if (count >= capacity_) throw DictionaryFull(kind_, number_);
    if (entries_.size() <= count) entries_.resize(count + 1);
    entries_[count].Code = static_cast<int32_t>(count);
    entries_[count].Text.assign(text.data(), text.size());
    hashes_[count] = hash;
    // A new text differs from every entry, so its place in the view is the same whichever way it is
    // found; the next mergeNewEntries() puts it there.
    view_.push_back(count);
    slots_[s] = count + 1;
    slotted_ = count + 1;
    return count;
}

void Dictionary::mergeNewEntries() const {
    auto before = [this](uint32_t a, uint32_t b) { return CompareText(entries_[a].Text, entries_[b].Text) < 0; };
    const auto middle = view_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::stable_sort(middle, view_.end(), before);
    std::inplace_merge(view_.begin(), middle, view_.end(), before);
    sorted_ = view_.size();
}

const std::string& Dictionary::text(uint32_t code) const {
    static const std::string kEmpty;
    return code < count() ? entries_[code].Text : kEmpty;
}

void Dictionary::clear() {
    entries_.clear();  // the room stays reserved
    view_.clear();
    sorted_ = 0;
    clearSlots();
}

void Dictionary::clearSlots() {
    if (slotted_ == 0) return;
    if (slotted_ * 8 > slots_.size()) {
        std::fill(slots_.begin(), slots_.end(), 0);
    } else {
        // Codes take their slots in rising order, each the first free one from its home, so the slots
        // between a code's home and its own belong to lower codes: freed from the highest code down, every
        // code is still found by probing from its home. A code that never got a slot (a text given twice
        // to the bulk load) meets a free slot first.
        for (uint32_t c = slotted_; c-- > 0;) {
            for (uint32_t s = hashes_[c] & mask_; slots_[s] != 0; s = (s + 1) & mask_) {
                if (slots_[s] == c + 1) {
                    slots_[s] = 0;
                    break;
                }
            }
        }
    }
    slotted_ = 0;
}

bool Dictionary::setEntry(uint32_t index, std::string_view text) {
    if (index >= capacity_) return false;
    if (sorted_ < view_.size()) mergeNewEntries();
    view_.resize(index + 1);
    sorted_ = view_.size();  // the bulk load's view stays in code order until sort()
    if (entries_.size() <= index) entries_.resize(index + 1);
    entries_[index].Code = static_cast<int32_t>(index);
    entries_[index].Text.assign(text.data(), text.size());
    view_[index] = index;
    return true;
}

void Dictionary::rebuildIndex() {
    clearSlots();
    for (uint32_t c = 0; c < count(); ++c) indexInsert(c);
    slotted_ = count();
}

void Dictionary::indexInsert(uint32_t c) {
    hashes_[c] = hashText(entries_[c].Text);
    uint32_t s = hashes_[c] & mask_;
    while (slots_[s] != 0) {
        uint32_t o = slots_[s] - 1;
        if (hashes_[o] == hashes_[c] && entries_[o].Text == entries_[c].Text) return;  // keep the first
        s = (s + 1) & mask_;
    }
    slots_[s] = c + 1;
}

void Dictionary::sort() {
    sorted_ = 0;  // the whole view counts as new: one stable sort, nothing to merge it with
    mergeNewEntries();
    rebuildIndex();
}

Dictionaries::Dictionaries() {
    for (int i = 1; i <= kSmallCount; ++i)
        small_.push_back(std::make_unique<Dictionary>(DictKind::Small, i, kSmallCapacity));
    for (int i = 1; i <= kLargeCount; ++i)
        large_.push_back(std::make_unique<Dictionary>(DictKind::Large, i, kLargeCapacity));
    for (int i = 1; i <= kReservedCount; ++i)
        reserved_.push_back(std::make_unique<Dictionary>(DictKind::Reserved, i, kReservedCapacity));
}

Dictionary* Dictionaries::byKind(DictKind kind, int number) {
    switch (kind) {
        case DictKind::Small:
            return number >= 1 && number <= kSmallCount ? &small(number) : nullptr;
        case DictKind::Large:
            return number >= 1 && number <= kLargeCount ? &large(number) : nullptr;
        case DictKind::Reserved:
            return number >= 1 && number <= kReservedCount ? &reserved(number) : nullptr;
    }
    return nullptr;
}

void Dictionaries::ClearAll() {
    for (auto& d : small_) d->clear();
    for (auto& d : large_) d->clear();
    for (auto& d : reserved_) d->clear();
}

void Dictionaries::SortAll() {
    for (auto& d : small_) d->sort();
    for (auto& d : large_) d->sort();
    for (auto& d : reserved_) d->sort();
}

std::string DictionaryFullText(const DictionaryFull& e) {
    const char* what = e.kind == DictKind::Small   ? "Малый справочник №"
                       : e.kind == DictKind::Large ? "Большой справочник №"
                                                   : "Резервный список №";
    const char* limit = e.kind == DictKind::Small   ? "256"
                        : e.kind == DictKind::Large ? "65536"
                                                    : "200001";
    return W(what) + std::to_string(e.number) + W(" переполнен: в нем не может быть больше ") + limit +
           W(" разных значений");
}

}  // namespace kv
