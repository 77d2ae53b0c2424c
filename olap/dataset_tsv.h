#pragma once
// The data set MD as tab-separated UTF-8 text, for the console option --dataset.

#include <ostream>

#include "olap/memdata.h"

namespace kv::olap {

// A header of the 60 field names in their design order, then one line per record in data-set order:
// DT as DD.MM.YYYY HH:MM:SS, DD as DD.MM.YYYY, numbers with a point and the shortest digits that read
// back the exact value, texts in UTF-8 (a tab or line break inside a text becomes a blank). Lines end
// with LF; beside a comparison period a last column "PER" with "Текущий" or "Сравнение". Throws
// std::invalid_argument when MD lacks one of the 60 fields.
void WriteDataSetTsv(std::ostream& out, const TMemData& MD);

}  // namespace kv::olap
