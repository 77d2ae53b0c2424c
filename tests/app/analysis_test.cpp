// What an analyst asks of the window: values shown as shares, differences and running totals on the real
// grid against sums of the records worked out here, the comparison period's parts, the first N and the ABC
// classes through the grid's own menus and dialogs, the cells' warning colour and fills as drawn and as
// exported and read back, and "Сравнить с" beside the period (remembered, and given to an unattended run).
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>

#include "app/app_support.h"
#include "app/comparecontrol.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "app/pivot/export.h"
#include "app/pivot/filterpopup.h"
#include "app/pivot/fieldmenu.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/thresholdsdialog.h"
#include "app/pivot/topndialog.h"
#include "app/pivot_support.h"
#include "olap/compare.h"
#include "olap/fill.h"
#include "olap/report.h"
#include "olap/report_workbook.h"
#include "store/regional.h"
#include "xls/openpyxl_reader.h"

using kv::app::PivotGrid;
using kv::olap::Area;
using kv::olap::Axis;
using kv::olap::ShowAs;
using namespace kv::apptest;

namespace {

const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

// Two years of a small company's sales, a month without any, a customer who nets to nothing; with a
// comparison the first year's records are the comparison period's.
void FillCompany(kv::olap::TMemData& md, bool comparison) {
    kv::olap::DefineDataSetFields(md);
    md.Open();
    // The table is filled between DisableControls and EnableControls, since a grid may already
    // stand on it: comparisonPartsOnTheGrid fills the table a second time under its grid.
    md.DisableControls();
    // A second call must replace the records of the first; without this the sums would cover both
    // fillings.
    if (md.RecordCount() > 0) md.DeleteAll();
    const char* groups[] = {"Опт", "Розница", "Сеть"};
    unsigned seed = 5;
    // A generator with a fixed seed, so every run gets the same records and a failure can be
    // repeated. Unsigned overflow wraps by the language's rules. The shift drops the low bits,
    // which vary least in a generator of this kind. Adding or removing a draw changes all the
    // records that follow.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 100000; };
    for (int i = 0; i < 400; ++i) {
        // Year and month are drawn before the April test, so a skipped record uses up two numbers
        // and adds nothing. The comparison flag draws none: both settings give the same records
        // and differ in PER alone.
        const int year = 2024 + static_cast<int>(next() % 2), month = 1 + static_cast<int>(next() % 12);
        if (year == 2025 && month == 4) continue;  // no April 2025
        const int g = static_cast<int>(next() % 3);
        md.Append();
        const double day = *kv::EncodeDate(year, month, 1 + static_cast<int>(next() % 28));
        md.SetField("DD", kv::olap::Value::DateTime(day));
        // A quarter of a day is 06:00, so DT falls on the same date as DD but is not a whole
        // number.
        md.SetField("DT", kv::olap::Value::DateTime(day + 0.25));
        md.SetField("KG1", kv::olap::Value::Text(kv::W(groups[g])));
        // The group is part of the number, so a customer belongs to one group: 0 to 4, 10 to 14 or
        // 20 to 24. Summing by customer alone and by customer within the group therefore gives the
        // same figures.
        md.SetField("K", kv::olap::Value::Text(kv::W("Клиент ") + std::to_string(g * 10 + static_cast<int>(next() % 5))));
        md.SetField("T", kv::olap::Value::Text(kv::W("Товар ") + std::to_string(next() % 7)));
        // Revenue is at least 10 and cost may reach 799.99, so some records have a negative
        // profit, which the test of the warning colour needs.
        md.SetField("SR1", kv::olap::Value::Float(static_cast<double>(next() % 90000) / 100 + 10));
        md.SetField("SR2", kv::olap::Value::Float(static_cast<double>(next() % 80000) / 100));
        md.SetField("PER", kv::olap::Value::Text(kv::W(comparison && year == 2024 ? "Сравнение" : "Текущий")));
        md.Post();
    }
    // Two opposite amounts make a customer whose revenue is exactly zero although it has records.
    // Sum returns 0 for it, not nullopt, and it ranks below the other customers, who all have
    // positive revenue.
    for (double sr1 : {300.0, -300.0}) {
        md.Append();
        md.SetField("DD", kv::olap::Value::DateTime(*kv::EncodeDate(2025, 6, 5)));
        md.SetField("KG1", kv::olap::Value::Text(kv::W("Опт")));
        md.SetField("K", kv::olap::Value::Text(kv::W("Клиент 99")));
        md.SetField("SR1", kv::olap::Value::Float(sr1));
        md.SetField("PER", kv::olap::Value::Text(kv::W("Текущий")));
        md.Post();
    }
    md.EnableControls();
}

// The text a record shows for a field of the grid, worked out here.
std::string RecordText(const kv::olap::TMemData& md, const std::string& field, size_t r) {
    // Texts are compared in Windows-1251, as the table stores them and as NodeText returns them;
    // conversion to UTF-8 waits until a text is compared with what the grid displays.
    auto text = [&](const char* name) {
        const int f = md.FieldIndex(name);
        return md.TextOf(f, md.TextId(f, r));
    };
    const double day = md.Number(md.FieldIndex("DD"), r);
    // The year is read from DT and the month from DD. A field name not handled here gives an empty
    // text, so a test that arranges another field on rows or columns must add it to this list
    // first.
    if (field == "DBGridD1") return std::to_string(kv::DecodeDate(md.Number(md.FieldIndex("DT"), r)).year);
    if (field == "DBGridD3") return kv::W(kMonths[kv::DecodeDate(day).month - 1]);
    if (field == "DBGridKG1") return text("KG1");
    if (field == "DBGridK") return text("K");
    if (field == "DBGridPER") return text("PER");
    return {};
}

// Gives one record's share of a measure, so that adding it up over records yields the expected
// cell. Profit can be added up this way because it is a difference of sums.
double Measure(const kv::olap::TMemData& md, const std::string& field, size_t r) {
    const double sr1 = md.Number(md.FieldIndex("SR1"), r), sr2 = md.Number(md.FieldIndex("SR2"), r);
    if (field == "DBGridSR1") return sr1;
    if (field == "DBGridSR2") return sr2;
    if (field == "DBGridProfit") return sr1 - sr2;
    return 1;  // the record count
}

// Relies on the PER text that FillCompany writes. In a table filled without a comparison it is
// false for all records, so the default call of Sum then takes the whole table.
bool Comparison(const kv::olap::TMemData& md, size_t r) { return RecordText(md, "DBGridPER", r) == kv::W("Сравнение"); }

using Path = std::vector<std::string>;

// The node's path of value texts from the top level down.
Path NodePath(const kv::olap::PivotResult& r, Axis axis, int node) {
    Path out;
    // Climbs by parent and inserts at the front, which turns the order from leaf-first to
    // top-first. Node 0 is the total and ends the climb, so a total line has an empty path.
    for (; node > 0; node = r.Node(axis, node).parent) out.insert(out.begin(), r.NodeText(axis, node));
    return out;
}

// The sum of a measure over the records of the current period (or the comparison's) that lie under a row
// path and a column path; nullopt when none does.
std::optional<double> Sum(const kv::olap::TMemData& md, const std::string& measure, const std::vector<std::string>& rows,
                          const std::vector<std::string>& cols, const Path& rowPath, const Path& colPath,
                          bool ofComparison = false) {
    // Starts without a value so that a cell with no records (blank on the grid) differs from one
    // whose records add up to zero.
    std::optional<double> s;
    for (size_t r = 0; r < md.RecordCount(); ++r) {
        if (Comparison(md, r) != ofComparison) continue;
        bool in = true;
        // Path level k is matched against field k of the list, so the lists must name the fields
        // in the order given to Arrange and be at least as long as the paths. An empty path puts
        // no limit on its axis, which is how totals are summed.
        for (size_t k = 0; k < rowPath.size() && in; ++k) in = RecordText(md, rows[k], r) == rowPath[k];
        for (size_t k = 0; k < colPath.size() && in; ++k) in = RecordText(md, cols[k], r) == colPath[k];
        if (in) s = s.value_or(0) + Measure(md, measure, r);
    }
    return s;
}

// Takes a share as a fraction: 0.256 is multiplied to 25.6 and written with two decimals, a comma
// and the percent sign. The decimals argument has no effect on percentages.
QString Text(double v, bool percent, int decimals = 2) {
    return percent ? QString::fromStdString(kv::U(kv::FormatFixed(v * 100, 2, ',') + "%"))
                   : QString::fromStdString(kv::U(kv::FormatFixed(v, decimals, ',')));
}

// The grid's layout: these fields on the rows and columns, these in the data area, the rest in the filter.
void Arrange(PivotGrid& grid, const std::vector<std::string>& rows, const std::vector<std::string>& cols,
             const std::vector<std::string>& data) {
    kv::olap::PivotEngine& e = grid.engine();
    // The moves are bracketed as one update. The three areas are emptied first, so the layout does
    // not depend on what the grid started with; the fields then go in by list order, which the
    // tests use as the order of levels and of data columns.
    e.BeginUpdate();
    for (int f : e.AreaFields(Area::Row, false)) e.MoveField(f, Area::Filter, -1);
    for (int f : e.AreaFields(Area::Column, false)) e.MoveField(f, Area::Filter, -1);
    for (int f : e.AreaFields(Area::Data, false)) e.MoveField(f, Area::Filter, -1);
    for (const auto& n : rows) e.MoveField(e.FieldIndex(n), Area::Row, -1);
    for (const auto& n : cols) e.MoveField(e.FieldIndex(n), Area::Column, -1);
    for (const auto& n : data) e.MoveField(e.FieldIndex(n), Area::Data, -1);
    e.EndUpdate();
}

// The menu the grid opens on a right click at a point of its viewport.
QMenu* ContextMenuAt(PivotGrid& grid, const QPoint& at) {
    // Menus left from earlier calls are deleted so that the one found below is the one this click
    // opened. Any menu or action pointer from an earlier call is therefore dangling after the next
    // one.
    for (QMenu* old : grid.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
    // sendEvent delivers the event before it returns, so the menu can be looked up at once without
    // running the event loop.
    QApplication::sendEvent(grid.viewport(), &event);
    const auto menus = grid.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    return menus.isEmpty() ? nullptr : menus.last();
}

// Searches depth first and returns the first entry with that text; an entry is compared before its
// own submenu is entered. Where a text may occur in several submenus, the caller has to pass the
// right submenu. A null menu gives null, so a failed ContextMenuAt shows up as a missing entry.
QAction* Entry(QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = Entry(a->menu(), text)) return inner;
    }
    return nullptr;
}

}  // namespace

// Tests a real PivotGrid over the records of FillCompany. Where cell values are checked, the row
// and column paths come from the grid but the expected numbers come from Sum and Measure over the
// raw records, so a fault in the engine's totals cannot hide itself. A test first calls Arrange,
// then sets the display options on the engine, then reads cells.
class AnalysisTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::olap::TMemData> md;
    // Built on a reference to the table, so it must go before the table does. Being declared after
    // md, it is also destroyed first if cleanup has not run.
    std::unique_ptr<PivotGrid> grid;

private slots:
    // Fusion draws alike on the different platforms, which matters to the test that reads pixels;
    // a native style could bring its own colours and sizes.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }
    // Qt Test runs init and cleanup around each test function and each of its data rows, so no
    // layout, threshold or changed table carries over to the next.
    void init() {
        md = std::make_unique<kv::olap::TMemData>();
        FillCompany(*md, false);
        grid = std::make_unique<PivotGrid>(*md);
        // Menus are opened and pixels read at the rectangles of cells and buttons, so those must
        // lie inside the viewport; a much smaller window could leave them outside it.
        grid->resize(1400, 900);
        grid->show();
    }
    void cleanup() {
        grid.reset();
        md.reset();
    }

    // Every cell of the grid for a table of kinds against the sums of the records: shares of each total,
    // a difference from the previous month across the years, a running total along a column field.
    void showValuesAsOnTheGrid_data() {
        // The kind travels as an int and is cast back to ShowAs. An empty base means that the kind
        // needs no base field and becomes -1 in the call of SetShowAs.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("cols");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("base");
        QTest::newRow("% of the column's total") << QStringList{"DBGridKG1", "DBGridK"} << QStringList{"DBGridD1"}
                                                 << "DBGridSR1" << int(ShowAs::PercentOfColumnTotal) << "";
        QTest::newRow("% of the grand total") << QStringList{"DBGridKG1"} << QStringList{"DBGridD1"} << "DBGridProfit"
                                              << int(ShowAs::PercentOfGrandTotal) << "";
        QTest::newRow("% of the parent row") << QStringList{"DBGridKG1", "DBGridK"} << QStringList{} << "DBGridSR2"
                                             << int(ShowAs::PercentOfParentRow) << "";
        // The expected value for this row assumes years on the first level and months on the
        // second; the calculation reads the year from the path's first text and the month from its
        // second.
        QTest::newRow("difference from the previous month") << QStringList{"DBGridD1", "DBGridD3"} << QStringList{"DBGridKG1"}
                                                            << "DBGridSR1" << int(ShowAs::Difference) << "DBGridD3";
        // Uses the record count, the one measure here that is expected without decimals.
        QTest::newRow("running total along the years") << QStringList{"DBGridKG1"} << QStringList{"DBGridD1", "DBGridD3"}
                                                       << "DBGridField1" << int(ShowAs::RunningTotal) << "DBGridD3";
    }
    void showValuesAsOnTheGrid() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, cols);
        QFETCH(QString, data);
        QFETCH(int, kind);
        QFETCH(QString, base);
        std::vector<std::string> r, c;
        for (const QString& s : rows) r.push_back(s.toStdString());
        for (const QString& s : cols) c.push_back(s.toStdString());
        Arrange(*grid, r, c, {data.toStdString()});
        // Field indexes are looked up by name after the layout is set, and the base field has to
        // be one of the arranged fields for the expected values below to apply.
        const int field = FieldOf(*grid, data.toUtf8().constData());
        grid->engine().SetShowAs(field, ShowAs(kind), base.isEmpty() ? -1 : FieldOf(*grid, base.toUtf8().constData()));
        const auto& res = grid->result();
        const bool percent = kv::olap::ShowAsPercent(ShowAs(kind));
        const bool count = data == "DBGridField1";
        int checked = 0;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column) {
                const Path rp = NodePath(res, Axis::Rows, grid->rowLine(row).node);
                const Path cp = NodePath(res, Axis::Columns, grid->columnLine(column).node);
                // The cell's own sum decides first: where no record lies under both paths, the
                // value stays unset and the grid must show an empty cell, whatever the kind.
                const auto own = Sum(*md, data.toStdString(), r, c, rp, cp);
                std::optional<double> value;
                if (own) {
                    switch (ShowAs(kind)) {
                        case ShowAs::PercentOfColumnTotal:
                        case ShowAs::PercentOfGrandTotal:
                        case ShowAs::PercentOfParentRow: {
                            // The parent of "Опт / Клиент 3" is "Опт", and the parent of "Опт" is
                            // the empty path, the total. The total row has no parent and is
                            // divided by itself, which gives 100,00%.
                            const Path up = rp.empty() ? rp : Path(rp.begin(), rp.end() - 1);
                            // The three kinds differ in the divisor alone: the column's total
                            // drops the row path, the grand total drops both paths, and the parent
                            // row drops just the last level of the row path.
                            const auto b = ShowAs(kind) == ShowAs::PercentOfColumnTotal ? Sum(*md, data.toStdString(), r, c, {}, cp)
                                           : ShowAs(kind) == ShowAs::PercentOfGrandTotal ? Sum(*md, data.toStdString(), r, c, {}, {})
                                                                                         : Sum(*md, data.toStdString(), r, c, up, cp);
                            // With a divisor that is missing or zero there is no share, and the
                            // cell is expected to be blank, not zero.
                            if (b && *b != 0) value = *own / *b;
                            break;
                        }
                        case ShowAs::Difference: {
                            // months on the rows under their year: the previous month, December of the year before
                            if (rp.size() < 2) break;
                            // Year rows and the total row have left the case by now without a
                            // value, so they are expected to be blank. The month's name is turned
                            // into an index from 0 to 11.
                            int month = 0;
                            for (int m = 0; m < 12; ++m)
                                if (rp[1] == kv::W(kMonths[m])) month = m;
                            int year = std::stoi(rp[0]);
                            // For "2025 / Январь" the index is 0, so the month before is "2024 /
                            // Декабрь"; for "2025 / Март" it is 2 and becomes "2025 / Февраль".
                            if (month == 0) year -= 1, month = 11;
                            else month -= 1;
                            const Path before{std::to_string(year), kv::W(kMonths[month])};
                            // Asks whether the previous month occurs anywhere in the table, in
                            // whichever group. May 2025 has no difference because April 2025 has
                            // no records; it is not compared with March. January 2024 has none
                            // either, as the data begins there.
                            bool exists = false;
                            for (size_t i = 0; i < md->RecordCount() && !exists; ++i)
                                exists = RecordText(*md, "DBGridD1", i) == before[0] && RecordText(*md, "DBGridD3", i) == before[1];
                            // A month that exists but has no sales in this column's group counts
                            // as zero, so the difference is then the cell's whole value.
                            if (exists) value = *own - Sum(*md, data.toStdString(), r, c, before, cp).value_or(0);
                            break;
                        }
                        case ShowAs::RunningTotal: {
                            // The total of a year and the grand total are not points on the month
                            // axis, so they are expected to show their plain sum.
                            if (cp.size() < 2) {
                                value = *own;
                                break;
                            }
                            // the months of the year up to this one
                            double running = 0;
                            // Adds up in calendar order, which is not the alphabetical order of
                            // the names. The year is fixed by cp[0], so the total starts again
                            // each January.
                            for (int m = 0; m < 12; ++m) {
                                // A month without records under this row adds nothing but does not
                                // break the run: with counts of 4 in January, none in February and
                                // 3 in March, March shows 7.
                                running += Sum(*md, data.toStdString(), r, c, rp, {cp[0], kv::W(kMonths[m])}).value_or(0);
                                if (cp[1] == kv::W(kMonths[m])) break;
                            }
                            value = running;
                            break;
                        }
                        default: break;
                    }
                }
                // An unset value becomes an empty string, so blank cells are compared as strictly
                // as filled ones.
                const QString want = value ? Text(*value, percent, count ? 0 : 2) : QString();
                QCOMPARE(grid->cellText(row, column), want);
                if (value) {
                    ++checked;
                    // the number the chart draws: a share in percent
                    const double number = grid->cellValue(row, column);
                    // The tolerance is one millionth of the number, or one millionth outright for
                    // numbers below 1, since the engine may add the same amounts in another order
                    // and round differently.
                    QVERIFY2(std::abs(number - (percent ? 100 * *value : *value)) <= 1e-6 * std::max(1.0, std::abs(number)),
                             qPrintable(want));
                }
            }
        // Guards against an empty pass: if the grid and the expected values were blank throughout,
        // all the comparisons above would succeed.
        QVERIFY(checked > 5);
        QVERIFY(grid->columnHeaderText(0).contains(QString::fromStdString(kv::U(kv::olap::ShowAsText(ShowAs(kind))))));
    }

    // The comparison's parts beside a field, on the grid: the value of the comparison period, the change
    // and the change in percent, against the sums of each period's records.
    void comparisonPartsOnTheGrid() {
        // Refills the table under the grid that init built; the grid has to pick up the new
        // records. Those of 2024 now belong to the comparison period and those of 2025 to the
        // current one.
        FillCompany(*md, true);
        Arrange(*grid, {"DBGridKG1"}, {}, {"DBGridSR1"});
        grid->engine().SetCompareParts(FieldOf(*grid, "DBGridSR1"),
                                       kv::olap::kCompareValue | kv::olap::kCompareChange | kv::olap::kCompareChangePercent);
        // The field's own value and three parts make four columns. The loop below relies on their
        // order: value, comparison value, change, change in percent.
        QCOMPARE(grid->dataFieldCount(), 4);
        QCOMPARE(grid->columnLabel(2), QStringLiteral("СумВыручка, изменение"));
        for (int row = 0; row < grid->rowCount(); ++row) {
            const Path rp = NodePath(grid->result(), Axis::Rows, grid->rowLine(row).node);
            const auto cur = Sum(*md, "DBGridSR1", {"DBGridKG1"}, {}, rp, {});
            const auto cmp = Sum(*md, "DBGridSR1", {"DBGridKG1"}, {}, rp, {}, true);
            // Must stand before the values are dereferenced. It also requires that each group has
            // records in both periods.
            QVERIFY(cur && cmp);
            QCOMPARE(grid->cellText(row, 0), Text(*cur, false));
            QCOMPARE(grid->cellText(row, 1), Text(*cmp, false));
            QCOMPARE(grid->cellText(row, 2), Text(*cur - *cmp, false));
            // Divides by the absolute value so that the sign follows the direction of the change:
            // from -100 to 50 the change is 150, shown as +150 %, where a signed divisor would
            // give -150 %.
            QCOMPARE(grid->cellText(row, 3), Text((*cur - *cmp) / std::abs(*cmp), true));
        }
        // one data button for the field, whatever its parts
        int buttons = 0;
        for (int f : grid->engine().AreaFields(Area::Data))
            if (!grid->fieldButtonRect(f).isEmpty()) ++buttons;
        QCOMPARE(buttons, 1);
    }

    // The data field's context menu sets what it shows; its comparison parts toggle.
    void theDataFieldsMenu() {
        // With two data fields under each year, grid column 0 is the first year's revenue and
        // column 1 its cost, so the cell menu opened below belongs to DBGridSR2.
        Arrange(*grid, {"DBGridKG1"}, {"DBGridD1"}, {"DBGridSR1", "DBGridSR2"});
        const int sr1 = FieldOf(*grid, "DBGridSR1");
        QMenu* menu = ContextMenuAt(*grid, grid->fieldButtonRect(sr1).center());
        QVERIFY(menu);
        QAction* share = Entry(menu, QStringLiteral("% от итога столбца"));
        QVERIFY(share);
        share->trigger();
        QCOMPARE(grid->engine().Field(sr1).showAs, ShowAs::PercentOfColumnTotal);
        // a cell stands for its field: the difference along the year, from a cell of the cost
        QMenu* cellMenu = ContextMenuAt(*grid, grid->cellRect(0, 1).center());
        QAction* year = nullptr;
        // Walks down to the submenu of this one kind before looking for "Год", because Entry would
        // return the first "Год" it met, perhaps under another kind.
        for (QAction* a : cellMenu->actions())
            if (a->menu() && a->text() == QStringLiteral("Показать как"))
                for (QAction* kind : a->menu()->actions())
                    if (kind->menu() && kind->text() == QStringLiteral("Разница с предыдущим")) year = Entry(kind->menu(), QStringLiteral("Год"));
        QVERIFY(year);
        year->trigger();
        QCOMPARE(grid->engine().Field(FieldOf(*grid, "DBGridSR2")).showAs, ShowAs::Difference);
        QCOMPARE(grid->engine().Field(FieldOf(*grid, "DBGridSR2")).showAsField, FieldOf(*grid, "DBGridD1"));
        // from the keyboard: the menu of the focused cell
        grid->setFocus();
        for (QMenu* old : grid->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
        // A keyboard request carries no useful position and goes to the grid itself, not to its
        // viewport, so the grid has to choose the cell by its focus.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(grid.get(), &key);
        const auto keyed = grid->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(!keyed.isEmpty() && Entry(keyed.last(), QStringLiteral("% от итога столбца")));
        // The earlier menus have been deleted, so the menu is opened again before it is used; the
        // same holds before each later look at its entries.
        menu = ContextMenuAt(*grid, grid->fieldButtonRect(sr1).center());
        Entry(menu, QStringLiteral("Изменение"))->trigger();
        // Compares the whole set of parts, so it also fails if a part other than the change has
        // been switched on.
        QCOMPARE(grid->engine().Field(sr1).compareParts, uint8_t(kv::olap::kCompareChange));
        menu = ContextMenuAt(*grid, grid->fieldButtonRect(sr1).center());
        QVERIFY(Entry(menu, QStringLiteral("Изменение"))->isChecked());
        // The share chosen at the start is still checked: switching a comparison part leaves the
        // kind of display as it was.
        QVERIFY(Entry(menu, QStringLiteral("% от итога столбца"))->isChecked());
        Entry(menu, QStringLiteral("Значение"))->trigger();
        QCOMPARE(grid->engine().Field(sr1).showAs, ShowAs::Value);
    }

    // "Первые N по …" from a row field's menu: the dialog's choice, the groups shown in the ranking's order
    // with "Прочие" last; "Показать все группы" brings every group back.
    void firstNThroughTheDialog() {
        Arrange(*grid, {"DBGridK"}, {}, {"DBGridSR1"});
        const int k = FieldOf(*grid, "DBGridK");
        QMenu* menu = ContextMenuAt(*grid, grid->fieldButtonRect(k).center());
        // The dialog is looked up right after the trigger returns, so the action must open it
        // without blocking; a dialog run by its own event loop would stop the test here.
        Entry(menu, QStringLiteral("Первые N по …"))->trigger();
        auto* dialog = grid->findChild<kv::app::TopNDialog*>();
        QVERIFY(dialog);
        dialog->countBox()->setValue(3);
        QCOMPARE(dialog->byBox()->currentText(), QStringLiteral("СумВыручка"));
        QVERIFY(dialog->othersBox()->isChecked());
        dialog->accept();
        QCOMPARE(grid->engine().Field(k).top.count, 3);
        // the three largest customers by the records' revenue, then the rest
        std::map<std::string, double> revenue;
        for (size_t r = 0; r < md->RecordCount(); ++r) revenue[RecordText(*md, "DBGridK", r)] += Measure(*md, "DBGridSR1", r);
        std::vector<std::pair<double, std::string>> ranked;
        // The sums are negated so that an ascending sort puts the largest revenue first, with
        // equal sums ordered by name.
        for (const auto& [name, sum] : revenue) ranked.push_back({-sum, name});
        std::sort(ranked.begin(), ranked.end());
        // Three customers, "Прочие" and the total row make five.
        QCOMPARE(grid->rowCount(), 5);
        for (int i = 0; i < 3; ++i) QCOMPARE(grid->rowLabel(i), QString::fromStdString(kv::U(ranked[i].second)));
        QCOMPARE(grid->rowLabel(3), QStringLiteral("Прочие"));
        double rest = 0;
        // The stored sums are negative, so subtracting them adds the revenue of the customers from
        // the fourth on.
        for (size_t i = 3; i < ranked.size(); ++i) rest -= ranked[i].first;
        QCOMPARE(grid->cellText(3, 0), Text(rest, false));
        menu = ContextMenuAt(*grid, grid->fieldButtonRect(k).center());
        QVERIFY(Entry(menu, QStringLiteral("Первые N по …"))->isChecked());
        Entry(menu, QStringLiteral("Показать все группы"))->trigger();
        // One row for each customer, including the one whose revenue is zero, and one for the
        // total.
        QCOMPARE(grid->rowCount(), static_cast<int>(revenue.size()) + 1);
        // the field's drop-down offers the same: "Последние N по …" closes it and opens the dialog
        for (auto* old : grid->findChildren<kv::app::TopNDialog*>()) delete old;
        kv::app::FilterPopup* popup = grid->showFilterPopup(k);
        auto* last = popup->findChild<QPushButton*>(QStringLiteral("FilterLastN"));
        QVERIFY(last);
        QTest::mouseClick(last, Qt::LeftButton);
        auto* bottom = grid->findChild<kv::app::TopNDialog*>();
        QVERIFY(bottom);
        QVERIFY(bottom->lastButton()->isChecked());
        bottom->countBox()->setValue(1);
        bottom->othersBox()->setChecked(false);
        bottom->accept();
        // The single customer and the total; without "Прочие" there is no third row.
        QCOMPARE(grid->rowCount(), 2);
        // The last place belongs to "Клиент 99": its revenue of zero is below that of the others,
        // all of whose records are at least 10.
        QCOMPARE(grid->rowLabel(0), QString::fromStdString(kv::U(ranked.back().second)));
    }

    // ABC classes as a row field, one drag: revenue by class and year.
    void abcClassesByYear() {
        Arrange(*grid, {"DBGridABCK"}, {"DBGridD1"}, {"DBGridSR1"});
        // The three classes and the total row.
        QCOMPARE(grid->rowCount(), 4);
        QCOMPARE(grid->rowLabel(0), QStringLiteral("A"));
        QCOMPARE(grid->rowLabel(2), QStringLiteral("C"));
        // the items of A make at least 80 % of the revenue, those before the last of them less
        std::map<std::string, double> revenue;
        double total = 0;
        for (size_t r = 0; r < md->RecordCount(); ++r) {
            revenue[RecordText(*md, "DBGridK", r)] += Measure(*md, "DBGridSR1", r);
            total += Measure(*md, "DBGridSR1", r);
        }
        // Row 0 is class A and the last column is the total over the years, so this is the revenue
        // of class A as a whole.
        const double shownA = grid->cellValue(0, grid->columnCount() - 1);
        // 80 is the limit of class A when no other is set. The allowance of 0.01 covers rounding
        // in the sums; the next check makes sure that A has not simply taken everything.
        QVERIFY(shownA >= 0.8 * total - 0.01);
        QVERIFY(shownA < total);
    }

    // Thresholds through their dialog fill the cells as drawn; a negative profit is drawn in the warning
    // colour.
    void thresholdsAndTheWarningAsDrawn() {
        Arrange(*grid, {"DBGridK"}, {}, {"DBGridSR1", "DBGridProfit"});
        const int sr1 = FieldOf(*grid, "DBGridSR1");
        kv::app::OpenThresholdsDialog(grid->engine(), sr1, grid.get());
        auto* dialog = grid->findChild<kv::app::ThresholdsDialog*>();
        QVERIFY(dialog);
        dialog->rows()[0].on->setChecked(true);
        dialog->rows()[0].op->setCurrentIndex(3);  // не меньше
        // Typed as a Russian user would, with a blank between the thousands and a decimal comma;
        // the stored threshold must come out as 1000.5.
        dialog->rows()[0].value->setText(QStringLiteral("1 000,5"));
        dialog->rows()[1].on->setChecked(true);
        dialog->rows()[1].value->setText(QStringLiteral("много"));
        dialog->accept();  // refused: the second is no number
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->problem().contains(QStringLiteral("Порог 2")));
        // The text that is no number stays in the field. Unticking the row is enough for the
        // dialog to accept, so a row that is off is not checked, and one threshold is stored.
        dialog->rows()[1].on->setChecked(false);
        dialog->accept();
        const auto& t = grid->engine().Field(sr1).thresholds;
        QCOMPARE(t.size(), size_t(1));
        QCOMPARE(t[0].value, 1000.5);
        QCOMPARE(t[0].rgb, kv::app::ThresholdColours()[0].rgb);
        // Sets a known dark red so that the pixel test below does not depend on the palette.
        grid->setWarningColor(QColor(0xb0, 0x00, 0x00));
        int filledRow = -1, negativeRow = -1;
        // Takes the first row that fits each condition and leaves out the last, the total, since
        // the test is about the cells of customers.
        for (int row = 0; row < grid->rowCount() - 1; ++row) {
            if (filledRow < 0 && grid->cellValue(row, 0) >= 1000.5) filledRow = row;
            if (negativeRow < 0 && grid->cellValue(row, 1) < 0) negativeRow = row;
        }
        QVERIFY(filledRow >= 0 && negativeRow >= 0);
        // cellRect counts from the viewport's corner, as the picture does, so its coordinates
        // serve as pixel positions; this holds at a device pixel ratio of 1.
        const QImage picture = grid->viewport()->grab().toImage();
        const QRect filled = grid->cellRect(filledRow, 0);
        // Two pixels in from the corner lies past the grid line and clear of the digits, so the
        // plain fill is expected there.
        QCOMPARE(picture.pixelColor(filled.left() + 2, filled.top() + 2), QColor::fromRgb(kv::app::ThresholdColours()[0].rgb));
        const QRect negative = grid->cellRect(negativeRow, 1);
        bool red = false;
        for (int x = negative.left(); x < negative.right() && !red; ++x)
            for (int y = negative.top(); y < negative.bottom() && !red; ++y) {
                const QColor c = picture.pixelColor(x, y);
                // Smoothed glyph edges blend with the background, so a range is accepted instead
                // of the exact colour. The colour set above, 176, 0, 0, lies within it, while
                // black text and a white background do not.
                red = c.red() > 120 && c.green() < 90 && c.blue() < 90;
            }
        QVERIFY(red);
    }

    // The export of the grid as shown: shares and differences as the numbers the grid shows, the fills and
    // the warning read back from the workbook.
    void exportedAsShown() {
        if (!kv::xls::test::OpenpyxlAvailable()) QSKIP("/usr/bin/python3 has no openpyxl: the workbook cannot be read back");
        Arrange(*grid, {"DBGridKG1", "DBGridK"}, {"DBGridD1"}, {"DBGridSR1", "DBGridProfit"});
        grid->engine().SetShowAs(FieldOf(*grid, "DBGridSR1"), ShowAs::PercentOfColumnTotal);
        grid->engine().SetShowAs(FieldOf(*grid, "DBGridProfit"), ShowAs::Difference, FieldOf(*grid, "DBGridD1"));
        grid->engine().SetThresholds(FieldOf(*grid, "DBGridSR1"), {{kv::olap::ThresholdOp::GreaterOrEqual, 30, 0xCCFFCC}});
        QTemporaryDir dir;
        QString error;
        // The path is given without an extension and the workbook is read back as report.xlsx, so
        // the export has to add it.
        QVERIFY2(kv::app::ExportToXlsx(*grid, dir.filePath("report"), false, &error), qPrintable(error));
        const kv::olap::ReportTable table = kv::olap::BuildReport(grid->result(), false);
        const auto book = kv::xls::test::ReadWithOpenpyxl(dir.filePath("report.xlsx").toStdString(), dir.path().toStdString());
        QVERIFY2(book.failure.empty(), book.failure.c_str());
        std::string differences;
        // Gathers all the differences into one text, so a failure lists every cell that is off and
        // not just the first.
        for (const std::string& d : kv::olap::test::CompareWithSheet(table, book.sheets.at(0), 0xC0C0C0)) differences += d + "\n";
        QVERIFY2(differences.empty(), differences.c_str());
        const auto& sheet = book.sheets.at(0);
        int shares = 0;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column) {
                // The sheet begins with the report's headers, so grid cell (0, 0) lies at row
                // headerRows and column headerCols.
                const auto it = sheet.cells.find({table.headerRows + row, table.headerCols + column});
                // A cell shown as blank may be absent from the sheet, so it is passed over before
                // the entry is required to exist.
                if (grid->cellText(row, column).isEmpty()) continue;
                QVERIFY(it != sheet.cells.end() && it->second.type == kv::xls::test::kNumber);
                // A workbook keeps a percentage as a fraction and leaves the rest to the format:
                // 0.25 with "0.00%" stands for the 25 that cellValue returns.
                const double scale = it->second.format == "0.00%" ? 100 : 1;
                shares += scale == 100;
                QVERIFY(std::abs(std::stod(it->second.value) * scale - grid->cellValue(row, column)) <= 1e-9);
            }
        // Makes sure that cells with the percent format were met at all; otherwise the loop could
        // pass on plain numbers.
        QVERIFY(shares > 5);
    }
};

// "Сравнить с" in the window: the choice on the ribbon, the period given through its dialog, its tooltip,
// remembered in Kalvera.ini, and given to an unattended run by its argument.
class CompareChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void theChoiceOnTheRibbonIsRemembered() {
        ProgramFolder folder;
        MessageRecorder boxes;
        {
            // The window lives in a block of its own, so it is closed and destroyed before the
            // settings file is read and a second window is opened on the same folder.
            kv::app::TFormMain form({}, folder.path());
            form.show();
            auto* combo = form.findChild<QComboBox*>(QStringLiteral("CCompareEditor"));
            QVERIFY(combo);
            QCOMPARE(combo->currentText(), QStringLiteral("ничем"));
            form.setPeriod(kv::Period::Start, *kv::EncodeDate(2025, 1, 1));
            form.setPeriod(kv::Period::End, *kv::EncodeDate(2025, 3, 31));
            // Sends the signal that a user's choice would send; setCurrentIndex alone does not
            // emit it. The signal does not move the box's own index, so the form has to do that.
            QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 2)));
            QCOMPARE(form.comparison().mode, kv::CompareMode::PreviousPeriod);
            // The period before is counted in whole months: January to March 2025 gives October to
            // December 2024. Going back by the same 90 days would start on 03.10.2024.
            QCOMPARE(combo->toolTip(), QStringLiteral("Период сравнения: 01.10.2024 – 31.12.2024"));
            QCOMPARE(form.host().comparison().mode, kv::CompareMode::PreviousPeriod);
            // the period given: cancelled, then given
            form.askComparePeriod = [](const kv::Comparison&) { return std::optional<kv::Comparison>(); };
            QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 3)));
            // A cancelled dialog leaves the earlier comparison in force, and the box returns to
            // that entry instead of staying on the one clicked.
            QCOMPARE(form.comparison().mode, kv::CompareMode::PreviousPeriod);
            QCOMPARE(combo->currentIndex(), 2);
            // Stands in for the dialog, which would otherwise wait for a user; the function
            // returns nullopt for a cancel and the comparison for an accepted one.
            form.askComparePeriod = [](const kv::Comparison&) {
                return std::optional<kv::Comparison>(
                    kv::Comparison{kv::CompareMode::Given, *kv::EncodeDate(2023, 1, 1), *kv::EncodeDate(2023, 6, 30)});
            };
            QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 3)));
            QCOMPARE(form.comparison().mode, kv::CompareMode::Given);
            QCOMPARE(combo->currentText(), QStringLiteral("периодом 01.01.2023 – 30.06.2023"));
            form.close();
        }
        QCOMPARE(folder.setting(QStringLiteral("Установки"), QStringLiteral("СравнитьС")), QStringLiteral("период"));
        QCOMPARE(folder.setting(QStringLiteral("Установки"), QStringLiteral("ДатаНачалаСравнения")), QStringLiteral("01.01.2023"));
        kv::app::TFormMain again({}, folder.path());
        QCOMPARE(again.comparison().mode, kv::CompareMode::Given);
        // Checks the end date as read back from the file, so the whole way from window to settings
        // and back is covered, not just the mode.
        QCOMPARE(again.comparison().to, std::optional<double>(*kv::EncodeDate(2023, 6, 30)));
        QVERIFY(boxes.messages.empty());
    }

    void theDialogOfThePeriodGiven() {
        kv::app::ComparePeriodDialog dialog({});
        dialog.accept();
        // Accepting with empty dates must leave the dialog open, so its result is not yet Accepted
        // and the reason stands in problem().
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(dialog.problem(), QStringLiteral("Задайте обе даты периода сравнения."));
        dialog.startEditor()->lineEdit()->setText(QStringLiteral("01.02.2024"));
        dialog.endEditor()->lineEdit()->setText(QStringLiteral("01.01.2024"));
        dialog.accept();
        QCOMPARE(dialog.problem(), QStringLiteral("Начало периода сравнения позже его конца."));
        // The leap day of 2024 is a valid end. The same dialog is accepted after two refusals, so
        // an earlier problem must not block it.
        dialog.endEditor()->lineEdit()->setText(QStringLiteral("29.02.2024"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(kv::olap::ComparisonOption(dialog.value()), std::string("01.02.2024-29.02.2024"));
    }

    void anUnattendedRunTakesItsArgument_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        // A status of -1 means that no quit is expected and the mode is checked. For 2 the run
        // must ask to quit with that code, and the mode column is not compared.
        QTest::newRow("a year before") << "--compare=year" << int(kv::CompareMode::YearBefore) << -1;
        QTest::newRow("a period given") << "--compare=01.01.2023-31.12.2023" << int(kv::CompareMode::Given) << -1;
        QTest::newRow("a word that names none") << "--compare=lastyear" << int(kv::CompareMode::None) << 2;
    }
    void anUnattendedRunTakesItsArgument() {
        QFETCH(QString, argument);
        QFETCH(int, mode);
        QFETCH(int, status);
        ProgramFolder folder;
        // The settings name another comparison than the arguments do, so a passing row shows that
        // the argument wins over the remembered choice.
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nСравнитьС=предыдущий\n"));
        MessageRecorder boxes;
        // Both recorders must exist before the form is made: the status is checked right after its
        // constructor, with no event loop run in between.
        QuitRecorder quit;
        kv::app::TFormMain form({argument}, folder.path());
        if (status >= 0) {
            QCOMPARE(quit.status, status);
            // said in the log: an unattended run waits on no box of the program's own
            QVERIFY(boxes.messages.empty());
            QVERIFY(form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText().contains(
                QStringLiteral("Неверный аргумент --compare=lastyear")));
        } else {
            QCOMPARE(int(form.comparison().mode), mode);
        }
    }

    // The limits of the ABC classes come from Kalvera.ini; a pair that does not fit is said in the log.
    void abcLimitsFromTheSettings() {
        ProgramFolder folder;
        // The second limit has a decimal comma, as the program's settings are written; it must be
        // read as 92.5 and not cut to 92.
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nГраницаКлассаA=70\nГраницаКлассаB=92,5\n"));
        MessageRecorder boxes;
        kv::app::TFormMain form({}, folder.path());
        QCOMPARE(form.pivotGrid()->engine().GetAbcLimits(), (kv::olap::AbcLimits{70, 92.5}));
        ProgramFolder bad;
        // The limit of A lies above that of B, which leaves no room for class B. The engine must
        // then hold 80 and 95, and the log must name the limits.
        bad.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nГраницаКлассаA=95\nГраницаКлассаB=80\n"));
        kv::app::TFormMain other({}, bad.path());
        QCOMPARE(other.pivotGrid()->engine().GetAbcLimits(), (kv::olap::AbcLimits{80, 95}));
        QVERIFY(other.findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText().contains(QStringLiteral("Границы классов ABC")));
    }
};

// The application object comes first, since widgets need one. Each test object has its own block
// and is gone before the next starts and before the application ends. The results are combined by
// OR, so a failure in either class makes the exit code nonzero and the second class runs even if
// the first has failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        AnalysisTest analysis;
        status |= QTest::qExec(&analysis, argc, argv);
    }
    {
        CompareChoiceTest compare;
        status |= QTest::qExec(&compare, argc, argv);
    }
    return status;
}

#include "analysis_test.moc"
