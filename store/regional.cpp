/*
 * Turns calendar fields, clock readings and text into day-count values and back, and writes
 * numbers as text with a chosen decimal separator. EncodeDate and EncodeTime refuse impossible
 * fields before any arithmetic is done on them, and the text readers rely on that instead of
 * checking ranges themselves. Text is read through one Scanner whose position moves on from helper
 * to helper; the public function then checks that nothing is left. The same date text can give
 * different values on different days, because a missing or two-digit year is completed from
 * Today().
 */
#include "store/regional.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/os.h"

namespace kv {
namespace {

constexpr int64_t kUnixEpochDays = 25569;  // 01.01.1970 as a day count since 30.12.1899

// Days since 01.01.1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February belong to the year before. For 01.01.1970 this gives y 1969, era 4, yoe 369, doy
    // 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The -3 wraps as unsigned, but the sum comes out right: March is 0, February 11. (153 * n +
    // 2) / 5 is the number of days before month n, so April (1) starts after 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, through the same March-based year and 400-year eras of 146097
// days.
CivilDate civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 is 145999, which gives year 399, while 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table unchecked.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

struct Scanner {
    std::string_view s;
    size_t pos = 0;
    void blanks() {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    bool ch(char c) {
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // A run of up to 9 digits; its length goes to digits.
    bool number(int& value, int& digits) {
        value = 0;
        digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Nine digits fit a 32-bit int; a tenth fails the scan before the value could
            // overflow.
            if (digits == 9) return false;
            value = value * 10 + (s[pos] - '0');
            ++pos, ++digits;
        }
        return digits > 0;
    }
    bool atEnd() const { return pos >= s.size(); }
};

// Reads a date from the current position and leaves the scanner right behind it, so that a time
// can follow. On failure out is left as it was.
bool scanDate(Scanner& sc, TDateTime& out) {
    sc.blanks();
    int n[3], len[3], count = 0;
    if (!sc.number(n[0], len[0])) return false;
    count = 1;
    while (count < 3 && sc.ch('.')) {
        if (!sc.number(n[count], len[count])) {
            // a trailing point after the year is tolerated ("01.02.2003.")
            if (count == 3) break;
            return false;
        }
        ++count;
    }
    if (count < 2) return false;
    int day = n[0], month = n[1], year;
    // Day and month alone mean the current year, so "29.02" is a date only in a leap year.
    if (count == 2) {
        year = DecodeDate(Today()).year;
    } else {
        year = n[2];
        // The number of digits typed decides, not the value: "50" is moved into the window, "0050"
        // stays year 50.
        if (len[2] <= 2) {
            // two-digit years fall into the 50-year window around the current year
            const int current = DecodeDate(Today()).year;
            const int base = current - 50;
            // With 2024 as the current year, base is 1974: "74" gives 1974, while "73" gives 1973,
            // lies before base and becomes 2073.
            year += base / 100 * 100;
            if (year < base) year += 100;
        }
    }
    auto d = EncodeDate(year, month, day);
    if (!d) return false;
    out = *d;
    return true;
}

bool scanTime(Scanner& sc, TDateTime& out) {
    sc.blanks();
    int h, m, s = 0, ms = 0, len;
    if (!sc.number(h, len) || !sc.ch(':') || !sc.number(m, len)) return false;
    if (sc.ch(':')) {
        if (!sc.number(s, len)) return false;
        if (sc.ch('.')) {
            if (!sc.number(ms, len)) return false;
        }
    }
    // Blanks after the time are consumed here, so callers only need to test atEnd().
    sc.blanks();
    auto t = EncodeTime(h, m, s, ms);
    if (!t) return false;
    out = *t;
    return true;
}

// The local date and time of a moment in seconds since 1970 UTC, with the milliseconds given.
TDateTime localValue(int64_t seconds, int msec) {
    if (const auto t = os::ToLocalTime(seconds)) {
        const auto day = EncodeDate(t->year, t->month, t->day);
        const auto time = EncodeTime(t->hour, t->minute, t->second, msec);
        if (day && time) return *day + *time;
    }
    // a moment the system cannot convert keeps its value in UTC
    return kUnixEpochDays + (static_cast<double>(seconds) + msec / 1000.0) / 86400.0;
}

std::string twoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::optional<TDateTime> EncodeDate(int year, int month, int day) {
    // The month is tested before daysInMonth is called; the order keeps its table index in range.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return static_cast<TDateTime>(daysFromCivil(year, month, day) + kUnixEpochDays);
}

std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 ||
        msec > 999)
        return std::nullopt;
    return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

CivilDate DecodeDate(TDateTime value) {
    // Must come before the cast: converting NaN, an infinity or a huge double to int64_t is
    // undefined.
    if (!IsDateValue(value)) return {};
    return civilFromDays(static_cast<int64_t>(std::trunc(value)) - kUnixEpochDays);
}

ClockTime DecodeTime(TDateTime value) {
    if (!std::isfinite(value)) return {};
    // trunc and fabs read the time of a negative value correctly: -1.25 is 6:00 on 29.12.1899, day
    // -1 with fraction 0.25.
    double frac = std::fabs(value - std::trunc(value));
    auto ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
    // Rounding can reach a full day, as for 23:59:59.9996. The date is decoded separately and
    // would not move on, so the time stops at 23:59:59.999 instead of showing hour 24.
    if (ms >= 86400000) ms = 86399999;
    ClockTime t;
    t.hour = static_cast<int>(ms / 3600000);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.msec = static_cast<int>(ms % 1000);
    return t;
}

int DayOfWeekIso(TDateTime value) {
    // 30.12.1899 was a Saturday
    int64_t days = static_cast<int64_t>(std::floor(value));
    // The inner remainder can be negative in C++, hence the + 7 and the second % 7. Day 0 gives 5,
    // Saturday; day -6 gives -1, then 6, Sunday.
    int64_t r = ((days + 5) % 7 + 7) % 7;  // 0 = Monday
    return static_cast<int>(r) + 1;
}

std::optional<TDateTime> StrToDate(std::string_view text) {
    Scanner sc{text};
    TDateTime d;
    if (!scanDate(sc, d)) return std::nullopt;
    sc.blanks();
    if (!sc.atEnd()) return std::nullopt;
    return d;
}

std::optional<TDateTime> StrToTime(std::string_view text) {
    Scanner sc{text};
    TDateTime t;
    if (!scanTime(sc, t) || !sc.atEnd()) return std::nullopt;
    return t;
}

std::optional<TDateTime> StrToDateTime(std::string_view text) {
    Scanner sc{text};
    TDateTime d, t = 0;
    if (!scanDate(sc, d)) return std::nullopt;
    sc.blanks();
    if (!sc.atEnd()) {
        if (!scanTime(sc, t) || !sc.atEnd()) return std::nullopt;
    }
    // Before day 0 the time is subtracted, because DecodeDate truncates toward zero: 29.12.1899
    // 6:00 is -1.25, whereas -0.75 would read back as 30.12.1899.
    return d < 0 ? d - t : d + t;
}

std::string DateToStr(TDateTime value) {
    CivilDate d = DecodeDate(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d.day, d.month, d.year);
    return buf;
}

std::string TimeToStr(TDateTime value) {
    ClockTime t = DecodeTime(value);
    return std::to_string(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

std::string DateTimeToStr(TDateTime value) {
    std::string s = DateToStr(value);
    // NaN and infinities also pass this test, since their difference is NaN, and come out as
    // "30.12.1899 0:00:00".
    if (value - std::trunc(value) != 0) {
        s += ' ';
        s += TimeToStr(value);
    }
    return s;
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The system conversion works in whole seconds, so the milliseconds travel beside it and are
    // added again in localValue.
    return localValue(ms / 1000, static_cast<int>(ms % 1000));
}

TDateTime Today() { return std::trunc(Now()); }

TDateTime FromUnixSeconds(int64_t seconds_utc) { return localValue(seconds_utc, 0); }

std::string FormatFixed(long double value, int decimals, char separator) {
    // Round half away from zero on the decimal value, as the number formats of the regional settings do.
    long double scale = std::pow(10.0L, decimals);
    long double scaled = std::round(value * scale);
    // to_chars writes the same digits whatever the C locale says (the window's toolkit sets it from the
    // system's, which may make printf write a decimal comma)
    char buf[96];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, scaled / scale, std::chars_format::fixed, decimals);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
    // A small negative number can round to zero and keep its sign: -0.004 with 2 decimals gives
    // "-0.00", which becomes "0.00". "-0.05" has another digit and keeps the minus.
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        bool zero = s.find_first_not_of("-0.") == std::string::npos;
        if (zero) s.erase(0, 1);
    }
    // Done last, because the sign test above looks for a point.
    if (separator != '.') {
        auto p = s.find('.');
        if (p != std::string::npos) s[p] = separator;
    }
    return s;
}

std::string FormatFixedWidth(long double value, int width, int decimals, char separator) {
    std::string s = FormatFixed(value, decimals, separator);
    // The size is compared as int so that a negative width adds no blanks instead of turning into
    // a huge unsigned number.
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::string FloatToStrG(long double value, char separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    // Negative zero compares equal to 0 too, so it never shows a minus.
    if (value == 0) return "0";
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::string("0");
    std::string mantissa = s, exponent;
    auto e = s.find('e');
    if (e != std::string::npos) {
        mantissa = s.substr(0, e);
        // stoi drops the plus sign and the leading zeros: "1e+20" becomes "1E20" and "1e-05"
        // becomes "1E-5".
        int ex = std::stoi(s.substr(e + 1));
        exponent = 'E';
        exponent += std::to_string(ex);
    }
    // Zeros are cut only behind a point; without this test "20" would shrink to "2".
    if (mantissa.find('.') != std::string::npos) {
        while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
        if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    auto p = mantissa.find('.');
    if (p != std::string::npos) mantissa[p] = separator;
    return mantissa + exponent;
}

}  // namespace kv
