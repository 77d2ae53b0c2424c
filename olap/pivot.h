#pragma once
// The pivot engine behind DBGrid: fields laid out in the filter, row, column and data areas, value filters,
// sorting, date grouping, and the summaries of MD's records as one aggregate tree per axis with subtotals and
// a grand total. It knows nothing of widgets; the grid widget, the chart, the report and the exports read the
// PivotResult and forward the user's actions to PivotEngine.
//
// Texts (captions, value texts, cell texts) are Windows-1251, like everything in the core.
//
// Typical use:
//   PivotEngine engine(MD);                     // listens to MD: rebuilds after the outermost EnableControls
//   int sr1 = engine.AddField({.name = "DBGridSR1", .caption = W("СумВыручка"), .dataField = MD.FieldIndex("SR1"),
//                              .area = Area::Data});
//   engine.AddListener([&] { view.reset(); }); // told after every change of the result
//   const PivotResult& r = engine.Result();
//   for (const PivotLine& row : r.Lines(Axis::Rows)) ... r.CellText(row.node, col.node, dataPos)

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "olap/memdata.h"

namespace kv::olap {

class PivotEngine;
class PivotResult;

enum class Area { Filter, Row, Column, Data };
enum class Axis { Rows, Columns };
// A date field shown as its year, month of the year (1..12, "Январь".."Декабрь"), ISO 8601 week of the year
// (1..53, weeks start on Monday, week 1 holds 4 January) or day of the week (Monday first, "Понедельник"..).
enum class DateGroup { None, Year, Month, WeekOfYear, DayOfWeek };
enum class Summary { Sum, Count };
enum class SortOrder { Ascending, Descending };

// What a data field's cells show of their summary ("Показать как"). The percentages are fractions (0.25 is
// shown as "25,00%"). A cell without a base (no previous item, a base of 0) shows nothing.
enum class ShowAs {
    Value,                  // the summary itself
    PercentOfGrandTotal,    // its share of the grand total
    PercentOfRowTotal,      // its share of its row's total (the row's cell in the grand-total column)
    PercentOfColumnTotal,   // its share of its column's total
    PercentOfParentRow,     // its share of the total of the row group one level up
    PercentOfParentColumn,  // its share of the total of the column group one level up
    Difference,             // minus the cell of the previous item of the base field
    PercentDifference,      // that difference as a share of the previous item's value (taken positive)
    RunningTotal,           // the sum of the items of the base field up to this one, within their group
};
// Whether a kind needs a base field (a row or column field).
bool ShowAsNeedsField(ShowAs kind);
// Whether a kind shows percentages.
bool ShowAsPercent(ShowAs kind);
// The short name of a kind as the data caption adds it ("% итога столбца"); Windows-1251.
std::string ShowAsText(ShowAs kind);

// What a date field counts in when a difference looks for "the previous" item: a field of calendar
// periods looks for the previous year, quarter or month by the calendar (across the years when a year
// field stands above it on the same axis); any other field for the previous item in display order.
enum class Calendar { None, Year, Quarter, Month };

// The parts a data field adds beside its own for the comparison period loaded with the current one.
enum ComparePart : uint8_t {
    kCompareValue = 1,          // the comparison period's summary ("сравнение")
    kCompareChange = 2,         // current minus comparison ("изменение")
    kCompareChangePercent = 4,  // that change as a share of the comparison's value ("изменение %")
};
// What one data position of a result shows.
enum class DataPart { Main, Comparison, Change, ChangePercent };

// The first or last N groups of a row or column field within each group of the level above, ranked by a
// data field's summary; the rest dropped or put together in one group "Прочие".
struct TopN {
    int count = 0;        // N; 0: every group shown
    bool bottom = false;  // the last N (the smallest) rather than the first N (the largest)
    int byField = -1;     // pivot index of the data field that ranks them (any bound field)
    bool others = false;  // the rest shown as one group "Прочие"
    friend bool operator==(const TopN&, const TopN&) = default;
};

// A value limit of a data field: cells whose shown number passes it are filled with a colour.
enum class ThresholdOp { Less, LessOrEqual, Greater, GreaterOrEqual };
struct Threshold {
    ThresholdOp op = ThresholdOp::Less;
    double value = 0;   // in the units shown: a percentage as its number of percent (10 means 10%)
    uint32_t rgb = 0;   // the fill colour, 0xRRGGBB
    friend bool operator==(const Threshold&, const Threshold&) = default;
};
inline constexpr size_t kMaxThresholds = 3;

// How a cell looks beyond its text.
struct CellLook {
    bool warning = false;  // shown in the warning colour: a negative value of a field that warns
    bool filled = false;   // filled with fill, from the first threshold it passes
    uint32_t fill = 0;     // 0xRRGGBB
    friend bool operator==(const CellLook&, const CellLook&) = default;
};

// A dimension of ABC classes: each item of the field's MD values (goods, counterparties) is put in class
// "A", "B" or "C" by its share of the current period's total of a measure, over every record of MD.
struct AbcClasses {
    int measure = -1;  // MD Float field summed per item (SR1); -1: the field is no ABC field
    int minus = -1;    // MD Float field subtracted from it (SR2 for the profit); -1: none
    friend bool operator==(const AbcClasses&, const AbcClasses&) = default;
};
// The classes' limits in percent of the total: A while the items before make less than a, B while less than b.
struct AbcLimits {
    double a = 80, b = 95;
    friend bool operator==(const AbcLimits&, const AbcLimits&) = default;
};

// dataField value of a field bound to the hidden record number "RecId" (counted, like DBGridField1).
inline constexpr int kRecIdField = -2;
// dataField value of an unbound field: no values of its own; in the data area its text comes from onDisplayText.
inline constexpr int kUnboundField = -1;

// What a display-text handler is told about the cell whose text it may read or replace.
struct DisplayTextArgs {
    const PivotResult& result;  // the result being shown; result.Value(...) reads other data fields of the cell
    int field;                  // pivot field index of the data field being shown
    int dataPos;                // its position in the data area
    int rowNode;                // row node of the cell (0 = grand total)
    int colNode;                // column node of the cell (0 = grand total)
};
// Called for every data cell of its field, totals included; may replace text (Windows-1251).
using DisplayTextHandler = std::function<void(const DisplayTextArgs& args, std::string& text)>;

// One field of the grid (one of DBGrid's 68): a dimension in the filter, row or column area, or a fact in the
// data area. Position and area are changed through PivotEngine::MoveField so that positions stay consistent.
struct PivotField {
    std::string name;                   // component name, ASCII ("DBGridSR1")
    std::string caption;                // header text, Windows-1251 ("СумВыручка")
    int dataField = kUnboundField;      // MD field index, kRecIdField or kUnboundField
    Area area = Area::Filter;           // area the field is in
    int areaIndex = -1;                 // position within its area from 0; -1 places it last on AddField
    DateGroup dateGroup = DateGroup::None;  // grouping of a DateTime/Date field's values
    Summary summary = Summary::Sum;     // in the data area: sum of the values or count of the records
                                        // (a String field is always counted)
    bool visible = true;                // hidden fields take no part in the layout (a field list brings them back)
    int minWidth = 20;                  // the narrowest the widget may draw the field, in pixels
    int width = 0;                      // the widget's current width in pixels (0: not yet fitted); kept for it
    std::string displayFormat;          // "0.00" or "0"; empty: "0" for counts and integer fields, else "0.00"
    bool percentText = false;           // the display texts are percentages ("18,9%", "-50%"): no number to
                                        // chart, a number with a percent format in the report
    int minusField = kUnboundField;     // a Float MD field subtracted from dataField record by record
                                        // ("*Прибыль": SR1 - SR2)
    AbcClasses abc;                     // a dimension of the ABC classes of dataField's items
    Calendar calendar = Calendar::None; // what "the previous item" is (a year, quarter or month field)
    ShowAs showAs = ShowAs::Value;      // in the data area: what the cells show of the summary
    int showAsField = -1;               // the base field of a difference or a running total (pivot index)
    uint8_t compareParts = 0;           // ComparePart bits: the comparison's parts shown beside the field
    TopN top;                           // in the row or column area: only the first or last N groups
    std::vector<Threshold> thresholds;  // up to kMaxThresholds; the first one a cell passes fills it
    bool warnNegative = false;          // a negative value is shown in the warning colour
    SortOrder sortOrder = SortOrder::Ascending;  // order of the field's values in the row/column area and lists
    int sortBySummary = -1;             // pivot index of a data field: sort this field's groups by that summary
    DisplayTextHandler onDisplayText;   // OnGetDisplayText of a data field; may be empty
};

// One level of a group's path: the field of the level and the group's value text there (Windows-1251).
struct GroupStep {
    int field;
    std::string text;
    friend bool operator==(const GroupStep&, const GroupStep&) = default;
};
// A group of an axis by the values of its ancestors and its own, from the first level down.
using GroupPath = std::vector<GroupStep>;

// One distinct value of a dimension field, as listed by the filter drop-down.
struct FieldValue {
    uint32_t id;        // the value's id within the field (stable until MD's records change)
    std::string text;   // display text, Windows-1251
    bool shown;         // false when the field's filter hides it
};

// A node of an axis tree. Node 0 is the root: the grand total, level -1. The children of a node are its
// groups at the next level, in display order.
struct PivotNode {
    int parent = -1;          // parent node; -1 for the root
    int level = -1;           // 0 for the groups of the axis' first field; -1 for the root
    int field = -1;           // pivot field index of the level; -1 for the root
    uint32_t value = 0;       // value id within the field
    bool expanded = true;     // children shown; meaningless for nodes without children
    int firstChild = 0;       // index into PivotResult::Children(axis) of the first child
    int childCount = 0;       // number of children (0 at the axis' last level)
};

// One line (a row, or a column of data cells) of the flattened view of an axis.
enum class LineKind {
    Value,       // a group without shown children: the deepest level or a collapsed group
    Total,       // the subtotal of an expanded group, after its children ("<value> Итог")
    GrandTotal,  // the grand total, last ("Общий итог")
};
struct PivotLine {
    int node;       // the node whose summaries the line shows
    LineKind kind;  // how the line is labelled
};

// A snapshot of the summaries for the current layout, owned by the engine and replaced by every rebuild
// (references to it and node indices are valid until the next rebuild). Expanding and collapsing change
// it in place.
class PivotResult {
public:
    PivotResult();
    ~PivotResult();
    PivotResult(const PivotResult&) = delete;
    PivotResult& operator=(const PivotResult&) = delete;

    // Layout the result was built for.
    const std::vector<int>& Fields(Axis axis) const;  // visible pivot fields of the axis, by level
    // The pivot field of each data position: the visible data-area fields in their order, a field that
    // shows comparison parts once more for each part, right after itself.
    const std::vector<int>& DataFields() const;
    std::vector<int> DataAreaFields() const;          // the visible data-area fields, each once
    DataPart Part(int dataPos) const;                 // what a data position shows
    // The caption of a data position: the field's, with the kind shown or the part added
    // ("СумВыручка, % итога столбца", "*Прибыль, разница с пред. (Месяц)", "СумВыручка, сравнение").
    std::string DataCaption(int dataPos) const;
    const PivotField& Field(int field) const;         // a pivot field as the engine holds it now

    // Trees.
    int NodeCount(Axis axis) const;                              // nodes including the root
    const PivotNode& Node(Axis axis, int node) const;            // node by index
    std::span<const int> Children(Axis axis, int node) const;    // children of a node, in display order
    const std::string& NodeText(Axis axis, int node) const;      // the text of its value; "" for the root
    // The label the node shows: its text, "(пусто)" for an empty value (movements without a group).
    const std::string& NodeLabel(Axis axis, int node) const;
    bool IsAncestorOrSelf(Axis axis, int ancestor, int node) const;  // ancestor lies on node's path to the root

    // Flattened views: the lines of each group's members, then its Total line; the GrandTotal line last.
    const std::vector<PivotLine>& Lines(Axis axis) const;        // as shown; cached until expand/collapse
    std::vector<PivotLine> LinesExpanded(Axis axis) const;       // as if every group were expanded
    // Label of a line in the header column of level level (0-based): the node's label for Value lines at
    // their own level, "<value> Итог" for Total, "Общий итог" for GrandTotal, the ancestor's value at
    // lower levels, "" elsewhere.
    std::string LineLabel(Axis axis, const PivotLine& line, int level) const;
    // A line of totals, drawn bold: a group's Total line, or the GrandTotal line of an axis with fields (the
    // one line of an axis without fields holds the plain sums).
    bool IsTotalLine(Axis axis, const PivotLine& line) const;

    // Summaries of a cell. dataPos is a position in DataFields().
    bool HasRecords(int rowNode, int colNode) const;             // any record falls into the cell
    // The summary (sum or count) of the position's field over the cell's records of the current period (of
    // all its records when no comparison is told apart); 0 for an empty cell or an unbound field.
    double Value(int dataPos, int rowNode, int colNode) const;
    uint64_t Count(int rowNode, int colNode) const;              // records of the cell
    // The number a data position shows in a cell, as its kind and part make it (a percentage as a
    // fraction); false when the cell shows none: no records of the period shown, no base, unbound.
    bool Shown(int dataPos, int rowNode, int colNode, double& value) const;
    // The formatted shown number before any handler: pattern text with the decimal comma ("25,00%" for a
    // percentage), "" when the cell shows none.
    std::string BaseText(int dataPos, int rowNode, int colNode) const;
    // How a cell of a data position looks: its number is the shown one, or for an unbound field the
    // number its text shows (text: the cell's text as the handlers left it).
    CellLook Look(int dataPos, int rowNode, int colNode, std::string_view text) const;
    // The texts of one summary position (cell): every data field in data-area order, each handler called in
    // that order with the base text. texts receives DataFields().size() texts.
    void CellTexts(int rowNode, int colNode, std::vector<std::string>& texts) const;
    // One text of a position: runs every handler of the position in order, as CellTexts does, so that
    // the handlers see the same sequence, and returns the one asked for.
    std::string CellText(int rowNode, int colNode, int dataPos) const;
    // The display pattern of a data position: "0.00" or "0", "0.00%" for a percentage.
    const std::string& Pattern(int dataPos) const;

    // The comparison period: its records are told apart from the current period's (MD holds some, and the
    // field that tells them apart is on no axis).
    bool Comparing() const;
    // A record of the comparison period (false whenever the periods are not told apart).
    bool IsComparisonRecord(size_t record) const;

    // Drill-down: the record indices (0-based, ascending) behind a cell, filters applied.
    std::vector<size_t> Records(int rowNode, int colNode) const;

    // Record count that passed the filters.
    size_t FilteredRecordCount() const;

private:
    friend class PivotEngine;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The engine: owns the fields, the filters and the expansion state, and rebuilds the result when they or
// MD's records change. A change marks the result stale and tells the listeners (once per BeginUpdate/
// EndUpdate batch); the next Result() rebuilds. While MD's controls are disabled, Result() keeps returning
// the last result: the grid ignores MD until EnableControls.
class PivotEngine {
public:
    explicit PivotEngine(TMemData& md);  // listens to MD, which must outlive it: MD's changes mark the result stale
    ~PivotEngine();
    PivotEngine(const PivotEngine&) = delete;
    PivotEngine& operator=(const PivotEngine&) = delete;

    const TMemData& Data() const;  // the data set shown

    // Fields.
    int AddField(PivotField field);                  // returns its pivot index; areaIndex -1 appends
    int FieldCount() const;                          // all fields, hidden ones included
    const PivotField& Field(int field) const;        // a field by pivot index
    int FieldIndex(std::string_view name) const;     // pivot index by component name; -1 if none
    std::vector<int> AreaFields(Area area, bool visibleOnly = true) const;  // pivot indices by position
    void MoveField(int field, Area area, int areaIndex);  // to an area at a position (-1: last); others shift
    void SetVisible(int field, bool visible);        // hide or show a field (its position is kept)
    void SetCaption(int field, std::string caption); // header text
    void SetWidth(int field, int width);             // widget width; no rebuild
    void SetDateGroup(int field, DateGroup group);   // grouping of a date field; clears its filter
    void SetSummary(int field, Summary summary);     // sum or count
    void SetDisplayFormat(int field, std::string pattern);  // "0.00" or "0"
    void SetDisplayText(int field, DisplayTextHandler handler);  // OnGetDisplayText; no rebuild
    void SetSortOrder(int field, SortOrder order);   // ascending or descending values
    void SetSortBySummary(int field, int dataField); // sort groups by a data field's summary; -1: by value
    // What a data field's cells show; baseField (a row or column field) for a difference or running total.
    void SetShowAs(int field, ShowAs kind, int baseField = -1);
    void SetCompareParts(int field, uint8_t parts);  // ComparePart bits
    void SetTopN(int field, TopN top);               // the first or last N groups of a row or column field
    void SetThresholds(int field, std::vector<Threshold> thresholds);  // the first kMaxThresholds kept
    void SetWarnNegative(int field, bool warn);      // negative values in the warning colour; no rebuild

    // The records of the comparison period: those whose text in the String MD field mdField is text
    // (Windows-1251). Their summaries are kept apart from the current period's while no field bound to
    // mdField is on an axis; -1 tells no records apart.
    void SetComparisonMark(int mdField, std::string text);
    // The limits of the ABC classes (0 < a < b <= 100; others are refused and leave them as they are).
    bool SetAbcLimits(AbcLimits limits);
    AbcLimits GetAbcLimits() const;

    // Filters: the set of shown values per field.
    std::vector<FieldValue> Values(int field);       // the field's distinct values over all records, sorted
    void SetValueShown(int field, uint32_t id, bool shown);  // show or hide one value
    void SetShownValues(int field, std::span<const uint32_t> ids);  // exactly these values shown
    void ClearFilter(int field);                     // every value shown
    bool Filtered(int field) const;                  // some value is hidden
    // Hidden values are kept by their display text, so a filter survives a refill of MD. A field's filter
    // applies in whatever area the field is, hidden or not; unbound fields have no filter.

    // Expand and collapse (no re-aggregation; the expansion survives rebuilds by the path of value texts).
    void SetExpanded(Axis axis, int node, bool expanded);  // one group of the current result
    void SetFieldExpanded(int field, bool expanded);  // every group of a row or column field
    void ExpandAll();                                // every group of both axes
    void CollapseAll();                              // every group of both axes

    // What a saved view keeps of the filters and the expansion, by value texts (Windows-1251).
    std::vector<std::string> HiddenTexts(int field) const;  // the texts the field's filter hides, sorted
    void SetHiddenTexts(int field, std::span<const std::string> texts);  // exactly these hidden
    bool FieldExpanded(int field) const;  // the state of the field's groups unless toggled
    std::vector<GroupPath> ToggledGroups(int field) const;  // the field's groups in the other state, sorted
    void SetToggledGroups(int field, std::span<const GroupPath> groups);  // exactly these toggled

    // Records that stand for several rows of the data set each (the sums of a group, as a server gives
    // them): the MD field (Float) holding each record's number of rows, which the counts and the record
    // count add up instead of one per record; -1, the default, counts every record once.
    void SetRowCountField(int dataField);

    // Batches several changes into one rebuild.
    void BeginUpdate();
    void EndUpdate();

    // The result for the current layout; rebuilt first when something changed.
    const PivotResult& Result();
    // Rebuilds now (MD's records or the layout changed); normally called by the engine itself.
    void Rebuild();

    // Told after every change of the result (rebuild, expand, collapse). Returns an id for RemoveListener.
    using Listener = std::function<void()>;
    int AddListener(Listener listener);
    void RemoveListener(int id);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Russian alphabetical order of Windows-1251 texts, as the value lists and groups are sorted: case ignored,
// digits before Latin before Cyrillic letters, Ё right after Е; equal texts ignoring case fall back to
// byte order. Returns -1, 0 or 1.
int CompareRussian(std::string_view a, std::string_view b);

// How a group shows an empty value (the movements without a group): "(пусто)", Windows-1251.
const std::string& EmptyValueLabel();

// Display text of a grouped date value (the year, month, week or day number that DateGroup produces).
std::string DateGroupText(DateGroup group, double value);

}  // namespace kv::olap
