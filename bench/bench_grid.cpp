// The widget side of DBGrid over 2,000,000 synthetic records: what the grid does after the engine has
// its result (the flattened lines, the layout, the painting of the visible part) on expand all, collapse
// all, scrolling a page, and a relayout; the export of the expanded report; and, for reference, the whole
// rebuild after a refill.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QTableView>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include "app/pivot/export.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/recordsdialog.h"
#include "bench/support/qt_bench_main.h"
#include "olap/fill.h"
#include "olap/memdata.h"
#include "store/text1251.h"

namespace {

using namespace kv;
using namespace kv::olap;

constexpr size_t kRecords = 2'000'000;

// MD with the counterparty hierarchy of a trading company (10 / 50 / 200 groups, 5,000 counterparties),
// 100,000 document numbers, revenue and cost.
struct World {
    TMemData md;
    std::unique_ptr<app::PivotGrid> grid;
    QImage canvas{1600, 1000, QImage::Format_ARGB32_Premultiplied};

    World() {
        DefineDataSetFields(md);
        std::mt19937_64 rng(7);
        auto pool = [&](const char* name, int count, const char* prefix) {
            const int f = md.FieldIndex(name);
            std::vector<uint32_t> ids;
            for (int i = 0; i < count; ++i) ids.push_back(md.Intern(f, W(prefix) + std::to_string(i)));
            return std::make_pair(f, ids);
        };
        auto k = pool("K", 5000, "Контрагент "), kg3 = pool("KG3", 200, "Группа3 "), kg2 = pool("KG2", 50, "Группа2 "),
             kg1 = pool("KG1", 10, "Группа1 "), nn = pool("NN", 100000, "");
        const int sr1 = md.FieldIndex("SR1"), sr2 = md.FieldIndex("SR2");
        md.Open();
        md.DisableControls();
        for (size_t r = 0; r < kRecords; ++r) {
            const size_t customer = rng() % 5000;
            md.Append();
            md.SetTextId(k.first, k.second[customer]);
            md.SetTextId(kg3.first, kg3.second[customer % 200]);
            md.SetTextId(kg2.first, kg2.second[customer % 50]);
            md.SetTextId(kg1.first, kg1.second[customer % 10]);
            md.SetTextId(nn.first, nn.second[rng() % 100000]);
            const double revenue = static_cast<double>(rng() % 100000) / 100;
            md.SetField(sr1, Value::Float(revenue));
            md.SetField(sr2, Value::Float(revenue * 0.8));
            md.Post();
        }
        md.EnableControls();
        grid = std::make_unique<app::PivotGrid>(md);
        grid->resize(canvas.size());
        grid->rowCount();
    }
    void paint() { grid->render(&canvas); }
};

World& world() {
    static World w;
    return w;
}

// Every group expanded or collapsed in turn: the engine's expansion, the flattened lines, the layout and
// one painting of the visible part.
void BM_ExpandCollapseAll(benchmark::State& state) {
    World& w = world();
    bool expand = true;
    for (auto _ : state) {
        if (expand) w.grid->expandAll();
        else w.grid->collapseAll();
        expand = !expand;
        benchmark::DoNotOptimize(w.grid->rowCount());
        w.paint();
    }
    w.grid->expandAll();
}
BENCHMARK(BM_ExpandCollapseAll)->Unit(benchmark::kMillisecond);

// One group of the first level collapsed and expanded again.
void BM_ToggleOneGroup(benchmark::State& state) {
    World& w = world();
    w.grid->expandAll();
    w.grid->rowCount();
    for (auto _ : state) {
        w.grid->toggleGroup(Axis::Rows, w.grid->rowLine(0).node == 0 ? 0 : w.grid->result().Children(Axis::Rows, 0)[0]);
        benchmark::DoNotOptimize(w.grid->rowCount());
        w.paint();
    }
}
BENCHMARK(BM_ToggleOneGroup)->Unit(benchmark::kMillisecond);

// A page down through the expanded default report, painted.
void BM_ScrollPage(benchmark::State& state) {
    World& w = world();
    w.grid->expandAll();
    QScrollBar* bar = w.grid->verticalScrollBar();
    w.grid->rowCount();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        w.paint();
    }
    state.counters["rows"] = w.grid->rowCount();
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

// A page down through 100,001 rows (the document numbers as the one row field), painted.
void BM_ScrollPage100kRows(benchmark::State& state) {
    World& w = world();
    PivotEngine& e = w.grid->engine();
    e.BeginUpdate();
    for (const char* name : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"}) e.MoveField(e.FieldIndex(name), Area::Filter, -1);
    e.MoveField(e.FieldIndex("DBGridNN"), Area::Row, 0);
    e.EndUpdate();
    QScrollBar* bar = w.grid->verticalScrollBar();
    state.counters["rows"] = w.grid->rowCount();
    for (auto _ : state) {
        bar->setValue(bar->value() + 7919 > bar->maximum() ? 0 : bar->value() + 7919);
        w.paint();
    }
    e.BeginUpdate();
    e.MoveField(e.FieldIndex("DBGridNN"), Area::Filter, -1);
    int pos = 0;
    for (const char* name : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"}) e.MoveField(e.FieldIndex(name), Area::Row, pos++);
    e.EndUpdate();
    w.grid->rowCount();
}
BENCHMARK(BM_ScrollPage100kRows)->Unit(benchmark::kMillisecond);

// A page down with "СумВыручка" out of the data area: the margin then sums each cell's own records.
void BM_ScrollPageMarginWithoutRevenue(benchmark::State& state) {
    World& w = world();
    PivotEngine& e = w.grid->engine();
    const int sr1 = e.FieldIndex("DBGridSR1");
    e.MoveField(sr1, Area::Filter, -1);
    QScrollBar* bar = w.grid->verticalScrollBar();
    w.grid->rowCount();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() > bar->maximum() ? 0 : bar->value() + bar->pageStep());
        w.paint();
    }
    e.MoveField(sr1, Area::Data, 0);
    w.grid->rowCount();
}
BENCHMARK(BM_ScrollPageMarginWithoutRevenue)->Unit(benchmark::kMillisecond);

// The grid's own part of a rebuild: layout of bands and headers and the painting, the result unchanged.
void BM_RelayoutAndPaint(benchmark::State& state) {
    World& w = world();
    bool shown = true;
    for (auto _ : state) {
        shown = !shown;
        w.grid->setFilterFieldsVisible(shown);
        benchmark::DoNotOptimize(w.grid->rowCount());
        w.paint();
    }
    w.grid->setFilterFieldsVisible(true);
}
BENCHMARK(BM_RelayoutAndPaint)->Unit(benchmark::kMillisecond);

// The export command's work for the expanded default report: the report table and the .xls file.
void BM_ExportExpanded(benchmark::State& state) {
    World& w = world();
    w.grid->collapseAll();
    const QString file = QStringLiteral(KV_BINARY_DIR "/bench-grid-report.xls");
    for (auto _ : state) {
        QString error;
        if (!app::ExportToXls(*w.grid, file, true, &error)) state.SkipWithError(error.toStdString().c_str());
    }
    state.counters["rows"] = static_cast<double>(w.grid->result().LinesExpanded(Axis::Rows).size());
    w.grid->expandAll();
    QFile::remove(file);
}
BENCHMARK(BM_ExportExpanded)->Unit(benchmark::kMillisecond);

// The records behind the grand total (all 2,000,000) in their dialog: taken from the engine, the columns
// fitted to the first rows, the first page painted, and the total row under them summed and painted.
void BM_RecordsOfTheGrandTotal(benchmark::State& state) {
    World& w = world();
    w.grid->collapseAll();
    const int last = w.grid->rowCount() - 1;
    QImage canvas(900, 500, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        std::unique_ptr<QDialog> dialog(w.grid->createRecordsDialog(last, 0));
        auto* records = static_cast<app::RecordsDialog*>(dialog.get());
        records->resize(canvas.size());
        records->render(&canvas);
        records->view()->scrollToBottom();
        records->render(&canvas);
        state.counters["records"] = records->model().rowCount() - 1;
    }
    w.grid->expandAll();
}
BENCHMARK(BM_RecordsOfTheGrandTotal)->Unit(benchmark::kMillisecond);

// For reference, the whole rebuild after a refill: the engine's aggregation, then the grid.
void BM_RebuildAfterRefill(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        w.md.DisableControls();
        w.md.EnableControls();
        benchmark::DoNotOptimize(w.grid->rowCount());
        w.paint();
    }
}
BENCHMARK(BM_RebuildAfterRefill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return kv::bench::RunWidgetBenchmarks(argc, argv); }
