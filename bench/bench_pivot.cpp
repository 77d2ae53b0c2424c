// The pivot engine over 2,000,000 synthetic records of MD's 60 fields: the rebuild after a refill in the
// default layout (rows KG1 > KG2 > KG3 > K; data SR1, SR2 and the unbound margin), moving a field to the
// column area, changing a filter, expand all, the report table; and the memory MD takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "olap/fill.h"
#include "olap/memdata.h"
#include "olap/pivot.h"
#include "olap/report.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace {

using namespace kv;
using namespace kv::olap;

constexpr size_t kRecords = 2'000'000;

double RssMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

struct World {
    TMemData md;
    std::unique_ptr<PivotEngine> engine;
    double rssBefore = 0, rssAfter = 0;
    int kg1 = -1, k = -1, firm = -1, sr1Field = -1;

    World() {
        rssBefore = RssMegabytes();
        DefineDataSetFields(md);
        fill();
        rssAfter = RssMegabytes();
        engine = std::make_unique<PivotEngine>(md);
        addFields();
        engine->Result();
    }

    // Cardinalities of a trading company's books: a counterparty belongs to one group at each level,
    // goods to one goods group, and so on.
    void fill() {
        std::mt19937_64 rng(42);
        auto idsFor = [&](const char* name, int count, const char* prefix) {
            int f = md.FieldIndex(name);
            std::vector<uint32_t> ids(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) ids[static_cast<size_t>(i)] = md.Intern(f, W(prefix) + std::to_string(i));
            return std::make_pair(f, ids);
        };
        struct TextField {
            std::pair<int, std::vector<uint32_t>> ids;
            int key;  // 0: a level of the counterparty, 1: a level of the goods, 2: independent
        };
        std::vector<TextField> texts;
        auto add = [&](const char* name, int count, const char* prefix, int key) {
            texts.push_back({idsFor(name, count, prefix), key});
        };
        // Counterparty hierarchy: 5,000 counterparties in 200 / 50 / 10 groups.
        add("K", 5000, "Контрагент ", 0);
        add("KG3", 200, "Группа3 ", 0);
        add("KG2", 50, "Группа2 ", 0);
        add("KG1", 10, "Группа1 ", 0);
        add("KG4", 5, "Группа4 ", 0);
        add("R", 30, "Район ", 0);
        // Goods hierarchy: 20,000 goods in 400 / 60 / 12 groups.
        add("T", 20000, "Товар ", 1);
        add("TG3", 400, "ГрТовара3 ", 1);
        add("TG2", 60, "ГрТовара2 ", 1);
        add("TG1", 12, "ГрТовара1 ", 1);
        add("TR1", 8, "Свойство ", 1);
        add("E", 6, "Ед ", 1);
        add("IDT2", 4, "ТипТовара ", 1);
        // Independent dimensions.
        add("R1", 12, "ТипДокум ", 2);
        add("R2", 20, "ВидОперации ", 2);
        add("F", 5, "Фирма ", 2);
        add("PG1", 10, "ГрПроекта1 ", 2);
        add("PG2", 30, "ГрПроекта2 ", 2);
        add("PG3", 60, "ГрПроекта3 ", 2);
        add("P", 500, "Проект ", 2);
        add("SG1", 5, "ГрСтатьи1 ", 2);
        add("SG2", 10, "ГрСтатьи2 ", 2);
        add("SG3", 20, "ГрСтатьи3 ", 2);
        add("SG4", 40, "ГрСтатьи4 ", 2);
        add("S", 80, "Статья ", 2);
        add("HG1", 4, "ГрХранения1 ", 2);
        add("HG2", 10, "ГрХранения2 ", 2);
        add("H", 25, "Склад ", 2);
        add("MOL", 25, "МОЛ ", 2);
        add("DG", 3000, "Договор ", 0);
        add("MGR1", 40, "Автор ", 2);
        add("MGR2", 30, "Водитель ", 2);
        add("MGR3", 30, "Экспедитор ", 2);
        add("MGR4", 30, "Наборщик ", 2);
        add("NDS", 3, "", 2);
        const int nn = md.FieldIndex("NN"), dd = md.FieldIndex("DD"), dt = md.FieldIndex("DT");
        const int d2 = md.FieldIndex("D2"), d5 = md.FieldIndex("D5");
        const uint32_t quarters[4] = {md.Intern(d2, W("Кв1")), md.Intern(d2, W("Кв2")), md.Intern(d2, W("Кв3")),
                                      md.Intern(d2, W("Кв4"))};
        const uint32_t decades[3] = {md.Intern(d5, W("Дек1")), md.Intern(d5, W("Дек2")), md.Intern(d5, W("Дек3"))};
        const char* money[] = {"KS1", "KS2", "SS1", "SS2", "SR1", "SR2", "SR3", "SD1", "SD2", "EV", "EO", "OKS", "OSS", "OSD"};
        std::vector<int> moneyFields;
        for (const char* m : money) moneyFields.push_back(md.FieldIndex(m));
        const char* codes[] = {"IDF", "IDK", "IDH", "IDT", "IDP"};
        std::vector<int> codeFields;
        for (const char* c : codes) codeFields.push_back(md.FieldIndex(c));
        const int dgd = md.FieldIndex("DGD");
        const double start = *EncodeDate(2023, 1, 1);

        md.DisableControls();
        md.Open();
        for (size_t r = 0; r < kRecords; ++r) {
            md.Append();
            const uint64_t counterparty = rng() % 5000, goods = rng() % 20000;
            const double day = start + static_cast<double>(rng() % 730);
            md.SetField(dd, Value::DateTime(day));
            md.SetField(dt, Value::DateTime(day + static_cast<double>(rng() % 86400) / 86400));
            const CivilDate c = DecodeDate(day);
            md.SetTextId(d2, quarters[(c.month - 1) / 3]);
            md.SetTextId(d5, decades[c.day <= 10 ? 0 : c.day <= 20 ? 1 : 2]);
            md.SetField(nn, Value::UInt(static_cast<unsigned>(r / 10)));  // ten lines per document
            for (const TextField& t : texts) {
                const auto& ids = t.ids.second;
                uint64_t key = t.key == 0 ? counterparty : t.key == 1 ? goods : rng();
                // Group i of a level of size n holds the keys whose scaled position falls into it.
                uint64_t index = t.key == 2 ? key % ids.size() : key * ids.size() / (t.key == 0 ? 5000 : 20000);
                md.SetTextId(t.ids.first, ids[index]);
            }
            for (int f : moneyFields) md.SetField(f, Value::Float(static_cast<double>(rng() % 1000000) / 100));
            for (int f : codeFields) md.SetField(f, Value::UInt(static_cast<unsigned>(rng() % 5000)));
            md.SetField(dgd, Value::Float(static_cast<double>(rng() % 90)));
            md.Post();
        }
        md.EnableControls();
    }

    void addFields() {
        auto add = [&](const char* name, const char* field, Area area, DateGroup group = DateGroup::None) {
            PivotField f;
            f.name = name;
            f.caption = name;
            f.dataField = field ? md.FieldIndex(field) : kUnboundField;
            f.area = area;
            f.dateGroup = group;
            return engine->AddField(f);
        };
        engine->BeginUpdate();
        kg1 = add("DBGridKG1", "KG1", Area::Row);
        add("DBGridKG2", "KG2", Area::Row);
        add("DBGridKG3", "KG3", Area::Row);
        k = add("DBGridK", "K", Area::Row);
        sr1Field = add("DBGridSR1", "SR1", Area::Data);
        add("DBGridSR2", "SR2", Area::Data);
        int margin = add("DBGridRentab", nullptr, Area::Data);
        engine->SetDisplayText(margin, [](const DisplayTextArgs& a, std::string& text) {
            double revenue = a.result.Value(0, a.rowNode, a.colNode), cost = a.result.Value(1, a.rowNode, a.colNode);
            text = revenue > 0 ? FloatToStrG(static_cast<long long>(1000 * (revenue - cost) / revenue) / 10.0) + "%" : "";
        });
        firm = add("DBGridF", "F", Area::Filter);
        add("DBGridD3", "DD", Area::Filter, DateGroup::Month);
        add("DBGridT", "T", Area::Filter);
        add("DBGridR1", "R1", Area::Filter);
        add("DBGridP", "P", Area::Filter);
        engine->EndUpdate();
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// EnableControls after a fill: the caches of the old records are gone, everything is rebuilt.
void BM_RebuildAfterRefill(benchmark::State& state) {
    World& w = TheWorld();
    const int sr1 = w.md.FieldIndex("SR1");
    double v = 0;
    for (auto _ : state) {
        w.md.SetField(sr1, Value::Float(v += 1));  // a change of MD: the engine rebuilds from scratch
        benchmark::DoNotOptimize(w.engine->Result().Value(0, 0, 0));
    }
    state.counters["row_nodes"] = w.engine->Result().NodeCount(Axis::Rows);
}
BENCHMARK(BM_RebuildAfterRefill)->Unit(benchmark::kMillisecond);

// Rows of independent fields (document type > firm > project > goods): almost every record is a group
// of its own, about 1,900,000 leaves under 2,000,000 records.
void BM_RebuildManyGroups(benchmark::State& state) {
    World& w = TheWorld();
    PivotEngine& e = *w.engine;
    const char* defaultRows[] = {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"};
    const char* wideRows[] = {"DBGridR1", "DBGridF", "DBGridP", "DBGridT"};
    auto layout = [&](const char* const* toRows, const char* const* toFilter) {
        e.BeginUpdate();
        for (int i = 0; i < 4; ++i) e.MoveField(e.FieldIndex(toFilter[i]), Area::Filter, -1);
        for (int i = 0; i < 4; ++i) e.MoveField(e.FieldIndex(toRows[i]), Area::Row, i);
        e.EndUpdate();
    };
    layout(wideRows, defaultRows);
    const int sr1 = w.md.FieldIndex("SR1");
    double v = 0;
    for (auto _ : state) {
        w.md.SetField(sr1, Value::Float(v += 1));
        benchmark::DoNotOptimize(e.Result().Value(0, 0, 0));
    }
    state.counters["row_nodes"] = e.Result().NodeCount(Axis::Rows);
    layout(defaultRows, wideRows);
    e.Result();
}
BENCHMARK(BM_RebuildManyGroups)->Unit(benchmark::kMillisecond);

// Moving a row field to the column area and back, one move per iteration: KG1 (10 values, arg 0) or the
// counterparty K (5,000 values, arg 1).
void BM_MoveFieldToColumns(benchmark::State& state) {
    World& w = TheWorld();
    const int field = state.range(0) == 0 ? w.kg1 : w.k;
    const int home = w.engine->Field(field).areaIndex;
    w.engine->Result();
    bool inColumns = false;
    for (auto _ : state) {
        inColumns = !inColumns;
        w.engine->MoveField(field, inColumns ? Area::Column : Area::Row, inColumns ? 0 : home);
        benchmark::DoNotOptimize(w.engine->Result().Value(0, 0, 0));
    }
    if (inColumns) w.engine->MoveField(field, Area::Row, home);
    w.engine->Result();
}
BENCHMARK(BM_MoveFieldToColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Hiding and showing one firm in the filter area, one change per iteration.
void BM_ChangeFilter(benchmark::State& state) {
    World& w = TheWorld();
    const uint32_t id = w.engine->Values(w.firm)[1].id;
    bool hidden = false;
    for (auto _ : state) {
        hidden = !hidden;
        w.engine->SetValueShown(w.firm, id, !hidden);
        benchmark::DoNotOptimize(w.engine->Result().Value(0, 0, 0));
    }
    w.engine->ClearFilter(w.firm);
    w.engine->Result();
}
BENCHMARK(BM_ChangeFilter)->Unit(benchmark::kMillisecond);

// Expand all from everything collapsed, with the flattened rows of the view.
void BM_ExpandAll(benchmark::State& state) {
    World& w = TheWorld();
    w.engine->Result();
    size_t lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.engine->CollapseAll();
        benchmark::DoNotOptimize(w.engine->Result().Lines(Axis::Rows).size());
        state.ResumeTiming();
        w.engine->ExpandAll();
        lines = w.engine->Result().Lines(Axis::Rows).size();
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond);

// The report table of the default layout with every cell's text (the export's input).
void BM_BuildReport(benchmark::State& state) {
    World& w = TheWorld();
    const PivotResult& r = w.engine->Result();
    for (auto _ : state) benchmark::DoNotOptimize(BuildReport(r, true).cells.size());
}
BENCHMARK(BM_BuildReport)->Unit(benchmark::kMillisecond);

// Not timed: the memory of MD with 2,000,000 records.
void BM_MemoryOfMD(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(w.md.RecordCount());
    state.counters["MD_bytes_MB"] = static_cast<double>(w.md.MemoryUsed()) / (1024.0 * 1024.0);
    state.counters["RSS_growth_MB"] = w.rssAfter - w.rssBefore;
    state.counters["RSS_after_fill_MB"] = w.rssAfter;
}
BENCHMARK(BM_MemoryOfMD)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
