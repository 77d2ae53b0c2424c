/*
 * Turns repeated texts and cell styles into small, stable indices, and maps palette indices to
 * colours and back. Texts are found by hash with linear probing, styles by packing their fields
 * into a number that indexes an array directly. Both lookups store index + 1, so that 0 can mean
 * an empty place. Nothing is ever removed, so an index stays valid as its table grows.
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
    // The probe ends because the slots are never more than half full, so an empty one always turns
    // up.
    for (uint32_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
        uint32_t entry = slots_[slot];
        if (entry == 0) break;
        if (hashes_[entry - 1] == hash && At(entry - 1) == text) return entry - 1;
    }
    uint32_t index = Count();
    // Appending may move the bytes, so a view from an earlier At call must not be kept across
    // Intern.
    bytes_.append(text);
    starts_.push_back(bytes_.size());
    hashes_.push_back(hash);
    // With 1024 slots the 513th distinct text triggers the first doubling.
    if ((index + 1) * 2 > slots_.size()) {
        Grow();  // places every text, the new one included
    } else {
        uint32_t slot = hash & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = index + 1;
    }
    return index;
}

// The slot count stays a power of two, which the mask relies on. Stored hashes spare rehashing the
// texts.
void StringTable::Grow() {
    slots_.assign(slots_.size() * 2, 0);
    mask_ = static_cast<uint32_t>(slots_.size() - 1);
    for (uint32_t index = 0; index < Count(); ++index) {
        uint32_t slot = hashes_[index] & mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & mask_;
        slots_[slot] = index + 1;
    }
}

namespace {

// Excel's standard palette of BIFF8, indices 8 to 63.
constexpr uint32_t kPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080,
    0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080,
    0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF,
    0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00,
    0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399,
    0x333333,
};

}  // namespace

}  // namespace kv::xls::detail

namespace kv::xls {

// Black (index 8) also gives 0, so the result alone can't tell it from no fill.
uint32_t PaletteColour(Fill fill) {
    const auto index = static_cast<uint8_t>(fill);
    return index >= 8 && index <= 63 ? detail::kPalette[index - 8] : 0;
}

Fill NearestFill(uint32_t rgb) {
    int best = 8;
    long bestDistance = -1;
    for (int i = 0; i < 56; ++i) {
        const uint32_t c = detail::kPalette[i];
        const long dr = static_cast<long>((c >> 16) & 255) - static_cast<long>((rgb >> 16) & 255);
        const long dg = static_cast<long>((c >> 8) & 255) - static_cast<long>((rgb >> 8) & 255);
        const long db = static_cast<long>(c & 255) - static_cast<long>(rgb & 255);
        const long distance = dr * dr + dg * dg + db * db;
        // Strict comparison keeps the lowest index on a tie: 0xFFFF00 stands at 13 and 34, and 13
        // wins.
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = 8 + i;
        }
    }
    return static_cast<Fill>(best);
}

}  // namespace kv::xls

namespace kv::xls::detail {

Fill NormalFill(Fill fill) {
    auto index = static_cast<uint8_t>(fill);
    return index >= 8 && index <= 63 ? fill : Fill::None;
}

// Registering the default style first makes it index 0. The array covers all 15-bit keys.
StyleTable::StyleTable() : byKey_(1u << 15, 0) { Intern(CellStyle{}); }

// Bold, centred, fill 22 gives 8 + 32 + 5632 = 5672.
uint32_t StyleTable::Key(const CellStyle& style) {
    // 3 bits format, 1 bit bold, 2 bits alignment, 2 bits vertical alignment, 6 bits fill, 1 bit warning.
    return (static_cast<uint32_t>(style.format) & 7) | (style.bold ? 8u : 0u) |
           ((static_cast<uint32_t>(style.align) & 3) << 4) | ((static_cast<uint32_t>(style.valign) & 3) << 6) |
           ((static_cast<uint32_t>(style.fill) & 63) << 8) | (style.warning ? 1u << 14 : 0u);
}

uint16_t StyleTable::Intern(const CellStyle& requested) {
    CellStyle style = requested;
    // Fields are normalised before packing because Key masks them: fill 86 would otherwise share
    // the key of fill 22.
    style.fill = NormalFill(style.fill);
    if (static_cast<uint8_t>(style.format) > static_cast<uint8_t>(NumberFormat::PercentTwoDecimals))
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
