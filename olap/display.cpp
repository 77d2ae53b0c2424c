// Display texts of the data area.
#include "olap/display.h"

#include <charconv>
#include <cmath>

#include "store/regional.h"

namespace kv::olap {

// Dropping the decimal comma scales the number: "1000,00" reads as 100000. The margin is a ratio,
// so this cancels out as long as the revenue and cost texts have equally many decimals.
float DisplayTexts::ReadShownNumber(std::string_view text) {
    char kept[64];
    size_t n = 0;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '-') {
            if (n == sizeof kept) return 0;  // no sum the grid shows is this long
            kept[n++] = c;
        }
    }
    if (n == 0) return 0;
    double value = 0;
    const auto [end, ec] = std::from_chars(kept, kept + n, value);
    // a stray minus inside the digits ("12-3") makes no number
    if (ec != std::errc() || end != kept + n) return 0;
    return static_cast<float>(value);
}

std::string DisplayTexts::MarginText(float shownRevenue, float shownCost) {
    const float profit = shownRevenue - shownCost;
    if (shownRevenue <= 0) return {};
    // Revenue 100000 and cost 81050 give 189.5 tenths of a percent, cut to 189 and shown as
    // "18,9%". A loss is cut towards zero too: -189.5 becomes "-18,9%".
    const long double q = 1000.0L * profit / shownRevenue;
    return FloatToStrG(std::trunc(q) / 10, ',') + "%";
}

void DisplayTexts::DBGridSR1GetDisplayText(std::string_view text) { ShownRevenue = ReadShownNumber(text); }

void DisplayTexts::DBGridSR2GetDislayText(std::string_view text) { ShownCost = ReadShownNumber(text); }

std::string DisplayTexts::DBGridRentabGetDisplayText() const { return MarginText(ShownRevenue, ShownCost); }

// Works from its arguments alone and leaves ShownRevenue and ShownCost as they were.
std::string DisplayTexts::RentabText(long double revenueSum, long double costSum) {
    return MarginText(ReadShownNumber(FormatFixed(revenueSum, 2, ',')), ReadShownNumber(FormatFixed(costSum, 2, ',')));
}

}  // namespace kv::olap
