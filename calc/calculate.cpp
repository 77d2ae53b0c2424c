// Placeholder until the calculation is written.
#include "calc/calculate.h"

#include "store/storefiles.h"

namespace kv {

void DBCalculate(IHost& host, const std::string& folder, Store& store, CalcState& state) {
    if (host.starting()) return;
    state.work.clear();
    if (!DBLoadStage(host, folder, store)) return;
}

}  // namespace kv
