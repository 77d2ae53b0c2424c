#pragma once
// The analysis on a server: the sums of the published records grouped as a pivot layout needs them, asked
// in one query and put into MD as its records (each standing for the rows of its group), so that the pivot
// engine and the grid show them as they show a local fill; the totals line; the records behind a cell.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "olap/memdata.h"
#include "olap/pivot.h"
#include "server/clickhouse.h"
#include "store/regional.h"

namespace kv::server {

// What an analysis asks for, besides the grouping.
struct AnalysisQuery {
    std::vector<std::string> companies;  // Windows-1251; empty: every company published on the server
    std::optional<TDateTime> from, to;   // the period; unset: open at that end
    bool noVat = false;                  // "Без учета НДС"
    bool thousands = false;              // "Показывать в тыс.руб"
};

// A field of MD the groups are made by, and how a date field is cut.
enum class KeyForm { Value, MonthStart, YearStart };
struct GroupKey {
    std::string field;  // MD field name ("KG1", "DD", "PRD")
    KeyForm form = KeyForm::Value;
    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// What a layout asks of the server: the fields the groups are made by and the Float fields summed.
struct Grouping {
    std::vector<GroupKey> keys;
    std::vector<std::string> sums;  // MD field names; the rows of each group are always counted
};

// The grouping a layout needs: the MD fields of the visible fields in the rows and the columns, of every
// field whose filter hides a value, and of `extra` (pivot fields whose values are being listed), a date
// field cut to the month or the year when the layout looks at no finer part of it; the sums of the Float
// fields in the data area (with revenue and cost when the margin is there). In MD's field order.
Grouping LayoutGrouping(const olap::PivotEngine& engine, std::span<const int> extra = {});
// Whether the groups of `have` give every cell of a layout that needs `need`.
bool Covers(const Grouping& have, const Grouping& need);

// What the totals line adds up over the groups, as a local fill does over its movements.
struct AnalysisTotals {
    long double revenue = 0, cost = 0;
    uint64_t rows = 0;  // records of the data set in the period
};

// Asks for the groups and makes them MD's records (MD gets the fields of olap::DefineGroupedDataSetFields),
// one per group, replacing those it holds; fields outside the grouping stay empty (0), the sums are those
// of the group. Throws ServerError (MD then keeps what it held) and RunError for a company not published.
AnalysisTotals LoadGroups(ClickHouse& ch, const AnalysisQuery& query, const Grouping& grouping,
                          olap::TMemData& MD);

// The companies whose publication is in force on the server, in Russian order (Windows-1251).
std::vector<std::string> PublishedCompanies(ClickHouse& ch);

// A condition on the records behind a cell: the MD field of a pivot field, its date grouping and the value
// text the cell's path shows (Windows-1251).
struct CellCondition {
    std::string field;
    olap::DateGroup group = olap::DateGroup::None;
    std::string text;
    bool hide = false;  // the records whose value has this text are left out (a filter), not kept
};
// The conditions of a cell of an engine's result: its row and column paths and every field's filter.
std::vector<CellCondition> CellConditions(const olap::PivotEngine& engine, const olap::PivotResult& result,
                                          int rowNode, int colNode);

// The records behind a cell, at most `limit`, into `records` (the fields of DefineGroupedDataSetFields, one
// row each). Returns false when there were more than the limit (the first `limit` are kept).
bool LoadRecords(ClickHouse& ch, const AnalysisQuery& query, const std::vector<CellCondition>& conditions,
                 size_t limit, olap::TMemData& records);

}  // namespace kv::server
