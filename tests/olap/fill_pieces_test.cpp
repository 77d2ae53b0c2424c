// The fill on several threads against the fill on one: the same calculated movements, periods and check
// boxes, with the working list cut into pieces of one entry up to many, give the same records, the same
// texts behind the same text ids, the same progress texts in order, the same totals line and the same
// changes to the movements.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "calc/calculate.h"
#include "import/packages.h"
#include "olap/dataset_tsv.h"
#include "olap/fill.h"
#include "store/error.h"
#include "store/parallel.h"
#include "support/fake_host.h"
#include "support/test_files.h"
#include "tools/generator.h"

namespace kv::olap {
namespace {

TDateTime Day(int y, int m, int d) { return *EncodeDate(y, m, d); }

// A generated company, imported and calculated once; each fill starts from its movements as they are now.
struct Company {
    test::FakeHost host;
    std::unique_ptr<Store> store = std::make_unique<Store>();
    CalcState calc;
    std::string calculated, table;  // the movements after the calculation, and as a case starts

    Company() {
        const std::string folder = test::FreshFolder();
        gen::Generate(folder, 12000, 9);
        SetThreadCount(1);
        DBLoadFromTxtFiles(host, folder, store);
        DBCalculate(host, folder, *store, calc);
        SetThreadCount(0);
        calculated = table = Movements();
    }
    std::string Movements() const {
        return {reinterpret_cast<const char*>(store->table.data()), store->table.count() * sizeof(TMovement)};
    }
    // A case starts from the calculated movements, changes them, and every fill of it starts from there.
    void startCase(const std::function<void(Company&)>& prepare) {
        std::memcpy(store->table.data(), calculated.data(), calculated.size());
        prepare(*this);
        table = Movements();
    }
    void restore() { std::memcpy(store->table.data(), table.data(), table.size()); }
};

// What a fill leaves: every column of MD, every text behind every id, the host's texts and the movements.
struct Outcome {
    std::vector<std::string> columns, pools;
    std::vector<std::string> statuses, logLines;
    std::string movements, error;
    size_t records = 0;
};

std::string Bytes(const void* data, size_t size) { return {static_cast<const char*>(data), size}; }

void Take(Outcome& out, const TMemData& MD) {
    out.records = MD.RecordCount();
    out.columns.clear();
    out.pools.clear();
    for (int f = 0; f < MD.FieldCount(); ++f) {
        std::string column;
        for (size_t r = 0; r < MD.RecordCount(); ++r) {
            if (MD.Field(f).type == FieldType::String) {
                const uint32_t id = MD.TextId(f, r);
                column += Bytes(&id, sizeof id);
            } else {
                const double v = MD.Number(f, r);
                column += Bytes(&v, sizeof v);
            }
        }
        out.columns.push_back(MD.Field(f).name + ":" + column);
        std::string pool;
        if (MD.Field(f).type == FieldType::String)
            for (uint32_t id = 0; id < MD.TextCount(f); ++id) pool += MD.TextOf(f, id) + '\n';
        out.pools.push_back(pool);
    }
}

// The times of day in the texts differ from run to run.
std::vector<std::string> WithoutTimes(const std::vector<std::string>& texts) {
    static const std::regex time("[0-9]+:[0-9]{2}:[0-9]{2}");
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(std::regex_replace(t, time, "H:MM:SS"));
    return out;
}

// One fill (or several into the same data set) on `threads` threads, the list cut into pieces of `grain`.
using Fills = std::function<void(Company& company, TMemData& MD, const FillPlan& plan)>;

Outcome FillWith(Company& company, unsigned threads, size_t grain, const Fills& fills) {
    company.restore();
    company.host.statuses.clear();
    company.host.logLines.clear();
    SetThreadCount(threads);
    TMemData MD;
    DefineDataSetFields(MD);
    Outcome out;
    try {
        fills(company, MD, FillPlan{grain, 0});
    } catch (const RunError& e) {
        out.error = U(e.text);
    }
    SetThreadCount(0);
    Take(out, MD);
    out.statuses = WithoutTimes(company.host.statuses);
    out.logLines = WithoutTimes(company.host.logLines);
    out.movements = Bytes(company.store->table.data(), company.store->table.count() * sizeof(TMovement));
    return out;
}

void ExpectSame(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.records, one.records);
    ASSERT_EQ(many.columns.size(), one.columns.size());
    for (size_t f = 0; f < one.columns.size(); ++f) {
        EXPECT_TRUE(many.columns[f] == one.columns[f]) << one.columns[f].substr(0, one.columns[f].find(':'));
        EXPECT_TRUE(many.pools[f] == one.pools[f]) << one.columns[f].substr(0, one.columns[f].find(':'));
    }
    EXPECT_EQ(many.statuses, one.statuses);
    EXPECT_EQ(many.logLines, one.logLines);
    EXPECT_TRUE(many.movements == one.movements);
}

// Each case changes the company's movements (before its fill starts from them) and fills.
struct Case {
    const char* name;
    std::function<void(Company&)> prepare;
    Fills fills;
};

void Period(test::FakeHost& host, TDateTime start, TDateTime end) {
    host.start = start;
    host.end = end;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"the whole history", [](Company&) {},
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2000, 1, 1), Day(2100, 1, 1));
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
         }},
        {"part of the history without VAT in thousands", [](Company&) {},
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2023, 3, 15), Day(2024, 2, 10));
             c.host.checks[Check::NoNDS] = true;
             c.host.checks[Check::FormatDisplay] = true;
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
             c.host.checks[Check::NoNDS] = false;
             c.host.checks[Check::FormatDisplay] = false;
         }},
        {"movements without a key folded into the records before them",
         [](Company& c) {
             // some keys blank, one long run of them, and the first movements of the list before any key
             const auto& work = c.calc.work;
             for (size_t j = 0; j < work.size(); ++j)
                 if (j < 5 || j % 7 == 3 || (j > 3000 && j < 3400)) work[j]->DocKey.assign("");
         },
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2000, 1, 1), Day(2100, 1, 1));
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
         }},
        {"a second fill into the texts of the first",
         [](Company& c) {
             for (size_t j = 0; j < c.calc.work.size(); j += 11) c.calc.work[j]->NN.assign("N" + std::to_string(j));
         },
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2023, 1, 1), Day(2023, 12, 31));
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
             Period(c.host, Day(2022, 6, 1), Day(2024, 6, 30));
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
         }},
        {"a comparison period a year before, and one given that overlaps, into the texts of the first",
         [](Company& c) {
             for (size_t j = 0; j < c.calc.work.size(); j += 13) c.calc.work[j]->NN.assign("C" + std::to_string(j));
         },
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2023, 4, 1), Day(2024, 3, 31));
             c.host.compare = {CompareMode::YearBefore, {}, {}};
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
             c.host.compare = {CompareMode::Given, Day(2023, 1, 1), Day(2023, 9, 30)};
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
             c.host.compare = {};
         }},
        {"contract terms that need rounding, and one the field refuses",
         [](Company& c) {
             for (size_t j = 0; j < c.calc.work.size(); j += 5) c.calc.work[j]->DGD = 10.5f + static_cast<float>(j % 3);
             c.calc.work[c.calc.work.size() / 2]->DGD = 40000;
         },
         [](Company& c, TMemData& MD, const FillPlan& plan) {
             Period(c.host, Day(2000, 1, 1), Day(2100, 1, 1));
             FillDataSet(c.host, *c.store, c.calc, MD, nullptr, plan);
         }},
    };
    return cases;
}

TEST(FillPieces, SameAsOneThreadForEveryCutAndThreadCount) {
    Company company;
    const std::pair<unsigned, size_t> plans[] = {{2, 1}, {3, 7}, {4, 64}, {5, 999}, {8, 4096}, {15, 1 << 15}};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        company.startCase(c.prepare);
        const Outcome one = FillWith(company, 1, 1 << 15, c.fills);
        ASSERT_GT(one.records, 1000u);
        for (const auto& [threads, grain] : plans) {
            SCOPED_TRACE(std::to_string(threads) + " threads, pieces of " + std::to_string(grain));
            ExpectSame(one, FillWith(company, threads, grain, c.fills));
        }
    }
}

}  // namespace
}  // namespace kv::olap
