/*
 * Gives texts and cell styles small stable indices by looking up whether an equal one is already
 * stored. Texts go through a hash table with linear probing whose slots hold index + 1, while
 * styles are packed into a key that addresses a table directly. Entries are not removed, so an
 * index once handed out stays valid.
 */
#include "xls/string_table.h"

#include <functional>

namespace kv::xls::detail {
namespace {

uint32_t HashText(std::string_view text) {
    auto h = std::hash<std::string_view>{}(text);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace

StringTable::StringTable() : starts_{0}, slots_(1024, 0), mask_(1023) {}

uint32_t StringTable::Intern(std::string_view text) {
    uint32_t hash = HashText(text);
    for (uint32_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
        uint32_t entry = slots_[slot];
        if (entry == 0) break;
        if (hashes_[entry - 1] == hash && At(entry - 1) == text) return entry - 1;
    }
    uint32_t index = Count();
    bytes_.append(text);
    starts_.push_back(bytes_.size());
    hashes_.push_back(hash);
    // At most half the slots are filled, so a probe always meets an empty one. With 1024 slots the
    // 513th text gives 1026 > 1024 and doubles the table. Grow reads hashes_ up to Count(), so the
    // text must be appended first.
    if ((index + 1) * 2 > slots_.size()) {
        Grow();  // places every text, the new one included
    } else {
        uint32_t slot = hash & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = index + 1;
    }
    return index;
}

void StringTable::Grow() {
    slots_.assign(slots_.size() * 2, 0);
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    for (uint32_t index = 0; index < Count(); ++index) {
        uint32_t slot = hashes_[index] & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = index + 1;
    }
}

Fill NormalFill(Fill fill) {
    auto index = static_cast<uint8_t>(fill);
    return index >= 8 && index <= 63 ? fill : Fill::None;
}

// The key has 14 bits, hence 16384 entries. Interning the default style first gives it index 0.
StyleTable::StyleTable() : byKey_(1u << 14, 0) { Intern(CellStyle{}); }

uint32_t StyleTable::Key(const CellStyle& style) {
    // 3 bits format, 1 bit bold, 2 bits alignment, 2 bits vertical alignment, 6 bits fill.
    return (static_cast<uint32_t>(style.format) & 7) | (style.bold ? 8u : 0u) |
           ((static_cast<uint32_t>(style.align) & 3) << 4) | ((static_cast<uint32_t>(style.valign) & 3) << 6) |
           ((static_cast<uint32_t>(style.fill) & 63) << 8);
}

uint16_t StyleTable::Intern(const CellStyle& requested) {
    CellStyle style = requested;
    // Values are normalized before packing because Key masks them: an alignment of 5 would
    // otherwise share the key of alignment 1.
    style.fill = NormalFill(style.fill);
    if (static_cast<uint8_t>(style.format) > static_cast<uint8_t>(NumberFormat::PercentOneDecimal))
        style.format = NumberFormat::General;
    if (static_cast<uint8_t>(style.align) > 3) style.align = Align::General;
    if (static_cast<uint8_t>(style.valign) > 2) style.valign = VAlign::Bottom;
    uint16_t& entry = byKey_[Key(style)];
    if (entry == 0) {
        styles_.push_back(style);
        entry = static_cast<uint16_t>(styles_.size());
    }
    return static_cast<uint16_t>(entry - 1);
}

}  // namespace kv::xls::detail
