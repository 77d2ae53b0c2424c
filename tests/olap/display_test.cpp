// The margin column "*Рентабельность" made from the revenue and cost texts the grid shows.
#include <gtest/gtest.h>

#include "olap/display.h"

namespace kv::olap {
namespace {

struct MarginCase {
    const char* revenue;  // cell texts as the grid shows them
    const char* cost;
    const char* margin;
};

const MarginCase kMargins[] = {
    {"1234,56", "1000,00", "18,9%"},  // 18.999... cut to one decimal
    {"1000,00", "800,00", "20%"},
    {"1000,00", "1500,00", "-50%"},
    {"1000,00", "1189,99", "-18,9%"},  // cut toward zero
    {"1000,00", "0,00", "100%"},
    {"0,00", "10,00", ""},
    {"-1000,00", "10,00", ""},
    {"", "10,00", ""},
    {"1000,00", "", "100%"},
    {"1 000,00", "abc 500,00", "50%"},   // blanks and letters are dropped
    {"1234560,00", "1000000,00", "18,9%"},  // roubles
    {"1234,56", "1000,00", "18,9%"},        // the same in thousands
    {"0,01", "0,02", "-100%"},
    {"3,00", "1,00", "66,6%"},
};

// One object serves the whole table, so a value left over from the previous case would show up as
// a wrong margin.
TEST(DisplayTexts, MarginFromTheTextsShownJustBefore) {
    DisplayTexts texts;
    for (const MarginCase& c : kMargins) {
        texts.DBGridSR1GetDisplayText(c.revenue);
        texts.DBGridSR2GetDislayText(c.cost);
        EXPECT_EQ(texts.DBGridRentabGetDisplayText(), c.margin) << c.revenue << " / " << c.cost;
    }
}

TEST(DisplayTexts, ReadingATextKeepsDigitsAndMinus) {
    struct Case {
        const char* text;
        float value;
    };
    // The comma is dropped, so 1234,56 reads as 123456; the factor of 100 cancels in the margin
    // when both texts have two decimals. A minus after a digit, as in 12-3, makes the text
    // unreadable and gives 0.
    const Case cases[] = {
        {"1234,56", 123456}, {"-1189,99", -118999}, {"", 0},  {"---", 0},   {"12-3", 0},
        {"x", 0},            {"0,00", 0},           {"7", 7}, {" 5 0 ", 50}, {"123456789,12", 12345678912.0f},
    };
    DisplayTexts texts;
    for (const Case& c : cases) {
        // Starts from 99 so that an expected 0 proves the handler wrote it.
        texts.ShownRevenue = 99;
        texts.DBGridSR1GetDisplayText(c.text);
        EXPECT_EQ(texts.ShownRevenue, c.value) << c.text;
        texts.ShownCost = 99;
        texts.DBGridSR2GetDislayText(c.text);
        EXPECT_EQ(texts.ShownCost, c.value) << c.text;
    }
}

TEST(DisplayTexts, EachTextOverwritesTheValueBeforeIt) {
    DisplayTexts texts;
    EXPECT_EQ(texts.ShownRevenue, 0);
    EXPECT_EQ(texts.ShownCost, 0);
    EXPECT_EQ(texts.DBGridRentabGetDisplayText(), "");
    texts.DBGridSR1GetDisplayText("1000,00");
    texts.DBGridSR2GetDislayText("800,00");
    // Just the revenue is replaced; the cost of 800 stays, hence (2000 - 800) / 2000 = 60%.
    texts.DBGridSR1GetDisplayText("2000,00");
    EXPECT_EQ(texts.DBGridRentabGetDisplayText(), "60%");
    texts.DBGridSR1GetDisplayText("");
    EXPECT_EQ(texts.DBGridRentabGetDisplayText(), "");
}

TEST(DisplayTexts, MarginOfACellFromItsOwnSums) {
    struct Case {
        long double revenue, cost;
        const char* margin;
    };
    // Sums are first brought to the two decimals shown: 1.23456 becomes 1,23, and 0,23 / 1,23
    // gives 18,6%, where the full value would give 18,9%.
    const Case cases[] = {
        {1234.56L, 1000, "18,9%"}, {1000, 800, "20%"}, {1000, 1500, "-50%"}, {1000, 1189.99L, "-18,9%"},
        {1000, 0, "100%"},         {0, 10, ""},        {-5, 1, ""},           {1234.564L, 1000, "18,9%"},
        {0.004L, 0, ""},  // shown as 0,00
        {1.23456L, 1, "18,6%"},  // thousands: 1,23 and 1,00 as shown
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayTexts::RentabText(c.revenue, c.cost), c.margin) << static_cast<double>(c.revenue);
    // the state of the texts is not touched
    DisplayTexts texts;
    // Stored as 10000; had RentabText kept its own revenue of 5, the check below would find
    // another value.
    texts.DBGridSR1GetDisplayText("100,00");
    (void)DisplayTexts::RentabText(5, 1);
    EXPECT_EQ(texts.ShownRevenue, 10000);
}

}  // namespace
}  // namespace kv::olap
