#pragma once
// The data set of an analysis made on a server: MD's 60 fields, the company ("Предприятие") and the rows of
// the data set that each record stands for, since a server sends the sums of groups, not the records.

#include "olap/memdata.h"
#include "olap/pivot.h"

namespace kv::olap {

inline constexpr const char* kCompanyDataField = "PRD";    // the company's name, a text of 60 characters
inline constexpr const char* kRowCountDataField = "KVN";   // the data-set rows of the record (Float)
inline constexpr const char* kCompanyPivotField = "DBGridPRD";

// Declares the 60 fields of MD, then the company and the row count. Does nothing for a field MD has.
void DefineGroupedDataSetFields(TMemData& MD);

// Adds "Предприятие" to an engine that shows such a data set, at the head of the filter area, and has the
// engine count the rows each record stands for. Does nothing when the engine has the field already.
void AddCompanyField(PivotEngine& engine, const TMemData& MD);

}  // namespace kv::olap
