#pragma once
// The pivot grid's field catalogue: the 68 dimensions and facts of DBGrid with their captions, data
// fields, start areas and positions, date groupings and widths, and the grid's options. Plain data: the
// pivot engine maps it onto its own fields.

#include <array>
#include <string>
#include <string_view>

namespace kv::olap {

enum class PivotArea { Data, Row, Filter };
enum class DateGrouping { None, Year, Month, WeekOfYear, DayOfWeek };
enum class FieldSummary { Sum, Count };
// Which display-text handler of DisplayTexts serves the field's data cells.
enum class DisplayHandler { None, SR1, SR2, Rentab };

struct PivotFieldSpec {
    const char* name;         // component name, "DBGridSR1"
    const char* captionUtf8;  // caption as written in the source; Caption() gives it in Windows-1251
    const char* dataField;    // MD field ("SR1"), "RecId" for the record count, "" for an unbound field
    PivotArea area;
    int position;             // within the area, from 0
    DateGrouping grouping;
    FieldSummary summary;
    int minWidth;
    bool visible;
    DisplayHandler display;

    std::string Caption() const;  // Windows-1251
    bool bound() const { return dataField[0] != '\0'; }
};

inline constexpr int kPivotFieldCount = 68;

// All fields, sorted by area (data, row, filter) and position: the order on screen.
const std::array<PivotFieldSpec, kPivotFieldCount>& PivotFields();
// A field by its component name; nullptr when there is none.
const PivotFieldSpec* FindPivotField(std::string_view name);

// The fields beyond the design's 68 that answer an analyst's questions, in the filter area after them in
// this order: the profit (revenue minus cost, "*Прибыль"), the period of a record when a comparison period
// is loaded ("Период"), and the ABC classes of the goods and of the counterparties by revenue and by profit.
struct ExtraFieldSpec {
    enum class Kind { Difference, Dimension, Abc };
    const char* name;         // component name, "DBGridABCT"
    const char* captionUtf8;
    Kind kind;
    const char* dataField;    // MD field: the minuend, the dimension, or the items classed
    const char* measure;      // Abc: the MD field summed per item ("SR1")
    const char* minus;        // Difference, Abc: the MD field subtracted ("SR2"); "" for none
    int minWidth;

    std::string Caption() const;  // Windows-1251
};
inline constexpr int kExtraFieldCount = 6;
const std::array<ExtraFieldSpec, kExtraFieldCount>& ExtraPivotFields();
// An extra field by its component name; nullptr when there is none.
const ExtraFieldSpec* FindExtraField(std::string_view name);

struct PivotGridOptions {
    const char* dataSource = "DSource";
    bool allowEditing = false;          // the data source allows no editing
    bool fieldGroups = false;
    bool nativeStyle = false;           // drawn with the skin
    int dataFieldHeaderWidth = 80;
    bool multiSelect = true;            // several cells may be selected at once (the chart draws them)
    int filterDropDownRows = 20;        // values listed at a time by a field's filter drop-down
    bool visibleAtStart = false;        // the first fill shows the grid
};

inline constexpr PivotGridOptions kPivotGridOptions{};

}  // namespace kv::olap
