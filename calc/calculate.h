#pragma once
// The cost calculation over the whole stored history: preparation, additional expenses, FIFO cost.

#include <cstdint>
#include <string>
#include <vector>

#include "store/host.h"
#include "store/store.h"

namespace kv {

// The fourteen resolved codes; -1 where a name could not be added (a full dictionary) and so matches
// nothing.
struct CalcCodes {
    int realizacia = -1, otchetKKM = -1, vozvratPokup = -1, postuplenie = -1, spisanie = -1,
        oprihodovanie = -1, avansOtchet = -1, vozvratPostav = -1, dopRashody = -1, vvodOstatkov = -1;
    int tovaryVPuti = -1, robot = -1, vnutri = -1, prochee = -1;
};

// State of the calculation that lives between runs and is read by the data-set fill.
struct CalcState {
    std::vector<TMovement*> work;  // the working list, in CompareIDT order after a calculation
    CalcCodes codes;
};

// DBCalculate: the load stage, then the three stages. Returns at once while StartupFlag is set.
void DBCalculate(IHost& host, const std::string& folder, Store& store, CalcState& state);

}  // namespace kv
