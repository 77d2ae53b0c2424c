/*
 * Checks DBCalculate from end to end against one small hand-made history of movements.
 * BuildHistory fills a Store, a FakeHost supplies the option checks and collects statuses and log
 * lines, and CalcState receives the list of movements that took part. The tests then look at the
 * table the calculation wrote into, the order of that list, and the texts given to the host.
 * Expected figures and table positions depend on the order and amounts in BuildHistory, so a
 * change there must be carried through to the tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "calc/calculate.h"
#include "store/storefiles.h"
#include "movement_builder.h"
#include "support/fake_host.h"

namespace kv {
namespace {

using test::FakeHost;
using test::Line;
using test::MovementBuilder;

// A history with everything that a calculation writes: seeded batches with VAT taken out, expense shares
// on lines of every kind, sales from several batches, a shortage and lines outside the walk.
void BuildHistory(Store& store) {
    // The order of the add calls sets the positions that the tests use: t[0] is AR1's first line,
    // t[6] the first sale and t[11] the last line.
    MovementBuilder b(store);
    b.add({.type = "Поступление ТМЦ", .ks1 = 10, .ss1 = 120, .nds = 20, .ev = 50, .doc = "AR1"});
    b.add({.type = "Поступление ТМЦ", .good = "A2", .ks1 = 4.5f, .ss1 = 45, .nds = 10, .doc = "AR1"});
    b.add({.type = "Оплата", .ss1 = 30, .doc = "AR1"});                            // outside the ten types
    b.add({.type = "Поступление ТМЦ", .goodsType = "Услуги", .ss1 = 15, .nds = 20, .doc = "AR1"});  // not seeded
    // The base names the document that bears the expense. With VAT taken out, 24 becomes 20, which
    // is spread over all four AR1 lines.
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .goodsType = "Услуги", .ss1 = 24, .nds = 20, .doc = "AE1",
           .base = "AR1"});
    b.add({.type = "Ввод остатков ТМЦ", .ks1 = 3, .ss1 = 36, .nds = 20, .doc = "AV1"});
    b.add({.ks2 = 7.5f, .ss2 = 200, .doc = "AS1"});
    b.add({.good = "A2", .ks2 = 6, .ss2 = 99, .doc = "AS1"});  // short by 1.5
    // The return acts as a new batch of one unit, so a later sale can draw on it after the older
    // batches run out.
    b.add({.type = "Возврат от покупателя", .ks2 = -1, .ss2 = -26, .nds = 20, .doc = "AB1"});
    // Takes 6 units across three batches: the last 2.5 of AR1, all 3 of AV1 and 0.5 of the return.
    b.add({.type = "Отчет ККМ", .ks2 = 6, .ss2 = 150, .doc = "AK1"});
    b.add({.type = "Поступление (доп. расходы по ТМЦ)", .ss1 = 12, .doc = "AE2", .base = "AV1", .author = "Robot"});
    b.add({.ks2 = 2, .ss2 = 50, .doc = "AS2", .storage = "ТОВАРЫ В ПУТИ"});
    b.build();
}

TEST(Calculate, TwoRunsGiveTheSameTable) {
    // Each pair of options gets a fresh Store, because the calculation writes its results into the
    // movements themselves.
    for (bool noNds : {false, true}) {
        for (bool byMeasure : {false, true}) {
            Store store;
            BuildHistory(store);
            FakeHost host;
            host.checks[Check::NoNDS] = noNds;
            host.checks[Check::DopRaschod] = byMeasure;
            CalcState state;
            DBCalculate(host, "", store, state);
            const auto first = test::TableBytes(store);
            const auto order = state.work;
            const auto firstLog = host.logLines.size();
            // Store and state are deliberately reused, so anything added up on top of the first
            // run's results would change the bytes.
            DBCalculate(host, "", store, state);
            EXPECT_EQ(test::TableBytes(store), first) << noNds << byMeasure;
            // The list holds pointers into the table, so equality here means the same movements in
            // the same order.
            EXPECT_EQ(state.work, order);
            EXPECT_GT(firstLog, 0u);
            // the line outside the ten types keeps one share of the expense, not two
            EXPECT_GT(+store.table[2].SR3, 0);
            // The limit 24 is the whole sum of AE1, of which this line may carry only a part.
            // Unary plus gives the macro a temporary value instead of a reference to the field.
            EXPECT_LT(+store.table[2].SR3, 24);
        }
    }
}

// The first run costs the history as expected: every field the calculation writes.
TEST(Calculate, HistoryCosted) {
    Store store;
    BuildHistory(store);
    FakeHost host;
    host.checks[Check::NoNDS] = true;
    host.checks[Check::DopRaschod] = false;
    CalcState state;
    DBCalculate(host, "", store, state);
    const auto& t = store.table;
    // AR1's lines of sums 120, 45, 30 and 15 share 24 / 1.2 = 20
    const float s0 = 20.0f * 120 / 210, s1 = 20.0f * 45 / 210, s2 = 20.0f * 30 / 210, s3 = 20.0f * 15 / 210;
    // Shares follow the line sums, 210 in total: about 11.43, 4.29, 2.86 and 1.43, which add up to
    // 20.
    EXPECT_NEAR(t[0].SR3, s0, 1e-4);
    EXPECT_NEAR(t[2].SR3, s2, 1e-4);
    // OSS equals the share alone here and on the next line; the lines' own sums of 30 and 15 are
    // not in it.
    EXPECT_NEAR(t[2].OSS, s2, 1e-4);
    EXPECT_NEAR(t[3].OSS, s3, 1e-4);
    // A1: batch 10 worth 100 + s0, then the opening 3 worth 30 + 12 by the excluded author's expense (no VAT),
    // the return of 1 worth 26 / 1.2
    const float batch1 = 100 + s0, batch2 = 42;
    // batch1 is about 111.43, so this sale costs about 83.57 and leaves 2.5 units worth about
    // 27.86.
    EXPECT_NEAR(t[6].SR2, batch1 * 0.75f, 1e-3);  // 7.5 of 10
    // About 27.86 + 42 + 10.83 = 80.69.
    EXPECT_NEAR(t[9].SR2, batch1 * 0.25f + batch2 + 26 / 1.2f * 0.5f, 1e-3);  // 2.5 + 3 + 0.5 of the return
    EXPECT_NEAR(t[0].OKS, 0, 1e-6);
    EXPECT_NEAR(t[8].OKS, 0.5f, 1e-6);
    // The return's own SR2 keeps the full -26, although the batch it forms is costed without VAT
    // at 26 / 1.2.
    EXPECT_NEAR(t[8].SR2, -26, 1e-6);
    // A2: 4.5 of 6 found
    EXPECT_NEAR(t[7].SR2, 45 / 1.1f + s1, 1e-3);
    EXPECT_EQ(+t[11].KS2, 2);  // left out: untouched
    // Twelve lines less two: the payment, whose type is outside the ten, and the sale from the
    // storage in transit.
    EXPECT_EQ(state.work.size(), 10u);
}

TEST(Calculate, StatusTextsAndLogLines) {
    Store store;
    BuildHistory(store);
    FakeHost host;
    CalcState state;
    DBCalculate(host, "", store, state);
    const std::string t = "\\d{1,2}:\\d\\d:\\d\\d";
    std::vector<std::string> fromPreparation;
    // Statuses before the preparation step are skipped; from there to the end, both number and
    // order must match.
    auto at = std::find_if(host.statuses.begin(), host.statuses.end(),
                           [](const std::string& s) { return s.rfind("Подготовка", 0) == 0; });
    ASSERT_NE(at, host.statuses.end());
    fromPreparation.assign(at, host.statuses.end());
    // The time pattern accepts one or two digits for the hour, and regex_match requires the whole
    // text to fit, so extra words at either end fail.
    const std::vector<std::string> statusPatterns = {"Подготовка к расчету / " + t, "Расчет доп.расходов / " + t,
                                                     "Расчет себестоимости FIFO / " + t,
                                                     "Расчет себестоимости FIFO / " + t + " / Счет:" + t};
    ASSERT_EQ(fromPreparation.size(), statusPatterns.size());
    for (size_t i = 0; i < statusPatterns.size(); ++i)
        EXPECT_TRUE(std::regex_match(fromPreparation[i], std::regex(statusPatterns[i]))) << fromPreparation[i];

    // The 36.00 is 24 + 12, the two expense lines as entered, and the shortage of 1.50 is the 6
    // sold less the 4.5 received of A2.
    const std::vector<std::string> logPatterns = {
        "Всего движений: 12 Отфильтровано: 10",
        "Начало сортировки: " + t,
        "Результат сортировки CompareDOC: " + t,
        "Доп.расходы: " + t,
        "Всего доп.расходов:      36.00 " + t,
        "Начало сотрировок: " + t,
        "Результат сотрировки CompareIDT: " + t,
        "Для реализации       1.50 позиций от \\d\\d.01.2023 нет товара A2 / Реализация",
        "Движений: 10, Проходов: \\d+, Время Fifo: 0:00:0\\d"};
    // The first pattern has no special characters, so it also serves as plain text to find where
    // the calculation's own log begins.
    auto first = std::find(host.logLines.begin(), host.logLines.end(), logPatterns[0]);
    ASSERT_NE(first, host.logLines.end());
    const std::vector<std::string> lines(first, host.logLines.end());
    // Must stop the test on a mismatch, since the loop below indexes logPatterns by the position
    // in lines.
    ASSERT_EQ(lines.size(), logPatterns.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(logPatterns[i]))) << lines[i];
}

// A calculation that first loads the store files costs the movements as one on the table in memory.
TEST(Calculate, AfterLoadingTheStoreFiles) {
    const std::filesystem::path folder = std::filesystem::path(KV_BINARY_DIR) / "calc_store_files";
    // Clears files left by an earlier run, so that only what this test saves can be loaded.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Store inMemory;
    BuildHistory(inMemory);
    FakeHost host;
    // Saving comes before the first calculation, so the files hold the movements without its
    // results.
    ASSERT_TRUE(DBSaveToWBZ(host, folder.string() + "/", inMemory));
    CalcState first;
    DBCalculate(host, folder.string() + "/", inMemory, first);

    Store loaded;
    CalcState second;
    DBCalculate(host, folder.string() + "/", loaded, second);
    ASSERT_EQ(loaded.table.count(), inMemory.table.count());
    EXPECT_EQ(test::TableBytes(loaded), test::TableBytes(inMemory));
    // The two lists point into different tables, so the loop compares each pointer's offset from
    // the start of its own table rather than the addresses.
    ASSERT_EQ(second.work.size(), first.work.size());
    for (size_t i = 0; i < first.work.size(); ++i)
        EXPECT_EQ(second.work[i] - loaded.table.data(), first.work[i] - inMemory.table.data());
}

TEST(Calculate, EmptyTableLeavesTheListEmpty) {
    const std::filesystem::path folder = std::filesystem::path(KV_BINARY_DIR) / "calc_empty_folder";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Store store;
    CalcState state;
    TMovement dummy{};
    // Without clearing, the list would still point to a movement that is not in the table.
    state.work.push_back(&dummy);  // left from an earlier run
    FakeHost host;
    DBCalculate(host, folder.string() + "/", store, state);
    EXPECT_TRUE(state.work.empty());
    // No status may begin with the preparation text, which shows that the run ended before that
    // step.
    for (const auto& s : host.statuses) EXPECT_EQ(s.rfind("Подготовка", 0), std::string::npos) << s;
}

}  // namespace
}  // namespace kv
