/*
 * Checks the pivot engine mostly against answers worked out by other means: sums added up record
 * by record, weeks taken from the chrono calendar, and orders written out by hand. Records go into
 * a TMemData while its controls are disabled, EnableControls lets the engine learn of the change,
 * a layout places pivot fields into areas, and Result gives the trees of row and column nodes with
 * their cells. In both trees node 0 is the root and stands for the grand total. The last tests use
 * large data sets, so that other ways of grouping and storing cells are covered by the same kind
 * of checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "olap/pivot.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Both tables start at index 0 while months and ISO weekdays count from 1, so a lookup subtracts
// one. Monday is the first day.
const char* const kMonthNames[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                     "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
const char* const kDayNames[7] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};

// ISO week by the calendar of <chrono>, independent of the engine's own arithmetic.
int ChronoIsoWeek(double day) {
    using namespace std::chrono;
    // Day 0 of the stored dates is 30 December 1899, and the fraction is the time of day, which
    // floor removes.
    sys_days d = sys_days{1899y / December / 30} + days{static_cast<int>(std::floor(day))};
    unsigned iso = weekday{d}.iso_encoding();
    // An ISO week belongs to the year that holds its Thursday. For Friday 1 January 2021, iso is
    // 5, so the Thursday is 31 December 2020; that lies 365 days after 1 January 2020, 365 / 7 is
    // 52, and adding one gives week 53.
    sys_days thursday = d - days{iso - 1} + days{3};
    year y = year_month_day{thursday}.year();
    return static_cast<int>((thursday - sys_days{y / January / 1}).count() / 7) + 1;
}

// A small data set with text, integer, date and money fields, and a pivot field for each dimension.
struct PivotData : ::testing::Test {
    TMemData md;
    int fDD, fG1, fG2, fK, fN, fSR1, fSR2;
    std::unique_ptr<PivotEngine> engine;
    std::map<std::string, int> pf;  // pivot fields by name

    // Several pivot fields share the one date field DD, each with a grouping of its own. The data
    // set is left unopened here: fill or the test itself calls Open before adding records.
    void SetUp() override {
        fDD = md.AddField("DD", FieldType::Date);
        fG1 = md.AddField("G1", FieldType::String, 10);
        fG2 = md.AddField("G2", FieldType::String, 10);
        fK = md.AddField("K", FieldType::String, 20);
        fN = md.AddField("N", FieldType::Int16);
        fSR1 = md.AddField("SR1", FieldType::Float);
        fSR2 = md.AddField("SR2", FieldType::Float);
        engine = std::make_unique<PivotEngine>(md);
        auto add = [&](const char* name, int dataField, DateGroup group = DateGroup::None,
                       Summary summary = Summary::Sum) {
            PivotField f;
            f.name = name;
            f.caption = name;
            f.dataField = dataField;
            f.dateGroup = group;
            f.summary = summary;
            pf[name] = engine->AddField(f);
        };
        add("G1", fG1);
        add("G2", fG2);
        add("K", fK);
        add("N", fN);
        add("DD", fDD);
        add("Year", fDD, DateGroup::Year);
        add("Month", fDD, DateGroup::Month);
        add("Week", fDD, DateGroup::WeekOfYear);
        add("DoW", fDD, DateGroup::DayOfWeek);
        add("SR1", fSR1);
        add("SR2", fSR2);
        add("CNT", kRecIdField, DateGroup::None, Summary::Count);
        add("Ratio", kUnboundField);
    }

    // The same seed gives the same records, since mt19937 is fixed by the standard and the values
    // are taken with % and not through a distribution, whose results may differ between libraries.
    // The 30 days run from 20 December 2020 to 18 January 2021, across the change of year and of
    // the ISO week count. Disabled controls keep listeners from being told of each assignment.
    void fill(size_t count, unsigned seed) {
        std::mt19937 rng(seed);
        const std::vector<std::string> g1 = {W("Ёлка"), W("ель"), W("Жук"), "abc", "10", "", W("Ящик")};
        md.DisableControls();
        md.Open();
        for (size_t n = md.RecordCount(); n > 0; --n) md.Delete();
        const double base = *EncodeDate(2020, 12, 20);
        for (size_t i = 0; i < count; ++i) {
            md.Append();
            md.SetField(fDD, Value::DateTime(base + static_cast<double>(rng() % 30)));
            md.SetField(fG1, Value::Text(g1[rng() % g1.size()]));
            md.SetField(fG2, Value::Text(W("Группа") + std::to_string(rng() % 8)));
            md.SetField(fK, Value::Text(W("Клиент") + std::to_string(rng() % 30)));
            md.SetField(fN, Value::Float(static_cast<double>(rng() % 7) - 3));
            md.SetField(fSR1, Value::Float(static_cast<double>(rng() % 100000) / 100));
            md.SetField(fSR2, Value::Float(static_cast<double>(rng() % 80000) / 100));
            md.Post();
        }
        md.EnableControls();
    }

    // The text a record shows for a pivot field, computed without the engine.
    std::string recordText(const std::string& name, size_t r) const {
        if (name == "G1") return md.TextOf(fG1, md.TextId(fG1, r));
        if (name == "G2") return md.TextOf(fG2, md.TextId(fG2, r));
        if (name == "K") return md.TextOf(fK, md.TextId(fK, r));
        // The cast to int makes the text "-3"; to_string on the double would add six decimals.
        if (name == "N") return std::to_string(static_cast<int>(md.Number(fN, r)));
        double day = md.Number(fDD, r);
        if (name == "DD") return DateToStr(day);
        if (name == "Year") return std::to_string(DecodeDate(day).year);
        if (name == "Month") return W(kMonthNames[DecodeDate(day).month - 1]);
        if (name == "Week") return std::to_string(ChronoIsoWeek(day));
        if (name == "DoW") return W(kDayNames[DayOfWeekIso(day) - 1]);
        // A name without a branch fails the test instead of quietly comparing empty texts.
        ADD_FAILURE() << name;
        return {};
    }

    // Each field first goes to the filter area, so nothing is left over from an earlier layout.
    // The named ones are then appended with position -1, which means at the end, so the order in
    // each list becomes the order of the levels. The engine sees the moves as one update.
    void layout(const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                const std::vector<std::string>& data) {
        engine->BeginUpdate();
        for (auto& [name, index] : pf) engine->MoveField(index, Area::Filter, -1);
        for (const auto& n : rows) engine->MoveField(pf.at(n), Area::Row, -1);
        for (const auto& n : cols) engine->MoveField(pf.at(n), Area::Column, -1);
        for (const auto& n : data) engine->MoveField(pf.at(n), Area::Data, -1);
        engine->EndUpdate();
    }

    // Names of the dimension fields of an axis by level.
    std::vector<std::string> names(const PivotResult& r, Axis axis) const {
        std::vector<std::string> out;
        for (int f : r.Fields(axis)) out.push_back(engine->Field(f).name);
        return out;
    }

    // The value texts on the path from the root to node.
    static std::vector<std::string> path(const PivotResult& r, Axis axis, int node) {
        std::vector<std::string> out;
        // Climbs by parent and inserts at the front, so the outermost value comes first. The root
        // ends the loop, which makes its path empty: the key of the total.
        for (; node > 0; node = r.Node(axis, node).parent) out.insert(out.begin(), r.NodeText(axis, node));
        return out;
    }

    std::vector<std::string> lineTexts(Axis axis) {
        const PivotResult& r = engine->Result();
        std::vector<std::string> out;
        for (const PivotLine& line : r.Lines(axis)) {
            // A line is labelled at the level of its own node, so "a1" is read at level 1 and "A
            // Итог" at level 0. The grand-total line belongs to the root, whose label is asked for
            // at level 0.
            const int level = line.node == 0 ? 0 : r.Node(axis, line.node).level;
            out.push_back(U(r.LineLabel(axis, line, level)));
        }
        return out;
    }
};

// Checks every cell of the result against sums computed record by record.
void CheckAgainstBruteForce(PivotData& t, const std::map<std::string, std::set<std::string>>& hidden,
                            const std::string& label) {
    const PivotResult& r = t.engine->Result();
    const auto rowNames = t.names(r, Axis::Rows), colNames = t.names(r, Axis::Columns);
    // Every record's tuple of texts on each axis, worked out once.
    std::vector<std::vector<std::string>> tuples[2];
    // Index 0 holds the row tuples and index 1 the column tuples, each with one text per level.
    for (int a = 0; a < 2; ++a)
        for (size_t i = 0; i < t.md.RecordCount(); ++i) {
            tuples[a].emplace_back();
            for (const auto& n : a == 0 ? rowNames : colNames) tuples[a].back().push_back(t.recordText(n, i));
        }
    std::vector<size_t> passing;
    for (size_t i = 0; i < t.md.RecordCount(); ++i) {
        bool pass = true;
        // A record is dropped if one of its filtered fields shows a hidden text, whether or not
        // that field is on an axis.
        for (const auto& [name, texts] : hidden) pass &= !texts.count(t.recordText(name, i));
        if (pass) passing.push_back(i);
    }
    // Stops here on a mismatch, since the sums below would then be taken over different records.
    ASSERT_EQ(r.FilteredRecordCount(), passing.size()) << label;
    // Distinct tuples of the passing records = leaves of each axis.
    for (Axis axis : {Axis::Rows, Axis::Columns}) {
        const auto& fieldNames = axis == Axis::Rows ? rowNames : colNames;
        std::set<std::vector<std::string>> distinct;
        for (size_t i : passing) distinct.insert(tuples[axis == Axis::Rows ? 0 : 1][i]);
        size_t leaves = 0;
        for (int n = 0; n < r.NodeCount(axis); ++n)
            if (r.Node(axis, n).level == static_cast<int>(fieldNames.size()) - 1) ++leaves;
        // With no fields on the axis each passing record has the same empty tuple, so the root
        // counts as the single leaf, and as none when no record passes.
        if (fieldNames.empty()) leaves = passing.empty() ? 0 : 1;
        EXPECT_EQ(leaves, passing.empty() ? 0 : distinct.size()) << label;
    }
    // Every passing record adds into each (row path prefix, column path prefix) it belongs to.
    const auto& data = r.DataFields();
    // The sums follow the order of the data fields. The record numbers rise, because passing is
    // walked from the front, and Records is expected to give the same order.
    struct Expected {
        std::vector<double> sums;
        std::vector<size_t> records;
    };
    std::map<std::pair<std::vector<std::string>, std::vector<std::string>>, Expected> expected;
    for (size_t i : passing) {
        const std::vector<std::string>& rowTuple = tuples[0][i];
        const std::vector<std::string>& colTuple = tuples[1][i];
        // Length 0 is the total and the full length is the leaf, hence <=. With two row fields and
        // one column field, a record adds into 3 * 2 = 6 cells.
        for (size_t rk = 0; rk <= rowTuple.size(); ++rk) {
            for (size_t ck = 0; ck <= colTuple.size(); ++ck) {
                Expected& e = expected[{std::vector<std::string>(rowTuple.begin(), rowTuple.begin() + static_cast<long>(rk)),
                                        std::vector<std::string>(colTuple.begin(), colTuple.begin() + static_cast<long>(ck))}];
                // The first record of a cell creates the sums as zeros; for later ones the call
                // changes nothing. In a layout without data fields the sums stay empty while the
                // records are still counted.
                e.sums.resize(data.size());
                e.records.push_back(i);
                for (size_t p = 0; p < data.size(); ++p) {
                    const std::string& name = t.engine->Field(data[p]).name;
                    // Any name other than SR1 and SR2 adds 1 per record, which is right for CNT. A
                    // layout that holds Ratio must not be passed to this check.
                    e.sums[p] += name == "SR1" ? t.md.Number(t.fSR1, i) : name == "SR2" ? t.md.Number(t.fSR2, i) : 1;
                }
            }
        }
    }
    size_t cellsWithRecords = 0;
    // Worked out once per column node, as the loop below would otherwise climb the same paths
    // again for each row node.
    std::vector<std::vector<std::string>> colPaths;
    for (int cn = 0; cn < r.NodeCount(Axis::Columns); ++cn) colPaths.push_back(PivotData::path(r, Axis::Columns, cn));
    for (int rn = 0; rn < r.NodeCount(Axis::Rows); ++rn) {
        const auto rowPath = PivotData::path(r, Axis::Rows, rn);
        for (int cn = 0; cn < r.NodeCount(Axis::Columns); ++cn) {
            auto it = expected.find({rowPath, colPaths[static_cast<size_t>(cn)]});
            // Both nodes exist, but no record may join them. Such a cell has to say so itself: a
            // sum of zero could also come from records that cancel out.
            if (it == expected.end()) {
                EXPECT_FALSE(r.HasRecords(rn, cn)) << label << " cell " << rn << "," << cn;
                EXPECT_EQ(r.Count(rn, cn), 0u);
                continue;
            }
            ++cellsWithRecords;
            const Expected& e = it->second;
            ASSERT_EQ(r.Count(rn, cn), e.records.size()) << label << " cell " << rn << "," << cn;
            for (size_t p = 0; p < data.size(); ++p)
                EXPECT_NEAR(r.Value(static_cast<int>(p), rn, cn), e.sums[p], 1e-6) << label << " cell " << rn << "," << cn;
            // The full record lists are compared for a sample of the cells, roughly one in seven
            // and always the grand total; for the others the count above has to do.
            if ((rn + cn) % 7 == 0) {
                EXPECT_EQ(r.Records(rn, cn), e.records) << label;
            }
        }
    }
    // No group of records is missing from the trees.
    EXPECT_EQ(cellsWithRecords, expected.size()) << label;
}

// The cases include an axis without fields, a layout without dimensions, one without data fields,
// filters on fields that are in no axis, and a filter that hides each value of G1, so that no
// record is left.
TEST_F(PivotData, SummariesMatchBruteForceSumsForLayoutsAndFilters) {
    fill(400, 7);
    struct Case {
        std::vector<std::string> rows, cols, data;
        std::map<std::string, std::set<std::string>> hidden;  // field -> hidden texts (Windows-1251)
        std::vector<std::string> descending;
    } cases[] = {
        {{"G1"}, {}, {"SR1"}, {}, {}},
        {{"G1", "G2", "K"}, {}, {"SR1", "SR2", "CNT"}, {}, {}},
        {{"G1"}, {"G2"}, {"SR1", "CNT"}, {}, {"G2"}},
        {{}, {"G1", "N"}, {"SR2"}, {}, {}},
        {{}, {}, {"SR1", "CNT"}, {}, {}},
        {{"Year", "Month"}, {"DoW"}, {"SR1"}, {}, {"Year"}},
        {{"Week"}, {"G1"}, {"SR1", "SR2"}, {{"G2", {W("Группа1"), W("Группа2"), W("Группа5")}}}, {}},
        {{"K", "DD"}, {"N"}, {"SR1"}, {{"G1", {W("ель"), ""}}, {"DoW", {W("Среда")}}}, {"K"}},
        {{"G2", "G1"}, {}, {}, {{"G1", {"abc"}}}, {}},
        {{"N", "G1"}, {"Week", "DoW"}, {"CNT", "SR2"}, {{"N", {"0", "-3"}}}, {"N", "Week"}},
        {{"G1"}, {}, {"SR1"}, {{"G1", {W("Ёлка"), W("ель"), W("Жук"), "abc", "10", "", W("Ящик")}}}, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        engine->BeginUpdate();
        layout(c.rows, c.cols, c.data);
        // The cases share one engine, so filters and orders left by the case before are reset.
        // layout opens an update inside this one, so the two pairs have to nest.
        for (auto& [name, i] : pf) {
            engine->ClearFilter(i);
            engine->SetSortOrder(i, SortOrder::Ascending);
        }
        for (const auto& n : c.descending) engine->SetSortOrder(pf.at(n), SortOrder::Descending);
        // Hidden values are named by text and turned into ids through Values, as ids depend on the
        // order in which the texts were first seen.
        for (const auto& [name, texts] : c.hidden)
            for (const FieldValue& v : engine->Values(pf.at(name)))
                if (texts.count(v.text)) engine->SetValueShown(pf.at(name), v.id, false);
        engine->EndUpdate();
        CheckAgainstBruteForce(*this, c.hidden, "case " + std::to_string(index++));
    }
}

TEST_F(PivotData, SummariesMatchBruteForceSumsForRandomLayouts) {
    fill(300, 11);
    const std::vector<std::string> dims = {"G1", "G2", "K", "N", "DD", "Year", "Month", "Week", "DoW"};
    const std::vector<std::string> facts = {"SR1", "SR2", "CNT"};
    for (unsigned seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        std::vector<std::string> pool = dims;
        // The shuffled names are cut into two neighbouring slices, so no field lands on both axes.
        // How shuffle draws from the generator is left open by the standard, so one seed can mean
        // different layouts with different libraries.
        std::shuffle(pool.begin(), pool.end(), rng);
        // Up to three row fields and two column fields, so at most five of the nine names are
        // used.
        size_t rows = rng() % 4, cols = rng() % 3;
        std::vector<std::string> r(pool.begin(), pool.begin() + static_cast<long>(rows));
        std::vector<std::string> c(pool.begin() + static_cast<long>(rows), pool.begin() + static_cast<long>(rows + cols));
        std::vector<std::string> data;
        for (const auto& f : facts)
            if (rng() % 2) data.push_back(f);
        engine->BeginUpdate();
        layout(r, c, data);
        std::map<std::string, std::set<std::string>> hidden;
        for (auto& [name, i] : pf) engine->ClearFilter(i);
        // Hides up to two values. The same field or even the same value may be drawn twice: the
        // set takes it once, and hiding it again must not matter. values is a copy, so v stays
        // valid after the filter changes.
        for (int k = static_cast<int>(rng() % 3); k > 0; --k) {
            const std::string& name = dims[rng() % dims.size()];
            auto values = engine->Values(pf.at(name));
            const FieldValue& v = values[rng() % values.size()];
            engine->SetValueShown(pf.at(name), v.id, false);
            hidden[name].insert(v.text);
        }
        // The order of the children must not change a sum, so the direction does not appear in the
        // check that follows.
        engine->SetSortOrder(pf.at(pool[0]), rng() % 2 ? SortOrder::Descending : SortOrder::Ascending);
        engine->EndUpdate();
        CheckAgainstBruteForce(*this, hidden, "seed " + std::to_string(seed));
    }
}

// Year and Week are grouped each by its own rule: 1 January 2021 shows year 2021 but week 53, and
// 31 December 2024 shows year 2024 but week 1. These are the days on which the calendar year and
// the ISO year part.
TEST_F(PivotData, GroupsDatesByIsoWeekMonthYearAndRussianDayNames) {
    struct Case {
        int y, m, d;
        const char* year;
        const char* month;
        const char* week;
        const char* day;
    } cases[] = {
        {2021, 1, 1, "2021", "Январь", "53", "Пятница"},
        {2021, 1, 3, "2021", "Январь", "53", "Воскресенье"},
        {2021, 1, 4, "2021", "Январь", "1", "Понедельник"},
        {2024, 12, 31, "2024", "Декабрь", "1", "Вторник"},
        {2024, 12, 29, "2024", "Декабрь", "52", "Воскресенье"},
        {2020, 12, 31, "2020", "Декабрь", "53", "Четверг"},
        {2015, 12, 31, "2015", "Декабрь", "53", "Четверг"},
        {2026, 6, 15, "2026", "Июнь", "25", "Понедельник"},
    };
    for (const auto& c : cases) {
        md.DisableControls();
        md.Open();
        for (size_t n = md.RecordCount(); n > 0; --n) md.Delete();
        md.Append();
        // Half a day is added so that the time is noon; it must not change the group the date
        // falls in.
        md.SetField(fDD, Value::DateTime(*EncodeDate(c.y, c.m, c.d) + 0.5));
        md.EnableControls();
        const std::pair<const char*, const char*> groups[] = {
            {"Year", c.year}, {"Month", c.month}, {"Week", c.week}, {"DoW", c.day}};
        for (auto [name, expected] : groups) {
            layout({name}, {}, {"CNT"});
            const PivotResult& r = engine->Result();
            // One record gives the root and one value node, which is why the text is read from
            // node 1.
            ASSERT_EQ(r.NodeCount(Axis::Rows), 2);
            EXPECT_EQ(U(r.NodeText(Axis::Rows, 1)), expected) << c.y << "-" << c.m << "-" << c.d << " " << name;
        }
    }
    EXPECT_EQ(U(DateGroupText(DateGroup::DayOfWeek, 1)), "Понедельник");
    EXPECT_EQ(U(DateGroupText(DateGroup::Month, 12)), "Декабрь");
}

// The records start on a Sunday, so Monday in front proves that the order is neither that of first
// appearance nor the alphabet. Sunday 3 January still belongs to week 53, while the days from the
// 4th to the 16th fill weeks 1 and 2; the weeks then sort by number, 53 last.
TEST_F(PivotData, DaysOfTheWeekAndMonthsRunInCalendarOrder) {
    md.Open();
    md.DisableControls();
    for (int i = 0; i < 14; ++i) {  // Sunday 3 January 2021 and the 13 days after it
        md.Append();
        md.SetField(fDD, Value::DateTime(*EncodeDate(2021, 1, 3) + i));
    }
    md.EnableControls();
    layout({"DoW"}, {}, {"CNT"});
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"Понедельник", "Вторник", "Среда", "Четверг", "Пятница",
                                                               "Суббота", "Воскресенье", "Общий итог"}));
    const PivotResult& r = engine->Result();
    EXPECT_EQ(r.Count(r.Lines(Axis::Rows)[6].node, 0), 2u);  // two Sundays
    EXPECT_EQ(r.Count(0, 0), 14u);
    layout({"Week"}, {}, {"CNT"});
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"1", "2", "53", "Общий итог"}));
}

// Letters are compared without case first, and case decides only between texts that are otherwise
// equal, the capital coming first: "Абв" before "абв". The letter ё has its own place between е
// and ж. Digits stand before Latin letters and these before Russian ones, and a text stands before
// its longer continuation.
TEST(PivotOrder, TextsSortAlphabeticallyInRussianIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"ель", "ёж", -1},  {"ёж", "жук", -1},   {"Ёж", "ель", 1},    {"абв", "Абв", 1},
        {"Б", "а", 1},       {"б", "В", -1},      {"zebra", "антон", -1}, {"10", "abc", -1},
        {"", "а", -1},       {"яма", "Я", 1},     {"Apple", "apple", -1}, {"same", "same", 0},
        {"-1", "1", -1},     {"Юла", "яма", -1},  {"ё", "Ё", 1},          {"ЕЁ", "ЁЕ", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareRussian(W(c.a), W(c.b)), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign exactly; a sort needs that to give one order
        // whatever the order of its input.
        EXPECT_EQ(CompareRussian(W(c.b), W(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST_F(PivotData, SortsValuesAscendingDescendingAndBySummary) {
    md.Open();
    md.DisableControls();
    struct Row {
        const char* g1;
        double sr1;
    } rows[] = {{"Жук", 5}, {"ель", 30}, {"Ёлка", 10}, {"abc", 20}, {"Ящик", 1}, {"10", 7}};
    for (const auto& row : rows) {
        md.Append();
        md.SetField(fG1, Value::Text(W(row.g1)));
        md.SetField(fSR1, Value::Float(row.sr1));
        md.SetField(fN, Value::Float(row.sr1 > 9 ? -2 : 11));
    }
    md.EnableControls();
    layout({"G1"}, {}, {"SR1"});
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"10", "abc", "ель", "Ёлка", "Жук", "Ящик", "Общий итог"}));
    engine->SetSortOrder(pf["G1"], SortOrder::Descending);
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"Ящик", "Жук", "Ёлка", "ель", "abc", "10", "Общий итог"}));
    // The field keeps the Descending direction set above, so the largest sum comes first: 30, 20,
    // 10, 7, 5, 1. Turning the direction afterwards reverses the order of the sums, not of the
    // texts. The grand total stays last in each case.
    engine->SetSortBySummary(pf["G1"], pf["SR1"]);
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"ель", "abc", "Ёлка", "10", "Жук", "Ящик", "Общий итог"}));
    engine->SetSortOrder(pf["G1"], SortOrder::Ascending);
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"Ящик", "Жук", "10", "Ёлка", "abc", "ель", "Общий итог"}));
    // Sorting by a field that is not in the data area falls back to the value order.
    engine->SetSortBySummary(pf["G1"], pf["SR2"]);
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"10", "abc", "ель", "Ёлка", "Жук", "Ящик", "Общий итог"}));
    // Numbers sort by value, not by text.
    layout({"N"}, {}, {"SR1"});
    EXPECT_EQ(lineTexts(Axis::Rows), (std::vector<std::string>{"-2", "11", "Общий итог"}));
    // The filter list follows the field's order.
    std::vector<std::string> listed;
    // G1 has left the rows by now, yet its filter list still follows the direction set for it.
    for (const FieldValue& v : engine->Values(pf["G1"])) listed.push_back(U(v.text));
    EXPECT_EQ(listed, (std::vector<std::string>{"10", "abc", "ель", "Ёлка", "Жук", "Ящик"}));
}

// Five records in three groups, with b1 present twice: A has revenue 300 and cost 180, B 100 and
// 90, C 10 and 0, in total 410 and 270. The expected texts of the tests below come from these
// sums.
struct TwoLevels : PivotData {
    void SetUp() override {
        // The base has to run first, as it adds the fields and builds the engine that the rows and
        // the layout here use.
        PivotData::SetUp();
        md.Open();
        md.DisableControls();
        struct Row {
            const char* g1;
            const char* k;
            double sr1, sr2;
        } rows[] = {{"A", "a1", 100, 80}, {"A", "a2", 200, 100}, {"B", "b1", 50, 60},
                    {"B", "b1", 50, 30},  {"C", "c1", 10, 0}};
        for (const auto& row : rows) {
            md.Append();
            md.SetField(fG1, Value::Text(row.g1));
            md.SetField(fK, Value::Text(row.k));
            md.SetField(fSR1, Value::Float(row.sr1));
            md.SetField(fSR2, Value::Float(row.sr2));
        }
        md.EnableControls();
        layout({"G1", "K"}, {}, {"SR1", "SR2", "Ratio"});
    }
    // Searches the current result, so it is called again after a change instead of keeping an old
    // number. The root is skipped, and -1 means that no row node has the text. Group and client
    // texts differ in this data, so the first match is the only one.
    int node(const char* text) {
        const PivotResult& r = engine->Result();
        for (int n = 1; n < r.NodeCount(Axis::Rows); ++n)
            if (r.NodeText(Axis::Rows, n) == text) return n;
        return -1;
    }
};

TEST_F(TwoLevels, FlattensWithSubtotalsAndFollowsExpandAndCollapse) {
    using V = std::vector<std::string>;
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"a1", "a2", "A Итог", "b1", "B Итог", "c1", "C Итог", "Общий итог"}));
    engine->SetExpanded(Axis::Rows, node("A"), false);
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"A", "b1", "B Итог", "c1", "C Итог", "Общий итог"}));
    // The collapsed group shows its own totals.
    const PivotResult& r = engine->Result();
    EXPECT_EQ(r.Lines(Axis::Rows)[0].kind, LineKind::Value);
    EXPECT_DOUBLE_EQ(r.Value(0, r.Lines(Axis::Rows)[0].node, 0), 300);
    // A rebuild (here a filter on another field) keeps the group collapsed.
    engine->SetValueShown(pf["K"], engine->Values(pf["K"])[3].id, false);  // c1
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"A", "b1", "B Итог", "Общий итог"}));
    engine->ClearFilter(pf["K"]);
    engine->CollapseAll();
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"A", "B", "C", "Общий итог"}));
    // node is asked again here because the lines are addressed by node number, not by their place
    // on the screen. Only B opens, A and C stay collapsed.
    engine->SetExpanded(Axis::Rows, node("B"), true);
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"A", "b1", "B Итог", "C", "Общий итог"}));
    // The fully expanded view ignores collapsed groups without changing them.
    EXPECT_EQ(engine->Result().LinesExpanded(Axis::Rows).size(), 8u);
    EXPECT_EQ(engine->Result().Lines(Axis::Rows).size(), 5u);
    engine->ExpandAll();
    EXPECT_EQ(lineTexts(Axis::Rows).size(), 8u);
    engine->SetFieldExpanded(pf["G1"], false);
    EXPECT_EQ(lineTexts(Axis::Rows), (V{"A", "B", "C", "Общий итог"}));
    // Labels of the other header columns: the group's value beside its members.
    const PivotResult& r2 = engine->Result();
    // r2 was taken before this call and is read after it: expanding changes the lines seen through
    // the same result.
    engine->ExpandAll();
    const PivotLine first = r2.Lines(Axis::Rows)[0];
    EXPECT_EQ(r2.LineLabel(Axis::Rows, first, 0), "A");
    EXPECT_EQ(r2.LineLabel(Axis::Rows, first, 1), "a1");
    EXPECT_EQ(r2.LineLabel(Axis::Rows, r2.Lines(Axis::Rows)[2], 1), "");
}

// A cell's handlers run from left to right, so a later field may rely on what earlier ones left in
// the captured variables. Ratio uses this: it reads the digits of the revenue and cost texts just
// shown and checks them against the accessor.
TEST_F(TwoLevels, CallsDisplayTextHandlersFieldByFieldInDataAreaOrderForEachCell) {
    std::vector<std::string> calls;
    double shownRevenue = 0, shownCost = 0;
    // Drops the decimal comma and anything else that is not a digit or a minus, so "300,00"
    // becomes 30000, the value times 100. That holds only while two decimals are shown. An empty
    // text gives 0, as stod would throw on it.
    auto digits = [](const std::string& text) {
        std::string kept;
        for (char ch : text)
            if ((ch >= '0' && ch <= '9') || ch == '-') kept += ch;
        return kept.empty() ? 0.0 : std::stod(kept);
    };
    engine->SetDisplayText(pf["SR1"], [&](const DisplayTextArgs& a, std::string& text) {
        calls.push_back("SR1@" + std::to_string(a.rowNode));
        shownRevenue = digits(text);
    });
    engine->SetDisplayText(pf["SR2"], [&](const DisplayTextArgs& a, std::string& text) {
        calls.push_back("SR2@" + std::to_string(a.rowNode));
        shownCost = digits(text);
    });
    engine->SetDisplayText(pf["Ratio"], [&](const DisplayTextArgs& a, std::string& text) {
        calls.push_back("Ratio@" + std::to_string(a.rowNode));
        EXPECT_EQ(text, "");  // unbound: nothing of its own
        if (a.dataPos != 2) return;  // moved in front of its parts: they are not shown yet
        // The same cell's parts, through the texts just shown and through the accessor.
        double revenue = a.result.Value(0, a.rowNode, a.colNode), cost = a.result.Value(1, a.rowNode, a.colNode);
        EXPECT_DOUBLE_EQ(revenue * 100, shownRevenue);
        EXPECT_DOUBLE_EQ(cost * 100, shownCost);
        // Cuts to one decimal without rounding. For the total, 1000 * (41000 - 27000) / 41000 is
        // 341.46, trunc gives 341, and the text is "34,1%". The condition keeps a revenue of zero
        // from being divided by.
        if (shownRevenue > 0) text = FloatToStrG(std::trunc(1000 * (shownRevenue - shownCost) / shownRevenue) / 10) + "%";
    });
    const PivotResult& r = engine->Result();
    std::vector<std::string> texts;
    const int a = node("A"), b = node("B");
    r.CellTexts(a, 0, texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"300,00", "180,00", "40%"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"SR1@" + std::to_string(a), "SR2@" + std::to_string(a),
                                               "Ratio@" + std::to_string(a)}));
    // The total's ratio comes from the total's own revenue and cost, not from adding the groups' ratios.
    r.CellTexts(0, 0, texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"410,00", "270,00", "34,1%"}));
    r.CellTexts(b, 0, texts);
    EXPECT_EQ(texts[2], "10%");
    // Asking for one text runs the handlers before it, in order.
    calls.clear();
    EXPECT_EQ(r.CellText(b, 0, 2), "10%");
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "SR1@" + std::to_string(b));
    // Moving the ratio to the front changes the order of the calls.
    engine->MoveField(pf["Ratio"], Area::Data, 0);
    const PivotResult& moved = engine->Result();
    calls.clear();
    moved.CellTexts(0, 0, texts);
    EXPECT_EQ(calls, (std::vector<std::string>{"Ratio@0", "SR1@0", "SR2@0"}));
}

// The first argument of Pattern and BaseText is the position in the data area, here 0 for SR1 and
// 1 for CNT. BaseText is the formatted value by itself, with the comma taken from the regional
// form and not from the pattern.
TEST_F(TwoLevels, FormatsSumsWithTheDecimalCommaAndCountsAsWholeNumbers) {
    layout({"G1"}, {"K"}, {"SR1", "CNT"});
    const PivotResult& r = engine->Result();
    EXPECT_EQ(r.Pattern(0), "0.00");
    EXPECT_EQ(r.Pattern(1), "0");
    EXPECT_EQ(r.BaseText(0, 0, 0), "410,00");
    EXPECT_EQ(r.BaseText(1, 0, 0), "5");
    // An empty cell (group A has no b1) shows nothing.
    int a = 0, b1 = 0;
    for (int n = 1; n < r.NodeCount(Axis::Rows); ++n)
        if (r.NodeText(Axis::Rows, n) == "A") a = n;
    for (int n = 1; n < r.NodeCount(Axis::Columns); ++n)
        if (r.NodeText(Axis::Columns, n) == "b1") b1 = n;
    EXPECT_FALSE(r.HasRecords(a, b1));
    EXPECT_EQ(r.BaseText(0, a, b1), "");
    EXPECT_EQ(r.Records(a, b1), std::vector<size_t>{});
    // The format belongs to the field, so the result has to be asked for again; without decimals
    // the text is "410", with no comma.
    engine->SetDisplayFormat(pf["SR1"], "0");
    EXPECT_EQ(engine->Result().BaseText(0, 0, 0), "410");
}

// A reader may ask for the result in the middle of a refill, so until EnableControls it must get
// the complete old sums, not a half-filled state. The append and the two assignments then reach
// the engine's listener as one call, and the total becomes 410 + 1000.
TEST_F(TwoLevels, RebuildsAfterEnableControlsAndKeepsTheOldResultWhileDisabled) {
    int told = 0;
    engine->AddListener([&] { ++told; });
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 410);
    md.DisableControls();
    md.Append();
    md.SetField(fG1, Value::Text("A"));
    md.SetField(fSR1, Value::Float(1000));
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 410);
    EXPECT_EQ(told, 0);
    md.EnableControls();
    EXPECT_EQ(told, 1);
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 1410);
}

TEST_F(TwoLevels, AFilterKeepsItsHiddenValuesAcrossARefill) {
    const int g1 = pf["G1"];
    auto values = engine->Values(g1);
    ASSERT_EQ(values.size(), 3u);
    // The list names the values to be shown, and B, being left out, is hidden: 300 + 10 = 310.
    engine->SetShownValues(g1, std::vector<uint32_t>{values[0].id, values[2].id});  // A and C
    EXPECT_TRUE(engine->Filtered(g1));
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 310);
    // Refill with the texts interned in another order: the filter still hides B.
    md.DisableControls();
    for (size_t n = md.RecordCount(); n > 0; --n) md.Delete();
    for (const char* g : {"Z", "B", "A"}) {
        md.Append();
        md.SetField(fG1, Value::Text(g));
        md.SetField(fSR1, Value::Float(1));
    }
    md.EnableControls();
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 2);
    std::vector<std::pair<std::string, bool>> listed;
    for (const FieldValue& v : engine->Values(g1)) listed.emplace_back(v.text, v.shown);
    // Z did not exist when the filter was set and is shown all the same, so what lasts is the set
    // of hidden values, not the list of shown ones. That is also why the total above is 2, one for
    // A and one for Z.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{{"A", true}, {"B", false}, {"Z", true}}));
    engine->ClearFilter(g1);
    EXPECT_FALSE(engine->Filtered(g1));
    EXPECT_DOUBLE_EQ(engine->Result().Value(0, 0, 0), 3);
}

TEST_F(TwoLevels, MovesFieldsBetweenAreasKeepingPositionsConsistent) {
    EXPECT_EQ(engine->AreaFields(Area::Row), (std::vector<int>{pf["G1"], pf["K"]}));
    // Position 1 puts the field between G1 and K. The data area it leaves has to close the gap, so
    // Ratio moves up behind SR1.
    engine->MoveField(pf["SR2"], Area::Row, 1);
    EXPECT_EQ(engine->AreaFields(Area::Row), (std::vector<int>{pf["G1"], pf["SR2"], pf["K"]}));
    EXPECT_EQ(engine->AreaFields(Area::Data), (std::vector<int>{pf["SR1"], pf["Ratio"]}));
    engine->MoveField(pf["G1"], Area::Column, 0);
    engine->SetVisible(pf["SR2"], false);
    EXPECT_EQ(engine->AreaFields(Area::Row), (std::vector<int>{pf["K"]}));
    // With false the list includes invisible fields. SR2 keeps its place in the area while it is
    // invisible, so it can return to the same position.
    EXPECT_EQ(engine->AreaFields(Area::Row, false), (std::vector<int>{pf["SR2"], pf["K"]}));
    for (Area area : {Area::Filter, Area::Row, Area::Column, Area::Data}) {
        auto all = engine->AreaFields(area, false);
        // areaIndex counts invisible fields as well, so it is compared with the full list;
        // numbering only the visible ones would shift K to 0.
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(engine->Field(all[i]).areaIndex, static_cast<int>(i));
    }
    const PivotResult& r = engine->Result();
    EXPECT_EQ(r.Fields(Axis::Columns), std::vector<int>{pf["G1"]});
    // The root and one node each for A, B and C. Moving fields must not change the grand total,
    // still 410 at data position 0.
    EXPECT_EQ(r.NodeCount(Axis::Columns), 4);
    EXPECT_DOUBLE_EQ(r.Value(0, 0, 0), 410);
}

// Four fields of 50,000 distinct texts each: the composite key of the rows outgrows 64 bits and the pairs
// of row and column nodes are too many for a dense cell matrix.
TEST(PivotScale, ManyDistinctValuesOnBothAxes) {
    TMemData md;
    const int a = md.AddField("A", FieldType::String, 10), b = md.AddField("B", FieldType::String, 10);
    const int c = md.AddField("C", FieldType::String, 10), e = md.AddField("E", FieldType::String, 10);
    const int v = md.AddField("V", FieldType::Float);
    const int n = 50000;
    md.Open();
    md.DisableControls();
    for (int i = 0; i < n; ++i) {
        md.Append();
        const std::string key = std::to_string(i);
        md.SetField(a, Value::Text("a" + key));
        md.SetField(b, Value::Text("b" + key));
        md.SetField(c, Value::Text("c" + key));
        md.SetField(e, Value::Text("e" + key));
        md.SetField(v, Value::Float(i));
    }
    md.EnableControls();
    PivotEngine engine(md);
    auto add = [&](int field, Area area) {
        PivotField f;
        f.name = md.Field(field).name;
        f.dataField = field;
        f.area = area;
        return engine.AddField(f);
    };
    add(a, Area::Row);
    add(b, Area::Row);
    add(c, Area::Row);
    add(e, Area::Row);
    add(v, Area::Data);
    const PivotResult& rows = engine.Result();
    // No two records share a text, so each record has a branch of its own with four nodes, plus
    // the root. The values 0 to n - 1 add up to n * (n - 1) / 2 = 1249975000, which a double holds
    // exactly.
    EXPECT_EQ(rows.NodeCount(Axis::Rows), 1 + 4 * n);
    EXPECT_DOUBLE_EQ(rows.Value(0, 0, 0), static_cast<double>(n) * (n - 1) / 2);
    // Leaves in text order: "a0", "a1", "a10", ...; each holds its own record.
    const PivotLine& first = rows.Lines(Axis::Rows).front();
    EXPECT_EQ(rows.LineLabel(Axis::Rows, first, 3), "e0");
    EXPECT_EQ(rows.Records(first.node, 0), std::vector<size_t>{0});

    // With A on the rows and B on the columns there are 50001 nodes on each side, about 2.5
    // billion pairs, of which few have a record.
    engine.MoveField(engine.FieldIndex("B"), Area::Column, 0);
    engine.MoveField(engine.FieldIndex("C"), Area::Filter, 0);
    engine.MoveField(engine.FieldIndex("E"), Area::Filter, 0);
    const PivotResult& r = engine.Result();
    ASSERT_EQ(r.NodeCount(Axis::Rows), 1 + n);
    ASSERT_EQ(r.NodeCount(Axis::Columns), 1 + n);
    // Node of "a<i>" and of "b<i>" by text.
    auto find = [&](Axis axis, const std::string& text) {
        for (int node : r.Children(axis, 0))
            if (r.NodeText(axis, node) == text) return node;
        return -1;
    };
    for (int i : {0, 1, 12345, n - 1}) {
        const int row = find(Axis::Rows, "a" + std::to_string(i));
        const int col = find(Axis::Columns, "b" + std::to_string(i));
        // The next column, wrapping round from the last to the first. A record joins "a" and "b"
        // texts with the same number only, so this cell has to be empty.
        const int other = find(Axis::Columns, "b" + std::to_string((i + 1) % n));
        EXPECT_DOUBLE_EQ(r.Value(0, row, col), i);
        EXPECT_DOUBLE_EQ(r.Value(0, row, 0), i);
        EXPECT_DOUBLE_EQ(r.Value(0, 0, col), i);
        EXPECT_FALSE(r.HasRecords(row, other));
    }
    EXPECT_DOUBLE_EQ(r.Value(0, 0, 0), static_cast<double>(n) * (n - 1) / 2);
}

// Three fields of 1,000, 1,000 and 100 values: in 80,000 records almost every record is a group of its
// own (the records are sorted into groups); with most values of A hidden few groups remain (they are
// hashed). Every node is checked against sums worked out record by record, and its children's order.
TEST(PivotScale, ManyGroupsMatchBruteForceSums) {
    TMemData md;
    const int a = md.AddField("A", FieldType::String, 10), b = md.AddField("B", FieldType::String, 10);
    const int c = md.AddField("C", FieldType::String, 10), v = md.AddField("V", FieldType::Float);
    std::mt19937 rng(5);
    // The number is padded to four digits, so text order and number order agree and the order of
    // children can be checked with a plain comparison of strings.
    auto name = [](char prefix, unsigned i) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%04u", prefix, i);
        return std::string(text);
    };
    md.Open();
    md.DisableControls();
    for (int i = 0; i < 80000; ++i) {
        md.Append();
        md.SetField(a, Value::Text(name('a', rng() % 1000)));
        md.SetField(b, Value::Text(name('b', rng() % 1000)));
        md.SetField(c, Value::Text(name('c', rng() % 100)));
        // Quarters are exact in binary, and so are their sums at this size. The engine may thus
        // add the records in another order than the check does and still get the same double.
        md.SetField(v, Value::Float(static_cast<double>(rng() % 10000) / 4));
    }
    md.EnableControls();
    PivotEngine engine(md);
    for (int f : {a, b, c, v}) {
        PivotField field;
        field.name = md.Field(f).name;
        field.dataField = f;
        field.area = f == v ? Area::Data : Area::Row;
        engine.AddField(field);
    }
    // With each A shown, 80,000 records fall into 100 million possible groups, so few share one
    // and the leaves nearly equal the records. With 60 of 1,000 values shown about 4,800 records
    // remain. The bounds leave room for chance while making sure that a case really has many or
    // few groups.
    struct Case {
        unsigned shownOfA;      // values of A left shown (the others hidden)
        bool descendingB;
        size_t minLeaves, maxLeaves;
    } cases[] = {
        {1000, false, 70000, 80000},
        {1000, true, 70000, 80000},
        {60, false, 3000, 6000},
    };
    for (const Case& k : cases) {
        engine.BeginUpdate();
        // Pivot fields are numbered in the order they were added, so 0 is A and 1 is B. The filter
        // of the case before is cleared first, since the cases share the engine.
        engine.ClearFilter(0);
        std::set<std::string> hidden;
        // Values from shownOfA upward are hidden: 60 keeps a0000 to a0059, and 1000 hides nothing.
        for (unsigned i = k.shownOfA; i < 1000; ++i) hidden.insert(name('a', i));
        for (const FieldValue& value : engine.Values(0))
            if (hidden.count(value.text)) engine.SetValueShown(0, value.id, false);
        engine.SetSortOrder(1, k.descendingB ? SortOrder::Descending : SortOrder::Ascending);
        engine.EndUpdate();
        const PivotResult& r = engine.Result();

        std::map<std::vector<std::string>, std::pair<double, uint64_t>> expected;
        for (size_t rec = 0; rec < md.RecordCount(); ++rec) {
            std::vector<std::string> tuple = {md.TextOf(a, md.TextId(a, rec)), md.TextOf(b, md.TextId(b, rec)),
                                              md.TextOf(c, md.TextId(c, rec))};
            if (hidden.count(tuple[0])) continue;
            // A record counts in four nodes, from the root at depth 0 to its leaf at depth 3. The
            // map therefore has one entry per expected node, the root included, which the node
            // count is compared with.
            for (size_t depth = 0; depth <= 3; ++depth) {
                auto& e = expected[std::vector<std::string>(tuple.begin(), tuple.begin() + static_cast<long>(depth))];
                e.first += md.Number(v, rec);
                ++e.second;
            }
        }
        ASSERT_EQ(static_cast<size_t>(r.NodeCount(Axis::Rows)), expected.size());
        size_t leaves = 0;
        for (int node = 0; node < r.NodeCount(Axis::Rows); ++node) {
            std::vector<std::string> path;
            for (int n = node; n > 0; n = r.Node(Axis::Rows, n).parent) path.insert(path.begin(), r.NodeText(Axis::Rows, n));
            auto it = expected.find(path);
            // Looks each node up by its path of texts, so the check does not depend on how the
            // engine numbers its nodes.
            ASSERT_NE(it, expected.end()) << node;
            EXPECT_DOUBLE_EQ(r.Value(0, node, 0), it->second.first) << node;
            EXPECT_EQ(r.Count(node, 0), it->second.second) << node;
            if (path.size() == 3) ++leaves;
            const auto children = r.Children(Axis::Rows, node);
            // The children of a node at depth 1 are values of B, the only field whose direction
            // changes. The comparison is strict, so two children with the same text fail as well.
            // A leaf has no children, and the loop, starting at 1, then does nothing.
            const bool descending = path.size() == 1 && k.descendingB;
            for (size_t i = 1; i < children.size(); ++i) {
                const std::string &x = r.NodeText(Axis::Rows, children[i - 1]), &y = r.NodeText(Axis::Rows, children[i]);
                EXPECT_TRUE(descending ? x > y : x < y) << x << " " << y;
            }
        }
        EXPECT_GE(leaves, k.minLeaves);
        EXPECT_LE(leaves, k.maxLeaves);
    }
}

}  // namespace
}  // namespace kv::olap
