// The 1С text package parser: every "*.txt" file of the program folder, one movement a line, parsed in
// place from a read buffer, tab to tab.
#include "import/packages.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_AVX2_TABS 1
#endif

#include "import/package_folder.h"
#include "platform/os.h"
#include "store/error.h"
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
inline bool parsePlainNumber(std::string_view text, float& out) {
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
// One import

class Importer {
public:
    Importer(IHost& host, Store& store) : host_(host), store_(store) {
        scratch_.reserve(64);
    }

    // Reads one package file, or a package's text in memory; m counts the movements over all files.
    void readFile(const PackageFile& file, int counter);
    void readText(const PackageText& text, int counter);

    size_t count() const { return m_; }
    // One message for the contract terms that the data set cannot hold, naming the first of them.
    void reportTerms() const;

private:
    // Reads up to size bytes of the package into `into`: the count read, 0 at its end, -1 on an error.
    using ReadBytes = std::function<int64_t(char* into, size_t size)>;
    void startFile(const std::string& name1251, int counter);
    void readBytes(const ReadBytes& read, uint64_t sizeHint);
    void parseLine(char* begin, char* end);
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
    // StrToNum, with the usual texts read in line.
    float number(std::string_view text) {
        float value;
        return parsePlainNumber(text, value) ? value : StrToNum(host_, text);
    }

    IHost& host_;
    Store& store_;
    const CollectTabs collectTabs_ = chooseCollectTabs();
    size_t m_ = 0;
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
    size_t badTerms_ = 0;
    std::string firstBadTerm_;
};

void Importer::fail(int column, const std::string& what) const {
    std::string text = W("Ошибка в файле \"") + name_ + W("\", строка ") + std::to_string(lineNo_);
    if (column > 0) text += W(", колонка ") + std::to_string(column);
    text += ": " + what;
    throw RunError(std::move(text));
}

void Importer::noteBadTerm(int column, std::string_view text) {
    if (badTerms_++ > 0) return;
    firstBadTerm_ = W("файл \"") + name_ + W("\", строка ") + std::to_string(lineNo_) + W(", колонка ") +
                    std::to_string(column) + W(", значение \"") + std::string(text) + "\"";
}

void Importer::reportTerms() const {
    if (badTerms_ == 0) return;
    host_.message(W("Срок договора вне пределов от -32768 до 32767 дней: ") + firstBadTerm_ +
                      W(".\rТаких строк: ") + std::to_string(badTerms_) +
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

void Importer::parseLine(char* begin, char* end) {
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
    if (tabCount == 0 || tabs[0] < 2) return;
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

void Importer::progress() {
    host_.ps(progress_ + W(" строка №") + std::to_string(m_));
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

void Importer::readFile(const PackageFile& file, int counter) {
    startFile(file.name1251, counter);

    // An entry that became a pipe after the folder search must not wait for a writer: only a regular file
    // is read. A package that another program holds without sharing is waited for a moment, then skipped.
    os::File package = os::File::OpenRead(file.path);
    if (!package) {
        host_.message(W("Файл импорта не найден!"), W("Ошибка файла"), MsgIcon::Error);
        return;
    }
    readBytes([&package](char* into, size_t size) { return package.read(into, size); }, package.size());
}

void Importer::readBytes(const ReadBytes& read, uint64_t sizeHint) {
    resetCaches();
    lineNo_ = 0;
    constexpr size_t kChunk = size_t{256} << 10;  // read in pieces that stay in the core's cache
    // a small package needs no more than its size (and grows the buffer should it have grown meanwhile)
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kChunk, sizeHint + 1)) + kPadding);
    size_t filled = 0;  // bytes of buffer holding unread text
    bool eof = false;

    // Handles one line [begin, end) without its LF; the first line of the file is the header.
    auto line = [&](char* begin, char* end) {
        if (end > begin && end[-1] == '\r') --end;
        ++lineNo_;
        if (lineNo_ == 1) return;
        if (m_ >= MovementTable::kCapacity)
            fail(0, W("в пакетах больше ") + std::to_string(MovementTable::kCapacity) +
                        W(" строк данных, столько движений таблица не вмещает"));
        parseLine(begin, end);
        if (m_ % 10000 == 0) progress();
        ++m_;
    };

    while (!eof) {
        forgetLastTexts();
        if (filled + kPadding == buffer.size()) buffer.resize(buffer.size() * 2);  // a line longer than the buffer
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
        if (filled > 0 && p != buffer.data()) std::memmove(buffer.data(), p, filled);
    }
}

}  // namespace

float StrToNum(IHost& host, std::string_view text) {
    if (text.empty()) return 0;
    float value;
    if (parsePlainNumber(text, value) || parseNumber(text, value)) return value;
    std::string shown(text);
    if (auto comma = shown.find(','); comma != std::string::npos) shown[comma] = '.';
    host.message(W("Ошибка преобразования строки \"") + shown + W("\" в число! Число будет равно нулю."));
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
    importer.reportTerms();
}

}  // namespace

void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store) {
    // The new table and dictionaries are built aside; the caller's store changes only on success.
    auto fresh = std::make_unique<Store>();
    importInto(host, *fresh, [&](Importer& importer) {
        int counter = 0;
        for (const PackageFile& file : ListPackageFiles(folder)) importer.readFile(file, ++counter);
    });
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
