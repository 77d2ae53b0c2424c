#pragma once
// The OLAP refresh: the cost calculation, then the period's movements poured into the data set MD,
// one record per movement, with the totals line in status panel 0.

#include <array>
#include <string>

#include "calc/calculate.h"
#include "olap/memdata.h"
#include "store/host.h"
#include "store/store.h"

namespace kv::olap {

// What the fill asks of the pivot grid and its chart.
class IOlapView {
public:
    virtual ~IOlapView() = default;
    // DBGrid.Visible := true
    virtual void showGrid() = 0;
    // SourceData := sdSelected, SourceForCategories := sfcRows, ActiveDiagram := none
    virtual void resetChart() = 0;
};

// One field of MD as the window design declares it.
struct DataSetField {
    const char* name;  // "DT", "SR1", ...
    FieldType type;
    int size;          // String fields only
};

inline constexpr int kDataSetFieldCount = 60;

// The 60 fields of MD in their design order.
const std::array<DataSetField, kDataSetFieldCount>& DataSetFields();

// The field after them, "Период": "Текущий" for a record of the period of analysis, "Сравнение" for one
// of the comparison period ("Сравнить с"), which the fill loads beside it.
inline constexpr const char* kPeriodField = "PER";

// Declares the 60 fields of MD in their design order, then "PER". Does nothing when MD already has them.
void DefineDataSetFields(TMemData& MD);

// Whether MD holds records of a comparison period.
bool HasComparisonRecords(const TMemData& MD);

// OLAPRefresh: returns at once while StartupFlag is set. view may be null (console runs).
void OLAPRefresh(IHost& host, const std::string& folder, Store& store, CalcState& calc, TMemData& MD,
                 IOlapView* view);

// The part of OLAPRefresh after DBCalculate: with an empty working list it sets the default cursor and
// leaves MD as it is; otherwise it replaces the records of MD by the period's movements, shows the grid
// and writes the totals line. MD gets its fields declared when it has none. On several threads
// (ThreadCount()) the period and the check boxes are read once, when the fill begins.
//
// With a comparison (IHost::comparison) the movements of the comparison period follow as records of
// their own, "Сравнение" in "Период", once the period's are written: taken as the period's are (the same
// rows, boxes and texts), they add nothing to the totals line and change no movement. A movement of both
// periods (a period given that overlaps) gives a record in each.
void FillDataSet(IHost& host, Store& store, CalcState& calc, TMemData& MD, IOlapView* view);

// How the fill is cut up on several threads: the working list in pieces of `grain` entries, and only when it
// holds at least `minimum` of them (a shorter one is filled on the calling thread). The records, texts,
// progress texts and totals are those of the fill on one thread.
struct FillPlan {
    size_t grain = size_t{1} << 15;
    size_t minimum = size_t{1} << 16;
};
void FillDataSet(IHost& host, Store& store, CalcState& calc, TMemData& MD, IOlapView* view, const FillPlan& plan);

// The totals line of a fill (Windows-1251); elapsed is a duration in days, shown as a time of day.
std::string TotalsLine(long double revenue, long double cost, TDateTime elapsed);

}  // namespace kv::olap
