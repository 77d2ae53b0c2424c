/*
 * Turns the number texts of the grid into the numbers a workbook keeps, and its patterns into
 * workbook formats. The pattern lookups go through one table, and a pattern that is not in it
 * falls back to General. The two text readers work alike: they check the digits by hand, build a
 * copy with a point in place of the comma, and let from_chars do the single rounding.
 * WrittenNumber ties both sides together by choosing between the text and the value it was given.
 */
#include "olap/report_format.h"

#include <charconv>

namespace kv::olap {
namespace {

constexpr ReportFormat kGeneral{"", xls::NumberFormat::General, ""};
constexpr ReportFormat kFormats[] = {
    {"0", xls::NumberFormat::Integer, "0"},
    {"0.00", xls::NumberFormat::TwoDecimals, "0.00"},
    {"0%", xls::NumberFormat::Percent, "0%"},
    {"0.0%", xls::NumberFormat::PercentOneDecimal, "0.0%"},
    {"0.00%", xls::NumberFormat::PercentTwoDecimals, "0.00%"},
};

bool AllDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// The match is exact, so "0.000%" or "#,##0" gives kGeneral. The reference points to a constant of
// static duration and stays valid.
const ReportFormat& FindReportFormat(std::string_view pattern) {
    for (const ReportFormat& f : kFormats)
        if (f.pattern == pattern) return f;
    return kGeneral;
}

xls::NumberFormat XlsNumberFormat(std::string_view pattern) { return FindReportFormat(pattern).xls; }

std::string XlsxFormatCode(std::string_view pattern) { return std::string(FindReportFormat(pattern).xlsx); }

// A percentage text shows a hundred times the fraction, so a pattern with "%" skips the text and
// keeps value.
double WrittenNumber(std::string_view text, std::string_view pattern, double value) {
    double shown = 0;
    if (pattern.find('%') == std::string_view::npos && ReadShownNumber(text, shown)) return shown;
    return value;
}

bool ReadShownNumber(std::string_view text, double& value) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    const size_t comma = digits.find(',');
    const std::string_view whole = digits.substr(0, comma);
    const std::string_view decimals = comma == std::string_view::npos ? std::string_view() : digits.substr(comma + 1);
    // AllDigits is true for an empty text, which is why an empty whole part needs its own test.
    if (whole.empty() || !AllDigits(whole) || !AllDigits(decimals)) return false;
    if (comma != std::string_view::npos && decimals.empty()) return false;
    std::string c(text);
    // The comma stands just before the decimals: in "-12,50" the index is 6 - 2 - 1 = 3.
    if (comma != std::string_view::npos) c[c.size() - decimals.size() - 1] = '.';
    // from_chars reads the decimal exactly and rounds once, to the nearest double, as Excel reads a typed number
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), value);
    return ec == std::errc() && end == c.data() + c.size();
}

bool ReadPercentText(std::string_view text, double& fraction, std::string& pattern) {
    if (text.size() < 2 || text.back() != '%') return false;
    text.remove_suffix(1);
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    const size_t comma = text.find(',');
    const std::string_view whole = text.substr(0, comma);
    const std::string_view decimals = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (whole.empty() || (comma != std::string_view::npos && decimals.empty())) return false;
    if (!AllDigits(whole) || !AllDigits(decimals)) return false;
    // the same digits two places further left, so that "33,3%" gives the double nearest to 0.333
    std::string digits(negative ? "-" : "");
    // At least three whole digits leave one before the inserted point: "-18,9" becomes "-018",
    // then "-0.18", then "-0.189".
    digits.append(whole.size() < 3 ? 3 - whole.size() : 0, '0');
    digits += whole;
    digits.insert(digits.size() - 2, 1, '.');
    digits += decimals;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    // One zero per decimal read, so "18,9%" gives "0.0%". Both outputs are set only on the way to
    // success.
    pattern = decimals.empty() ? "0%" : "0." + std::string(decimals.size(), '0') + "%";
    return true;
}

}  // namespace kv::olap
