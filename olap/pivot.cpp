// PivotEngine: the layout of the fields, the filters and the expansion state, and the rebuild of the
// summaries in a few column-wise passes over MD's records.
#include "olap/pivot.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <unordered_set>

#include "olap/pivot_internal.h"
#include "store/error.h"
#include "store/text1251.h"

namespace kv::olap {

namespace {

using detail::Domain;
using detail::kNone;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

constexpr size_t kDirectKeys = size_t{1} << 22;   // composite keys below this use a direct table
constexpr size_t kDenseCells = size_t{1} << 22;   // doubles of a dense cell matrix at most (32 MB)

int Decimals(const std::string& pattern) {
    auto dot = pattern.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
}

}  // namespace

struct PivotEngine::Impl {
    TMemData& md;
    int mdListener = 0;
    std::vector<PivotField> fields;
    std::vector<TextSet> hidden;                   // per field: texts of the hidden values
    std::vector<uint8_t> defaultExpanded;          // per field: groups expanded unless toggled
    std::vector<std::set<std::string>> toggled;    // per field: paths of groups whose state differs
    std::map<std::pair<int, int>, std::unique_ptr<Domain>> domains;
    uint64_t domainGeneration = 0;
    std::unique_ptr<PivotResult> result;
    bool stale = true;
    int updateDepth = 0;
    bool pending = false;
    std::map<int, Listener> listeners;
    int nextListener = 1;

    // Scratch kept between rebuilds so that a rebuild allocates little.
    std::vector<uint64_t> keys;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> cellOf;
    std::vector<uint32_t> table;
    detail::KeyMap map;

    explicit Impl(TMemData& data) : md(data) {}

    PivotField& field(int index) {
        if (index < 0 || static_cast<size_t>(index) >= fields.size())
            throw RunError(W("Нет поля сводной таблицы с номером ") + std::to_string(index));
        return fields[static_cast<size_t>(index)];
    }

    int boundField(const PivotField& f) const {
        if (f.dataField == kRecIdField) return kRecIdField;
        if (f.dataField < 0 || f.dataField >= md.FieldCount()) return kUnboundField;
        return f.dataField;
    }

    Domain& domain(int fieldIndex) {
        if (domainGeneration != md.Generation()) {
            domains.clear();
            domainGeneration = md.Generation();
        }
        const PivotField& f = fields[static_cast<size_t>(fieldIndex)];
        const int bound = boundField(f);
        auto key = std::make_pair(bound, static_cast<int>(f.dateGroup));
        auto& slot = domains[key];
        if (!slot) slot = detail::BuildDomain(md, bound, f.dateGroup);
        return *slot;
    }

    std::vector<int> areaFields(Area area, bool visibleOnly) const {
        std::vector<int> out;
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].area == area && (!visibleOnly || fields[i].visible)) out.push_back(static_cast<int>(i));
        std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
            return fields[static_cast<size_t>(a)].areaIndex < fields[static_cast<size_t>(b)].areaIndex;
        });
        return out;
    }

    void renumber(Area area) {
        auto list = areaFields(area, false);
        for (size_t i = 0; i < list.size(); ++i) fields[static_cast<size_t>(list[i])].areaIndex = static_cast<int>(i);
    }

    void notify() {
        if (updateDepth > 0) {
            pending = true;
            return;
        }
        std::vector<int> ids;
        for (auto& [id, l] : listeners) ids.push_back(id);
        for (int id : ids) {
            auto it = listeners.find(id);
            if (it != listeners.end()) it->second();
        }
    }

    void changed() {
        stale = true;
        notify();
    }

    // The path of a node: field and value text of every level down to it.
    static std::string pathOf(const detail::AxisData& ax, int node) {
        std::vector<int> chain;
        for (int n = node; n > 0; n = ax.nodes[static_cast<size_t>(n)].parent) chain.push_back(n);
        std::string path;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            path += std::to_string(ax.nodes[static_cast<size_t>(*it)].field);
            path += '\x1f';
            path += ax.texts[static_cast<size_t>(*it)];
            path += '\x1e';
        }
        return path;
    }

    void applyExpansion(detail::AxisData& ax) {
        bool anyToggled = false;
        for (int f : ax.fields) anyToggled |= !toggled[static_cast<size_t>(f)].empty();
        for (size_t n = 1; n < ax.nodes.size(); ++n) {
            PivotNode& node = ax.nodes[n];
            bool expanded = defaultExpanded[static_cast<size_t>(node.field)] != 0;
            if (anyToggled && !toggled[static_cast<size_t>(node.field)].empty() &&
                toggled[static_cast<size_t>(node.field)].count(pathOf(ax, static_cast<int>(n))))
                expanded = !expanded;
            node.expanded = expanded;
        }
        ax.linesValid = false;
    }

    // The leaf (distinct tuple of the axis' field values) of every record that passes the filter.
    void computeLeaves(detail::AxisData& ax, const std::vector<Domain*>& levels, bool filtered,
                       std::vector<uint32_t>& leafFirst) {
        const size_t count = md.RecordCount();
        ax.recordLeaf.resize(count);
        leafFirst.clear();
        if (levels.empty()) {
            for (size_t r = 0; r < count; ++r) {
                bool pass = !filtered || mask[r];
                ax.recordLeaf[r] = pass ? 0 : kNone;
                if (pass && leafFirst.empty()) leafFirst.push_back(static_cast<uint32_t>(r));
            }
            return;
        }
        // Composite keys, one field at a time; when the key space would overflow, renumber densely first.
        keys.assign(count, 0);
        uint64_t space = 1;
        for (Domain* dom : levels) {
            const uint64_t card = dom->cardinality;
            if (space > (uint64_t{1} << 62) / card) {
                map.clear(1024);
                for (size_t r = 0; r < count; ++r) keys[r] = map.insert(keys[r]);
                space = std::max<uint64_t>(1, map.size());
            }
            detail::WithIds(*dom, [&](auto ids) {
                for (size_t r = 0; r < count; ++r) keys[r] = keys[r] * card + ids[r];
            });
            space *= card;
        }
        if (space <= kDirectKeys) {
            table.assign(static_cast<size_t>(space), kNone);
            for (size_t r = 0; r < count; ++r) {
                if (filtered && !mask[r]) {
                    ax.recordLeaf[r] = kNone;
                    continue;
                }
                uint32_t& id = table[static_cast<size_t>(keys[r])];
                if (id == kNone) {
                    id = static_cast<uint32_t>(leafFirst.size());
                    leafFirst.push_back(static_cast<uint32_t>(r));
                }
                ax.recordLeaf[r] = id;
            }
        } else {
            map.clear(4096);
            for (size_t r = 0; r < count; ++r) {
                if (filtered && !mask[r]) {
                    ax.recordLeaf[r] = kNone;
                    continue;
                }
                uint32_t id = map.insert(keys[r]);
                if (id == leafFirst.size()) leafFirst.push_back(static_cast<uint32_t>(r));
                ax.recordLeaf[r] = id;
            }
        }
    }

    // The tree of an axis from its leaves: leaves sorted by the fields' value order, nodes created
    // depth-first, so a parent always precedes its children.
    void buildTree(detail::AxisData& ax, const std::vector<Domain*>& levels, const std::vector<uint32_t>& leafFirst) {
        ax.nodes.assign(1, PivotNode{});
        ax.texts.assign(1, std::string());
        ax.children.clear();
        const size_t depth = levels.size();
        const size_t leaves = leafFirst.size();
        if (depth == 0) {
            ax.leafNode.assign(leaves, 0);
            return;
        }
        std::vector<uint32_t> tuple(leaves * depth);
        std::vector<uint32_t> rankTuple(leaves * depth);
        for (size_t k = 0; k < depth; ++k) {
            Domain& dom = *levels[k];
            detail::EnsureRank(md, dom);
            const bool descending = fields[static_cast<size_t>(ax.fields[k])].sortOrder == SortOrder::Descending;
            detail::WithIds(dom, [&](auto ids) {
                for (size_t l = 0; l < leaves; ++l) {
                    uint32_t id = ids[leafFirst[l]];
                    tuple[l * depth + k] = id;
                    uint32_t rank = dom.rank[id];
                    rankTuple[l * depth + k] = descending ? ~rank : rank;
                }
            });
        }
        std::vector<uint32_t> order(leaves);
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return std::lexicographical_compare(rankTuple.begin() + a * depth, rankTuple.begin() + (a + 1) * depth,
                                                rankTuple.begin() + b * depth, rankTuple.begin() + (b + 1) * depth);
        });
        ax.leafNode.assign(leaves, 0);
        std::vector<int> current(depth, 0);
        const uint32_t* previous = nullptr;
        for (uint32_t leaf : order) {
            const uint32_t* t = &tuple[leaf * depth];
            size_t from = 0;
            if (previous)
                while (from < depth && t[from] == previous[from]) ++from;
            for (size_t k = from; k < depth; ++k) {
                PivotNode node;
                node.parent = k == 0 ? 0 : current[k - 1];
                node.level = static_cast<int>(k);
                node.field = ax.fields[k];
                node.value = t[k];
                current[k] = static_cast<int>(ax.nodes.size());
                ax.nodes.push_back(node);
                ax.texts.push_back(detail::DomainText(md, *levels[k], t[k]));
            }
            ax.leafNode[leaf] = static_cast<uint32_t>(current[depth - 1]);
            previous = t;
        }
        // Children lists in creation order, which is display order.
        for (size_t n = 1; n < ax.nodes.size(); ++n) ++ax.nodes[static_cast<size_t>(ax.nodes[n].parent)].childCount;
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
        detail::AxisData& ax = res.d->axis(a);
        for (size_t k = 0; k < ax.fields.size(); ++k) {
            const PivotField& f = fields[static_cast<size_t>(ax.fields[k])];
            if (f.sortBySummary < 0) continue;
            auto pos = std::find(res.d->dataFields.begin(), res.d->dataFields.end(), f.sortBySummary);
            if (pos == res.d->dataFields.end()) continue;
            const int dataPos = static_cast<int>(pos - res.d->dataFields.begin());
            const bool descending = f.sortOrder == SortOrder::Descending;
            for (size_t n = 0; n < ax.nodes.size(); ++n) {
                const PivotNode& parent = ax.nodes[n];
                if (parent.level != static_cast<int>(k) - 1 || parent.childCount < 2) continue;
                auto begin = ax.children.begin() + parent.firstChild;
                std::stable_sort(begin, begin + parent.childCount, [&](int x, int y) {
                    double vx = a == Axis::Rows ? res.Value(dataPos, x, 0) : res.Value(dataPos, 0, x);
                    double vy = a == Axis::Rows ? res.Value(dataPos, y, 0) : res.Value(dataPos, 0, y);
                    return descending ? vx > vy : vx < vy;
                });
            }
        }
    }

    void rebuild();
};

void PivotEngine::Impl::rebuild() {
    auto res = std::make_unique<PivotResult>();
    PivotResult::Impl& R = *res->d;
    if (result) {
        // Reuse the per-record arrays of the previous result.
        for (int a = 0; a < 2; ++a) R.axes[a].recordLeaf.swap(result->d->axes[a].recordLeaf);
    }
    R.md = &md;
    R.fields = &fields;
    const size_t count = md.RecordCount();

    R.axes[0].fields = areaFields(Area::Row, true);
    R.axes[1].fields = areaFields(Area::Column, true);
    R.dataFields = areaFields(Area::Data, true);
    for (int f : R.dataFields) {
        const PivotField& field = fields[static_cast<size_t>(f)];
        detail::DataPosition p;
        p.field = f;
        p.dataField = boundField(field);
        p.summary = field.summary;
        if (p.dataField >= 0 && md.Field(p.dataField).type == FieldType::String) p.summary = Summary::Count;
        bool whole = p.summary == Summary::Count || p.dataField == kRecIdField ||
                     (p.dataField >= 0 && (md.Field(p.dataField).type == FieldType::Int16 ||
                                           md.Field(p.dataField).type == FieldType::UInt16));
        p.pattern = !field.displayFormat.empty() ? field.displayFormat : (whole ? "0" : "0.00");
        p.decimals = Decimals(p.pattern);
        R.data.push_back(p);
    }
    R.stride = R.data.size() + 1;

    // The filter: one byte per record, cleared by every field whose value is hidden.
    bool filtered = false;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (hidden[f].empty() || boundField(fields[f]) == kUnboundField) continue;
        Domain& dom = domain(static_cast<int>(f));
        std::vector<uint8_t> shown(dom.cardinality);
        for (uint32_t id = 0; id < dom.cardinality; ++id)
            shown[id] = !hidden[f].count(detail::DomainText(md, dom, id));
        if (!filtered) {
            mask.assign(count, 1);
            filtered = true;
        }
        detail::WithIds(dom, [&](auto ids) {
            for (size_t r = 0; r < count; ++r) mask[r] &= shown[ids[r]];
        });
    }

    // Leaves and trees of both axes.
    std::vector<uint32_t> leafFirst[2];
    for (int a = 0; a < 2; ++a) {
        detail::AxisData& ax = R.axes[a];
        std::vector<Domain*> levels;
        for (int f : ax.fields) levels.push_back(&domain(f));
        computeLeaves(ax, levels, filtered, leafFirst[a]);
        buildTree(ax, levels, leafFirst[a]);
    }
    const auto& rowLeaf = R.axes[0].recordLeaf;
    const auto& colLeaf = R.axes[1].recordLeaf;
    const size_t rowLeaves = leafFirst[0].size(), colLeaves = leafFirst[1].size();

    // Leaf cells: the distinct (row leaf, column leaf) pairs, numbered as met.
    cellOf.resize(count);
    std::vector<uint32_t> cellRow, cellCol;
    if (colLeaves <= 1) {
        for (size_t r = 0; r < count; ++r) cellOf[r] = rowLeaf[r];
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
            if (rl == kNone) {
                cellOf[r] = kNone;
                continue;
            }
            const uint32_t cl = colLeaf[r];
            const uint64_t pair = static_cast<uint64_t>(rl) * colLeaves + cl;
            uint32_t id;
            if (direct) {
                uint32_t& slot = table[static_cast<size_t>(pair)];
                if (slot == kNone) slot = static_cast<uint32_t>(cellRow.size());
                id = slot;
            } else {
                id = map.insert(pair);
            }
            if (id == cellRow.size()) {
                cellRow.push_back(rl);
                cellCol.push_back(cl);
            }
            cellOf[r] = id;
        }
    }

    // Sums of the leaf cells, one column-wise pass per data field, then the record counts.
    const size_t stride = R.stride;
    std::vector<double> leafSums(cellRow.size() * stride, 0.0);
    auto accumulate = [&](size_t slot, auto values) {
        for (size_t r = 0; r < count; ++r) {
            const uint32_t c = cellOf[r];
            if (c != kNone) leafSums[c * stride + slot] += static_cast<double>(values[r]);
        }
    };
    for (size_t i = 0; i < R.data.size(); ++i) {
        const detail::DataPosition& p = R.data[i];
        if (p.summary == Summary::Count || p.dataField == kUnboundField) continue;
        if (p.dataField == kRecIdField) {
            struct RecIds {
                double operator[](size_t r) const { return static_cast<double>(r + 1); }
            };
            accumulate(i, RecIds{});
        } else if (const double* col = md.Doubles(p.dataField)) {
            accumulate(i, col);
        } else if (const int16_t* c16 = md.Int16s(p.dataField)) {
            accumulate(i, c16);
        } else if (const uint16_t* cu = md.UInt16s(p.dataField)) {
            accumulate(i, cu);
        }
    }
    size_t passed = 0;
    for (size_t r = 0; r < count; ++r) {
        const uint32_t c = cellOf[r];
        if (c != kNone) {
            leafSums[c * stride + stride - 1] += 1;
            ++passed;
        }
    }
    R.filtered = passed;

    // Every leaf cell adds into the cells of all its row and column ancestors.
    const auto& rowNodes = R.axes[0].nodes;
    const auto& colNodes = R.axes[1].nodes;
    const uint64_t cols = colNodes.size();
    const uint64_t pairs = static_cast<uint64_t>(rowNodes.size()) * cols;
    R.dense = pairs * stride <= kDenseCells;
    if (R.dense) {
        R.cells.assign(static_cast<size_t>(pairs * stride), 0.0);
    } else {
        R.cells.clear();
        R.sparse.clear(cellRow.size() * 4);
    }
    for (size_t c = 0; c < cellRow.size(); ++c) {
        const double* sums = &leafSums[c * stride];
        for (int rn = static_cast<int>(R.axes[0].leafNode[cellRow[c]]); rn >= 0; rn = rowNodes[static_cast<size_t>(rn)].parent) {
            for (int cn = static_cast<int>(R.axes[1].leafNode[cellCol[c]]); cn >= 0;
                 cn = colNodes[static_cast<size_t>(cn)].parent) {
                const uint64_t pair = static_cast<uint64_t>(rn) * cols + static_cast<uint64_t>(cn);
                double* target;
                if (R.dense) {
                    target = &R.cells[static_cast<size_t>(pair * stride)];
                } else {
                    uint32_t index = R.sparse.insert(pair);
                    if (static_cast<size_t>(index) * stride == R.cells.size()) R.cells.resize(R.cells.size() + stride, 0.0);
                    target = &R.cells[static_cast<size_t>(index) * stride];
                }
                for (size_t s = 0; s < stride; ++s) target[s] += sums[s];
            }
        }
    }

    sortBySummary(*res, Axis::Rows);
    sortBySummary(*res, Axis::Columns);
    for (auto& ax : R.axes) applyExpansion(ax);
    result = std::move(res);
    stale = false;
}

PivotEngine::PivotEngine(TMemData& md) : d(std::make_unique<Impl>(md)) {
    d->mdListener = md.AddListener([this] { d->changed(); });
}

PivotEngine::~PivotEngine() { d->md.RemoveListener(d->mdListener); }

const TMemData& PivotEngine::Data() const { return d->md; }

int PivotEngine::AddField(PivotField field) {
    const Area area = field.area;
    const int wanted = field.areaIndex;
    const int index = static_cast<int>(d->fields.size());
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
    target.erase(std::remove(target.begin(), target.end(), field), target.end());
    size_t at = areaIndex < 0 ? target.size() : std::min(target.size(), static_cast<size_t>(areaIndex));
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(at), field);
    f.area = area;
    for (size_t i = 0; i < target.size(); ++i) d->fields[static_cast<size_t>(target[i])].areaIndex = static_cast<int>(i);
    if (from != area) d->renumber(from);
    d->changed();
}

void PivotEngine::SetVisible(int field, bool visible) {
    d->field(field).visible = visible;
    d->changed();
}
void PivotEngine::SetCaption(int field, std::string caption) {
    d->field(field).caption = std::move(caption);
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
void PivotEngine::SetDisplayFormat(int field, std::string pattern) {
    d->field(field).displayFormat = std::move(pattern);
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
    d->field(field).sortBySummary = dataField;
    d->changed();
}

std::vector<FieldValue> PivotEngine::Values(int field) {
    const PivotField& f = d->field(field);
    std::vector<FieldValue> out;
    Domain& dom = d->domain(field);
    detail::EnsurePresent(d->md, dom);
    detail::EnsureRank(d->md, dom);
    std::vector<uint32_t> ids;
    for (uint32_t id = 0; id < dom.cardinality; ++id)
        if (dom.present[id] || d->md.RecordCount() == 0) ids.push_back(id);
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
    d->field(field);
    Domain& dom = d->domain(field);
    if (id >= dom.cardinality) return;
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
    return !d->hidden[static_cast<size_t>(field)].empty();
}

void PivotEngine::SetExpanded(Axis axis, int node, bool expanded) {
    if (!d->result) return;
    detail::AxisData& ax = d->result->d->axis(axis);
    if (node <= 0 || static_cast<size_t>(node) >= ax.nodes.size()) return;
    PivotNode& n = ax.nodes[static_cast<size_t>(node)];
    if (n.expanded == expanded) return;
    n.expanded = expanded;
    auto& toggled = d->toggled[static_cast<size_t>(n.field)];
    std::string path = Impl::pathOf(ax, node);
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

void PivotEngine::BeginUpdate() { ++d->updateDepth; }

void PivotEngine::EndUpdate() {
    if (d->updateDepth == 0) return;
    if (--d->updateDepth == 0 && d->pending) {
        d->pending = false;
        d->notify();
    }
}

const PivotResult& PivotEngine::Result() {
    if (!d->result || (d->stale && !d->md.ControlsDisabled())) d->rebuild();
    return *d->result;
}

void PivotEngine::Rebuild() { d->rebuild(); }

int PivotEngine::AddListener(Listener listener) {
    int id = d->nextListener++;
    d->listeners.emplace(id, std::move(listener));
    return id;
}

void PivotEngine::RemoveListener(int id) { d->listeners.erase(id); }

}  // namespace kv::olap
