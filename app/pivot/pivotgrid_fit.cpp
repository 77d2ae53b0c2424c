// The widths of the grid's fields fitted to the texts they show, so that no number is shown cut.
#include "app/pivot/pivotgrid.h"

#include <algorithm>
#include <map>

#include "app/pivot/pivotgrid_layout.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

void PivotGrid::ApplyBestFit() {
    ensureLayout();
    fitWidths(true);
    // fields not shown at present are fitted to their captions
    for (int f = 0; f < engine_->FieldCount(); ++f) {
        const olap::PivotField& field = engine_->Field(f);
        if (field.width == 0) engine_->SetWidth(f, std::max(buttonWidth(f), field.minWidth));
    }
    dirty_ = true;
    viewport()->update();
}

// The widths every text of the result needs in the font it is drawn with: the data cells (totals bold),
// the data captions, the row labels (totals bold across the levels they span) and the column labels
// within one column line. Every group is taken as expanded, so that expanding or collapsing later never
// shows a cut text. bestFit sets the widths to what the texts need (at least the minimum and the data
// header width); otherwise the widths only grow.
void PivotGrid::fitWidths(bool bestFit) {
    const olap::PivotResult& r = engine_->Result();
    const TextMeter& m = layout_->meter;
    const std::vector<int>& rowFields = r.Fields(Axis::Rows);
    const std::vector<int>& dataFields = r.DataFields();
    const std::vector<PivotLine> rows = r.LinesExpanded(Axis::Rows);
    const std::vector<PivotLine> cols = r.LinesExpanded(Axis::Columns);
    auto fit = [&](int field, int need) {
        const olap::PivotField& f = engine_->Field(field);
        const int floor = std::max(f.minWidth, f.area == Area::Data ? kDataHeaderWidth : 0);
        const int width = bestFit || f.width <= 0 ? std::max(need, floor) : std::max(need, f.width);
        if (width != f.width) engine_->SetWidth(field, width);
    };

    // Row levels: each group's label with its +/- box, the row field's button above.
    std::vector<int> rowNeed(rowFields.size(), 0);
    for (size_t level = 0; level < rowFields.size(); ++level) rowNeed[level] = buttonWidth(rowFields[level]) + 2;
    const int labelPad = 2 * kPad, boxPad = kBox + kPad;
    for (int node = 1; node < r.NodeCount(Axis::Rows); ++node) {
        const olap::PivotNode& n = r.Node(Axis::Rows, node);
        if (n.level < 0 || n.level >= static_cast<int>(rowNeed.size())) continue;
        const int need = m.width(r.NodeLabel(Axis::Rows, node), false) + labelPad + (n.childCount > 0 ? boxPad : 0);
        rowNeed[static_cast<size_t>(n.level)] = std::max(rowNeed[static_cast<size_t>(n.level)], std::min(need, kMaxLabelWidth));
    }
    // A total's label ("<value> Итог", "Общий итог") spans its own level and the deeper ones: the last of
    // them takes what is missing.
    if (!rowNeed.empty()) {
        auto spanFits = [&](int level, int need) {
            int room = 0;
            for (size_t l = static_cast<size_t>(level); l < rowNeed.size(); ++l) room += rowNeed[l];
            if (room < need) rowNeed.back() += need - room;
        };
        for (int node = 1; node < r.NodeCount(Axis::Rows); ++node) {
            const olap::PivotNode& n = r.Node(Axis::Rows, node);
            if (n.childCount == 0 || n.level < 0) continue;
            const std::string label = r.LineLabel(Axis::Rows, PivotLine{node, LineKind::Total}, n.level);
            spanFits(n.level, std::min(m.width(label, true) + labelPad, kMaxLabelWidth));
        }
        spanFits(0, m.width(r.LineLabel(Axis::Rows, PivotLine{0, LineKind::GrandTotal}, 0), true) + labelPad);
        for (size_t level = 0; level < rowFields.size(); ++level) fit(rowFields[level], rowNeed[level]);
    }
    if (dataFields.empty()) return;

    // Data positions: the caption above them and every cell's text.
    std::vector<int> dataNeed(dataFields.size(), 0);
    for (size_t p = 0; p < dataFields.size(); ++p)
        dataNeed[p] = m.width(toQt(r.DataCaption(static_cast<int>(p))), false) + 2 * kPad;
    std::vector<std::string>& texts = texts_;
    for (const PivotLine& row : rows)
        for (const PivotLine& col : cols) {
            r.CellTexts(row.node, col.node, texts);
            const bool bold = r.IsTotalLine(Axis::Rows, row) || r.IsTotalLine(Axis::Columns, col);
            for (size_t p = 0; p < dataFields.size(); ++p)
                if (!texts[p].empty()) dataNeed[p] = std::max(dataNeed[p], m.width(texts[p], bold) + 2 * kPad);
        }
    // A column line holds the labels of its groups: what they lack is shared by its data positions.
    int columnNeed = 0;
    for (int node = 1; node < r.NodeCount(Axis::Columns); ++node) {
        const olap::PivotNode& n = r.Node(Axis::Columns, node);
        columnNeed = std::max(columnNeed, m.width(r.NodeLabel(Axis::Columns, node), false) + labelPad +
                                              (n.childCount > 0 ? boxPad : 0));
        if (n.childCount > 0)
            columnNeed = std::max(columnNeed, m.width(r.LineLabel(Axis::Columns, PivotLine{node, LineKind::Total}, n.level), true) +
                                                  labelPad);
    }
    if (!r.Fields(Axis::Columns).empty())
        columnNeed = std::max(columnNeed, m.width(r.LineLabel(Axis::Columns, PivotLine{0, LineKind::GrandTotal}, 0), true) +
                                              labelPad);
    for (size_t p = 0; p < dataFields.size(); ++p) {
        const olap::PivotField& f = engine_->Field(dataFields[p]);
        const int floor = std::max(f.minWidth, kDataHeaderWidth);
        dataNeed[p] = std::max(dataNeed[p], bestFit || f.width <= 0 ? floor : f.width);
    }
    int stride = 0;
    for (int need : dataNeed) stride += need;
    for (size_t p = 0; stride < columnNeed; p = (p + 1) % dataNeed.size(), ++stride) ++dataNeed[p];
    // a field shown more than once (its comparison parts) is as wide as the widest of its positions
    std::map<int, int> fieldNeed;
    for (size_t p = 0; p < dataFields.size(); ++p) fieldNeed[dataFields[p]] = std::max(fieldNeed[dataFields[p]], dataNeed[p]);
    for (const auto& [field, need] : fieldNeed) fit(field, need);
    dirty_ = true;
}

}  // namespace kv::app
