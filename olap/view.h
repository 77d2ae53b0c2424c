#pragma once
// A saved view of DBGrid: everything the user arranged in the pivot grid, kept by the fields' component
// names and the values' texts so that it outlives a refill of MD and a new start of the program. The
// layout part (areas and order, visibility, date groupings, sorting, filters, opened and closed groups,
// widths) is taken from and applied to the pivot engine here; the parts of the window (the filter header
// area, the chart) are carried along for the window to apply.
//
// Typical use:
//   PivotView view = CaptureView(engine);         // the window adds filterFieldsShown and the chart
//   std::vector<std::string> leftOut;
//   ApplyView(engine, view, leftOut);             // the catalogue's layout, then the view on top of it
//
// Texts (value texts, the leftOut lines) are Windows-1251.

#include <string>
#include <utility>
#include <vector>

#include "olap/pivot.h"

namespace kv::olap {

// The chart's diagram as a view keeps it; First lets the chart take its first available diagram.
enum class ViewDiagram { First, Column, Bar, Line, Area, Pie };

// One field of a view. A default-constructed field is what a view file means by an attribute it omits.
struct ViewField {
    std::string name;          // component name, "DBGridKG1"
    Area area = Area::Filter;  // area; the order of the fields in the view is their order there
    bool visible = true;
    DateGroup dateGroup = DateGroup::None;  // of a field bound to a date
    SortOrder sortOrder = SortOrder::Ascending;
    std::string sortBy;    // the data field whose summary orders the groups; "" by value
    int width = 0;         // pixels in the window; 0: not given
    bool expanded = true;  // the state of the field's groups unless toggled
    // Groups of the field in the other state: each the (field name, value text) of every level down to it.
    std::vector<std::vector<std::pair<std::string, std::string>>> toggled;
    std::vector<std::string> hidden;  // value texts the field's filter hides
    // What a data field's cells show ("Показать как"), with the base field's name for a difference or a
    // running total, and the comparison's parts beside it (ComparePart bits).
    ShowAs showAs = ShowAs::Value;
    std::string showAsField;
    uint8_t compareParts = 0;
    // A row or column field's first or last N groups, ranked by the data field named.
    int topCount = 0;
    bool topBottom = false;
    std::string topBy;
    bool topOthers = false;
    std::vector<Threshold> thresholds;  // a data field's limits with their colours

    friend bool operator==(const ViewField&, const ViewField&) = default;
};

struct PivotView {
    std::vector<ViewField> fields;  // by area, each area's fields in their order on screen
    bool filterFieldsShown = true;  // the filter header area of the grid
    bool chartShown = false;        // the chart under the grid
    ViewDiagram diagram = ViewDiagram::First;
    int chartHeight = 0;  // pixels of the chart area; 0: the design height

    friend bool operator==(const PivotView&, const PivotView&) = default;
};

// The engine's layout as a view (the window's parts keep their defaults): every field, hidden ones too.
PivotView CaptureView(const PivotEngine& engine);

// The default layout (ApplyDefaultLayout of grid_layout.h), then the view on top of it in one rebuild: the
// view's fields first in each area in the view's order, the fields it does not name after them as the default
// layout has them. What the engine cannot take (a field it does not know or named twice, a date grouping of a
// field that is no date, a sort by a field that is not there) is left out and described in leftOut, one line
// each.
void ApplyView(PivotEngine& engine, const PivotView& view, std::vector<std::string>& leftOut);

}  // namespace kv::olap
