#pragma once
// The cost calculation over the whole stored history: preparation, additional expenses, FIFO cost.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/host.h"
#include "store/parallel.h"
#include "store/store.h"
#include "store/storefiles.h"

namespace kv {

// The fourteen resolved codes; -1 where a name could not be added (a full dictionary) and so matches
// nothing.
struct CalcCodes {
    int realizacia = -1, otchetKKM = -1, vozvratPokup = -1, postuplenie = -1, spisanie = -1,
        oprihodovanie = -1, avansOtchet = -1, vozvratPostav = -1, dopRashody = -1, vvodOstatkov = -1;
    int tovaryVPuti = -1, robot = -1, vnutri = -1, prochee = -1;
};

// The arrays that the stages keep between runs, so that a run after the first allocates nothing.
struct CalcScratch;

// State of the calculation that lives between runs and is read by the data-set fill.
struct CalcState {
    UninitializedVector<TMovement*> work;  // the working list, in CompareIDT order after a calculation
    CalcCodes codes;
    std::shared_ptr<CalcScratch> scratch;  // made by the first preparation
    LoadReport load;                        // what the load stage of the last calculation found
};

// What the FIFO stage counted.
struct FifoSummary {
    uint64_t passes = 0;  // lines of goods type "Прочее" visited by the walks
};

// DBCalculate: the load stage, then the three stages. Returns at once while StartupFlag is set.
void DBCalculate(IHost& host, const std::string& folder, Store& store, CalcState& state);

// The three stages, in the order DBCalculate runs them on a filled movement table.
// Preparation: resolves the codes, clears the calculated fields, builds the working list in table order,
// seeds the batches of goods type "Прочее" and rounds the quantities. It also takes from each movement,
// while reading it, the sort keys and the expense lines that the next two stages work on.
void CalcPreparation(IHost& host, Store& store, CalcState& state);
// Additional expenses, right after the preparation: sorts the working list by CompareDOC and spreads
// every expense line of the table over the lines of its base document.
void CalcAdditionalExpenses(IHost& host, Store& store, CalcState& state);
// FIFO cost, right after the additional expenses: sorts the working list by CompareIDT and costs every
// outgoing line from its good's batches.
FifoSummary CalcFifo(IHost& host, Store& store, CalcState& state);

}  // namespace kv
