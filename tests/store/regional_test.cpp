#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "store/regional.h"
#include "store/text1251.h"

namespace kv {
namespace {

TEST(Regional, DayCountsSince1899) {
    struct Case {
        int y, m, d;
        double value;
    } cases[] = {{1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 1, 1, 36526}, {2024, 2, 29, 45351}, {1899, 12, 29, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(*EncodeDate(c.y, c.m, c.d), c.value) << c.y << "-" << c.m << "-" << c.d;
        auto back = DecodeDate(c.value);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
    EXPECT_FALSE(EncodeDate(2023, 2, 29));
    EXPECT_FALSE(EncodeDate(2008, 13, 32));
}

// A value that is no date of the years 1 to 9999 (from a damaged store file) decodes as day 0 at midnight,
// never as a cast of a number out of range.
TEST(Regional, ValuesThatAreNoDateDecodeAsDayZero) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        bool date;
    } cases[] = {{nan, false},          {inf, false},         {-inf, false},      {1e300, false},
                 {-1e300, false},       {9.3e18, false},      {2958466, false},   {-693594, false},
                 {2958465.999, true},   {-693593.999, true},  {0, true},          {45000.75, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsDateValue(c.value), c.date);
        const CivilDate d = DecodeDate(c.value);
        const ClockTime t = DecodeTime(c.value);
        if (!c.date) {
            EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 18991230);
            if (!std::isfinite(c.value)) {
                EXPECT_EQ(t.hour * 3600 + t.minute * 60 + t.second + t.msec, 0);
            }
        } else {
            EXPECT_GE(d.year, 1);
            EXPECT_LE(d.year, 9999);
        }
        EXPECT_GE(t.hour, 0);
        EXPECT_LE(t.hour, 23);
    }
    EXPECT_EQ(DateToStr(nan), "30.12.1899");
    EXPECT_EQ(DecodeDate(2958465.5).year, 9999);
    EXPECT_EQ(DecodeDate(-693593).year, 1);
}

TEST(Regional, ParseDatesAndTimes) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"01.01.1900", 2.0},
        {"1.1.2000", 36526.0},
        {" 01.01.2000 ", 36526.0},
        {"32.13.2008", std::nullopt},
        {".  .", std::nullopt},
        {"", std::nullopt},
        {"01/01/2000", std::nullopt},
        {"01.01.2000x", std::nullopt},
        {"29.02.2023", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(StrToDate(c.text), c.value) << c.text;

    EXPECT_DOUBLE_EQ(*StrToTime("12:00:00"), 0.5);
    EXPECT_DOUBLE_EQ(*StrToTime("6:00"), 0.25);
    EXPECT_FALSE(StrToTime("25:00:00"));
    EXPECT_FALSE(StrToTime(W("Реализация")));
    EXPECT_DOUBLE_EQ(*StrToDateTime("01.01.2000 12:00:00"), 36526.5);
    EXPECT_DOUBLE_EQ(*StrToDateTime("01.01.2000"), 36526.0);
    EXPECT_FALSE(StrToDateTime("01.01.2000 noon"));
}

TEST(Regional, FormatDatesAndTimes) {
    double d = *EncodeDate(2026, 3, 5);
    EXPECT_EQ(DateToStr(d), "05.03.2026");
    EXPECT_EQ(TimeToStr(*EncodeTime(9, 5, 7)), "9:05:07");
    EXPECT_EQ(DateTimeToStr(d), "05.03.2026");
    EXPECT_EQ(DateTimeToStr(d + *EncodeTime(14, 30, 0)), "05.03.2026 14:30:00");
    EXPECT_EQ(TimeToStr(0), "0:00:00");
    EXPECT_EQ(DayOfWeekIso(*EncodeDate(2026, 12, 21)), 1);  // a Monday
    EXPECT_EQ(DayOfWeekIso(0), 6);                          // 30.12.1899, a Saturday
}

TEST(Regional, NumberTexts) {
    struct Case {
        long double value;
        const char* general;
    } cases[] = {{18.9L, "18,9"}, {20, "20"}, {-50, "-50"}, {-18.9L, "-18,9"}, {100, "100"},
                 {0, "0"},        {0.0001L, "0,0001"}, {1e20L, "1E20"}, {1.5e-7L, "1,5E-7"},
                 {1234567.875L, "1234567,875"}};
    for (const auto& c : cases) EXPECT_EQ(FloatToStrG(c.value), c.general);

    EXPECT_EQ(FormatFixedWidth(2, 10, 2), "      2.00");
    EXPECT_EQ(FormatFixedWidth(-1234567.891L, 10, 2), "-1234567.89");
    EXPECT_EQ(FormatFixed(1234567.891L, 2), "1234567.89");
    EXPECT_EQ(FormatFixed(25, 1), "25.0");
    EXPECT_EQ(FormatFixed(-0.001L, 2), "0.00");
    EXPECT_EQ(FormatFixed(1234.56L, 2, ','), "1234,56");
}

TEST(Regional, RoundingHalfToEven) {
    EXPECT_EQ(RoundHalfEven(2.5L), 2);
    EXPECT_EQ(RoundHalfEven(3.5L), 4);
    EXPECT_EQ(RoundHalfEven(-2.5L), -2);
    EXPECT_NEAR(static_cast<double>(RoundThousandth(1.23456L)), 1.235, 1e-12);
    EXPECT_EQ(RoundThousandth(0.0004L), 0);
}

// The rounding without a library call gives nearbyint's result bit for bit: halves of every sign and
// size, values next to the ends of its range, whole numbers beyond it, zeros, infinities, and random
// values of every magnitude.
TEST(Regional, RoundingHalfToEvenMatchesNearbyint) {
    const long double whole = std::ldexp(1.0L, std::numeric_limits<long double>::digits - 1);
    std::vector<long double> values = {0.0L, -0.0L, 0.5L, -0.5L, 1.5L, -1.5L, 0.49999999999999999L, 2.5000001L,
                                       -0.3L, 1e-30L, -1e-30L, 123456789.5L, -123456788.5L, whole, -whole,
                                       std::nextafter(whole, 0.0L), std::nextafter(-whole, 0.0L),
                                       whole - 0.5L, -(whole - 0.5L), whole / 2 + 0.5L, -(whole / 2 + 1.5L), whole * 4, 1e300L, -1e4000L,
                                       std::numeric_limits<long double>::infinity(),
                                       -std::numeric_limits<long double>::infinity(),
                                       std::numeric_limits<long double>::denorm_min()};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const long double unit = std::ldexp(1.0L, static_cast<int>(rng() % 140) - 70);
        const long double v = static_cast<long double>(static_cast<int64_t>(rng())) / 4096.0L * unit;
        values.push_back(v);
        values.push_back(std::floor(v) + 0.5L);  // an exact half
    }
    for (long double v : values) {
        const long double want = std::nearbyint(v), got = RoundHalfEven(v);
        ASSERT_TRUE(got == want && std::signbit(got) == std::signbit(want))
            << static_cast<double>(v) << " gives " << static_cast<double>(got);
    }
    EXPECT_TRUE(std::isnan(RoundHalfEven(std::numeric_limits<long double>::quiet_NaN())));
}

TEST(Text1251, RoundTripOfEveryByte) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(W(U(all)), all);
    EXPECT_EQ(U(W("Тальвеко №1 «ё»")), "Тальвеко №1 «ё»");
    EXPECT_EQ(W("А"), "\xC0");
    EXPECT_EQ(W("я"), "\xFF");
    EXPECT_EQ(W("Ё"), "\xA8");
    EXPECT_EQ(W("№"), "\xB9");
    EXPECT_EQ(W("漢"), "?");
}

// Bytes that are not UTF-8 (a file of another editor, a damaged view) give one '?' per bad sequence and
// never an ASCII character that the sequence would hide: a blank or a quote of an overlong form would cut a
// saved view's word in two.
TEST(Text1251, BytesThatAreNoUtf8BecomeQuestionMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xC0\x60", "?`"},               // a lead byte followed by no continuation
        {"\xC0\xA0", "??"},               // an overlong blank
        {"\xC0\xA2x", "??x"},             // an overlong quote
        {"\xE0\x80\xAF", "???"},         // an overlong slash of three bytes
        {"\xD0", "?"},                     // cut short at the end
        {"\xD0\xD0\x90", "?\xC0"},         // cut short by the next sequence, which stands
        {"\x80\xBF", "??"},               // continuation bytes alone
        {"\xF8\x88\x80\x80\x80", "?????"},  // no UTF-8 lead byte
        {"a\xD0\x90" "b", "a\xC0" "b"},     // the good ones around them stay
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(W(bytes), want) << U(want);
}

}  // namespace
}  // namespace kv
