#pragma once
// DBGrid's fields on the pivot engine: the 68 fields of the catalogue in their start areas, with the
// display-text handlers that make "*Рентабельность" wired in.

#include "olap/display.h"
#include "olap/memdata.h"
#include "olap/pivot.h"

namespace kv::olap {

// Adds every catalogue field to the engine, bound to MD's fields by name, then the extra fields
// (ExtraPivotFields), and marks the comparison period's records by "Период". texts and md must outlive
// the engine's use of the handlers.
void AddCatalogueFields(PivotEngine& engine, const TMemData& md, DisplayTexts& texts);

// "Вид по умолчанию": every field the catalogue knows back to its start in one rebuild (area and position,
// visibility, date grouping, ascending order by value, no filter, every group expanded), the extra fields
// after the design's filter fields, and every field showing its plain summaries again (no kind, no
// comparison parts, every group of a first N, no thresholds). Widths stay as they are, for the window to
// fit. Fields neither knows stay after them.
void ApplyDefaultLayout(PivotEngine& engine);

// The margin text of one cell. When "СумВыручка" and "СумСебест" stand before "*Рентабельность" in the
// data area, their texts were produced just before for the same cell and the margin comes from them;
// otherwise it is computed from the cell's own revenue and cost sums.
std::string MarginCellText(const DisplayTextArgs& args, const TMemData& md, const DisplayTexts& texts);

}  // namespace kv::olap
