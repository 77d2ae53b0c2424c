// The first or last N groups of a field within each group of the level above: the tree of an axis cut
// down to the groups kept, the rest dropped or gathered in one group "Прочие" per parent, and every leaf
// of the old tree pointed at the node its records now count in.
#include <algorithm>
#include <numeric>

#include "olap/pivot_internal.h"
#include "store/text1251.h"

namespace kv::olap::detail {

const std::string& OthersText() {
    static const std::string text = W("Прочие");
    return text;
}

void ApplyTopN(AxisData& ax, const std::vector<TopN>& levels, const std::vector<const std::vector<double>*>& totals) {
    const size_t count = ax.nodes.size();
    if (count <= 1) return;
    // Which children each parent keeps, in the order they are then shown, and whether it gets "Прочие".
    std::vector<uint8_t> kept(count, 1);
    std::vector<uint8_t> others(count, 0);
    std::vector<std::vector<int>> order(count);  // of the parents whose level cuts; empty otherwise
    for (size_t n = 0; n < count; ++n) {
        const PivotNode& parent = ax.nodes[n];
        const int level = parent.level + 1;
        if (parent.childCount == 0 || level >= static_cast<int>(levels.size())) continue;
        const TopN& top = levels[static_cast<size_t>(level)];
        const std::vector<double>* total = totals[static_cast<size_t>(level)];
        if (top.count <= 0 || !total) continue;
        std::vector<int> children(ax.children.begin() + parent.firstChild,
                                  ax.children.begin() + parent.firstChild + parent.childCount);
        // ranked largest first (smallest first for the last N), equal totals in display order
        auto rank = [&](int x) { return (*total)[static_cast<size_t>(x)]; };
        std::stable_sort(children.begin(), children.end(), [&](int x, int y) {
            return top.bottom ? rank(x) < rank(y) : rank(x) > rank(y);
        });
        // the N-th group's equals stay with it: nothing that ranks the same is cut off
        size_t keep = std::min(children.size(), static_cast<size_t>(top.count));
        while (keep > 0 && keep < children.size() && rank(children[keep]) == rank(children[keep - 1])) ++keep;
        for (size_t i = keep; i < children.size(); ++i) kept[static_cast<size_t>(children[i])] = 0;
        children.resize(keep);
        order[n] = std::move(children);
        others[n] = top.others && keep < static_cast<size_t>(parent.childCount);
    }

    // The new tree, depth-first in display order, so that parents still come before their children.
    std::vector<PivotNode> nodes;
    std::vector<const std::string*> texts;
    std::vector<int32_t> newIndex(count, -1);   // of every kept node
    std::vector<int32_t> othersIndex(count, -1);  // of the parents' "Прочие"
    nodes.reserve(count);
    texts.reserve(count);
    nodes.push_back(ax.nodes[0]);
    texts.push_back(ax.texts[0]);
    newIndex[0] = 0;
    std::vector<std::pair<int, size_t>> stack{{0, 0}};  // (old node, next child to take)
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const PivotNode& old = ax.nodes[static_cast<size_t>(node)];
        const std::vector<int>* list = order[static_cast<size_t>(node)].empty() ? nullptr : &order[static_cast<size_t>(node)];
        const size_t children = list ? list->size() : static_cast<size_t>(old.childCount);
        if (next < children) {
            const int child = list ? (*list)[next] : ax.children[static_cast<size_t>(old.firstChild) + next];
            ++next;
            if (!kept[static_cast<size_t>(child)]) continue;
            PivotNode copy = ax.nodes[static_cast<size_t>(child)];
            copy.parent = newIndex[static_cast<size_t>(node)];
            newIndex[static_cast<size_t>(child)] = static_cast<int32_t>(nodes.size());
            nodes.push_back(copy);
            texts.push_back(ax.texts[static_cast<size_t>(child)]);
            stack.emplace_back(child, 0);
            continue;
        }
        if (others[static_cast<size_t>(node)]) {
            PivotNode rest;
            rest.parent = newIndex[static_cast<size_t>(node)];
            rest.level = old.level + 1;
            rest.field = ax.fields[static_cast<size_t>(rest.level)];
            rest.value = kOthersValue;
            othersIndex[static_cast<size_t>(node)] = static_cast<int32_t>(nodes.size());
            nodes.push_back(rest);
            texts.push_back(&OthersText());
        }
        stack.pop_back();
    }

    // Where the records of each old node now count: its own node, the "Прочие" of the group it was cut
    // from, or, dropped, the group itself, whose totals stay whole.
    std::vector<int32_t> target(count, 0);
    for (size_t n = 1; n < count; ++n) {
        const int parent = ax.nodes[n].parent;
        if (kept[n] && newIndex[n] >= 0)
            target[n] = newIndex[n];
        else if (newIndex[static_cast<size_t>(parent)] < 0)
            target[n] = target[static_cast<size_t>(parent)];  // below a node cut already: where that went
        else
            target[n] = othersIndex[static_cast<size_t>(parent)] >= 0 ? othersIndex[static_cast<size_t>(parent)]
                                                                    : newIndex[static_cast<size_t>(parent)];
    }
    for (uint32_t& leaf : ax.leafNode) leaf = static_cast<uint32_t>(target[leaf]);

    // Children lists in creation order, which is display order.
    for (PivotNode& node : nodes) node.childCount = 0;
    for (size_t n = 1; n < nodes.size(); ++n) ++nodes[static_cast<size_t>(nodes[n].parent)].childCount;
    int offset = 0;
    for (PivotNode& node : nodes) {
        node.firstChild = offset;
        offset += node.childCount;
        node.childCount = 0;
    }
    ax.children.assign(static_cast<size_t>(offset), 0);
    for (size_t n = 1; n < nodes.size(); ++n) {
        PivotNode& parent = nodes[static_cast<size_t>(nodes[n].parent)];
        ax.children[static_cast<size_t>(parent.firstChild + parent.childCount++)] = static_cast<int>(n);
    }
    ax.nodes = std::move(nodes);
    ax.texts = std::move(texts);
}

}  // namespace kv::olap::detail
