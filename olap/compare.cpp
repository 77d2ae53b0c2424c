// The comparison period of the period of analysis.
#include "olap/compare.h"

#include <cmath>

#include "store/text1251.h"

namespace kv::olap {
namespace {

// month must be 1 to 12, as it indexes the table unchecked. By the century rule 2000 is a leap
// year and 1900 is not.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The day a number of months away, on the same day of the month or the month's last when it is shorter.
std::optional<TDateTime> addMonths(TDateTime day, int months) {
    const CivilDate d = DecodeDate(day);
    // Counting in months lets the division do the borrow over a year: March 2024 less 3 is 24290 -
    // 3 = 24287, which gives year 2023, remainder 11, so December.
    const int index = d.year * 12 + (d.month - 1) + months;
    const int year = index / 12, month = index % 12 + 1;
    return EncodeDate(year, month, std::min(d.day, daysInMonth(year, month)));
}

}  // namespace

std::optional<std::pair<TDateTime, TDateTime>> ComparisonPeriod(std::optional<TDateTime> start,
                                                                std::optional<TDateTime> end,
                                                                const Comparison& comparison) {
    if (comparison.mode == CompareMode::None) return std::nullopt;
    if (comparison.mode == CompareMode::Given) {
        if (!comparison.from || !comparison.to || *comparison.to < *comparison.from) return std::nullopt;
        return std::make_pair(std::floor(*comparison.from), std::floor(*comparison.to));
    }
    if (!start || !end || *end < *start) return std::nullopt;
    // Times of day are cut off, so that e - s below is a whole number of days.
    const TDateTime s = std::floor(*start), e = std::floor(*end);
    if (comparison.mode == CompareMode::YearBefore) {
        // Each end moves on its own: 01.02.2025 to 28.02.2025 gives 01.02.2024 to 28.02.2024,
        // without the 29th.
        const auto from = addMonths(s, -12), to = addMonths(e, -12);
        if (!from || !to) return std::nullopt;
        return std::make_pair(*from, *to);
    }
    const CivilDate first = DecodeDate(s), last = DecodeDate(e);
    if (first.day == 1 && last.day == daysInMonth(last.year, last.month)) {
        // 01.01.2024 to 31.03.2024 is 3 - 1 + 1 = 3 months, so the result starts on 01.10.2023; s
        // - 1 is 31.12.2023, the right month end whatever its length.
        const int months = (last.year * 12 + last.month) - (first.year * 12 + first.month) + 1;
        const auto from = addMonths(s, -months);
        if (!from) return std::nullopt;
        return std::make_pair(*from, s - 1);
    }
    // Plus 1 as both ends count: the 10th to the 16th is 7 days and gives the 3rd to the 9th.
    const TDateTime length = e - s + 1;
    return std::make_pair(s - length, s - 1);
}

std::optional<Comparison> ParseComparison(std::string_view text) {
    Comparison c;
    if (text == "none") return c;
    if (text == "year") {
        c.mode = CompareMode::YearBefore;
        return c;
    }
    if (text == "previous") {
        c.mode = CompareMode::PreviousPeriod;
        return c;
    }
    // Dates are written with points, so the first dash parts the two.
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    c.mode = CompareMode::Given;
    c.from = StrToDate(text.substr(0, dash));
    c.to = StrToDate(text.substr(dash + 1));
    if (!c.from || !c.to || *c.to < *c.from) return std::nullopt;
    return c;
}

std::string ComparisonOption(const Comparison& c) {
    switch (c.mode) {
        case CompareMode::None: return "none";
        case CompareMode::YearBefore: return "year";
        case CompareMode::PreviousPeriod: return "previous";
        case CompareMode::Given: return (c.from ? DateToStr(*c.from) : "") + "-" + (c.to ? DateToStr(*c.to) : "");
    }
    return "none";
}

std::string CurrentPeriodText() { return W("Текущий"); }
// HasComparisonRecords finds records by equality with this text, and PER is declared with size 10,
// so a new wording must fit that.
std::string ComparisonPeriodText() { return W("Сравнение"); }

}  // namespace kv::olap
