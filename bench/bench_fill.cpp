// The data-set fill of 2,000,000 calculated movements into MD, records deleted and written anew on every
// iteration, as an analysis run does. Reports the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/pivot.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace {

using namespace kv;

class QuietHost : public IHost {
public:
    void ps(std::string_view) override {}
    void showImportDate(std::string_view) override {}
    void log(std::string_view) override {}
    void clearLog() override {}
    MsgResult message(std::string_view, std::string_view, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    bool checked(Check box) const override { return box == Check::NoNDS; }
    std::optional<TDateTime> period(Period which) const override {
        return which == Period::Start ? *EncodeDate(2022, 1, 1) : *EncodeDate(2024, 12, 31);
    }
};

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Dictionaries and movements of a mid-sized trading company over three years: 5,000 counterparties,
// 20,000 goods, 3,000 contracts, 200 projects, up to 200 names in each small dictionary.
struct Data {
    Store store;
    CalcState calc;

    Data() {
        constexpr size_t kCount = 2'000'000;
        Dictionaries& d = store.dict;
        auto fillSmall = [&](int number, int count) {
            for (int i = 0; i < count; ++i) d.SmallDictCode(number, "Name " + std::to_string(number) + "-" + std::to_string(i));
        };
        auto fillLarge = [&](int number, int count) {
            for (int i = 0; i < count; ++i)
                d.LargeDictCode(number, "Large name of entry " + std::to_string(number) + "-" + std::to_string(i));
        };
        const int small[] = {9, 10, 17, 18, 19, 20, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                             33, 34, 35, 36, 37, 38, 39, 41, 43, 74, 75, 76, 77, 85};
        std::mt19937 rng(42);
        for (int number : small) fillSmall(number, 2 + static_cast<int>(rng() % 199));
        calc.codes.prochee = d.SmallDictCode(85, W("Прочее"));
        fillLarge(3, 200);
        fillLarge(4, 5000);
        fillLarge(5, 20000);
        fillLarge(6, 3000);

        store.table.SizeToCapacity();
        store.table.CutToCount(kCount);
        const TDateTime first = *EncodeDate(2022, 1, 1);
        auto pick = [&](int number) { return static_cast<uint8_t>(rng() % d.small(number).count()); };
        // level 1 of a tree has a few groups, each deeper level splits them further
        auto groupOf = [&](uint32_t code, uint32_t level, int number) {
            const uint32_t groups = static_cast<uint32_t>(d.small(number).count());
            return static_cast<uint8_t>(code * 2654435761u % std::min<uint32_t>(groups, 4u << (2 * level)));
        };
        for (size_t i = 0; i < kCount; ++i) {
            TMovement& m = store.table[i];
            m.RecNo = static_cast<int32_t>(i);
            m.DD = first + static_cast<double>(i * 1095 / kCount);
            m.DT = m.DD + (rng() % 86400) / 86400.0;
            m.R1 = pick(9), m.R2 = pick(10), m.F = pick(17), m.R = pick(22), m.SG1 = pick(23), m.SG2 = pick(24);
            m.SG3 = pick(25), m.SG4 = pick(26), m.S = pick(27), m.HG1 = pick(33), m.HG2 = pick(34), m.H = pick(35);
            m.MOL = pick(36), m.TR1 = pick(41), m.E = pick(43), m.MGR1 = pick(74), m.MGR2 = pick(75);
            m.MGR3 = pick(76), m.MGR4 = pick(77);
            m.IDT2 = rng() % 10 ? static_cast<uint8_t>(calc.codes.prochee) : pick(85);
            m.P = static_cast<uint16_t>(rng() % 200), m.K = static_cast<uint16_t>(rng() % 5000);
            m.T = static_cast<uint16_t>(rng() % 20000), m.DG = static_cast<uint16_t>(rng() % 3000);
            // a counterparty, a project and a good sit in one place of their group trees, as in real books
            m.KG1 = groupOf(m.K, 1, 28), m.KG2 = groupOf(m.K, 2, 29), m.KG3 = groupOf(m.K, 3, 30);
            m.KG4 = groupOf(m.K, 4, 31);
            m.PG1 = groupOf(m.P, 1, 18), m.PG2 = groupOf(m.P, 2, 19), m.PG3 = groupOf(m.P, 3, 20);
            m.TG1 = groupOf(m.T, 1, 37), m.TG2 = groupOf(m.T, 2, 38), m.TG3 = groupOf(m.T, 3, 39);
            m.IDK = m.K, m.IDT = m.T, m.IDP = m.P, m.IDF = m.F, m.IDH = m.H;
            m.NDS = rng() % 4 ? 20 : 10;
            m.KS2 = static_cast<float>(1 + rng() % 20), m.SS2 = m.KS2 * 97.5f, m.SR1 = m.SS2;
            m.SR2 = m.SR1 * 0.8f, m.SR3 = 1.5f, m.SD2 = m.SS2, m.EV = 2.5f, m.EO = 0.01f, m.DGD = 30;
            char number[16];
            std::snprintf(number, sizeof number, "%06zu", i / 3);
            m.NN.assign(number);
            std::snprintf(number, sizeof number, "A%09zu", i);
            m.DocKey.assign(number);
            calc.work.push_back(&m);
        }
        // the fill reads the working list in CompareIDT order: goods, then date
        std::sort(calc.work.begin(), calc.work.end(), [](const TMovement* a, const TMovement* b) {
            return a->IDT != b->IDT ? a->IDT < b->IDT : a->DT < b->DT;
        });
    }
};

// One data set for both benchmarks, so that the second does not run with two in memory.
Data& SharedData() {
    static Data data;
    return data;
}

void BM_FillDataSet(benchmark::State& state) {
    Data& data = SharedData();
    QuietHost host;
    olap::TMemData MD;
    olap::DefineDataSetFields(MD);
    for (auto _ : state) {
        olap::FillDataSet(host, data.store, data.calc, MD, nullptr);
        benchmark::DoNotOptimize(MD.RecordCount());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.calc.work.size()));
    state.counters["records"] = static_cast<double>(MD.RecordCount());
    state.counters["peak_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_FillDataSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same fill with the pivot grid's engine attached to MD, laid out as at start-up (revenue, cost and
// margin by counterparty groups and counterparty): the grid rebuilds its summaries once the fill ends.
void BM_FillDataSetWithGrid(benchmark::State& state) {
    Data& data = SharedData();
    QuietHost host;
    olap::TMemData MD;
    olap::DefineDataSetFields(MD);
    olap::PivotEngine engine(MD);
    olap::DisplayTexts texts;
    olap::AddCatalogueFields(engine, MD, texts);
    for (auto _ : state) {
        olap::FillDataSet(host, data.store, data.calc, MD, nullptr);
        benchmark::DoNotOptimize(&engine.Result());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(data.calc.work.size()));
    state.counters["peak_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
}
BENCHMARK(BM_FillDataSetWithGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
