#pragma once
// The engine's inner parts shared by its source files: the dense value domains of dimension fields, the
// integer hash map of the aggregation, and the state of a result.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "olap/pivot.h"

namespace kv::olap::detail {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;

// Open-addressing map from 64-bit keys (below 2^63) to dense 32-bit ids in first-seen order. Keeps its table
// between uses, so a rebuild allocates nothing once it has run before.
class KeyMap {
public:
    // Forgets every key; expected is a hint of the number of distinct keys.
    void clear(size_t expected);
    // The id of key, adding it when new.
    uint32_t insert(uint64_t key) {
        size_t slot = hash(key);
        for (;;) {
            uint64_t k = keys_[slot];
            if (k == key) return ids_[slot];
            if (k == kEmpty) break;
            slot = (slot + 1) & mask_;
        }
        keys_[slot] = key;
        uint32_t id = size_++;
        ids_[slot] = id;
        if (size_ * 2 > keys_.size()) grow();
        return id;
    }
    // The id of key, kNone when absent.
    uint32_t find(uint64_t key) const {
        size_t slot = hash(key);
        for (;;) {
            uint64_t k = keys_[slot];
            if (k == key) return ids_[slot];
            if (k == kEmpty) return kNone;
            slot = (slot + 1) & mask_;
        }
    }
    uint32_t size() const { return size_; }

private:
    static constexpr uint64_t kEmpty = ~0ull;
    size_t hash(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
    void grow();
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> ids_;
    size_t mask_ = 0;
    int shift_ = 64;
    uint32_t size_ = 0;
};

// Dense value ids of one dimension (a data-set field with its date grouping) for every record of one
// generation of MD. Text fields use MD's own text ids; numbers are mapped to ids in ascending order.
struct Domain {
    int dataField = kUnboundField;
    DateGroup group = DateGroup::None;
    FieldType type = FieldType::String;  // of the data-set field (Int16 for RecId; String for unbound)
    uint32_t cardinality = 1;            // ids run from 0 to cardinality - 1
    // Per-record ids: one of these, or neither for a constant domain (every record has id 0).
    const uint16_t* ids16 = nullptr;
    const uint32_t* ids32 = nullptr;
    std::vector<uint16_t> own16;
    std::vector<uint32_t> own32;
    std::vector<double> values;   // numeric domains: the (grouped) value of each id
    std::vector<uint32_t> rank;   // sort position of each id in ascending order (filled on demand)
    std::vector<uint8_t> present; // ids that occur in some record (filled on demand)
    // Display texts of numeric ids, made when first asked for; sized once, so references stay valid.
    std::vector<std::string> textCache;
    std::vector<uint8_t> textMade;
    std::vector<std::string> labels;  // a computed domain's text of each id ("A", "B", "C"); empty otherwise
    bool isText() const { return type == FieldType::String && dataField >= 0; }
    uint32_t idAt(size_t record) const { return ids16 ? ids16[record] : ids32 ? ids32[record] : 0; }
};

// Calls f with an indexable view of the domain's per-record ids.
struct ZeroIds {
    uint32_t operator[](size_t) const { return 0; }
};
template <class F>
void WithIds(const Domain& domain, F&& f) {
    if (domain.ids16)
        f(domain.ids16);
    else if (domain.ids32)
        f(domain.ids32);
    else
        f(ZeroIds{});
}

// The records of the comparison period: those whose mark field holds the comparison's text id.
struct PeriodMark {
    const uint16_t* ids16 = nullptr;
    const uint32_t* ids32 = nullptr;
    uint32_t id = 0;
    bool active = false;  // MD has such a field and the text
    bool isComparison(size_t record) const {
        return active && (ids16 ? ids16[record] == id : ids32 ? ids32[record] == id : false);
    }
};

// Sorts values on their bits [low, low + bits) in stable passes of up to 16 bits; scratch is reused.
void RadixSort(std::vector<uint64_t>& values, std::vector<uint64_t>& scratch, int low, int bits);

// Builds the domain of a field over MD's current records.
std::unique_ptr<Domain> BuildDomain(const TMemData& md, int dataField, DateGroup group);
// The domain of the ABC classes of itemField's items over MD's current records (marked records left out).
std::unique_ptr<Domain> BuildAbcDomain(const TMemData& md, int itemField, const AbcClasses& abc, const AbcLimits& limits,
                                       const PeriodMark& comparison);
// Fills domain.rank (Russian order for texts, numeric order otherwise).
void EnsureRank(const TMemData& md, Domain& domain);
// Fills domain.present.
void EnsurePresent(const TMemData& md, Domain& domain);
// The empty text that the root nodes show.
const std::string& EmptyText();
// Display text of one id of a domain.
std::string DomainText(const TMemData& md, const Domain& domain, uint32_t id);
// The same text, held by MD's text pool or by the domain, so a result can point at it.
const std::string& DomainTextRef(const TMemData& md, Domain& domain, uint32_t id);

// One axis of a result.
struct AxisData {
    std::vector<int> fields;              // pivot fields by level
    std::vector<const Domain*> levelDomains;  // the domain of each level (held by the result)
    std::vector<PivotNode> nodes;         // node 0 is the root; parents come before their children
    std::vector<int> children;            // the children lists, PivotNode::firstChild points in here
    std::vector<const std::string*> texts;  // display text of each node (in MD's pool or a domain)
    std::vector<uint32_t> leafNode;       // node of each leaf (distinct value tuple of the axis)
    std::vector<uint32_t> recordLeaf;     // leaf of each record; kNone when filtered out
    std::vector<PivotLine> lines;         // the flattened view, as shown
    bool linesValid = false;
};

// Cuts the tree of an axis down to the groups each level's TopN keeps (totals: per level the ranking value
// of every node, null for a level that keeps all): the rest of a group are dropped, their records counting
// in the group itself, or gathered in its last child "Прочие". The leaves then point at the nodes their
// records count in.
void ApplyTopN(AxisData& ax, const std::vector<TopN>& levels, const std::vector<const std::vector<double>*>& totals);

// The value "Прочие" takes among a field's value ids: the group of the items a TopN leaves out.
inline constexpr uint32_t kOthersValue = 0xFFFFFFFEu;
// The text of that group.
const std::string& OthersText();

struct DataPosition {
    int field = -1;        // pivot index
    int dataField = kUnboundField;
    int minusField = kUnboundField;
    Summary summary = Summary::Sum;
    DataPart part = DataPart::Main;
    ShowAs showAs = ShowAs::Value;  // of the main part
    int slot = -1;         // the cell slot of the field's current summary
    int compSlot = -1;     // the cell slot of its comparison summary; -1 when none is kept
    int baseAxis = -1;     // a difference or a running total: the axis (0 rows, 1 columns) of the base field
    int baseLevel = -1;    //   and its level there; -1 when the base field is on no axis
    std::vector<double> running;  // a running total: its value for each cell index
    std::string pattern;   // "0.00" or "0"; "0.00%" for a percentage
    int decimals = 2;
    bool percent = false;  // the shown number is a fraction shown in percent
};

}  // namespace kv::olap::detail

namespace kv::olap {

struct PivotResult::Impl {
    const TMemData* md = nullptr;
    const std::vector<PivotField>* fields = nullptr;  // the engine's fields
    detail::AxisData axes[2];
    std::vector<std::shared_ptr<detail::Domain>> domains;  // the axes' domains, which hold node texts
    std::vector<detail::DataPosition> data;
    std::vector<int> dataFields;
    size_t filtered = 0;
    // Cells: stride doubles per cell: the current summary of each data field, the comparison summary of
    // each that shows comparison parts, the count of the current records, the count of the comparison's
    // (when they are told apart) and, last, the count of all records. Dense over all node pairs when that is
    // small, otherwise only the pairs that hold records, found through a map (cellPairs: the pair of each).
    size_t stride = 1;
    int currentCount = 0;  // slot of the current records' count (the last slot when nothing is told apart)
    int comparisonCount = -1;
    bool dense = true;
    std::vector<double> cells;
    detail::KeyMap sparse;
    std::vector<uint64_t> cellPairs;
    // The comparison period: its records told apart by their mark.
    bool comparing = false;
    detail::PeriodMark mark;
    // A difference's previous item: per (axis, level of its base field) the node each node compares with
    // (-1: none).
    std::map<std::pair<int, int>, std::vector<int32_t>> previous;
    AbcLimits abcLimits;

    detail::AxisData& axis(Axis a) { return axes[a == Axis::Rows ? 0 : 1]; }
    const detail::AxisData& axis(Axis a) const { return axes[a == Axis::Rows ? 0 : 1]; }
    // The cell index of a node pair; kNone when it holds no record.
    uint32_t cellIndex(int rowNode, int colNode) const;
    // The cell of a node pair; nullptr when it holds no record.
    const double* cell(int rowNode, int colNode) const;
    void buildLines(Axis a, bool fullyExpanded, std::vector<PivotLine>& out) const;
    bool isComparison(size_t record) const { return comparing && mark.isComparison(record); }
    // The current summary of a position's field in a cell; false when no current record falls in it.
    bool mainValue(const detail::DataPosition& p, int rowNode, int colNode, double& value) const;
    // The number a position shows (Shown).
    bool shown(int dataPos, int rowNode, int colNode, double& value) const;
    // The precomputed parts of the kinds shown: the previous items and the running totals.
    void prepareShowAs();
};

}  // namespace kv::olap
