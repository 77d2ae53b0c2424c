// PivotEngine: the layout of the fields, the filters and the expansion state, and the rebuild of the
// summaries in a few column-wise passes over MD's records.
#include "olap/pivot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <map>
#include <numeric>
#include <unordered_set>

#include "olap/pivot_internal.h"
#include "store/parallel.h"
#include "store/error.h"
#include "store/text1251.h"

namespace kv::olap {

namespace {

using detail::Domain;
using detail::kNone;

// The is_transparent mark, together with std::equal_to<>, lets the set be searched with a
// string_view without first building a std::string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The bound also decides whether the pairs of row and column leaves get a direct table. At four
// bytes an entry, a full table takes 16 MB.
constexpr size_t kDirectKeys = size_t{1} << 22;   // composite keys below this use a direct table
constexpr size_t kDenseCells = size_t{1} << 22;   // doubles of a dense cell matrix at most (32 MB)
constexpr uint32_t kHashedLeaves = 1u << 16;      // groups an axis hashes before it sorts its records instead
// A data set of this many records has the passes over its records that need no order run on the threads;
// the sums are added in record order on one thread, so that every cell holds the same double. The passes
// are short, each ending when its slowest thread does, so two threads gain too little to pay for that.
constexpr size_t kParallelRecords = size_t{1} << 17;
// Size of the pieces handed to the threads, for records and for the keys of a table alike. A data
// set at the kParallelRecords threshold makes two pieces.
constexpr size_t kRecordGrain = size_t{1} << 16;
bool recordsOnThreads(size_t records) { return ThreadCount() > 2 && records >= kParallelRecords; }

// Counts the characters after the dot: "0.00" has size 4 and its dot at 1, so 4 - 1 - 1 = 2. A
// trailing percent sign would be counted as a digit, so the percent patterns in rebuild() set
// their 2 decimals directly.
int Decimals(const std::string& pattern) {
    auto dot = pattern.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
}

}  // namespace

// Fields, hidden, defaultExpanded and toggled are parallel and indexed by the pivot field's
// number; AddField grows all four together. Settings that alter the numbers or the layout go
// through changed(), which marks the result stale; settings that alter only its appearance go
// through notify().
struct PivotEngine::Impl {
    TMemData& md;
    int mdListener = 0;
    std::vector<PivotField> fields;
    // Values are kept by text and not by id, because ids belong to one domain of one MD generation
    // while the filter has to outlive a change of the data.
    std::vector<TextSet> hidden;                   // per field: texts of the hidden values
    std::vector<uint8_t> defaultExpanded;          // per field: groups expanded unless toggled
    // A path is stored only while its group differs from defaultExpanded, so a change of the
    // default has to clear the field's set as well.
    std::vector<std::set<std::string>> toggled;    // per field: paths of groups whose state differs
    // by (bound field, date grouping, ABC measure, ABC subtrahend)
    std::map<std::array<int, 4>, std::shared_ptr<Domain>> domains;
    // MD's generation the domains were built for; sharedDomain() empties the map when MD has moved
    // on.
    uint64_t domainGeneration = 0;
    // The comparison period's mark, and what was found of it in MD's records of one generation.
    int markField = -1;
    std::string markText;
    // The all-ones start value stands for "not searched yet" and makes the next periodMark() scan
    // MD again.
    uint64_t markGeneration = ~uint64_t{0};
    detail::PeriodMark mark;
    bool markAny = false;
    AbcLimits abcLimits;
    std::unique_ptr<PivotResult> result;
    bool stale = true;
    // Depth of nested BeginUpdate calls. While it is above zero, notify() only sets pending, and
    // the outermost EndUpdate sends one notification for all of them.
    int updateDepth = 0;
    bool pending = false;
    std::map<int, Listener> listeners;
    int nextListener = 1;
    int countField = -1;  // MD field of the rows each record stands for; -1: one each

    // Scratch kept between rebuilds so that a rebuild allocates little.
    std::vector<uint64_t> keys;
    std::vector<uint64_t> sorted, sortScratch;
    // Order keys of the axis being built: each leaf's key, and where each level's position lies in it.
    std::vector<uint64_t> leafKeys;
    std::vector<std::vector<uint32_t>> orderOf;  // per level: each value id's display position
    std::vector<int> levelShift, levelBits;
    // The inverse of orderOf: per level, the value id shown at each display position. buildTree()
    // uses it to turn an order key back into values.
    std::vector<std::vector<uint32_t>> idAtPosition;
    // One byte per record, nonzero when the record passes. It is filled only in a rebuild that has
    // a filter; otherwise it holds bytes of an earlier one and must be read through passes().
    std::vector<uint8_t> mask;
    // The leaf cell of each record, or kNone for a record the filter drops.
    std::vector<uint32_t> cellOf;
    // Shared by the numbering of leaves and then of leaf cells, so each user resets it first and
    // nothing in it outlives that step.
    std::vector<uint32_t> table;
    detail::KeyMap map;

    explicit Impl(TMemData& data) : md(data) {}

    PivotField& field(int index) {
        // Every public setter relies on this check before it indexes the parallel vectors, which
        // have no check of their own. The reference points into a vector, so adding a field may
        // invalidate it.
        if (index < 0 || static_cast<size_t>(index) >= fields.size())
            throw RunError(W("Нет поля сводной таблицы с номером ") + std::to_string(index));
        return fields[static_cast<size_t>(index)];
    }

    int boundField(const PivotField& f) const {
        // The record number is let through before the range test. Any other index outside MD's
        // fields becomes kUnboundField, so callers compare with one value instead of repeating the
        // range test.
        if (f.dataField == kRecIdField) return kRecIdField;
        if (f.dataField < 0 || f.dataField >= md.FieldCount()) return kUnboundField;
        return f.dataField;
    }

    // The domain of a field for MD's current records; results that show its texts share it.
    const std::shared_ptr<Domain>& sharedDomain(int fieldIndex) {
        // A new generation drops the whole map, because value ids and record arrays may have
        // changed. Results built earlier hold their own shared pointers, so their domains live on.
        if (domainGeneration != md.Generation()) {
            domains.clear();
            domainGeneration = md.Generation();
        }
        const PivotField& f = fields[static_cast<size_t>(fieldIndex)];
        const int bound = boundField(f);
        const bool abc = f.abc.measure >= 0 && bound >= 0;
        // Two pivot fields on the same MD field with the same date grouping get the same key and
        // share one domain. The measure and subtrahend are -1 without ABC, so stray settings do
        // not split plain domains. The ABC limits and the period mark are not in the key, which is
        // why changing either must call dropAbcDomains().
        const std::array<int, 4> key{bound, static_cast<int>(f.dateGroup), abc ? f.abc.measure : -1, abc ? f.abc.minus : -1};
        auto& slot = domains[key];
        if (!slot)
            slot = abc ? detail::BuildAbcDomain(md, bound, f.abc, abcLimits, periodMark())
                       : detail::BuildDomain(md, bound, f.dateGroup);
        return slot;
    }
    // The ABC classes depend on the limits and on which records are the current period's.
    void dropAbcDomains() {
        // Element 2 of the key is the ABC measure, -1 for plain domains, so these survive. The
        // iterator comes from erase() or next(), since an erased one cannot be advanced.
        for (auto it = domains.begin(); it != domains.end();)
            it = (*it).first[2] >= 0 ? domains.erase(it) : std::next(it);
    }

    // The comparison's mark in MD's current records.
    const detail::PeriodMark& periodMark() {
        if (markGeneration == md.Generation()) return mark;
        // Stored before the early returns below, so that a search that found nothing is remembered
        // too and is not repeated for this generation.
        markGeneration = md.Generation();
        mark = {};
        markAny = false;
        // Only a text field can carry the mark; for other types, or a field index outside MD, the
        // mark stays inactive and no comparison is made.
        if (markField < 0 || markField >= md.FieldCount() || md.Field(markField).type != FieldType::String) return mark;
        for (uint32_t id = 0; id < md.TextCount(markField); ++id)
            if (md.TextOf(markField, id) == markText) {
                // The text is looked up once, and from here on records are compared by its id,
                // which holds for this generation only.
                mark.id = id;
                mark.active = true;
                break;
            }
        if (!mark.active) return mark;
        mark.ids16 = md.TextIds16(markField);
        mark.ids32 = md.TextIds32(markField);
        // Finding the text among the field's texts does not show that a record carries it, so the
        // records are scanned, up to the first hit.
        for (size_t r = 0, n = md.RecordCount(); r < n && !markAny; ++r) markAny = mark.isComparison(r);
        return mark;
    }
    bool markPresent() {
        // Called for its side effect: it brings markAny up to date with MD's generation.
        periodMark();
        return markAny;
    }
    Domain& domain(int fieldIndex) { return *sharedDomain(fieldIndex); }

    std::vector<int> areaFields(Area area, bool visibleOnly) const {
        std::vector<int> out;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].area == area && (!visibleOnly || fields[i].visible)) out.push_back(static_cast<int>(i));
        // Stable, so fields with equal areaIndex keep the order in which they were added.
        std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
            return fields[static_cast<size_t>(a)].areaIndex < fields[static_cast<size_t>(b)].areaIndex;
        });
        return out;
    }

    void renumber(Area area) {
        // Invisible fields are included, so they keep their place in the area and return to it
        // when shown again. Indexes 0, 2 and 1 << 30 become 0, 1 and 2.
        auto list = areaFields(area, false);
        for (size_t i = 0; i < list.size(); ++i) fields[static_cast<size_t>(list[i])].areaIndex = static_cast<int>(i);
    }

    void notify() {
        if (updateDepth > 0) {
            pending = true;
            return;
        }
        // The ids are copied because a listener may add or remove listeners while the loop runs.
        // One removed before its turn is skipped by the lookup, and one added meanwhile waits for
        // the next notification.
        std::vector<int> ids;
        for (auto& [id, l] : listeners) ids.push_back(id);
        for (int id : ids) {
            auto it = listeners.find(id);
            if (it != listeners.end()) it->second();
        }
    }

    void changed() {
        // Marks the result only; the rebuild itself waits until someone asks for Result(), so
        // several changes in a row cost one rebuild.
        stale = true;
        notify();
    }

    // The path of a node: field and value text of every level down to it.
    static std::string pathOf(const detail::AxisData& ax, int node) {
        std::vector<int> chain;
        // Climbs from the node to its level 0 ancestor; the root, node 0, is left out. The chain
        // is then written in reverse, so value "B" of field 0 under value "A" of field 2 gives
        // 2\x1fA\x1e0\x1fB\x1e. Node numbers change with each rebuild, while this path stays the
        // same as long as the fields and texts do.
        for (int n = node; n > 0; n = ax.nodes[static_cast<size_t>(n)].parent) chain.push_back(n);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            path += std::to_string(ax.nodes[static_cast<size_t>(*it)].field);
            path += '\x1f';
            path += *ax.texts[static_cast<size_t>(*it)];
            path += '\x1e';
        }
        return path;
    }

    void applyExpansion(detail::AxisData& ax) {
        bool anyToggled = false;
        for (int f : ax.fields) anyToggled |= !toggled[static_cast<size_t>(f)].empty();
        // Starts at 1, since the root belongs to no field.
        for (size_t n = 1; n < ax.nodes.size(); ++n) {
            PivotNode& node = ax.nodes[n];
            // The state is the field's default, flipped when the group's path is in the toggled
            // set. The path is built only for fields that have toggled groups, because it costs a
            // string for every node.
            bool expanded = defaultExpanded[static_cast<size_t>(node.field)] != 0;
            if (anyToggled && !toggled[static_cast<size_t>(node.field)].empty() &&
                toggled[static_cast<size_t>(node.field)].count(pathOf(ax, static_cast<int>(n))))
                expanded = !expanded;
            node.expanded = expanded;
        }
        // The visible lines follow from the expansion, so they have to be worked out again.
        ax.linesValid = false;
    }

    // How the leaves of an axis are numbered: already in display order, in first-seen order with
    // order keys in keys[], or in first-seen order with only their value ids (tuples too wide for a key).
    enum class LeafOrder { Display, ByKey, ByRanks };

    // The filtered flag has to be tested first: without a filter the mask may hold bytes of an
    // earlier rebuild or be too short.
    static bool passes(bool filtered, const std::vector<uint8_t>& mask, size_t r) { return !filtered || mask[r]; }

    // The leaf (distinct tuple of the axis' field values) of every record that passes the filter.
    LeafOrder computeLeaves(detail::AxisData& ax, const std::vector<Domain*>& levels, bool filtered,
                            std::vector<uint32_t>& leafFirst) {
        // Picks the cheapest numbering the key space allows: a direct table up to 2^22 keys, then
        // hashing, then sorting once hashing meets too many groups, and composite id keys when the
        // order key needs more than 62 bits. The return value tells buildTree() whether it still
        // has to order the leaves.
        const size_t count = md.RecordCount();
        ax.recordLeaf.resize(count);
        leafFirst.clear();
        // Without fields every passing record falls into leaf 0. When no record passes, leafFirst
        // stays empty and the axis has no leaf at all.
        if (levels.empty()) {
            for (size_t r = 0; r < count; ++r) {
                bool pass = passes(filtered, mask, r);
                ax.recordLeaf[r] = pass ? 0 : kNone;
                if (pass && leafFirst.empty()) leafFirst.push_back(static_cast<uint32_t>(r));
            }
            return LeafOrder::Display;
        }
        // Order keys: the display positions of each record's values packed level by level into one word,
        // so that keys compare as the groups are shown and every position can be read back from a key.
        int totalBits = 0;
        levelShift.assign(levels.size(), 0);
        levelBits.assign(levels.size(), 0);
        // Runs from the last level to the first, so the first level gets the highest bits and
        // decides the comparison. With cardinalities 5 and 12 the levels take 3 and 4 bits, the
        // shifts are 4 and 0, and positions 2 and 9 pack into 2 << 4 | 9 = 41. A level with a
        // single value takes no bits.
        for (size_t k = levels.size(); k-- > 0;) {
            levelShift[k] = totalBits;
            levelBits[k] = std::bit_width(levels[k]->cardinality - 1);
            totalBits += levelBits[k];
        }
        // The limit keeps the key and the size of the key space, 1 << totalBits, within 64 bits.
        if (totalBits > 62) {
            leavesByIds(ax, levels, filtered, leafFirst);
            return LeafOrder::ByRanks;
        }
        const uint64_t space = uint64_t{1} << totalBits;
        const bool onThreads = recordsOnThreads(count);
        keys.resize(count);
        idAtPosition.resize(levels.size());
        orderOf.resize(levels.size());
        for (size_t k = 0; k < levels.size(); ++k) {
            Domain& dom = *levels[k];
            // The ranks must exist before the loop below turns them into positions.
            detail::EnsureRank(md, dom);
            const bool descending = fields[static_cast<size_t>(ax.fields[k])].sortOrder == SortOrder::Descending;
            const uint32_t card = dom.cardinality;
            orderOf[k].resize(card);
            idAtPosition[k].resize(card);
            for (uint32_t id = 0; id < card; ++id) {
                // A descending field mirrors its positions: with 5 values, rank 1 becomes 5 - 1 -
                // 1 = 3. The keys then sort upwards for either direction, and nothing later has to
                // look at the sort order.
                orderOf[k][id] = descending ? card - 1 - dom.rank[id] : dom.rank[id];
                idAtPosition[k][orderOf[k][id]] = id;
            }
        }
        // Each piece writes only keys[from..to), so the threads need no locking. Keys are made for
        // filtered records too; the passes that follow skip them.
        forRecords(onThreads, count, [&](size_t from, size_t to) {
            for (size_t k = 0; k < levels.size(); ++k) {
                const int bits = k == 0 ? 0 : levelBits[k];
                const uint32_t* order = orderOf[k].data();
                detail::WithIds(*levels[k], [&](auto ids) {
                    // The first level assigns, which overwrites the keys of the previous axis or
                    // rebuild; every later level shifts what is there and adds its own position.
                    if (k == 0)
                        for (size_t r = from; r < to; ++r) keys[r] = order[ids[r]];
                    else
                        for (size_t r = from; r < to; ++r) keys[r] = keys[r] << bits | order[ids[r]];
                });
            }
        });
        // The table and hash passes below append to leafKeys, so the keys of the other axis have
        // to go first.
        leafKeys.clear();
        if (space <= kDirectKeys && onThreads) {
            leavesByTable(ax, filtered, static_cast<size_t>(space), leafFirst);
            return LeafOrder::Display;
        }
        if (space <= kDirectKeys) {
            // Mark the keys that occur, number them in ascending order, then give every record its leaf.
            table.assign(static_cast<size_t>(space), kNone);
            for (size_t r = 0; r < count; ++r)
                if (passes(filtered, mask, r)) table[static_cast<size_t>(keys[r])] = 0;
            // Walking the table upwards numbers the keys in display order. Records with keys 3, 7,
            // 3, 5 get leaves 0, 2, 0, 1, leafKeys becomes 3, 5, 7 and leafFirst becomes 0, 3, 1.
            uint32_t next = 0;
            for (size_t key = 0; key < table.size(); ++key) {
                if (table[key] == kNone) continue;
                table[key] = next++;
                leafKeys.push_back(key);
            }
            leafFirst.assign(next, kNone);
            for (size_t r = 0; r < count; ++r) {
                if (!passes(filtered, mask, r)) {
                    ax.recordLeaf[r] = kNone;
                    continue;
                }
                const uint32_t id = table[static_cast<size_t>(keys[r])];
                ax.recordLeaf[r] = id;
                // Records are visited in ascending order, so the first one to reach a leaf is its
                // lowest.
                if (leafFirst[id] == kNone) leafFirst[id] = static_cast<uint32_t>(r);
            }
            return LeafOrder::Display;
        }
        // A sparse key space: hash the keys while the groups stay few; many groups are sorted instead.
        map.clear(4096);
        for (size_t r = 0; r < count; ++r) {
            if (!passes(filtered, mask, r)) {
                ax.recordLeaf[r] = kNone;
                continue;
            }
            const uint32_t id = map.insert(keys[r]);
            // The map numbers its keys 0, 1, 2 and so on as they are first inserted, so an id
            // equal to the number of known leaves means a new one.
            if (id == leafFirst.size()) {
                // Reached at the 65537th distinct key. The sort starts over for the whole axis and
                // overwrites the recordLeaf entries written so far.
                if (id >= kHashedLeaves) {
                    leavesBySort(ax, totalBits, filtered, leafFirst);
                    return LeafOrder::Display;
                }
                leafFirst.push_back(static_cast<uint32_t>(r));
                leafKeys.push_back(keys[r]);
            }
            ax.recordLeaf[r] = id;
        }
        return LeafOrder::ByKey;
    }

    // Runs body(from, to) over the records: on the threads in pieces, or at once.
    template <class Body>
    static void forRecords(bool onThreads, size_t count, Body&& body) {
        // The body runs on the calling thread in this case. With onThreads it may run for several
        // ranges at once, so it must write only to elements of its own range or use atomics.
        if (!onThreads) {
            body(size_t{0}, count);
            return;
        }
        ParallelFor(PieceCount(count, kRecordGrain), [&](size_t p) {
            body(PieceBegin(p, count, kRecordGrain), PieceBegin(p + 1, count, kRecordGrain));
        });
    }

    // The leaves of a small key space on the threads: every key that occurs is marked in a table over the
    // space, the marks are numbered in key order (which is display order), and every record takes its
    // key's number; a leaf's first record is the least of its records, as one pass finds it.
    void leavesByTable(detail::AxisData& ax, bool filtered, size_t space, std::vector<uint32_t>& leafFirst) {
        const size_t count = md.RecordCount();
        table.resize(space);
        forRecords(true, space, [&](size_t from, size_t to) { std::fill(table.begin() + from, table.begin() + to, kNone); });
        // Records of different pieces may share a key and mark the same entry, hence the atomic
        // store. Relaxed order is enough, since every writer stores the same 0 and the table is
        // read only after this pass.
        forRecords(true, count, [&](size_t from, size_t to) {
            for (size_t r = from; r < to; ++r)
                if (passes(filtered, mask, r))
                    std::atomic_ref<uint32_t>(table[static_cast<size_t>(keys[r])]).store(0, std::memory_order_relaxed);
        });
        const size_t pieces = PieceCount(space, kRecordGrain);
        // The count of piece p goes into before[p + 1], and the running sum then turns before[p]
        // into the first leaf number of piece p. Counts 2, 0, 3 give 0, 2, 2, 5: piece 2 starts at
        // leaf 2 and there are 5 leaves in all.
        std::vector<uint32_t> before(pieces + 1, 0);
        ParallelFor(pieces, [&](size_t p) {
            for (size_t key = PieceBegin(p, space, kRecordGrain), end = PieceBegin(p + 1, space, kRecordGrain); key < end; ++key)
                before[p + 1] += table[key] != kNone;
        });
        for (size_t p = 0; p < pieces; ++p) before[p + 1] += before[p];
        leafKeys.resize(before[pieces]);
        // Must cut the space into the same pieces as the counting pass, or the start numbers would
        // not fit. Each piece then writes a separate run of leafKeys.
        ParallelFor(pieces, [&](size_t p) {
            uint32_t next = before[p];
            for (size_t key = PieceBegin(p, space, kRecordGrain), end = PieceBegin(p + 1, space, kRecordGrain); key < end; ++key) {
                if (table[key] == kNone) continue;
                leafKeys[next] = key;
                table[key] = next++;
            }
        });
        leafFirst.assign(before[pieces], kNone);
        forRecords(true, count, [&](size_t from, size_t to) {
            for (size_t r = from; r < to; ++r) {
                if (!passes(filtered, mask, r)) {
                    ax.recordLeaf[r] = kNone;
                    continue;
                }
                const uint32_t id = table[static_cast<size_t>(keys[r])];
                ax.recordLeaf[r] = id;
                std::atomic_ref<uint32_t> first(leafFirst[id]);
                uint32_t seen = first.load(std::memory_order_relaxed);
                // An atomic minimum: a failed exchange reloads seen, and the loop ends as soon as
                // another thread has stored a lower record. It relies on kNone comparing above
                // every record number, so that the first record replaces it.
                while (r < seen && !first.compare_exchange_weak(seen, static_cast<uint32_t>(r), std::memory_order_relaxed)) {
                }
            }
        });
    }

    // Leaves numbered in display order by sorting the records on their order keys (stable, so the first
    // record of a leaf is its lowest).
    void leavesBySort(detail::AxisData& ax, int keyBits, bool filtered, std::vector<uint32_t>& leafFirst) {
        const size_t count = md.RecordCount();
        // Drops the leaves the hash pass had gathered before it gave up; they were numbered as met
        // and not in display order.
        leafFirst.clear();
        leafKeys.clear();
        // Enough bits for the highest record number: 1000 records need bit_width(999) = 10. The
        // count is not 0 here, as the call comes only after more than 65536 distinct keys were
        // met.
        const int recordBits = std::bit_width(count - 1);
        // A 40-bit key with 20 record bits takes 60 and fits one word; a 50-bit key with 20 record
        // bits needs 70 and goes to the pairs below.
        if (keyBits + recordBits <= 64) {
            // key and record number packed into one word, sorted on the key's bits
            sorted.resize(count);
            size_t n = 0;
            for (size_t r = 0; r < count; ++r) {
                if (passes(filtered, mask, r))
                    sorted[n++] = keys[r] << recordBits | r;
                else
                    ax.recordLeaf[r] = kNone;
            }
            sorted.resize(n);
            // The record bits are left out of the sort. Records were appended in ascending order,
            // so a stable sort leaves each key's records ascending as well.
            detail::RadixSort(sorted, sortScratch, recordBits, keyBits);
            // Shifting a 64-bit word by 64 is undefined, so zero record bits are handled apart.
            const uint64_t recordMask = recordBits == 0 ? 0 : ~uint64_t{0} >> (64 - recordBits);
            uint64_t previous = 0;
            for (size_t i = 0; i < n; ++i) {
                const uint64_t key = sorted[i] >> recordBits;
                const auto r = static_cast<uint32_t>(sorted[i] & recordMask);
                // Equal keys lie side by side after the sort, so each change of key starts the
                // next leaf, and its first record is the lowest.
                if (i == 0 || key != previous) {
                    leafFirst.push_back(r);
                    leafKeys.push_back(key);
                    previous = key;
                }
                ax.recordLeaf[r] = static_cast<uint32_t>(leafFirst.size() - 1);
            }
            return;
        }
        std::vector<std::pair<uint64_t, uint32_t>> pairs;
        pairs.reserve(count);
        for (size_t r = 0; r < count; ++r) {
            if (passes(filtered, mask, r))
                pairs.emplace_back(keys[r], static_cast<uint32_t>(r));
            else
                ax.recordLeaf[r] = kNone;
        }
        // Pairs compare by key and then by record number, which gives the same leaf order and the
        // same first records as the packed sort.
        std::sort(pairs.begin(), pairs.end());
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i == 0 || pairs[i].first != pairs[i - 1].first) {
                leafFirst.push_back(pairs[i].second);
                leafKeys.push_back(pairs[i].first);
            }
            ax.recordLeaf[pairs[i].second] = static_cast<uint32_t>(leafFirst.size() - 1);
        }
    }

    // Leaves of tuples too wide for one order key: composite id keys, renumbered densely whenever the key
    // space would overflow, hashed; the tree sorts them by their ranks.
    void leavesByIds(detail::AxisData& ax, const std::vector<Domain*>& levels, bool filtered,
                     std::vector<uint32_t>& leafFirst) {
        const size_t count = md.RecordCount();
        // Every key starts at 0 so that the first level can use the same multiply-and-add step as
        // the others. The caller has already cleared leafFirst.
        keys.assign(count, 0);
        uint64_t space = 1;
        for (Domain* dom : levels) {
            const uint64_t card = dom->cardinality;
            // Tests by division whether space * card would pass 2^62, as the product itself could
            // overflow. If so, the keys so far are replaced by dense numbers, and the space
            // shrinks to the count of distinct keys, at most one per record. Filtered records are
            // renumbered with the rest, so equal prefixes keep equal keys.
            if (space > (uint64_t{1} << 62) / card) {
                map.clear(1024);
                for (size_t r = 0; r < count; ++r) keys[r] = map.insert(keys[r]);
                space = std::max<uint64_t>(1, map.size());
            }
            detail::WithIds(*dom, [&](auto ids) {
                // Mixed-radix packing: id 7 followed by id 3 of a field with 4 values gives 7 * 4
                // + 3 = 31. Equal tuples get equal keys, but the keys say nothing of display
                // order.
                for (size_t r = 0; r < count; ++r) keys[r] = keys[r] * card + ids[r];
            });
            space *= card;
        }
        map.clear(4096);
        for (size_t r = 0; r < count; ++r) {
            if (!passes(filtered, mask, r)) {
                ax.recordLeaf[r] = kNone;
                continue;
            }
            uint32_t id = map.insert(keys[r]);
            if (id == leafFirst.size()) leafFirst.push_back(static_cast<uint32_t>(r));
            ax.recordLeaf[r] = id;
        }
    }

    // The tree of an axis from its leaves taken in display order; nodes are created depth-first, so a
    // parent always precedes its children.
    void buildTree(detail::AxisData& ax, const std::vector<Domain*>& levels, const std::vector<uint32_t>& leafFirst,
                   LeafOrder leafOrder) {
        // Node 0 is the root, the grand total of the axis. The texts vector runs parallel to
        // nodes, so both must be appended together.
        ax.nodes.assign(1, PivotNode{});
        ax.texts.assign(1, &detail::EmptyText());
        ax.children.clear();
        const size_t depth = levels.size();
        const size_t leaves = leafFirst.size();
        // With no fields the single leaf, if there is one, is the root itself.
        if (depth == 0) {
            ax.leafNode.assign(leaves, 0);
            return;
        }
        std::vector<uint32_t> order;  // leaves in display order; empty when they are numbered so already
        if (leafOrder == LeafOrder::ByKey) {
            std::vector<std::pair<uint64_t, uint32_t>> byKey(leaves);
            for (uint32_t l = 0; l < leaves; ++l) byKey[l] = {leafKeys[l], l};
            // Leaf keys are distinct, so the leaf number in the pair never has to break a tie.
            std::sort(byKey.begin(), byKey.end());
            order.resize(leaves);
            for (size_t i = 0; i < leaves; ++i) order[i] = byKey[i].second;
        } else if (leafOrder == LeafOrder::ByRanks) {
            // One row of depth ranks per leaf, so a comparison of two leaves is a comparison of
            // two rows, level by level.
            std::vector<uint32_t> rankTuple(leaves * depth);
            for (size_t k = 0; k < depth; ++k) {
                Domain& dom = *levels[k];
                detail::EnsureRank(md, dom);
                const bool descending = fields[static_cast<size_t>(ax.fields[k])].sortOrder == SortOrder::Descending;
                for (size_t l = 0; l < leaves; ++l) {
                    uint32_t rank = dom.rank[dom.idAt(leafFirst[l])];
                    // Inverting the bits reverses the unsigned order: ranks 0, 1, 2 become
                    // 4294967295, 4294967294, 4294967293. Descending and ascending levels can then
                    // share one lexicographic comparison.
                    rankTuple[l * depth + k] = descending ? ~rank : rank;
                }
            }
            order.resize(leaves);
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return std::lexicographical_compare(rankTuple.begin() + a * depth, rankTuple.begin() + (a + 1) * depth,
                                                    rankTuple.begin() + b * depth, rankTuple.begin() + (b + 1) * depth);
            });
        }
        ax.leafNode.assign(leaves, 0);
        ax.nodes.reserve(leaves + 1);
        ax.texts.reserve(leaves + 1);
        // The node currently open on each level; a new node takes its parent from the level above.
        std::vector<int> current(depth, 0);
        std::vector<uint32_t> tuple(depth), previous(depth);
        for (size_t i = 0; i < leaves; ++i) {
            const uint32_t leaf = order.empty() ? static_cast<uint32_t>(i) : order[i];
            if (leafOrder == LeafOrder::ByRanks) {
                // No order key was made for these leaves, so the values are read from the leaf's
                // first record; every record of a leaf has the same tuple.
                for (size_t k = 0; k < depth; ++k) tuple[k] = levels[k]->idAt(leafFirst[leaf]);
            } else {
                // the values read back from the leaf's order key, without touching its records
                const uint64_t key = leafKeys[leaf];
                for (size_t k = 0; k < depth; ++k) {
                    // Undoes the packing of computeLeaves(): key 41 with shifts 4, 0 and bits 3, 4
                    // gives (41 >> 4) & 7 = 2 and 41 & 15 = 9. A level with no bits has mask 0 and
                    // always yields position 0.
                    const uint64_t position = (key >> levelShift[k]) & ((uint64_t{1} << levelBits[k]) - 1);
                    tuple[k] = idAtPosition[k][static_cast<size_t>(position)];
                }
            }
            // Levels shared with the previous leaf keep their nodes, and new ones start at the
            // first difference. Leaves (A,X), (A,Y), (B,X) create A, X, Y, B, X as nodes 1 to 5
            // with parents 0, 1, 1, 0, 4. This works only because leaves of one group come next to
            // each other in display order.
            size_t from = 0;
            if (i > 0)
                while (from < depth && tuple[from] == previous[from]) ++from;
            for (size_t k = from; k < depth; ++k) {
                PivotNode node;
                node.parent = k == 0 ? 0 : current[k - 1];
                node.level = static_cast<int>(k);
                node.field = ax.fields[k];
                node.value = tuple[k];
                current[k] = static_cast<int>(ax.nodes.size());
                ax.nodes.push_back(node);
                ax.texts.push_back(&detail::DomainTextRef(md, *levels[k], tuple[k]));
            }
            ax.leafNode[leaf] = static_cast<uint32_t>(current[depth - 1]);
            // Makes this tuple the previous one without copying; the old buffer is overwritten on
            // the next turn.
            tuple.swap(previous);
        }
        // Children lists in creation order, which is display order.
        for (size_t n = 1; n < ax.nodes.size(); ++n) ++ax.nodes[static_cast<size_t>(ax.nodes[n].parent)].childCount;
        // The counts become start offsets, and childCount is zeroed to serve as the fill position
        // below, where it grows back to its value. For the tree with parents 0, 1, 1, 0, 4 the
        // root starts at 0, node 1 at 2 and node 4 at 4, and children becomes 1, 4, 2, 3, 5.
        int offset = 0;
        for (PivotNode& node : ax.nodes) {
            node.firstChild = offset;
            offset += node.childCount;
            node.childCount = 0;
        }
        ax.children.assign(static_cast<size_t>(offset), 0);
        for (size_t n = 1; n < ax.nodes.size(); ++n) {
            PivotNode& parent = ax.nodes[static_cast<size_t>(ax.nodes[n].parent)];
            ax.children[static_cast<size_t>(parent.firstChild + parent.childCount++)] = static_cast<int>(n);
        }
    }

    // Re-sorts the groups of the fields sorted by a summary, within each parent.
    void sortBySummary(PivotResult& res, Axis a) {
        // Only the lists in ax.children are reordered. Nodes keep their numbers, so cells, which
        // are addressed by node number, stay valid. It reads finished sums, so it has to run after
        // the cells are filled.
        detail::AxisData& ax = res.d->axis(a);
        for (size_t k = 0; k < ax.fields.size(); ++k) {
            const PivotField& f = fields[static_cast<size_t>(ax.fields[k])];
            if (f.sortBySummary < 0) continue;
            // Finds the first position of the field, which is its main one, as rebuild() adds the
            // comparison parts after it. A field that is not shown in the data area leaves the
            // groups in value order.
            auto pos = std::find(res.d->dataFields.begin(), res.d->dataFields.end(), f.sortBySummary);
            if (pos == res.d->dataFields.end()) continue;
            const int dataPos = static_cast<int>(pos - res.d->dataFields.begin());
            const bool descending = f.sortOrder == SortOrder::Descending;
            for (size_t n = 0; n < ax.nodes.size(); ++n) {
                const PivotNode& parent = ax.nodes[n];
                // The parents of level k groups are the nodes of level k - 1. For k = 0 that is
                // -1, the level the root has to carry.
                if (parent.level != static_cast<int>(k) - 1 || parent.childCount < 2) continue;
                auto begin = ax.children.begin() + parent.firstChild;
                std::stable_sort(begin, begin + parent.childCount, [&](int x, int y) {
                    // "Прочие" stays after the groups it does not show
                    const bool ox = ax.nodes[static_cast<size_t>(x)].value == detail::kOthersValue;
                    const bool oy = ax.nodes[static_cast<size_t>(y)].value == detail::kOthersValue;
                    // Tested before the values and without regard to the direction, so a
                    // descending sort keeps that group at the end too.
                    if (ox != oy) return oy;
                    // Groups are compared by their totals over the whole other axis, whose root is
                    // node 0. Equal totals keep their value order, as the sort is stable.
                    double vx = a == Axis::Rows ? res.Value(dataPos, x, 0) : res.Value(dataPos, 0, x);
                    double vy = a == Axis::Rows ? res.Value(dataPos, y, 0) : res.Value(dataPos, 0, y);
                    return descending ? vx > vy : vx < vy;
                });
            }
        }
    }

    // The sums and counts of the leaf cells; returns the records that passed the filter. Float fields, the
    // usual facts, go in one pass over the records, so each record's cell is reached once; others one pass
    // each. A record of the comparison told apart adds into the comparison's slots.
    size_t sumLeafCells(const PivotResult::Impl& R, std::vector<double>& leafSums) const {
        // A cell is stride doubles in a row: the slots of the data fields first, the counts behind
        // them, with the count of all rows in the last one. Records with kNone in cellOf are
        // skipped in every pass.
        const size_t count = md.RecordCount(), stride = R.stride;
        std::vector<std::pair<size_t, const double*>> floatSlots, comparisonSlots;
        std::vector<const detail::DataPosition*> otherSlots;
        for (const detail::DataPosition& p : R.data) {
            // Comparison parts share the main position's slots, and a Count is served by the count
            // slots, so neither needs a sum of its own here.
            if (p.part != DataPart::Main || p.summary == Summary::Count || p.dataField == kUnboundField) continue;
            const double* col = p.dataField >= 0 ? md.Doubles(p.dataField) : nullptr;
            if (col && p.minusField == kUnboundField) {
                floatSlots.emplace_back(static_cast<size_t>(p.slot), col);
                if (p.compSlot >= 0) comparisonSlots.emplace_back(static_cast<size_t>(p.compSlot), col);
            } else {
                otherSlots.push_back(&p);
            }
        }
        size_t passed = 0;
        // the data-set rows each record stands for: one, or the record's count of a grouped data set
        const double* rowCounts = countField >= 0 && countField < md.FieldCount() ? md.Doubles(countField) : nullptr;
        if (!R.comparing) {
            // The slot count comes in as a callable, so that for one or two slots the compiler
            // sees a constant and can unroll the inner loop. The default case also serves zero
            // slots, where only the rows are counted.
            auto sumFloats = [&](auto slotCount) {
                for (size_t r = 0; r < count; ++r) {
                    const uint32_t c = cellOf[r];
                    if (c == kNone) continue;
                    double* target = &leafSums[c * stride];
                    for (size_t s = 0; s < slotCount(); ++s) target[floatSlots[s].first] += floatSlots[s].second[r];
                    const double rows = rowCounts ? rowCounts[r] : 1;
                    target[stride - 1] += rows;
                    // Counts data-set rows and not records: a record that stands for 12 rows adds
                    // 12.
                    passed += static_cast<size_t>(rows);
                }
            };
            switch (floatSlots.size()) {
                case 1: sumFloats([] { return size_t{1}; }); break;
                case 2: sumFloats([] { return size_t{2}; }); break;
                default: sumFloats([&] { return floatSlots.size(); }); break;
            }
        } else {
            // Each record adds its rows to one of the two period counts and also to the last slot,
            // which therefore holds the rows of both periods.
            const size_t current = static_cast<size_t>(R.currentCount), comparison = static_cast<size_t>(R.comparisonCount);
            for (size_t r = 0; r < count; ++r) {
                const uint32_t c = cellOf[r];
                if (c == kNone) continue;
                double* target = &leafSums[c * stride];
                const double rows = rowCounts ? rowCounts[r] : 1;
                if (R.mark.isComparison(r)) {
                    for (const auto& [slot, col] : comparisonSlots) target[slot] += col[r];
                    target[comparison] += rows;
                } else {
                    for (const auto& [slot, col] : floatSlots) target[slot] += col[r];
                    target[current] += rows;
                }
                target[stride - 1] += rows;
                passed += static_cast<size_t>(rows);
            }
        }
        // The values argument is anything indexable by record, a column pointer or one of the
        // small structs below, so a single loop serves all types. A comparison record of a field
        // without a comparison slot is left out and not added to the current sum.
        auto accumulate = [&](const detail::DataPosition& p, auto values) {
            for (size_t r = 0; r < count; ++r) {
                const uint32_t c = cellOf[r];
                if (c == kNone) continue;
                if (R.comparing && R.mark.isComparison(r)) {
                    if (p.compSlot >= 0) leafSums[c * stride + static_cast<size_t>(p.compSlot)] += static_cast<double>(values[r]);
                } else {
                    leafSums[c * stride + static_cast<size_t>(p.slot)] += static_cast<double>(values[r]);
                }
            }
        };
        for (const detail::DataPosition* p : otherSlots) {
            // Both pointers are set here, since rebuild() keeps a minusField only when both fields
            // are columns of doubles.
            if (p->minusField != kUnboundField) {
                struct Difference {
                    const double* from;
                    const double* minus;
                    double operator[](size_t r) const { return from[r] - minus[r]; }
                };
                accumulate(*p, Difference{md.Doubles(p->dataField), md.Doubles(p->minusField)});
            } else if (p->dataField == kRecIdField) {
                // Record numbers are counted from 1, so record index 0 contributes 1.
                struct RecIds {
                    double operator[](size_t r) const { return static_cast<double>(r + 1); }
                };
                accumulate(*p, RecIds{});
            } else if (const int16_t* c16 = md.Int16s(p->dataField)) {
                accumulate(*p, c16);
            } else if (const uint16_t* cu = md.UInt16s(p->dataField)) {
                accumulate(*p, cu);
            }
        }
        return passed;
    }

    // The ranking total of every node of an axis by a field's summary over the current period's records.
    std::vector<double> nodeTotals(const PivotResult::Impl& R, const detail::AxisData& ax, int field) const {
        const PivotField& f = fields[static_cast<size_t>(field)];
        const int bound = boundField(f);
        // Texts and record numbers have no sum to rank by, so their groups are ranked by the
        // number of records.
        const bool counted = f.summary == Summary::Count || bound == kRecIdField ||
                             (bound >= 0 && md.Field(bound).type == FieldType::String);
        const double* doubles = !counted && bound >= 0 ? md.Doubles(bound) : nullptr;
        const double* minus = doubles && f.minusField >= 0 && f.minusField < md.FieldCount() ? md.Doubles(f.minusField) : nullptr;
        const int16_t* int16s = !counted && bound >= 0 ? md.Int16s(bound) : nullptr;
        const uint16_t* uint16s = !counted && bound >= 0 ? md.UInt16s(bound) : nullptr;
        std::vector<double> leafTotal(ax.leafNode.size(), 0.0);
        for (size_t r = 0, n = md.RecordCount(); r < n; ++r) {
            const uint32_t leaf = ax.recordLeaf[r];
            // Comparison records are skipped, so the ranking follows the current period alone.
            if (leaf == kNone || R.isComparison(r)) continue;
            leafTotal[leaf] += counted   ? 1.0
                               : doubles ? (minus ? doubles[r] - minus[r] : doubles[r])
                               : int16s  ? int16s[r]
                               : uint16s ? uint16s[r]
                                         : 0.0;
        }
        std::vector<double> total(ax.nodes.size(), 0.0);
        for (size_t l = 0; l < leafTotal.size(); ++l) total[ax.leafNode[l]] += leafTotal[l];
        // Children have higher numbers than their parents, so one backward walk finishes each node
        // before it is added to its parent. The loop stops before the root, which has none.
        for (size_t n = ax.nodes.size(); n-- > 1;) total[static_cast<size_t>(ax.nodes[n].parent)] += total[n];
        return total;
    }

    // The first or last N groups of the levels of an axis that keep so many.
    void cutToTopN(PivotResult::Impl& R, int a) {
        detail::AxisData& ax = R.axes[a];
        std::vector<TopN> levels(ax.fields.size());
        std::map<int, std::vector<double>> totals;  // by ranking field
        for (size_t k = 0; k < ax.fields.size(); ++k) {
            const TopN& top = fields[static_cast<size_t>(ax.fields[k])].top;
            // A level without a positive count, or ranked by a field that does not exist or is
            // unbound, keeps its default TopN and is not cut.
            if (top.count <= 0 || top.byField < 0 || static_cast<size_t>(top.byField) >= fields.size() ||
                boundField(fields[static_cast<size_t>(top.byField)]) == kUnboundField)
                continue;
            levels[k] = top;
            // Creates an empty entry on purpose: the map gathers the distinct ranking fields, and
            // each is totalled once even when several levels rank by it.
            totals[top.byField];
        }
        if (totals.empty()) return;
        for (auto& [field, total] : totals) total = nodeTotals(R, ax, field);
        // The pointers go to values inside the map, which gains no more entries after this point;
        // a null one means the level is not cut.
        std::vector<const std::vector<double>*> per(levels.size(), nullptr);
        for (size_t k = 0; k < levels.size(); ++k)
            if (levels[k].count > 0) per[k] = &totals[levels[k].byField];
        detail::ApplyTopN(ax, levels, per);
    }

    void rebuild();
};

// The steps depend on one another: the filter comes before the leaves, the leaves before the
// cells, the Top N cut before the sums go up the trees, and sorting by summary after that. The new
// result replaces the old one only at the end.
void PivotEngine::Impl::rebuild() {
    auto res = std::make_unique<PivotResult>();
    PivotResult::Impl& R = *res->d;
    // Stale contents do no harm, because computeLeaves() resizes the array and writes every
    // element, with kNone for the filtered records.
    if (result) {
        // Reuse the per-record arrays of the previous result.
        for (int a = 0; a < 2; ++a) R.axes[a].recordLeaf.swap(result->d->axes[a].recordLeaf);
    }
    // MD and the field list are held by pointer and not copied, so the result must not outlive the
    // engine. A caption or threshold changed later is seen through the pointer without a rebuild.
    R.md = &md;
    R.fields = &fields;
    R.abcLimits = abcLimits;
    const size_t count = md.RecordCount();

    R.axes[0].fields = areaFields(Area::Row, true);
    R.axes[1].fields = areaFields(Area::Column, true);

    // The comparison period is told apart while the field that marks it is on no axis.
    R.mark = periodMark();
    // With the marking field on an axis, the periods already stand apart as groups. The test goes
    // by the bound MD field, so any pivot field on that column counts.
    bool markOnAxis = false;
    for (const auto& ax : R.axes)
        for (int f : ax.fields) markOnAxis |= R.mark.active && boundField(fields[static_cast<size_t>(f)]) == markField;
    R.comparing = R.mark.active && !markOnAxis && markPresent();

    // Data positions: each field's own, then its comparison parts; slots: the fields' current summaries,
    // then the comparison summaries, then the counts.
    const std::vector<int> dataArea = areaFields(Area::Data, true);
    int slots = 0;
    for (int f : dataArea) {
        const PivotField& field = fields[static_cast<size_t>(f)];
        detail::DataPosition p;
        p.field = f;
        p.dataField = boundField(field);
        // The subtraction is kept only when both fields are columns of doubles; otherwise the
        // field is summed as it is.
        p.minusField = field.minusField >= 0 && field.minusField < md.FieldCount() && md.Doubles(field.minusField) &&
                               p.dataField >= 0 && md.Doubles(p.dataField)
                           ? field.minusField
                           : kUnboundField;
        p.summary = field.summary;
        // A text field is always counted, whatever summary was asked for.
        if (p.dataField >= 0 && md.Field(p.dataField).type == FieldType::String) p.summary = Summary::Count;
        p.slot = slots++;
        p.showAs = field.showAs;
        bool whole = p.summary == Summary::Count || p.dataField == kRecIdField ||
                     (p.dataField >= 0 && (md.Field(p.dataField).type == FieldType::Int16 ||
                                           md.Field(p.dataField).type == FieldType::UInt16));
        const std::string own = !field.displayFormat.empty() ? field.displayFormat : (whole ? "0" : "0.00");
        p.percent = ShowAsPercent(p.showAs) && p.dataField != kUnboundField;
        p.pattern = p.percent ? "0.00%" : own;
        p.decimals = p.percent ? 2 : Decimals(own);
        R.data.push_back(p);
        // An unbound field keeps its own position and so its place in the layout, but gets no
        // comparison parts.
        if (p.dataField == kUnboundField) continue;
        const DataPart parts[] = {DataPart::Comparison, DataPart::Change, DataPart::ChangePercent};
        const uint8_t bits[] = {kCompareValue, kCompareChange, kCompareChangePercent};
        for (int k = 0; k < 3; ++k) {
            if (!(field.compareParts & bits[k])) continue;
            // A copy of the main position, so it carries the same slot. Only what it shows and how
            // it is formatted differ.
            detail::DataPosition part = p;
            part.part = parts[k];
            part.showAs = ShowAs::Value;
            part.percent = parts[k] == DataPart::ChangePercent;
            part.pattern = part.percent ? "0.00%" : own;
            part.decimals = part.percent ? 2 : Decimals(own);
            R.data.push_back(part);
        }
    }
    if (R.comparing)
        for (auto& p : R.data)
            if (p.part == DataPart::Main && fields[static_cast<size_t>(p.field)].compareParts && p.dataField != kUnboundField) {
                // Comparison slots are handed out after all current ones, and every position of
                // the field gets the same one, so a change can be worked out from slot and
                // compSlot of a single cell.
                p.compSlot = slots++;
                for (auto& q : R.data)
                    if (q.field == p.field) q.compSlot = p.compSlot;
            }
    for (const auto& p : R.data) R.dataFields.push_back(p.field);
    if (R.comparing) {
        // Two data fields of which one is compared take slots 0 and 1, with the comparison in 2.
        // The counts of the current period, the comparison and all rows follow in 3, 4 and 5, so
        // stride is 6.
        R.currentCount = slots;
        R.comparisonCount = slots + 1;
        R.stride = static_cast<size_t>(slots) + 3;
    } else {
        R.stride = static_cast<size_t>(slots) + 1;
        // Without a comparison the current count and the count of all rows are the same, last
        // slot: two data fields give index 2 and stride 3.
        R.currentCount = slots;
    }

    // The filter: one byte per record, cleared by every field whose value is hidden.
    bool filtered = false;
    for (size_t f = 0; f < fields.size(); ++f) {
        // Filters work in every area and for invisible fields as well; only a field with nothing
        // hidden or without data behind it is passed over.
        if (hidden[f].empty() || boundField(fields[f]) == kUnboundField) continue;
        Domain& dom = domain(static_cast<int>(f));
        // The text lookup is done once per distinct value, so the pass over the records only reads
        // a byte by value id.
        std::vector<uint8_t> shown(dom.cardinality);
        for (uint32_t id = 0; id < dom.cardinality; ++id)
            shown[id] = !hidden[f].count(detail::DomainText(md, dom, id));
        // The first filtering field writes the mask and the later ones AND into it, so the mask
        // needs no clearing and a record passes only if every field shows its value.
        const bool first = !filtered;
        if (first) {
            mask.resize(count);
            filtered = true;
        }
        detail::WithIds(dom, [&](auto ids) {
            forRecords(recordsOnThreads(count), count, [&](size_t from, size_t to) {
                if (first)
                    for (size_t r = from; r < to; ++r) mask[r] = shown[ids[r]];
                else
                    for (size_t r = from; r < to; ++r) mask[r] &= shown[ids[r]];
            });
        });
    }

    // Leaves and trees of both axes.
    std::vector<uint32_t> leafFirst[2];
    for (int a = 0; a < 2; ++a) {
        detail::AxisData& ax = R.axes[a];
        std::vector<Domain*> levels;
        for (int f : ax.fields) {
            const std::shared_ptr<Domain>& dom = sharedDomain(f);
            levels.push_back(dom.get());
            ax.levelDomains.push_back(dom.get());
            // The result shares ownership, because its nodes refer to texts of these domains after
            // the engine has dropped them from its map.
            R.domains.push_back(dom);
        }
        const LeafOrder leafOrder = computeLeaves(ax, levels, filtered, leafFirst[a]);
        // The tree must be built before the other axis computes its leaves: leafKeys, the level
        // shifts and idAtPosition are scratch that the next computeLeaves() overwrites.
        buildTree(ax, levels, leafFirst[a], leafOrder);
    }
    const auto& rowLeaf = R.axes[0].recordLeaf;
    const auto& colLeaf = R.axes[1].recordLeaf;
    const size_t rowLeaves = leafFirst[0].size(), colLeaves = leafFirst[1].size();

    // Leaf cells: the distinct (row leaf, column leaf) pairs, numbered as met.
    cellOf.resize(count);
    std::vector<uint32_t> cellRow, cellCol;
    // With a single column leaf the cell number is simply the row leaf, kNone included. No column
    // leaf means no record passed, so there are no row leaves either.
    if (colLeaves <= 1) {
        Impl::forRecords(recordsOnThreads(count), count, [&](size_t from, size_t to) {
            std::copy(rowLeaf.begin() + from, rowLeaf.begin() + to, cellOf.begin() + from);
        });
        cellRow.resize(rowLeaves);
        std::iota(cellRow.begin(), cellRow.end(), 0u);
        cellCol.assign(rowLeaves, 0);
    } else {
        const bool direct = rowLeaves * colLeaves <= kDirectKeys;
        if (direct)
            table.assign(rowLeaves * colLeaves, kNone);
        else
            map.clear(rowLeaves + colLeaves);
        for (size_t r = 0; r < count; ++r) {
            const uint32_t rl = rowLeaf[r];
            // Testing the row leaf is enough, since both axes used the same filter and have kNone
            // for the same records.
            if (rl == kNone) {
                cellOf[r] = kNone;
                continue;
            }
            const uint32_t cl = colLeaf[r];
            // Numbers the pairs row by row: with 4 column leaves, row leaf 2 and column leaf 1
            // give 2 * 4 + 1 = 9.
            const uint64_t pair = static_cast<uint64_t>(rl) * colLeaves + cl;
            uint32_t id;
            if (direct) {
                uint32_t& slot = table[static_cast<size_t>(pair)];
                if (slot == kNone) slot = static_cast<uint32_t>(cellRow.size());
                id = slot;
            } else {
                id = map.insert(pair);
            }
            // The table and the map both number cells in the order they are met, so an id equal to
            // the size is a new cell and its leaves are recorded once.
            if (id == cellRow.size()) {
                cellRow.push_back(rl);
                cellCol.push_back(cl);
            }
            cellOf[r] = id;
        }
    }

    // Sums of the leaf cells with the record counts in their slots.
    const size_t stride = R.stride;
    std::vector<double> leafSums(cellRow.size() * stride, 0.0);
    // Takes the number of data-set rows that passed the filter, which differs from the number of
    // records when a row count field is set.
    R.filtered = sumLeafCells(R, leafSums);

    // The first or last N groups of the fields that keep so many, before the cells are added up the trees.
    for (int a = 0; a < 2; ++a) cutToTopN(R, a);

    // Every leaf cell adds into the cells of all its row and column ancestors. A dense matrix takes the
    // leaf cells at their nodes and passes the sums up each axis once; a sparse one walks the ancestors
    // of each leaf cell.
    const auto& rowNodes = R.axes[0].nodes;
    const auto& colNodes = R.axes[1].nodes;
    const uint64_t rows = rowNodes.size();
    const uint64_t cols = colNodes.size();
    const uint64_t pairs = rows * cols;
    // Every node holds records beside the other axis' grand total, so a matrix about as large as the two
    // axes wastes nothing.
    R.dense = pairs * stride <= kDenseCells || pairs <= 2 * (rows + cols);
    // 1000 row nodes by 101 column nodes with stride 3 need 303000 doubles and are dense. 100000
    // by 1000 exceed both bounds and are sparse. 3000000 by 1 with stride 2 exceed the first bound
    // but not the second, so they are dense too.
    if (R.dense) {
        R.cells.assign(static_cast<size_t>(pairs * stride), 0.0);
        double* cells = R.cells.data();
        for (size_t c = 0; c < cellRow.size(); ++c) {
            // The cell of row node rn and column node cn starts at (rn * cols + cn) * stride.
            const uint64_t rn = R.axes[0].leafNode[cellRow[c]], cn = R.axes[1].leafNode[cellCol[c]];
            double* target = cells + (rn * cols + cn) * stride;
            const double* sums = &leafSums[c * stride];
            for (size_t s = 0; s < stride; ++s) target[s] += sums[s];
        }
        // Children come after their parents, so walking backwards adds every subtree before its root.
        const size_t rowStride = static_cast<size_t>(cols) * stride;
        // Whole row lines are added, all columns at once. At this point only the leaf columns are
        // filled, and the next step completes the others.
        for (size_t rn = static_cast<size_t>(rows) - 1; rn > 0; --rn) {
            const double* from = cells + rn * rowStride;
            double* to = cells + static_cast<size_t>(rowNodes[rn].parent) * rowStride;
            for (size_t s = 0; s < rowStride; ++s) to[s] += from[s];
        }
        if (cols > 1) {
            for (size_t rn = 0; rn < rows; ++rn) {
                double* line = cells + rn * rowStride;
                // Runs for every row, the subtotals and row 0 included, so cell 0 ends up with the
                // grand total.
                for (size_t cn = static_cast<size_t>(cols) - 1; cn > 0; --cn) {
                    const double* from = line + cn * stride;
                    double* to = line + static_cast<size_t>(colNodes[cn].parent) * stride;
                    for (size_t s = 0; s < stride; ++s) to[s] += from[s];
                }
            }
        }
    } else {
        R.cells.clear();
        R.cellPairs.clear();
        R.sparse.clear(cellRow.size() * 4);
        for (size_t c = 0; c < cellRow.size(); ++c) {
            const double* sums = &leafSums[c * stride];
            // Each leaf cell is added to every pair of an ancestor row and an ancestor column,
            // itself included: two row levels and one column level make 3 * 2 = 6 cells. The walk
            // ends when it steps above the root, whose parent must be negative.
            for (int rn = static_cast<int>(R.axes[0].leafNode[cellRow[c]]); rn >= 0;
                 rn = rowNodes[static_cast<size_t>(rn)].parent) {
                for (int cn = static_cast<int>(R.axes[1].leafNode[cellCol[c]]); cn >= 0;
                     cn = colNodes[static_cast<size_t>(cn)].parent) {
                    const uint64_t pair = static_cast<uint64_t>(rn) * cols + static_cast<uint64_t>(cn);
                    uint32_t index = R.sparse.insert(pair);
                    // A new pair gets the next index, whose place is exactly the current end of
                    // the cells. One block of stride doubles and one cellPairs entry are then
                    // added, so both stay aligned with the index.
                    if (static_cast<size_t>(index) * stride == R.cells.size()) {
                        R.cells.resize(R.cells.size() + stride, 0.0);
                        R.cellPairs.push_back(pair);
                    }
                    // Taken after the resize, which may move the storage.
                    double* target = &R.cells[static_cast<size_t>(index) * stride];
                    for (size_t s = 0; s < stride; ++s) target[s] += sums[s];
                }
            }
        }
    }

    sortBySummary(*res, Axis::Rows);
    sortBySummary(*res, Axis::Columns);
    for (auto& ax : R.axes) applyExpansion(ax);
    R.prepareShowAs();
    result = std::move(res);
    stale = false;
}

PivotEngine::PivotEngine(TMemData& md) : d(std::make_unique<Impl>(md)) {
    // Any change MD reports makes the result stale and is passed on to the engine's own listeners.
    d->mdListener = md.AddListener([this] { d->changed(); });
}

// The callback holds this object's address, so it must be gone from MD before the object is.
PivotEngine::~PivotEngine() { d->md.RemoveListener(d->mdListener); }

const TMemData& PivotEngine::Data() const { return d->md; }

int PivotEngine::AddField(PivotField field) {
    const Area area = field.area;
    const int wanted = field.areaIndex;
    const int index = static_cast<int>(d->fields.size());
    // The huge index sorts the field behind all others, and renumber() then gives it the next
    // dense position. A requested place is applied afterwards by MoveField, which also limits it
    // to the size of the area.
    field.areaIndex = 1 << 30;  // last, until placed
    d->fields.push_back(std::move(field));
    d->hidden.emplace_back();
    d->defaultExpanded.push_back(1);
    d->toggled.emplace_back();
    d->renumber(area);
    if (wanted >= 0) MoveField(index, area, wanted);
    d->changed();
    return index;
}

int PivotEngine::FieldCount() const { return static_cast<int>(d->fields.size()); }
const PivotField& PivotEngine::Field(int field) const { return d->field(field); }

int PivotEngine::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < d->fields.size(); ++i)
        if (d->fields[i].name == name) return static_cast<int>(i);
    return -1;
}

std::vector<int> PivotEngine::AreaFields(Area area, bool visibleOnly) const { return d->areaFields(area, visibleOnly); }

void PivotEngine::MoveField(int field, Area area, int areaIndex) {
    PivotField& f = d->field(field);
    const Area from = f.area;
    // Take it out of its area, then put it in before the field now at areaIndex.
    auto target = d->areaFields(area, false);
    // The field itself is taken out first, so areaIndex counts positions among the others. In an
    // area holding fields 5, 2, 7, moving 7 to index 0 gives 7, 5, 2; a negative or too large
    // index puts it last.
    target.erase(std::remove(target.begin(), target.end(), field), target.end());
    size_t at = areaIndex < 0 ? target.size() : std::min(target.size(), static_cast<size_t>(areaIndex));
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), field);
    f.area = area;
    for (size_t i = 0; i < target.size(); ++i) d->fields[static_cast<size_t>(target[i])].areaIndex = static_cast<int>(i);
    // Closes the gap in the area the field has left; within one area the loop above has already
    // renumbered everything.
    if (from != area) d->renumber(from);
    d->changed();
}

void PivotEngine::SetVisible(int field, bool visible) {
    d->field(field).visible = visible;
    d->changed();
}
void PivotEngine::SetCaption(int field, std::string caption) {
    d->field(field).caption = std::move(caption);
    // The summaries do not depend on the caption, so listeners are told but the result stays
    // valid.
    d->notify();
}
void PivotEngine::SetWidth(int field, int width) { d->field(field).width = width; }
void PivotEngine::SetDateGroup(int field, DateGroup group) {
    d->field(field).dateGroup = group;
    d->hidden[static_cast<size_t>(field)].clear();  // the old values mean nothing in the new grouping
    d->changed();
}
void PivotEngine::SetSummary(int field, Summary summary) {
    d->field(field).summary = summary;
    d->changed();
}
void PivotEngine::SetRowCountField(int dataField) {
    // Setting the same field again neither discards the result nor wakes the listeners.
    if (d->countField == dataField) return;
    d->countField = dataField;
    d->changed();
}
void PivotEngine::SetDisplayFormat(int field, std::string pattern) {
    d->field(field).displayFormat = std::move(pattern);
    // A rebuild is needed here because the pattern and its decimals are copied into the data
    // positions of the result.
    d->changed();
}
void PivotEngine::SetDisplayText(int field, DisplayTextHandler handler) {
    d->field(field).onDisplayText = std::move(handler);
    d->notify();
}
void PivotEngine::SetSortOrder(int field, SortOrder order) {
    d->field(field).sortOrder = order;
    d->changed();
}
void PivotEngine::SetSortBySummary(int field, int dataField) {
    // This is the number of a pivot field and not of an MD field. A negative one returns to
    // sorting by value.
    d->field(field).sortBySummary = dataField;
    d->changed();
}

void PivotEngine::SetShowAs(int field, ShowAs kind, int baseField) {
    PivotField& f = d->field(field);
    f.showAs = kind;
    // A base field is stored only for the kinds that use one, so a leftover number cannot affect
    // the others.
    f.showAsField = ShowAsNeedsField(kind) ? baseField : -1;
    d->changed();
}
void PivotEngine::SetCompareParts(int field, uint8_t parts) {
    // Bits other than the three known parts are dropped.
    d->field(field).compareParts = parts & (kCompareValue | kCompareChange | kCompareChangePercent);
    d->changed();
}
void PivotEngine::SetTopN(int field, TopN top) {
    // A count of 0 means no cut, and a negative one is treated the same.
    if (top.count < 0) top.count = 0;
    d->field(field).top = top;
    d->changed();
}
void PivotEngine::SetThresholds(int field, std::vector<Threshold> thresholds) {
    // Surplus thresholds are dropped from the end, so the order given by the caller decides which
    // ones stay.
    if (thresholds.size() > kMaxThresholds) thresholds.resize(kMaxThresholds);
    d->field(field).thresholds = std::move(thresholds);
    d->notify();
}
void PivotEngine::SetWarnNegative(int field, bool warn) {
    d->field(field).warnNegative = warn;
    d->notify();
}
void PivotEngine::SetComparisonMark(int mdField, std::string text) {
    d->markField = mdField;
    d->markText = std::move(text);
    // MD's generation has not changed, so without this reset periodMark() would go on returning
    // the mark of the old text.
    d->markGeneration = ~uint64_t{0};
    d->dropAbcDomains();
    d->changed();
}
bool PivotEngine::SetAbcLimits(AbcLimits limits) {
    // Limits of 80 and 95 are accepted, while 95 and 80, two equal limits or a zero first limit
    // are refused, and the old ones stay in force.
    if (!(limits.a > 0 && limits.a < limits.b && limits.b <= 100)) return false;
    if (limits == d->abcLimits) return true;
    d->abcLimits = limits;
    d->dropAbcDomains();
    d->changed();
    return true;
}
AbcLimits PivotEngine::GetAbcLimits() const { return d->abcLimits; }

std::vector<FieldValue> PivotEngine::Values(int field) {
    const PivotField& f = d->field(field);
    std::vector<FieldValue> out;
    // The ids handed out belong to this domain. They fit SetValueShown and SetShownValues until
    // the data or the date grouping changes.
    Domain& dom = d->domain(field);
    detail::EnsurePresent(d->md, dom);
    detail::EnsureRank(d->md, dom);
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < dom.cardinality; ++id)
        if (dom.present[id] || d->md.RecordCount() == 0) ids.push_back(id);
    // Without records the list is empty, whatever values the domain still knows.
    if (d->md.RecordCount() == 0) ids.clear();
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        return f.sortOrder == SortOrder::Descending ? dom.rank[a] > dom.rank[b] : dom.rank[a] < dom.rank[b];
    });
    const TextSet& hidden = d->hidden[static_cast<size_t>(field)];
    out.reserve(ids.size());
    for (uint32_t id : ids) {
        std::string text = detail::DomainText(d->md, dom, id);
        bool shown = !hidden.count(text);
        out.push_back(FieldValue{id, std::move(text), shown});
    }
    return out;
}

void PivotEngine::SetValueShown(int field, uint32_t id, bool shown) {
    // Called for its index check alone, since domain() and the hidden sets are indexed unchecked.
    d->field(field);
    Domain& dom = d->domain(field);
    if (id >= dom.cardinality) return;
    // The id is turned into text right away, because the filter has to hold after ids are dealt
    // out anew.
    std::string text = detail::DomainText(d->md, dom, id);
    auto& hidden = d->hidden[static_cast<size_t>(field)];
    if (shown)
        hidden.erase(text);
    else
        hidden.insert(std::move(text));
    d->changed();
}

void PivotEngine::SetShownValues(int field, std::span<const uint32_t> ids) {
    d->field(field);
    Domain& dom = d->domain(field);
    detail::EnsurePresent(d->md, dom);
    std::vector<uint8_t> keep(dom.cardinality, 0);
    for (uint32_t id : ids)
        if (id < dom.cardinality) keep[id] = 1;
    // The old filter is replaced and not extended. Only values that occur in the records and are
    // not listed get hidden: with A, B and C present and only A listed, B and C are hidden, while
    // a D that arrives later is shown.
    auto& hidden = d->hidden[static_cast<size_t>(field)];
    hidden.clear();
    for (uint32_t id = 0; id < dom.cardinality; ++id)
        if (dom.present[id] && !keep[id]) hidden.insert(detail::DomainText(d->md, dom, id));
    d->changed();
}

void PivotEngine::ClearFilter(int field) {
    d->field(field);
    d->hidden[static_cast<size_t>(field)].clear();
    d->changed();
}

bool PivotEngine::Filtered(int field) const {
    d->field(field);
    // Tells whether texts are hidden, even if none of them occurs in the current data.
    return !d->hidden[static_cast<size_t>(field)].empty();
}

void PivotEngine::SetExpanded(Axis axis, int node, bool expanded) {
    // The nodes are changed in place without a rebuild, so there is nothing to do before the first
    // result. The root and numbers outside the tree are ignored.
    if (!d->result) return;
    detail::AxisData& ax = d->result->d->axis(axis);
    if (node <= 0 || static_cast<size_t>(node) >= ax.nodes.size()) return;
    PivotNode& n = ax.nodes[static_cast<size_t>(node)];
    if (n.expanded == expanded) return;
    n.expanded = expanded;
    auto& toggled = d->toggled[static_cast<size_t>(n.field)];
    std::string path = Impl::pathOf(ax, node);
    // A group back at its field's default leaves the set, which holds only the exceptions.
    if (expanded == (d->defaultExpanded[static_cast<size_t>(n.field)] != 0))
        toggled.erase(path);
    else
        toggled.insert(std::move(path));
    ax.linesValid = false;
    d->notify();
}

void PivotEngine::SetFieldExpanded(int field, bool expanded) {
    d->field(field);
    d->defaultExpanded[static_cast<size_t>(field)] = expanded;
    // The stored paths are exceptions to the old default; kept, they would flip to the opposite
    // state under the new one.
    d->toggled[static_cast<size_t>(field)].clear();
    if (d->result)
        for (auto& ax : d->result->d->axes) d->applyExpansion(ax);
    d->notify();
}

void PivotEngine::ExpandAll() {
    std::fill(d->defaultExpanded.begin(), d->defaultExpanded.end(), 1);
    for (auto& t : d->toggled) t.clear();
    if (d->result)
        for (auto& ax : d->result->d->axes) d->applyExpansion(ax);
    d->notify();
}

void PivotEngine::CollapseAll() {
    std::fill(d->defaultExpanded.begin(), d->defaultExpanded.end(), 0);
    for (auto& t : d->toggled) t.clear();
    if (d->result)
        for (auto& ax : d->result->d->axes) d->applyExpansion(ax);
    d->notify();
}

std::vector<std::string> PivotEngine::HiddenTexts(int field) const {
    d->field(field);
    const TextSet& hidden = d->hidden[static_cast<size_t>(field)];
    std::vector<std::string> texts(hidden.begin(), hidden.end());
    // The hash set has no defined order; sorting gives the same list for the same filter.
    std::sort(texts.begin(), texts.end());
    return texts;
}

void PivotEngine::SetHiddenTexts(int field, std::span<const std::string> texts) {
    d->field(field);
    TextSet& hidden = d->hidden[static_cast<size_t>(field)];
    // Texts are taken as they are, including those the current data does not have, so a filter can
    // be set before its values arrive.
    hidden.clear();
    hidden.insert(texts.begin(), texts.end());
    d->changed();
}

bool PivotEngine::FieldExpanded(int field) const {
    d->field(field);
    return d->defaultExpanded[static_cast<size_t>(field)] != 0;
}

std::vector<GroupPath> PivotEngine::ToggledGroups(int field) const {
    d->field(field);
    std::vector<GroupPath> groups;
    // a path is written by pathOf: "<field>\x1f<text>\x1e" for every level down to the group
    for (const std::string& path : d->toggled[static_cast<size_t>(field)]) {
        GroupPath steps;
        size_t pos = 0;
        while (pos < path.size()) {
            const size_t unit = path.find('\x1f', pos), end = path.find('\x1e', pos);
            // A path without both separators in order ends the parsing, and the steps read so far
            // are kept.
            if (unit == std::string::npos || end == std::string::npos || unit > end) break;
            // The number ends at the \x1f, where atoi stops. The path 2\x1fA\x1e0\x1fB\x1e gives
            // the steps (2, A) and (0, B).
            steps.push_back(GroupStep{std::atoi(path.c_str() + pos), path.substr(unit + 1, end - unit - 1)});
            pos = end + 1;
        }
        groups.push_back(std::move(steps));
    }
    return groups;  // std::set keeps the paths sorted
}

void PivotEngine::SetToggledGroups(int field, std::span<const GroupPath> groups) {
    d->field(field);
    auto& toggled = d->toggled[static_cast<size_t>(field)];
    toggled.clear();
    for (const GroupPath& steps : groups) {
        // Must produce exactly the bytes pathOf() writes, since applyExpansion() compares whole
        // strings. A path that matches no group stays in the set without effect.
        std::string path;
        for (const GroupStep& step : steps) {
            path += std::to_string(step.field);
            path += '\x1f';
            path += step.text;
            path += '\x1e';
        }
        toggled.insert(std::move(path));
    }
    // a result about to be rebuilt takes the expansion then
    if (d->result && !d->stale)
        for (auto& ax : d->result->d->axes) d->applyExpansion(ax);
    d->notify();
}

void PivotEngine::BeginUpdate() { ++d->updateDepth; }

void PivotEngine::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, so the depth cannot go below zero.
    if (d->updateDepth == 0) return;
    if (--d->updateDepth == 0 && d->pending) {
        // Cleared before the call, so that changes made by a listener inside its own update are
        // recorded anew.
        d->pending = false;
        d->notify();
    }
}

const PivotResult& PivotEngine::Result() {
    // The rebuild happens here, on demand. While MD has its controls disabled, a stale result is
    // returned as it is; only when there is none at all is one built regardless. The reference
    // holds until the next rebuild, which replaces the object.
    if (!d->result || (d->stale && !d->md.ControlsDisabled())) d->rebuild();
    return *d->result;
}

// Rebuilds even when nothing is stale or MD's controls are disabled, and does not notify the
// listeners.
void PivotEngine::Rebuild() { d->rebuild(); }

int PivotEngine::AddListener(Listener listener) {
    // Ids count upwards and are not reused, so an old id cannot remove a newer listener.
    int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

void PivotEngine::RemoveListener(int id) { d->listeners.erase(id); }

}  // namespace kv::olap
