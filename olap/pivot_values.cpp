// Values of dimension fields: Russian alphabetical order, date groups, and the dense value ids per record.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#include "olap/pivot_internal.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {

namespace {

// Primary sort weight of each Windows-1251 byte: punctuation and symbols first (in code order), then digits,
// Latin letters, Cyrillic letters; upper and lower case weigh the same.
std::array<uint16_t, 256> MakeWeights() {
    // The order of these loops matters, because each one overwrites weights set before it: every
    // byte first gets a default below 500, then digits move to 500..509, Latin letters to 600..625
    // and Cyrillic letters to 700 and up.
    std::array<uint16_t, 256> w{};
    // Bytes below 0x80 get 1..128 and the rest 328..455, so the two ranges cannot collide.
    for (int b = 0; b < 256; ++b) w[static_cast<size_t>(b)] = static_cast<uint16_t>(b < 0x80 ? 1 + b : 200 + b);
    for (int c = '0'; c <= '9'; ++c) w[static_cast<size_t>(c)] = static_cast<uint16_t>(500 + (c - '0'));
    for (int c = 0; c < 26; ++c) {
        w[static_cast<size_t>('A' + c)] = static_cast<uint16_t>(600 + c);
        w[static_cast<size_t>('a' + c)] = static_cast<uint16_t>(600 + c);
    }
    // Cyrillic alphabet, upper and lower case byte of each letter, in Russian order with the letters of
    // the neighbouring alphabets beside their nearest Russian letter.
    static const unsigned char letters[][2] = {
        {0xC0, 0xE0}, {0xC1, 0xE1}, {0xC2, 0xE2}, {0xC3, 0xE3}, {0xA5, 0xB4} /*Ґ*/, {0xC4, 0xE4},
        {0x80, 0x90} /*Ђ*/, {0x81, 0x83} /*Ѓ*/, {0xC5, 0xE5}, {0xA8, 0xB8} /*Ё*/, {0xAA, 0xBA} /*Є*/,
        {0xC6, 0xE6}, {0xC7, 0xE7}, {0xBD, 0xBE} /*Ѕ*/, {0xC8, 0xE8}, {0xB2, 0xB3} /*І*/, {0xAF, 0xBF} /*Ї*/,
        {0xC9, 0xE9}, {0xA3, 0xBC} /*Ј*/, {0xCA, 0xEA}, {0xCB, 0xEB}, {0x8A, 0x9A} /*Љ*/, {0xCC, 0xEC},
        {0xCD, 0xED}, {0x8C, 0x9C} /*Њ*/, {0xCE, 0xEE}, {0xCF, 0xEF}, {0xD0, 0xF0}, {0xD1, 0xF1},
        {0xD2, 0xF2}, {0x8E, 0x9E} /*Ћ*/, {0x8D, 0x9D} /*Ќ*/, {0xD3, 0xF3}, {0xA1, 0xA2} /*Ў*/, {0xD4, 0xF4},
        {0xD5, 0xF5}, {0xD6, 0xF6}, {0xD7, 0xF7}, {0x8F, 0x9F} /*Џ*/, {0xD8, 0xF8}, {0xD9, 0xF9},
        {0xDA, 0xFA}, {0xDB, 0xFB}, {0xDC, 0xFC}, {0xDD, 0xFD}, {0xDE, 0xFE}, {0xDF, 0xFF},
    };
    // A pair's position in the table is its place in the alphabet, since each row takes the next
    // weight.
    uint16_t next = 700;
    for (const auto& l : letters) {
        w[l[0]] = next;
        w[l[1]] = next;
        ++next;
    }
    return w;
}

// Filled during static initialization, so a static initializer in another file that calls
// CompareRussian could still find zeros here and lose the letter order.
const std::array<uint16_t, 256> kWeights = MakeWeights();

const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
// Monday comes first to match the ISO day numbers 1..7; DateGroupText reads entry value - 1.
const char* const kDays[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

// ISO 8601 week of the year of a day value: the week of its Thursday, counted in the Thursday's year.
int IsoWeek(double day) {
    // Friday 1 January 2021 has ISO day 5, so its Thursday is 31 December 2020. That lies 365 days
    // after 1 January 2020, and 365 / 7 + 1 gives week 53.
    double thursday = day - DayOfWeekIso(day) + 4;
    int year = DecodeDate(thursday).year;
    double jan1 = EncodeDate(year, 1, 1).value_or(thursday);
    return static_cast<int>((thursday - jan1) / 7) + 1;
}

// Month, week and weekday drop the year, so January of two different years yields the same value 1
// and ends up in one group.
double GroupValue(DateGroup group, double day) {
    switch (group) {
        case DateGroup::None: return day;
        case DateGroup::Year: return DecodeDate(day).year;
        case DateGroup::Month: return DecodeDate(day).month;
        case DateGroup::WeekOfYear: return IsoWeek(day);
        case DateGroup::DayOfWeek: return DayOfWeekIso(day);
    }
    return day;
}

// Numeric order with NaN first, so that sorting is a strict weak order whatever the data.
bool NumberLess(double a, double b) {
    // With a plain a < b, NaN would look equivalent to every number while the numbers differ among
    // themselves, which std::sort does not allow.
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

// Hash key of a number: -0 and 0 are one value, and so is every NaN (never the map's empty key).
uint64_t Bits(double v) {
    // The comparison also holds for -0, so the assignment turns it into +0 before the bits are
    // taken.
    if (v == 0) v = 0;
    if (std::isnan(v)) return 0x7FF8000000000000ull;
    return std::bit_cast<uint64_t>(v);
}

// Per-record ids of numbers, ids in ascending order of value; sets domain.values, own ids and cardinality.
template <class Get>
void DensifyNumbers(size_t count, Get get, detail::Domain& domain) {
    // The getter runs up to three times per record and must return the same value each time, since
    // the table is sized from the first pass and indexed in the later ones.
    std::vector<uint32_t> ids(count);
    std::vector<double> distinct;
    // Whole numbers in a modest range map through a direct table, which also yields ascending ids at once.
    bool integral = true;
    double lo = 0, hi = 0;
    for (size_t r = 0; r < count; ++r) {
        double v = get(r);
        // NaN fails the floor comparison and infinities fail the limit, so neither reaches the
        // table. Below 1e15 doubles hold whole numbers exactly, which keeps hi - lo and the
        // offsets exact.
        if (!(v == std::floor(v)) || std::abs(v) > 1e15) {
            integral = false;
            break;
        }
        if (r == 0 || v < lo) lo = v;
        if (r == 0 || v > hi) hi = v;
    }
    // The table has at most 4,194,304 entries. Sparse, fractional or empty data takes the hash map
    // and sort instead.
    if (count > 0 && integral && hi - lo < static_cast<double>(1u << 22)) {
        size_t span = static_cast<size_t>(hi - lo) + 1;
        std::vector<uint32_t> table(span, 0);
        // First mark the values that occur, then number the marks from low to high. For 7, 5, 7, 9
        // the offset is 5, the marks are 1,0,1,0,1, the distinct values 5, 7, 9 and the record ids
        // 1, 0, 1, 2.
        for (size_t r = 0; r < count; ++r) table[static_cast<size_t>(get(r) - lo)] = 1;
        uint32_t next = 0;
        for (size_t i = 0; i < span; ++i)
            if (table[i]) {
                table[i] = next++;
                distinct.push_back(lo + static_cast<double>(i));
            }
        for (size_t r = 0; r < count; ++r) ids[r] = table[static_cast<size_t>(get(r) - lo)];
    } else {
        detail::KeyMap map;
        map.clear(1024);
        for (size_t r = 0; r < count; ++r) {
            double v = get(r);
            uint32_t id = map.insert(Bits(v));
            // The map numbers new keys consecutively, so an id equal to the current size means a
            // value seen for the first time. This keeps distinct[id] aligned with the map.
            if (id == distinct.size()) distinct.push_back(v);
            ids[r] = id;
        }
        // Renumber in ascending order of value.
        std::vector<uint32_t> order(distinct.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return NumberLess(distinct[a], distinct[b]); });
        // This is the inverse of order. If 2.5, 0.5, 1.5 were met in that sequence, order is 1, 2,
        // 0 and newId is 2, 0, 1, so records holding 2.5 move from id 0 to id 2.
        std::vector<uint32_t> newId(distinct.size());
        std::vector<double> sorted(distinct.size());
        for (uint32_t i = 0; i < order.size(); ++i) {
            newId[order[i]] = i;
            sorted[i] = distinct[order[i]];
        }
        for (size_t r = 0; r < count; ++r) ids[r] = newId[ids[r]];
        distinct.swap(sorted);
    }
    domain.values = std::move(distinct);
    domain.cardinality = static_cast<uint32_t>(domain.values.size());
    // With 65,536 values the highest id is 65,535, which still fits 16 bits. The raw pointer
    // refers to the domain's own vector, so that vector must not be resized afterwards.
    if (domain.cardinality <= 65536) {
        domain.own16.assign(ids.begin(), ids.end());
        domain.ids16 = domain.own16.data();
    } else {
        domain.own32 = std::move(ids);
        domain.ids32 = domain.own32.data();
    }
    // Arrays sized by cardinality thus have at least one entry even without records. The values
    // vector stays empty then, so id 0 has no value behind it.
    if (domain.cardinality == 0) domain.cardinality = 1;
}

}  // namespace

// Weights decide first, then length, so a text sorts before its own extensions.
int CompareRussian(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint16_t wa = kWeights[static_cast<unsigned char>(a[i])], wb = kWeights[static_cast<unsigned char>(b[i])];
        if (wa != wb) return wa < wb ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Only texts that differ in case alone get here unequal; the byte order puts the capital
    // first. The result is 0 just for identical bytes, so different texts never tie.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const std::string& EmptyValueLabel() {
    static const std::string label = W("(пусто)");
    return label;
}

// A month or weekday outside its range falls through to the plain number instead of indexing past
// the name tables.
std::string DateGroupText(DateGroup group, double value) {
    int v = static_cast<int>(value);
    switch (group) {
        case DateGroup::Month:
            if (v >= 1 && v <= 12) return W(kMonths[v - 1]);
            break;
        case DateGroup::DayOfWeek:
            if (v >= 1 && v <= 7) return W(kDays[v - 1]);
            break;
        case DateGroup::Year:
        case DateGroup::WeekOfYear: return std::to_string(v);
        case DateGroup::None: return DateToStr(value);
    }
    return std::to_string(v);
}

namespace detail {

void KeyMap::clear(size_t expected) {
    // Twice the expected number of keys, rounded up to a power of two and at least 64: expecting
    // 1024 gives 2048 slots, and a table of up to 32,768 slots is then reused.
    size_t want = std::bit_ceil(std::max<size_t>(expected * 2, 64));
    // A table much larger than needed (left from a layout with many groups) would cost its clearing.
    if (keys_.size() < want || keys_.size() > want * 16) {
        keys_.assign(want, kEmpty);
        // Old ids may stay, because an id has meaning only in a slot whose key is not kEmpty.
        ids_.resize(want);
    } else {
        std::fill(keys_.begin(), keys_.end(), kEmpty);
    }
    mask_ = keys_.size() - 1;
    // For a power of two countr_zero is its logarithm, so 64 slots give a shift of 58.
    shift_ = 64 - std::countr_zero(keys_.size());
    size_ = 0;
}

void KeyMap::grow() {
    std::vector<uint64_t> oldKeys = std::move(keys_);
    std::vector<uint32_t> oldIds = std::move(ids_);
    keys_.assign(oldKeys.size() * 2, kEmpty);
    ids_.assign(oldKeys.size() * 2, 0);
    mask_ = keys_.size() - 1;
    shift_ = 64 - std::countr_zero(keys_.size());
    // Slots depend on the table size, so each key is placed again. The keys are known to be
    // distinct and need no comparison, and size_ stays as it was.
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldKeys[i] == kEmpty) continue;
        size_t slot = hash(oldKeys[i]);
        while (keys_[slot] != kEmpty) slot = (slot + 1) & mask_;
        keys_[slot] = oldKeys[i];
        ids_[slot] = oldIds[i];
    }
}

std::unique_ptr<Domain> BuildDomain(const TMemData& md, int dataField, DateGroup group) {
    auto domain = std::make_unique<Domain>();
    domain->dataField = dataField;
    const size_t count = md.RecordCount();
    // An unbound field has no column to read, so this test precedes any access to md by field.
    if (dataField == kUnboundField) {
        domain->type = FieldType::String;
        domain->cardinality = 1;
        return domain;
    }
    // Each record is its own value here: the id is the record's index, with no deduplication.
    if (dataField == kRecIdField) {
        domain->type = FieldType::Int16;
        domain->values.resize(count);
        for (size_t r = 0; r < count; ++r) domain->values[r] = static_cast<double>(md.RecId(r));
        domain->own32.resize(count);
        std::iota(domain->own32.begin(), domain->own32.end(), 0u);
        domain->ids32 = domain->own32.data();
        domain->cardinality = std::max<uint32_t>(1, static_cast<uint32_t>(count));
        return domain;
    }
    const FieldType type = md.Field(dataField).type;
    domain->type = type;
    if (type == FieldType::String) {
        // Text ids are borrowed from md, not copied, so the domain relies on md's columns staying
        // in place.
        domain->ids16 = md.TextIds16(dataField);
        domain->ids32 = md.TextIds32(dataField);
        domain->cardinality = md.TextCount(dataField);
        return domain;
    }
    bool isDate = type == FieldType::Date || type == FieldType::DateTime;
    domain->group = isDate ? group : DateGroup::None;
    if (const double* col = md.Doubles(dataField)) {
        if (domain->group == DateGroup::None) {
            DensifyNumbers(count, [col](size_t r) { return col[r]; }, *domain);
        } else {
            // Group the distinct days, then map each record's day id to its group id.
            Domain days;
            // Calendar functions run once per distinct day rather than once per record. Flooring
            // first drops the time, so all moments of a day share one day id.
            DensifyNumbers(count, [col](size_t r) { return std::floor(col[r]); }, days);
            std::vector<double> grouped(days.values.size());
            for (size_t i = 0; i < grouped.size(); ++i) grouped[i] = GroupValue(group, days.values[i]);
            Domain groups;
            DensifyNumbers(grouped.size(), [&grouped](size_t i) { return grouped[i]; }, groups);
            domain->values = std::move(groups.values);
            domain->cardinality = std::max<uint32_t>(1, static_cast<uint32_t>(domain->values.size()));
            domain->own16.resize(count);
            // Indexed by day id, since the second pass treated each distinct day as a record. If
            // days 0 and 1 fall in one month, both entries are 0, and records with day ids 0, 1, 0
            // all get group 0.
            const uint16_t* groupOfDay = groups.ids16;  // at most 2,000 or so groups: always narrow
            WithIds(days, [&](auto dayIds) {
                for (size_t r = 0; r < count; ++r) domain->own16[r] = groupOfDay[dayIds[r]];
            });
            domain->ids16 = domain->own16.data();
        }
    } else if (const int16_t* col16 = md.Int16s(dataField)) {
        DensifyNumbers(count, [col16](size_t r) { return static_cast<double>(col16[r]); }, *domain);
    } else if (const uint16_t* colU = md.UInt16s(dataField)) {
        DensifyNumbers(count, [colU](size_t r) { return static_cast<double>(colU[r]); }, *domain);
    }
    return domain;
}

void EnsureRank(const TMemData& md, Domain& domain) {
    // A non-empty vector doubles as the mark that the ranks are built.
    if (!domain.rank.empty()) return;
    domain.rank.resize(domain.cardinality);
    if (!domain.isText()) {
        std::iota(domain.rank.begin(), domain.rank.end(), 0u);  // numeric ids are ascending already
        return;
    }
    std::vector<uint32_t> order(domain.cardinality);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return CompareRussian(md.TextOf(domain.dataField, a), md.TextOf(domain.dataField, b)) < 0;
    });
    // order lists ids by position; rank is its inverse and gives the position of an id.
    for (uint32_t i = 0; i < order.size(); ++i) domain.rank[order[i]] = i;
}

void EnsurePresent(const TMemData& md, Domain& domain) {
    if (!domain.present.empty()) return;
    domain.present.assign(domain.cardinality, 0);
    const size_t count = md.RecordCount();
    WithIds(domain, [&](auto ids) {
        for (size_t r = 0; r < count; ++r) domain.present[ids[r]] = 1;
    });
}

void RadixSort(std::vector<uint64_t>& values, std::vector<uint64_t>& scratch, int low, int bits) {
    if (bits <= 0 || values.size() < 2) return;
    // Splits the bits evenly over digits of at most 16: 20 bits make two passes of 10. With 17
    // bits, two passes of 9 cover 18, so the bit just above the range takes part as well.
    const int passes = (bits + 15) / 16;
    const int digitBits = (bits + passes - 1) / passes;
    const size_t buckets = size_t{1} << digitBits;
    const uint64_t digitMask = buckets - 1;
    std::vector<size_t> start(buckets);
    scratch.resize(values.size());
    for (int pass = 0; pass < passes; ++pass) {
        const int shift = low + pass * digitBits;
        std::fill(start.begin(), start.end(), 0);
        for (uint64_t v : values) ++start[(v >> shift) & digitMask];
        size_t offset = 0;
        // Turns counts into start offsets: 2, 0, 3 becomes 0, 2, 2.
        for (size_t& s : start) {
            const size_t n = s;
            s = offset;
            offset += n;
        }
        // Equal digits keep their order, which is what preserves the work of the earlier, lower
        // passes.
        for (uint64_t v : values) scratch[start[(v >> shift) & digitMask]++] = v;
        // After each swap the newest order is in values, so the result is there for odd and even
        // pass counts alike; scratch is left with old data.
        values.swap(scratch);
    }
}

const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

const std::string& DomainTextRef(const TMemData& md, Domain& domain, uint32_t id) {
    if (domain.dataField == kUnboundField) return EmptyText();
    if (domain.isText()) return md.TextOf(domain.dataField, id);
    // Sized once and not resized here, so references returned earlier survive later calls.
    if (domain.textCache.empty()) {
        domain.textCache.resize(domain.cardinality);
        domain.textMade.assign(domain.cardinality, 0);
    }
    if (id >= domain.cardinality) return EmptyText();
    // A separate flag is needed because a finished text may itself be empty.
    if (!domain.textMade[id]) {
        domain.textCache[id] = DomainText(md, domain, id);
        domain.textMade[id] = 1;
    }
    return domain.textCache[id];
}

std::string DomainText(const TMemData& md, const Domain& domain, uint32_t id) {
    if (domain.dataField == kUnboundField) return {};
    // Labels, when present, replace the texts of the values altogether, and an id beyond them
    // gives an empty text.
    if (!domain.labels.empty()) return id < domain.labels.size() ? domain.labels[id] : std::string();
    if (domain.isText()) return md.TextOf(domain.dataField, id);
    double v = id < domain.values.size() ? domain.values[id] : 0;
    if (domain.group != DateGroup::None) return DateGroupText(domain.group, v);
    switch (domain.type) {
        case FieldType::Date: return DateToStr(v);
        case FieldType::DateTime: return DateTimeToStr(v);
        case FieldType::Float: return FloatToStrG(v);
        default: return std::to_string(static_cast<long long>(v));
    }
}

}  // namespace detail
}  // namespace kv::olap
