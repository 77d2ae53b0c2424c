#pragma once
// The store in memory: the movement table and the dictionaries that its codes point into. An import
// builds a new Store aside and swaps it in only when it succeeded.

#include <memory>

#include "store/dict.h"
#include "store/movement.h"

namespace kv {

struct Store {
    Dictionaries dict;
    MovementTable table;
};

}  // namespace kv
