/*
 * Loads the catalogue's field specifications into a pivot engine, puts the fields back in their
 * start layout on request, and works out the text of a margin cell. Field names are resolved to
 * MD's indices once, while the fields are added, so MD must have its fields declared by then. The
 * display handlers installed there keep references to the caller's texts and md and run later,
 * cell by cell. The two sum handlers and the margin handler share the same texts object, which is
 * how a margin can reuse the sums shown just before it. The reset looks fields up in the engine by
 * name and passes over those it doesn't hold.
 */
#include "olap/grid_layout.h"

#include <string_view>

#include "olap/catalogue.h"
#include "olap/compare.h"
#include "olap/fill.h"

namespace kv::olap {
namespace {

// Used both when fields are added and when the layout is reset, so the two agree on a field's
// start grouping. The switch has no default, which lets a compiler warn about an enumerator left
// out.
DateGroup toDateGroup(DateGrouping g) {
    switch (g) {
        case DateGrouping::Year: return DateGroup::Year;
        case DateGrouping::Month: return DateGroup::Month;
        case DateGrouping::WeekOfYear: return DateGroup::WeekOfYear;
        case DateGrouping::DayOfWeek: return DateGroup::DayOfWeek;
        case DateGrouping::None: break;
    }
    return DateGroup::None;
}

Area toArea(PivotArea a) {
    switch (a) {
        case PivotArea::Data: return Area::Data;
        case PivotArea::Row: return Area::Row;
        case PivotArea::Filter: break;
    }
    return Area::Filter;
}

// Sum of an MD float field over the records of a cell.
long double sumOver(const TMemData& md, std::string_view field, const PivotResult& r, int rowNode, int colNode) {
    const int f = md.FieldIndex(field);
    // A data set without the field counts as a sum of 0, not as an error.
    if (f < 0) return 0;
    long double sum = 0;
    // TMemData::Number doesn't check the record number, and a result built before MD shrank may
    // still list higher ones. With 100 records left, number 99 is read and 100 is skipped. Records
    // of the comparison period are left out too, so the sum covers the period of analysis alone.
    const size_t records = md.RecordCount();
    for (size_t rec : r.Records(rowNode, colNode))
        if (rec < records && !r.IsComparisonRecord(rec)) sum += md.Number(f, rec);
    return sum;
}

}  // namespace

std::string MarginCellText(const DisplayTextArgs& a, const TMemData& md, const DisplayTexts& texts) {
    const PivotResult& r = a.result;
    const auto& data = r.DataFields();
    // Positions within the data area, not field indices; -1 means the measure isn't shown there.
    int revenuePos = -1, costPos = -1;
    bool plain = true;  // their texts show their sums as they are
    for (int i = 0; i < static_cast<int>(data.size()); ++i) {
        // One field can take several places in the data area; only its main part may stand for
        // revenue or cost.
        if (r.Part(i) != DataPart::Main) continue;
        const PivotField& f = r.Field(data[i]);
        if (f.name == "DBGridSR1") revenuePos = i;
        if (f.name == "DBGridSR2") costPos = i;
        if (f.name == "DBGridSR1" || f.name == "DBGridSR2") plain &= f.showAs == ShowAs::Value;
    }
    // Both sums must come strictly before the margin, or texts would still hold those of another
    // cell. With revenue at 0, cost at 1 and the margin at 2 the stored texts serve; with the
    // margin at 1 and cost at 2 the sums are taken afresh.
    if (plain && revenuePos >= 0 && costPos >= 0 && revenuePos < a.dataPos && costPos < a.dataPos)
        return texts.DBGridRentabGetDisplayText();
    // while MD is being refilled the result still describes the old records: nothing to sum yet
    if (md.ControlsDisabled() || !r.HasRecords(a.rowNode, a.colNode)) return {};
    // A measure in the data area is already summed in the result; one that isn't there is added up
    // from MD's records.
    const long double revenue = revenuePos >= 0 ? r.Value(revenuePos, a.rowNode, a.colNode)
                                                : sumOver(md, "SR1", r, a.rowNode, a.colNode);
    const long double cost =
        costPos >= 0 ? r.Value(costPos, a.rowNode, a.colNode) : sumOver(md, "SR2", r, a.rowNode, a.colNode);
    return DisplayTexts::RentabText(revenue, cost);
}

void AddCatalogueFields(PivotEngine& engine, const TMemData& md, DisplayTexts& texts) {
    engine.BeginUpdate();
    for (const PivotFieldSpec& entry : PivotFields()) {
        PivotField f;
        f.name = entry.name;
        f.caption = entry.Caption();
        const std::string_view data = entry.dataField;
        // "RecId" isn't looked up because MD derives it from the record's position (record 0 gives
        // 1), so it is bound by a marker instead.
        f.dataField = data.empty() ? kUnboundField : data == "RecId" ? kRecIdField : md.FieldIndex(data);
        f.area = toArea(entry.area);
        f.areaIndex = entry.position;
        f.dateGroup = toDateGroup(entry.grouping);
        f.summary = entry.summary == FieldSummary::Count ? Summary::Count : Summary::Sum;
        f.minWidth = entry.minWidth;
        f.visible = entry.visible;
        f.percentText = entry.display == DisplayHandler::Rentab;
        switch (entry.display) {
            case DisplayHandler::SR1:
                f.onDisplayText = [&texts](const DisplayTextArgs&, std::string& text) {
                    texts.DBGridSR1GetDisplayText(text);
                };
                break;
            case DisplayHandler::SR2:
                f.onDisplayText = [&texts](const DisplayTextArgs&, std::string& text) {
                    texts.DBGridSR2GetDislayText(text);
                };
                break;
            case DisplayHandler::Rentab:
                // Captured by reference: the handler reads MD and texts as they are when a cell is
                // drawn, not as they were when the field was added.
                f.onDisplayText = [&texts, &md](const DisplayTextArgs& args, std::string& text) {
                    text = MarginCellText(args, md, texts);
                };
                break;
            case DisplayHandler::None:
                break;
        }
        f.warnNegative = entry.display == DisplayHandler::Rentab;
        // The string_view makes this a comparison of characters; a bare == between two C strings
        // would compare addresses.
        if (std::string_view(entry.name) == "DBGridD2") f.calendar = Calendar::Quarter;
        engine.AddField(std::move(f));
    }
    for (const ExtraFieldSpec& entry : ExtraPivotFields()) {
        PivotField f;
        f.name = entry.name;
        f.caption = entry.Caption();
        f.dataField = md.FieldIndex(entry.dataField);
        if (f.dataField < 0) f.dataField = kUnboundField;  // a data set without "Период"
        f.area = Area::Filter;
        f.minWidth = entry.minWidth;
        switch (entry.kind) {
            case ExtraFieldSpec::Kind::Difference:
                f.minusField = md.FieldIndex(entry.minus);
                f.warnNegative = true;
                break;
            case ExtraFieldSpec::Kind::Abc:
                // An empty minus name gives -1 for the second index, the same value FieldIndex
                // returns for a name it doesn't find.
                f.abc = {md.FieldIndex(entry.measure), entry.minus[0] ? md.FieldIndex(entry.minus) : -1};
                break;
            case ExtraFieldSpec::Kind::Dimension:
                break;
        }
        engine.AddField(std::move(f));
    }
    if (const int period = md.FieldIndex(kPeriodField); period >= 0) engine.SetComparisonMark(period, ComparisonPeriodText());
    engine.EndUpdate();
}

void ApplyDefaultLayout(PivotEngine& engine) {
    engine.BeginUpdate();
    // the catalogue is sorted by area and position, so each field goes in right after the ones before it
    for (const PivotFieldSpec& entry : PivotFields()) {
        const int f = engine.FieldIndex(entry.name);
        // A catalogue field that was never added to this engine is skipped, and the rest are still
        // reset.
        if (f < 0) continue;
        engine.MoveField(f, toArea(entry.area), entry.position);
        engine.SetVisible(f, entry.visible);
        engine.SetDateGroup(f, toDateGroup(entry.grouping));
        engine.ClearFilter(f);
        engine.SetSortOrder(f, SortOrder::Ascending);
        engine.SetSortBySummary(f, -1);
    }
    // the extra fields after the design's filter fields, in their order
    for (const ExtraFieldSpec& entry : ExtraPivotFields()) {
        const int f = engine.FieldIndex(entry.name);
        if (f < 0) continue;
        // Position -1 names no fixed place, unlike the catalogue fields above, whose positions
        // come from their entries.
        engine.MoveField(f, Area::Filter, -1);
        engine.SetVisible(f, true);
        engine.ClearFilter(f);
        engine.SetSortOrder(f, SortOrder::Ascending);
        engine.SetSortBySummary(f, -1);
    }
    // what every field shows, as the design has it
    for (int f = 0; f < engine.FieldCount(); ++f) {
        const PivotField& field = engine.Field(f);
        // This loop goes by index, so it also reaches fields that neither list names. Each setter
        // is called only where the setting differs from the plain state.
        if (field.showAs != ShowAs::Value) engine.SetShowAs(f, ShowAs::Value);
        if (field.compareParts) engine.SetCompareParts(f, 0);
        if (field.top.count) engine.SetTopN(f, TopN{});
        if (!field.thresholds.empty()) engine.SetThresholds(f, {});
    }
    engine.ExpandAll();
    engine.EndUpdate();
}

}  // namespace kv::olap
