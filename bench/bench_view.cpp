// Opening a saved view on 2,000,000 synthetic records of MD with DBGrid's 68 catalogue fields: the view's
// file read and applied to the engine (the cost beyond the rebuild, which is timed apart), the whole
// opening with the rebuild, and the rebuild of the view's layout alone for comparison. The view is a
// heavy one: counterparty groups and counterparties in rows (sorted by revenue), years and months in
// columns, four data fields, 2,000 of 5,000 counterparties filtered out, groups collapsed with a few
// opened, every field's width.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/memdata.h"
#include "olap/pivot.h"
#include "olap/view.h"
#include "olap/view_file.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace {

using namespace kv;
using namespace kv::olap;

constexpr size_t kRecords = 2'000'000;
constexpr const char* kViewName = "Контрагенты по месяцам";

struct World {
    TMemData md;
    DisplayTexts texts;
    std::unique_ptr<PivotEngine> engine;
    std::string folder;

    World() {
        DefineDataSetFields(md);
        fill();
        engine = std::make_unique<PivotEngine>(md);
        AddCatalogueFields(*engine, md, texts);
        engine->Result();
        folder = std::string(KV_BINARY_DIR) + "/bench-data/views/";
        std::filesystem::create_directories(folder);
        std::string error;
        if (!SaveViewFile(folder, kViewName, arrangedView(), error)) throw std::runtime_error(U(error));
        ApplyDefaultLayout(*engine);
        engine->Result();
    }

    // 5,000 counterparties in 200 / 50 / 10 groups, 2,000 goods in 12 groups, three years of days.
    void fill() {
        std::mt19937_64 rng(11);
        auto pool = [&](const char* name, int count, const char* prefix) {
            const int f = md.FieldIndex(name);
            std::vector<uint32_t> ids;
            for (int i = 0; i < count; ++i) ids.push_back(md.Intern(f, W(prefix) + std::to_string(i)));
            return std::make_pair(f, ids);
        };
        auto k = pool("K", 5000, "Контрагент "), kg3 = pool("KG3", 200, "Группа3 "),
             kg2 = pool("KG2", 50, "Группа2 "), kg1 = pool("KG1", 10, "Группа1 "),
             t = pool("T", 2000, "Товар "), tg1 = pool("TG1", 12, "ГрТовара ");
        const int sr1 = md.FieldIndex("SR1"), sr2 = md.FieldIndex("SR2"), dd = md.FieldIndex("DD"),
                  dt = md.FieldIndex("DT");
        const double first = *EncodeDate(2022, 1, 1);
        md.Open();
        md.DisableControls();
        TMemData::RecordWriter writer(md);
        writer.Reserve(kRecords);
        for (size_t r = 0; r < kRecords; ++r) {
            const size_t customer = rng() % 5000, good = rng() % 2000;
            writer.Append();
            writer.SetTextId(k.first, k.second[customer]);
            writer.SetTextId(kg3.first, kg3.second[customer % 200]);
            writer.SetTextId(kg2.first, kg2.second[customer % 50]);
            writer.SetTextId(kg1.first, kg1.second[customer % 10]);
            writer.SetTextId(t.first, t.second[good]);
            writer.SetTextId(tg1.first, tg1.second[good % 12]);
            const double day = first + static_cast<double>(rng() % 1095);
            writer.SetDouble(dd, day);
            writer.SetDouble(dt, day + 0.4);
            const double revenue = static_cast<double>(rng() % 100000) / 100;
            writer.SetDouble(sr1, revenue);
            writer.SetDouble(sr2, revenue * 0.8);
        }
        md.EnableControls();
    }

    int field(const char* name) const { return engine->FieldIndex(name); }

    PivotView arrangedView() {
        PivotEngine& e = *engine;
        e.BeginUpdate();
        e.MoveField(field("DBGridKG2"), Area::Filter, 0);
        e.MoveField(field("DBGridKG3"), Area::Filter, 0);
        e.MoveField(field("DBGridD1"), Area::Column, 0);
        e.MoveField(field("DBGridD3"), Area::Column, 1);
        e.MoveField(field("DBGridField1"), Area::Data, -1);
        e.SetSortBySummary(field("DBGridK"), field("DBGridSR1"));
        e.SetSortOrder(field("DBGridK"), SortOrder::Descending);
        std::vector<std::string> hidden;
        for (int i = 0; i < 5000; i += 5) hidden.push_back(W("Контрагент ") + std::to_string(i));
        for (int i = 1; i < 5000; i += 5) hidden.push_back(W("Контрагент ") + std::to_string(i));
        e.SetHiddenTexts(field("DBGridK"), hidden);
        e.SetFieldExpanded(field("DBGridKG1"), false);
        for (int f = 0; f < e.FieldCount(); ++f) e.SetWidth(f, 80 + f);
        e.EndUpdate();
        e.Result();
        std::vector<GroupPath> opened;
        for (int g : {1, 4, 7}) opened.push_back({{field("DBGridKG1"), W("Группа1 ") + std::to_string(g)}});
        e.SetToggledGroups(field("DBGridKG1"), opened);
        return CaptureView(e);
    }

    void openView() {
        PivotView view;
        std::vector<std::string> problems, leftOut;
        std::string error;
        if (!LoadViewFile(folder, kViewName, view, problems, error)) throw std::runtime_error(U(error));
        ApplyView(*engine, view, leftOut);
    }
};

World& world() {
    static World w;
    return w;
}

// The view's file read and applied; the rebuild that follows is not timed. Between the runs the default
// layout is shown again, so that every opening changes the layout.
void BM_OpenViewBeyondRebuild(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        ApplyDefaultLayout(*w.engine);
        w.engine->Result();
        state.ResumeTiming();
        w.openView();
        state.PauseTiming();
        benchmark::DoNotOptimize(w.engine->Result().NodeCount(Axis::Rows));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenViewBeyondRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole opening: the file, the application and the rebuild of the grid's result.
void BM_OpenViewWithRebuild(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        ApplyDefaultLayout(*w.engine);
        w.engine->Result();
        state.ResumeTiming();
        w.openView();
        benchmark::DoNotOptimize(w.engine->Result().NodeCount(Axis::Rows));
    }
}
BENCHMARK(BM_OpenViewWithRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison: the rebuild of the view's layout alone.
void BM_RebuildOfTheViewsLayout(benchmark::State& state) {
    World& w = world();
    w.openView();
    w.engine->Result();
    for (auto _ : state) {
        w.engine->Rebuild();
        benchmark::DoNotOptimize(w.engine->Result().NodeCount(Axis::Rows));
    }
    state.counters["rows"] = static_cast<double>(w.engine->Result().Lines(Axis::Rows).size());
}
BENCHMARK(BM_RebuildOfTheViewsLayout)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
