// The pivot field catalogue against the grid's design: captions, data fields, areas, positions, date
// groupings, widths, visibility, summaries and display handlers; and the grid options.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "olap/catalogue.h"
#include "olap/fill.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

using A = PivotArea;
using G = DateGrouping;

// One design row per catalogue field, written out as literals so that the catalogue is compared
// with a second source and not with itself. The rows must stand in catalogue order, because the
// test walks both lists with one index.
struct Expected {
    const char* name;
    // Compared with the result of U, so the text here stands in the encoding U returns.
    const char* caption;
    // Not derivable from the name: DBGridGH1 reads HG1 and DBGridField1 reads RecId. Several
    // columns may share one field, as DBGridDD, DBGridD3, DBGridD4 and DBGridD6 do with DD. Empty
    // means the column has no field behind it.
    const char* dataField;
    PivotArea area;
    // Counts from 0 within its own area, so 0 occurs three times in the table, once each for Data,
    // Row and Filter.
    int position;
    // Set where a column cuts a shared date field into periods, such as DBGridD1 taking the year
    // of DT. DBGridD2 and DBGridD5 stay at None because they have data fields of their own.
    DateGrouping grouping;
    int minWidth;
    // A hidden field keeps its place in the numbering: DBGridDolya holds position 58 and the
    // visible DBGridField1 after it is still 59.
    bool visible;
};

// The design of DBGrid, area by area in screen order.
const Expected kDesign[] = {
        {"DBGridSR1", "СумВыручка", "SR1", A::Data, 0, G::None, 20, true},
        {"DBGridSR2", "СумСебест", "SR2", A::Data, 1, G::None, 20, true},
        {"DBGridRentab", "*Рентабельность", "", A::Data, 2, G::None, 20, true},
        {"DBGridKG1", "Гр.контрагента1", "KG1", A::Row, 0, G::None, 20, true},
        {"DBGridKG2", "Гр.контрагента2", "KG2", A::Row, 1, G::None, 20, true},
        {"DBGridKG3", "Гр.контрагента3", "KG3", A::Row, 2, G::None, 20, true},
        {"DBGridK", "Контрагент", "K", A::Row, 3, G::None, 50, true},
        {"DBGridDT", "Дата/Время", "DT", A::Filter, 0, G::None, 20, true},
        {"DBGridDD", "Дата", "DD", A::Filter, 1, G::None, 20, true},
        {"DBGridD3", "Месяц", "DD", A::Filter, 2, G::Month, 20, true},
        {"DBGridD2", "Квартал", "D2", A::Filter, 3, G::None, 20, true},
        {"DBGridD1", "Год", "DT", A::Filter, 4, G::Year, 20, true},
        {"DBGridD5", "Декада", "D5", A::Filter, 5, G::None, 20, true},
        {"DBGridD4", "НомНедели", "DD", A::Filter, 6, G::WeekOfYear, 20, true},
        {"DBGridD6", "ДеньНедели", "DD", A::Filter, 7, G::DayOfWeek, 20, true},
        {"DBGridR1", "ТипДокум", "R1", A::Filter, 8, G::None, 40, true},
        {"DBGridNN", "Номер", "NN", A::Filter, 9, G::None, 20, true},
        {"DBGridR2", "ВидОперации", "R2", A::Filter, 10, G::None, 20, true},
        {"DBGridF", "Фирма", "F", A::Filter, 11, G::None, 30, true},
        {"DBGridIDF", "КодФирмы", "IDF", A::Filter, 12, G::None, 20, true},
        {"DBGridPG1", "Гр.проекта1", "PG1", A::Filter, 13, G::None, 20, true},
        {"DBGridPG2", "Гр.проекта2", "PG2", A::Filter, 14, G::None, 30, true},
        {"DBGridPG3", "Гр.проекта3", "PG3", A::Filter, 15, G::None, 20, true},
        {"DBGridP", "Проект", "P", A::Filter, 16, G::None, 50, true},
        {"DBGridIDP", "КодПроекта", "IDP", A::Filter, 17, G::None, 20, true},
        {"DBGridKG4", "Гр.контрагента4", "KG4", A::Filter, 18, G::None, 20, true},
        {"DBGridIDK", "КодКонтрагента", "IDK", A::Filter, 19, G::None, 20, true},
        {"DBGridDG", "Договор", "DG", A::Filter, 20, G::None, 20, true},
        {"DBGridDGD", "ДоговорДней", "DGD", A::Filter, 21, G::None, 20, true},
        {"DBGridTG1", "Гр.товара1", "TG1", A::Filter, 22, G::None, 20, true},
        {"DBGridTG2", "Гр.товара2", "TG2", A::Filter, 23, G::None, 20, true},
        {"DBGridTG3", "Гр.товара3", "TG3", A::Filter, 24, G::None, 20, true},
        {"DBGridT", "Товар", "T", A::Filter, 25, G::None, 50, true},
        {"DBGridIDT", "КодТовара", "IDT", A::Filter, 26, G::None, 20, true},
        {"DBGridTR1", "Товар (Св-во)", "TR1", A::Filter, 27, G::None, 20, true},
        {"DBGridIDT2", "Тип товара", "IDT2", A::Filter, 28, G::None, 20, true},
        {"DBGridSG1", "Гр.статьи1", "SG1", A::Filter, 29, G::None, 20, true},
        {"DBGridSG2", "Гр.статьи2", "SG2", A::Filter, 30, G::None, 20, true},
        {"DBGridSG3", "Гр.статьи3", "SG3", A::Filter, 31, G::None, 20, true},
        {"DBGridSG4", "Гр.статьи4", "SG4", A::Filter, 32, G::None, 20, true},
        {"DBGridS", "Статья", "S", A::Filter, 33, G::None, 20, true},
        {"DBGridGH1", "Гр.хранения1", "HG1", A::Filter, 34, G::None, 20, true},
        {"DBGridHG2", "Гр.хранения2", "HG2", A::Filter, 35, G::None, 20, true},
        {"DBGridH", "Хранение", "H", A::Filter, 36, G::None, 20, true},
        {"DBGridIDH", "КодХранения", "IDH", A::Filter, 37, G::None, 20, true},
        {"DBGridMOL", "МОЛ", "MOL", A::Filter, 38, G::None, 20, true},
        {"DBGridE", "Единица", "E", A::Filter, 39, G::None, 20, true},
        {"DBGridNDS", "Ставка НДС", "NDS", A::Filter, 40, G::None, 20, true},
        {"DBGridMGR1", "Автор", "MGR1", A::Filter, 41, G::None, 20, true},
        {"DBGridMGR2", "Водитель", "MGR2", A::Filter, 42, G::None, 20, true},
        {"DBGridMGR3", "Экспедитор", "MGR3", A::Filter, 43, G::None, 20, true},
        {"DBGridMGR4", "Наборщик", "MGR4", A::Filter, 44, G::None, 20, true},
        {"DBGridR", "Район", "R", A::Filter, 45, G::None, 20, true},
        {"DBGridEV", "Вес (кг)", "EV", A::Filter, 46, G::None, 20, true},
        {"DBGridEO", "Объем (м3)", "EO", A::Filter, 47, G::None, 20, true},
        {"DBGridKS1", "КолПриход", "KS1", A::Filter, 48, G::None, 20, true},
        {"DBGridKS2", "КолРасход", "KS2", A::Filter, 49, G::None, 20, true},
        {"DBGridSS2", "СумРасход", "SS2", A::Filter, 50, G::None, 20, true},
        {"DBGridSS1", "СумПриход", "SS1", A::Filter, 51, G::None, 20, true},
        {"DBGridSD1", "ДолгПриход", "SD1", A::Filter, 52, G::None, 20, true},
        {"DBGridSD2", "ДолгРасход", "SD2", A::Filter, 53, G::None, 20, true},
        {"DBGridOSD", "ОстСумДолга", "OSD", A::Filter, 54, G::None, 20, true},
        {"DBGridOKS", "ОстКолСклад", "OKS", A::Filter, 55, G::None, 20, true},
        {"DBGridOSS", "ОстСумСклад", "OSS", A::Filter, 56, G::None, 20, true},
        {"DBGridSR3", "СумСебДопР", "SR3", A::Filter, 57, G::None, 20, true},
        {"DBGridDolya", "*Доля", "", A::Filter, 58, G::None, 20, false},
        {"DBGridField1", "КолСтрокДок", "RecId", A::Filter, 59, G::None, 20, true},
        {"DBGridINFO", "История себест.", "", A::Filter, 60, G::None, 50, false},
};

TEST(PivotCatalogue, EveryFieldAsDesigned) {
    // Adding or removing a catalogue field without its design row stops the build here, before the
    // loop can leave a field unchecked or index beyond the last one.
    static_assert(std::size(kDesign) == kPivotFieldCount);
    const auto& fields = PivotFields();
    for (size_t i = 0; i < std::size(kDesign); ++i) {
        const Expected& e = kDesign[i];
        const PivotFieldSpec& f = fields[i];
        SCOPED_TRACE(e.name);
        // Names are C strings, so the STREQ form is needed; EXPECT_EQ on two const char pointers
        // would compare addresses.
        EXPECT_STREQ(f.name, e.name);
        EXPECT_EQ(U(f.Caption()), e.caption);
        EXPECT_STREQ(f.dataField, e.dataField);
        EXPECT_EQ(f.area, e.area);
        EXPECT_EQ(f.position, e.position);
        EXPECT_EQ(f.grouping, e.grouping);
        EXPECT_EQ(f.minWidth, e.minWidth);
        EXPECT_EQ(f.visible, e.visible);
        // Compares addresses: the lookup must hand back the catalogue's own element, not a copy.
        // If two fields had the same name, this would fail for one of them.
        EXPECT_EQ(FindPivotField(e.name), &f);
    }
    // An unknown name gives null instead of a default field, so a caller unsure of a name has to
    // check the result.
    EXPECT_EQ(FindPivotField("DBGridNone"), nullptr);
}

// Checks the catalogue's inner consistency without the design table, so a mistake made in both
// places alike still shows.
TEST(PivotCatalogue, AreasArePositionedWithoutGapsAndNamesAreUnique) {
    std::map<PivotArea, int> next;
    std::set<std::string> names;
    for (const PivotFieldSpec& f : PivotFields()) {
        // The map starts an area at 0, and the postfix increment compares before counting on.
        // Filter positions 0, 1, 3 would fail at the third field, where 2 is expected; a repeated
        // or misordered position fails the same way.
        EXPECT_EQ(f.position, next[f.area]++) << f.name;
        EXPECT_TRUE(names.insert(f.name).second) << f.name;
    }
    // After the loop the counters hold the number of fields per area: 3 + 4 + 61 = 68 in total.
    EXPECT_EQ(next[A::Data], 3);
    EXPECT_EQ(next[A::Row], 4);
    EXPECT_EQ(next[A::Filter], 61);
    int shownFilters = 0;
    // The condition adds 1 or 0 per field. Of the 61 filter fields DBGridDolya and DBGridINFO are
    // hidden, which leaves 59.
    for (const PivotFieldSpec& f : PivotFields()) shownFilters += f.area == A::Filter && f.visible;
    EXPECT_EQ(shownFilters, 59);
}

TEST(PivotCatalogue, EveryBoundFieldNamesAFieldOfTheDataSet) {
    // RecId is put in by hand because DBGridField1 is bound to it; the set makes it harmless if
    // the list names it as well.
    std::set<std::string> dataSet{"RecId"};
    for (const DataSetField& f : DataSetFields()) dataSet.insert(f.name);
    for (const PivotFieldSpec& f : PivotFields()) {
        // An unbound field has an empty data field name, which would fail the lookup below.
        if (!f.bound()) continue;
        // Works in one direction: a data set field that no pivot column shows is not reported.
        EXPECT_TRUE(dataSet.count(f.dataField)) << f.name << " " << f.dataField;
    }
}

TEST(PivotCatalogue, SummariesAndDisplayHandlers) {
    for (const PivotFieldSpec& f : PivotFields()) {
        // DBGridField1 is bound to the record id, where a sum would be meaningless, so it counts.
        // The rest must be Sum, row and filter fields included, since a field can carry a summary
        // outside the data area.
        const bool counts = std::string(f.name) == "DBGridField1";
        EXPECT_EQ(f.summary, counts ? FieldSummary::Count : FieldSummary::Sum) << f.name;
    }
    // The lookups here are dereferenced without a null check, so renaming one of these fields
    // breaks the test run itself and not just an expectation.
    EXPECT_EQ(FindPivotField("DBGridSR1")->display, DisplayHandler::SR1);
    EXPECT_EQ(FindPivotField("DBGridSR2")->display, DisplayHandler::SR2);
    EXPECT_EQ(FindPivotField("DBGridRentab")->display, DisplayHandler::Rentab);
    int handled = 0;
    for (const PivotFieldSpec& f : PivotFields()) handled += f.display != DisplayHandler::None;
    // Together with the three exact checks above, a total of 3 proves that no other field has a
    // handler.
    EXPECT_EQ(handled, 3);
    // These three are the design rows with an empty data field. DBGridRentab gets its text from
    // its display handler; the other two have no handler and start hidden.
    EXPECT_FALSE(FindPivotField("DBGridRentab")->bound());
    EXPECT_FALSE(FindPivotField("DBGridDolya")->bound());
    EXPECT_FALSE(FindPivotField("DBGridINFO")->bound());
}

// Settings of the grid as a whole, which no design row covers; changing one on purpose means
// changing its expectation here too.
TEST(PivotCatalogue, GridOptions) {
    EXPECT_STREQ(kPivotGridOptions.dataSource, "DSource");
    EXPECT_FALSE(kPivotGridOptions.allowEditing);
    EXPECT_FALSE(kPivotGridOptions.fieldGroups);
    EXPECT_FALSE(kPivotGridOptions.nativeStyle);
    EXPECT_EQ(kPivotGridOptions.dataFieldHeaderWidth, 80);
    EXPECT_TRUE(kPivotGridOptions.multiSelect);
    EXPECT_EQ(kPivotGridOptions.filterDropDownRows, 20);
    EXPECT_FALSE(kPivotGridOptions.visibleAtStart);
}

}  // namespace
}  // namespace kv::olap
