// The 1С text package parser: every "*.txt" file of the program folder, one movement a line, parsed in
// place from a read buffer, tab to tab.
#include "import/packages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_AVX2_TABS 1
#endif

#include "import/package_faults.h"
#include "import/package_folder.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/syserror.h"
#include "store/text1251.h"

namespace kv {
namespace {

constexpr int kColumns = 87;
constexpr TDateTime kDate1900 = 2.0;  // 01.01.1900

// ---------------------------------------------------------------------------------------------------
// Numbers

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a package number: blanks, a sign, digits with an optional point (the first comma counts as the
// point) and fraction digits, an optional exponent. The whole text must be used.
bool parseNumber(std::string_view text, float& out) {
    // Replacing the first comma by a point and reading the result accepts exactly the texts in which a
    // comma or a point stands once, as the decimal point; so either is taken there, once.
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t numberStart = i;

    uint64_t mantissa = 0;
    int significant = 0, digits = 0, exp10 = 0;
    bool exact = true;  // every digit went into the mantissa
    auto digit = [&](char c, bool fraction) {
        ++digits;
        if (mantissa == 0 && c == '0') {
            if (fraction) --exp10;
            return;
        }
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
            ++significant;
            if (fraction) --exp10;
        } else {
            exact = false;
            if (!fraction) ++exp10;
        }
    };
    while (i < n && isDigit(text[i])) digit(text[i++], false);
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < n && isDigit(text[i])) digit(text[i++], true);
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        if (i >= n || !isDigit(text[i])) return false;
        int e = 0;
        while (i < n && isDigit(text[i])) {
            if (e < 100000) e = e * 10 + (text[i] - '0');
            ++i;
        }
        exp10 += expNegative ? -e : e;
    }
    if (i != n) return false;

    double value;
    if (exact && mantissa < (uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        // Both operands are exact, so one division or multiplication gives the correctly rounded double.
        value = static_cast<double>(mantissa);
        value = exp10 < 0 ? value / kPow10[-exp10] : value * kPow10[exp10];
    } else {
        std::string ascii(text.substr(numberStart));
        if (auto comma = ascii.find(','); comma != std::string::npos) ascii[comma] = '.';
        auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        if (ec != std::errc() || end != ascii.data() + ascii.size()) return false;
    }
    if (value > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(negative ? -value : value);
    return true;
}

// The usual package number, a minus, up to 15 digits and a comma ("15252,4", "-0,051", "40"), read
// straight: the digits are an exact mantissa below 2^53 and the fraction at most 15 places, so one
// division gives the same correctly rounded double as parseNumber. Any other text returns false.
[[gnu::always_inline]] inline bool parsePlainNumber(std::string_view text, float& out) {
    const char* p = text.data();
    const size_t n = text.size();
    const bool negative = n > 0 && p[0] == '-';
    size_t i = negative ? 1 : 0;
    uint64_t mantissa = 0;
    size_t digits = 0, fraction = 0;
    for (; i < n && static_cast<unsigned char>(p[i] - '0') < 10; ++i, ++digits)
        mantissa = mantissa * 10 + static_cast<unsigned char>(p[i] - '0');
    if (i < n && p[i] == ',') {
        for (++i; i < n && static_cast<unsigned char>(p[i] - '0') < 10; ++i, ++fraction)
            mantissa = mantissa * 10 + static_cast<unsigned char>(p[i] - '0');
        digits += fraction;
    }
    if (i != n || digits == 0 || digits > 15) return false;
    double value = static_cast<double>(mantissa);
    if (fraction) value /= kPow10[fraction];
    out = static_cast<float>(negative ? -value : value);
    return true;
}

// A decimal integer as the VAT column holds it: leading blanks, a sign, digits, within 32 bits.
bool parseInteger(std::string_view text, int32_t& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{1} << 31) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The column table

enum class Conv : uint8_t {
    None,      // not read
    DocDate,   // column 1: DD, DT and RecNo
    Small,     // small dictionary code, one byte
    SmallWord, // small dictionary code in a 16-bit field (S)
    Large,     // large dictionary code
    SmallKey,  // package letter + text, small dictionary
    LargeKey,  // package letter + text, large dictionary
    Text12,    // fixed text of 12 characters
    Key11,     // package letter + text, cut to 11 characters
    InDate,    // column 12, empty allowed
    BaseDate,  // column 14, empty allowed
    Number,    // StrToNum into a float
    Revenue,   // column 54: SR1, with SR2 and SR3 set to zero
    Vat,       // column 42: whole number, low 8 bits
    Term,      // column 56: a number of days, which the 16-bit field of the data set must hold
};

struct Column {
    Conv conv = Conv::None;
    uint8_t dict = 0;     // dictionary number
    uint16_t offset = 0;  // field offset in TMovement
};

#define KV_FIELD(f) static_cast<uint16_t>(offsetof(TMovement, f))

struct ColumnTable {
    Column col[kColumns + 1];
    bool isName[kColumns + 1];  // the column goes through a dictionary
    bool isWide[kColumns + 1];  // its code is stored in a 16-bit field
    constexpr ColumnTable() : col{}, isName{}, isWide{} {
        auto set = [this](int c, Conv conv, uint16_t offset, int dict = 0) {
            col[c] = Column{conv, static_cast<uint8_t>(dict), offset};
            isName[c] = conv == Conv::Small || conv == Conv::SmallWord || conv == Conv::Large ||
                        conv == Conv::SmallKey || conv == Conv::LargeKey;
            isWide[c] = conv == Conv::SmallWord || conv == Conv::Large || conv == Conv::LargeKey;
        };
        set(1, Conv::DocDate, KV_FIELD(DD));
        set(9, Conv::Small, KV_FIELD(R1), 9);
        set(10, Conv::Small, KV_FIELD(R2), 10);
        set(11, Conv::Text12, KV_FIELD(NN));
        set(12, Conv::InDate, KV_FIELD(InDate));
        set(13, Conv::Text12, KV_FIELD(InNo));
        set(14, Conv::BaseDate, KV_FIELD(BaseDate));
        set(15, Conv::Small, KV_FIELD(BaseType), 9);
        set(16, Conv::Text12, KV_FIELD(BaseNo));
        set(17, Conv::Small, KV_FIELD(F), 17);
        set(18, Conv::Small, KV_FIELD(PG1), 18);
        set(19, Conv::Small, KV_FIELD(PG2), 19);
        set(20, Conv::Small, KV_FIELD(PG3), 20);
        set(21, Conv::Large, KV_FIELD(P), 3);
        set(22, Conv::Small, KV_FIELD(R), 22);
        set(23, Conv::Small, KV_FIELD(SG1), 23);
        set(24, Conv::Small, KV_FIELD(SG2), 24);
        set(25, Conv::Small, KV_FIELD(SG3), 25);
        set(26, Conv::Small, KV_FIELD(SG4), 26);
        set(27, Conv::SmallWord, KV_FIELD(S), 27);
        set(28, Conv::Small, KV_FIELD(KG1), 28);
        set(29, Conv::Small, KV_FIELD(KG2), 29);
        set(30, Conv::Small, KV_FIELD(KG3), 30);
        set(31, Conv::Small, KV_FIELD(KG4), 31);
        set(32, Conv::Large, KV_FIELD(K), 4);
        set(33, Conv::Small, KV_FIELD(HG1), 33);
        set(34, Conv::Small, KV_FIELD(HG2), 34);
        set(35, Conv::Small, KV_FIELD(H), 35);
        set(36, Conv::Small, KV_FIELD(MOL), 36);
        set(37, Conv::Small, KV_FIELD(TG1), 37);
        set(38, Conv::Small, KV_FIELD(TG2), 38);
        set(39, Conv::Small, KV_FIELD(TG3), 39);
        set(40, Conv::Large, KV_FIELD(T), 5);
        set(41, Conv::Small, KV_FIELD(TR1), 41);
        set(42, Conv::Vat, KV_FIELD(NDS));
        set(43, Conv::Small, KV_FIELD(E), 43);
        set(44, Conv::Number, KV_FIELD(EV));
        set(45, Conv::Number, KV_FIELD(EO));
        set(46, Conv::Number, KV_FIELD(KS1));
        set(47, Conv::Number, KV_FIELD(KS2));
        set(49, Conv::Number, KV_FIELD(SS1));
        set(50, Conv::Number, KV_FIELD(SS2));
        set(52, Conv::Small, KV_FIELD(Aux52), 52);
        set(53, Conv::Number, KV_FIELD(Aux53));
        set(54, Conv::Revenue, KV_FIELD(SR1));
        set(55, Conv::Large, KV_FIELD(DG), 6);
        set(56, Conv::Term, KV_FIELD(DGD));
        set(57, Conv::Small, KV_FIELD(Aux57), 52);
        set(58, Conv::Number, KV_FIELD(Aux58));
        set(59, Conv::Number, KV_FIELD(SD1));
        set(60, Conv::Number, KV_FIELD(SD2));
        set(74, Conv::Small, KV_FIELD(MGR1), 74);
        set(75, Conv::Small, KV_FIELD(MGR2), 75);
        set(76, Conv::Small, KV_FIELD(MGR3), 76);
        set(77, Conv::Small, KV_FIELD(MGR4), 77);
        set(78, Conv::SmallKey, KV_FIELD(IDF), 78);
        set(79, Conv::LargeKey, KV_FIELD(IDP), 7);
        set(81, Conv::LargeKey, KV_FIELD(IDK), 8);
        set(83, Conv::SmallKey, KV_FIELD(IDH), 83);
        set(84, Conv::LargeKey, KV_FIELD(IDT), 9);
        set(85, Conv::Small, KV_FIELD(IDT2), 85);
        set(86, Conv::Key11, KV_FIELD(DocKey));
        set(87, Conv::Key11, KV_FIELD(BaseDocKey));
    }
};

#undef KV_FIELD

constexpr ColumnTable kTable;

template <class T>
void store(TMovement& rec, uint16_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(&rec) + offset, &value, sizeof value);
}

// The eighth non-empty field of the line, splitting at tabs and counting the text after the last tab too.
std::string_view eighthNonEmptyField(const char* begin, const char* end) {
    int found = 0;
    const char* p = begin;
    while (p <= end) {
        const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
        const char* fieldEnd = tab ? tab : end;
        if (fieldEnd > p && ++found == 8) return {p, static_cast<size_t>(fieldEnd - p)};
        if (!tab) break;
        p = tab + 1;
    }
    return {};
}

// Equality of two texts of the same length, without a call for the short ones that most columns hold.
inline bool sameBytes(const char* a, const char* b, size_t n) {
    uint64_t x, y, u, v;
    if (n >= 8) {
        if (n > 16) {
            // whole words, then the last word, which may overlap the one before
            uint64_t diff = 0;
            size_t i = 0;
            for (; i + 8 < n; i += 8) {
                std::memcpy(&x, a + i, 8), std::memcpy(&y, b + i, 8);
                diff |= x ^ y;
            }
            std::memcpy(&u, a + n - 8, 8), std::memcpy(&v, b + n - 8, 8);
            return (diff | (u ^ v)) == 0;
        }
        std::memcpy(&x, a, 8), std::memcpy(&y, b, 8);
        std::memcpy(&u, a + n - 8, 8), std::memcpy(&v, b + n - 8, 8);
        return ((x ^ y) | (u ^ v)) == 0;
    }
    if (n >= 4) {
        uint32_t p, q, r, t;
        std::memcpy(&p, a, 4), std::memcpy(&q, b, 4);
        std::memcpy(&r, a + n - 4, 4), std::memcpy(&t, b + n - 4, 4);
        return ((p ^ q) | (r ^ t)) == 0;
    }
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Bytes readable past the end of a line in the read buffer, so the tab scan may load whole blocks.
constexpr size_t kPadding = 64;

// The number of set bits, with the instruction where the target has it.
inline size_t bitCount(uint64_t x) {
#if defined(__POPCNT__)
    return static_cast<size_t>(__builtin_popcountll(x));
#else
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<size_t>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// The first `bytes` (1 to 7) bytes of a word loaded from memory, the others zero.
inline uint64_t littleEndianLow(uint64_t word, size_t bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word >> (64 - 8 * bytes);
#else
    return word & (~uint64_t{0} >> (64 - 8 * bytes));
#endif
}

// Writes the offsets of the `found` set bits of a block's tab mask, plus `base`, to out[0 ..]; the first
// eight slots are always written, so that a block with few tabs costs no branch per tab (the slots past
// `found` are scratch). Returns `found`.
inline size_t writeTabs(uint64_t tabMask, size_t found, uint32_t base, uint32_t* out) {
    // bit 63 stands in for an empty mask, so the count of trailing zeros is always defined
    for (int k = 0; k < 8; ++k) {
        out[k] = base + static_cast<uint32_t>(__builtin_ctzll(tabMask | (uint64_t{1} << 63)));
        tabMask &= tabMask - 1;
    }
    for (size_t k = 8; k < found; ++k) {
        out[k] = base + static_cast<uint32_t>(__builtin_ctzll(tabMask));
        tabMask &= tabMask - 1;
    }
    return found;
}

#if defined(KV_AVX2_TABS)
// collectTabs with 32-byte compares, for processors that have them.
__attribute__((target("avx2,popcnt"))) size_t collectTabsAvx2(const char* begin, const char* end, uint32_t* tabs,
                                                                size_t limit, bool& cr) {
    size_t count = 0;
    const size_t length = static_cast<size_t>(end - begin);
    const __m256i tab = _mm256_set1_epi8('\t'), ret = _mm256_set1_epi8('\r');
    uint64_t returns = 0;
    for (size_t block = 0; block < length; block += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + block));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin + block + 32));
        uint64_t tabMask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, tab))) |
                           static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, tab))))
                               << 32;
        const uint64_t retMask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, ret))) |
            static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, ret)))) << 32;
        const size_t left = length - block;
        const uint64_t valid = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
        tabMask &= valid;
        returns |= retMask & valid;
        if (count < limit)
            count += writeTabs(tabMask, static_cast<size_t>(_mm_popcnt_u64(tabMask)), static_cast<uint32_t>(block),
                               tabs + count);
    }
    cr = returns != 0;
    return std::min(count, limit);
}
#endif

// Offsets of the first `limit` tabs of [begin, end); the bytes up to end + kPadding must be readable,
// and `tabs` must have room for limit + kPadding entries. Sets `cr` when the line holds a CR.
size_t collectTabsPlain(const char* begin, const char* end, uint32_t* tabs, size_t limit, bool& cr) {
    size_t count = 0;
    const size_t length = static_cast<size_t>(end - begin);
#if defined(__SSE2__)
    // 64 bytes at a time into one mask; every tab of the block is written without a branch per tab (the
    // slots past the block's count are scratch), so the varying number of tabs costs no mispredictions.
    const __m128i tab = _mm_set1_epi8('\t'), ret = _mm_set1_epi8('\r');
    uint64_t returns = 0;
    for (size_t block = 0; block < length; block += 64) {
        uint64_t tabMask = 0, retMask = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + block + 16 * part));
            tabMask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tab))))
                       << (16 * part);
            retMask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, ret))))
                       << (16 * part);
        }
        const size_t left = length - block;
        const uint64_t valid = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
        tabMask &= valid;
        returns |= retMask & valid;
        if (count < limit) count += writeTabs(tabMask, bitCount(tabMask), static_cast<uint32_t>(block), tabs + count);
    }
    cr = returns != 0;
    return std::min(count, limit);
#else
    cr = false;
    for (size_t at = 0; at < length; ++at) {
        if (begin[at] == '\t' && count < limit) tabs[count++] = static_cast<uint32_t>(at);
        if (begin[at] == '\r') cr = true;
    }
    return count;
#endif
}

using CollectTabs = size_t (*)(const char*, const char*, uint32_t*, size_t, bool&);

// The tab scan for this processor.
CollectTabs chooseCollectTabs() {
#if defined(KV_AVX2_TABS)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return collectTabsAvx2;
#endif
    return collectTabsPlain;
}

// A text-to-code memo in front of one dictionary column: open addressing over cache-line slots that hold
// the hash, the code and, for a text of up to 48 bytes, the text itself, so that a lookup touches one
// cache line, which the parser can fetch ahead.
class TextMemo {
public:
    // The text must be followed by at least 8 readable bytes (a line in the read buffer is), so the tail
    // is loaded as one word and masked.
    static uint32_t hash(std::string_view s) {
        uint64_t h = 0x9E3779B97F4A7C15ULL ^ (s.size() * 0xFF51AFD7ED558CCDULL);
        size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
            h ^= h >> 31;
        }
        const size_t rest = s.size() - i;
        uint64_t tail;
        std::memcpy(&tail, s.data() + i, 8);
        tail = rest == 0 ? 0 : littleEndianLow(tail, rest);
        h = (h ^ tail) * 0xFF51AFD7ED558CCDULL;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    void prefetch(uint32_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[h & mask_]);
    }

    // The code of the text, or -1 when it was not met yet.
    int64_t find(std::string_view text, uint32_t h) const {
        if (slots_.empty()) return -1;
        for (size_t s = h & mask_;; s = (s + 1) & mask_) {
            const Slot& slot = slots_[s];
            if (slot.code == kEmpty) return -1;
            if (slot.hash == h && slot.length == text.size() &&
                sameBytes(slot.length <= kInline ? slot.text : arena_.data() + slot.offset, text.data(), text.size()))
                return slot.code;
        }
    }

    void insert(std::string_view text, uint32_t h, uint32_t code) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        Slot slot{h, code, static_cast<uint32_t>(text.size()), 0, {}};
        if (text.size() <= kInline) {
            std::memcpy(slot.text, text.data(), text.size());
        } else {
            slot.offset = static_cast<uint32_t>(arena_.size());
            arena_.insert(arena_.end(), text.begin(), text.end());
        }
        place(slot);
        ++count_;
    }

private:
    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr size_t kInline = 48;
    struct alignas(64) Slot {
        uint32_t hash, code, length, offset;
        char text[kInline];
    };
    void place(const Slot& slot) {
        size_t s = slot.hash & mask_;
        while (slots_[s].code != kEmpty) s = (s + 1) & mask_;
        slots_[s] = slot;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, kEmpty, 0, 0, {}});
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old)
            if (slot.code != kEmpty) place(slot);
    }
    std::vector<Slot> slots_;
    std::vector<char> arena_;  // the longer texts
    size_t mask_ = 0, count_ = 0;
};

// The time text of a line: its eighth non-empty field, from the tab positions when they reach it.
constexpr size_t kMaxTabs = 96;

std::string_view timeField(const char* begin, const char* end, const uint32_t* tabs, size_t tabCount) {
    int found = 0;
    uint32_t from = 0;
    for (size_t i = 0; i < tabCount; ++i) {
        if (tabs[i] > from && ++found == 8) return {begin + from, tabs[i] - from};
        from = tabs[i] + 1;
    }
    if (tabCount < kMaxTabs) {
        // the text after the last tab is a field too
        if (begin + from < end && ++found == 8) return {begin + from, static_cast<size_t>(end - begin - from)};
        return {};
    }
    return eighthNonEmptyField(begin, end);
}

// ---------------------------------------------------------------------------------------------------
// The names of one worker

// In the parallel import every worker gives the names it meets codes of its own, in the order it meets
// them, kept per dictionary like the store's. Each piece lists the names that were new to its worker;
// once every earlier piece is through, the calling thread looks them up in the store's dictionaries in
// that list's order, so that the store's codes are still those of first appearance in file and line
// order, and the piece's movements get the store's codes.
class PieceNames {
public:
    // A name its worker met for the first time, where it first stood.
    struct NewName {
        bool small;
        uint8_t number;
        uint32_t code;   // the worker's code
        size_t lineNo;   // line of the file
        int column;
        uint32_t offset, length;  // of the text in Batch::texts
    };
    // The new names of one piece, in the order met.
    struct Batch {
        std::vector<NewName> names;
        std::string texts;
    };

    // The dictionaries of every name column are made at once, so that other threads may look at them while
    // the worker goes on.
    PieceNames() {
        for (int c = 1; c <= kColumns; ++c) {
            if (!kTable.isName[c]) continue;
            const Conv conv = kTable.col[c].conv;
            dict(conv == Conv::Small || conv == Conv::SmallWord || conv == Conv::SmallKey, kTable.col[c].dict);
        }
    }

    // Where the names new to this worker go from now on.
    void collectInto(Batch* batch) { batch_ = batch; }

    // The worker's code of a name (letter and text for the key columns); a new one is listed in the
    // batch. Throws DictionaryFull when the worker has met more names than the dictionary holds, since
    // the store's dictionary cannot hold them then either.
    uint32_t code(bool small, int number, std::string_view key, int column, size_t lineNo) {
        Dict& d = dict(small, number);
        const uint32_t h = HashText(key);
        uint32_t s = h & d.mask;
        for (; d.slots[s] != 0; s = (s + 1) & d.mask) {
            const uint32_t c = d.slots[s] - 1;
            if (d.hashes[c] == h && textOf(d, c) == key) return c;
        }
        if (d.count == d.capacity)
            throw DictionaryFull(small ? DictKind::Small : DictKind::Large, number);
        const uint32_t c = d.count++;
        d.hashes.push_back(h);
        d.starts.push_back(static_cast<uint32_t>(d.texts.size()));
        d.texts.append(key);
        d.slots[s] = c + 1;
        if (d.count * 2 > d.slots.size()) grow(d);
        batch_->names.push_back(
            {small, static_cast<uint8_t>(number), c, lineNo, column, static_cast<uint32_t>(batch_->texts.size()),
             static_cast<uint32_t>(key.size())});
        batch_->texts.append(key);
        return c;
    }

    // The store's code of each of the worker's codes of a dictionary, written by the merge; null for a
    // dictionary of no column. The array is never moved, so the merge may write the codes of one piece
    // while the worker parses the next.
    uint16_t* storeCodes(bool small, int number) const {
        const std::unique_ptr<Dict>& d = small ? small_[number - 1] : large_[number - 1];
        return d ? d->storeCodes.get() : nullptr;
    }

private:
    struct Dict {
        uint32_t capacity = 0, count = 0, mask = 0;
        std::string texts;              // the texts one after the other
        std::vector<uint32_t> starts;   // where each code's text begins
        std::vector<uint32_t> hashes;
        std::vector<uint32_t> slots;    // open addressing: code + 1, 0 = empty
        std::unique_ptr<uint16_t[]> storeCodes;
    };

    static std::string_view textOf(const Dict& d, uint32_t c) {
        const uint32_t end = c + 1 < d.count ? d.starts[c + 1] : static_cast<uint32_t>(d.texts.size());
        return std::string_view(d.texts).substr(d.starts[c], end - d.starts[c]);
    }
    static void grow(Dict& d) {
        d.slots.assign(d.slots.size() * 2, 0);
        d.mask = static_cast<uint32_t>(d.slots.size() - 1);
        for (uint32_t c = 0; c < d.count; ++c) {
            uint32_t s = d.hashes[c] & d.mask;
            while (d.slots[s] != 0) s = (s + 1) & d.mask;
            d.slots[s] = c + 1;
        }
    }
    Dict& dict(bool small, int number) {
        std::unique_ptr<Dict>& d = small ? small_[number - 1] : large_[number - 1];
        if (!d) {
            d = std::make_unique<Dict>();
            d->capacity = small ? Dictionaries::kSmallCapacity : Dictionaries::kLargeCapacity;
            d->slots.assign(64, 0);
            d->mask = 63;
            d->storeCodes.reset(new uint16_t[d->capacity]);
        }
        return *d;
    }

    std::array<std::unique_ptr<Dict>, Dictionaries::kSmallCount> small_;
    std::array<std::unique_ptr<Dict>, Dictionaries::kLargeCount> large_;
    Batch* batch_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// One import

// The lines of an import whose contract term the data set cannot hold: how many, and where the first is.
struct BadTerms {
    size_t count = 0;
    std::string first;
    void add(const BadTerms& later) {
        if (count == 0) first = later.first;
        count += later.count;
    }
};

class Importer {
public:
    Importer(IHost& host, Store& store) : host_(host), store_(store) {
        scratch_.reserve(64);
    }

    // Reads one package file, or a package's text in memory; m counts the movements over all files. The
    // file read is added to `read` when given.
    void readFile(const PackageFile& file, int counter, std::vector<PackageRead>* read);
    void readText(const PackageText& text, int counter);
    // The closing message of the cells that were no numbers.
    void reportNumbers() const { numbers_.finish(host_); }
    // In the parallel import a worker hands each cell that is no number on, to be counted in order.
    void onBadNumber(std::function<void(const std::string& text)> handle) { badNumber_ = std::move(handle); }

    size_t count() const { return m_; }
    // One message for the contract terms that the data set cannot hold, naming the first of them.
    void reportTerms() const { ReportTerms(host_, ownTerms_); }
    static void ReportTerms(IHost& host, const BadTerms& terms);
    // The parallel import counts a piece's bad terms apart, and adds them up in the pieces' order.
    void collectTermsInto(BadTerms* terms) { terms_ = terms; }

    // The parallel import: a worker's importer parses pieces of the files with names of its own, which
    // are turned into the store's codes once every earlier piece has been; its messages and log lines go
    // to the host it was made with, which records them.
    void usePieceNames(PieceNames* names) { names_ = names; }
    // Starts a piece of `file` whose first line is movement m and line lineNo of the file.
    void beginPiece(const PackageFile& file, size_t m, size_t lineNo) {
        if (name_ != file.name1251) {
            name_ = file.name1251;
            letter_ = name_.empty() ? '\0' : name_[0];
            resetCaches();
        }
        forgetLastTexts();  // the texts of the line before lie in the buffer of another piece
        m_ = m;
        lineNo_ = lineNo;
    }
    // Parses the next line of the piece into its movement; returns the number of columns read.
    size_t parsePieceLine(char* begin, char* end) {
        const size_t columns = parseLine(begin, end);
        ++m_;
        ++lineNo_;
        return columns;
    }
    // The line of the file and the movement the next line of the piece becomes.
    size_t lineNo() const { return lineNo_; }
    size_t movement() const { return m_; }
    // The column being converted, and the one an import failure names (0: the line itself).
    const int& column() const { return column_; }
    int failColumn() const { return failColumn_; }

private:
    // Reads up to size bytes of the package into `into`: the count read, 0 at its end, -1 on an error.
    using ReadBytes = std::function<int64_t(char* into, size_t size)>;
    void startFile(const std::string& name1251, int counter);
    void readBytes(const ReadBytes& read, uint64_t sizeHint);
    size_t parseLine(char* begin, char* end);
    void convert(int column, std::string_view text, TMovement& rec, const char* lineBegin, const char* lineEnd,
                 const uint32_t* tabs, size_t tabCount);
    // Compares a name column with the line before (true when equal), else hashes it and fetches its slot.
    bool prepareName(int column, std::string_view text);
    uint32_t dictCode(int column, const Column& rule, std::string_view text);
    uint32_t lookup(int column, const Column& rule, std::string_view text);  // a text not on the line before
    [[noreturn]] void fail(int column, const std::string& what) const;
    void noteBadTerm(int column, std::string_view text);
    void forgetLastTexts() { std::fill(std::begin(cacheValid_), std::end(cacheValid_), false); }
    void resetCaches() {
        // The key columns put the file's letter in front, so their codes hold for one file only.
        forgetLastTexts();
        for (auto& memo : memo_) memo = TextMemo();
    }
    void progress();
    // StrToNum, with the usual texts read in line; a text that is no number is counted.
    [[gnu::always_inline]] float number(std::string_view text) {
        float value;
        return parsePlainNumber(text, value) ? value : otherNumber(text);
    }
    // The texts that are no plain number: the empty one, the other forms, and the ones that are no number.
    float otherNumber(std::string_view text) {
        float value;
        if (text.empty()) return 0;
        if (parseNumber(text, value)) return value;
        badNumber(NumberFailureText(text));
        return 0;
    }
    void badNumber(const std::string& text) {
        if (badNumber_)
            badNumber_(text);
        else
            numbers_.report(host_, text);
    }
    // Stops the import at a line longer than any line of a package.
    [[noreturn, gnu::noinline, gnu::cold]] void overlong() const { fail(0, OverlongLineText()); }

    IHost& host_;
    Store& store_;
    PieceNames* names_ = nullptr;  // the worker's own names, in the parallel import
    const CollectTabs collectTabs_ = chooseCollectTabs();
    size_t m_ = 0;
    int column_ = 0;
    mutable int failColumn_ = 0;
    // The file being read
    std::string name_;       // Windows-1251
    std::string progress_;   // "Загрузка N пакета: \"name\""
    char letter_ = 0;
    size_t lineNo_ = 0;      // line number in the file, the header being line 1
    // Per column: the last text looked up and its code, so a run of equal texts costs one comparison.
    // The texts lie in the read buffer, so they are forgotten whenever the buffer is refilled.
    std::string_view cacheText_[kColumns + 1];
    uint32_t cacheCode_[kColumns + 1] = {};
    bool cacheValid_[kColumns + 1] = {};
    TextMemo memo_[kColumns + 1];  // every text of the column met in this file
    // Per column of the current line: its text equals the one of the line before, or else its hash, with
    // the memo slot already being fetched.
    bool lineHit_[kColumns + 1] = {};
    uint32_t lineHash_[kColumns + 1] = {};
    std::string scratch_;    // letter + text for the key columns
    // The last date and time texts that converted, and their values.
    std::string lastDate_, lastTime_;
    TDateTime lastDD_ = 0, lastDT_ = 0;
    bool lastDateValid_ = false;
    // Lines whose contract term lies outside -32768..32767 days, and where the first one stands.
    BadTerms ownTerms_;
    BadTerms* terms_ = &ownTerms_;
    uint64_t fileSize_ = 0;  // the size of the file when it was opened
    uint64_t lineAt_ = 0;    // where in the file the line being parsed starts (for the progress texts)
    NumberFailures numbers_;
    std::function<void(const std::string& text)> badNumber_;
};

// The text of an import failure at a line and column (0: the line itself) of a file.
std::string failureText(const std::string& name, size_t lineNo, int column, const std::string& what) {
    std::string text = W("Ошибка в файле \"") + name + W("\", строка ") + std::to_string(lineNo);
    if (column > 0) text += W(", колонка ") + std::to_string(column);
    return text + ": " + what;
}

void Importer::fail(int column, const std::string& what) const {
    failColumn_ = column;
    throw RunError(failureText(name_, lineNo_, column, what));
}

void Importer::noteBadTerm(int column, std::string_view text) {
    if (terms_->count++ > 0) return;
    terms_->first = W("файл \"") + name_ + W("\", строка ") + std::to_string(lineNo_) + W(", колонка ") +
                    std::to_string(column) + W(", значение \"") + std::string(text) + "\"";
}

void Importer::ReportTerms(IHost& host, const BadTerms& terms) {
    if (terms.count == 0) return;
    host.notice(W("Срок договора вне пределов от -32768 до 32767 дней: ") + terms.first +
                      W(".\rТаких строк: ") + std::to_string(terms.count) +
                      W(". Строки загружены со сроком как есть; в поле \"ДоговорДней\" отчета у них будет 0."),
                  {}, MsgIcon::Warning);
}

inline uint32_t Importer::dictCode(int column, const Column& rule, std::string_view text) {
    // The line's first pass told whether the text is the one of the line before, or gave its hash.
    if (lineHit_[column]) return cacheCode_[column];
    return lookup(column, rule, text);
}

uint32_t Importer::lookup(int column, const Column& rule, std::string_view text) {
    const uint32_t h = lineHash_[column];
    if (const int64_t known = memo_[column].find(text, h); known >= 0) {
        cacheText_[column] = text;
        cacheCode_[column] = static_cast<uint32_t>(known);
        cacheValid_[column] = true;
        return static_cast<uint32_t>(known);
    }
    std::string_view key = text;
    if (rule.conv == Conv::SmallKey || rule.conv == Conv::LargeKey) {
        scratch_.assign(1, letter_);
        scratch_.append(text);
        key = scratch_;
    }
    uint32_t code;
    try {
        const bool small = rule.conv == Conv::Small || rule.conv == Conv::SmallWord || rule.conv == Conv::SmallKey;
        if (names_)
            code = names_->code(small, rule.dict, key, column, lineNo_);
        else
            code = small ? store_.dict.SmallDictCode(rule.dict, key) : store_.dict.LargeDictCode(rule.dict, key);
    } catch (const DictionaryFull& e) {
        fail(column, DictionaryFullText(e));
    }
    memo_[column].insert(text, h, code);
    cacheText_[column] = text;
    cacheCode_[column] = code;
    cacheValid_[column] = true;
    return code;
}

void Importer::convert(int column, std::string_view text, TMovement& rec, const char* lineBegin,
                              const char* lineEnd, const uint32_t* tabs, size_t tabCount) {
    const Column& rule = kTable.col[column];
    column_ = column;
    switch (rule.conv) {
        case Conv::None:
            return;
        case Conv::DocDate: {
            rec.RecNo = static_cast<int32_t>(m_);
            const std::string_view time = timeField(lineBegin, lineEnd, tabs, tabCount);
            // The lines of one document share their date and time.
            if (lastDateValid_ && text.size() == lastDate_.size() && time.size() == lastTime_.size() &&
                sameBytes(text.data(), lastDate_.data(), text.size()) &&
                sameBytes(time.data(), lastTime_.data(), time.size())) {
                rec.DD = lastDD_;
                rec.DT = lastDT_;
                return;
            }
            if (auto date = StrToDate(text)) {
                // The date of column 1 stands; a time that is no time leaves it at midnight.
                rec.DD = *date;
                rec.DT = *date;
                if (!time.empty()) {
                    if (auto t = StrToTime(time)) rec.DT = *date < 0 ? *date - *t : *date + *t;
                }
                lastDate_.assign(text);
                lastTime_.assign(time);
                lastDD_ = rec.DD;
                lastDT_ = rec.DT;
                lastDateValid_ = true;
            } else {
                host_.log(W("Ошибка конвертации \"ДатаДок\" из даты \"") + std::string(text) + "\"");
                rec.DD = rec.DT = kDate1900;
            }
            return;
        }
        case Conv::InDate:
        case Conv::BaseDate: {
            TDateTime value = kDate1900;
            if (!text.empty() && text != ".  .") {
                if (auto date = StrToDate(text)) {
                    value = *date;
                } else {
                    host_.log(W(rule.conv == Conv::InDate ? "Ошибка конвертации \"ВходДата\" из даты \""
                                                          : "Ошибка конвертации \"ОснДата\" из даты \"") +
                              std::string(text) + "\"");
                }
            }
            store(rec, rule.offset, value);
            return;
        }
        case Conv::Small:
        case Conv::SmallKey:
            store(rec, rule.offset, static_cast<uint8_t>(dictCode(column, rule, text)));
            return;
        case Conv::SmallWord:
        case Conv::Large:
        case Conv::LargeKey:
            store(rec, rule.offset, static_cast<uint16_t>(dictCode(column, rule, text)));
            return;
        case Conv::Text12:
            reinterpret_cast<ShortStr<12>*>(reinterpret_cast<char*>(&rec) + rule.offset)->assign(text);
            return;
        case Conv::Key11: {
            char key[11];
            key[0] = letter_;
            const size_t n = std::min<size_t>(text.size(), 10);
            std::memcpy(key + 1, text.data(), n);
            reinterpret_cast<ShortStr<11>*>(reinterpret_cast<char*>(&rec) + rule.offset)->assign({key, n + 1});
            return;
        }
        case Conv::Number:
            store(rec, rule.offset, number(text));
            return;
        case Conv::Revenue:
            rec.SR1 = number(text);
            rec.SR2 = 0;
            rec.SR3 = 0;
            return;
        case Conv::Term: {
            const float days = number(text);
            store(rec, rule.offset, days);
            if (const long double rounded = RoundHalfEven(days); !(rounded >= -32768 && rounded <= 32767))
                noteBadTerm(column, text);
            return;
        }
        case Conv::Vat: {
            int32_t value;
            if (!parseInteger(text, value))
                fail(column, W("\"") + std::string(text) + W("\" не является целым числом (ставка НДС)"));
            rec.NDS = static_cast<uint8_t>(value);
            return;
        }
    }
}

size_t Importer::parseLine(char* begin, char* end) {
    TMovement& rec = store_.table[m_];
    // Tab positions up to column 87, and more for the time rule.
    uint32_t tabs[kMaxTabs + kPadding];
    bool cr;
    size_t tabCount = collectTabs_(begin, end, tabs, kMaxTabs, cr);
    if (cr) {
        // A CR inside the line is dropped from it.
        char* out = begin;
        for (char* p = begin; p < end; ++p)
            if (*p != '\r') *out++ = *p;
        end = out;
        tabCount = collectTabs_(begin, end, tabs, kMaxTabs, cr);
    }
    // A first column of fewer than two characters, or no tab at all: no column of the line is read.
    if (tabCount == 0 || tabs[0] < 2) return 0;
    const size_t columns = std::min<size_t>(tabCount, kColumns);
    // First pass: a name column whose text is the one of the line before gets its code at once; one that
    // differs gets its hash, and its memo slot is fetched, so the misses of a line overlap. Every other
    // read column is listed, in column order, for the second pass.
    uint8_t work[kColumns];
    size_t works = 0;
    uint32_t from = 0;
    for (size_t i = 0; i < columns; ++i) {
        const int column = static_cast<int>(i) + 1;
        const Column& rule = kTable.col[column];
        if (rule.conv != Conv::None) {
            if (kTable.isName[column] && prepareName(column, {begin + from, tabs[i] - from})) {
                if (kTable.isWide[column])
                    store(rec, rule.offset, static_cast<uint16_t>(cacheCode_[column]));
                else
                    store(rec, rule.offset, static_cast<uint8_t>(cacheCode_[column]));
            } else {
                work[works++] = static_cast<uint8_t>(i);
            }
        }
        from = tabs[i] + 1;
    }
    for (size_t k = 0; k < works; ++k) {
        const size_t i = work[k];
        const uint32_t start = i == 0 ? 0 : tabs[i - 1] + 1;
        convert(static_cast<int>(i) + 1, {begin + start, tabs[i] - start}, rec, begin, end, tabs, tabCount);
    }
    return columns;
}

inline bool Importer::prepareName(int column, std::string_view text) {
    const std::string_view last = cacheText_[column];
    lineHit_[column] =
        cacheValid_[column] && last.size() == text.size() && sameBytes(last.data(), text.data(), text.size());
    if (!lineHit_[column]) {
        lineHash_[column] = TextMemo::hash(text);
        memo_[column].prefetch(lineHash_[column]);
    }
    return lineHit_[column];
}

// How far into a file of `size` bytes a line at `offset` lies, in whole percent.
int percentOf(uint64_t offset, uint64_t size) {
    return size == 0 ? 0 : static_cast<int>(std::min<uint64_t>(100, offset * 100 / size));
}

void Importer::progress() {
    host_.psProgress(progress_ + W(" строка №") + std::to_string(m_), percentOf(lineAt_, fileSize_));
}

void Importer::startFile(const std::string& name1251, int counter) {
    name_ = name1251;
    letter_ = name_.empty() ? '\0' : name_[0];
    progress_ = W("Загрузка ") + std::to_string(counter) + W(" пакета: \"") + name_ + "\"";
    host_.ps(progress_);
}

void Importer::readText(const PackageText& text, int counter) {
    startFile(text.name1251, counter);
    size_t at = 0;
    readBytes(
        [&](char* into, size_t size) {
            const size_t n = std::min(size, text.bytes.size() - at);
            std::memcpy(into, text.bytes.data() + at, n);
            at += n;
            return static_cast<int64_t>(n);
        },
        text.bytes.size());
}

void Importer::readFile(const PackageFile& file, int counter, std::vector<PackageRead>* read) {
    startFile(file.name1251, counter);
    os::File package;
    if (!OpenPackage(file, package)) {
        host_.message(W("Файл импорта не найден!"), W("Ошибка файла"), MsgIcon::Error);
        return;
    }
    const auto before = package.stamp();
    const std::string date = OpenPackageDate(package);
    readBytes([&package](char* into, size_t size) { return package.read(into, size); }, package.size());
    if (before && package.stamp() != before) throw PackageChanged(ChangedPackageText(file.name1251));
    if (read) read->push_back({file.path, date});
}

void Importer::readBytes(const ReadBytes& read, uint64_t sizeHint) {
    resetCaches();
    lineNo_ = 0;
    fileSize_ = sizeHint;
    uint64_t base = 0;  // where in the file the buffer begins
    constexpr size_t kChunk = size_t{256} << 10;  // read in pieces that stay in the core's cache
    // a small package needs no more than its size (and grows the buffer should it have grown meanwhile)
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kChunk, sizeHint + 1)) + kPadding);
    size_t filled = 0;  // bytes of buffer holding unread text
    bool eof = false;

    // Handles one line [begin, end) without its LF; the first line of the file is the header.
    auto line = [&](char* begin, char* end) {
        if (end > begin && end[-1] == '\r') --end;
        ++lineNo_;
        if (static_cast<size_t>(end - begin) > kMaxLineBytes) overlong();
        if (lineNo_ == 1) return;
        lineAt_ = base + static_cast<uint64_t>(begin - buffer.data());
        if (m_ >= MovementTable::kCapacity)
            fail(0, W("в пакетах больше ") + std::to_string(MovementTable::kCapacity) +
                        W(" строк данных, столько движений таблица не вмещает"));
        parseLine(begin, end);
        if (m_ % 10000 == 0) progress();
        ++m_;
    };

    while (!eof) {
        forgetLastTexts();
        if (filled + kPadding == buffer.size()) {
            // a line longer than the buffer: it grows, up to the longest line a package may hold
            if (filled > kMaxLineBytes + 1) {
                ++lineNo_;
                overlong();
            }
            buffer.resize(buffer.size() * 2);
        }
        const int64_t got = read(buffer.data() + filled, buffer.size() - kPadding - filled);
        if (got < 0)
            throw RunError(W("Ошибка чтения файла \"") + name_ + "\": " + PlatformErrorText(os::LastError()));
        if (got == 0) eof = true;
        filled += static_cast<size_t>(got);

        char* p = buffer.data();
        char* const stop = buffer.data() + filled;
        while (p < stop) {
            char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
            if (!lf) break;
            line(p, lf);
            p = lf + 1;
        }
        if (eof && p < stop) {
            line(p, stop);  // the last line, without a line end
            p = stop;
        }
        filled = static_cast<size_t>(stop - p);
        base += static_cast<uint64_t>(p - buffer.data());
        if (filled > 0 && p != buffer.data()) std::memmove(buffer.data(), p, filled);
    }
}

// ---------------------------------------------------------------------------------------------------
// The parallel import

// A message box or log line that a worker's conversion asked for, shown later by the calling thread
// in file, line and column order.
struct PieceEvent {
    enum Kind : uint8_t { Log, Message, Notice, BadNumber };
    size_t lineNo;
    int column;
    Kind kind;
    std::string text, caption;
    MsgIcon icon;
    MsgButtons buttons;
};

// The host of a worker's importer: it records the messages and log lines of the piece being parsed.
class EventRecorder : public IHost {
public:
    void watch(const Importer& importer) { importer_ = &importer; }
    void collectInto(std::vector<PieceEvent>* events) { events_ = events; }

    void log(std::string_view line) override { record(PieceEvent::Log, line); }
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon, MsgButtons buttons) override {
        record(PieceEvent::Message, text, caption, icon, buttons);
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
    void notice(std::string_view text, std::string_view caption, MsgIcon icon) override {
        record(PieceEvent::Notice, text, caption, icon);
    }
    void badNumber(std::string_view text) { record(PieceEvent::BadNumber, text); }
    void ps(std::string_view) override {}
    void showImportDate(std::string_view) override {}
    void clearLog() override {}
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    bool checked(Check) const override { return false; }
    std::optional<TDateTime> period(Period) const override { return std::nullopt; }

private:
    // (out of line: the parser's calls of the host, which the compiler may turn into calls of these, stay
    // small in its loop)
    [[gnu::noinline]] void record(PieceEvent::Kind kind, std::string_view text, std::string_view caption = {},
                                  MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok) {
        events_->push_back(
            {importer_->lineNo(), importer_->column(), kind, std::string(text), std::string(caption), icon, buttons});
    }

    const Importer* importer_ = nullptr;
    std::vector<PieceEvent>* events_ = nullptr;
};

// One piece of a package file: the lines that start in [from, to) of its bytes, the last piece's
// through the end of the file.
struct Piece {
    size_t file = 0;
    uint64_t from = 0, to = 0;
    bool last = false;
    enum State { Claimed, Counted, Placed, Parsed, Merged } state = Claimed;
    // Counted: its data lines (the first piece of a file does not count the header).
    size_t lines = 0;
    bool header = false;
    // Placed: the movement and the line of the file of its first data line; how many lines may become
    // movements before the table is full.
    size_t movement = 0, lineNo = 0, room = 0;
    uint64_t bufferStart = 0;  // where in the file the worker's buffer begins
    // Parsed
    unsigned worker = 0;
    std::vector<uint8_t> columns;  // columns read of each parsed line
    std::vector<uint64_t> progressAt;  // where in the file each line whose movement shows progress starts
    PieceNames::Batch names;
    std::vector<PieceEvent> events;
    BadTerms terms;
    bool failed = false;  // the import ends at failLineNo, failColumn, with failText
    size_t failLineNo = 0;
    int failColumn = 0;
    std::string failText;
    std::exception_ptr error;  // anything else that went wrong
};

// One package file as the parallel import opens and cuts it.
struct PieceFile {
    os::File file;
    bool opened = false, missing = false;  // missing: it is not there (any more)
    std::string failure;   // it is there and cannot be read: the import ends with this
    uint64_t size = 0;     // when it was opened
    std::optional<os::FileStamp> stamp;  // when it was opened
    bool changed = false;  // written to while it was read
    std::string date;      // its date when it was opened
    size_t firstPiece = 0, pieces = 0, unread = 0;
    size_t linesSoFar = 0;  // lines of the file (the header included) in the pieces placed so far
};

// Parses the files in pieces on `members` threads. The calling thread shows the status texts, messages
// and log lines of every piece in order, turns the pieces' names into the store's codes in order and
// ends the import at the first failure; the pieces' movements are written straight into the table and
// recoded by whichever thread is free.
class ParallelImport {
public:
    ParallelImport(IHost& host, Store& store, const std::vector<PackageFile>& files, size_t pieceBytes,
                   std::vector<PackageRead>* read)
        : host_(host), store_(store), files_(files), plans_(files.size()), pieceBytes_(pieceBytes), read_(read) {
        for (const PackageFile& file : files) {
            const std::string& name = file.name1251;
            progress_.push_back(W("Загрузка ") + std::to_string(progress_.size() + 1) + W(" пакета: \"") + name + "\"");
        }
    }

    // The contract terms of the pieces shown, in their order.
    const BadTerms& terms() const { return terms_; }
    // The cells that were no numbers, counted in order.
    const NumberFailures& numbers() const { return numbers_; }

    // Returns the number of movements; throws what ended the import.
    size_t run(unsigned members) {
        if (files_.empty()) return 0;
        workers_.resize(members);
        RunTeam(members, [this](unsigned member) { serve(member); });
        if (error_) std::rethrow_exception(error_);
        if (!failure_.empty()) {
            if (fileChanged_) throw PackageChanged(failure_);
            throw RunError(failure_);
        }
        return movements_;
    }

private:
    struct Worker {
        EventRecorder recorder;
        PieceNames names;
        Importer importer;
        std::vector<char> buffer;
        explicit Worker(Store& store) : importer(recorder, store) {
            importer.usePieceNames(&names);
            recorder.watch(importer);
            importer.onBadNumber([this](const std::string& text) { recorder.badNumber(text); });
        }
    };

    enum class Job { None, Show, Recode, Parse, Done };

    void serve(unsigned member) {
        workers_[member] = std::make_unique<Worker>(store_);
        Worker& worker = *workers_[member];
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Piece* piece = nullptr;
            const Job job = nextJob(member, piece);
            if (job == Job::Done) break;
            if (job == Job::None) {
                changed_.wait(lock);
                continue;
            }
            lock.unlock();
            try {
                if (job == Job::Show)
                    show();
                else if (job == Job::Recode)
                    recode(*piece);
                else
                    parse(worker, member, *piece);
            } catch (...) {
                // Only the calling thread shows; anything it throws ends the import here.
                lock.lock();
                if (!error_) error_ = std::current_exception();
                finished_ = true;
                changed_.notify_all();
                continue;
            }
            lock.lock();
        }
        changed_.notify_all();
    }

    // Under the lock: what a member does next.
    Job nextJob(unsigned member, Piece*& piece) {
        if (member == 0 && !finished_ && canShow()) return Job::Show;
        if (!recode_.empty()) {
            piece = recode_.back();
            recode_.pop_back();
            return Job::Recode;
        }
        if (!finished_ && (piece = claim()) != nullptr) return Job::Parse;
        if (finished_ && busy_ == 0 && recode_.empty()) return Job::Done;
        return Job::None;
    }

    // Under the lock: the next piece in file order. A file is opened when its status text is shown, right
    // before, as the single-threaded reader opens it, so its pieces come after those of the files before.
    Piece* claim() {
        if (stopClaims_ || nextPiece_ == pieces_.size()) return nullptr;
        ++busy_;
        return &pieces_[nextPiece_++];
    }

    // Under the lock: opens a file and cuts it into pieces.
    void open(size_t index) {
        PieceFile& f = plans_[index];
        f.opened = true;
        f.firstPiece = pieces_.size();
        try {
            f.missing = !OpenPackage(files_[index], f.file);
        } catch (const RunError& e) {
            f.failure = e.text;
        }
        if (!f.file) return;
        const uint64_t size = f.file.size();
        f.size = size;
        f.stamp = f.file.stamp();
        f.date = OpenPackageDate(f.file);
        f.pieces = size == 0 ? 1 : static_cast<size_t>((size + pieceBytes_ - 1) / pieceBytes_);
        f.unread = f.pieces;
        for (size_t k = 0; k < f.pieces; ++k) {
            Piece& piece = pieces_.emplace_back();
            piece.file = index;
            piece.from = k * pieceBytes_;
            piece.to = std::min<uint64_t>(size, (k + 1) * pieceBytes_);
            piece.last = k + 1 == f.pieces;
        }
    }

    // Reads the lines of a piece into the worker's buffer and sets [begin, end) to them. False when a read
    // failed (os::LastError() tells why).
    bool read(Worker& worker, Piece& piece, const os::File& file, size_t& begin, size_t& end) {
        std::vector<char>& buffer = worker.buffer;
        // The byte before `from` tells whether a line starts at `from`.
        const uint64_t start = piece.from == 0 ? 0 : piece.from - 1;
        piece.bufferStart = start;
        size_t filled = 0;
        bool eof = false;
        auto more = [&](size_t bytes) {
            if (buffer.size() < filled + bytes + kPadding) buffer.resize(std::max(filled + bytes + kPadding, buffer.size() * 2));
            const int64_t got = file.readAt(start + filled, buffer.data() + filled, bytes);
            if (got < 0) return false;
            filled += static_cast<size_t>(got);
            eof = static_cast<size_t>(got) < bytes;
            return true;
        };
        // with room for the end of the last line, which is seldom longer than that
        constexpr size_t kSlack = size_t{64} << 10;
        if (buffer.size() < pieceBytes_ + 1 + kSlack + kPadding) buffer.resize(pieceBytes_ + 1 + kSlack + kPadding);
        if (!more(static_cast<size_t>(piece.to - start) + (piece.last ? 0 : kSlack))) return false;
        begin = 0;
        if (piece.from > 0) {
            // the first line that starts in the piece follows the first LF at or after from - 1
            const size_t scan = std::min<size_t>(filled, static_cast<size_t>(piece.to - 1 - start));
            const char* lf = static_cast<const char*>(std::memchr(buffer.data(), '\n', scan));
            if (!lf) {
                begin = end = 0;  // a line that started in an earlier piece runs through this one
                return true;
            }
            begin = static_cast<size_t>(lf - buffer.data()) + 1;
        }
        if (piece.last) {
            // through the end of the file, also when it grew since it was opened; a line longer than any
            // line of a package is read no further than it takes to tell (the parse then stops at it)
            size_t lineStart = lastLineStart(buffer.data(), begin, filled);
            while (!eof && filled - lineStart <= kMaxLineBytes + 1) {
                const size_t before = filled;
                if (!more(std::max<size_t>(filled, size_t{1} << 20))) return false;
                lineStart = std::max(lineStart, lastLineStart(buffer.data(), before, filled));
            }
            end = filled;
            return true;
        }
        // the last line that starts in the piece ends at the first LF at or after to - 1
        const size_t lastStarts = std::min<size_t>(filled, static_cast<size_t>(piece.to - 1 - start));
        size_t from = lastStarts;
        for (;;) {
            const char* lf = static_cast<const char*>(std::memchr(buffer.data() + from, '\n', filled - from));
            if (lf) {
                end = static_cast<size_t>(lf - buffer.data()) + 1;
                return true;
            }
            // at the end of the file, or past the length of any line of a package
            if (eof || filled - lastStarts > kMaxLineBytes + 1) {
                end = filled;
                return true;
            }
            from = filled;
            if (!more(std::max<size_t>(filled / 2, size_t{64} << 10))) return false;
        }
    }

    // Where the last line of buffer[from, to) starts: after its last LF, else at `from`.
    static size_t lastLineStart(const char* buffer, size_t from, size_t to) {
        for (size_t i = to; i > from; --i)
            if (buffer[i - 1] == '\n') return i;
        return from;
    }

    static size_t countLines(const char* begin, const char* end) {
        size_t lines = 0;
        for (const char* p = begin; p < end;) {
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            ++lines;
            if (!lf) break;
            p = lf + 1;
        }
        return lines;
    }

    void parse(Worker& worker, unsigned member, Piece& piece) {
        const PackageFile& file = files_[piece.file];
        size_t begin = 0, end = 0;
        bool readOk = false;
        int readError = 0;
        const os::File* source;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            source = &plans_[piece.file].file;
        }
        try {
            readOk = read(worker, piece, *source, begin, end);
            if (!readOk) readError = os::LastError();
        } catch (...) {
            piece.error = std::current_exception();
        }
        readOk = readOk && !piece.error;
        char* text = worker.buffer.data();
        const size_t allLines = readOk ? countLines(text + begin, text + end) : 0;
        const bool header = piece.from == 0 && allLines > 0;
        piece.lines = allLines - (header ? 1 : 0);
        piece.header = header;
        if (!readOk && !piece.error) {
            piece.failed = true;
            piece.failText = W("Ошибка чтения файла \"") + file.name1251 + "\": " + PlatformErrorText(readError);
        }

        // Counted: wait until every earlier piece is, so that this one knows where its movements go.
        {
            std::unique_lock<std::mutex> lock(mutex_);
            PieceFile& f = plans_[piece.file];
            if (--f.unread == 0) {
                // every piece of the file is read: was it written to meanwhile?
                f.changed = f.stamp && f.file.stamp() != f.stamp;
                f.file.close();
            }
            piece.state = Piece::Counted;
            place();
            changed_.notify_all();
            changed_.wait(lock, [&] { return piece.state == Piece::Placed; });
        }

        if (readOk && !skip(piece)) {
            try {
                parseLines(worker, piece, file, text + begin, text + end, piece.header);
            } catch (...) {
                piece.error = std::current_exception();
            }
        }
        piece.worker = member;
        std::lock_guard<std::mutex> lock(mutex_);
        piece.state = Piece::Parsed;
        if (piece.failed || piece.error) stopClaims_ = true;
        --busy_;
        changed_.notify_all();
    }

    // Under the lock: gives the counted pieces at the front their places, in order.
    void place() {
        while (placed_ < nextPiece_ && pieces_[placed_].state == Piece::Counted) {
            Piece& piece = pieces_[placed_++];
            PieceFile& f = plans_[piece.file];
            const bool header = piece.header;
            piece.movement = movementsPlaced_;
            piece.lineNo = f.linesSoFar + 1 + (header ? 1 : 0);
            piece.room = movementsPlaced_ < MovementTable::kCapacity ? MovementTable::kCapacity - movementsPlaced_ : 0;
            f.linesSoFar += piece.lines + (header ? 1 : 0);
            movementsPlaced_ += piece.lines;
            if (movementsPlaced_ > MovementTable::kCapacity) stopClaims_ = true;
            piece.state = Piece::Placed;
        }
    }

    // A piece that lies wholly after the end of the table is not parsed: the import ends before it.
    bool skip(const Piece& piece) const { return piece.lines > 0 && piece.room == 0; }

    void parseLines(Worker& worker, Piece& piece, const PackageFile& file, char* p, char* stop, bool header) {
        Importer& importer = worker.importer;
        worker.names.collectInto(&piece.names);
        worker.recorder.collectInto(&piece.events);
        importer.collectTermsInto(&piece.terms);
        importer.beginPiece(file, piece.movement, piece.lineNo);
        piece.columns.reserve(std::min(piece.lines, piece.room));
        const char* const base = worker.buffer.data();
        while (p < stop) {
            char* lf = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
            char* lineEnd = lf ? lf : stop;
            if (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
            if (static_cast<size_t>(lineEnd - p) > kMaxLineBytes) {
                const size_t lineNo = header ? importer.lineNo() - 1 : importer.lineNo();
                fail(piece, lineNo, 0, failureText(file.name1251, lineNo, 0, OverlongLineText()));
                return;
            }
            if (header) {
                header = false;
            } else {
                if ((piece.movement + piece.columns.size()) % 10000 == 0)
                    piece.progressAt.push_back(piece.bufferStart + static_cast<uint64_t>(p - base));
                if (piece.columns.size() == piece.room) {
                    fail(piece, importer.lineNo(), 0, failureText(file.name1251, importer.lineNo(), 0, kTooManyLines()));
                    return;
                }
                try {
                    piece.columns.push_back(static_cast<uint8_t>(importer.parsePieceLine(p, lineEnd)));
                } catch (const RunError& e) {
                    fail(piece, importer.lineNo(), importer.failColumn(), e.text);
                    return;
                }
            }
            p = lf ? lf + 1 : stop;
        }
    }

    static std::string kTooManyLines() {
        return W("в пакетах больше ") + std::to_string(MovementTable::kCapacity) +
               W(" строк данных, столько движений таблица не вмещает");
    }

    static void fail(Piece& piece, size_t lineNo, int column, std::string text) {
        piece.failed = true;
        piece.failLineNo = lineNo;
        piece.failColumn = column;
        piece.failText = std::move(text);
    }

    // Under the lock: the next file or piece in order may be shown.
    bool canShow() const {
        if (showFile_ == files_.size()) return false;
        const PieceFile& f = plans_[showFile_];
        if (!fileShown_) return true;
        if (showPiece_ == f.firstPiece + f.pieces) return true;  // every piece of the file is through
        return pieces_[showPiece_].state == Piece::Parsed;
    }

    // On the calling thread: the status text of a file, or one piece's names, texts and messages.
    void show() {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t index = showFile_;
        const PieceFile& f = plans_[index];
        if (!fileShown_) {
            lock.unlock();
            host_.ps(progress_[index]);
            lock.lock();
            open(index);
            fileShown_ = true;
            showPiece_ = f.firstPiece;
            const bool missing = f.missing;
            if (!f.failure.empty()) {
                failure_ = f.failure;
                finished_ = true;
            }
            changed_.notify_all();
            lock.unlock();
            if (missing) host_.message(W("Файл импорта не найден!"), W("Ошибка файла"), MsgIcon::Error);
            return;
        }
        if (showPiece_ == f.firstPiece + f.pieces) {
            if (f.changed) {
                failure_ = ChangedPackageText(files_[index].name1251);
                fileChanged_ = finished_ = true;
                changed_.notify_all();
                return;
            }
            if (read_ && !f.missing) read_->push_back({files_[index].path, f.date});
            ++showFile_;
            fileShown_ = false;
            if (showFile_ == files_.size()) finished_ = true;
            changed_.notify_all();
            return;
        }
        Piece& piece = pieces_[showPiece_];
        lock.unlock();

        // The names new to the piece's worker take the store's codes in the order met, up to the first
        // that does not fit.
        if (piece.error) std::rethrow_exception(piece.error);
        const PieceNames& names = workers_[piece.worker]->names;
        bool failed = piece.failed;
        size_t cutLine = piece.failLineNo;
        int cutColumn = piece.failColumn;
        std::string failure = piece.failText;
        for (const PieceNames::NewName& name : piece.names.names) {
            const std::string_view text(piece.names.texts.data() + name.offset, name.length);
            uint32_t code;
            try {
                code = name.small ? store_.dict.SmallDictCode(name.number, text)
                                  : store_.dict.LargeDictCode(name.number, text);
            } catch (const DictionaryFull& e) {
                failed = true;
                cutLine = name.lineNo;
                cutColumn = name.column;
                failure = failureText(files_[piece.file].name1251, name.lineNo, name.column, DictionaryFullText(e));
                break;
            }
            names.storeCodes(name.small, name.number)[name.code] = static_cast<uint16_t>(code);
        }

        // The texts, messages and log lines of the lines before the end, in order.
        const std::string& progress = progress_[piece.file];
        const uint64_t fileSize = plans_[piece.file].size;
        size_t shown = 0;          // lines whose progress text is through
        size_t progressShown = 0;  // of the piece's progress texts
        const size_t parsed = failed ? std::min(piece.columns.size(), cutLine - piece.lineNo) : piece.columns.size();
        auto progressUpTo = [&](size_t lines) {
            for (; shown < lines; ++shown) {
                const size_t m = piece.movement + shown;
                if (m % 10000 != 0) continue;
                const uint64_t at = progressShown < piece.progressAt.size() ? piece.progressAt[progressShown] : 0;
                ++progressShown;
                host_.psProgress(progress + W(" строка №") + std::to_string(m), percentOf(at, fileSize));
            }
        };
        for (const PieceEvent& event : piece.events) {
            if (failed && (event.lineNo > cutLine || (event.lineNo == cutLine && event.column >= cutColumn))) break;
            progressUpTo(event.lineNo - piece.lineNo);
            switch (event.kind) {
                case PieceEvent::Message: host_.message(event.text, event.caption, event.icon, event.buttons); break;
                case PieceEvent::Notice: host_.notice(event.text, event.caption, event.icon); break;
                case PieceEvent::BadNumber: numbers_.report(host_, event.text); break;
                case PieceEvent::Log: host_.log(event.text); break;
            }
        }
        progressUpTo(parsed);

        lock.lock();
        piece.state = Piece::Merged;
        if (failed) {
            failure_ = failure;
            finished_ = true;
        } else {
            terms_.add(piece.terms);
            movements_ = piece.movement + piece.columns.size();
            if (!piece.columns.empty()) recode_.push_back(&piece);
            ++showPiece_;
        }
        changed_.notify_all();
    }

    // The worker's codes of a piece's movements become the store's.
    void recode(const Piece& piece) {
        const PieceNames& names = workers_[piece.worker]->names;
        uint16_t* codes[kColumns + 1] = {};
        for (int c = 1; c <= kColumns; ++c) {
            const Column& rule = kTable.col[c];
            if (!kTable.isName[c]) continue;
            const bool small = rule.conv == Conv::Small || rule.conv == Conv::SmallWord || rule.conv == Conv::SmallKey;
            codes[c] = names.storeCodes(small, rule.dict);
        }
        TMovement* rows = store_.table.data() + piece.movement;
        for (size_t i = 0; i < piece.columns.size(); ++i) {
            auto* rec = reinterpret_cast<unsigned char*>(rows + i);
            for (size_t c = 1; c <= piece.columns[i]; ++c) {
                if (!codes[c]) continue;
                const Column& rule = kTable.col[c];
                if (kTable.isWide[c]) {
                    uint16_t code;
                    std::memcpy(&code, rec + rule.offset, 2);
                    code = codes[c][code];
                    std::memcpy(rec + rule.offset, &code, 2);
                } else {
                    rec[rule.offset] = static_cast<uint8_t>(codes[c][rec[rule.offset]]);
                }
            }
        }
    }

    IHost& host_;
    Store& store_;
    const std::vector<PackageFile>& files_;
    std::vector<PieceFile> plans_;
    std::vector<std::string> progress_;  // "Загрузка N пакета: \"name\"" of each file
    const size_t pieceBytes_;
    std::vector<std::unique_ptr<Worker>> workers_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> pieces_;  // in file order; an element never moves
    size_t nextPiece_ = 0;  // the claims so far
    size_t placed_ = 0, movementsPlaced_ = 0;
    size_t busy_ = 0;  // pieces claimed and not yet parsed
    bool stopClaims_ = false;
    std::vector<Piece*> recode_;
    // What the calling thread shows next: the status text of file showFile_, or its piece showPiece_.
    size_t showFile_ = 0, showPiece_ = 0;
    bool fileShown_ = false;
    bool finished_ = false;  // every piece shown, or the import ended
    size_t movements_ = 0;
    BadTerms terms_;
    std::string failure_;
    bool fileChanged_ = false;  // the failure is a file written to while it was read
    std::exception_ptr error_;
    std::vector<PackageRead>* read_;
    NumberFailures numbers_;
};

}  // namespace

float StrToNum(IHost& host, std::string_view text) {
    if (text.empty()) return 0;
    float value;
    if (parsePlainNumber(text, value) || parseNumber(text, value)) return value;
    host.message(NumberFailureText(text));
    return 0;
}

namespace {

// The import into an empty store: the packages that `read` hands to the importer, in their order.
template <class ReadAll>
void importInto(IHost& host, Store& into, ReadAll&& read) {
    into.table.SizeToCapacity();
    Importer importer(host, into);
    try {
        read(importer);
    } catch (...) {
        // The lines read so far and the one that failed are the records written to: a table cleared in
        // place for the next import must know them.
        into.table.CutToCount(importer.count() + 1);
        throw;
    }
    into.table.CutToCount(importer.count());
    host.ps(W("Импортировано: ") + std::to_string(importer.count()) + W(" движений"));
    importer.reportNumbers();
    importer.reportTerms();
}

}  // namespace

void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store) {
    DBLoadFromTxtFiles(host, folder, store, ImportPlan{ThreadCount(), kDefaultPieceBytes});
}

void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store,
                        const ImportPlan& plan, std::vector<PackageRead>* read) {
    // The new table and dictionaries are built aside; the caller's store changes only on success.
    auto fresh = std::make_unique<Store>();
    std::vector<PackageFile> files;
    // A listing cut short could leave packages out unseen: then nothing is imported.
    if (!ListPackageFiles(folder, files))
        throw RunError(W("Папка программы не прочитана: ") + PlatformErrorText(os::LastError()) +
                       W(". Импорт не выполнен: база данных и дата импорта остались прежними."));
    if (read) read->clear();
    if (plan.threads > 1) {
        fresh->table.SizeToCapacity();
        size_t count;
        BadTerms terms;
        NumberFailures numbers;
        {
            ParallelImport import(host, *fresh, files, std::max<size_t>(plan.pieceBytes, 1), read);
            count = import.run(plan.threads);
            terms = import.terms();
            numbers = import.numbers();
        }
        // the workers' read buffers and caches are gone; their heaps give the memory back
        os::TrimHeaps();
        fresh->table.CutToCount(count);
        host.ps(W("Импортировано: ") + std::to_string(count) + W(" движений"));
        numbers.finish(host);
        Importer::ReportTerms(host, terms);
    } else {
        importInto(host, *fresh, [&](Importer& importer) {
            int counter = 0;
            for (const PackageFile& file : files) importer.readFile(file, ++counter, read);
        });
    }
    store = std::move(fresh);
}

void LoadPackageTexts(IHost& host, const std::vector<PackageText>& packages, Store& into) {
    into.dict.ClearAll();
    importInto(host, into, [&](Importer& importer) {
        int counter = 0;
        for (const PackageText& text : packages) importer.readText(text, ++counter);
    });
}

}  // namespace kv
