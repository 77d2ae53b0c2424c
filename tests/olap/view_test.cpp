// Saved views: a layout taken from the engine, written, read back and applied to a new engine gives the
// same grid text (the Ctrl+C text of the whole grid) on a table of layouts over every area, date grouping,
// filter and sort; damaged files and views naming what the program lacks open as far as they can and say
// what they left out; the view files of the folder "Отчеты".
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/report.h"
#include "olap/view.h"
#include "olap/view_file.h"
#include "store/regional.h"
#include "store/text1251.h"
#include "support/test_files.h"

namespace kv::olap {
namespace {

namespace fs = std::filesystem;

// MD with the 60 fields of the fill and 600 sales of a small company over two years: three customer
// groups, a dozen customers, eight goods in three groups, revenue and cost in kopecks.
void FillCompany(TMemData& md) {
    DefineDataSetFields(md);
    md.Open();
    md.DisableControls();
    struct Customer {
        const char *kg1, *kg2, *k;
    };
    // The same three KG2 texts occur under each KG1: Москва is found below Опт, Розница and
    // Интернет. A group is therefore identified by its whole path and not by its own text, which
    // is why the expanded and closed groups of a view are stored as paths.
    const Customer customers[] = {
        {"Опт", "Москва", "ООО Альфа"},     {"Опт", "Москва", "ООО Бета"},
        {"Опт", "Тверь", "ООО Гамма"},      {"Опт", "Тверь", "ЗАО \"Дельта\""},
        {"Розница", "Москва", "ИП Егоров"}, {"Розница", "Москва", "ИП Жуков"},
        {"Розница", "Клин", "ИП Зайцев"},   {"Интернет", "Москва", "Сайт"},
        {"Интернет", "Клин", "Маркет"},     {"Опт", "Клин", "ООО Ёлка"},
        {"Розница", "Тверь", "ИП Иванов"},  {"Интернет", "Тверь", "Витрина"},
    };
    const char* const goods[][2] = {{"Чай", "Напитки"},   {"Кофе", "Напитки"}, {"Сок", "Напитки"},
                                    {"Сахар", "Бакалея"}, {"Соль", "Бакалея"}, {"Мука", "Бакалея"},
                                    {"Мыло", "Химия"},    {"Порошок", "Химия"}};
    // The fixed seed and the plain remainders give the same rows on each platform, since the
    // standard fixes the output of mt19937 but not that of its distributions. The draws happen in
    // statement order, so a draw added or moved inside the loop changes the rows that follow it.
    std::mt19937 rng(17);
    // Dates are counted in days, with the hour as a fraction. Day offsets run from 0 to 729, that
    // is from 1 January 2023 to 30 December 2024, as 2024 is a leap year.
    const double first = *EncodeDate(2023, 1, 1);
    for (int i = 0; i < 600; ++i) {
        const Customer& c = customers[rng() % std::size(customers)];
        const auto* good = goods[rng() % std::size(goods)];
        const double day = first + static_cast<double>(rng() % 730);
        // Whole kopecks from 0.00 to 4999.99: a draw of 123456 becomes 1234.56.
        const double revenue = static_cast<double>(rng() % 500000) / 100;
        md.Append();
        md.SetField("KG1", Value::Text(W(c.kg1)));
        md.SetField("KG2", Value::Text(W(c.kg2)));
        md.SetField("K", Value::Text(W(c.k)));
        md.SetField("T", Value::Text(W(good[0])));
        md.SetField("TG1", Value::Text(W(good[1])));
        md.SetField("NN", Value::Text(std::to_string(1000 + i)));
        md.SetField("DD", Value::DateTime(day));
        // A whole hour from 0 to 23 is added, so DT falls on the same date as DD: hour 18 adds
        // 0.75.
        md.SetField("DT", Value::DateTime(day + static_cast<double>(rng() % 24) / 24));
        md.SetField("SR1", Value::Float(revenue));
        // Cost is 60 to 109 percent of revenue, so some sales make a loss and profit takes both
        // signs.
        md.SetField("SR2", Value::Float(revenue * static_cast<double>(60 + rng() % 50) / 100));
        md.Post();
    }
    md.EnableControls();
}

// DBGrid's engine over MD with the catalogue fields and the margin texts.
struct Grid {
    DisplayTexts texts;
    PivotEngine engine;
    explicit Grid(TMemData& md) : engine(md) { AddCatalogueFields(engine, md, texts); }

    // The check is not fatal, because ASSERT macros cannot be used in a function that returns a
    // value. After a wrong name the test goes on with the negative index, so the first failure
    // reported is the one to look at.
    int field(const char* name) const {
        const int f = engine.FieldIndex(name);
        EXPECT_GE(f, 0) << name;
        return f;
    }
    // Ctrl+C of the whole grid.
    std::string text() {
        const PivotResult& r = engine.Result();
        const int rows = static_cast<int>(r.Lines(Axis::Rows).size());
        const int cols = static_cast<int>(r.Lines(Axis::Columns).size() * r.DataFields().size());
        return U(CopySelection(r, 0, rows - 1, 0, cols - 1));
    }
    // The path of the first group of a row or column field at a level, as the engine names it.
    GroupPath firstGroup(Axis axis, int level) {
        const PivotResult& r = engine.Result();
        int node = 0;
        for (int l = 0; l <= level; ++l) node = r.Children(axis, node)[0];
        GroupPath path;
        // The climb ends before node 0, which stands for no group. Inserting at the front turns
        // the order round, so the path begins with the outermost field, as in KG1 then KG2.
        for (int n = node; n > 0; n = r.Node(axis, n).parent)
            path.insert(path.begin(), {r.Node(axis, n).field, r.NodeText(axis, n)});
        return path;
    }
};

// A field of a view in an area, the other attributes as a file that omits them.
ViewField Named(const char* name, Area area) {
    ViewField f;
    f.name = name;
    f.area = area;
    return f;
}

// The framework builds a new fixture object for each test, so each one starts with a freshly
// filled table.
struct Views : ::testing::Test {
    TMemData md;
    void SetUp() override { FillCompany(md); }
};

// What a user arranges, one layout per case.
struct Layout {
    const char* name;
    std::function<void(Grid&)> arrange;
};

// Other tests pick entries by position: 2 is the source view of the test on earlier layouts and 4
// is the view saved in the file tests. Add new layouts at the end, or adjust those indices. A new
// layout must change the text of the default grid, or the round-trip test fails.
const Layout kLayouts[] = {
    {"default", [](Grid&) {}},
    {"year in columns, two row levels",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         e.MoveField(g.field("DBGridKG3"), Area::Filter, -1);
         e.MoveField(g.field("DBGridD1"), Area::Column, 0);
     }},
    {"month and weekday in columns, goods descending in rows",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         // The four fields that make up the default rows leave the axis, so the goods group and
         // the goods alone form the rows.
         for (const char* f : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"})
             e.MoveField(g.field(f), Area::Filter, 0);
         e.MoveField(g.field("DBGridTG1"), Area::Row, 0);
         e.MoveField(g.field("DBGridT"), Area::Row, 1);
         e.SetSortOrder(g.field("DBGridT"), SortOrder::Descending);
         e.MoveField(g.field("DBGridD3"), Area::Column, 0);
         e.MoveField(g.field("DBGridD6"), Area::Column, 1);
     }},
    {"week of the year and quarter in rows, a date field regrouped by year in columns",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         for (const char* f : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"})
             e.MoveField(g.field(f), Area::Filter, 0);
         e.MoveField(g.field("DBGridD2"), Area::Row, 0);
         e.MoveField(g.field("DBGridD4"), Area::Row, 1);
         // Grouping by year gives this date field two column values, 2023 and 2024, in place of
         // one for each day with sales. The date group has to be carried by the view, or the
         // reopened grid would have other columns.
         e.SetDateGroup(g.field("DBGridDD"), DateGroup::Year);
         e.MoveField(g.field("DBGridDD"), Area::Column, 0);
     }},
    {"filters on a row field, a filter-area field and a date group",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         // The first two texts occur in the data, one of them with quotes in it. The third says
         // that it is not in the data: a filter may name a value that no row has, and must still
         // pass through the file.
         const std::string hide[] = {W("ООО Альфа"), W("ЗАО \"Дельта\""), W("ИП Ёжиков (нет в данных)")};
         e.SetHiddenTexts(g.field("DBGridK"), hide);
         const std::string goods[] = {W("Мыло")};
         // DBGridT and DBGridD3 are on neither axis here, so their filters change the sums without
         // removing a line that bears their own text.
         e.SetHiddenTexts(g.field("DBGridT"), goods);
         const std::string months[] = {W("Январь"), W("Декабрь")};
         e.SetHiddenTexts(g.field("DBGridD3"), months);
     }},
    {"groups sorted by revenue descending, counterparties by cost",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         // KG1 combines a sort by summary with a direction, while K sets the summary field alone,
         // so both attributes are tested together and apart.
         e.SetSortBySummary(g.field("DBGridKG1"), g.field("DBGridSR1"));
         e.SetSortOrder(g.field("DBGridKG1"), SortOrder::Descending);
         e.SetSortBySummary(g.field("DBGridK"), g.field("DBGridSR2"));
     }},
    {"collapsed field with one group opened, a column group closed",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         e.MoveField(g.field("DBGridTG1"), Area::Column, 0);
         e.MoveField(g.field("DBGridT"), Area::Column, 1);
         // Toggled groups are exceptions to the state of their field. KG2 is collapsed, so its
         // toggled group is the one that stands open. TG1 keeps its state, so the group toggled
         // there is the one that closes.
         e.SetFieldExpanded(g.field("DBGridKG2"), false);
         const GroupPath opened = g.firstGroup(Axis::Rows, 1);
         e.SetToggledGroups(g.field("DBGridKG2"), std::span(&opened, 1));
         // TG1 must already be in the columns here, because the path is read from the result of
         // the current layout.
         const GroupPath closed = g.firstGroup(Axis::Columns, 0);
         e.SetToggledGroups(g.field("DBGridTG1"), std::span(&closed, 1));
     }},
    {"data fields reordered, the record count added, cost hidden, a hidden row field",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         e.MoveField(g.field("DBGridRentab"), Area::Data, 0);
         e.MoveField(g.field("DBGridField1"), Area::Data, -1);
         // A hidden field stays in its area, so the view has to keep visibility apart from area
         // and position.
         e.SetVisible(g.field("DBGridSR2"), false);
         e.SetVisible(g.field("DBGridKG3"), false);
     }},
    {"shares, a difference from the previous month, a running total, the first N with the rest, thresholds",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         e.MoveField(g.field("DBGridKG2"), Area::Filter, -1);
         e.MoveField(g.field("DBGridKG3"), Area::Filter, -1);
         e.MoveField(g.field("DBGridD1"), Area::Column, 0);
         e.MoveField(g.field("DBGridD3"), Area::Column, 1);
         e.MoveField(g.field("DBGridProfit"), Area::Data, -1);
         e.SetShowAs(g.field("DBGridSR1"), ShowAs::PercentOfColumnTotal);
         // The base field of the difference and of the running total is DBGridD3, which was put in
         // the columns above. The view stores it by name, since an index would tie the file to the
         // field order of one program.
         e.SetShowAs(g.field("DBGridSR2"), ShowAs::Difference, g.field("DBGridD3"));
         e.SetShowAs(g.field("DBGridProfit"), ShowAs::RunningTotal, g.field("DBGridD3"));
         // The plain change is left out of the parts, so the set is neither empty nor complete and
         // a lost flag would show.
         e.SetCompareParts(g.field("DBGridSR2"), kCompareValue | kCompareChangePercent);
         // Takes the first 2 counterparties by SR1 and gathers the others in a rest line. The
         // later layout with count 1 uses the opposite flags: the last one by SR2, with no rest.
         e.SetTopN(g.field("DBGridK"), TopN{2, false, g.field("DBGridSR1"), true});
         // Two open ranges with a gap: 3 meets the first rule, 25 the second, and 10 neither.
         e.SetThresholds(g.field("DBGridSR1"), {{ThresholdOp::Less, 5.5, 0xFF99CC}, {ThresholdOp::GreaterOrEqual, 20, 0xCCFFCC}});
     }},
    {"revenue by ABC class of the goods by profit and month, the last goods of each class",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         for (const char* f : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"})
             e.MoveField(g.field(f), Area::Filter, 0);
         e.MoveField(g.field("DBGridABCTP"), Area::Row, 0);
         e.MoveField(g.field("DBGridT"), Area::Row, 1);
         e.MoveField(g.field("DBGridD3"), Area::Column, 0);
         e.SetTopN(g.field("DBGridT"), TopN{1, true, g.field("DBGridSR2"), false});
         e.SetShowAs(g.field("DBGridSR1"), ShowAs::PercentOfParentRow);
     }},
    {"everything collapsed, a field shown in the column and the filter area both filtered",
     [](Grid& g) {
         PivotEngine& e = g.engine;
         e.MoveField(g.field("DBGridD1"), Area::Column, 0);
         e.MoveField(g.field("DBGridD3"), Area::Column, 1);
         const std::string years[] = {"2023"};
         e.SetHiddenTexts(g.field("DBGridD1"), years);
         // Once everything is collapsed, toggling a group opens it, so the first KG1 group ends up
         // as the single open one. The toggle has to come after this call to count as an exception
         // to the collapsed state.
         e.CollapseAll();
         const GroupPath opened = g.firstGroup(Axis::Rows, 0);
         e.SetToggledGroups(g.field("DBGridKG1"), std::span(&opened, 1));
     }},
};

// Checks the round trip in stages: the text form gives back an equal view, the new engine takes it
// with nothing left out, the grid text matches, and a second capture equals the first. The stage
// that fails first tells whether to look at the file format, at applying or at capturing.
TEST_F(Views, SavedAndOpenedAgainGiveTheSameGridText) {
    Grid plain(md);
    const std::string defaultText = plain.text();
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Grid before(md);
        layout.arrange(before);
        const std::string expected = before.text();
        if (std::string_view(layout.name) != "default") {
            // Without this check a layout that did nothing would pass the test and prove nothing
            // about saving it.
            EXPECT_NE(expected, defaultText) << "the layout changed nothing";
        }

        const PivotView saved = CaptureView(before.engine);
        PivotView read;
        std::vector<std::string> problems;
        // A fatal failure here ends the whole test, so the layouts after this one are not tried.
        ASSERT_TRUE(ReadViewText(WriteViewText(saved), read, problems));
        // The message is built just when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(problems.empty()) << U(problems.front());
        EXPECT_EQ(read, saved);

        Grid after(md);
        std::vector<std::string> leftOut;
        ApplyView(after.engine, read, leftOut);
        EXPECT_TRUE(leftOut.empty()) << U(leftOut.front());
        EXPECT_EQ(after.text(), expected);
        // The grid text cannot show everything a view holds, such as a filter text that no row
        // has. Comparing the captured views covers that.
        EXPECT_EQ(CaptureView(after.engine), saved);
    }
}

TEST_F(Views, AViewOpensTheSameWhateverLayoutWasShownBefore) {
    Grid source(md);
    kLayouts[2].arrange(source);
    // A different width for each field makes a swap visible: field 5 gets 65 and field 6 gets 66.
    for (int f = 0; f < source.engine.FieldCount(); ++f)
        source.engine.SetWidth(f, 60 + f);  // as the window fits them
    const PivotView view = CaptureView(source.engine);
    for (const Layout& previous : kLayouts) {
        SCOPED_TRACE(previous.name);
        Grid g(md);
        previous.arrange(g);
        // This width must give way to the one in the view. The comparison of captured views would
        // show 333 if applying left old widths in place.
        g.engine.SetWidth(g.field("DBGridT"), 333);
        std::vector<std::string> leftOut;
        ApplyView(g.engine, view, leftOut);
        EXPECT_EQ(g.text(), source.text());
        EXPECT_EQ(CaptureView(g.engine), view);
    }
}

// Compares with an engine that was never touched, both by text and by captured view, so settings
// without a trace in the text must return to their defaults too.
TEST_F(Views, TheDefaultLayoutComesBackFromAnyLayout) {
    Grid plain(md);
    const std::string expected = plain.text();
    const PivotView design = CaptureView(plain.engine);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        Grid g(md);
        layout.arrange(g);
        ApplyDefaultLayout(g.engine);
        EXPECT_EQ(g.text(), expected);
        EXPECT_EQ(CaptureView(g.engine), design);
    }
}

TEST_F(Views, FieldsTheViewDoesNotNameKeepTheirDefaultPlaceAfterTheNamedOnes) {
    PivotView view;
    // Two of the named fields go to the rows in an order of their own, T before KG2. KG1, KG3 and
    // K are not named, and must follow in their default order.
    view.fields = {Named("DBGridT", Area::Row), Named("DBGridKG2", Area::Row),
                   Named("DBGridSR2", Area::Data)};
    Grid g(md);
    std::vector<std::string> leftOut;
    ApplyView(g.engine, view, leftOut);
    EXPECT_TRUE(leftOut.empty());
    auto names = [&](Area area) {
        std::vector<std::string> out;
        for (int f : g.engine.AreaFields(area)) out.push_back(g.engine.Field(f).name);
        return out;
    };
    EXPECT_EQ(names(Area::Row),
              (std::vector<std::string>{"DBGridT", "DBGridKG2", "DBGridKG1", "DBGridKG3", "DBGridK"}));
    EXPECT_EQ(names(Area::Data), (std::vector<std::string>{"DBGridSR2", "DBGridSR1", "DBGridRentab"}));
    EXPECT_EQ(names(Area::Filter).front(), "DBGridDT");
    EXPECT_EQ(names(Area::Filter).size(), 64u);  // DBGridT went to the rows; two fields start hidden; six extra fields
}

// A view naming what the engine cannot take: the rest opens, each thing left out is said once.
TEST_F(Views, WhatTheEngineCannotTakeIsLeftOutAndSaid) {
    PivotView view;
    // The entries are addressed by position below: 0 is the first DBGridT, 3 is DBGridK, 4 is
    // DBGridRentab and 5 is DBGridKG1. Entry 1 names an unknown field and entry 2 repeats DBGridT
    // in another area.
    view.fields = {Named("DBGridT", Area::Row),       Named("DBGridNoSuch", Area::Row),
                   Named("DBGridT", Area::Column),    Named("DBGridK", Area::Row),
                   Named("DBGridRentab", Area::Data), Named("DBGridKG1", Area::Row)};
    view.fields[0].sortBy = "DBGridNoSuch";
    view.fields[3].dateGroup = DateGroup::Month;
    view.fields[4].hidden = {"1%"};
    view.fields[5].expanded = false;
    // One unknown step spoils the whole path, even though its second step names a real field. The
    // second path is good and must survive alone.
    view.fields[5].toggled = {{{"DBGridGone", "X"}, {"DBGridKG1", W("Опт")}}, {{"DBGridKG1", W("Розница")}}};
    Grid g(md);
    std::vector<std::string> leftOut;
    ApplyView(g.engine, view, leftOut);
    std::vector<std::string> said;
    for (const std::string& line : leftOut) said.push_back(U(line));
    // The order is part of the contract. Unknown and repeated names and a field's own attributes
    // are reported first, links to other fields after them. So the sort of DBGridT comes fifth,
    // though it belongs to the first entry.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "поле \"DBGridNoSuch\": такого поля нет в программе",
                        "поле \"DBGridT\": указано в виде второй раз",
                        "поле \"DBGridK\": группировка по дате, а поле не дата",
                        "поле \"DBGridRentab\": фильтр поля без значений",
                        "поле \"DBGridT\": сортировка по неизвестному полю \"DBGridNoSuch\"",
                        "поле \"DBGridKG1\": группа с неизвестным полем в пути",
                    }));
    // what could be taken was taken
    const int t = g.field("DBGridT"), k = g.field("DBGridK"), kg = g.field("DBGridKG1");
    EXPECT_EQ(g.engine.Field(t).area, Area::Row);
    // The repeated entry asked for the column area. The first entry wins, and the field stays at
    // the head of the rows.
    EXPECT_EQ(g.engine.Field(t).areaIndex, 0);
    // -1 stands for no summary field: the broken sort is dropped and the field itself is kept.
    EXPECT_EQ(g.engine.Field(t).sortBySummary, -1);
    EXPECT_EQ(g.engine.Field(k).dateGroup, DateGroup::None);
    EXPECT_FALSE(g.engine.FieldExpanded(kg));
    ASSERT_EQ(g.engine.ToggledGroups(kg).size(), 1u);
    EXPECT_EQ(g.engine.ToggledGroups(kg)[0], (GroupPath{{kg, W("Розница")}}));
}

// Texts that the file's quoting must carry unchanged: quotes, backslashes, tabs, blanks at the ends,
// control characters, Cyrillic with Ё.
// The keys of version 2, as a file writes them; a file without them stays version 1, as before.
TEST_F(Views, TheAnalystsSettingsInTheFile) {
    PivotView view;
    view.fields = {Named("DBGridSR1", Area::Data), Named("DBGridK", Area::Row), Named("DBGridKG1", Area::Row)};
    // The version written depends on the content. This view uses none of the newer settings, so
    // its header stays at 1; the ones set below raise it to 2.
    EXPECT_EQ(WriteViewText(view).substr(0, 14), "kalvera-view 1");
    view.fields[0].showAs = ShowAs::Difference;
    view.fields[0].showAsField = "DBGridD3";
    view.fields[0].compareParts = kCompareValue | kCompareChange | kCompareChangePercent;
    view.fields[0].thresholds = {{ThresholdOp::Less, -0.5, 0xFF99CC}, {ThresholdOp::GreaterOrEqual, 1e6, 0xCCFFCC}};
    view.fields[1].topCount = 10;
    view.fields[1].topBy = "DBGridSR1";
    view.fields[1].topOthers = true;
    view.fields[2].topCount = 3;
    view.fields[2].topBottom = true;
    view.fields[2].topBy = "DBGridSR2";
    const std::string text = WriteViewText(view);
    EXPECT_EQ(text.substr(0, 14), "kalvera-view 2");
    // These lines fix the written form: CRLF line ends, a decimal point in numbers, 1e6 spelled
    // out as 1000000, and colours as six hex digits. The flag topBottom turns the key "first" into
    // "last", and "others" is appended only when the rest is wanted.
    for (const char* line : {"show-as = difference DBGridD3\r\n", "compare = value change change-percent\r\n",
                             "threshold = below -0.5 #FF99CC\r\n", "threshold = at-least 1000000 #CCFFCC\r\n",
                             "first = 10 DBGridSR1 others\r\n", "last = 3 DBGridSR2\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    PivotView read;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadViewText(text, read, problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(read, view);
    // values a version 2 reader cannot take are named and skipped, the rest of the field read
    const std::string bad = "kalvera-view 2\n[field DBGridSR1]\narea = data\nshow-as = difference\nshow-as = sideways\n"
                            "compare = value maybe\nfirst = 0 DBGridSR1\nfirst = 5 DBGridSR1 rest\n"
                            "threshold = below 1,5 #FF0000\nthreshold = below 1 red\n"
                            "threshold = below 1 #000001\nthreshold = below 2 #000002\nthreshold = below 3 #000003\n"
                            "threshold = below 4 #000004\n";
    problems.clear();
    ASSERT_TRUE(ReadViewText(bad, read, problems));
    EXPECT_EQ(problems.size(), 8u);
    // The view read earlier had three fields. One is left now, so reading replaces the old content
    // and does not add to it.
    ASSERT_EQ(read.fields.size(), 1u);
    EXPECT_EQ(read.fields[0].area, Area::Data);
    EXPECT_EQ(read.fields[0].showAs, ShowAs::Value);
    EXPECT_EQ(read.fields[0].thresholds.size(), 3u);
    // a later version's key is named and skipped, as this program's keys are by an earlier one
    problems.clear();
    ASSERT_TRUE(ReadViewText("kalvera-view 3\n[field DBGridSR1]\narea = data\nsparkline = yes\n", read, problems));
    // One message is for the newer version in the header and one for the unknown key. Neither
    // stops the area line from being read.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(read.fields[0].area, Area::Data);
}

// What a view names that the engine cannot take with the new settings: the rest opens.
TEST_F(Views, AnalystsSettingsTheEngineCannotTakeAreLeftOutAndSaid) {
    PivotView view;
    // Four settings are to be refused: a running total over an unknown field, a share and a
    // comparison on DBGridRentab, and a first-N list by an unknown field.
    view.fields = {Named("DBGridSR1", Area::Data), Named("DBGridRentab", Area::Data), Named("DBGridK", Area::Row)};
    view.fields[0].showAs = ShowAs::RunningTotal;
    view.fields[0].showAsField = "DBGridGone";
    view.fields[1].showAs = ShowAs::PercentOfGrandTotal;
    view.fields[1].compareParts = kCompareChange;
    view.fields[2].topCount = 5;
    view.fields[2].topBy = "DBGridGone";
    Grid g(md);
    std::vector<std::string> leftOut;
    ApplyView(g.engine, view, leftOut);
    ASSERT_EQ(leftOut.size(), 4u);
    // The comparison on DBGridRentab is said first, though DBGridSR1 stands before it, since links
    // to other fields are resolved after the fields' own attributes.
    EXPECT_EQ(U(leftOut[0]), "поле \"DBGridRentab\": сравнение у поля без значений");
    // Without its base field the running total falls back to the plain value, and likewise the
    // first-N list of DBGridK falls back to count 0, which is no limit.
    EXPECT_EQ(g.engine.Field(g.field("DBGridSR1")).showAs, ShowAs::Value);
    EXPECT_EQ(g.engine.Field(g.field("DBGridK")).top.count, 0);
}

TEST_F(Views, ValueTextsSurviveTheFileExactly) {
    ViewField k = Named("DBGridK", Area::Row);
    // The path that ends in a backslash is the delicate one: written unescaped, its last character
    // would escape the closing quote. Blanks at the ends would be lost if the reader trimmed the
    // text inside the quotes.
    k.hidden = {W("ЗАО \"Дельта\""), "C:\\path\\", "a\tb", "  blank ends ", "\x1f\x01", W("Ёлка ёж"), ""};
    k.toggled = {{{"DBGridK", W("ООО \"Рога\"\\Копыта")}}};
    // The values after the field list belong to the view as a whole, and the final comparison
    // covers them as well.
    PivotView view{{k}, false, true, ViewDiagram::Pie, 321};
    PivotView read;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadViewText(WriteViewText(view), read, problems));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(read, view);
}

// A damaged file: every line that can be read is taken, every other one is said with its number.
TEST_F(Views, ADamagedFileIsReadAsFarAsItCan) {
    // A file can be a view and still have problems. isView is false just when no valid header is
    // found, so the two are checked apart from each other.
    struct Case {
        const char* name;
        std::string text;
        bool isView;
        std::vector<std::string> problems;  // UTF-8
        size_t fields;                      // field sections read
    };
    const std::string head = "kalvera-view 1\nchart = shown\n[field DBGridT]\narea = row\n";
    // Lines below an unreadable section header are skipped without messages of their own, so the
    // line "area = row" there goes unreported and one field is read. Blank lines and lines
    // starting with # count as nothing, which makes such a file empty. The binary text is built
    // with its length of 8, because a plain literal would end at the zero byte.
    const Case cases[] = {
        {"whole", head, true, {}, 1},
        {"cut inside a text", head + "hide = \"Мы", true, {"строка 5: текст в кавычках не закрыт"}, 1},
        {"unknown key and bad values",
         head + "colour = red\nsort = sideways\nwidth = -3\n[field DBGridK]\narea = row\n",
         true,
         {"строка 5: неизвестный ключ \"colour\"", "строка 6: неверное значение",
          "строка 7: неверная ширина"},
         2},
        {"a bad section skips its lines",
         "kalvera-view 1\n[feld X]\narea = row\n[field DBGridK]\narea = column\n",
         true,
         {"строка 2: непонятный заголовок раздела"},
         1},
        {"a newer version",
         "kalvera-view 7\n[field DBGridK]\narea = row\n",
         true,
         {"строка 1: вид записан более новой программой; прочитано то, что этой программе известно"},
         1},
        {"no equals sign, a bad escape",
         head + "hide\nhide = \"\\q\"\ntoggle = DBGridT\n",
         true,
         {"строка 5: строка без знака \"=\"", "строка 6: неизвестный знак после \\ в тексте",
          "строка 7: путь группы не прочитан"},
         1},
        {"the old code page",
         "kalvera-view 1\n[field DBGridK]\nhide = \"\xCC\xFB\xEB\xEE\"\n",
         true,
         {"файл не в кодировке UTF-8, русские тексты могут не совпасть"},
         1},
        {"no header",
         "[field DBGridT]\narea = row\n",
         false,
         {"строка 1: нет строки \"kalvera-view 1\": это не файл вида"},
         0},
        {"empty", "\r\n# nothing\r\n", false, {"файл пуст"}, 0},
        {"binary",
         std::string("\xFF\xFE\x00\x01PK\x03\x04", 8),
         false,
         {"файл не в кодировке UTF-8, русские тексты могут не совпасть",
          "строка 1: нет строки \"kalvera-view 1\": это не файл вида"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PivotView view;
        std::vector<std::string> problems;
        EXPECT_EQ(ReadViewText(c.text, view, problems), c.isView);
        std::vector<std::string> said;
        for (const std::string& p : problems) said.push_back(U(p));
        EXPECT_EQ(said, c.problems);
        EXPECT_EQ(view.fields.size(), c.fields);
        // what stands before the damage is taken
        if (c.text.rfind(head, 0) == 0) {
            EXPECT_TRUE(view.chartShown);
            // Fatal, because the lines below index the first field.
            ASSERT_FALSE(view.fields.empty());
            EXPECT_EQ(view.fields[0].name, "DBGridT");
            EXPECT_EQ(view.fields[0].area, Area::Row);
        }
    }
}

// The view files of a program folder.
struct ViewFiles : Views {
    std::string folder_;
    void SetUp() override {
        Views::SetUp();
        folder_ = test::FreshFolder();
    }
    const std::string& folder() const { return folder_; }
    PivotView someView() {
        Grid g(md);
        // This is the layout with the filters, so the saved view carries Cyrillic texts and a name
        // with quotes.
        kLayouts[4].arrange(g);
        return CaptureView(g.engine);
    }
    std::vector<std::string> folderFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(os::PathOf(ViewFolder(folder()))))
            out.push_back(os::Utf8Of(e.path().filename()));
        // The order in which a directory is iterated is unspecified, so the names are sorted
        // before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(ViewFiles, SavedListedOpenedRenamedAndDeleted) {
    std::string error;
    EXPECT_TRUE(ListViews(folder()).empty());  // no folder yet
    const PivotView view = someView();
    // The first save has to create the folder as well, since none exists at this point.
    ASSERT_TRUE(SaveViewFile(folder(), "Выручка по месяцам", view, error)) << U(error);
    ASSERT_TRUE(SaveViewFile(folder(), "абв", PivotView{}, error));
    ASSERT_TRUE(SaveViewFile(folder(), "Zeta", PivotView{}, error));
    ASSERT_TRUE(SaveViewFile(folder(), "Ёмкость", PivotView{}, error));
    // The list is in alphabetical order regardless of case, with Ё after В. The sorted file names
    // in the next check follow the UTF-8 bytes instead, so there Ё comes before В and small
    // letters come last.
    EXPECT_EQ(ListViews(folder()),
              (std::vector<std::string>{"Zeta", "абв", "Выручка по месяцам", "Ёмкость"}));
    EXPECT_EQ(folderFiles(),
              (std::vector<std::string>{"Zeta.kvview", "Ёмкость.kvview", "Выручка по месяцам.kvview",
                                        "абв.kvview"}));  // nothing temporary left behind

    PivotView read;
    std::vector<std::string> problems;
    ASSERT_TRUE(LoadViewFile(folder(), "Выручка по месяцам", read, problems, error));
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(read, view);

    ASSERT_TRUE(RenameViewFile(folder(), "абв", "Итоги года", error)) << U(error);
    // Names that differ in case alone count as the same view. The message quotes the existing
    // spelling and not the requested one, so the user can find the view in the list.
    EXPECT_FALSE(RenameViewFile(folder(), "Итоги года", "ВЫРУЧКА ПО МЕСЯЦАМ", error));  // another view's name
    EXPECT_EQ(U(error), "Вид с таким именем уже есть: \"Выручка по месяцам\"");
    // The name clashes with nothing but the view itself, so a change of case must pass the check
    // that refused the rename above.
    ASSERT_TRUE(RenameViewFile(folder(), "Итоги года", "ИТОГИ ГОДА", error));  // the same view, in capitals
    ASSERT_TRUE(DeleteViewFile(folder(), "Zeta", error));
    EXPECT_EQ(ListViews(folder()), (std::vector<std::string>{"Выручка по месяцам", "Ёмкость", "ИТОГИ ГОДА"}));
    // Deleting a view that is already gone is an error with a reason, not a silent success.
    EXPECT_FALSE(DeleteViewFile(folder(), "Zeta", error));
    EXPECT_EQ(U(error), "Вид не удален: \"Zeta\"");
    EXPECT_FALSE(LoadViewFile(folder(), "Zeta", read, problems, error));
    EXPECT_EQ(U(error), "Нет вида \"Zeta\"");
}

#ifndef _WIN32  // a file-size limit: the POSIX systems alone
// Makes a write fail partway and checks that the earlier file keeps its bytes and that no partial
// file remains beside it.
TEST_F(ViewFiles, AFailedSaveKeepsTheOldViewWhole) {
    std::string error;
    ASSERT_TRUE(SaveViewFile(folder(), "Итоги", someView(), error));
    const std::string path = ViewPath(folder(), "Итоги");
    const std::string before = test::ReadFile(path);
    // a view far larger than the files this process may now write
    PivotView large;
    large.fields.push_back(Named("DBGridK", Area::Row));
    // Each text has at least 12 characters, so 20000 of them exceed 240000 bytes, well above the
    // limit of 65536 set below.
    for (int i = 0; i < 20000; ++i) large.fields[0].hidden.push_back(W("Контрагент ") + std::to_string(i));
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write returns an error, and that is the path under test.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = SaveViewFile(folder(), "Итоги", large, error);
    // The limit and the handler are restored before the first check, because the limit holds for
    // the whole process and would also hit files written by later tests or by the test runner. For
    // the same reason the result is kept in a variable and not checked inside the limited stretch.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(U(error), "Вид не записан в папку \"Отчеты\": \"Итоги\"");
    EXPECT_EQ(test::ReadFile(path), before);
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"Итоги.kvview"});
}

#endif

TEST_F(ViewFiles, FilesThatAreNoViewsGiveAReason) {
    // The files are written directly and not through SaveViewFile, so the folder has to be made by
    // hand.
    fs::create_directories(os::PathOf(ViewFolder(folder())));
    auto write = [&](const std::string& name, const std::string& bytes) {
        test::WriteFile(ViewPath(folder(), name), bytes);
    };
    write("Пустой", "");
    write("Чужой", "<html>not a view</html>\n");
    write("Огромный", "kalvera-view 1\n");
    // Growing the file adds zero bytes up to one byte past the limit. The header is valid, so the
    // refusal must come from the size.
    fs::resize_file(os::PathOf(ViewPath(folder(), "Огромный")), kMaxViewFileBytes + 1);
    fs::create_directories(os::PathOf(ViewPath(folder(), "Папка")));
    // A file that the reader rejects gives its first problem as the end of the message. The last
    // name would lead to an existing file if it were joined to the folder as a path, so a name
    // with separators must be answered as a view that does not exist.
    const std::pair<const char*, const char*> cases[] = {
        {"Пустой", "Файл вида не прочитан: \"Пустой\": файл пуст"},
        {"Чужой",
         "Файл вида не прочитан: \"Чужой\": строка 1: нет строки \"kalvera-view 1\": это не файл вида"},
        {"Огромный", "Файл вида слишком велик (больше 32 МБ), это не вид программы: \"Огромный\""},
        {"../Отчеты/Чужой", "Нет вида \"../Отчеты/Чужой\""},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        PivotView view;
        std::vector<std::string> problems;
        std::string error;
        EXPECT_FALSE(LoadViewFile(folder(), name, view, problems, error));
        EXPECT_EQ(U(error), reason);
    }
    // a folder with the extension is no view
    EXPECT_EQ(ListViews(folder()), (std::vector<std::string>{"Огромный", "Пустой", "Чужой"}));
}

TEST(ViewNames, NamesAFileCannotHoldAreRefused) {
    // An empty second text means that the name is accepted. Device names are reserved in either
    // case, as "con" and "LPT1" show, but COM10 passes, because the reserved port names have a
    // single digit.
    const std::pair<const char*, const char*> cases[] = {
        {"Выручка 2024 (опт)", ""},
        {"", "Имя вида не задано."},
        {"   ", "Имя вида не задано."},
        {"a/b", "Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки."},
        {"a\\b", "Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки."},
        {"что?", "Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки."},
        {"tab\there", "Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки."},
        {" отступ", "Имя вида не может начинаться с пробела или кончаться пробелом или точкой."},
        {"точка.", "Имя вида не может начинаться с пробела или кончаться пробелом или точкой."},
        {"con", "Имя занято системой: \"con\""},
        {"LPT1", "Имя занято системой: \"LPT1\""},
        {"COM10", ""},
    };
    for (const auto& [name, error] : cases) EXPECT_EQ(U(ViewNameError(name)), error) << name;
    EXPECT_EQ(U(ViewNameError(std::string(101, 'x'))), "Имя вида длиннее 100 знаков.");
    // 50 + 1 + 49 makes exactly 100 characters, yet 101 bytes in UTF-8, where Ж takes two. The
    // limit counts characters, so the name is accepted.
    EXPECT_EQ(ViewNameError(std::string(50, 'x') + std::string("Ж").c_str() + std::string(49, 'x')), "");
    // The key folds case, for Cyrillic and Ё as well as for Latin letters, but keeps Е and Ё
    // apart, so Ежи and Ёжи can be two views.
    EXPECT_EQ(ViewNameKey("Выручка ЁЖ Abc"), ViewNameKey("вЫРУЧКА ёж aBC"));
    EXPECT_NE(ViewNameKey("Ежи"), ViewNameKey("Ёжи"));
}

}  // namespace
}  // namespace kv::olap
