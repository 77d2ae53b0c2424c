#pragma once
// The movement table as a tab-separated text, for the console's --movements option: a header of the 69
// named fields of TMovement in record order, then one line per record in table order; UTF-8, LF.

#include <ostream>

#include "store/store.h"

namespace kv {

// Codes as decimal numbers, dates as DD.MM.YYYY HH:MM:SS, numbers with a point and the shortest digits
// that read back the exact value, texts converted to UTF-8.
void WriteMovementsTsv(std::ostream& out, const Store& store);

}  // namespace kv
