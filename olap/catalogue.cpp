// The 68 fields of the pivot grid as the window design lays them out at start.
#include "olap/catalogue.h"

#include "store/text1251.h"

namespace kv::olap {
namespace {

using A = PivotArea;
using G = DateGrouping;
using S = FieldSummary;
using H = DisplayHandler;

// Entries are positional in the member order of PivotFieldSpec and sorted by area, then position:
// data 0 to 2, rows 0 to 3, filter 0 to 60, so 3 + 4 + 61 = 68. An entry added or removed means
// renumbering the positions after it and changing kPivotFieldCount: one too many fails to compile,
// while one too few leaves a zeroed entry whose null name FindPivotField would compare. Revenue
// and cost stand ahead of the margin, whose text DisplayTexts makes from the two numbers read
// last. DD serves four entries, told apart by grouping.
constexpr std::array<PivotFieldSpec, kPivotFieldCount> kPivotFields{{
    {"DBGridSR1", "СумВыручка", "SR1", A::Data, 0, G::None, S::Sum, 20, true, H::SR1},
    {"DBGridSR2", "СумСебест", "SR2", A::Data, 1, G::None, S::Sum, 20, true, H::SR2},
    {"DBGridRentab", "*Рентабельность", "", A::Data, 2, G::None, S::Sum, 20, true, H::Rentab},
    {"DBGridKG1", "Гр.контрагента1", "KG1", A::Row, 0, G::None, S::Sum, 20, true, H::None},
    {"DBGridKG2", "Гр.контрагента2", "KG2", A::Row, 1, G::None, S::Sum, 20, true, H::None},
    {"DBGridKG3", "Гр.контрагента3", "KG3", A::Row, 2, G::None, S::Sum, 20, true, H::None},
    {"DBGridK", "Контрагент", "K", A::Row, 3, G::None, S::Sum, 50, true, H::None},
    {"DBGridDT", "Дата/Время", "DT", A::Filter, 0, G::None, S::Sum, 20, true, H::None},
    {"DBGridDD", "Дата", "DD", A::Filter, 1, G::None, S::Sum, 20, true, H::None},
    {"DBGridD3", "Месяц", "DD", A::Filter, 2, G::Month, S::Sum, 20, true, H::None},
    {"DBGridD2", "Квартал", "D2", A::Filter, 3, G::None, S::Sum, 20, true, H::None},
    {"DBGridD1", "Год", "DT", A::Filter, 4, G::Year, S::Sum, 20, true, H::None},
    {"DBGridD5", "Декада", "D5", A::Filter, 5, G::None, S::Sum, 20, true, H::None},
    {"DBGridD4", "НомНедели", "DD", A::Filter, 6, G::WeekOfYear, S::Sum, 20, true, H::None},
    {"DBGridD6", "ДеньНедели", "DD", A::Filter, 7, G::DayOfWeek, S::Sum, 20, true, H::None},
    {"DBGridR1", "ТипДокум", "R1", A::Filter, 8, G::None, S::Sum, 40, true, H::None},
    {"DBGridNN", "Номер", "NN", A::Filter, 9, G::None, S::Sum, 20, true, H::None},
    {"DBGridR2", "ВидОперации", "R2", A::Filter, 10, G::None, S::Sum, 20, true, H::None},
    {"DBGridF", "Фирма", "F", A::Filter, 11, G::None, S::Sum, 30, true, H::None},
    {"DBGridIDF", "КодФирмы", "IDF", A::Filter, 12, G::None, S::Sum, 20, true, H::None},
    {"DBGridPG1", "Гр.проекта1", "PG1", A::Filter, 13, G::None, S::Sum, 20, true, H::None},
    {"DBGridPG2", "Гр.проекта2", "PG2", A::Filter, 14, G::None, S::Sum, 30, true, H::None},
    {"DBGridPG3", "Гр.проекта3", "PG3", A::Filter, 15, G::None, S::Sum, 20, true, H::None},
    {"DBGridP", "Проект", "P", A::Filter, 16, G::None, S::Sum, 50, true, H::None},
    {"DBGridIDP", "КодПроекта", "IDP", A::Filter, 17, G::None, S::Sum, 20, true, H::None},
    {"DBGridKG4", "Гр.контрагента4", "KG4", A::Filter, 18, G::None, S::Sum, 20, true, H::None},
    {"DBGridIDK", "КодКонтрагента", "IDK", A::Filter, 19, G::None, S::Sum, 20, true, H::None},
    {"DBGridDG", "Договор", "DG", A::Filter, 20, G::None, S::Sum, 20, true, H::None},
    {"DBGridDGD", "ДоговорДней", "DGD", A::Filter, 21, G::None, S::Sum, 20, true, H::None},
    {"DBGridTG1", "Гр.товара1", "TG1", A::Filter, 22, G::None, S::Sum, 20, true, H::None},
    {"DBGridTG2", "Гр.товара2", "TG2", A::Filter, 23, G::None, S::Sum, 20, true, H::None},
    {"DBGridTG3", "Гр.товара3", "TG3", A::Filter, 24, G::None, S::Sum, 20, true, H::None},
    {"DBGridT", "Товар", "T", A::Filter, 25, G::None, S::Sum, 50, true, H::None},
    {"DBGridIDT", "КодТовара", "IDT", A::Filter, 26, G::None, S::Sum, 20, true, H::None},
    {"DBGridTR1", "Товар (Св-во)", "TR1", A::Filter, 27, G::None, S::Sum, 20, true, H::None},
    {"DBGridIDT2", "Тип товара", "IDT2", A::Filter, 28, G::None, S::Sum, 20, true, H::None},
    {"DBGridSG1", "Гр.статьи1", "SG1", A::Filter, 29, G::None, S::Sum, 20, true, H::None},
    {"DBGridSG2", "Гр.статьи2", "SG2", A::Filter, 30, G::None, S::Sum, 20, true, H::None},
    {"DBGridSG3", "Гр.статьи3", "SG3", A::Filter, 31, G::None, S::Sum, 20, true, H::None},
    {"DBGridSG4", "Гр.статьи4", "SG4", A::Filter, 32, G::None, S::Sum, 20, true, H::None},
    {"DBGridS", "Статья", "S", A::Filter, 33, G::None, S::Sum, 20, true, H::None},
    {"DBGridGH1", "Гр.хранения1", "HG1", A::Filter, 34, G::None, S::Sum, 20, true, H::None},
    {"DBGridHG2", "Гр.хранения2", "HG2", A::Filter, 35, G::None, S::Sum, 20, true, H::None},
    {"DBGridH", "Хранение", "H", A::Filter, 36, G::None, S::Sum, 20, true, H::None},
    {"DBGridIDH", "КодХранения", "IDH", A::Filter, 37, G::None, S::Sum, 20, true, H::None},
    {"DBGridMOL", "МОЛ", "MOL", A::Filter, 38, G::None, S::Sum, 20, true, H::None},
    {"DBGridE", "Единица", "E", A::Filter, 39, G::None, S::Sum, 20, true, H::None},
    {"DBGridNDS", "Ставка НДС", "NDS", A::Filter, 40, G::None, S::Sum, 20, true, H::None},
    {"DBGridMGR1", "Автор", "MGR1", A::Filter, 41, G::None, S::Sum, 20, true, H::None},
    {"DBGridMGR2", "Водитель", "MGR2", A::Filter, 42, G::None, S::Sum, 20, true, H::None},
    {"DBGridMGR3", "Экспедитор", "MGR3", A::Filter, 43, G::None, S::Sum, 20, true, H::None},
    {"DBGridMGR4", "Наборщик", "MGR4", A::Filter, 44, G::None, S::Sum, 20, true, H::None},
    {"DBGridR", "Район", "R", A::Filter, 45, G::None, S::Sum, 20, true, H::None},
    {"DBGridEV", "Вес (кг)", "EV", A::Filter, 46, G::None, S::Sum, 20, true, H::None},
    {"DBGridEO", "Объем (м3)", "EO", A::Filter, 47, G::None, S::Sum, 20, true, H::None},
    {"DBGridKS1", "КолПриход", "KS1", A::Filter, 48, G::None, S::Sum, 20, true, H::None},
    {"DBGridKS2", "КолРасход", "KS2", A::Filter, 49, G::None, S::Sum, 20, true, H::None},
    {"DBGridSS2", "СумРасход", "SS2", A::Filter, 50, G::None, S::Sum, 20, true, H::None},
    {"DBGridSS1", "СумПриход", "SS1", A::Filter, 51, G::None, S::Sum, 20, true, H::None},
    {"DBGridSD1", "ДолгПриход", "SD1", A::Filter, 52, G::None, S::Sum, 20, true, H::None},
    {"DBGridSD2", "ДолгРасход", "SD2", A::Filter, 53, G::None, S::Sum, 20, true, H::None},
    {"DBGridOSD", "ОстСумДолга", "OSD", A::Filter, 54, G::None, S::Sum, 20, true, H::None},
    {"DBGridOKS", "ОстКолСклад", "OKS", A::Filter, 55, G::None, S::Sum, 20, true, H::None},
    {"DBGridOSS", "ОстСумСклад", "OSS", A::Filter, 56, G::None, S::Sum, 20, true, H::None},
    {"DBGridSR3", "СумСебДопР", "SR3", A::Filter, 57, G::None, S::Sum, 20, true, H::None},
    {"DBGridDolya", "*Доля", "", A::Filter, 58, G::None, S::Sum, 20, false, H::None},
    {"DBGridField1", "КолСтрокДок", "RecId", A::Filter, 59, G::None, S::Count, 20, true, H::None},
    {"DBGridINFO", "История себест.", "", A::Filter, 60, G::None, S::Sum, 50, false, H::None},
}};

using X = ExtraFieldSpec::Kind;
// The three texts after the kind are data field, measure and subtracted field; the kind decides
// which are filled. DBGridProfit is SR1 minus SR2 and leaves the measure empty, while DBGridPER
// only names PER, which the fill sets per record to the current or the comparison period. An Abc
// entry classes the items of its data field by a sum per item: DBGridABCT takes SR1 per T,
// DBGridABCTP takes SR1 less SR2 per T.
constexpr std::array<ExtraFieldSpec, kExtraFieldCount> kExtraFields{{
    {"DBGridProfit", "*Прибыль", X::Difference, "SR1", "", "SR2", 20},
    {"DBGridPER", "Период", X::Dimension, "PER", "", "", 20},
    {"DBGridABCT", "ABC товаров по выручке", X::Abc, "T", "SR1", "", 20},
    {"DBGridABCTP", "ABC товаров по прибыли", X::Abc, "T", "SR1", "SR2", 20},
    {"DBGridABCK", "ABC контрагентов по выручке", X::Abc, "K", "SR1", "", 20},
    {"DBGridABCKP", "ABC контрагентов по прибыли", X::Abc, "K", "SR1", "SR2", 20},
}};

}  // namespace

// The table is constexpr and holds plain UTF-8 literals, so the conversion runs on each call and
// gives a new string: "Год", six bytes in the table, comes back as three.
std::string PivotFieldSpec::Caption() const { return W(captionUtf8); }
std::string ExtraFieldSpec::Caption() const { return W(captionUtf8); }

// The array has static storage, so the reference and pointers to its entries stay valid for the
// whole run and are not the caller's to free.
const std::array<ExtraFieldSpec, kExtraFieldCount>& ExtraPivotFields() { return kExtraFields; }

// Compares whole names with exact case, so DBGridABCT is not taken for DBGridABCTP. The design's
// fields are not searched: DBGridSR1 gives nullptr here and has to go to FindPivotField.
const ExtraFieldSpec* FindExtraField(std::string_view name) {
    // By reference, since the address of f is returned; a copy per turn would leave the caller a
    // dangling pointer.
    for (const ExtraFieldSpec& f : kExtraFields)
        if (name == f.name) return &f;
    return nullptr;
}

// The margin, the share and the cost history have an empty data field, so test bound() before
// looking a field up in MD. RecId passes that test although it is none of MD's 60 fields; it
// stands for the record count.
const std::array<PivotFieldSpec, kPivotFieldCount>& PivotFields() { return kPivotFields; }

// The key is the component name, not the data field, and the two need not agree: DBGridGH1 reads
// HG1, so asking for DBGridHG1 finds nothing, and DBGridD1 is the year of DT.
const PivotFieldSpec* FindPivotField(std::string_view name) {
    // Names are unique in the table, so the first match is the only one; a duplicate added later
    // would never be reached.
    for (const PivotFieldSpec& f : kPivotFields)
        if (name == f.name) return &f;
    return nullptr;
}

}  // namespace kv::olap
