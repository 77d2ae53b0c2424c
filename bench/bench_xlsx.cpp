// The export of a large report to an .xlsx workbook: the goods-by-month report of the 2,000,000-line
// generated company (seed 2), every group expanded (goods groups and goods in the rows, the months in the
// columns, revenue, cost and margin in each), built as the report table and written through libxlsxwriter.
//
// bench/xlsx_report.sh runs it with repetitions and then reads the written workbook back whole.
#include <benchmark/benchmark.h>

#include <cstdio>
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
#include "olap/report_xlsx.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;
using namespace kv::bench;

constexpr size_t kLines = 2'000'000;
constexpr uint64_t kSeed = 2;

// The calculated company in MD and the engine in the goods-by-month layout, expanded.
struct GoodsByMonth {
    SilentHost host;
    std::unique_ptr<Store> store;
    CalcState calc;
    olap::TMemData MD;
    olap::DisplayTexts texts;
    std::unique_ptr<olap::PivotEngine> engine;

    GoodsByMonth() {
        DBLoadFromTxtFiles(host, BenchPackageFolder(kLines, kSeed), store);
        CalcPreparation(host, *store, calc);
        CalcAdditionalExpenses(host, *store, calc);
        CalcFifo(host, *store, calc);
        olap::DefineDataSetFields(MD);
        olap::FillDataSet(host, *store, calc, MD, nullptr);
        engine = std::make_unique<olap::PivotEngine>(MD);
        olap::AddCatalogueFields(*engine, MD, texts);
        engine->BeginUpdate();
        for (const char* name : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"})
            engine->MoveField(engine->FieldIndex(name), olap::Area::Filter, -1);
        int level = 0;
        for (const char* name : {"DBGridTG1", "DBGridTG2", "DBGridTG3", "DBGridT"})
            engine->MoveField(engine->FieldIndex(name), olap::Area::Row, level++);
        engine->MoveField(engine->FieldIndex("DBGridD3"), olap::Area::Column, 0);
        engine->EndUpdate();
        engine->ExpandAll();
        engine->Result();
    }
};

GoodsByMonth& TheReport() {
    static GoodsByMonth report;
    return report;
}

fs::path OutputFile() {
    const fs::path dir = fs::path(KV_BINARY_DIR) / "bench-data" / "xlsx";
    fs::create_directories(dir);
    return dir / "goods-by-month.xlsx";
}

void Counters(benchmark::State& state, const olap::ReportTable& table) {
    state.counters["rows"] = table.rows;
    state.counters["columns"] = table.cols;
    state.counters["peak_MB"] = PeakMemoryMB();
}

// The report table of the expanded result alone.
void BM_BuildReport(benchmark::State& state) {
    const olap::PivotResult& result = TheReport().engine->Result();
    olap::ReportTable table;
    for (auto _ : state) {
        table = olap::BuildReport(result, true);
        benchmark::DoNotOptimize(table.cells.data());
    }
    Counters(state, table);
}
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Writing a built report table as .xlsx.
void BM_WriteXlsx(benchmark::State& state) {
    const olap::ReportTable table = olap::BuildReport(TheReport().engine->Result(), true);
    const std::string path = OutputFile().string();
    for (auto _ : state) olap::WriteReportXlsx(table, path);
    Counters(state, table);
    state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(path)) * state.iterations());
}
BENCHMARK(BM_WriteXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole export as the command runs it: the report built and written under its .xlsx name.
void BM_ExportXlsx(benchmark::State& state) {
    const olap::PivotResult& result = TheReport().engine->Result();
    const std::string name = (OutputFile().parent_path() / "goods-by-month").string();
    std::string path;
    for (auto _ : state) path = olap::ExportPivot(name, result, true, "xlsx", olap::XlsxReportWriter());
    Counters(state, olap::BuildReport(result, true));
    state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(path)) * state.iterations());
    std::fprintf(stderr, "written: %s\n", path.c_str());
}
BENCHMARK(BM_ExportXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
