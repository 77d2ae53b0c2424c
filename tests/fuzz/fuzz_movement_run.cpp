// Fuzz target: an analysis run on a movement file of any bytes: the load stage from memory, beside a small
// dictionary file, then the calculation and the fill of the data set. Slower than the load alone (the
// stages have fixed costs of their own, such as the goods sort over all 65,536 codes), it reaches the
// arithmetic of the stages on damaged numbers and dates.
#include <cstdint>
#include <cstring>
#include <string>

#include "calc/calculate.h"
#include "olap/fill.h"
#include "tests/fuzz/store_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kv;
    using namespace kv::fuzz;
    const std::string_view movements(reinterpret_cast<const char*>(data), size), names(kSmallDictionaryFile);
    QuietHost host;
    // One store, calculation and data set for every input: new ones cost more than the load itself.
    static Store store;
    static CalcState calc;
    static olap::TMemData MD;
    store.dict.ClearAll();
    const bool loaded = LoadStoreBytes(host, &movements, &names, nullptr, store);

    KV_FUZZ_CHECK(store.table.count() == size / sizeof(TMovement));
    // The dates that reach the calculation are dates.
    for (size_t i = 0; i < store.table.count(); ++i) {
        const TMovement& m = store.table[i];
        KV_FUZZ_CHECK(IsDateValue(m.DT) && IsDateValue(m.DD) && IsDateValue(m.InDate) && IsDateValue(m.BaseDate));
    }
    if (!loaded) return 0;

    // Whatever the bytes, the calculation and the fill run through without a fault.
    CalcPreparation(host, store, calc);
    CalcAdditionalExpenses(host, store, calc);
    CalcFifo(host, store, calc);
    olap::FillDataSet(host, store, calc, MD, nullptr);
    return 0;
}
