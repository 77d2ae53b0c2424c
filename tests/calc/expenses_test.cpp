/*
 * Checks how the cost of an expense document is spread over the lines of the receipt it names. The
 * tests build small stores with MovementBuilder, run CalcPreparation and then
 * CalcAdditionalExpenses on one CalcState, or the whole DBCalculate, and read SR3, OSS and EO back
 * from the table. Preparation has to come first, because it resolves the codes and collects the
 * working list that the expense stage uses. CompareDOC, the order in which that stage leaves the
 * list, is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "calc/calculate.h"
#include "calc/compare.h"
#include "movement_builder.h"
#include "support/fake_host.h"

namespace kv {
namespace {

using test::FakeHost;
using test::Line;
using test::MovementBuilder;

// A receipt "AR1" whose lines receive the expense of "AE1".
struct Receiving {
    // The bases a share can follow: ss1 is the sum, eo the volume, and ev the weight, of which 200
    // count as one unit of volume.
    float ss1, ev, eo;
};
struct ShareCase {
    const char* name;
    // With byMeasure the shares follow volume or weight, otherwise the sums; with noNds the VAT of
    // the expense line is taken out before spreading.
    bool byMeasure, noNds;
    std::vector<Receiving> lines;
    float amount;
    int expenseNds;
    std::vector<float> shares;  // expected share of each line
    std::vector<float> volumes;  // expected EO of each line afterwards
};

std::ostream& operator<<(std::ostream& out, const ShareCase& c) { return out << c.name; }

class Shares : public ::testing::TestWithParam<ShareCase> {};

TEST_P(Shares, SpreadOverTheReceipt) {
    const ShareCase& c = GetParam();
    Store store;
    MovementBuilder b(store);
    std::vector<size_t> rows;
    for (const Receiving& r : c.lines)
        rows.push_back(b.add({.type = "Поступление ТМЦ", .goodsType = "Услуги", .ss1 = r.ss1, .ev = r.ev, .eo = r.eo,
                              .doc = "AR1"}));
    // The expense finds its receiving lines by base, which equals their DocKey.
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .goodsType = "Услуги", .ss1 = c.amount, .nds = c.expenseNds,
           .doc = "AE1", .base = "AR1"});
    b.build();
    FakeHost host;
    host.checks[Check::DopRaschod] = c.byMeasure;
    host.checks[Check::NoNDS] = c.noNds;
    CalcState state;
    CalcPreparation(host, store, state);
    CalcAdditionalExpenses(host, store, state);

    long double total = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TMovement& m = store.table[rows[i]];
        EXPECT_NEAR(m.SR3, c.shares[i], 1e-4) << i;
        EXPECT_NEAR(m.OSS, c.shares[i], 1e-4) << i;  // not seeded: the share alone
        EXPECT_FLOAT_EQ(m.EO, c.volumes[i]) << i;
        // Adds up the expected shares, not c.amount: in NoSumNoShare nothing is spread, and the
        // logged total is 0 although the expense is 100.
        total += c.shares[i];
    }
    ASSERT_FALSE(host.logLines.empty());
    EXPECT_EQ(host.logLines.back().rfind("Всего доп.расходов: " + FormatFixedWidth(total, 10, 2) + " ", 0), 0u)
        << host.logLines.back();
}

// ByWeight: 400 / 200 = 2 and 200 / 200 = 1, so 90 splits into 60 and 30, and the computed volumes
// are stored in EO. BySum: 100 * 300 / 400 = 75, with EO left at 0 despite the weight.
// VatOfTheExpenseLine: 120 including 20 % is 100 without VAT. In RatioAtTheLimitTakesVolume the
// second line is weighed as 2 but keeps its own EO of 1.
INSTANTIATE_TEST_SUITE_P(
    AdditionalExpenses, Shares,
    ::testing::Values(
        ShareCase{"BySum", false, false, {{300, 400, 0}, {100, 0, 0}}, 100, 0, {75, 25}, {0, 0}},
        ShareCase{"ByWeight", true, false, {{10, 400, 0}, {20, 200, 0}}, 90, 0, {60, 30}, {2, 1}},
        ShareCase{"ByVolume", true, false, {{10, 0, 0.5f}, {20, 0, 1.5f}}, 100, 0, {25, 75}, {0.5f, 1.5f}},
        // one line without weight and volume: by sums, the volume of the other still filled
        ShareCase{"FallBackToSums", true, false, {{300, 400, 0}, {100, 0, 0}}, 100, 0, {75, 25}, {2, 0}},
        ShareCase{"VatOfTheExpenseLine", false, true, {{50, 0, 0}}, 120, 20, {100}, {0}},
        // 1000 * 0.5 / 1250 is exactly 0.4: the volume counts; the other line by its weight, 400 / 200
        ShareCase{"RatioAtTheLimitTakesVolume", true, false, {{10, 0.5f, 1250}, {10, 400, 1}}, 90, 0,
                  {90.0f * 1250 / 1252, 90.0f * 2 / 1252}, {1250, 1}},
        ShareCase{"NoSumNoShare", false, false, {{0, 0, 0}, {0, 5, 0}}, 100, 0, {0, 0}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdditionalExpenses, LogLinesOfTheStage) {
    Store store;
    MovementBuilder b(store);
    b.add({.type = "Поступление ТМЦ", .ks1 = 1, .ss1 = 300, .doc = "AR1"});
    b.add({.type = "Поступление ТМЦ", .ks1 = 1, .ss1 = 100, .doc = "AR1"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 100, .doc = "AE1", .base = "AR1"});
    b.build();
    FakeHost host;
    host.checks[Check::DopRaschod] = false;
    CalcState state;
    CalcPreparation(host, store, state);
    // Drops the count line of the preparation, so that the four lines left belong to the expense
    // stage.
    host.logLines.clear();
    CalcAdditionalExpenses(host, store, state);
    ASSERT_EQ(host.logLines.size(), 4u);
    const char* labels[] = {"Начало сортировки: ", "Результат сортировки CompareDOC: ", "Доп.расходы: ",
                            "Всего доп.расходов:     100.00 "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.logLines[i].rfind(labels[i], 0), 0u) << host.logLines[i];
    EXPECT_EQ(host.statuses.back().rfind("Расчет доп.расходов / ", 0), 0u);
    // the seeded receipt lines carry the share in their batch value
    EXPECT_FLOAT_EQ(store.table[0].OSS, 375);
    // 100 from the receipt plus a share of 100 * 100 / 400 = 25.
    EXPECT_FLOAT_EQ(store.table[1].OSS, 125);
}

// Expense lines that find no receiving line, and expense lines that count although the preparation left
// them out.
TEST(AdditionalExpenses, BaseDocumentMissingOrLeftOut) {
    Store store;
    MovementBuilder b(store);
    // The preparation leaves out goods in transit, so AR2 is in the table but cannot receive the
    // expense of AE2.
    const size_t inTransit = b.add({.type = "Поступление ТМЦ", .ss1 = 100, .doc = "AR2", .storage = "ТОВАРЫ В ПУТИ"});
    const size_t receipt = b.add({.type = "Поступление ТМЦ", .ks1 = 1, .ss1 = 100, .doc = "AR1"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 10, .doc = "AE1", .base = "AR9"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 20, .doc = "AE2", .base = "AR2"});
    // by an excluded author, still spread; and a second expense on the same receipt adds up
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 30, .doc = "AE3", .base = "AR1", .author = "Robot"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 5, .doc = "AE4", .base = "AR1"});
    b.build();
    FakeHost host;
    CalcState state;
    CalcPreparation(host, store, state);
    CalcAdditionalExpenses(host, store, state);
    std::vector<std::string> notFound;
    for (const auto& line : host.logLines)
        if (line.rfind("Документ ", 0) == 0) notFound.push_back(line);
    EXPECT_EQ(notFound, (std::vector<std::string>{"Документ AR9 не найден!", "Документ AR2 не найден!"}));
    EXPECT_EQ(+store.table[inTransit].SR3, 0);
    // 30 from AE3 and 5 from AE4; the 10 and the 20 that found no receiving line are not moved
    // here.
    EXPECT_FLOAT_EQ(store.table[receipt].SR3, 35);
    EXPECT_FLOAT_EQ(store.table[receipt].OSS, 135);
}

TEST(AdditionalExpenses, EmptyWorkingList) {
    Store store;
    MovementBuilder b(store);
    // Both lines have excluded authors, so the working list is empty, yet the expense line is
    // still handled and reports its base document as not found.
    b.add({.type = "Поступление ТМЦ", .ss1 = 100, .doc = "AR1", .author = "ВНУТРИ"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 10, .doc = "AE1", .base = "AR1", .author = "Robot"});
    b.build();
    FakeHost host;
    CalcState state;
    DBCalculate(host, "", store, state);
    EXPECT_TRUE(state.work.empty());
    EXPECT_NE(std::find(host.logLines.begin(), host.logLines.end(), "Документ AR1 не найден!"), host.logLines.end());
    EXPECT_EQ(+store.table[0].SR3, 0);
}

// Many documents whose keys are prefixes of each other or differ in bytes above 127: every expense
// reaches exactly the lines of its own document.
TEST(AdditionalExpenses, BaseDocumentFoundAmongMany) {
    const std::vector<std::string> keys = {"A1", "A10", "A100", "A2", "A", "", "AЯ", "Aя", "AЯ1", "B1", "A11",
                                           "Я",  "AAAAAAAAAAA", "AAAAAAAAAA", "AAAAAAAAAAB", "A0"};
    Store store;
    MovementBuilder b(store);
    // three lines per document, interleaved in the table
    for (int round = 0; round < 3; ++round)
        for (const auto& k : keys) b.add({.type = "Поступление ТМЦ", .goodsType = "Услуги", .ss1 = 1, .doc = k.c_str()});
    // Document d gets 3 * (d + 1) over three lines of equal sum, hence d + 1 on each line. A wrong
    // match would show up as the number of another document.
    for (size_t d = 0; d < keys.size(); ++d)
        b.add({.type = "Поступление (доп. расходы по ТМЦ)", .goodsType = "Услуги", .ss1 = float(3 * (d + 1)),
               .doc = "E", .base = keys[d].c_str()});
    b.build();
    FakeHost host;
    host.checks[Check::DopRaschod] = false;
    CalcState state;
    CalcPreparation(host, store, state);
    CalcAdditionalExpenses(host, store, state);
    // Row 17 gives 17 % 16 = 1, key A10: its expense of 6 over three lines is 2 each.
    for (size_t i = 0; i < 3 * keys.size(); ++i)
        EXPECT_FLOAT_EQ(store.table[i].SR3, float(i % keys.size() + 1)) << keys[i % keys.size()];
    // The stage leaves the list sorted by document; 0 is allowed because three lines share each
    // key.
    for (size_t i = 1; i < state.work.size(); ++i) EXPECT_LE(CompareDOC(state.work[i - 1], state.work[i]), 0);
    for (const auto& line : host.logLines) EXPECT_NE(line.rfind("Документ ", 0), 0u) << line;
}

TEST(Compare, DocKeysByteOrder) {
    struct Row {
        const char *a, *b;
        int expected;
    };
    // Bytes compare as unsigned: Я is 0xDF in Windows-1251 and stands after Z, 0x5A. A prefix
    // comes before the longer key, and digits have no numeric meaning, so A10 precedes A2. The
    // result is exactly -1, 0 or 1, and swapping the arguments turns its sign.
    const Row rows[] = {{"A1", "A10", -1}, {"A10", "A2", -1}, {"", "A", -1},  {"A", "A", 0},
                        {"Я", "Z", 1},     {"а", "Я", 1},     {"AB", "A", 1}};
    for (const Row& r : rows) {
        TMovement a{}, b{};
        a.DocKey.assign(W(r.a));
        b.DocKey.assign(W(r.b));
        EXPECT_EQ(CompareDOC(&a, &b), r.expected) << r.a << " " << r.b;
        EXPECT_EQ(CompareDOC(&b, &a), -r.expected) << r.a << " " << r.b;
    }
}

}  // namespace
}  // namespace kv
