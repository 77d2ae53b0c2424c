#pragma once
// The OLAP refresh: the cost calculation, then the period's movements poured into the data set MD,
// one record per movement, with the totals line in status panel 0.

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

// Declares the 60 fields of MD in their design order.
void DefineDataSetFields(TMemData& MD);

// OLAPRefresh: returns at once while StartupFlag is set. view may be null (console runs).
void OLAPRefresh(IHost& host, const std::string& folder, Store& store, CalcState& calc, TMemData& MD,
                 IOlapView* view);

}  // namespace kv::olap
