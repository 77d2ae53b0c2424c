// Saved views on the pivot engine: the layout taken from the engine by field names and value texts, and
// put back on top of the default layout.
#include "olap/view.h"

#include <algorithm>

#include "olap/grid_layout.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

constexpr int kMaxWidth = 4000;  // a wider field is a damaged file, not a user's choice

// A field whose dataField is no column index of the data counts as no date. The range test comes
// first, so Field is not asked for a column that is not there.
bool boundToDate(const PivotEngine& engine, int field) {
    const int data = engine.Field(field).dataField;
    if (data < 0 || data >= engine.Data().FieldCount()) return false;
    const FieldType type = engine.Data().Field(data).type;
    return type == FieldType::DateTime || type == FieldType::Date;
}

std::string quoted(std::string_view name) {
    std::string text(1, '"');
    text.append(name);
    text += '"';
    return text;
}

}  // namespace

// Walks the four areas in turn and turns the engine's field indexes into names. The order within
// each area is the order ApplyView later gives the positions out in.
PivotView CaptureView(const PivotEngine& engine) {
    PivotView view;
    for (Area area : {Area::Row, Area::Column, Area::Data, Area::Filter}) {
        for (int f : engine.AreaFields(area, false)) {
            const PivotField& field = engine.Field(f);
            ViewField out;
            out.name = field.name;
            out.area = area;
            out.visible = field.visible;
            out.dateGroup = field.dateGroup;
            out.sortOrder = field.sortOrder;
            // An index out of range leaves sortBy empty, which means sorting by value.
            if (field.sortBySummary >= 0 && field.sortBySummary < engine.FieldCount())
                out.sortBy = engine.Field(field.sortBySummary).name;
            out.width = field.width;
            out.expanded = engine.FieldExpanded(f);
            for (const GroupPath& path : engine.ToggledGroups(f)) {
                std::vector<std::pair<std::string, std::string>> steps;
                for (const GroupStep& step : path) {
                    if (step.field < 0 || step.field >= engine.FieldCount()) continue;
                    steps.emplace_back(engine.Field(step.field).name, step.text);
                }
                out.toggled.push_back(std::move(steps));
            }
            out.hidden = engine.HiddenTexts(f);
            out.showAs = field.showAs;
            // The base field is kept only for a mode that uses one, so a leftover index does not
            // get into the view.
            if (ShowAsNeedsField(field.showAs) && field.showAsField >= 0 && field.showAsField < engine.FieldCount())
                out.showAsField = engine.Field(field.showAsField).name;
            out.compareParts = field.compareParts;
            // Without a valid ranking field the limit is dropped as a whole: topCount stays 0,
            // which means no limit.
            if (field.top.count > 0 && field.top.byField >= 0 && field.top.byField < engine.FieldCount()) {
                out.topCount = field.top.count;
                out.topBottom = field.top.bottom;
                out.topBy = engine.Field(field.top.byField).name;
                out.topOthers = field.top.others;
            }
            out.thresholds = field.thresholds;
            view.fields.push_back(std::move(out));
        }
    }
    return view;
}

// Works in two passes inside one BeginUpdate and EndUpdate pair. The first gives the fields their
// places and own settings; the second sets what refers to other fields. Lines are added to leftOut
// without clearing it, and a setting that is refused does not stop the rest of its field.
void ApplyView(PivotEngine& engine, const PivotView& view, std::vector<std::string>& leftOut) {
    engine.BeginUpdate();
    ApplyDefaultLayout(engine);
    // Indexed by engine field, not by the view's order, so a second entry for the same field is
    // noticed wherever it stands.
    std::vector<uint8_t> seen(static_cast<size_t>(engine.FieldCount()), 0);
    // The pointers lead into view.fields, which stays unchanged for the whole call.
    std::vector<std::pair<int, const ViewField*>> placed;
    // Indexed by the numeric value of Area, so the four areas must be numbered 0 to 3. Two row
    // fields get positions 0 and 1; a hidden field takes up a position too.
    int next[4] = {0, 0, 0, 0};  // the next position of each area
    for (const ViewField& vf : view.fields) {
        const int f = engine.FieldIndex(vf.name);
        // Skipped before a position is handed out, so an unknown name leaves no gap between its
        // neighbours.
        if (f < 0) {
            leftOut.push_back(W("поле ") + quoted(vf.name) + W(": такого поля нет в программе"));
            continue;
        }
        if (seen[static_cast<size_t>(f)]) {
            leftOut.push_back(W("поле ") + quoted(vf.name) + W(": указано в виде второй раз"));
            continue;
        }
        seen[static_cast<size_t>(f)] = 1;
        placed.emplace_back(f, &vf);
        engine.MoveField(f, vf.area, next[static_cast<int>(vf.area)]++);
        engine.SetVisible(f, vf.visible);
        // Setting no grouping is allowed for any field; a date part needs a column of dates behind
        // it.
        if (vf.dateGroup == DateGroup::None || boundToDate(engine, f))
            engine.SetDateGroup(f, vf.dateGroup);
        else
            leftOut.push_back(W("поле ") + quoted(vf.name) + W(": группировка по дате, а поле не дата"));
        engine.SetSortOrder(f, vf.sortOrder);
        // A width of 0 means not given and keeps the default layout's width. A width of 9000 is
        // cut to 4000. The clamp needs minWidth to be no greater than kMaxWidth.
        if (vf.width > 0) engine.SetWidth(f, std::clamp(vf.width, engine.Field(f).minWidth, kMaxWidth));
        // every group is expanded after the default layout: only collapsed fields change
        if (!vf.expanded) engine.SetFieldExpanded(f, false);
        if (!vf.hidden.empty()) {
            // A filter hides value texts, and a field bound to no data column has none.
            if (engine.Field(f).dataField == kUnboundField)
                leftOut.push_back(W("поле ") + quoted(vf.name) + W(": фильтр поля без значений"));
            else
                engine.SetHiddenTexts(f, vf.hidden);
        }
        if (vf.compareParts) {
            if (engine.Field(f).dataField == kUnboundField)
                leftOut.push_back(W("поле ") + quoted(vf.name) + W(": сравнение у поля без значений"));
            else
                engine.SetCompareParts(f, vf.compareParts);
        }
        if (!vf.thresholds.empty()) engine.SetThresholds(f, vf.thresholds);
    }
    // What names other fields, once every field has its place.
    for (const auto& [f, vf] : placed) {
        // An empty name means sorting by value, which needs no call here; a name the engine does
        // not know is reported instead.
        if (!vf->sortBy.empty()) {
            const int by = engine.FieldIndex(vf->sortBy);
            if (by >= 0)
                engine.SetSortBySummary(f, by);
            else
                leftOut.push_back(W("поле ") + quoted(vf->name) + W(": сортировка по неизвестному полю ") +
                                  quoted(vf->sortBy));
        }
        if (vf->showAs != ShowAs::Value) {
            // An empty name gives -1 without a lookup. That is an error only for a mode that needs
            // a base field; the other modes pass -1 on.
            const int base = vf->showAsField.empty() ? -1 : engine.FieldIndex(vf->showAsField);
            if (engine.Field(f).dataField == kUnboundField)
                leftOut.push_back(W("поле ") + quoted(vf->name) + W(": \"Показать как\" у поля без значений"));
            else if (ShowAsNeedsField(vf->showAs) && base < 0)
                leftOut.push_back(W("поле ") + quoted(vf->name) + W(": \"Показать как\" по неизвестному полю ") +
                                  quoted(vf->showAsField));
            else
                engine.SetShowAs(f, vf->showAs, base);
        }
        if (vf->topCount > 0) {
            const int by = engine.FieldIndex(vf->topBy);
            // The groups are ranked by the values of this field, so it has to be bound to data as
            // well as known.
            if (by >= 0 && engine.Field(by).dataField != kUnboundField)
                engine.SetTopN(f, TopN{vf->topCount, vf->topBottom, by, vf->topOthers});
            else
                leftOut.push_back(W("поле ") + quoted(vf->name) + W(": первые N по неизвестному полю ") + quoted(vf->topBy));
        }
        if (vf->toggled.empty()) continue;
        // The toggled groups are the exceptions to the expanded or collapsed state that the first
        // pass gave the field.
        std::vector<GroupPath> groups;
        for (const auto& steps : vf->toggled) {
            GroupPath path;
            bool known = !steps.empty();
            for (const auto& [name, text] : steps) {
                const int step = engine.FieldIndex(name);
                if (step < 0) known = false;
                path.push_back(GroupStep{step, text});
            }
            // A path runs from the outermost level down to the group itself, so its last step must
            // belong to this field. An empty path has known false, which keeps back() from being
            // called on it.
            if (known && path.back().field == f)
                groups.push_back(std::move(path));
            else
                leftOut.push_back(W("поле ") + quoted(vf->name) + W(": группа с неизвестным полем в пути"));
        }
        // Handed over in one call, with the rejected paths already left out.
        engine.SetToggledGroups(f, groups);
    }
    // Closes the BeginUpdate above. No path returns between the two, and a new early return would
    // have to call this first.
    engine.EndUpdate();
}

}  // namespace kv::olap
