// The data-set fill: rows of the period, folding of lines without a key, the sums and their
// conversions, the "Прочее" rule for the cost, progress, totals line and the empty cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "olap/compare.h"
#include "olap/dataset_tsv.h"
#include "olap/fill.h"
#include "store/regional.h"
#include "store/text1251.h"
#include "support/fake_host.h"

namespace kv::olap {
namespace {

using ::testing::ElementsAre;

// Dereferences the optional from EncodeDate without a check, so callers pass only dates that exist
// in the calendar. The result is a whole day: adding 0.5 to it gives noon.
TDateTime Day(int y, int m, int d) { return *EncodeDate(y, m, d); }

// Stands in for the grid and chart: it logs the calls in order and, at the moment the grid is
// shown, notes whether the data set is still detached from its controls. It keeps a reference, so
// the data set has to outlive it.
struct FakeView : IOlapView {
    explicit FakeView(const TMemData& md) : MD(md) {}
    const TMemData& MD;
    std::vector<std::string> calls;
    // Starts as true so that a check for false passes only if showGrid has run and found the
    // controls attached.
    bool detachedWhenShown = true;
    void showGrid() override {
        calls.push_back("showGrid");
        detachedWhenShown = MD.ControlsDisabled();
    }
    void resetChart() override { calls.push_back("resetChart"); }
};

// Drives the fill without the calculation before it. A test adds movements, fill() points the
// working list at them and runs FillDataSet, and num() and text() read the records back. The data
// set, host and view live through the whole test, so a second fill() shows what a refresh does to
// earlier records, while statuses, log lines and view calls pile up until a test clears them.
class FillTest : public ::testing::Test {
protected:
    void SetUp() override {
        DefineDataSetFields(MD);
        // Counts the rebuild notices of the data set, by which a test can tell one rebuild per
        // fill from one per record.
        MD.AddListener([this] { ++rebuilds; });
        // Two goods types in the same dictionary: the one whose cost and revenue count, and
        // another one to prove that the rule leaves it out.
        calc.codes.prochee = store.dict.SmallDictCode(85, W("Прочее"));
        tovar = store.dict.SmallDictCode(85, W("Товар"));
        // The period is January 2024 unless a test changes it. Movements on other dates give no
        // record and no totals.
        host.start = Day(2024, 1, 1);
        host.end = Day(2024, 1, 31);
        // The references that add() returns depend on this as well. Growing past 10000 would move
        // the movements and leave both those references and the list's pointers dangling; the
        // largest test here adds 6000.
        movements.reserve(10000);  // the working list points into it
    }

    // A movement of goods type "Прочее" dated on day in January 2024 with the given document key.
    TMovement& add(TDateTime dd, const char* key = "A1") {
        // Everything starts at zero, so a test sets only the sums it looks at. The type "Прочее"
        // makes revenue and cost count, and the default key, not being empty, gives each movement
        // a record of its own.
        TMovement m{};
        m.DD = dd;
        // Noon, so that the field with the time can be told from the field with the date alone.
        m.DT = dd + 0.5;
        m.IDT2 = static_cast<uint8_t>(calc.codes.prochee);
        m.DocKey.assign(key);
        movements.push_back(m);
        return movements.back();
    }
    // The argument's type picks the overload: add(3) is 3 January 2024, while add(Day(2024, 2, 5))
    // or a double is taken as the date itself.
    TMovement& add(int day, const char* key = "A1") { return add(Day(2024, 1, day), key); }

    // Rebuilds the working list from scratch in the order of adding, which the fill relies on for
    // folding and for the span of its progress estimate. With no movements the list is empty and
    // the fill takes its early way out.
    void fill() {
        calc.work.clear();
        for (TMovement& m : movements) calc.work.push_back(&m);
        FillDataSet(host, store, calc, MD, &view);
    }

    // Looks the field up by name, so a test does not depend on the column order. Without a record
    // number it reads the first record, which must exist.
    double num(const char* field, size_t record = 0) const { return MD.Number(MD.FieldIndex(field), record); }
    // A record holds only a text id, so the text comes from the field's own pool in a second step.
    // U turns it into UTF-8, which makes it comparable with the literals in the tests.
    std::string text(const char* field, size_t record = 0) const {
        const int f = MD.FieldIndex(field);
        return U(MD.TextOf(f, MD.TextId(f, record)));
    }

    test::FakeHost host;
    Store store;
    CalcState calc;
    TMemData MD;
    FakeView view{MD};
    // Owns the movements that calc.work points to. After it is cleared or changed, the list is
    // stale until the next fill() builds it again.
    std::vector<TMovement> movements;
    uint8_t tovar = 0;
    int rebuilds = 0;
};

// The field names are joined into one string, so a field that is moved, renamed or missing shows
// up as a difference in a single comparison.
TEST(DataSetFields, SixtyFieldsInDesignOrderWithTheirTypesAndSizes) {
    TMemData MD;
    DefineDataSetFields(MD);
    DefineDataSetFields(MD);  // a second call adds nothing
    ASSERT_EQ(MD.FieldCount(), 61);  // the design's 60 and "Период"
    std::string names;
    for (int i = 0; i < MD.FieldCount(); ++i) names += MD.Field(i).name + " ";
    EXPECT_EQ(names,
              "DT DD D2 D5 R1 R2 NN KS1 KS2 SS1 SS2 SR1 SR2 SR3 F SD1 SD2 IDT2 KG1 KG2 KG3 KG4 K R PG1 PG2 PG3 P "
              "SG1 SG2 SG3 SG4 S HG1 HG2 H MOL TG1 TG2 TG3 T TR1 NDS E EV EO DG DGD MGR1 MGR2 MGR3 MGR4 IDF IDK "
              "IDH IDT IDP OKS OSS OSD PER ");
    // For text fields the size is the greatest length of a text, and longer ones are cut to it.
    // For the other types it is 0 here and is not compared.
    struct Case {
        const char* field;
        FieldType type;
        int size;
    };
    const Case cases[] = {
        {"DT", FieldType::DateTime, 0}, {"DD", FieldType::Date, 0},   {"D2", FieldType::String, 4},
        {"D5", FieldType::String, 4},   {"R1", FieldType::String, 40}, {"NN", FieldType::String, 20},
        {"F", FieldType::String, 30},   {"K", FieldType::String, 40},  {"PG2", FieldType::String, 30},
        {"P", FieldType::String, 60},   {"T", FieldType::String, 50},  {"NDS", FieldType::String, 3},
        {"SR1", FieldType::Float, 0},   {"OSD", FieldType::Float, 0},  {"DGD", FieldType::Int16, 0},
        {"IDF", FieldType::UInt16, 0},  {"IDP", FieldType::UInt16, 0}, {"MGR4", FieldType::String, 20},
        {"PER", FieldType::String, 10},
    };
    for (const Case& c : cases) {
        const FieldDef& def = MD.Field(MD.FieldIndex(c.field));
        EXPECT_EQ(def.type, c.type) << c.field;
        if (c.type == FieldType::String) {
            EXPECT_EQ(def.size, c.size) << c.field;
        }
    }
}

// The revenues are powers of two, so the sum alone tells which movements were taken: 2 + 4 = 6
// means 1 and 31 January, while 31 December would add 1 and 1 February would add 8.
TEST_F(FillTest, BothEndsOfThePeriodAreTakenTheDaysOutsideAreNot) {
    add(Day(2023, 12, 31)).SR1 = 1;
    add(1).SR1 = 2;
    add(31).SR1 = 4;
    add(Day(2024, 2, 1)).SR1 = 8;
    fill();
    ASSERT_EQ(MD.RecordCount(), 2u);
    EXPECT_EQ(num("DD", 0), Day(2024, 1, 1));
    EXPECT_EQ(num("DT", 0), Day(2024, 1, 1) + 0.5);
    EXPECT_EQ(num("DD", 1), Day(2024, 1, 31));
    EXPECT_EQ(num("SR1", 0) + num("SR1", 1), 6);
}

// With no start, the movements of 1990 and 2024 are taken and the one of 2090 lies past the end.
// With no end, 2024 and 2090 are taken and 1990 falls away. Each end is opened on its own, so both
// fills give 2 records.
TEST_F(FillTest, AnEditorWithoutADateLeavesThatEndOpen) {
    add(Day(1990, 5, 5));
    add(Day(2024, 1, 15));
    add(Day(2090, 5, 5));
    host.start.reset();
    fill();
    EXPECT_EQ(MD.RecordCount(), 2u);
    host.start = Day(2024, 1, 1);
    host.end.reset();
    fill();
    EXPECT_EQ(MD.RecordCount(), 2u);
    EXPECT_EQ(num("DD", 1), Day(2090, 5, 5));
}

// The cases sit on the borders: day 10 is still the first decade, 11 the second, 20 still the
// second and 21 the third. Day 31 stays in the third decade and does not open a fourth. March
// closes the first quarter and April opens the second.
TEST_F(FillTest, DecadesAndQuarters) {
    struct Case {
        int month, day;
        const char* quarter;
        const char* decade;
    };
    const Case cases[] = {
        {1, 10, "Кв1", "Дек1"}, {3, 11, "Кв1", "Дек2"}, {4, 20, "Кв2", "Дек2"}, {6, 21, "Кв2", "Дек3"},
        {7, 1, "Кв3", "Дек1"},  {9, 30, "Кв3", "Дек3"}, {10, 31, "Кв4", "Дек3"}, {12, 31, "Кв4", "Дек3"},
    };
    // The fixture's period ends on 31 January, which would drop all the cases but the first.
    host.end = Day(2024, 12, 31);
    for (const Case& c : cases) add(Day(2024, c.month, c.day));
    fill();
    ASSERT_EQ(MD.RecordCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text("D2", i), cases[i].quarter) << cases[i].month;
        EXPECT_EQ(text("D5", i), cases[i].decade) << cases[i].day;
    }
}

// A rate of 0 gives an empty text, not "0%". The field holds three characters, so "100%" and
// "255%" lose their sign; 255 is the largest rate the byte can carry.
TEST_F(FillTest, VatRateText) {
    const std::pair<int, const char*> cases[] = {{0, ""}, {10, "10%"}, {18, "18%"}, {100, "100"}, {255, "255"}};
    for (auto [rate, expected] : cases) add(5).NDS = static_cast<uint8_t>(rate);
    fill();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(text("NDS", i), cases[i].second) << cases[i].first;
}

// A sum with VAT at 18% is divided by 1.18, so 1180 becomes 1000, and the thousands then make it
// 1. Only SS1, SS2 and SR1 lose VAT; the other sums are just scaled. At a rate of 0 the VAT step
// leaves 118 as 118.
TEST_F(FillTest, VatIsTakenOutFirstThenThousands) {
    struct Case {
        bool noNDS, thousands;
        float SS1, SS2, SR1, OSS;
        int nds;
        double wantSS1, wantSS2, wantSR1, wantOSS;
    };
    const Case cases[] = {
        {false, false, 118, 236, 1180, 59, 18, 118, 236, 1180, 59},
        {true, false, 118, 236, 1180, 59, 18, 100, 200, 1000, 59},  // OSS is net already: left as it is
        {false, true, 2500, 500, 2500, 1500, 18, 2.5, 0.5, 2.5, 1.5},
        {true, true, 1180, 2360, 1180, 1000, 18, 1, 2, 1, 1},
        {true, false, 118, 0, 118, 0, 0, 118, 0, 118, 0},
    };
    for (const Case& c : cases) {
        // Leaves one movement per case, so its record is number 0. Clearing keeps the reserved
        // memory.
        movements.clear();
        TMovement& m = add(7);
        m.SS1 = c.SS1, m.SS2 = c.SS2, m.SR1 = c.SR1, m.OSS = c.OSS, m.NDS = static_cast<uint8_t>(c.nds);
        m.KS1 = 7, m.KS2 = 3, m.OKS = 4, m.EV = 12.5f, m.EO = 0.25f;
        m.SR2 = 600, m.SR3 = 30, m.SD1 = 300, m.SD2 = 500;
        host.checks[Check::NoNDS] = c.noNDS;
        host.checks[Check::FormatDisplay] = c.thousands;
        fill();
        // SR2, SR3, SD1 and SD2 are expected as their plain value divided by k even when the VAT
        // box is checked. This shows that the VAT step does not touch them.
        const double k = c.thousands ? 1000 : 1;
        SCOPED_TRACE(std::to_string(c.noNDS) + std::to_string(c.thousands));
        EXPECT_FLOAT_EQ(num("SS1"), c.wantSS1);
        EXPECT_FLOAT_EQ(num("SS2"), c.wantSS2);
        EXPECT_FLOAT_EQ(num("SR1"), c.wantSR1);
        EXPECT_FLOAT_EQ(num("OSS"), c.wantOSS);
        EXPECT_FLOAT_EQ(num("SR2"), 600 / k);
        EXPECT_FLOAT_EQ(num("SR3"), 30 / k);
        EXPECT_FLOAT_EQ(num("SD1"), 300 / k);
        EXPECT_FLOAT_EQ(num("SD2"), 500 / k);
        // OSD has no source of its own in the movement: it is SD2 less SD1, here 500 - 300 = 200,
        // scaled like the others.
        EXPECT_FLOAT_EQ(num("OSD"), 200 / k);
        // quantities, weight and volume are never converted
        EXPECT_EQ(num("KS1"), 7);
        EXPECT_EQ(num("KS2"), 3);
        EXPECT_EQ(num("OKS"), 4);
        EXPECT_EQ(num("EV"), 12.5);
        EXPECT_EQ(num("EO"), 0.25);
        // the movement table keeps its own sums
        EXPECT_EQ(movements[0].SS1, c.SS1);
    }
}

// Compares without tolerance, unlike the test above: the steps must give exactly 1 and exactly
// 100, with no trace of rounding. The second fill over the same movement also shows that the first
// one left SS1 at 118.
TEST_F(FillTest, ExactValuesOfTheVatStep) {
    TMovement& m = add(7);
    m.SS1 = 118, m.SR1 = 1180, m.NDS = 18;
    host.checks[Check::NoNDS] = true;
    host.checks[Check::FormatDisplay] = true;
    fill();
    EXPECT_EQ(num("SR1"), 1.0);
    host.checks[Check::FormatDisplay] = false;
    fill();
    EXPECT_EQ(num("SS1"), 100.0);
}

// Pins the precision of each step. The running sums are 32-bit, but OSD is taken from them in 64
// bits: in 32 bits, 16777216 - 0.1 would round back to 16777216 and the last check would fail.
TEST_F(FillTest, SumsAreThirtyTwoBitAndOsdIsTheirDifference) {
    TMovement& a = add(3);
    a.SD1 = 0.1f, a.SD2 = 16777216.0f;
    // 16777216 is 2 to the power 24, above which a 32-bit number can no longer hold odd integers.
    // The added 1 is therefore lost, while a 64-bit sum would show 16777217.
    add(3, "").SD2 = 1.0f;  // folded: 16777216 + 1 stays 16777216 in 32 bits
    fill();
    ASSERT_EQ(MD.RecordCount(), 1u);
    EXPECT_EQ(num("SD2"), 16777216.0);
    EXPECT_EQ(num("SD1"), static_cast<double>(0.1f));
    EXPECT_EQ(num("OSD"), 16777216.0 - static_cast<double>(0.1f));
}

// The record and the movement table are checked apart, since the rule treats them differently.
// Without revenue a "Прочее" movement loses its cost in both, while another goods type has the
// cost hidden in the record only.
TEST_F(FillTest, CostOnlyForProcheeWithRevenue) {
    struct Case {
        bool prochee;
        float SR1, SR2;
        double recordSR2, tableSR2;
    };
    const Case cases[] = {
        {true, 0, 40, 0, 0},       // no revenue: the cost goes, also from the movement table
        {true, 100, 60, 60, 60},   // revenue: the cost counts
        {false, 100, 40, 0, 40},   // another goods type: no cost, the table keeps it
        {false, 0, 40, 0, 40},
    };
    for (const Case& c : cases) {
        TMovement& m = add(9);
        m.IDT2 = c.prochee ? static_cast<uint8_t>(calc.codes.prochee) : tovar;
        m.SR1 = c.SR1, m.SR2 = c.SR2;
    }
    fill();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The movement is read after the fill, since the fill itself writes the zero into it
        // through the pointer in the working list.
        EXPECT_EQ(num("SR2", i), cases[i].recordSR2) << i;
        EXPECT_EQ(movements[i].SR2, cases[i].tableSR2) << i;
    }
    // revenue 100 of "Прочее" only, cost 60
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 100.00 руб / Себестоимость: 60.00 руб / "
                                                         "Прибыль: 40.00 руб / Рентабельность продаж: 40.0% / "));
}

// With "Без учета НДС" the totals line takes the revenue without VAT, each movement at its own rate, as
// the cost already is; the thousands box never reaches the line, and other goods types stay out of it.
TEST_F(FillTest, TotalsLineWithoutVatTakesEachRevenueAtItsOwnRate) {
    // With VAT the revenue is 1180 + 550 + 500 = 2230. Without it, 1180 / 1.18 + 550 / 1.10 + 500
    // = 2000. The cost is 800 + 400 + 300 = 1500 both ways. One rate of 18% over the whole sum
    // would give about 1889.83, so the mixed rates prove that each movement uses its own.
    struct Case {
        bool noNDS, thousands;
        const char* line;
    } cases[] = {
        {false, false, "Выручка: 2230.00 руб / Себестоимость: 1500.00 руб / Прибыль: 730.00 руб / "
                       "Рентабельность продаж: 32.7% / "},
        {true, false, "Выручка: 2000.00 руб / Себестоимость: 1500.00 руб / Прибыль: 500.00 руб / "
                      "Рентабельность продаж: 25.0% / "},
        {true, true, "Выручка: 2000.00 руб / Себестоимость: 1500.00 руб / Прибыль: 500.00 руб / "
                     "Рентабельность продаж: 25.0% / "},
        {false, true, "Выручка: 2230.00 руб / Себестоимость: 1500.00 руб / Прибыль: 730.00 руб / "
                      "Рентабельность продаж: 32.7% / "},
    };
    // SR2 stands for the calculation's cost, already without VAT when the box is checked
    const struct {
        float SR1, SR2;
        int nds;
        bool prochee;
    } lines[] = {{1180, 800, 18, true}, {550, 400, 10, true}, {500, 300, 0, true}, {9999, 5000, 20, false}};
    // The last line is of another goods type, and its 9999 would stand out at once if it got into
    // the totals.
    for (const auto& line : lines) {
        TMovement& m = add(12);
        m.SR1 = line.SR1, m.SR2 = line.SR2, m.NDS = static_cast<uint8_t>(line.nds);
        m.IDT2 = line.prochee ? static_cast<uint8_t>(calc.codes.prochee) : tovar;
    }
    for (const Case& c : cases) {
        host.checks[Check::NoNDS] = c.noNDS;
        host.checks[Check::FormatDisplay] = c.thousands;
        fill();
        EXPECT_THAT(host.lastStatus(), ::testing::StartsWith(c.line)) << c.noNDS << c.thousands;
        // the grid's revenue of "Прочее" says the same as the line
        const double k = c.thousands ? 1000 : 1;
        // Only records 0 to 2 are of "Прочее". Multiplying by k undoes the thousands, and the
        // tolerance covers the rounding of the records' 32-bit sums.
        EXPECT_NEAR((num("SR1", 0) + num("SR1", 1) + num("SR1", 2)) * k, c.noNDS ? 2000 : 2230, 0.01);
    }
}

// The rules in numbers: a year before 29 February 2024 is 28 February 2023, and 28 February 2025
// goes back to 28 February 2024, not to the 29th. The ten days from 10 to 19 January are preceded
// by the ten from 31 December to 9 January. A reversed or half-open period gives no comparison,
// but a given one needs no main period.
TEST(ComparisonPeriod, OfEachChoice) {
    using C = CompareMode;
    struct Case {
        std::optional<TDateTime> start, end;
        Comparison comparison;
        std::optional<std::pair<TDateTime, TDateTime>> want;
    } cases[] = {
        {Day(2024, 1, 1), Day(2024, 1, 31), {C::None, {}, {}}, std::nullopt},
        {Day(2024, 1, 1), Day(2024, 1, 31), {C::YearBefore, {}, {}}, std::pair(Day(2023, 1, 1), Day(2023, 1, 31))},
        {Day(2024, 2, 1), Day(2024, 2, 29), {C::YearBefore, {}, {}}, std::pair(Day(2023, 2, 1), Day(2023, 2, 28))},
        {Day(2024, 3, 10), Day(2025, 2, 28), {C::YearBefore, {}, {}}, std::pair(Day(2023, 3, 10), Day(2024, 2, 28))},
        // whole months: as many whole months before
        {Day(2024, 3, 1), Day(2024, 3, 31), {C::PreviousPeriod, {}, {}}, std::pair(Day(2024, 2, 1), Day(2024, 2, 29))},
        {Day(2024, 1, 1), Day(2024, 3, 31), {C::PreviousPeriod, {}, {}}, std::pair(Day(2023, 10, 1), Day(2023, 12, 31))},
        {Day(2024, 1, 1), Day(2024, 12, 31), {C::PreviousPeriod, {}, {}}, std::pair(Day(2023, 1, 1), Day(2023, 12, 31))},
        {Day(2024, 5, 1), Day(2024, 5, 31), {C::PreviousPeriod, {}, {}}, std::pair(Day(2024, 4, 1), Day(2024, 4, 30))},
        // other periods: as many days before
        {Day(2024, 1, 10), Day(2024, 1, 19), {C::PreviousPeriod, {}, {}}, std::pair(Day(2023, 12, 31), Day(2024, 1, 9))},
        {Day(2024, 3, 31), Day(2024, 3, 31), {C::PreviousPeriod, {}, {}}, std::pair(Day(2024, 3, 30), Day(2024, 3, 30))},
        {Day(2024, 1, 1), Day(2024, 1, 31), {C::Given, Day(2022, 5, 5), Day(2022, 6, 6)}, std::pair(Day(2022, 5, 5), Day(2022, 6, 6))},
        {std::nullopt, std::nullopt, {C::Given, Day(2022, 5, 5), Day(2022, 6, 6)}, std::pair(Day(2022, 5, 5), Day(2022, 6, 6))},
        {Day(2024, 1, 1), Day(2024, 1, 31), {C::Given, Day(2022, 6, 6), Day(2022, 5, 5)}, std::nullopt},
        {Day(2024, 1, 1), Day(2024, 1, 31), {C::Given, Day(2022, 6, 6), std::nullopt}, std::nullopt},
        {std::nullopt, Day(2024, 1, 31), {C::YearBefore, {}, {}}, std::nullopt},
        {Day(2024, 2, 1), Day(2024, 1, 31), {C::PreviousPeriod, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ComparisonPeriod(c.start, c.end, c.comparison);
        // Has to stop the test on a mismatch, because the lines below read both optionals once the
        // result has a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << ComparisonOption(c.comparison);
        if (got) {
            // Compared as date texts, so a failure shows readable dates and not day numbers.
            EXPECT_EQ(DateToStr(got->first), DateToStr(c.want->first)) << ComparisonOption(c.comparison);
            EXPECT_EQ(DateToStr(got->second), DateToStr(c.want->second)) << ComparisonOption(c.comparison);
        }
    }
}

// The words and the range form are read into a mode, and a given range written back must return
// the same text. Half a range, a reversed one and a day that does not exist are refused as a
// whole.
TEST(ComparisonOption, TheCommandLinesWords) {
    EXPECT_EQ(ParseComparison("year")->mode, CompareMode::YearBefore);
    EXPECT_EQ(ParseComparison("previous")->mode, CompareMode::PreviousPeriod);
    EXPECT_EQ(ParseComparison("none")->mode, CompareMode::None);
    const auto given = ParseComparison("01.01.2023-31.03.2023");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->mode, CompareMode::Given);
    EXPECT_EQ(ComparisonOption(*given), "01.01.2023-31.03.2023");
    for (const char* bad : {"", "years", "01.01.2023", "01.01.2023-", "31.03.2023-01.01.2023", "32.01.2023-01.02.2023"})
        EXPECT_FALSE(ParseComparison(bad)) << bad;
}

// The comparison's movements follow the period's as records of their own, marked "Сравнение"; they add
// nothing to the totals line and change no movement.
TEST_F(FillTest, ComparisonRecordsFollowThePeriodsAndLeaveTheTotalsAlone) {
    // For January 2024 this means 1 to 31 January 2023, so the movement of 15 December 2023 lies
    // between the two periods and must not appear.
    host.compare = {CompareMode::YearBefore, {}, {}};
    add(15).SR1 = 100;
    movements.back().SR2 = 60;
    add(Day(2023, 1, 15)).SR1 = 70;
    movements.back().SR2 = 50;
    add(Day(2023, 12, 15)).SR1 = 1000;  // in neither period
    add(Day(2023, 1, 20)).SR2 = 40;     // "Прочее" without revenue in the comparison
    // Dated on the last day of the comparison period, which counts as inside, just as the main
    // period's last day does.
    add(Day(2023, 1, 31)).SR1 = 1;
    fill();
    ASSERT_EQ(MD.RecordCount(), 4u);
    const char* periods[] = {"Текущий", "Сравнение", "Сравнение", "Сравнение"};
    const double revenue[] = {100, 70, 0, 1};
    const double cost[] = {60, 50, 0, 0};
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(text("PER", r), periods[r]) << r;
        EXPECT_EQ(num("SR1", r), revenue[r]) << r;
        EXPECT_EQ(num("SR2", r), cost[r]) << r;
    }
    // In the main period the fill writes a zero cost back into a "Прочее" movement without
    // revenue. Here the record shows 0 and the movement keeps its 40, so a comparison cannot alter
    // later totals.
    EXPECT_EQ(movements[3].SR2, 40);  // the comparison changes no movement
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 100.00 руб / Себестоимость: 60.00 руб / "));
    EXPECT_THAT(host.logLines, ::testing::Contains("Период сравнения: 01.01.2023 - 31.01.2023"));
    EXPECT_TRUE(HasComparisonRecords(MD));
    // without a comparison every record is the period's
    host.compare = {};
    // The same movements are filled again, so the marked records must go with the old contents and
    // only the one of 15 January 2024 stays.
    fill();
    EXPECT_EQ(MD.RecordCount(), 1u);
    EXPECT_EQ(text("PER", 0), "Текущий");
    EXPECT_FALSE(HasComparisonRecords(MD));
}

// The movement of 25 January lies in both periods and is written twice, so three movements give
// four records. The current ones sum to 1 + 2 = 3, the comparison's to 2 + 4 = 6.
TEST_F(FillTest, AGivenPeriodThatOverlapsGivesAMovementARecordInEach) {
    host.compare = {CompareMode::Given, Day(2024, 1, 20), Day(2024, 2, 10)};
    add(10).SR1 = 1;
    add(25).SR1 = 2;
    add(Day(2024, 2, 5)).SR1 = 4;
    fill();
    ASSERT_EQ(MD.RecordCount(), 4u);
    EXPECT_EQ(num("SR1", 0) + num("SR1", 1), 3);
    EXPECT_EQ(text("PER", 2), "Сравнение");
    EXPECT_EQ(num("SR1", 2) + num("SR1", 3), 6);
}

// The period before January 2024 is the whole of December 2023, where there are no movements. The
// log still names it, so the user can see that it was looked at.
TEST_F(FillTest, AComparisonPeriodWithoutDataAddsNoRecord) {
    host.compare = {CompareMode::PreviousPeriod, {}, {}};
    add(5).SR1 = 1;
    fill();
    EXPECT_EQ(MD.RecordCount(), 1u);
    EXPECT_FALSE(HasComparisonRecords(MD));
    EXPECT_THAT(host.logLines, ::testing::Contains("Период сравнения: 01.12.2023 - 31.12.2023"));
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 1.00 руб"));
}

// A folded movement adds its sums to the open record, but its date, number and texts replace those
// already there. So the record shows 100 + 50 = 150 with the date, "N2" and "Второй" of the second
// movement.
TEST_F(FillTest, AnEmptyKeyFoldsIntoTheRecordBeforeIt) {
    TMovement& first = add(5, "A1");
    first.SR1 = 100, first.SR2 = 60, first.KS2 = 1, first.SD1 = 1;
    first.NN.assign("N1");
    first.K = store.dict.LargeDictCode(4, W("Первый"));
    TMovement& second = add(6, "");
    second.SR1 = 50, second.SR2 = 20, second.KS2 = 2, second.SD1 = 2;
    second.NN.assign("N2");
    second.K = store.dict.LargeDictCode(4, W("Второй"));
    // Keys are not compared with each other: what counts is whether a key is empty. An equal key
    // next in the list still opens a new record.
    add(7, "A1").SR1 = 1;  // the same key again starts a record of its own
    fill();
    ASSERT_EQ(MD.RecordCount(), 2u);
    EXPECT_EQ(num("SR1", 0), 150);
    EXPECT_EQ(num("SR2", 0), 80);
    EXPECT_EQ(num("KS2", 0), 3);
    EXPECT_EQ(num("SD1", 0), 3);
    EXPECT_EQ(num("DD", 0), Day(2024, 1, 6));
    EXPECT_EQ(text("NN", 0), "N2");
    EXPECT_EQ(text("K", 0), "Второй");
    EXPECT_EQ(num("SR1", 1), 1);
    // The third movement has no cost. If the sums were not reset, the 80 of the record before
    // would show here.
    EXPECT_EQ(num("SR2", 1), 0);  // the sums start again with each record
}

// With no open record to join, the first movement has no row and must not leak into the next one,
// which shows 500 and not 1000. Its revenue still enters the totals line, giving 500 + 500 = 1000.
TEST_F(FillTest, EmptyKeysBeforeTheFirstKeyBelongToNoRecordButCount) {
    add(2, "").SR1 = 500;
    TMovement& keyed = add(3, "A1");
    keyed.SR1 = 500;
    keyed.SR2 = 250;
    fill();
    ASSERT_EQ(MD.RecordCount(), 1u);
    EXPECT_EQ(num("SR1"), 500);
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 1000.00 руб / Себестоимость: 250.00 руб / "));
}

// Each code must be looked up in the dictionary of its own field. The texts differ from field to
// field, so a mixed-up dictionary number shows as a wrong text.
TEST_F(FillTest, DictionaryTextsCodesAndContractDays) {
    Dictionaries& d = store.dict;
    TMovement& m = add(4);
    m.R1 = d.SmallDictCode(9, W("Реализация"));
    m.R2 = d.SmallDictCode(10, W("Продажа"));
    m.F = d.SmallDictCode(17, W("Фирма"));
    // Codes are given in order of first use from 0. Three fillers push the tested text to code 3,
    // so that a fill ignoring the code and taking the first entry would fail.
    for (int i = 1; i <= 3; ++i) d.SmallDictCode(27, "S" + std::to_string(i));  // codes 0..2
    m.S = d.SmallDictCode(27, W("Статья 3"));                                    // code 3
    m.P = d.LargeDictCode(3, W("Проект длинный, длиннее шестидесяти символов, так что поле его обрежет"));
    m.T = d.LargeDictCode(5, W("Товар"));
    m.DG = d.LargeDictCode(6, W("Договор"));
    m.MGR4 = d.SmallDictCode(77, W("Наборщик"));
    // 65535 is the top of the unsigned 16-bit range; read as signed it would come back as -1.
    m.IDF = 7, m.IDK = 65535, m.IDH = 200, m.IDT = 1234, m.IDP = 42;
    // The halves tell the rounding rules apart: 2.5 gives 2 and -2.5 gives -2, where rounding away
    // from zero would give 3 and -3. 3.5 gives 4, which rules out cutting the fraction off.
    m.DGD = 2.5f;
    add(4).DGD = 3.5f;
    add(4).DGD = -2.5f;
    add(4).DGD = 29.6f;
    fill();
    EXPECT_EQ(m.S, 3);
    EXPECT_EQ(text("R1"), "Реализация");
    EXPECT_EQ(text("R2"), "Продажа");
    EXPECT_EQ(text("F"), "Фирма");
    EXPECT_EQ(text("S"), "Статья 3");
    EXPECT_EQ(text("IDT2"), "Прочее");
    // Measured on the stored text and not through text(): in the 1251 code page a Cyrillic letter
    // is one byte, while in UTF-8 it takes two and the size would not be 60.
    EXPECT_EQ(MD.TextOf(MD.FieldIndex("P"), MD.TextId(MD.FieldIndex("P"), 0)).size(), 60u);
    EXPECT_EQ(text("T"), "Товар");
    EXPECT_EQ(text("DG"), "Договор");
    EXPECT_EQ(text("MGR4"), "Наборщик");
    EXPECT_EQ(text("K"), "");  // code 0 of an empty dictionary
    EXPECT_EQ(num("IDF"), 7);
    EXPECT_EQ(num("IDK"), 65535);
    EXPECT_EQ(num("IDH"), 200);
    EXPECT_EQ(num("IDT"), 1234);
    EXPECT_EQ(num("IDP"), 42);
    EXPECT_EQ(num("DGD", 0), 2);  // half to even
    EXPECT_EQ(num("DGD", 1), 4);
    EXPECT_EQ(num("DGD", 2), -2);
    EXPECT_EQ(num("DGD", 3), 30);
}

// Progress is reported at taken movements 0, 2000 and 4000. Against the estimate of 1334, the
// second would be 2000 x 100 / 1334 = 149%, so the cap of 99 is what shows, and the third is
// capped too.
TEST_F(FillTest, ProgressEveryTwoThousandMovementsFromZeroAndNeverAbove99) {
    // 4001 movements in a period of 10 days, the working list spans 30 days (its first and its last
    // entry, which lies outside the period): estimate 4002 x 10 / 30 = 1334
    host.end = Day(2024, 1, 11);
    for (int i = 0; i < 4001; ++i) add(1 + i % 10, "K");
    // Gives no record but stretches the list's span from 9 days to 30, which makes the estimate
    // too low on purpose.
    add(31);
    fill();
    std::vector<std::string> progress;
    for (const std::string& s : host.statuses)
        if (s.rfind("Выгрузка", 0) == 0) progress.push_back(s);
    EXPECT_THAT(progress, ElementsAre("Выгрузка результатов в OLAP... 0%", "Выгрузка результатов в OLAP... 99%",
                                      "Выгрузка результатов в OLAP... 99%"));
    EXPECT_EQ(MD.RecordCount(), 4001u);
}

// Dates that are no numbers at the ends of the working list (a damaged store that reached the fill) give
// the span of one day, never a cast of a number out of range.
TEST_F(FillTest, ProgressEstimateOverDatesThatAreNoNumbers) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -1e300};
    for (double value : values) {
        SCOPED_TRACE(value);
        movements.clear();
        host.statuses.clear();
        // The same value goes in again after the ordinary movements, since the estimate reads the
        // first and the last entry of the list and both must be bad.
        add(value);
        for (int i = 0; i < 10; ++i) add(3, "K");
        add(value);
        fill();
        EXPECT_GE(MD.RecordCount(), 10u);  // a date that is no number is in no period, nor outside it
        EXPECT_THAT(host.statuses, ::testing::Contains("Выгрузка результатов в OLAP... 0%"));
    }
}

// The share is cut, not rounded: 2000 of 12000 gives 16% and 4000 gives 33%. The steps count the
// movements taken, not the list's entries: with 3000 taken there is no step at 4000, so the second
// case ends at 33%.
TEST_F(FillTest, ProgressPercentagesAndTheFallbackEstimate) {
    struct Case {
        TDateTime start, end;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // 6000 movements, 2 days of period over a span of 1 day: estimate 12000
        {Day(2024, 1, 1), Day(2024, 1, 3), {"0%", "16%", "33%"}},
        // a period of one day gives an estimate of 0: the count of the working list (6000) stands in;
        // the 3000 movements of day 1 are taken
        {Day(2024, 1, 1), Day(2024, 1, 1), {"0%", "33%"}},
        // a reversed period takes nothing
        {Day(2024, 1, 3), Day(2024, 1, 1), {}},
    };
    // Days 1 and 2 alternate, so the first entry is of day 1 and the last of day 2. That is the
    // span of one day on which the estimates above rest.
    for (int i = 0; i < 6000; ++i) add(1 + i % 2, "K");
    for (const Case& c : cases) {
        host.statuses.clear();
        host.start = c.start, host.end = c.end;
        fill();
        std::vector<std::string> progress;
        for (const std::string& s : host.statuses)
            if (s.rfind("Выгрузка результатов в OLAP... ", 0) == 0) progress.push_back(s.substr(s.rfind(' ') + 1));
        EXPECT_EQ(progress, c.want);
    }
}

// Follows one fill from the log line to the chart. The clock time and the duration vary between
// runs, so they are matched by pattern; the sums are fixed: 1000 - 750 = 250, or 25.0% of the
// revenue.
TEST_F(FillTest, StagesLogCursorGridAndChartInOrder) {
    add(10).SR1 = 1000;
    movements.back().SR2 = 750;
    fill();
    ASSERT_EQ(host.logLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(host.logLines[0], std::regex("Выгрузка результатов в OLAP\\.\\.\\.\\d{1,2}:\\d\\d:\\d\\d")))
        << host.logLines[0];
    ASSERT_EQ(host.statuses.size(), 3u);
    EXPECT_EQ(host.statuses[0], "Выгрузка результатов в OLAP... 0%");
    EXPECT_EQ(host.statuses[1], "Отображение OLAP...");
    EXPECT_TRUE(std::regex_match(host.statuses[2],
                                 std::regex("Выручка: 1000\\.00 руб / Себестоимость: 750\\.00 руб / Прибыль: 250\\.00 руб"
                                            " / Рентабельность продаж: 25\\.0% / Время калькуляции: 0:00:0\\d")))
        << host.statuses[2];
    EXPECT_THAT(view.calls, ElementsAre("showGrid", "resetChart"));
    // The controls must be attached again before the grid is shown, or it would be drawn from a
    // data set that does not notify it.
    EXPECT_FALSE(view.detachedWhenShown);
    // The fill itself only puts the default cursor back. The hourglass belongs to OLAPRefresh, as
    // the tests of the refresh show.
    EXPECT_THAT(host.cursors, ElementsAre(Cursor::Default));
    EXPECT_GE(host.pumps, 4);  // the pump after the calculation and one per status
    EXPECT_EQ(rebuilds, 1);   // the grid rebuilds once, after the last record
    EXPECT_FALSE(MD.ControlsDisabled());
}

// An empty period is a valid result, unlike an empty working list: the old records go, the grid
// and chart are shown again and the totals line is written with zeros. Three fills with two view
// calls each make the 6.
TEST_F(FillTest, EachFillReplacesTheRecordsAndAnEmptyPeriodEmptiesTheDataSet) {
    add(10).SR1 = 5;
    add(11).SR1 = 6;
    fill();
    fill();
    EXPECT_EQ(MD.RecordCount(), 2u);
    host.start = host.end = Day(2030, 1, 1);
    fill();
    EXPECT_EQ(MD.RecordCount(), 0u);
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 0.00 руб / Себестоимость: 0.00 руб / Прибыль: "
                                                         "0.00 руб / Рентабельность продаж: 0% / "));
    EXPECT_EQ(view.calls.size(), 6u);
    EXPECT_EQ(rebuilds, 3);
}

// Without movements the fill stops before it touches the data set, so the last good records,
// status and view stay. The cursor is still reset, which is why two fills leave two entries.
TEST_F(FillTest, AnEmptyWorkingListKeepsTheRecordsAndTheStatus) {
    add(10).SR1 = 5;
    fill();
    const auto statuses = host.statuses;
    const auto calls = view.calls;
    movements.clear();
    fill();
    EXPECT_EQ(MD.RecordCount(), 1u);
    EXPECT_EQ(num("SR1"), 5);
    EXPECT_EQ(host.statuses, statuses);
    EXPECT_EQ(view.calls, calls);
    EXPECT_EQ(host.logLines.size(), 1u);
    EXPECT_EQ(host.cursors.back(), Cursor::Default);
    EXPECT_EQ(host.cursors.size(), 2u);
}

// Calls the fill directly, because the fixture's fill() passes its view. With a null view the
// records must still be written.
TEST_F(FillTest, NoViewForConsoleRuns) {
    add(10).SR1 = 5;
    calc.work = {&movements[0]};
    FillDataSet(host, store, calc, MD, nullptr);
    EXPECT_EQ(MD.RecordCount(), 1u);
}

// The list of one entry serves as a probe: a calculation over the empty store would have emptied
// it, so the 1 shows that the refresh returned before calculating.
TEST_F(FillTest, RefreshReturnsAtOnceWhileStarting) {
    add(10);
    calc.work = {&movements[0]};
    host.startingFlag = true;
    OLAPRefresh(host, "/nonexistent", store, calc, MD, &view);
    EXPECT_TRUE(host.cursors.empty());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(calc.work.size(), 1u);
    EXPECT_EQ(MD.RecordCount(), 0u);
}

TEST_F(FillTest, RefreshWithoutDataKeepsTheDataSetAndEndsWithTheDefaultCursor) {
    add(10).SR1 = 5;
    fill();
    // Drops the cursor of the fill above, so that the first entry checked below is the hourglass
    // set by the refresh.
    host.cursors.clear();
    const auto calls = view.calls;
    // a folder without store files: the calculation finds no data and leaves the working list empty
    OLAPRefresh(host, std::string(KV_BINARY_DIR) + "/no-such-folder-h8", store, calc, MD, &view);
    // The list still pointed to the movement of the first fill. The calculation has to empty it
    // even when it finds no data, since the fill decides by it whether to keep the old records.
    EXPECT_TRUE(calc.work.empty());
    EXPECT_EQ(MD.RecordCount(), 1u);
    EXPECT_EQ(view.calls, calls);
    ASSERT_FALSE(host.cursors.empty());
    EXPECT_EQ(host.cursors.front(), Cursor::HourGlass);
    EXPECT_EQ(host.cursors.back(), Cursor::Default);
}

TEST_F(FillTest, RefreshCalculatesThenFillsTheWholeRun) {
    store.table.SizeToCapacity();
    // Leaves exactly three records in the store's own table to be written by hand. This test does
    // not use the fixture's movements, since the calculation builds its list from that table.
    store.table.CutToCount(3);
    for (size_t i = 0; i < 3; ++i) {
        TMovement& m = store.table[i];
        m.RecNo = static_cast<int32_t>(i);
        m.DD = Day(2024, 1, 10 + static_cast<int>(i));
        m.DT = m.DD;
        m.R1 = store.dict.SmallDictCode(9, W("Счет"));  // none of the calculated document types
        m.H = store.dict.SmallDictCode(35, W("Склад"));
        m.MGR1 = store.dict.SmallDictCode(74, W("Иванов"));
        m.IDT2 = static_cast<uint8_t>(calc.codes.prochee);
        m.DocKey.assign("A" + std::to_string(i));
        m.SR1 = 100;
    }
    // The folder holds no store files, so the three records already in memory are what gets
    // calculated. Their sums pass through unchanged and give 3 x 100 = 300.
    OLAPRefresh(host, std::string(KV_BINARY_DIR) + "/no-such-folder-h8", store, calc, MD, &view);
    EXPECT_EQ(calc.work.size(), 3u);
    ASSERT_EQ(MD.RecordCount(), 3u);
    EXPECT_EQ(num("SR1", 0) + num("SR1", 1) + num("SR1", 2), 300);
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: 300.00 руб / "));
    EXPECT_THAT(view.calls, ElementsAre("showGrid", "resetChart"));
    EXPECT_EQ(host.cursors.front(), Cursor::HourGlass);
    EXPECT_EQ(host.cursors.back(), Cursor::Default);
}

// A host whose VAT box is checked only from its second reading on.
struct LateCheckHost : test::FakeHost {
    // Mutable because checked() is const in the host's interface, yet has to count its calls.
    mutable int noNdsReads = 0;
    bool checked(Check box) const override {
        // Answers false once and true from then on. Other boxes go to the base host and do not
        // move the count.
        if (box == Check::NoNDS) return ++noNdsReads > 1;
        return FakeHost::checked(box);
    }
};

// One reading per record gives 118 for the first and 118 / 1.18 = 100 for the second. A fill that
// read the box once for the whole run would show 118 in both, and one extra reading beforehand
// would show 100 in both.
TEST(FillChecks, TheBoxesAreReadForEveryRecord) {
    LateCheckHost host;
    host.start = *EncodeDate(2024, 1, 1);
    Store store;
    CalcState calc;
    // The fields are not defined here, so the fill has to do it itself; otherwise SS1 could not be
    // found below.
    TMemData MD;
    std::vector<TMovement> ms(2);
    for (TMovement& m : ms) {
        m = TMovement{};
        m.DD = *EncodeDate(2024, 1, 2);
        m.DocKey.assign("A");
        m.SS1 = 118, m.NDS = 18;
        calc.work.push_back(&m);
    }
    FillDataSet(host, store, calc, MD, nullptr);
    EXPECT_EQ(MD.Number(MD.FieldIndex("SS1"), 0), 118);
    EXPECT_FLOAT_EQ(MD.Number(MD.FieldIndex("SS1"), 1), 100);
}

TEST_F(FillTest, DataSetAsTabSeparatedText) {
    TMovement& m = add(5);
    m.DT = Day(2024, 1, 5) + *EncodeTime(13, 7, 9);
    m.NN.assign("12");
    // 0.1 held in 32 bits is not 0.1 once widened to 64, so the file shows 0.10000000149011612:
    // the digits of the value really stored.
    m.SR1 = 0.1f, m.SR2 = 3, m.KS2 = 2, m.NDS = 20, m.DGD = 30, m.IDK = 17;
    // A tab inside a text would shift the columns after it, so it is expected as a space in the
    // output. The quotes pass through as they are.
    m.K = store.dict.LargeDictCode(4, W("ООО \"Ромашка\"\tдоп"));
    m.KG1 = store.dict.SmallDictCode(28, W("Опт"));
    add(Day(2024, 1, 31));
    fill();
    std::ostringstream out;
    WriteDataSetTsv(out, MD);
    std::istringstream in(out.str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    // getline drops the line ends, so the one after the last record is checked on the whole text.
    EXPECT_EQ(out.str().back(), '\n');
    std::string header;
    for (const DataSetField& f : DataSetFields()) header += std::string(header.empty() ? "" : "\t") + f.name;
    EXPECT_EQ(lines[0], header);
    const std::vector<std::string> first = {
        "05.01.2024 13:07:09", "05.01.2024", "Кв1", "Дек1", "", "", "12", "0", "2", "0", "0",
        "0.10000000149011612", "3", "0", "", "0", "0", "Прочее", "Опт", "", "", "", "ООО \"Ромашка\" доп", "", "", "",
        "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "20%", "", "0", "0", "", "30", "", "", "",
        "", "0", "17", "0", "0", "0", "0", "0", "0"};
    // Guards the list above against a slip. The data set has 61 fields, but this row ends at OSD
    // and carries no PER.
    ASSERT_EQ(first.size(), 60u);
    std::string want;
    // The test for an empty string puts tabs only between values. It works because the first
    // value, the date and time, is not empty.
    for (const std::string& v : first) want += (want.empty() ? "" : "\t") + v;
    EXPECT_EQ(lines[1], want);
    // 31 characters are the 19 of the date and time, the 10 of the date and a tab after each. The
    // noon comes from add().
    EXPECT_EQ(lines[2].substr(0, 31), "31.01.2024 12:00:00\t31.01.2024\t");
}

// One field out of the full set is not enough: the writer has to throw rather than write a file
// with missing columns.
TEST(DataSetTsv, ADataSetWithoutTheFieldsIsRefused) {
    TMemData MD;
    MD.AddField("DT", FieldType::DateTime);
    std::ostringstream out;
    EXPECT_THROW(WriteDataSetTsv(out, MD), std::invalid_argument);
}

// A host whose status panel fails, as an error inside the fill would end it.
struct FailingHost : test::FakeHost {
    // Status texts are sent while the records are being written, so the exception comes at a point
    // where the data set is detached.
    void ps(std::string_view) override { throw std::runtime_error("status failed"); }
};

// The error must reach the caller, and the controls must be attached again on the way out.
// Otherwise the grid would stay frozen after a single failed fill.
TEST(FillErrors, AnErrorHalfWayLeavesTheDataSetAttached) {
    FailingHost host;
    Store store;
    CalcState calc;
    TMemData MD;
    TMovement m{};
    m.DD = *EncodeDate(2024, 1, 2);
    m.DocKey.assign("A");
    calc.work = {&m};
    EXPECT_THROW(FillDataSet(host, store, calc, MD, nullptr), std::runtime_error);
    EXPECT_FALSE(MD.ControlsDisabled());
}

// The last percentage is profit over revenue, so -3000 over -2000 gives a positive 150.0%. Zero
// revenue cannot be divided by and gives a plain "0%" even with a cost of 40. The sum above 123
// billion shows that the kopecks survive, which 32-bit totals would lose.
TEST(TotalsLine, ExactForm) {
    const TDateTime elapsed = *EncodeTime(0, 1, 5);
    struct Case {
        long double revenue, cost;
        const char* want;
    };
    const Case cases[] = {
        {1000, 750,
         "Выручка: 1000.00 руб / Себестоимость: 750.00 руб / Прибыль: 250.00 руб / Рентабельность продаж: 25.0% / "
         "Время калькуляции: 0:01:05"},
        {1234567.891L, 0,
         "Выручка: 1234567.89 руб / Себестоимость: 0.00 руб / Прибыль: 1234567.89 руб / Рентабельность продаж: "
         "100.0% / Время калькуляции: 0:01:05"},
        {0, 0,
         "Выручка: 0.00 руб / Себестоимость: 0.00 руб / Прибыль: 0.00 руб / Рентабельность продаж: 0% / "
         "Время калькуляции: 0:01:05"},
        {0, 40,
         "Выручка: 0.00 руб / Себестоимость: 40.00 руб / Прибыль: -40.00 руб / Рентабельность продаж: 0% / "
         "Время калькуляции: 0:01:05"},
        {100, 150,
         "Выручка: 100.00 руб / Себестоимость: 150.00 руб / Прибыль: -50.00 руб / Рентабельность продаж: -50.0% / "
         "Время калькуляции: 0:01:05"},
        {-2000, 1000,
         "Выручка: -2000.00 руб / Себестоимость: 1000.00 руб / Прибыль: -3000.00 руб / Рентабельность продаж: "
         "150.0% / Время калькуляции: 0:01:05"},
        {123456789012.346L, 3,
         "Выручка: 123456789012.35 руб / Себестоимость: 3.00 руб / Прибыль: 123456789009.35 руб / "
         "Рентабельность продаж: 100.0% / Время калькуляции: 0:01:05"},
    };
    for (const Case& c : cases) EXPECT_EQ(U(TotalsLine(c.revenue, c.cost, elapsed)), c.want);
}

// A contract term that the 16-bit field cannot hold even rounded (or that is no number, from a damaged
// store) never stops the fill: the record shows 0 there, and one message names the first such document
// and the count.
TEST_F(FillTest, ContractTermsOutsideTheFieldShowAsZeroWithOneMessage) {
    struct Row {
        float term;
        // The limit applies after rounding: 32767.4 becomes 32767 and -32768.5 goes to the even
        // -32768, so both fit. 40000, -40000 and NAN do not, which makes the three counted in the
        // message.
        double shown;
    } rows[] = {{32767.4f, 32767}, {40000, 0}, {-32768.5f, -32768}, {-40000, 0}, {NAN, 0}, {12, 12}};
    for (const Row& r : rows) {
        // The row's index makes the key and the number, so each row has a record of its own and
        // the message can be traced to its row: "N1" is the 40000, the first one refused.
        TMovement& m = add(5, ("A" + std::to_string(&r - rows)).c_str());
        m.DGD = r.term;
        m.NN.assign("N" + std::to_string(&r - rows));
        m.R1 = store.dict.SmallDictCode(9, W("Реализация"));
    }
    fill();
    ASSERT_EQ(MD.RecordCount(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(num("DGD", i), rows[i].shown) << rows[i].term;
    // Three refused terms must give one message, not three, and it comes as a warning while the
    // run goes on to its totals line.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Срок договора не помещается в поле \"ДоговорДней\" (от -32768 до 32767 дней): документ "
              "\"Реализация\" № \"N1\" от 05.01.2024, срок 40000 дн.\rТаких движений в периоде: 3. Они показаны, поле "
              "\"ДоговорДней\" у них равно 0.");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Warning);
    EXPECT_THAT(host.lastStatus(), ::testing::StartsWith("Выручка: "));
}

}  // namespace
}  // namespace kv::olap
