// The pivot engine's rebuild of a large data set on several threads against one thread: every layout gives
// the same trees, lines, texts and the same double in every cell.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "olap/pivot.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Everything a grid shows of a result, as bytes.
std::string Shown(const PivotResult& r) {
    std::string out;
    // Appends raw bytes, so doubles are compared bit by bit: a difference in the last bit shows,
    // and so does 0 against -0.
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    for (Axis axis : {Axis::Rows, Axis::Columns}) {
        for (int n = 0; n < r.NodeCount(axis); ++n) {
            const PivotNode& node = r.Node(axis, n);
            // Node members are copied into an int array first, and the caption is added as text.
            const int fields[] = {node.parent, node.level, node.field, static_cast<int>(node.value), node.expanded,
                                  node.firstChild, node.childCount};
            put(fields, sizeof fields);
            out += r.NodeText(axis, n) + '\n';
        }
        for (const PivotLine& line : r.LinesExpanded(axis)) put(&line, sizeof line);
    }
    // Expanded lines are used so that collapsed groups would not hide cells from the comparison.
    const auto rows = r.LinesExpanded(Axis::Rows), columns = r.LinesExpanded(Axis::Columns);
    for (const PivotLine& row : rows)
        for (const PivotLine& column : columns) {
            const uint64_t count = r.Count(row.node, column.node);
            put(&count, sizeof count);
            for (size_t d = 0; d < r.DataFields().size(); ++d) {
                const double v = r.Value(static_cast<int>(d), row.node, column.node);
                put(&v, sizeof v);
                // The cell's text joins the bytes where it is more than the plain value: for
                // comparison parts other than the main one and for fields shown as a share,
                // difference or running total.
                if (r.Part(static_cast<int>(d)) != DataPart::Main || r.Field(r.DataFields()[d]).showAs != ShowAs::Value)
                    out += r.BaseText(static_cast<int>(d), row.node, column.node) + '\n';
            }
        }
    const size_t filtered = r.FilteredRecordCount();
    put(&filtered, sizeof filtered);
    // Takes the records behind one row from the middle of the list, against column node 0, the
    // total. Their order counts too. This needs at least one row line.
    const std::vector<size_t> records = r.Records(rows[rows.size() / 2].node, 0);
    put(records.data(), records.size() * sizeof(size_t));
    return out;
}

struct PivotThreads : ::testing::Test {
    TMemData md;
    std::unique_ptr<PivotEngine> engine;
    // Engine field indexes by name, as AddField returned them. They are a different numbering from
    // the data set's own, which the f... variables hold.
    std::map<std::string, int> pf;
    // Index in the data set, not in the engine; the comparison layout passes it to
    // SetComparisonMark.
    int fPER = -1;

    void SetUp() override {
        const int fDD = md.AddField("DD", FieldType::Date);
        const int fG1 = md.AddField("G1", FieldType::String, 10);
        const int fG2 = md.AddField("G2", FieldType::String, 10);
        const int fK = md.AddField("K", FieldType::String, 20);
        const int fN = md.AddField("N", FieldType::Int16);
        const int fSR1 = md.AddField("SR1", FieldType::Float);
        const int fSR2 = md.AddField("SR2", FieldType::Float);
        fPER = md.AddField("PER", FieldType::String, 10);
        engine = std::make_unique<PivotEngine>(md);
        auto add = [&](const char* name, int dataField, Area area, DateGroup group = DateGroup::None) {
            PivotField f;
            f.name = name;
            f.caption = name;
            f.dataField = dataField;
            f.area = area;
            f.dateGroup = group;
            pf[name] = engine->AddField(f);
        };
        add("G1", fG1, Area::Row);
        add("G2", fG2, Area::Row);
        add("K", fK, Area::Row);
        add("N", fN, Area::Filter);
        add("Year", fDD, Area::Filter, DateGroup::Year);
        add("Month", fDD, Area::Filter, DateGroup::Month);
        add("SR1", fSR1, Area::Data);
        add("SR2", fSR2, Area::Data);
        add("CNT", kRecIdField, Area::Data);
        // The add helper has no summary argument, so the count is set afterwards.
        engine->SetSummary(pf["CNT"], Summary::Count);
        PivotField abc;
        abc.name = abc.caption = "ABC";
        abc.dataField = fK;
        // Classes of K by two measures, given as data set columns and not as engine fields. The
        // field stays out of the rows until the last layout moves it there.
        abc.abc = {fSR1, fSR2};
        pf["ABC"] = engine->AddField(abc);

        // 300,000 records: a three-level tree of groups, dates over three years, sums that do not add up
        // exactly in doubles
        std::mt19937 rng(3);
        md.DisableControls();
        md.Open();
        // Adding 0 to 1094 days covers 1 January 2021 to 31 December 2023, since none of the three
        // years is a leap year.
        const double base = *EncodeDate(2021, 1, 1);
        for (size_t i = 0; i < 300000; ++i) {
            // G1, G2 and K all derive from k, so a client belongs to one group and one subgroup.
            // For k = 100 these are numbers 2 and 10. About 75 records fall to a client.
            const uint32_t k = rng() % 4000;
            md.Append();
            md.SetField(fG1, Value::Text(W("Группа ") + std::to_string(k % 7)));
            md.SetField(fG2, Value::Text(W("Подгруппа ") + std::to_string(k % 90)));
            md.SetField(fK, Value::Text(W("Клиент ") + std::to_string(k)));
            // With 4000 clients, 50 values make 200,000 pairs for 300,000 records, which is what
            // leaves a record or two per leaf once N is in the rows.
            md.SetField(fN, Value::Float(static_cast<double>(rng() % 50)));
            md.SetField(fDD, Value::DateTime(base + static_cast<double>(rng() % 1095)));
            // Adding 0.1 makes amounts that doubles cannot hold exactly, so adding them in another
            // order can change the last bits of a sum. That is what the byte comparison would
            // catch.
            md.SetField(fSR1, Value::Float(static_cast<double>(rng() % 1000000) / 100.0 + 0.1));
            md.SetField(fSR2, Value::Float(static_cast<double>(rng() % 700000) / 700.0));
            md.SetField(fPER, Value::Text(W(rng() % 3 == 0 ? "Сравнение" : "Текущий")));
        }
        md.EnableControls();
    }

    std::string ShownOn(unsigned threads) {
        // The count has to be set before Rebuild, the step under test, and goes back to 0
        // afterwards so that it does not carry over into later work.
        SetThreadCount(threads);
        engine->Rebuild();
        std::string shown = Shown(engine->Result());
        SetThreadCount(0);
        return shown;
    }
};

TEST_F(PivotThreads, EveryLayoutSameAsOneThread) {
    // Layouts build on one another: each change is applied to the state the previous one left.
    // Reordering or removing an entry alters the ones after it.
    const std::vector<std::pair<const char*, std::function<void()>>> layouts = {
        {"three row levels", [] {}},
        {"a year in the columns", [&] { engine->MoveField(pf["Year"], Area::Column, 0); }},
        {"descending groups with a filter",
         [&] {
             engine->SetSortOrder(pf["G2"], SortOrder::Descending);
             const std::vector<FieldValue> values = engine->Values(pf["G1"]);
             // Hides the third value of G1 and, on the next line, the sixth of N. Both filters
             // stay in force through the following layouts until ClearFilter is called.
             engine->SetValueShown(pf["G1"], values[2].id, false);
             engine->SetValueShown(pf["N"], engine->Values(pf["N"])[5].id, false);
         }},
        {"months over the client", [&] {
             engine->MoveField(pf["Month"], Area::Row, 0);
             engine->MoveField(pf["G2"], Area::Filter, -1);
         }},
        {"leaves of a record or two", [&] {
             engine->MoveField(pf["G1"], Area::Filter, -1);
             engine->MoveField(pf["N"], Area::Row, -1);
         }},
        {"a key space too large for the table", [&] { engine->MoveField(pf["G1"], Area::Row, 0); }},
        {"shares, differences, running totals, the comparison's parts, the first N and ABC classes", [&] {
             // Drops the filters set four layouts earlier, so the calculated views run over the
             // full set of records.
             engine->ClearFilter(pf["G1"]);
             engine->ClearFilter(pf["N"]);
             engine->MoveField(pf["N"], Area::Filter, -1);
             engine->MoveField(pf["Month"], Area::Filter, -1);
             engine->MoveField(pf["Year"], Area::Column, 0);
             engine->MoveField(pf["Month"], Area::Column, 1);
             // Records whose PER holds this mark, about a third of them, form the comparison side
             // that SR2's parts below are worked out from.
             engine->SetComparisonMark(fPER, W("Сравнение"));
             engine->SetShowAs(pf["SR1"], ShowAs::PercentOfColumnTotal);
             engine->SetShowAs(pf["SR2"], ShowAs::Difference, pf["Month"]);
             engine->SetShowAs(pf["CNT"], ShowAs::RunningTotal, pf["G2"]);
             engine->SetCompareParts(pf["SR2"], kCompareValue | kCompareChange | kCompareChangePercent);
             engine->SetTopN(pf["K"], TopN{3, false, pf["SR1"], true});
         }},
        {"ABC classes over the months", [&] {
             engine->MoveField(pf["ABC"], Area::Row, 0);
             engine->MoveField(pf["G2"], Area::Filter, -1);
             engine->MoveField(pf["K"], Area::Filter, -1);
         }},
    };
    for (const auto& [name, change] : layouts) {
        SCOPED_TRACE(name);
        change();
        // One thread gives the reference; the same layout is then rebuilt with 2, 6 and 15 threads
        // without calling change() again.
        const std::string one = ShownOn(1);
        // EXPECT_TRUE on == is used because EXPECT_EQ would print both byte strings on failure,
        // and they are very large.
        for (unsigned threads : {2u, 6u, 15u}) EXPECT_TRUE(ShownOn(threads) == one) << threads << " threads";
    }
}

}  // namespace
}  // namespace kv::olap
