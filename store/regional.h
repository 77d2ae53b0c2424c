#pragma once
// Russian regional settings in one place: the short date dd.MM.yyyy, the long time H:mm:ss, the decimal
// comma, and date values as day counts since 30.12.1899 with the time of day as the fraction.
// All texts are ASCII, so they read the same in Windows-1251 and UTF-8.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

using TDateTime = double;  // days since 30.12.1899; the fraction is the time of day

struct CivilDate {
    int year = 1899, month = 12, day = 30;
};
struct ClockTime {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// Whole-day value of a calendar date; nullopt for a date that does not exist.
std::optional<TDateTime> EncodeDate(int year, int month, int day);
// Fraction of a day; nullopt for hours beyond 23, minutes or seconds beyond 59.
std::optional<TDateTime> EncodeTime(int hour, int minute, int second, int msec = 0);

// The day values of 01.01.0001 and 31.12.9999, the first and the last date the encoders give.
inline constexpr TDateTime kFirstDateValue = -693593, kLastDateValue = 2958465;
// A value that is the date and time of a day from 01.01.0001 to 31.12.9999; false for anything else (a
// damaged value: no number, an infinity, a day out of that range).
inline bool IsDateValue(TDateTime value) { return value > kFirstDateValue - 1 && value < kLastDateValue + 1; }
// The calendar date and the clock time of a value; 30.12.1899 and 0:00:00 for a value that is none.
CivilDate DecodeDate(TDateTime value);
ClockTime DecodeTime(TDateTime value);
// ISO 8601 day of the week of a date value: 1 = Monday ... 7 = Sunday.
int DayOfWeekIso(TDateTime value);

// Short date text "d.m.yyyy" (one or two digit day and month, a two digit year in the 50-year window);
// blanks around the text are allowed. nullopt when it is no date.
std::optional<TDateTime> StrToDate(std::string_view text);
// Time text "H:mm[:ss[.zzz]]"; nullopt when it is no time.
std::optional<TDateTime> StrToTime(std::string_view text);
// A date, optionally followed by blanks and a time.
std::optional<TDateTime> StrToDateTime(std::string_view text);

std::string DateToStr(TDateTime value);      // "dd.MM.yyyy"
std::string TimeToStr(TDateTime value);      // "H:mm:ss"
std::string DateTimeToStr(TDateTime value);  // short date, a blank, long time; no time at exactly midnight

TDateTime Now();    // local date and time
TDateTime Today();  // local date at midnight
TDateTime FromUnixSeconds(int64_t seconds_utc);  // in local time

// Fixed-point text with the given decimals and separator, rounded half away from zero.
std::string FormatFixed(long double value, int decimals, char separator = '.');
// FormatFixed right-aligned in a field of the given width (a longer number takes the room it needs).
std::string FormatFixedWidth(long double value, int width, int decimals, char separator = '.');
// The shortest general number text with at most 15 significant digits ("18,9", "20", "1E20").
std::string FloatToStrG(long double value, char separator = ',');

// Round half to even to a whole number, in extended precision, as nearbyint does in the default rounding
// mode, without its library call: adding 2^(p-1), p the bits of the mantissa, to a size below it leaves
// the sum no bits for a fraction, so the addition rounds to the nearest whole number, ties to even, and
// taking 2^(p-1) off again is exact. From 2^(p-1) on a value is whole already; so are infinities, and
// NaN stays NaN. The result has the value's sign, a zero included.
inline long double RoundHalfEven(long double value) {
    constexpr long double kWhole = [] {
        long double v = 1;
        for (int i = 1; i < std::numeric_limits<long double>::digits; ++i) v *= 2;
        return v;
    }();
    const long double size = std::fabs(value);
    if (!(size < kWhole)) return value;
    return std::copysign((size + kWhole) - kWhole, value);
}
// Round half to even to the nearest thousandth, in extended precision.
inline long double RoundThousandth(long double value) { return RoundHalfEven(value * 1000.0L) / 1000.0L; }

}  // namespace kv
