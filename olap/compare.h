#pragma once
// The comparison period ("Сравнить с") of the period of analysis, and its texts on a command line.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "store/host.h"

namespace kv::olap {

// The comparison period of the period start..end, both ends included:
//   YearBefore: the same days a year before (29 February becomes 28 February);
//   PreviousPeriod: whole months (the first to the last day of a month) give as many whole months right
//     before (a quarter the quarter before, a year the year before); any other period as many days right
//     before it;
//   Given: the period given.
// nullopt when there is none: no comparison, a period editor without a date, a given period without both
// dates or ending before it starts.
std::optional<std::pair<TDateTime, TDateTime>> ComparisonPeriod(std::optional<TDateTime> start,
                                                                std::optional<TDateTime> end,
                                                                const Comparison& comparison);

// "none", "year", "previous" or "DD.MM.YYYY-DD.MM.YYYY" (the period given); nullopt for anything else.
std::optional<Comparison> ParseComparison(std::string_view text);
// The same text of a comparison.
std::string ComparisonOption(const Comparison& comparison);

// The texts of the data-set field "Период" (Windows-1251): the current period's records and the
// comparison's.
std::string CurrentPeriodText();
std::string ComparisonPeriodText();

}  // namespace kv::olap
