// The whole data path at 2,000,000 movements, stage by stage, in the order an analysis run takes it:
// package generation, import, save, reload, preparation, allocation of additional expenses, FIFO, fill,
// grid rebuild in the default layout, three re-layouts (a field to the column area, a filter change,
// expand all) and the export to an .xls workbook; then what an analyst asks: the fill of one year alone
// and with the year before beside it, and the month to the column area with the sums and with a share and
// a difference from the previous month shown. Every stage reports the process's peak memory so far
// (ru_maxrss) as peak_MB; stages that read or write files report bytes per second.
//
// Run with bench/report.sh, which prints the medians of several repetitions as one table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/bench_data.h"
#include "calc/calculate.h"
#include "import/packages.h"
#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/memdata.h"
#include "olap/pivot.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "store/error.h"
#include "store/storefiles.h"
#include "tools/generator.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;
using namespace kv::bench;

constexpr size_t kLines = 2'000'000;

fs::path Scratch(const char* name) {
    const fs::path dir = fs::path(KV_BINARY_DIR) / "bench-data" / "pipeline" / name;
    fs::create_directories(dir);
    return dir;
}

uint64_t StoreBytes(const std::string& folder) {
    return fs::file_size(folder + kMovementFile) + fs::file_size(folder + kDictionaryFile);
}

void Finish(benchmark::State& state, uint64_t bytesPerIteration = 0) {
    if (bytesPerIteration > 0) state.SetBytesProcessed(static_cast<int64_t>(bytesPerIteration) * state.iterations());
    state.counters["peak_MB"] = PeakMemoryMB();
}

// What the stages after the import work on: the imported store, calculated once, its data set and the
// pivot engine in the default layout of DBGrid.
struct Pipeline {
    SilentHost host;
    std::unique_ptr<Store> store = BenchImportedStore(kLines);
    CalcState calc;
    olap::TMemData MD;
    olap::DisplayTexts texts;
    std::unique_ptr<olap::PivotEngine> engine;

    // The three calculation stages, as DBCalculate runs them on a filled table.
    void Calculate() {
        CalcPreparation(host, *store, calc);
        CalcAdditionalExpenses(host, *store, calc);
        CalcFifo(host, *store, calc);
    }
    // MD filled from the calculated movements, and the engine over it.
    void Present() {
        if (engine) return;
        Calculate();
        olap::DefineDataSetFields(MD);
        olap::FillDataSet(host, *store, calc, MD, nullptr);
        engine = std::make_unique<olap::PivotEngine>(MD);
        olap::AddCatalogueFields(*engine, MD, texts);
        engine->Result();
    }
    int Field(const char* name) const { return engine->FieldIndex(name); }
};

Pipeline& ThePipeline() {
    static Pipeline pipeline;
    return pipeline;
}

// Package generation: "A.txt" and "B.txt" of 2,000,000 lines together.
void BM_01_Generate(benchmark::State& state) {
    const std::string dir = Scratch("generated").string();
    uint64_t bytes = 0;
    for (auto _ : state) bytes = gen::Generate(dir, kLines, 1).bytes;
    fs::remove_all(dir);
    Finish(state, bytes);
}
BENCHMARK(BM_01_Generate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Import: DBLoadFromTxtFiles over the cached package folder.
void BM_02_Import(benchmark::State& state) {
    const std::string& folder = BenchPackageFolder(kLines);
    SilentHost host;
    std::unique_ptr<Store> store;
    for (auto _ : state) {
        DBLoadFromTxtFiles(host, folder, store);
        benchmark::DoNotOptimize(store->table.count());
    }
    state.counters["movements"] = static_cast<double>(store->table.count());
    Finish(state, PackageBytes(folder));
}
BENCHMARK(BM_02_Import)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Save: DBSaveToWBZ of the imported store, both files written aside, flushed and put in place.
void BM_03_Save(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    const std::string folder = Scratch("save").string() + "/";
    for (auto _ : state)
        if (!DBSaveToWBZ(p.host, folder, *p.store)) state.SkipWithError("the store files were not written");
    Finish(state, StoreBytes(folder));
}
BENCHMARK(BM_03_Save)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reload: the load stage of DBCalculate reading both store files into an empty store.
void BM_04_Reload(benchmark::State& state) {
    const std::string& folder = BenchStoreFolder(kLines);
    SilentHost host;
    Store store;
    for (auto _ : state) {
        state.PauseTiming();
        store.table.CutToCount(0);
        store.dict.ClearAll();
        state.ResumeTiming();
        if (!DBLoadStage(host, folder, store)) state.SkipWithError("no data loaded");
    }
    Finish(state, StoreBytes(folder));
}
BENCHMARK(BM_04_Reload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Preparation: codes, the working list, seeded batches, sort keys and expense lines.
void BM_05_Preparation(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    for (auto _ : state) CalcPreparation(p.host, *p.store, p.calc);
    state.counters["working_list"] = static_cast<double>(p.calc.work.size());
    Finish(state);
}
BENCHMARK(BM_05_Preparation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Allocation of the additional expenses over the receipts of their base documents.
void BM_06_Allocation(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    for (auto _ : state) {
        state.PauseTiming();
        CalcPreparation(p.host, *p.store, p.calc);
        state.ResumeTiming();
        CalcAdditionalExpenses(p.host, *p.store, p.calc);
    }
    Finish(state);
}
BENCHMARK(BM_06_Allocation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// FIFO cost of every outgoing line.
void BM_07_Fifo(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    for (auto _ : state) {
        state.PauseTiming();
        CalcPreparation(p.host, *p.store, p.calc);
        CalcAdditionalExpenses(p.host, *p.store, p.calc);
        state.ResumeTiming();
        benchmark::DoNotOptimize(CalcFifo(p.host, *p.store, p.calc).passes);
    }
    Finish(state);
}
BENCHMARK(BM_07_Fifo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Fill: the period's calculated movements poured into MD, with the totals line (no grid attached).
void BM_08_Fill(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Calculate();
    olap::TMemData MD;
    olap::DefineDataSetFields(MD);
    for (auto _ : state) {
        olap::FillDataSet(p.host, *p.store, p.calc, MD, nullptr);
        benchmark::DoNotOptimize(MD.RecordCount());
    }
    state.counters["records"] = static_cast<double>(MD.RecordCount());
    Finish(state);
}
BENCHMARK(BM_08_Fill)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Grid rebuild: DBGrid's 68 catalogue fields in their start areas, Result() after EnableControls.
void BM_09_GridRebuild(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Present();
    for (auto _ : state) {
        p.MD.DisableControls();
        p.MD.EnableControls();
        benchmark::DoNotOptimize(p.engine->Result().NodeCount(olap::Axis::Rows));
    }
    state.counters["row_nodes"] = static_cast<double>(p.engine->Result().NodeCount(olap::Axis::Rows));
    Finish(state);
}
BENCHMARK(BM_09_GridRebuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Re-layout 1: the firm field to the column area and back, one move per iteration.
void BM_10_FieldToColumns(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Present();
    const int firm = p.Field("DBGridF");
    const olap::Area homeArea = p.engine->Field(firm).area;
    const int home = p.engine->Field(firm).areaIndex;
    bool inColumns = false;
    for (auto _ : state) {
        inColumns = !inColumns;
        p.engine->MoveField(firm, inColumns ? olap::Area::Column : homeArea, inColumns ? 0 : home);
        benchmark::DoNotOptimize(p.engine->Result().NodeCount(olap::Axis::Columns));
    }
    if (inColumns) p.engine->MoveField(firm, homeArea, home);
    p.engine->Result();
    Finish(state);
}
BENCHMARK(BM_10_FieldToColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Re-layout 2: one firm hidden in the filter, then shown again, one change per iteration.
void BM_11_FilterChange(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Present();
    const int firm = p.Field("DBGridF");
    const auto values = p.engine->Values(firm);
    if (values.empty()) {
        state.SkipWithError("no firm values");
        return;
    }
    bool hidden = false;
    for (auto _ : state) {
        hidden = !hidden;
        p.engine->SetValueShown(firm, values.front().id, !hidden);
        benchmark::DoNotOptimize(p.engine->Result().NodeCount(olap::Axis::Rows));
    }
    p.engine->ClearFilter(firm);
    p.engine->Result();
    Finish(state);
}
BENCHMARK(BM_11_FilterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Re-layout 3: expand all from everything collapsed, with the flattened row lines of the view.
void BM_12_ExpandAll(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Present();
    size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.engine->CollapseAll();
        benchmark::DoNotOptimize(p.engine->Result().Lines(olap::Axis::Rows).size());
        state.ResumeTiming();
        p.engine->ExpandAll();
        lines = p.engine->Result().Lines(olap::Axis::Rows).size();
    }
    state.counters["row_lines"] = static_cast<double>(lines);
    Finish(state);
}
BENCHMARK(BM_12_ExpandAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Export: the report of the expanded grid (or, when that is too large for a sheet, of the grid as shown)
// built and written as an .xls workbook.
void BM_13_Export(benchmark::State& state) {
    Pipeline& p = ThePipeline();
    p.Present();
    p.engine->ExpandAll();
    const olap::PivotResult& result = p.engine->Result();
    const std::string name = (Scratch("export") / "report").string();
    bool expanded = olap::BuildReport(result, true).rows <= 65536;
    std::string path;
    for (auto _ : state) path = olap::ExportPivot(name, result, expanded, "xls", olap::XlsReportWriter());
    state.counters["expanded"] = expanded ? 1 : 0;
    Finish(state, fs::file_size(path));
}
BENCHMARK(BM_13_Export)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// What an analyst asks of the year 2025: its fill alone, then with the same period a year before loaded
// beside it ("Сравнить с"), each into a data set of its own.
class YearHost : public SilentHost {
public:
    explicit YearHost(bool compared) : compared_(compared) {}
    std::optional<TDateTime> period(Period which) const override {
        return which == Period::Start ? EncodeDate(2025, 1, 1) : EncodeDate(2025, 12, 31);
    }
    Comparison comparison() const override { return {compared_ ? CompareMode::YearBefore : CompareMode::None, {}, {}}; }

private:
    bool compared_;
};

void FillYear(benchmark::State& state, bool compared) {
    Pipeline& p = ThePipeline();
    p.Present();
    YearHost host(compared);
    olap::TMemData MD;
    olap::DefineDataSetFields(MD);
    for (auto _ : state) {
        olap::FillDataSet(host, *p.store, p.calc, MD, nullptr);
        benchmark::DoNotOptimize(MD.RecordCount());
    }
    state.counters["records"] = static_cast<double>(MD.RecordCount());
    Finish(state);
}
void BM_14_FillYear(benchmark::State& state) { FillYear(state, false); }
BENCHMARK(BM_14_FillYear)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
void BM_15_FillYearCompared(benchmark::State& state) { FillYear(state, true); }
BENCHMARK(BM_15_FillYearCompared)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The month to the column area and back, one move per iteration: with the sums, then with the revenue
// shown as its share of the column's total and the cost as its difference from the previous month.
void MonthToColumns(benchmark::State& state, bool shown) {
    Pipeline& p = ThePipeline();
    p.Present();
    const int month = p.Field("DBGridD3");
    const int revenue = p.Field("DBGridSR1"), cost = p.Field("DBGridSR2");
    if (shown) {
        p.engine->SetShowAs(revenue, olap::ShowAs::PercentOfColumnTotal);
        p.engine->SetShowAs(cost, olap::ShowAs::Difference, month);
    }
    const olap::Area homeArea = p.engine->Field(month).area;
    const int home = p.engine->Field(month).areaIndex;
    // the month's values made once before, as a window that showed them has them
    p.engine->MoveField(month, olap::Area::Column, 0);
    p.engine->Result();
    p.engine->MoveField(month, homeArea, home);
    p.engine->Result();
    bool inColumns = false;
    double shownValue = 0;
    for (auto _ : state) {
        inColumns = !inColumns;
        p.engine->MoveField(month, inColumns ? olap::Area::Column : homeArea, inColumns ? 0 : home);
        const olap::PivotResult& r = p.engine->Result();
        // what the grid asks first: the cells of its first screen
        for (int row = 0; row < std::min<int>(40, static_cast<int>(r.Lines(olap::Axis::Rows).size())); ++row)
            for (const olap::PivotLine& col : r.Lines(olap::Axis::Columns))
                for (int d = 0; d < static_cast<int>(r.DataFields().size()); ++d)
                    r.Shown(d, r.Lines(olap::Axis::Rows)[static_cast<size_t>(row)].node, col.node, shownValue);
        benchmark::DoNotOptimize(shownValue);
    }
    if (inColumns) p.engine->MoveField(month, homeArea, home);
    p.engine->SetShowAs(revenue, olap::ShowAs::Value);
    p.engine->SetShowAs(cost, olap::ShowAs::Value);
    p.engine->Result();
    Finish(state);
}
void BM_16_MonthToColumns(benchmark::State& state) { MonthToColumns(state, false); }
BENCHMARK(BM_16_MonthToColumns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
void BM_17_MonthToColumnsShown(benchmark::State& state) { MonthToColumns(state, true); }
BENCHMARK(BM_17_MonthToColumnsShown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
