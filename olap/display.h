#pragma once
// The display texts of the data area: the revenue and cost handlers remember the number their cell
// text shows, and "*Рентабельность" turns the two into the margin on revenue, cut to one decimal.

#include <string>
#include <string_view>

namespace kv::olap {

class DisplayTexts {
public:
    // The number read from the most recent "СумВыручка" / "СумСебест" text; 0 for a text without digits.
    float ShownRevenue = 0;
    float ShownCost = 0;

    // Revenue cell: reads the text, which stays as it is.
    void DBGridSR1GetDisplayText(std::string_view text);
    // Cost cell: reads the text, which stays as it is.
    void DBGridSR2GetDislayText(std::string_view text);
    // Margin cell: the text from the revenue and cost read last ("18,9%"; empty for no positive revenue).
    std::string DBGridRentabGetDisplayText() const;

    // The margin of a cell from its own revenue and cost sums, shown the way the grid shows them
    // ("0.00" with the decimal comma) and read back as above; for cells whose revenue and cost texts
    // were not the ones produced just before (those fields moved out of the data area or reordered).
    static std::string RentabText(long double revenueSum, long double costSum);

    // The digits and minus signs of a shown text read as a number in single precision; 0 when none
    // are left or they make no number.
    static float ReadShownNumber(std::string_view text);
    // The margin text of two shown numbers.
    static std::string MarginText(float shownRevenue, float shownCost);
};

}  // namespace kv::olap
