/*
 * Checks the costing of outgoing movements from the batches of the same good, first in, first out.
 * A table of small histories gives the expected cost in SR2, the quantity and value left in OKS
 * and OSS, the messages and the number of passes. ReferenceWalk does the same walk plainly on a
 * copy of the records, and random histories must end in identical bytes. CalcFifo needs the
 * batches seeded by CalcPreparation and the shares added by CalcAdditionalExpenses, so the three
 * run in that order on one CalcState. The order of the walk, by good, date and RecNo, is checked
 * separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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

double Day(int day) { return *EncodeDate(2023, 1, day); }

// Picks the two messages of the walk, a receipt that stands after the sale and a shortage, out of
// the other log lines.
bool IsFifoMessage(const std::string& line) {
    return line.rfind("Поступление от ", 0) == 0 || line.rfind("Для реализации ", 0) == 0;
}

struct After {
    // sr2 is the cost given to the line; oks and oss are the quantity and value still left in it
    // as a batch.
    float sr2, oks, oss;
};
struct FifoCase {
    const char* name;
    std::vector<Line> lines;
    std::vector<After> after;  // of each line
    std::vector<std::string> messages;
    // Positions the walks looked at, including empty ones and the line of the next good that ends
    // a walk.
    uint64_t passes;
};

std::ostream& operator<<(std::ostream& out, const FifoCase& c) { return out << c.name; }

class Fifo : public ::testing::TestWithParam<FifoCase> {};

TEST_P(Fifo, CostAndBatchesLeft) {
    const FifoCase& c = GetParam();
    Store store;
    MovementBuilder b(store);
    for (const Line& line : c.lines) b.add(line);
    b.build();
    FakeHost host;
    CalcState state;
    CalcPreparation(host, store, state);
    CalcAdditionalExpenses(host, store, state);
    const FifoSummary summary = CalcFifo(host, store, state);

    // The stage sorts the pointers in state.work, not the records, so table indices still match
    // the lines of the case.
    for (size_t i = 0; i < c.after.size(); ++i) {
        const TMovement& m = store.table[i];
        EXPECT_NEAR(m.SR2, c.after[i].sr2, 1e-4) << "SR2 of line " << i;
        EXPECT_NEAR(m.OKS, c.after[i].oks, 1e-4) << "OKS of line " << i;
        EXPECT_NEAR(m.OSS, c.after[i].oss, 1e-4) << "OSS of line " << i;
    }
    std::vector<std::string> messages;
    std::copy_if(host.logLines.begin(), host.logLines.end(), std::back_inserter(messages), IsFifoMessage);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(summary.passes, c.passes);
    // The time is compared without its last digit, which leaves a run up to nine seconds.
    const std::string summaryLine = "Движений: " + std::to_string(c.lines.size()) + ", Проходов: " +
                                    std::to_string(c.passes) + ", Время Fifo: 0:00:0";
    EXPECT_EQ(host.logLines.back().rfind(summaryLine, 0), 0u) << host.logLines.back();
}

const char* kReceipt = "Поступление ТМЦ";

// TwoBatches: the sale of 15 takes all 10 of the first batch (100) and 5 of the second (200 / 10 *
// 5 = 100), cost 200 in 2 passes. Shortage: the sale of 12 looks at three lines, takes 10 and
// lacks 2; the sale of 3 starts behind the used batch and looks at the last two lines again, 5
// passes in all. TwoGoodsNeverShare: the walk for A1 ends on the first line of A2, its third pass;
// A2 needs one more, so 4.
INSTANTIATE_TEST_SUITE_P(
    FifoCost, Fifo,
    ::testing::Values(
        FifoCase{"FortyWithSixLeft",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)}, {.ks2 = 4, .dt = Day(2)}},
                 {{0, 6, 60}, {40, 0, 0}}, {}, 1},
        FifoCase{"TwoBatches",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)},
                  {.type = kReceipt, .ks1 = 10, .ss1 = 200, .dt = Day(2)},
                  {.ks2 = 15, .dt = Day(3)}},
                 {{0, 0, 0}, {0, 5, 100}, {200, 0, 0}}, {}, 2},
        FifoCase{"SaleBeforeItsReceipt",
                 {{.ks2 = 4, .dt = Day(1)}, {.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(2)}},
                 {{40, 0, 0}, {0, 6, 60}},
                 {"Поступление от 02.01.2023 ниже  от 01.01.2023 для товара A1"}, 2},
        FifoCase{"PartlyFromALaterReceipt",
                 {{.type = kReceipt, .ks1 = 2, .ss1 = 20, .dt = Day(1)},
                  {.ks2 = 5, .dt = Day(2)},
                  {.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(3)}},
                 {{0, 0, 0}, {50, 0, 0}, {0, 7, 70}},
                 {"Поступление от 03.01.2023 ниже  от 02.01.2023 для товара A1"}, 3},
        // one message per good; the second short sale finds nothing and says nothing
        FifoCase{"Shortage",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)},
                  {.ks2 = 12, .dt = Day(2)},
                  {.ks2 = 3, .dt = Day(3)}},
                 {{0, 0, 0}, {100, 0, 0}, {0, 0, 0}},
                 {"Для реализации       2.00 позиций от 02.01.2023 нет товара A1 / Реализация"}, 5},
        FifoCase{"NegativeInIsASale",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)},
                  {.type = "Списание ТМЦ", .ks1 = -3, .dt = Day(2)}},
                 {{0, 7, 70}, {30, 0, 0}}, {}, 1},
        FifoCase{"NegativeOutIsABatch",
                 {{.type = "Возврат от покупателя", .ks2 = -2, .ss2 = -50, .dt = Day(1)}, {.ks2 = 2, .dt = Day(2)}},
                 {{-50, 0, 0}, {50, 0, 0}}, {}, 1},
        // 1 - 0.9996 rounds to a need of 0: covered; 1 - 0.9994 leaves 0.001
        FifoCase{"NeedOfFourTenThousandths",
                 {{.type = kReceipt, .ks1 = 0.9996f, .ss1 = 10, .dt = Day(1)}, {.ks2 = 1, .dt = Day(2)}},
                 {{0, 0, 0}, {10, 0, 0}}, {}, 1},
        FifoCase{"NeedOfSixTenThousandths",
                 {{.type = kReceipt, .ks1 = 0.9994f, .ss1 = 10, .dt = Day(1)}, {.ks2 = 1, .dt = Day(2)}},
                 {{0, 0, 0}, {10, 0, 0}},
                 {"Для реализации       0.00 позиций от 02.01.2023 нет товара A1 / Реализация"}, 2},
        FifoCase{"TwoGoodsNeverShare",
                 {{.type = kReceipt, .good = "A1", .ks1 = 5, .ss1 = 50, .dt = Day(1)},
                  {.type = kReceipt, .good = "A2", .ks1 = 10, .ss1 = 100, .dt = Day(2)},
                  {.good = "A1", .ks2 = 10, .dt = Day(3)},
                  {.good = "A2", .ks2 = 4, .dt = Day(4)}},
                 {{0, 0, 0}, {0, 6, 60}, {50, 0, 0}, {40, 0, 0}},
                 {"Для реализации       5.00 позиций от 03.01.2023 нет товара A1 / Реализация"}, 4},
        FifoCase{"OtherGoodsTypeNotCosted",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)},
                  {.goodsType = "Услуги", .ks2 = 4, .dt = Day(2)}},
                 {{0, 10, 100}, {0, 0, 0}}, {}, 0},
        FifoCase{"TypeOutsideTheNineNotCosted",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .dt = Day(1)}, {.type = "Оплата", .ks2 = 4, .dt = Day(2)}},
                 {{0, 10, 100}, {0, 0, 0}}, {}, 0},
        // seeded as a batch, it is taken once it stands after the good's first line of the walk
        FifoCase{"ExpenseLineGivesStock",
                 {{.type = kReceipt, .ks1 = 1, .ss1 = 10, .dt = Day(1)},
                  {.type = "Поступление (доп. расходы по ТМЦ)", .ks1 = 5, .ss1 = 50, .base = "X", .dt = Day(2)},
                  {.ks2 = 5, .dt = Day(3)}},
                 {{0, 0, 0}, {0, 1, 10}, {50, 0, 0}}, {}, 2},
        FifoCase{"BatchBeforeTheFirstWalkLineUnseen",
                 {{.type = "Поступление (доп. расходы по ТМЦ)", .ks1 = 5, .ss1 = 50, .base = "X", .dt = Day(1)},
                  {.ks2 = 5, .dt = Day(2)}},
                 {{0, 5, 50}, {0, 0, 0}},
                 {"Для реализации       5.00 позиций от 02.01.2023 нет товара A1 / Реализация"}, 1},
        FifoCase{"ExpenseRaisesTheCost",
                 {{.type = kReceipt, .ks1 = 10, .ss1 = 100, .ev = 10, .doc = "AR1", .dt = Day(1)},
                  {.type = "Поступление (доп. расходы по ТМЦ)", .goodsType = "Услуги", .ss1 = 20, .doc = "AE1",
                   .base = "AR1", .dt = Day(2)},
                  {.ks2 = 5, .dt = Day(3)}},
                 {{0, 5, 60}, {0, 0, 0}, {60, 0, 0}}, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk exactly as written: every outgoing line walks from the start position to the end of its good.
struct Reference {
    uint64_t passes = 0;
    std::vector<std::string> messages;  // Windows-1251
};

// Changes the given copy of the records; order holds their table indices in walk order. start is
// the first position that may still hold stock of the current good, so used batches are not
// visited again. The arithmetic types and the order of operations matter, because the caller
// compares the resulting records byte by byte.
Reference ReferenceWalk(std::vector<TMovement>& rows, const std::vector<size_t>& order, const Store& store,
                        const CalcCodes& codes) {
    Reference ref;
    auto isFifoType = [&](int r1) {
        // The expense document type is absent here: such a line can give stock but never begins a
        // walk or sets the start for its good.
        for (int code : {codes.realizacia, codes.otchetKKM, codes.vozvratPokup, codes.postuplenie, codes.spisanie,
                         codes.oprihodovanie, codes.avansOtchet, codes.vozvratPostav, codes.vvodOstatkov})
            if (r1 == code) return true;
        return false;
    };
    int current = -1;
    size_t start = 0;
    bool mark = false;
    for (size_t j = 0; j < order.size(); ++j) {
        TMovement& L = rows[order[j]];
        if (!isFifoType(L.R1) || L.IDT2 != codes.prochee) continue;
        // A new good: the search starts at this line, so a batch standing before it is not seen,
        // and a shortage may be reported again.
        if (L.IDT != current) current = L.IDT, start = j, mark = false;
        if (L.KS2 > 0 || L.KS1 < 0) {
            // A positive KS2 decides even when KS1 is negative as well; otherwise the negative
            // incoming quantity becomes the need.
            long double cost = 0, need = L.KS2 > 0 ? L.KS2 : -static_cast<long double>(L.KS1);
            // Runs past j, so stock received after the sale is taken too when earlier batches do
            // not suffice.
            for (size_t k = start; k < order.size(); ++k) {
                TMovement& B = rows[order[k]];
                if (B.IDT2 != codes.prochee) continue;
                // Counted before the check of the good, so the line that ends the walk is a pass
                // too; lines of another goods type are not.
                ++ref.passes;
                if (B.IDT != current) break;
                if (B.OKS <= 0) continue;
                if (k > j) ref.messages.push_back("late " + DateToStr(B.DT) + DateToStr(L.DT));
                // The batch holds more than is needed. An exact fit goes on below instead, where
                // the batch is emptied and start moves past it.
                if (need < B.OKS) {
                    // Value goes in proportion to quantity: 4 out of 10 worth 100 cost 100 / 10 *
                    // 4 = 40, leaving 6 worth 60.
                    long double part = B.OSS / static_cast<long double>(B.OKS) * need;
                    B.OKS = static_cast<float>(B.OKS - need);
                    B.OSS = static_cast<float>(B.OSS - part);
                    cost += part;
                    // The rest of this batch serves the next sale, so start stays on it.
                    start = k;
                    need = 0;
                    break;
                }
                cost += B.OSS;
                need -= B.OKS;
                B.OKS = 0;
                B.OSS = 0;
                start = k + 1;
                // Rounding ends the walk on a remainder below half a thousandth: 1 - 0.9996
                // becomes 0, while 1 - 0.9994 becomes 0.001 and the search goes on.
                need = RoundThousandth(need);
                if (need == 0) break;
            }
            L.SR2 = static_cast<float>(cost);
            // mark limits the shortage to one message per good, with the quantity lacking for the
            // first sale that ran short.
            if (need > 0 && !mark) {
                mark = true;
                ref.messages.push_back("short " + FormatFixedWidth(need, 10, 2) + DateToStr(L.DT) +
                                       store.dict.LargeText(9, L.IDT));
            }
        }
        // A negative outgoing line keeps its own value as cost, which also replaces a cost
        // computed above when KS1 is negative too.
        if (L.KS2 < 0) L.SR2 = L.SS2;
    }
    return ref;
}

// Random histories with shortages, late receipts, negative lines and lines outside the walk: the stage
// gives the same costs, batches, messages and pass count as the walk written out step by step.
TEST(FifoCost, SameAsTheWalkWrittenOut) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        std::mt19937 rng(seed);
        Store store;
        MovementBuilder b(store);
        const char* types[] = {"Реализация", "Отчет ККМ", kReceipt, "Списание ТМЦ", "Возврат от покупателя",
                               "Ввод остатков ТМЦ", "Оплата", "Поступление (доп. расходы по ТМЦ)"};
        const char* goods[] = {"A1", "A2", "A3", "B1", "B2", "B3", "B4"};
        std::vector<std::string> docs;
        // Line holds bare pointers into these strings, so docs is filled before the first use and
        // not changed afterwards.
        for (int i = 0; i < 40; ++i) docs.push_back("A" + std::to_string(i));
        for (int i = 0; i < 1500; ++i) {
            Line line;
            line.type = types[rng() % 8];
            line.good = goods[rng() % 7];
            line.goodsType = rng() % 10 ? "Прочее" : "Услуги";
            // 0 to 3 is an incoming line, 4 to 8 an outgoing one, and 9 a negative quantity on
            // either side.
            const int kind = rng() % 10;
            const float q = static_cast<float>(rng() % 20000) / 1000.0f;
            if (kind < 4)
                line.ks1 = q, line.ss1 = q * static_cast<float>(rng() % 50 + 1);
            else if (kind < 9)
                line.ks2 = q, line.ss2 = q * 70;
            else if (kind == 9 && rng() % 2)
                line.ks1 = -q;
            else
                line.ks2 = -q, line.ss2 = -q * 60;
            line.ev = static_cast<float>(rng() % 3);
            line.doc = docs[rng() % docs.size()].c_str();
            line.base = docs[rng() % docs.size()].c_str();
            line.dt = Day(1 + static_cast<int>(rng() % 60)) + (rng() % 4) * 0.25;
            b.add(line);
        }
        b.build();
        FakeHost host;
        CalcState state;
        CalcPreparation(host, store, state);
        CalcAdditionalExpenses(host, store, state);
        // Copied after the first two stages and before the third, so that both walks begin from
        // the same batches.
        std::vector<TMovement> rows(store.table.data(), store.table.data() + store.table.count());
        host.logLines.clear();
        const FifoSummary summary = CalcFifo(host, store, state);

        // Read after CalcFifo, which sorts the list; the reference takes this order as given, and
        // WorkingListInGoodsOrder checks it.
        std::vector<size_t> order;
        for (TMovement* m : state.work) order.push_back(static_cast<size_t>(m - store.table.data()));
        const Reference ref = ReferenceWalk(rows, order, store, state.codes);
        EXPECT_EQ(summary.passes, ref.passes) << seed;
        size_t messages = 0;
        for (const auto& line : host.logLines) messages += IsFifoMessage(line);
        // The reference words its messages in short, so only their number is compared.
        EXPECT_EQ(messages, ref.messages.size()) << seed;
        EXPECT_GT(ref.messages.size(), 3u);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Whole records as bytes: a difference in the last bit of a float or in the sign of a
            // zero fails.
            ASSERT_EQ(std::memcmp(&rows[i], &store.table[i], sizeof(TMovement)), 0) << "seed " << seed << " line " << i;
        }
    }
}

TEST(FifoCost, WorkingListInGoodsOrder) {
    Store store;
    MovementBuilder b(store);
    for (int i = 0; i < 12; ++i) b.add({.good = i % 3 ? "A1" : "A2", .ks2 = 1, .dt = Day(10 - i % 5)});
    b.build();
    store.table[3].DT = -0.0;  // equal dates: RecNo decides
    store.table[6].DT = 0.0;
    store.table[9].DT = -0.0;
    store.table[1].DT = -3.5;
    FakeHost host;
    CalcState state;
    DBCalculate(host, "", store, state);
    ASSERT_EQ(state.work.size(), 12u);
    for (size_t i = 1; i < state.work.size(); ++i)
        EXPECT_LT(CompareIDT(state.work[i - 1], state.work[i]), 0) << i;
    EXPECT_EQ(state.work[0], &store.table[3]);
    EXPECT_EQ(state.work[1], &store.table[6]);
    EXPECT_EQ(state.work[2], &store.table[9]);
}

TEST(Compare, GoodsOrder) {
    struct Row {
        uint16_t idtA;
        double dtA;
        int32_t recA;
        uint16_t idtB;
        double dtB;
        int32_t recB;
        int expected;
    };
    // The good comes first, then the date with its time of day, then RecNo. Codes compare as
    // unsigned, 65535 after 2, and so does RecNo: -1 stands after 7.
    const Row rows[] = {{1, 5, 9, 2, 1, 0, -1},   {65535, 0, 0, 2, 9, 0, 1}, {3, 1.5, 9, 3, 1.25, 1, 1},
                        {3, 1, 2, 3, 1, 7, -1},   {3, 1, -1, 3, 1, 7, 1},    {3, -0.0, 4, 3, 0.0, 4, 0},
                        {3, -2, 4, 3, -1, 4, -1}};
    for (const Row& r : rows) {
        TMovement a{}, b{};
        a.IDT = r.idtA, a.DT = r.dtA, a.RecNo = r.recA;
        b.IDT = r.idtB, b.DT = r.dtB, b.RecNo = r.recB;
        EXPECT_EQ(CompareIDT(&a, &b), r.expected);
        EXPECT_EQ(CompareIDT(&b, &a), -r.expected);
    }
}

}  // namespace
}  // namespace kv
