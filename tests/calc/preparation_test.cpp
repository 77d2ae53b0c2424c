/*
 * Checks the first stage of the calculation, which resolves the dictionary codes, collects the
 * working list and seeds and rounds the lines on it. The tests fill a store, run CalcPreparation
 * with a fresh CalcState, and then look at both: the state holds the codes and pointers into the
 * table, while batches and rounded quantities are written to the records themselves. Two tests go
 * through DBCalculate instead, for a full dictionary and for a call while the host is still
 * starting.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "calc/calculate.h"
#include "movement_builder.h"
#include "support/fake_host.h"

namespace kv {
namespace {

using test::FakeHost;
using test::Line;
using test::MovementBuilder;

struct SeedCase {
    const char* name;
    Line line;
    bool noNds;
    // oks and oss are the batch expected in the line, ks1 and ks2 its own quantities after
    // rounding.
    float oks, oss, ks1, ks2;
};

std::ostream& operator<<(std::ostream& out, const SeedCase& c) { return out << c.name; }

class Seeding : public ::testing::TestWithParam<SeedCase> {};

TEST_P(Seeding, BatchAndRoundedQuantities) {
    const SeedCase& c = GetParam();
    Store store;
    MovementBuilder b(store);
    b.add(c.line);
    b.build();
    FakeHost host;
    host.checks[Check::NoNDS] = c.noNds;
    CalcState state;
    CalcPreparation(host, store, state);

    const TMovement& m = store.table[0];
    ASSERT_EQ(state.work.size(), 1u);
    EXPECT_FLOAT_EQ(m.OKS, c.oks);
    EXPECT_FLOAT_EQ(m.OSS, c.oss);
    EXPECT_FLOAT_EQ(m.KS1, c.ks1);
    EXPECT_FLOAT_EQ(m.KS2, c.ks2);
}

// ReceiptWithoutVat: 120 including 20 % VAT seeds a value of 120 / 1.2 = 100. NegativeOutgoing: -2
// worth -50 becomes a batch of 2 worth 50, and it takes precedence over a positive KS1 in
// NegativeOutgoingWins. The halves 0.0625 and 0.1875 are exact in binary: 62.5 thousandths go to
// 62, 187.5 to 188.
INSTANTIATE_TEST_SUITE_P(
    Preparation, Seeding,
    ::testing::Values(
        SeedCase{"ReceiptWithoutVat", {.type = "Поступление ТМЦ", .ks1 = 5, .ss1 = 120, .nds = 20}, true, 5, 100, 5, 0},
        SeedCase{"ReceiptWithVat", {.type = "Поступление ТМЦ", .ks1 = 5, .ss1 = 120, .nds = 20}, false, 5, 120, 5, 0},
        SeedCase{"NegativeOutgoing", {.ks2 = -2, .ss2 = -50}, false, 2, 50, 0, -2},
        SeedCase{"NegativeOutgoingWins", {.ks1 = 4, .ks2 = -2, .ss1 = 99, .ss2 = -50}, false, 2, 50, 4, -2},
        SeedCase{"NegativeOutgoingWithoutVat", {.ks2 = -2, .ss2 = -60, .nds = 20}, true, 2, 50, 0, -2},
        SeedCase{"OutgoingIsNoBatch", {.ks2 = 3, .ss2 = 70}, true, 0, 0, 0, 3},
        SeedCase{"OtherGoodsTypeRoundedOnly",
                 {.type = "Поступление ТМЦ", .goodsType = "Услуги", .ks1 = 1.23456f, .ss1 = 10}, false, 0, 0, 1.235f, 0},
        // the batch takes the quantity as imported; the line itself is rounded to thousandths
        SeedCase{"SeededBeforeRounding", {.type = "Ввод остатков ТМЦ", .ks1 = 1.23456f, .ss1 = 10}, false, 1.23456f, 10,
                 1.235f, 0},
        // exact halves go to the even neighbour
        SeedCase{"HalfToEvenDown", {.type = "Списание ТМЦ", .goodsType = "Услуги", .ks1 = 0.0625f, .ks2 = 2.0625f},
                 false, 0, 0, 0.062f, 2.062f},
        SeedCase{"HalfToEvenUp", {.type = "Списание ТМЦ", .goodsType = "Услуги", .ks1 = 0.1875f, .ks2 = -0.1875f},
                 false, 0, 0, 0.188f, -0.188f},
        // a type outside the ten is neither seeded nor rounded
        SeedCase{"TypeOutsideTheTen", {.type = "Оплата", .ks1 = 1.23456f, .ss1 = 10}, true, 0, 0, 1.23456f, 0},
        // the expense document is one of the ten
        SeedCase{"ExpenseLineSeeded", {.type = "Поступление (доп. расходы по ТМЦ)", .ks1 = 2, .ss1 = 30}, false, 2, 30,
                 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Preparation, FilterAndCountLine) {
    Store store;
    MovementBuilder b(store);
    std::vector<size_t> kept, dropped;
    // 1.23456 shows whether a line was handled: rounded to thousandths it becomes 1.235.
    for (int i = 0; i < 8; ++i) kept.push_back(b.add({.ks2 = 1.23456f}));
    dropped.push_back(b.add({.ks2 = 1.23456f, .storage = "ТОВАРЫ В ПУТИ"}));
    dropped.push_back(b.add({.ks2 = 1.23456f, .storage = "ТОВАРЫ В ПУТИ"}));
    b.build();
    FakeHost host;
    CalcState state;
    CalcPreparation(host, store, state);

    ASSERT_EQ(host.logLines.size(), 1u);
    // The second number is what the filter kept, not what it removed: 10 lines less 2 in transit.
    EXPECT_EQ(host.logLines[0], "Всего движений: 10 Отфильтровано: 8");
    ASSERT_EQ(state.work.size(), 8u);
    for (size_t i = 0; i < kept.size(); ++i) {
        // The list points into the table of the store, so it is valid only while that table stays
        // in place.
        EXPECT_EQ(state.work[i], &store.table[kept[i]]);  // in table order
        EXPECT_FLOAT_EQ(store.table[kept[i]].KS2, 1.235f);
    }
    // Lines left out of the list are not rounded either.
    for (size_t i : dropped) EXPECT_EQ(+store.table[i].KS2, 1.23456f);
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses[0].rfind("Подготовка к расчету / ", 0), 0u);
}

TEST(Preparation, ExcludedAuthorsAndPlace) {
    Store store;
    MovementBuilder b(store);
    b.add({.author = "Robot"});
    b.add({.author = "ВНУТРИ"});
    b.add({.storage = "ТОВАРЫ В ПУТИ"});
    // Names match exactly, including case, because another spelling gets another code in the
    // dictionary.
    const size_t keptOne = b.add({.author = "robot"});  // another text: a different author
    const size_t keptTwo = b.add({.storage = "Товары в пути"});
    b.build();
    FakeHost host;
    CalcState state;
    CalcPreparation(host, store, state);
    ASSERT_EQ(state.work.size(), 2u);
    EXPECT_EQ(state.work[0], &store.table[keptOne]);
    EXPECT_EQ(state.work[1], &store.table[keptTwo]);
}

TEST(Preparation, CodesResolvedInTheirOrder) {
    Store store;
    store.dict.SmallDictCode(9, W("Оплата"));
    store.dict.SmallDictCode(9, W("Отчет ККМ"));  // already there: keeps its code
    // Оплата, already entered as 0, and Отчет ККМ as 1 leave 2 as the first free code.
    MovementBuilder b(store);
    b.add({.type = "Оплата"});
    b.build();
    FakeHost host;
    CalcState state;
    CalcPreparation(host, store, state);
    const CalcCodes& c = state.codes;
    EXPECT_EQ(c.otchetKKM, 1);
    // The nine remaining types in the order in which the preparation asks for them, so they take
    // the codes 2 to 10. Changing that order changes the codes of a new store.
    const int inOrder[] = {c.realizacia,  c.vozvratPokup,  c.postuplenie, c.spisanie,   c.oprihodovanie,
                           c.avansOtchet, c.vozvratPostav, c.dopRashody,  c.vvodOstatkov};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(inOrder[i], i + 2) << i;
    EXPECT_EQ(store.dict.SmallText(9, c.dopRashody), W("Поступление (доп. расходы по ТМЦ)"));
    EXPECT_EQ(store.dict.SmallText(35, c.tovaryVPuti), W("ТОВАРЫ В ПУТИ"));
    EXPECT_EQ(store.dict.SmallText(74, c.robot), "Robot");
    EXPECT_EQ(c.vnutri, c.robot + 1);
    EXPECT_EQ(store.dict.SmallText(85, c.prochee), W("Прочее"));
}

TEST(Preparation, FullDictionaryGivesCodesThatMatchNothing) {
    Store store;
    // 256 entries fill this dictionary, so the types that the calculation looks up next get -1.
    for (int i = 0; i < 256; ++i) store.dict.SmallDictCode(9, "type " + std::to_string(i));
    MovementBuilder b(store);
    // This text is already entered, so the line still has a real code, and -1 must not match it.
    b.add({.type = "type 0", .ks1 = 1.23456f, .ss1 = 5});
    b.build();
    FakeHost host;
    CalcState state;
    DBCalculate(host, "", store, state);
    EXPECT_EQ(state.codes.realizacia, -1);
    EXPECT_EQ(state.codes.vvodOstatkov, -1);
    // Goods types are in another dictionary, 85, which still has room.
    EXPECT_GE(state.codes.prochee, 0);
    ASSERT_EQ(state.work.size(), 1u);
    EXPECT_EQ(+store.table[0].KS1, 1.23456f);  // of no known type: not rounded
    EXPECT_EQ(+store.table[0].OKS, 0);
}

TEST(Calculate, StartingChangesNothing) {
    Store store;
    MovementBuilder b(store);
    b.add({.type = "Поступление ТМЦ", .ks1 = 1.23456f, .ss1 = 5});
    b.build();
    const auto before = test::TableBytes(store);
    FakeHost host;
    // While the host reports that it is starting, DBCalculate leaves before its first stage: no
    // record, status or log line may change.
    host.startingFlag = true;
    CalcState state;
    DBCalculate(host, "", store, state);
    EXPECT_EQ(test::TableBytes(store), before);
    EXPECT_TRUE(state.work.empty());
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(host.logLines.empty());
}

}  // namespace
}  // namespace kv
