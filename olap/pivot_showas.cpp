// What a data position shows in a cell: the summary as its kind makes it (shares, differences from the
// previous item, running totals), the comparison period's parts, and how the cell looks.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "olap/pivot_internal.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {

// Turns the sums and counts in a pivot's cells into the numbers, captions and colours of its data
// positions. prepareShowAs has to run first, once axes and cells are final: it finds the axis and
// level of each base field and fills the tables of previous items and running sums. After that
// shown reads a cell through cellIndex, cell and mainValue and sets it against a total, a parent,
// a previous item or a stored running sum. A false from shown means there is no value, which is
// not the same as zero. Look takes the same number and tests it against the field's warning and
// thresholds.
bool ShowAsNeedsField(ShowAs kind) {
    return kind == ShowAs::Difference || kind == ShowAs::PercentDifference || kind == ShowAs::RunningTotal;
}

// True for the kinds whose result is a ratio of two summaries; the rest stay in the units of the
// summary itself. A percent difference is a ratio, a plain difference is not.
bool ShowAsPercent(ShowAs kind) {
    switch (kind) {
        case ShowAs::Value:
        case ShowAs::Difference:
        case ShowAs::RunningTotal: return false;
        case ShowAs::PercentOfGrandTotal:
        case ShowAs::PercentOfRowTotal:
        case ShowAs::PercentOfColumnTotal:
        case ShowAs::PercentOfParentRow:
        case ShowAs::PercentOfParentColumn:
        case ShowAs::PercentDifference: return true;
    }
    return false;
}

// The words DataCaption appends after the field's caption. Value gives an empty text because it
// adds nothing to the caption.
std::string ShowAsText(ShowAs kind) {
    switch (kind) {
        case ShowAs::Value: return {};
        case ShowAs::PercentOfGrandTotal: return W("% общего итога");
        case ShowAs::PercentOfRowTotal: return W("% итога строки");
        case ShowAs::PercentOfColumnTotal: return W("% итога столбца");
        case ShowAs::PercentOfParentRow: return W("% род. строки");
        case ShowAs::PercentOfParentColumn: return W("% род. столбца");
        case ShowAs::Difference: return W("разница с пред.");
        case ShowAs::PercentDifference: return W("разница с пред., %");
        case ShowAs::RunningTotal: return W("нараст. итог");
    }
    return {};
}

namespace {

using detail::DataPosition;
using detail::kNone;

// The number a text shows ("-18,9%" -> -18.9); false when it shows none.
bool TextNumber(std::string_view text, double& value) {
    std::string s;
    for (char c : text) {
        // A minus is kept wherever it stands; one in the middle, as in "5-3", makes strtod stop
        // early and the text is refused below.
        if ((c >= '0' && c <= '9') || c == '-') s += c;
        else if (c == ',' || c == '.') s += '.';
        else if (c != '%' && c != ' ') return false;
    }
    // A text of blanks and percent signs alone leaves nothing to parse.
    if (s.empty()) return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // The whole string must have been read: "1.2.3" stops after "1.2" and a lone "-" reads
    // nothing, so both give false. By then value may already have been written, so callers must
    // look at the result first.
    return end == s.c_str() + s.size();
}

// A NaN compares false with everything, so it passes no threshold.
bool Passes(const Threshold& t, double v) {
    switch (t.op) {
        case ThresholdOp::Less: return v < t.value;
        case ThresholdOp::LessOrEqual: return v <= t.value;
        case ThresholdOp::Greater: return v > t.value;
        case ThresholdOp::GreaterOrEqual: return v >= t.value;
    }
    return false;
}

// The number of the period a node of a calendar field stands for: the year, the quarter (1..4) or the
// month (1..12); -1 when it stands for none ("Прочие", a text that names no quarter).
int PeriodNumber(const TMemData& md, const detail::Domain& dom, uint32_t id, Calendar calendar) {
    // The id is checked before it is used to look up a value or a text.
    if (id >= dom.cardinality) return -1;
    if (!dom.isText()) {
        const double v = id < dom.values.size() ? dom.values[id] : -1;
        // The limit of 100000 also bounds the keys PreviousItems builds: 99999 * 12 + 11 = 1199999
        // still fits in 24 bits. A fraction is cut off by the cast.
        return std::isfinite(v) && v >= 0 && v < 100000 ? static_cast<int>(v) : -1;
    }
    const std::string& text = md.TextOf(dom.dataField, id);
    if (calendar == Calendar::Year) {
        int year = 0;
        for (char c : text) {
            // A year must be digits throughout; one other character means the text names no year.
            if (c < '0' || c > '9') return -1;
            year = year * 10 + (c - '0');
            // Stopping here keeps year from overflowing on a long run of digits.
            if (year >= 100000) return -1;
        }
        return text.empty() ? -1 : year;
    }
    // "Кв1".."Кв4", "1".."12": the number at the text's end
    int number = 0, scale = 1;
    size_t i = text.size();
    // Reads from the right, at most three digits since scale stops at 100. "12" gives 2 * 1 + 1 *
    // 10 = 12, and "Кв3" gives 3 and stops at the letter.
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9' && scale <= 100) {
        number += (text[i - 1] - '0') * scale;
        scale *= 10;
        --i;
    }
    // A scale still at 1 means no digit was read, which tells "no number" from a real 0.
    return scale == 1 ? -1 : number;
}

}  // namespace

// Maps a pair of nodes to the position of its cell, or to kNone when the pair is out of range or
// holds no records. The position times stride is the cell's offset in cells, and p.running is
// indexed by the same position, in both the dense and the sparse layout.
uint32_t PivotResult::Impl::cellIndex(int rowNode, int colNode) const {
    const size_t cols = axes[1].nodes.size();
    if (rowNode < 0 || colNode < 0 || static_cast<size_t>(rowNode) >= axes[0].nodes.size() ||
        static_cast<size_t>(colNode) >= cols)
        return kNone;
    // Row by row: with 10 column nodes, row 2 and column 3 make pair 23. prepareShowAs takes the
    // pair apart again with / and %, so both places must keep the same formula.
    const uint64_t pair = static_cast<uint64_t>(rowNode) * cols + static_cast<uint64_t>(colNode);
    if (dense) {
        const size_t at = static_cast<size_t>(pair) * stride;
        // In the dense layout every pair has room in cells, so presence is read from the last
        // number of the cell: zero or less means no records fell there.
        if (at + stride > cells.size() || cells[at + stride - 1] <= 0) return kNone;
        return static_cast<uint32_t>(pair);
    }
    return sparse.find(pair);
}

// The pointer leads straight into cells, so it must not be kept across a change to that vector.
const double* PivotResult::Impl::cell(int rowNode, int colNode) const {
    const uint32_t index = cellIndex(rowNode, colNode);
    return index == kNone ? nullptr : &cells[static_cast<size_t>(index) * stride];
}

// The plain summary of the current period, the base for every kind of showing. False leaves value
// untouched.
bool PivotResult::Impl::mainValue(const DataPosition& p, int rowNode, int colNode, double& value) const {
    if (p.dataField == kUnboundField) return false;
    const double* c = cell(rowNode, colNode);
    // A cell may exist for comparison records alone; it then has no main value.
    if (!c || c[currentCount] <= 0) return false;
    // A count has its number in the record counter, so it is taken from there and not from the
    // position's slot.
    value = p.summary == Summary::Count ? c[currentCount] : c[p.slot];
    return true;
}

bool PivotResult::Impl::shown(int dataPos, int rowNode, int colNode, double& value) const {
    if (dataPos < 0 || static_cast<size_t>(dataPos) >= data.size()) return false;
    const DataPosition& p = data[static_cast<size_t>(dataPos)];
    if (p.dataField == kUnboundField) return false;
    // The comparison parts work on the plain summaries; the kind of showing applies to the main
    // part alone.
    if (p.part != DataPart::Main) {
        const double* c = cell(rowNode, colNode);
        if (!c || !comparing || p.compSlot < 0) return false;
        const bool hasCurrent = c[currentCount] > 0, hasComparison = c[comparisonCount] > 0;
        // A side without records counts as 0, so a change from nothing to 40 is 40 and from 40 to
        // nothing is -40.
        const double current = !hasCurrent ? 0 : p.summary == Summary::Count ? c[currentCount] : c[p.slot];
        const double comparison = !hasComparison ? 0 : p.summary == Summary::Count ? c[comparisonCount] : c[p.compSlot];
        switch (p.part) {
            case DataPart::Comparison:
                if (!hasComparison) return false;
                value = comparison;
                return true;
            case DataPart::Change: value = current - comparison; return true;
            case DataPart::ChangePercent:
                // Without a comparison value, or with a zero one, there is nothing to divide by,
                // so no percentage exists although the change itself does.
                if (!hasComparison || comparison == 0) return false;
                // Dividing by the absolute value keeps the sign meaning up or down: from -50 to
                // -25 gives 25 / 50 = 0.5, a rise.
                value = (current - comparison) / std::abs(comparison);
                return true;
            case DataPart::Main: break;
        }
        return false;
    }
    double own = 0;
    if (!mainValue(p, rowNode, colNode, own)) return false;
    // Own value over the value of another cell for the same position, as a fraction: 30 of 120
    // gives 0.25. An absent or zero base gives no value.
    auto share = [&](int baseRow, int baseCol) {
        double base = 0;
        if (!mainValue(p, baseRow, baseCol, base) || base == 0) return false;
        value = own / base;
        return true;
    };
    // Node 0, the total of the axis, stands as its own parent here, so on it a share of the parent
    // compares the cell with itself and gives 1.
    const int rowParent = rowNode == 0 ? 0 : axes[0].nodes[static_cast<size_t>(rowNode)].parent;
    const int colParent = colNode == 0 ? 0 : axes[1].nodes[static_cast<size_t>(colNode)].parent;
    switch (p.showAs) {
        case ShowAs::Value: value = own; return true;
        // Node 0 on an axis is its total, so (0, 0) is the grand total, (rowNode, 0) the row's
        // total and (0, colNode) the column's.
        case ShowAs::PercentOfGrandTotal: return share(0, 0);
        case ShowAs::PercentOfRowTotal: return share(rowNode, 0);
        case ShowAs::PercentOfColumnTotal: return share(0, colNode);
        case ShowAs::PercentOfParentRow: return share(rowParent, colNode);
        case ShowAs::PercentOfParentColumn: return share(rowNode, colParent);
        case ShowAs::Difference:
        case ShowAs::PercentDifference: {
            if (p.baseAxis < 0) return false;
            // The table was filled by prepareShowAs for this axis and level and has one entry for
            // each node of the axis.
            auto it = previous.find({p.baseAxis, p.baseLevel});
            if (it == previous.end()) return false;
            const int node = p.baseAxis == 0 ? rowNode : colNode;
            const int before = it->second[static_cast<size_t>(node)];
            // The first item, and a group above the base field, have no previous item and so no
            // difference at all.
            if (before < 0) return false;
            double base = 0;
            const bool hasBase = p.baseAxis == 0 ? mainValue(p, before, colNode, base) : mainValue(p, rowNode, before, base);
            if (p.showAs == ShowAs::Difference) {
                value = own - (hasBase ? base : 0);  // a previous item without records here had nothing
                return true;
            }
            // A percentage needs a real base, so here, unlike the plain difference, a previous
            // item without records gives no value.
            if (!hasBase || base == 0) return false;
            value = (own - base) / std::abs(base);
            return true;
        }
        case ShowAs::RunningTotal: {
            if (p.baseAxis < 0) return false;
            const int node = p.baseAxis == 0 ? rowNode : colNode;
            if (axes[p.baseAxis].nodes[static_cast<size_t>(node)].level < p.baseLevel) {
                value = own;  // a group above the base field: all of its items
                return true;
            }
            const uint32_t index = cellIndex(rowNode, colNode);
            // Guards against a position whose running sums were not prepared, since running is
            // then empty.
            if (index == kNone || index >= p.running.size()) return false;
            value = p.running[index];
            return true;
        }
    }
    return false;
}

// The previous item of every node of an axis for a difference along the field of one of its levels: the
// previous sibling in display order, or for a calendar field the previous year, quarter or month (across
// the years when a year field stands higher on the axis); below the level, the group of the same values
// under that item.
static std::vector<int32_t> PreviousItems(const TMemData& md, const detail::AxisData& ax,
                                          const std::vector<PivotField>& fields, int level) {
    const size_t count = ax.nodes.size();
    // -1 stands for "no previous item" and is what remains wherever the steps below find none.
    std::vector<int32_t> previous(count, -1);
    const PivotField& field = fields[static_cast<size_t>(ax.fields[static_cast<size_t>(level)])];
    Calendar calendar = field.calendar;
    // A field grouped by year or month counts as a calendar field even when its calendar is not
    // set.
    if (calendar == Calendar::None && field.dateGroup == DateGroup::Year) calendar = Calendar::Year;
    if (calendar == Calendar::None && field.dateGroup == DateGroup::Month) calendar = Calendar::Month;
    if (calendar == Calendar::None) {
        for (size_t n = 0; n < count; ++n) {
            const PivotNode& parent = ax.nodes[n];
            if (parent.level != level - 1) continue;
            // Starts at the second child: children 7, 9, 12 give 9 the previous 7 and 12 the
            // previous 9, while 7 keeps -1.
            for (int i = 1; i < parent.childCount; ++i)
                previous[static_cast<size_t>(ax.children[static_cast<size_t>(parent.firstChild + i)])] =
                    ax.children[static_cast<size_t>(parent.firstChild + i - 1)];
        }
    } else {
        // the nearest year field above a quarter or a month carries the count across the years
        int yearLevel = -1;
        if (calendar != Calendar::Year)
            for (int k = level - 1; k >= 0 && yearLevel < 0; --k) {
                const PivotField& above = fields[static_cast<size_t>(ax.fields[static_cast<size_t>(k)])];
                if (above.calendar == Calendar::Year || above.dateGroup == DateGroup::Year) yearLevel = k;
            }
        const int perYear = calendar == Calendar::Month ? 12 : calendar == Calendar::Quarter ? 4 : 1;
        // the groups around the item, the year left out: equal for items that follow one another
        std::vector<uint32_t> context(count, 0);
        detail::KeyMap contexts;
        contexts.clear(count);
        std::vector<int> years(count, -1);
        // Relies on parents standing before their children in nodes, so that the parent's context
        // and year are already known.
        for (size_t n = 1; n < count; ++n) {
            const PivotNode& node = ax.nodes[n];
            if (node.level >= level) continue;
            const uint32_t up = context[static_cast<size_t>(node.parent)];
            years[n] = years[static_cast<size_t>(node.parent)];
            if (node.level == yearLevel) {
                // The year hands on its parent's context unchanged, which is what lets December of
                // one year and January of the next meet under the same key.
                context[n] = up;
                years[n] = PeriodNumber(md, *ax.levelDomains[static_cast<size_t>(node.level)], node.value, Calendar::Year);
            } else {
                // Equal values under equal contexts get the same number: a region under 2023 and
                // the same region under 2024 share one context. The + 1 leaves 0 for "no groups
                // around".
                context[n] = contexts.insert(static_cast<uint64_t>(up) << 32 | node.value) + 1;
            }
        }
        // The place of a node on a line of consecutive periods, or -1 when it has none. With a
        // year above, December 2023 is 2023 * 12 + 11 = 24287 and January 2024 is 2024 * 12 + 0 =
        // 24288, so they differ by exactly 1.
        auto key = [&](size_t n) -> int64_t {
            const PivotNode& node = ax.nodes[n];
            const int number = PeriodNumber(md, *ax.levelDomains[static_cast<size_t>(level)], node.value, calendar);
            if (number < 0) return -1;
            int64_t period = number;
            if (calendar != Calendar::Year) {
                // A month outside 1..12 or a quarter outside 1..4 would slide into a neighbouring
                // year's range.
                if (number < 1 || number > perYear) return -1;
                period = number - 1;
                if (yearLevel >= 0) {
                    const int year = years[static_cast<size_t>(node.parent)];
                    if (year < 0) return -1;
                    period += static_cast<int64_t>(year) * perYear;
                }
            }
            return period;
        };
        detail::KeyMap periods;
        periods.clear(count);
        std::vector<int32_t> nodeOf;
        for (size_t n = 1; n < count; ++n) {
            if (ax.nodes[n].level != level) continue;
            const int64_t period = key(n);
            if (period < 0) continue;
            // The period takes the low 24 bits and the context the bits above, so the two cannot
            // mix.
            const uint64_t k = static_cast<uint64_t>(context[static_cast<size_t>(ax.nodes[n].parent)]) << 24 |
                               static_cast<uint64_t>(period);
            // An insert that returns the current size of nodeOf has made a new key, so ids and
            // nodeOf stay in step. For a repeated period the first node is kept.
            if (periods.insert(k) == nodeOf.size()) nodeOf.push_back(static_cast<int32_t>(n));
        }
        // A second pass, because the previous period may stand later on the axis, as when months
        // are shown in descending order.
        for (size_t n = 1; n < count; ++n) {
            if (ax.nodes[n].level != level) continue;
            const int64_t period = key(n);
            // Period 0 has nothing before it: without a year field above, January gets no previous
            // item.
            if (period <= 0) continue;
            const uint64_t k = static_cast<uint64_t>(context[static_cast<size_t>(ax.nodes[n].parent)]) << 24 |
                               static_cast<uint64_t>(period - 1);
            // Looks for exactly one period earlier. If February is absent, March has no previous
            // item and does not fall back on January.
            const uint32_t id = periods.find(k);
            if (id != kNone) previous[n] = nodeOf[id];
        }
    }
    // Below the level: the group with the same value under the previous item of the parent.
    detail::KeyMap children;
    children.clear(count);
    std::vector<int32_t> childOf;
    // Indexes the nodes below the level by parent and value, so that the same value can be looked
    // up under another parent.
    for (size_t n = 1; n < count; ++n) {
        if (ax.nodes[n].level <= level) continue;
        const uint64_t k = static_cast<uint64_t>(ax.nodes[n].parent) << 32 | ax.nodes[n].value;
        if (children.insert(k) == childOf.size()) childOf.push_back(static_cast<int32_t>(n));
    }
    for (size_t n = 1; n < count; ++n) {
        const PivotNode& node = ax.nodes[n];
        if (node.level <= level) continue;
        // The parent's entry is ready by now: it was set above when the parent is on the level
        // itself, or earlier in this loop when it is deeper.
        const int32_t up = previous[static_cast<size_t>(node.parent)];
        if (up < 0) continue;
        // With regions below months, North under March is led to North under February; if February
        // has no North, the entry stays -1.
        const uint32_t id = children.find(static_cast<uint64_t>(up) << 32 | node.value);
        if (id != kNone) previous[n] = childOf[id];
    }
    return previous;
}

// Everything left from an earlier run is cleared first, so this can be called again. The running
// sums are computed from cells, so a later change to cells or axes makes them out of date.
void PivotResult::Impl::prepareShowAs() {
    previous.clear();
    for (DataPosition& p : data) {
        p.running.clear();
        p.baseAxis = p.baseLevel = -1;
        if (p.part != DataPart::Main || !ShowAsNeedsField(p.showAs) || p.dataField == kUnboundField) continue;
        const int base = (*fields)[static_cast<size_t>(p.field)].showAsField;
        // Rows are searched before columns. A base field on neither axis leaves baseAxis at -1,
        // and shown then gives no value for the position.
        for (int a = 0; a < 2 && p.baseAxis < 0; ++a) {
            const auto& levels = axes[a].fields;
            const auto at = std::find(levels.begin(), levels.end(), base);
            if (at == levels.end()) continue;
            p.baseAxis = a;
            p.baseLevel = static_cast<int>(at - levels.begin());
        }
        if (p.baseAxis < 0) continue;
        if (p.showAs != ShowAs::RunningTotal) {
            auto& table = previous[{p.baseAxis, p.baseLevel}];
            // Positions with the same base axis and level share one table; it has at least the
            // root's entry once built, so empty means not built yet.
            if (table.empty()) table = PreviousItems(*md, axes[p.baseAxis], *fields, p.baseLevel);
            continue;
        }

        // A running total: the items of the base field in display order within their group, each cell the
        // sum of the cells of the same groups below and across up to its item.
        const detail::AxisData& along = axes[p.baseAxis];
        const size_t count = along.nodes.size();
        const uint64_t across = axes[1 - p.baseAxis].nodes.size();
        std::vector<uint32_t> context(count, kNone);
        detail::KeyMap contexts;
        contexts.clear(count);
        for (size_t n = 1; n < count; ++n) {
            const PivotNode& node = along.nodes[n];
            // Groups above the base field keep kNone; the walk below skips their cells and shown
            // gives them their own value.
            if (node.level < p.baseLevel) continue;
            // The items of one parent share a context, so a total of months under years starts
            // afresh each year. Below an item the value is added: North under January and North
            // under February share a context and accumulate together. Bit 62 keeps the keys by
            // parent apart from those deeper keys.
            context[n] = node.level == p.baseLevel
                             ? contexts.insert(uint64_t{1} << 62 | static_cast<uint64_t>(node.parent))
                             : contexts.insert(static_cast<uint64_t>(context[static_cast<size_t>(node.parent)]) << 32 | node.value);
        }
        // the cells that hold records, by the node of the axis along
        std::vector<uint32_t> first(count + 1, 0);
        // The cells of node n will lie in byNode from first[n] up to first[n + 1].
        std::vector<std::pair<uint32_t, uint32_t>> byNode;  // (node across, cell index)
        const uint64_t cols = axes[1].nodes.size();
        auto forCells = [&](auto&& f) {
            // Both layouts hand over the pair and the cell's position. In the dense one they are
            // equal, in the sparse one cellPairs maps the position back to the pair.
            if (dense) {
                const size_t pairs = cells.size() / stride;
                for (size_t i = 0; i < pairs; ++i)
                    if (cells[i * stride + stride - 1] > 0) f(static_cast<uint64_t>(i), static_cast<uint32_t>(i));
            } else {
                for (size_t i = 0; i < cellPairs.size(); ++i) f(cellPairs[i], static_cast<uint32_t>(i));
            }
        };
        auto nodeAlong = [&](uint64_t pair) { return static_cast<size_t>(p.baseAxis == 0 ? pair / cols : pair % cols); };
        auto nodeAcross = [&](uint64_t pair) { return static_cast<uint32_t>(p.baseAxis == 0 ? pair % cols : pair / cols); };
        // Counts go one place to the right so that summing them gives the starts: 2, 0 and 3 cells
        // make first 0, 2, 2, 5.
        forCells([&](uint64_t pair, uint32_t) { ++first[nodeAlong(pair) + 1]; });
        for (size_t n = 0; n < count; ++n) first[n + 1] += first[n];
        byNode.resize(first[count]);
        {
            // A copy to advance while filling, since the walk still needs the starts in first.
            std::vector<uint32_t> next(first.begin(), first.end() - 1);
            forCells([&](uint64_t pair, uint32_t index) { byNode[next[nodeAlong(pair)]++] = {nodeAcross(pair), index}; });
        }
        p.running.assign(dense ? cells.size() / stride : cellPairs.size(), 0.0);
        detail::KeyMap sums;
        sums.clear(byNode.size());
        std::vector<double> sum;
        // depth-first in display order: an item's earlier siblings and all below them come first
        std::vector<std::pair<int, int>> stack{{0, 0}};
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const PivotNode& n = along.nodes[static_cast<size_t>(node)];
            // next is 0 on the first visit, before any child is taken, so a node's cells are added
            // once and ahead of those of its descendants.
            if (next == 0 && n.level >= p.baseLevel) {
                for (uint32_t i = first[static_cast<size_t>(node)]; i < first[static_cast<size_t>(node) + 1]; ++i) {
                    const auto [other, index] = byNode[i];
                    const double* c = &cells[static_cast<size_t>(index) * stride];
                    // A cell with comparison records alone adds 0; it has no main value, so shown
                    // gives none for it either.
                    const double own = c[currentCount] <= 0 ? 0 : p.summary == Summary::Count ? c[currentCount] : c[p.slot];
                    // One sum for each context and node across, numbered as a pair; other is below
                    // across, so no two combinations meet.
                    const uint32_t slot = sums.insert(static_cast<uint64_t>(context[static_cast<size_t>(node)]) * across + other);
                    if (slot == sum.size()) sum.push_back(0);
                    sum[slot] += own;
                    // Stores the sum so far: 10, 5 and 7 become 10, 15 and 22. An item without a
                    // cell gets no value, but the sum carries on to the next one.
                    p.running[index] = sum[slot];
                }
            }
            if (next < n.childCount) {
                const int child = along.children[static_cast<size_t>(n.firstChild + next)];
                // Must come before emplace_back, which may move the stack's storage and leave node
                // and next dangling.
                ++next;
                stack.emplace_back(child, 0);
            } else {
                stack.pop_back();
            }
        }
    }
}

bool PivotResult::Shown(int dataPos, int rowNode, int colNode, double& value) const {
    return d->shown(dataPos, rowNode, colNode, value);
}

// How the cell is coloured. The default look is returned whenever there is no number to test; text
// matters for unbound positions alone.
CellLook PivotResult::Look(int dataPos, int rowNode, int colNode, std::string_view text) const {
    CellLook look;
    if (dataPos < 0 || static_cast<size_t>(dataPos) >= d->data.size()) return look;
    const DataPosition& p = d->data[static_cast<size_t>(dataPos)];
    if (p.part != DataPart::Main) return look;
    const PivotField& f = (*d->fields)[static_cast<size_t>(p.field)];
    // With neither a warning nor thresholds the number is not worked out at all.
    if (!f.warnNegative && f.thresholds.empty()) return look;
    double number = 0;
    if (p.dataField == kUnboundField) {
        if (!TextNumber(text, number)) return look;
    } else {
        if (!d->shown(dataPos, rowNode, colNode, number)) return look;
        // Shares are held as fractions but thresholds are compared in percent: 0.25 is tested as
        // 25.
        if (p.percent) number *= 100;
    }
    look.warning = f.warnNegative && number < 0;
    // The first threshold that passes wins, so order matters: with "< 0" before "< 10", -5 takes
    // the colour of the first. Those past kMaxThresholds are not looked at.
    for (size_t i = 0; i < f.thresholds.size() && i < kMaxThresholds; ++i)
        if (Passes(f.thresholds[i], number)) {
            look.filled = true;
            // Keeps the low 24 bits, the colour itself.
            look.fill = f.thresholds[i].rgb & 0xFFFFFFu;
            break;
        }
    return look;
}

// Unlike Shown and Look, which accept a position out of range, at() throws for one; a negative
// number becomes a huge index and throws too.
DataPart PivotResult::Part(int dataPos) const { return d->data.at(static_cast<size_t>(dataPos)).part; }

std::string PivotResult::DataCaption(int dataPos) const {
    const DataPosition& p = d->data.at(static_cast<size_t>(dataPos));
    const PivotField& f = (*d->fields)[static_cast<size_t>(p.field)];
    std::string caption = f.caption;
    switch (p.part) {
        case DataPart::Main:
            if (p.showAs != ShowAs::Value) {
                caption += ", " + ShowAsText(p.showAs);
                // The base field is named in brackets after the kind, and left out when its index
                // is not a valid field.
                if (ShowAsNeedsField(p.showAs) && f.showAsField >= 0 && static_cast<size_t>(f.showAsField) < d->fields->size())
                    caption += " (" + (*d->fields)[static_cast<size_t>(f.showAsField)].caption + ")";
            }
            break;
        case DataPart::Comparison: caption += W(", сравнение"); break;
        case DataPart::Change: caption += W(", изменение"); break;
        case DataPart::ChangePercent: caption += W(", изменение %"); break;
    }
    return caption;
}

// Comparison parts are skipped, so they do not repeat the field of their main position.
std::vector<int> PivotResult::DataAreaFields() const {
    std::vector<int> out;
    for (const DataPosition& p : d->data)
        if (p.part == DataPart::Main) out.push_back(p.field);
    return out;
}

bool PivotResult::Comparing() const { return d->comparing; }

bool PivotResult::IsComparisonRecord(size_t record) const {
    // The range is checked first, so isComparison is not asked about a record that does not exist.
    return record < d->md->RecordCount() && d->isComparison(record);
}

}  // namespace kv::olap
