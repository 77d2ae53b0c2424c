// The memory data set MD, stored by column. Numbers live in typed arrays; every String field interns its
// texts in a pool of its own and keeps one id per record, 16 bits wide until the pool outgrows that.
#include "olap/memdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {

namespace {

constexpr uint32_t kNarrowIds = 65536;  // ids that fit the 16-bit id column

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A text of at most 12 bytes is found through a second table keyed by the text itself: a slot holds the
// length byte and the zero-padded bytes (13 bytes) and, in its top three bytes, id + 1. One probe reads
// one 16-byte slot and compares two words, with no trip to the pool's strings.
constexpr size_t kShortTextBytes = 12;
constexpr uint64_t kShortIdLimit = (uint64_t{1} << 24) - 1;  // id + 1 must fit three bytes
constexpr uint64_t kShortKeyHigh = (uint64_t{1} << 40) - 1;  // the key's bytes 8 to 12 in the high word

struct ShortSlot {
    uint64_t lo = 0, hi = 0;
};

ShortSlot ShortKey(std::string_view text) {
    unsigned char bytes[16] = {};
    bytes[0] = static_cast<unsigned char>(text.size());
    if (!text.empty()) std::memcpy(bytes + 1, text.data(), text.size());
    ShortSlot key;
    std::memcpy(&key.lo, bytes, 8);
    std::memcpy(&key.hi, bytes + 8, 8);
    return key;
}

size_t ShortHash(const ShortSlot& key) {
    uint64_t h = key.lo * 0x9E3779B97F4A7C15ull ^ (key.hi + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

struct Column {
    FieldDef def;
    // Grown without writing, so that a fill on several threads is the first to touch its rows.
    UninitializedVector<double> doubles;
    UninitializedVector<int16_t> int16s;
    UninitializedVector<uint16_t> uint16s;
    UninitializedVector<uint16_t> ids16;
    UninitializedVector<uint32_t> ids32;
    bool wide = false;
    // Text pool: the deque owns the texts (its elements never move), texts[id] points at them, and an
    // open-addressing table finds them: each slot holds the high half of the text's hash and id + 1.
    // Held by pointer, so that moving a column (as the vector of columns grows) keeps the texts in place.
    std::unique_ptr<std::deque<std::string>> pool = std::make_unique<std::deque<std::string>>();
    std::vector<const std::string*> texts;
    std::vector<uint64_t> slots;
    size_t slotsUsed = 0;
    std::vector<ShortSlot> shortSlots;  // texts of at most kShortTextBytes bytes
    size_t shortUsed = 0;
    // Texts added in bulk by a fill on several threads; the two tables miss them until they are rebuilt,
    // when the field is next looked up.
    std::vector<std::unique_ptr<std::string[]>> blocks;
    bool stale = false;
};

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

[[noreturn]] void BadValue(const FieldDef& def, std::string_view text, const char* what_utf8) {
    throw RunError(W("Значение \"") + std::string(text) + W("\" поля ") + def.name + W(" не является ") +
                   W(what_utf8));
}

// A number written with the decimal comma or point; blanks around it allowed; an empty text is 0.
double ParseNumber(const FieldDef& def, std::string_view text) {
    std::string s = Trim(text);
    if (s.empty()) return 0;
    for (char& c : s)
        if (c == ',') c = '.';
    // from_chars reads the point whatever the C locale says; a sign of its own it leaves to the caller
    const size_t start = s[0] == '+' && s.size() > 1 && s[1] != '-' ? 1 : 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) BadValue(def, text, "числом");
    return v;
}

}  // namespace

struct TMemData::Impl {
    std::vector<Column> columns;
    size_t count = 0;
    size_t current = 0;  // meaningful when count > 0
    size_t peak = 0;     // largest count seen, reserved again on Open
    bool active = false;
    int disabled = 0;
    bool changedWhileDisabled = false;
    uint64_t generation = 1;
    std::map<int, Listener> listeners;
    int nextListener = 1;

    Column& column(int index) {
        if (index < 0 || index >= static_cast<int>(columns.size()))
            throw RunError(W("Нет поля с номером ") + std::to_string(index));
        return columns[static_cast<size_t>(index)];
    }

    static std::string_view cut(const Column& c, std::string_view text) {
        if (c.def.size > 0 && text.size() > static_cast<size_t>(c.def.size))
            text = text.substr(0, static_cast<size_t>(c.def.size));
        return text;
    }

    // Puts every text of the field into the two tables again, after texts were added in bulk.
    static void rebuildTables(Column& c) {
        c.stale = false;
        size_t shortCount = 0;
        for (uint32_t id = 0; id < c.texts.size(); ++id) shortCount += inShortTable(c, id);
        size_t shortSize = 64, size = 64;
        while (shortCount * 4 > shortSize * 3) shortSize *= 2;
        while ((c.texts.size() - shortCount) * 2 > size) size *= 2;
        c.shortSlots.assign(shortSize, ShortSlot{});
        c.shortUsed = 0;
        c.slots.assign(size, 0);
        c.slotsUsed = 0;
        // The texts go in by batches whose first slots are fetched ahead, so that the misses of a batch
        // overlap.
        constexpr uint32_t kBatch = 16;
        ShortSlot keys[kBatch];
        size_t homes[kBatch];
        const auto count = static_cast<uint32_t>(c.texts.size());
        for (uint32_t from = 0; from < count; from += kBatch) {
            const uint32_t size = std::min(kBatch, count - from);
            for (uint32_t k = 0; k < size; ++k) {
                if (!inShortTable(c, from + k)) continue;
                keys[k] = ShortKey(*c.texts[from + k]);
                homes[k] = ShortHash(keys[k]) & (shortSize - 1);
                __builtin_prefetch(&c.shortSlots[homes[k]], 1);
            }
            for (uint32_t k = 0; k < size; ++k) {
                const uint32_t id = from + k;
                if (!inShortTable(c, id)) continue;
                size_t s = homes[k];
                while ((c.shortSlots[s].hi >> 40) != 0) s = (s + 1) & (shortSize - 1);
                c.shortSlots[s] = ShortSlot{keys[k].lo, keys[k].hi | (uint64_t{id} + 1) << 40};
                ++c.shortUsed;
            }
        }
        for (uint32_t id = 0; id < c.texts.size(); ++id) {
            const std::string& text = *c.texts[id];
            if (!inShortTable(c, id)) {
                const uint64_t hash = TextHash{}(text);
                size_t s = static_cast<size_t>(hash) & (size - 1);
                while (c.slots[s] != 0) s = (s + 1) & (size - 1);
                c.slots[s] = (hash >> 32) << 32 | (uint64_t{id} + 1);
                ++c.slotsUsed;
            }
        }
    }

    static int64_t find(const Column& c, std::string_view text) {
        text = cut(c, text);
        if (text.size() <= kShortTextBytes && !c.shortSlots.empty()) {
            const ShortSlot key = ShortKey(text);
            const size_t mask = c.shortSlots.size() - 1;
            for (size_t s = ShortHash(key) & mask;; s = (s + 1) & mask) {
                const ShortSlot& slot = c.shortSlots[s];
                const uint64_t idPlusOne = slot.hi >> 40;
                if (idPlusOne == 0) break;
                if (slot.lo == key.lo && (slot.hi & kShortKeyHigh) == key.hi) return static_cast<int64_t>(idPlusOne - 1);
            }
        }
        // a short text that came after the short table's ids ran out lies in the pool's table too
        if (c.slots.empty()) return -1;
        const uint64_t hash = TextHash{}(text);
        const size_t mask = c.slots.size() - 1;
        for (size_t s = static_cast<size_t>(hash) & mask;; s = (s + 1) & mask) {
            const uint64_t entry = c.slots[s];
            if (entry == 0) return -1;
            if ((entry >> 32) == (hash >> 32)) {
                const auto id = static_cast<uint32_t>(entry) - 1;
                if (*c.texts[id] == text) return id;
            }
        }
    }

    static uint32_t intern(Column& c, std::string_view text) {
        if (c.stale) rebuildTables(c);
        text = cut(c, text);
        return text.size() <= kShortTextBytes ? internShort(c, text) : internPooled(c, text);
    }

    // The short table alone holds the short texts, as long as their ids fit it; a short text that comes
    // after that goes to the pool's table like a long one.
    static uint32_t internShort(Column& c, std::string_view text) {
        if (c.shortSlots.empty()) c.shortSlots.resize(64);
        const ShortSlot key = ShortKey(text);
        const size_t mask = c.shortSlots.size() - 1;
        size_t s = ShortHash(key) & mask;
        for (;; s = (s + 1) & mask) {
            const ShortSlot& slot = c.shortSlots[s];
            const uint64_t idPlusOne = slot.hi >> 40;
            if (idPlusOne == 0) break;
            if (slot.lo == key.lo && (slot.hi & kShortKeyHigh) == key.hi) return static_cast<uint32_t>(idPlusOne - 1);
        }
        if (c.texts.size() + uint64_t{1} > kShortIdLimit) return internPooled(c, text);
        const uint32_t id = addText(c, text);
        c.shortSlots[s] = ShortSlot{key.lo, key.hi | (uint64_t{id} + 1) << 40};
        if (++c.shortUsed * 4 > c.shortSlots.size() * 3) rehashShort(c);
        return id;
    }

    static void rehashShort(Column& c) {
        std::vector<ShortSlot> slots(c.shortSlots.size() * 2);
        const size_t mask = slots.size() - 1;
        for (const ShortSlot& slot : c.shortSlots) {
            if ((slot.hi >> 40) == 0) continue;
            size_t s = ShortHash(ShortSlot{slot.lo, slot.hi & kShortKeyHigh}) & mask;
            while ((slots[s].hi >> 40) != 0) s = (s + 1) & mask;
            slots[s] = slot;
        }
        c.shortSlots.swap(slots);
    }

    static void prefetchText(const Column& c, std::string_view text) {
        if (c.stale) return;  // rebuilt by the lookup itself
        text = cut(c, text);
        if (text.size() <= kShortTextBytes) {
            if (!c.shortSlots.empty())
                __builtin_prefetch(&c.shortSlots[ShortHash(ShortKey(text)) & (c.shortSlots.size() - 1)]);
        } else if (!c.slots.empty()) {
            __builtin_prefetch(&c.slots[TextHash{}(text) & (c.slots.size() - 1)]);
        }
    }

    static uint32_t internPooled(Column& c, std::string_view text) {
        if (c.slots.empty()) c.slots.assign(64, 0);
        const uint64_t hash = TextHash{}(text);
        const uint64_t tag = hash >> 32;
        const size_t mask = c.slots.size() - 1;
        size_t s = static_cast<size_t>(hash) & mask;
        for (;; s = (s + 1) & mask) {
            const uint64_t entry = c.slots[s];
            if (entry == 0) break;
            if ((entry >> 32) == tag) {
                const auto id = static_cast<uint32_t>(entry) - 1;
                if (*c.texts[id] == text) return id;
            }
        }
        const uint32_t id = addText(c, text);
        c.slots[s] = tag << 32 | (uint64_t{id} + 1);
        if (++c.slotsUsed * 2 > c.slots.size()) rehash(c);
        return id;
    }

    static uint32_t addText(Column& c, std::string_view text) {
        const auto id = static_cast<uint32_t>(c.texts.size());
        c.pool->emplace_back(text);
        c.texts.push_back(&c.pool->back());
        if (!c.wide && c.texts.size() > kNarrowIds) widen(c);
        return id;
    }

    static bool inShortTable(const Column& c, uint32_t id) {
        return c.texts[id]->size() <= kShortTextBytes && id + uint64_t{1} <= kShortIdLimit;
    }

    static void rehash(Column& c) {
        std::vector<uint64_t> slots(c.slots.size() * 2, 0);
        const size_t mask = slots.size() - 1;
        for (uint32_t id = 0; id < c.texts.size(); ++id) {
            if (inShortTable(c, id)) continue;
            const uint64_t hash = TextHash{}(*c.texts[id]);
            size_t s = static_cast<size_t>(hash) & mask;
            while (slots[s] != 0) s = (s + 1) & mask;
            slots[s] = (hash >> 32) << 32 | (uint64_t{id} + 1);
        }
        c.slots.swap(slots);
    }

    static void widen(Column& c) {
        c.ids32.reserve(std::max(c.ids16.capacity(), c.ids16.size()));
        c.ids32.assign(c.ids16.begin(), c.ids16.end());
        UninitializedVector<uint16_t>().swap(c.ids16);
        c.wide = true;
    }

    void setId(Column& c, size_t record, uint32_t id) {
        if (c.wide)
            c.ids32[record] = id;
        else
            c.ids16[record] = static_cast<uint16_t>(id);
    }

    void reserve(size_t n) {
        for (Column& c : columns) {
            switch (c.def.type) {
                case FieldType::DateTime:
                case FieldType::Date:
                case FieldType::Float: c.doubles.reserve(n); break;
                case FieldType::Int16: c.int16s.reserve(n); break;
                case FieldType::UInt16: c.uint16s.reserve(n); break;
                case FieldType::String:
                    if (c.wide)
                        c.ids32.reserve(n);
                    else
                        c.ids16.reserve(n);
                    break;
            }
        }
    }

    void changed() {
        ++generation;
        if (disabled > 0)
            changedWhileDisabled = true;
        else
            notify();
    }

    void notify() {
        // A listener may remove itself while being told; walk a copy of the ids.
        std::vector<int> ids;
        ids.reserve(listeners.size());
        for (auto& [id, l] : listeners) ids.push_back(id);
        for (int id : ids) {
            auto it = listeners.find(id);
            if (it != listeners.end()) it->second();
        }
    }

    size_t currentRecord() {
        if (count == 0) throw RunError(W("Набор данных пуст: нет текущей записи"));
        return current;
    }

    void assign(Column& c, size_t record, const Value& v);
    // Adds a record of zeros and empty texts and makes it current.
    void appendBlank();

    // A record writer grows the columns in steps, ahead of the records: rows is then their common size,
    // beyond count, with zeros in the rows not yet written. settle() brings them back to count.
    size_t rows = 0;
    bool ahead = false;
    template <class F>
    static void columnVector(Column& c, F&& f) {
        switch (c.def.type) {
            case FieldType::DateTime:
            case FieldType::Date:
            case FieldType::Float: f(c.doubles); break;
            case FieldType::Int16: f(c.int16s); break;
            case FieldType::UInt16: f(c.uint16s); break;
            case FieldType::String:
                if (c.wide)
                    f(c.ids32);
                else
                    f(c.ids16);
                break;
        }
    }
    template <class F>
    void eachColumnVector(F&& f) {
        for (Column& c : columns) columnVector(c, f);
    }
    void growAhead() {
        size_t room = SIZE_MAX;
        eachColumnVector([&](auto& v) { room = std::min(room, v.capacity()); });
        size_t target = room > count ? room : std::max<size_t>(4096, count * 2);
        eachColumnVector([&](auto& v) {
            const size_t from = v.size();
            v.resize(target);
            std::fill(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(), 0);
        });
        rows = target;
        ahead = true;
    }
    void settle() {
        if (!ahead) return;
        eachColumnVector([&](auto& v) { v.resize(count); });
        rows = count;
        ahead = false;
    }
};

void TMemData::Impl::assign(Column& c, size_t record, const Value& v) {
    const FieldDef& def = c.def;
    switch (def.type) {
        case FieldType::Float: {
            double x = v.kind == Value::Kind::Text ? ParseNumber(def, v.text) : v.number;
            c.doubles[record] = x;
            break;
        }
        case FieldType::DateTime:
        case FieldType::Date: {
            double x = v.number;
            if (v.kind == Value::Kind::Text) {
                std::string s = Trim(v.text);
                if (s.empty()) {
                    x = 0;
                } else {
                    auto parsed = StrToDateTime(s);
                    if (!parsed) BadValue(def, v.text, "датой");
                    x = *parsed;
                }
            }
            // A date field keeps the day only.
            if (def.type == FieldType::Date) x = std::trunc(x);
            c.doubles[record] = x;
            break;
        }
        case FieldType::Int16:
        case FieldType::UInt16: {
            // whole numbers in range, the usual case, need no rounding
            if (v.kind != Value::Kind::Text && v.number == std::trunc(v.number)) {
                if (def.type == FieldType::Int16 && v.number >= -32768 && v.number <= 32767) {
                    c.int16s[record] = static_cast<int16_t>(v.number);
                    break;
                }
                if (def.type == FieldType::UInt16 && v.number >= 0 && v.number <= 65535) {
                    c.uint16s[record] = static_cast<uint16_t>(v.number);
                    break;
                }
            }
            long double x = v.kind == Value::Kind::Text ? ParseNumber(def, v.text) : v.number;
            x = RoundHalfEven(x);
            const long double lo = def.type == FieldType::Int16 ? -32768 : 0;
            const long double hi = def.type == FieldType::Int16 ? 32767 : 65535;
            if (!(x >= lo && x <= hi)) {
                std::string shown = v.kind == Value::Kind::Text ? std::string(v.text) : FloatToStrG(v.number);
                BadValue(def, shown, def.type == FieldType::Int16 ? "целым числом от -32768 до 32767"
                                                                   : "целым числом от 0 до 65535");
            }
            if (def.type == FieldType::Int16)
                c.int16s[record] = static_cast<int16_t>(x);
            else
                c.uint16s[record] = static_cast<uint16_t>(x);
            break;
        }
        case FieldType::String: {
            std::string text;
            switch (v.kind) {
                case Value::Kind::Text: setId(c, record, intern(c, v.text)); return;
                case Value::Kind::Float: text = FloatToStrG(v.number); break;
                case Value::Kind::DateTime: text = DateTimeToStr(v.number); break;
                case Value::Kind::UInt: text = std::to_string(static_cast<unsigned long long>(v.number)); break;
            }
            setId(c, record, intern(c, text));
            break;
        }
    }
}

TMemData::TMemData() : d(std::make_unique<Impl>()) {}
TMemData::~TMemData() {
    // The columns of a large data set are given back to the system page by page, which on several threads
    // goes on side by side before the blocks themselves are freed (see os::ReleasePages).
    if (ThreadCount() <= 1 || d->count < (size_t{1} << 16)) return;
    std::vector<std::pair<void*, size_t>> blocks;
    d->eachColumnVector([&](auto& v) { blocks.emplace_back(v.data(), v.capacity() * sizeof(v[0])); });
    ParallelFor(blocks.size(), [&](size_t i) { os::ReleasePages(blocks[i].first, blocks[i].second); });
}

int TMemData::AddField(std::string name, FieldType type, int size) {
    d->settle();
    if (d->count > 0) throw RunError(W("Поле ") + name + W(" нельзя добавить в набор данных с записями"));
    Column c;
    c.def = FieldDef{std::move(name), type, size};
    if (type == FieldType::String) {
        // Id 0 is the empty text, the value of a freshly appended record.
        Impl::intern(c, std::string_view());
    }
    d->columns.push_back(std::move(c));
    // The pool's texts[] point into the deque's elements, which the move keeps in place.
    return static_cast<int>(d->columns.size()) - 1;
}

int TMemData::FieldCount() const { return static_cast<int>(d->columns.size()); }
const FieldDef& TMemData::Field(int index) const { return d->column(index).def; }

int TMemData::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < d->columns.size(); ++i)
        if (d->columns[i].def.name == name) return static_cast<int>(i);
    return -1;
}

void TMemData::DisableControls() { ++d->disabled; }

void TMemData::EnableControls() {
    if (d->disabled == 0) return;
    if (--d->disabled > 0) return;
    // The grid rebuilds from all records once the outermost pair ends.
    d->changedWhileDisabled = false;
    d->notify();
}

bool TMemData::ControlsDisabled() const { return d->disabled > 0; }

void TMemData::Open() {
    if (!d->active) {
        d->active = true;
        d->reserve(std::max(d->peak, d->count));
    }
    if (d->count > 0) d->current = d->count - 1;
}

bool TMemData::Active() const { return d->active; }
size_t TMemData::RecordCount() const { return d->count; }

void TMemData::Delete() {
    d->settle();
    size_t r = d->currentRecord();
    for (Column& c : d->columns) {
        auto erase = [r](auto& v) {
            if (r + 1 == v.size())
                v.pop_back();  // the last record, as a fill empties the data set
            else
                v.erase(v.begin() + static_cast<std::ptrdiff_t>(r));
        };
        Impl::columnVector(c, erase);
    }
    --d->count;
    // The record after the deleted one becomes current; after the last one, the new last.
    if (d->count > 0 && d->current >= d->count) d->current = d->count - 1;
    d->changed();
}

void TMemData::DeleteAll() {
    d->settle();
    if (d->count == 0) d->currentRecord();  // refused like Delete on an empty data set
    d->count = 0;
    d->current = 0;
    d->eachColumnVector([](auto& v) { v.clear(); });
    d->rows = 0;
    d->changed();
}

void TMemData::Append() {
    if (!d->active) throw RunError(W("Набор данных закрыт"));
    d->settle();
    d->appendBlank();
    d->changed();
}

void TMemData::Impl::appendBlank() {
    for (Column& c : columns) {
        switch (c.def.type) {
            case FieldType::DateTime:
            case FieldType::Date:
            case FieldType::Float: c.doubles.push_back(0); break;
            case FieldType::Int16: c.int16s.push_back(0); break;
            case FieldType::UInt16: c.uint16s.push_back(0); break;
            case FieldType::String:
                if (c.wide)
                    c.ids32.push_back(0);
                else
                    c.ids16.push_back(0);
                break;
        }
    }
    current = count++;
    peak = std::max(peak, count);
}

TMemData::RecordWriter::RecordWriter(TMemData& md) : md_(md) {
    if (!md_.d->active) throw RunError(W("Набор данных закрыт"));
}

TMemData::RecordWriter::~RecordWriter() {
    md_.d->settle();
    md_.d->changed();
}

void TMemData::RecordWriter::Reserve(size_t records) {
    Impl& m = *md_.d;
    m.settle();
    m.reserve(records);
}

void TMemData::RecordWriter::Append() {
    Impl& m = *md_.d;
    if (!m.ahead) m.settle(), m.rows = m.count;
    if (m.count == m.rows) m.growAhead();
    m.current = m.count++;
    m.peak = std::max(m.peak, m.count);
    m.changed();
}

void TMemData::RecordWriter::SetDoubles(const int* fields, const double* values, size_t n) {
    Impl& m = *md_.d;
    for (size_t i = 0; i < n; ++i) {
        Column& c = m.columns[static_cast<size_t>(fields[i])];
        c.doubles[m.current] = c.def.type == FieldType::Date ? std::trunc(values[i]) : values[i];
    }
}

void TMemData::RecordWriter::SetTextIds(const int* fields, const uint32_t* ids, size_t n) {
    Impl& m = *md_.d;
    for (size_t i = 0; i < n; ++i) m.setId(m.columns[static_cast<size_t>(fields[i])], m.current, ids[i]);
}

void TMemData::RecordWriter::SetDouble(int field, double value) {
    Column& c = md_.d->columns[static_cast<size_t>(field)];
    c.doubles[md_.d->current] = c.def.type == FieldType::Date ? std::trunc(value) : value;
}

void TMemData::RecordWriter::SetInt16(int field, int16_t value) {
    md_.d->columns[static_cast<size_t>(field)].int16s[md_.d->current] = value;
}

void TMemData::RecordWriter::SetUInt16(int field, uint16_t value) {
    md_.d->columns[static_cast<size_t>(field)].uint16s[md_.d->current] = value;
}

void TMemData::RecordWriter::SetTextId(int field, uint32_t id) {
    md_.d->setId(md_.d->columns[static_cast<size_t>(field)], md_.d->current, id);
}

TMemData::BulkWriter::BulkWriter(TMemData& md) : md_(md) {
    if (!md_.d->active) throw RunError(W("Набор данных закрыт"));
    md_.d->settle();
    before_ = md_.d->count;
    // Find may be asked on several threads at once, so no table may be left to rebuild then.
    for (Column& c : md_.d->columns)
        if (c.stale) Impl::rebuildTables(c);
}

TMemData::BulkWriter::~BulkWriter() {
    Impl& m = *md_.d;
    if (!committed_) {
        m.count = before_;
        m.eachColumnVector([&](auto& v) { v.resize(before_); });
        m.current = m.count > 0 ? m.count - 1 : 0;
    }
    m.rows = m.count;
    m.changed();
}

size_t TMemData::BulkWriter::Append(size_t records) {
    Impl& m = *md_.d;
    const size_t first = m.count;
    // each column grown on a thread of its own: the zeroing and the first touch of a large fill's fresh
    // memory are shared out
    ParallelFor(m.columns.size(), [&](size_t i) { Impl::columnVector(m.columns[i], [&](auto& v) { v.resize(first + records); }); });
    m.count = first + records;
    m.rows = m.count;
    if (m.count > 0) m.current = m.count - 1;
    m.peak = std::max(m.peak, m.count);
    return first;
}

void TMemData::BulkWriter::Commit() { committed_ = true; }

double* TMemData::BulkWriter::Doubles(int field) { return const_cast<double*>(md_.Doubles(field)); }
int16_t* TMemData::BulkWriter::Int16s(int field) { return const_cast<int16_t*>(md_.Int16s(field)); }
uint16_t* TMemData::BulkWriter::UInt16s(int field) { return const_cast<uint16_t*>(md_.UInt16s(field)); }
uint16_t* TMemData::BulkWriter::TextIds16(int field) { return const_cast<uint16_t*>(md_.TextIds16(field)); }
uint32_t* TMemData::BulkWriter::TextIds32(int field) { return const_cast<uint32_t*>(md_.TextIds32(field)); }

void TMemData::BulkWriter::Widen(int field) {
    Column& c = md_.d->column(field);
    if (c.def.type == FieldType::String && !c.wide) Impl::widen(c);
}

uint32_t TMemData::BulkWriter::TextCount(int field) const { return md_.TextCount(field); }

uint32_t TMemData::BulkWriter::Intern(int field, std::string_view text) { return md_.Intern(field, text); }

uint32_t TMemData::BulkWriter::AddTexts(int field, size_t count,
                                        const std::function<std::string_view(size_t index)>& text) {
    Column& c = md_.d->column(field);
    const auto first = static_cast<uint32_t>(c.texts.size());
    if (count == 0) return first;
    std::unique_ptr<std::string[]> block(new std::string[count]);
    c.texts.resize(first + count);
    constexpr size_t kGrain = size_t{1} << 14;
    ParallelFor(PieceCount(count, kGrain), [&](size_t p) {
        for (size_t i = PieceBegin(p, count, kGrain), end = PieceBegin(p + 1, count, kGrain); i < end; ++i) {
            block[i].assign(Impl::cut(c, text(i)));
            c.texts[first + i] = &block[i];
        }
    });
    c.blocks.push_back(std::move(block));
    c.stale = true;
    if (!c.wide && c.texts.size() > kNarrowIds) Impl::widen(c);
    return first;
}

int64_t TMemData::BulkWriter::Find(int field, std::string_view text) const {
    const Column& c = md_.d->columns[static_cast<size_t>(field)];
    return c.def.type == FieldType::String ? Impl::find(c, text) : -1;
}

void TMemData::SetField(std::string_view name, const Value& value) {
    int index = FieldIndex(name);
    if (index < 0) throw RunError(W("Нет поля ") + std::string(name));
    SetField(index, value);
}

void TMemData::SetField(int index, const Value& value) {
    Column& c = d->column(index);
    d->assign(c, d->currentRecord(), value);
    d->changed();
}

uint32_t TMemData::Intern(int index, std::string_view text) {
    Column& c = d->column(index);
    if (c.def.type != FieldType::String) throw RunError(W("Поле ") + c.def.name + W(" не текстовое"));
    return d->intern(c, text);
}

void TMemData::PrefetchText(int index, std::string_view text) const {
    const Column& c = d->column(index);
    if (c.def.type == FieldType::String) Impl::prefetchText(c, text);
}

void TMemData::SetTextId(int index, uint32_t id) {
    Column& c = d->column(index);
    if (c.def.type != FieldType::String || id >= c.texts.size())
        throw RunError(W("Неверный текст для поля ") + c.def.name);
    d->setId(c, d->currentRecord(), id);
    d->changed();
}

void TMemData::Post() {
    // Values are written into the columns as they are assigned; Post only checks there is a record.
    d->currentRecord();
}

double TMemData::Number(int field, size_t record) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    switch (c.def.type) {
        case FieldType::DateTime:
        case FieldType::Date:
        case FieldType::Float: return c.doubles[record];
        case FieldType::Int16: return c.int16s[record];
        case FieldType::UInt16: return c.uint16s[record];
        case FieldType::String: break;
    }
    return 0;
}

uint32_t TMemData::TextId(int field, size_t record) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    if (c.def.type != FieldType::String) return 0;
    return c.wide ? c.ids32[record] : c.ids16[record];
}

const std::string& TMemData::TextOf(int field, uint32_t id) const {
    return *d->columns[static_cast<size_t>(field)].texts[id];
}

uint32_t TMemData::TextCount(int field) const {
    return static_cast<uint32_t>(d->columns[static_cast<size_t>(field)].texts.size());
}

uint32_t TMemData::RecId(size_t record) const { return static_cast<uint32_t>(record + 1); }

const double* TMemData::Doubles(int field) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    bool numeric = c.def.type == FieldType::DateTime || c.def.type == FieldType::Date || c.def.type == FieldType::Float;
    return numeric ? c.doubles.data() : nullptr;
}
const int16_t* TMemData::Int16s(int field) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    return c.def.type == FieldType::Int16 ? c.int16s.data() : nullptr;
}
const uint16_t* TMemData::UInt16s(int field) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    return c.def.type == FieldType::UInt16 ? c.uint16s.data() : nullptr;
}
const uint16_t* TMemData::TextIds16(int field) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    return c.def.type == FieldType::String && !c.wide ? c.ids16.data() : nullptr;
}
const uint32_t* TMemData::TextIds32(int field) const {
    const Column& c = d->columns[static_cast<size_t>(field)];
    return c.def.type == FieldType::String && c.wide ? c.ids32.data() : nullptr;
}

uint64_t TMemData::Generation() const { return d->generation; }

size_t TMemData::MemoryUsed() const {
    size_t bytes = 0;
    for (const Column& c : d->columns) {
        bytes += c.doubles.capacity() * sizeof(double) + c.int16s.capacity() * sizeof(int16_t) +
                 c.uint16s.capacity() * sizeof(uint16_t) + c.ids16.capacity() * sizeof(uint16_t) +
                 c.ids32.capacity() * sizeof(uint32_t) + c.texts.capacity() * sizeof(void*) +
                 c.slots.capacity() * sizeof(uint64_t) + c.shortSlots.capacity() * sizeof(ShortSlot);
        for (const std::string* t : c.texts) bytes += sizeof(std::string) + t->capacity() + 32;
    }
    return bytes;
}

int TMemData::AddListener(Listener listener) {
    int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

void TMemData::RemoveListener(int id) { d->listeners.erase(id); }

}  // namespace kv::olap
