// Placeholder until the data-set fill is written.
#include "olap/fill.h"

namespace kv::olap {

void DefineDataSetFields(TMemData&) {}
void OLAPRefresh(IHost& host, const std::string& folder, Store& store, CalcState& calc, TMemData&, IOlapView*) {
    if (host.starting()) return;
    DBCalculate(host, folder, store, calc);
}

}  // namespace kv::olap
