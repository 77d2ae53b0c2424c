// The export of a large report to an .xlsx workbook: the goods-by-month report of the 2,000,000-line
// generated company (seed 2), every group expanded (goods groups and goods in the rows, the months in the
// columns, revenue, cost and margin in each), built as the report table and written through libxlsxwriter.
// Argument 0: the months of the year ("Месяц") in the columns; 1: the years with their months ("Год",
// then "Месяц").
//
// bench/xlsx_report.sh runs it with repetitions and then reads the written workbook back whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "store/text1251.h"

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
        Layout(false);
    }
    // The columns by month alone or by year and month, every group expanded.
    const olap::PivotResult& Layout(bool byYear) {
        const int year = engine->FieldIndex("DBGridD1");
        if ((engine->Field(year).area == olap::Area::Column) != byYear)
            engine->MoveField(year, byYear ? olap::Area::Column : olap::Area::Filter, 0);
        engine->ExpandAll();
        return engine->Result();
    }
};

GoodsByMonth& TheReport() {
    static GoodsByMonth report;
    return report;
}

fs::path OutputFile(benchmark::State& state) {
    const fs::path dir = fs::path(KV_BINARY_DIR) / "bench-data" / "xlsx";
    fs::create_directories(dir);
    return dir / (state.range(0) ? "goods-by-year-and-month.xlsx" : "goods-by-month.xlsx");
}

void Counters(benchmark::State& state, const olap::ReportTable& table) {
    state.counters["rows"] = table.rows;
    state.counters["columns"] = table.cols;
    state.counters["peak_MB"] = PeakMemoryMB();
}

// The report table of the expanded result alone.
void BM_BuildReport(benchmark::State& state) {
    const olap::PivotResult& result = TheReport().Layout(state.range(0) != 0);
    olap::ReportTable table;
    for (auto _ : state) {
        table = olap::BuildReport(result, true);
        benchmark::DoNotOptimize(table.cells.data());
    }
    Counters(state, table);
}
BENCHMARK(BM_BuildReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Writing a built report table as .xlsx.
void BM_WriteXlsx(benchmark::State& state) {
    const olap::ReportTable table = olap::BuildReport(TheReport().Layout(state.range(0) != 0), true);
    const std::string path = OutputFile(state).string();
    for (auto _ : state) olap::WriteReportXlsx(table, path);
    Counters(state, table);
    state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(path)) * state.iterations());
}
BENCHMARK(BM_WriteXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole export as the command runs it: the report built and written under its .xlsx name.
void BM_ExportXlsx(benchmark::State& state) {
    const olap::PivotResult& result = TheReport().Layout(state.range(0) != 0);
    const fs::path file = OutputFile(state);
    const std::string name = (file.parent_path() / file.stem()).string();
    std::string path;
    for (auto _ : state) path = olap::ExportPivot(name, result, true, "xlsx", olap::XlsxReportWriter());
    const olap::ReportTable table = olap::BuildReport(result, true);
    Counters(state, table);
    state.SetBytesProcessed(static_cast<int64_t>(fs::file_size(path)) * state.iterations());
    // What the workbook must hold, for bench/xlsx_report.sh to read it back against: one line per cell
    // with a value, "row<TAB>column<TAB>n|t<TAB>value", numbers with every digit, texts in UTF-8.
    std::ofstream expected(file.parent_path() / (file.stem().string() + ".cells.tsv"), std::ios::trunc);
    char number[64];
    for (int r = 0; r < table.rows; ++r)
        for (int c = 0; c < table.cols; ++c) {
            const olap::ReportCell& cell = table.at(r, c);
            if (cell.covered || cell.kind == olap::ReportCell::Kind::Empty) continue;
            expected << r << '\t' << c << '\t';
            if (cell.kind == olap::ReportCell::Kind::Number) {
                std::snprintf(number, sizeof number, "%.17g", cell.number);
                expected << "n\t" << number << '\n';
            } else {
                expected << "t\t" << U(cell.text) << '\n';
            }
        }
}
BENCHMARK(BM_ExportXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
