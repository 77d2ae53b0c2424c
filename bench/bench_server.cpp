// The analysis on a server: the layouts a user runs over every company published in the database
// KV_BENCH_DATABASE of the servers KV_CH_URLS (bench/server.sh starts them and publishes the companies).
// Each iteration asks the server for the groups of the layout, fills MD with them and rebuilds the pivot.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "olap/company.h"
#include "olap/display.h"
#include "olap/grid_layout.h"
#include "olap/pivot.h"
#include "server/analysis.h"
#include "server/clickhouse.h"

namespace {

using namespace kv;

server::Connection benchConnection() {
    server::Connection c;
    std::string error;
    const char* urls = std::getenv("KV_CH_URLS");
    const char* database = std::getenv("KV_BENCH_DATABASE");
    if (urls) server::ParseServers(urls, c.servers, error);
    if (database) c.database = database;
    return c;
}

struct ServerPivot {
    server::ClickHouse ch{benchConnection()};
    olap::TMemData MD;
    olap::DisplayTexts texts;
    std::unique_ptr<olap::PivotEngine> engine;
    server::AnalysisQuery query;
    ServerPivot() {
        olap::DefineGroupedDataSetFields(MD);
        engine = std::make_unique<olap::PivotEngine>(MD);
        olap::AddCatalogueFields(*engine, MD, texts);
        olap::AddCompanyField(*engine, MD);
    }
    // One layout shown from the server: its groups asked for, MD refilled, the result rebuilt.
    size_t show() {
        server::LoadGroups(ch, query, server::LayoutGrouping(*engine), MD);
        return engine->Result().Lines(olap::Axis::Rows).size();
    }
};

bool haveServers(benchmark::State& state) {
    if (std::getenv("KV_CH_URLS")) return true;
    state.SkipWithError("no servers: KV_CH_URLS is not set (bench/server.sh starts them)");
    return false;
}

void BM_DefaultLayoutAllCompanies(benchmark::State& state) {
    if (!haveServers(state)) return;
    ServerPivot p;
    for (auto _ : state) benchmark::DoNotOptimize(p.show());
    state.counters["groups"] = static_cast<double>(p.MD.RecordCount());
}

void BM_GroupByMonthAllCompanies(benchmark::State& state) {
    if (!haveServers(state)) return;
    ServerPivot p;
    olap::PivotEngine& e = *p.engine;
    e.BeginUpdate();
    for (const char* f : {"DBGridKG2", "DBGridKG3", "DBGridK"}) e.MoveField(e.FieldIndex(f), olap::Area::Filter, -1);
    e.MoveField(e.FieldIndex("DBGridD3"), olap::Area::Column, 0);
    e.EndUpdate();
    for (auto _ : state) benchmark::DoNotOptimize(p.show());
    state.counters["groups"] = static_cast<double>(p.MD.RecordCount());
}

// The window's re-layout: a field moved to the columns needs another grouping, so the server is asked
// again; every iteration moves "Месяц" in or out.
void BM_ReLayoutFromServer(benchmark::State& state) {
    if (!haveServers(state)) return;
    ServerPivot p;
    p.show();
    olap::PivotEngine& e = *p.engine;
    const int month = e.FieldIndex("DBGridD3");
    bool in = false;
    for (auto _ : state) {
        in = !in;
        e.MoveField(month, in ? olap::Area::Column : olap::Area::Filter, in ? 0 : 2);
        benchmark::DoNotOptimize(p.show());
    }
}

}  // namespace

// the time is the server's: the real time counts, and a few iterations give it
BENCHMARK(BM_DefaultLayoutAllCompanies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_GroupByMonthAllCompanies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ReLayoutFromServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_MAIN();
