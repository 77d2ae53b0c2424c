// PivotResult: reading the aggregate trees, the flattened lines and the cells of one rebuild.
#include <algorithm>

#include "olap/pivot_internal.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {

// An empty result can be read before any rebuild: both axes hold a root at node 0 with a matching
// entry in texts, and cells holds one zero, which is one cell at the initial stride of 1. nodes
// and texts are indexed by the same number, so they must grow together.
PivotResult::PivotResult() : d(std::make_unique<Impl>()) {
    for (auto& axis : d->axes) {
        axis.nodes.push_back(PivotNode{});
        axis.texts.push_back(&detail::EmptyText());
    }
    d->cells.assign(1, 0);
}
// Defaulted here because Impl is a complete type at this point, which unique_ptr needs to delete
// it.
PivotResult::~PivotResult() = default;

// Lists children before their parent, so each total follows its details and the grand total comes
// last. With root children A (expanded, holding x and y) and B (a leaf), the lines are x, y, A as
// Total, B, then the root as GrandTotal.
void PivotResult::Impl::buildLines(Axis a, bool fullyExpanded, std::vector<PivotLine>& out) const {
    const detail::AxisData& ax = axis(a);
    out.clear();
    // Depth-first with an explicit stack: (node, children already emitted).
    std::vector<std::pair<int, bool>> stack;
    stack.emplace_back(0, false);
    while (!stack.empty()) {
        auto [node, done] = stack.back();
        stack.pop_back();
        const PivotNode& n = ax.nodes[static_cast<size_t>(node)];
        // The root opens whenever it has children, whatever its own flag says. A collapsed group
        // is not open, so it gets a single Value line and its subtree is skipped.
        bool open = n.childCount > 0 && (node == 0 || fullyExpanded || n.expanded);
        if (done || !open) {
            LineKind kind = node == 0 ? LineKind::GrandTotal : (open ? LineKind::Total : LineKind::Value);
            out.push_back(PivotLine{node, kind});
            continue;
        }
        // The node goes back beneath its children, marked done, so it is emitted once they are
        // finished. The children are pushed last to first because the stack reverses them.
        stack.emplace_back(node, true);
        for (int i = n.childCount - 1; i >= 0; --i)
            stack.emplace_back(ax.children[static_cast<size_t>(n.firstChild + i)], false);
    }
}

const std::vector<int>& PivotResult::Fields(Axis axis) const { return d->axis(axis).fields; }
const std::vector<int>& PivotResult::DataFields() const { return d->dataFields; }
const PivotField& PivotResult::Field(int field) const { return d->fields->at(static_cast<size_t>(field)); }

int PivotResult::NodeCount(Axis axis) const { return static_cast<int>(d->axis(axis).nodes.size()); }
const PivotNode& PivotResult::Node(Axis axis, int node) const {
    return d->axis(axis).nodes.at(static_cast<size_t>(node));
}
// The span points into the axis's children list, so it is valid only while that vector stays
// unchanged.
std::span<const int> PivotResult::Children(Axis axis, int node) const {
    const auto& ax = d->axis(axis);
    const PivotNode& n = ax.nodes.at(static_cast<size_t>(node));
    return std::span<const int>(ax.children.data() + n.firstChild, static_cast<size_t>(n.childCount));
}
const std::string& PivotResult::NodeText(Axis axis, int node) const {
    return *d->axis(axis).texts.at(static_cast<size_t>(node));
}
// The root keeps its empty text; on other nodes an empty text means an empty value and gets the
// label for it.
const std::string& PivotResult::NodeLabel(Axis axis, int node) const {
    const std::string& text = NodeText(axis, node);
    return text.empty() && node != 0 ? EmptyValueLabel() : text;
}
bool PivotResult::IsAncestorOrSelf(Axis axis, int ancestor, int node) const {
    const auto& nodes = d->axis(axis).nodes;
    if (ancestor < 0 || node < 0 || static_cast<size_t>(node) >= nodes.size()) return false;
    // The root counts as level -1, so the climb goes past all nodes of level 0 or deeper. For
    // other ancestors it stops at the ancestor's level, where only the same node matches.
    const int level = ancestor == 0 ? -1 : nodes[static_cast<size_t>(ancestor)].level;
    while (node >= 0 && nodes[static_cast<size_t>(node)].level > level) node = nodes[static_cast<size_t>(node)].parent;
    return node == ancestor;
}

// Built on first use and kept in the axis. Whatever changes a node's expanded flag must clear
// linesValid, or the old lines are returned; the next build then refills the same vector that
// callers hold by reference.
const std::vector<PivotLine>& PivotResult::Lines(Axis axis) const {
    auto& ax = d->axis(axis);
    if (!ax.linesValid) {
        d->buildLines(axis, false, ax.lines);
        ax.linesValid = true;
    }
    return ax.lines;
}

std::vector<PivotLine> PivotResult::LinesExpanded(Axis axis) const {
    std::vector<PivotLine> lines;
    d->buildLines(axis, true, lines);
    return lines;
}

// For a Value line of node Tea (level 1) under North (level 0), level 0 gives "North", level 1
// gives "Tea" and level 2 gives an empty text. On a Total line only the node's own level gets the
// suffix.
std::string PivotResult::LineLabel(Axis axis, const PivotLine& line, int level) const {
    const auto& ax = d->axis(axis);
    if (line.kind == LineKind::GrandTotal) return level == 0 ? W("Общий итог") : std::string();
    int node = line.node;
    const int own = ax.nodes[static_cast<size_t>(node)].level;
    // Without this exit the climb below would not run, and the node's own text would repeat at the
    // deeper levels.
    if (level > own) return {};
    while (ax.nodes[static_cast<size_t>(node)].level > level) node = ax.nodes[static_cast<size_t>(node)].parent;
    const std::string& text = NodeLabel(axis, node);
    if (line.kind == LineKind::Total && level == own) return text + W(" Итог");
    return text;
}

bool PivotResult::IsTotalLine(Axis axis, const PivotLine& line) const {
    if (line.kind == LineKind::Total) return true;
    // On an axis without fields the root is not a total of anything listed, so its line does not
    // count as one.
    return line.kind == LineKind::GrandTotal && !d->axis(axis).fields.empty();
}

bool PivotResult::HasRecords(int rowNode, int colNode) const { return d->cell(rowNode, colNode) != nullptr; }

// Gives 0 both for a position out of range and for a cell without current records, so a 0 alone
// does not tell these from a real zero.
double PivotResult::Value(int dataPos, int rowNode, int colNode) const {
    if (dataPos < 0 || static_cast<size_t>(dataPos) >= d->data.size()) return 0;
    double value = 0;
    return d->mainValue(d->data[static_cast<size_t>(dataPos)], rowNode, colNode, value) ? value : 0;
}

// The last slot counts all records of the cell, those of the comparison period included.
uint64_t PivotResult::Count(int rowNode, int colNode) const {
    const double* c = d->cell(rowNode, colNode);
    return c ? static_cast<uint64_t>(c[d->stride - 1]) : 0;
}

// Percentages are held as fractions: 0.256 with one decimal becomes "25,6%". The position is
// looked up only after shown has succeeded.
std::string PivotResult::BaseText(int dataPos, int rowNode, int colNode) const {
    double value = 0;
    if (!d->shown(dataPos, rowNode, colNode, value)) return {};
    const detail::DataPosition& p = d->data[static_cast<size_t>(dataPos)];
    if (p.percent) return FormatFixed(value * 100, p.decimals, ',') + "%";
    return FormatFixed(value, p.decimals, ',');
}

void PivotResult::CellTexts(int rowNode, int colNode, std::vector<std::string>& texts) const {
    texts.resize(d->data.size());
    for (size_t i = 0; i < d->data.size(); ++i) {
        const int dataPos = static_cast<int>(i);
        texts[i] = BaseText(dataPos, rowNode, colNode);
        // the handlers see the texts of the fields' own positions only, in data-area order
        if (d->data[i].part != DataPart::Main) continue;
        const int field = d->data[i].field;
        const DisplayTextHandler& handler = (*d->fields)[static_cast<size_t>(field)].onDisplayText;
        if (handler) handler(DisplayTextArgs{*this, field, dataPos, rowNode, colNode}, texts[i]);
    }
}

// Makes the texts of the whole cell, so the display handlers of its other positions run too, even
// when one text is wanted.
std::string PivotResult::CellText(int rowNode, int colNode, int dataPos) const {
    std::vector<std::string> texts;
    CellTexts(rowNode, colNode, texts);
    if (dataPos < 0 || static_cast<size_t>(dataPos) >= texts.size()) return {};
    return texts[static_cast<size_t>(dataPos)];
}

const std::string& PivotResult::Pattern(int dataPos) const { return d->data.at(static_cast<size_t>(dataPos)).pattern; }

// Returns record indexes in ascending order. The period mark is not tested, so comparison records
// that have a leaf on both axes are included.
std::vector<size_t> PivotResult::Records(int rowNode, int colNode) const {
    std::vector<size_t> out;
    if (!HasRecords(rowNode, colNode)) return out;
    // Mark the leaves of each axis that lie under the cell's node, then pick the records of marked leaves.
    std::vector<uint8_t> under[2];
    const int target[2] = {rowNode, colNode};
    const Axis axes[2] = {Axis::Rows, Axis::Columns};
    for (int a = 0; a < 2; ++a) {
        const auto& ax = d->axes[a];
        under[a].resize(ax.leafNode.size());
        // Ancestry is worked out once per leaf, which leaves two table lookups for each record in
        // the scan below.
        for (size_t l = 0; l < ax.leafNode.size(); ++l)
            under[a][l] = IsAncestorOrSelf(axes[a], target[a], static_cast<int>(ax.leafNode[l]));
    }
    const auto& rows = d->axes[0].recordLeaf;
    const auto& cols = d->axes[1].recordLeaf;
    for (size_t r = 0; r < rows.size(); ++r) {
        uint32_t rl = rows[r], cl = cols[r];
        // The kNone tests must come first: a filtered record has no leaf, and kNone as an index
        // would run past the end of under.
        if (rl != detail::kNone && cl != detail::kNone && under[0][rl] && under[1][cl]) out.push_back(r);
    }
    return out;
}

size_t PivotResult::FilteredRecordCount() const { return d->filtered; }

}  // namespace kv::olap
