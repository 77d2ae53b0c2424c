// What an analyst asks of the pivot engine: values shown as shares, differences and running totals, the
// comparison period's parts, the first or last N groups, the ABC classes and the look of the cells; every
// case against sums worked out here record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "olap/pivot.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::olap {
namespace {

// Indexed by month number minus one. The names are UTF-8 here and go through W before they are
// compared with a text of the table or of the engine.
const char* const kMonths[12] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                 "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};

using Path = std::vector<std::string>;

// Holds the table, the engine built over it and the pivot fields by name. A test calls fillRows,
// then layout, sets what it examines on the engine and reads Result(); the expected numbers come
// from the helpers below, which read the records of md and not the engine's sums. GoogleTest makes
// a new fixture for each test, but the cases looped over inside one test share the engine, so
// whatever one case sets stays for the next unless it is put back.
struct Analysis : ::testing::Test {
    TMemData md;
    int fDD, fD2, fG, fK, fSR1, fSR2, fPER;
    // Declared after md, so it is destroyed before the table it was built over.
    std::unique_ptr<PivotEngine> engine;
    // Pivot field name to the index AddField gave it; layout and the tests address the engine's
    // fields through this map.
    std::map<std::string, int> pf;

    // The table's columns are added before the engine is built over them; the table itself is
    // opened later, by fillRows.
    void SetUp() override {
        fDD = md.AddField("DD", FieldType::Date);
        fD2 = md.AddField("D2", FieldType::String, 4);
        fG = md.AddField("G", FieldType::String, 10);
        fK = md.AddField("K", FieldType::String, 20);
        fSR1 = md.AddField("SR1", FieldType::Float);
        fSR2 = md.AddField("SR2", FieldType::Float);
        fPER = md.AddField("PER", FieldType::String, 10);
        engine = std::make_unique<PivotEngine>(md);
        // The setup callback changes the field before it is moved into the engine, so grouping,
        // summary and the like are in place when the field is added.
        auto add = [&](const char* name, int dataField, auto&& setup) {
            PivotField f;
            f.name = name;
            f.caption = W(name);
            f.dataField = dataField;
            setup(f);
            pf[name] = engine->AddField(std::move(f));
        };
        auto none = [](PivotField&) {};
        add("G", fG, none);
        add("K", fK, none);
        // Year and Month group the same date column, so one record yields both values. Quarter
        // below reads a text column of its own and is declared a quarter, which lets a difference
        // step from one quarter to the one before.
        add("Year", fDD, [](PivotField& f) { f.dateGroup = DateGroup::Year; });
        add("Month", fDD, [](PivotField& f) { f.dateGroup = DateGroup::Month; });
        add("Quarter", fD2, [](PivotField& f) { f.calendar = Calendar::Quarter; });
        add("SR1", fSR1, none);
        add("SR2", fSR2, none);
        // Counts records instead of adding a column, which is why measure() gives 1 for each
        // record.
        add("CNT", kRecIdField, [](PivotField& f) { f.summary = Summary::Count; });
        // SR1 less SR2; measure() does the same subtraction record by record.
        add("Profit", fSR1, [&](PivotField& f) { f.minusField = fSR2; });
        add("PER", fPER, none);
        // Two classings of the same counterparties: AbcK by SR1 alone (-1 for no subtracted
        // column), AbcKP by SR1 less SR2.
        add("AbcK", fK, [&](PivotField& f) { f.abc = {fSR1, -1}; });
        add("AbcKP", fK, [&](PivotField& f) { f.abc = {fSR1, fSR2}; });
        // Must be the same text fillRows writes to PER, since comparison() and the engine both
        // tell the periods apart by it.
        engine->SetComparisonMark(fPER, W("Сравнение"));
    }

    struct Row {
        int year, month;
        std::string g, k;  // UTF-8
        double sr1, sr2;
        bool comparison = false;
    };

    // Replaces the whole contents of the table, so it can be called again on a filled one. The
    // table is opened before its records are counted or deleted.
    void fillRows(const std::vector<Row>& rows) {
        md.DisableControls();
        md.Open();
        if (md.RecordCount() > 0) md.DeleteAll();
        for (const Row& row : rows) {
            md.Append();
            // The day depends on the month alone and stays within 1 to 27, so the date exists in
            // February too and the result of EncodeDate can be dereferenced. January gives 1 + 7 =
            // 8, April 1 + 28 % 27 = 2.
            md.SetField(fDD, Value::DateTime(*EncodeDate(row.year, row.month, 1 + (row.month * 7) % 27)));
            // Months 1 to 3 give 1, 4 to 6 give 2, and so on: December is 11 / 3 + 1 = 4. The
            // number is one digit at the end of the text, and previous() reads it from there.
            md.SetField(fD2, Value::Text(W("Кв") + std::to_string((row.month - 1) / 3 + 1)));
            md.SetField(fG, Value::Text(W(row.g)));
            md.SetField(fK, Value::Text(W(row.k)));
            md.SetField(fSR1, Value::Float(row.sr1));
            md.SetField(fSR2, Value::Float(row.sr2));
            md.SetField(fPER, Value::Text(W(row.comparison ? "Сравнение" : "Текущий")));
            md.Post();
        }
        md.EnableControls();
    }

    // Two years of a small company, some months without records, some groups that net to nothing; with a
    // comparison, the records of 2023 are the comparison period's.
    std::vector<Row> company(size_t count, unsigned seed, bool comparison) {
        // The standard fixes the sequence of mt19937 for a given seed, so a failing case fails
        // again with the same records.
        std::mt19937 rng(seed);
        const char* groups[] = {"Опт", "Розница", "Ёлки", "Сеть"};
        std::vector<Row> rows;
        for (size_t i = 0; i < count; ++i) {
            Row r;
            r.year = 2023 + static_cast<int>(rng() % 2);
            r.month = 1 + static_cast<int>(rng() % 12);
            // Leaves a hole in the calendar: June 2024 has no month before it on a Year and Month
            // axis, and its difference must be empty instead of reaching back to April.
            if (r.year == 2024 && r.month == 5) r.month = 6;  // no May 2024
            const int g = static_cast<int>(rng() % 4);
            r.g = groups[g];
            // Each group has numbers of its own: 0 to 5, 10 to 15, 20 to 25 and 30 to 35. A
            // counterparty thus belongs to one group only, and a group and counterparty pair taken
            // across groups has no records.
            r.k = std::string("Клиент ") + std::to_string(g * 10 + static_cast<int>(rng() % 6));
            // From 0 to 1999.99, and from -1000 to 999.99 in the fourth group, so that sums below
            // zero can occur too.
            r.sr1 = static_cast<double>(rng() % 200000) / 100 - (g == 3 ? 1000 : 0);
            r.sr2 = static_cast<double>(rng() % 150000) / 100;
            r.comparison = comparison && r.year == 2023;
            rows.push_back(r);
        }
        // a counterparty whose revenue nets to nothing: its shares have no base
        rows.push_back({2024, 3, "Опт", "Клиент 99", 500, 100, false});
        // 500 and -500 are exact in a double, so the two cancel to exactly 0 and the tests for a
        // zero base hold. The pair still counts as two records with 200 of SR2, hence a profit of
        // -200.
        rows.push_back({2024, 3, "Опт", "Клиент 99", -500, 100, false});
        return rows;
    }

    // The text a record shows for a pivot field, worked out here.
    std::string text(const std::string& name, size_t r) const {
        const double day = md.Number(fDD, r);
        if (name == "Year") return std::to_string(DecodeDate(day).year);
        if (name == "Month") return W(kMonths[DecodeDate(day).month - 1]);
        // Any name not listed reads PER, so only the fields named here may be put on the axes of a
        // case whose sums are worked out with tuple().
        const int f = name == "G" ? fG : name == "K" ? fK : name == "Quarter" ? fD2 : fPER;
        return md.TextOf(f, md.TextId(f, r));
    }
    // Reads the period from the stored record and not from the Row it came from, so it works for
    // whatever fillRows wrote last.
    bool comparison(size_t r) const { return text("PER", r) == W("Сравнение"); }
    double measure(const std::string& name, size_t r) const {
        if (name == "SR1") return md.Number(fSR1, r);
        if (name == "SR2") return md.Number(fSR2, r);
        if (name == "Profit") return md.Number(fSR1, r) - md.Number(fSR2, r);
        return 1;  // CNT
    }

    // Places the named fields on the axes, the outermost first; the order of the lists is the
    // order of the levels in path() and tuple(). Only the places change: a display kind, a first-N
    // limit or a filter set earlier stays.
    void layout(const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                const std::vector<std::string>& data) {
        engine->BeginUpdate();
        // Every field leaves its axis first, so nothing of the previous layout remains and each -1
        // below appends to an area that holds only this layout's fields.
        for (auto& [name, index] : pf) engine->MoveField(index, Area::Filter, -1);
        for (const auto& n : rows) engine->MoveField(pf.at(n), Area::Row, -1);
        for (const auto& n : cols) engine->MoveField(pf.at(n), Area::Column, -1);
        for (const auto& n : data) engine->MoveField(pf.at(n), Area::Data, -1);
        engine->EndUpdate();
    }

    // Climbs from a node to the root and puts each text in front, so the outermost value comes
    // first: a counterparty under "Опт" gives {"Опт", "Клиент 1"}. Node 0 is the root, the total
    // of the axis, and gives an empty path.
    static Path path(const PivotResult& r, Axis axis, int node) {
        Path out;
        for (; node > 0; node = r.Node(axis, node).parent) out.insert(out.begin(), r.NodeText(axis, node));
        return out;
    }
    // The values of one record in the same form as path(), with every level filled, so that
    // prefix() can tell whether the record falls under a node.
    Path tuple(const std::vector<std::string>& names, size_t r) const {
        Path out;
        for (const auto& n : names) out.push_back(text(n, r));
        return out;
    }
    // An empty path is a prefix of every other, which is how totals take in all records. The sizes
    // are compared first, since std::equal would otherwise read past the end of a shorter tuple.
    static bool prefix(const Path& p, const Path& of) { return p.size() <= of.size() && std::equal(p.begin(), p.end(), of.begin()); }

    // The sum of a measure over the records of one period under a row path and a column path; nullopt when
    // no record of that period falls there.
    std::optional<double> sum(const std::string& measureName, const std::vector<std::string>& rows,
                              const std::vector<std::string>& cols, const Path& rowPath, const Path& colPath,
                              bool ofComparison = false) const {
        // Stays empty until a record matches, which keeps "no records here" apart from records
        // that add up to 0: the first cell is blank, the second has a value.
        std::optional<double> s;
        for (size_t r = 0; r < md.RecordCount(); ++r) {
            if (comparison(r) != ofComparison) continue;
            if (!prefix(rowPath, tuple(rows, r)) || !prefix(colPath, tuple(cols, r))) continue;
            s = s.value_or(0) + measure(measureName, r);
        }
        return s;
    }
    // Whether any record (of either period) has a path.
    bool exists(const std::vector<std::string>& names, const Path& p, bool rowsAxis, const std::vector<std::string>& rows,
                const std::vector<std::string>& cols) const {
        (void)rowsAxis, (void)rows, (void)cols;
        // Looks along one axis only. A previous item can therefore exist although the cell it
        // makes with the current row or column has no records; a difference then takes 0 for it.
        for (size_t r = 0; r < md.RecordCount(); ++r)
            if (prefix(p, tuple(names, r))) return true;
        return false;
    }
    // The values of a level under a parent path, in display order (ascending, Russian order; months and
    // years by number).
    std::vector<std::string> siblings(const std::vector<std::string>& names, const Path& parent) const {
        // The set only removes duplicates; its order is that of the bytes and is replaced by the
        // sort below.
        std::set<std::string> seen;
        for (size_t r = 0; r < md.RecordCount(); ++r) {
            const Path t = tuple(names, r);
            // The length is tested before the element at the parent's depth is read. With an empty
            // parent this collects the outermost level.
            if (prefix(parent, t) && t.size() > parent.size()) seen.insert(t[parent.size()]);
        }
        std::vector<std::string> out(seen.begin(), seen.end());
        const std::string& name = names[parent.size()];
        // By text, "Август" would come before "Январь", and a running total over months would add
        // them in the wrong order, so months and years are compared as numbers.
        std::sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
            if (name == "Month") return monthNumber(a) < monthNumber(b);
            if (name == "Year") return std::stoi(a) < std::stoi(b);
            return CompareRussian(a, b) < 0;
        });
        return out;
    }
    // Takes a text already converted with W and gives 1 to 12, or -1 for any other text.
    static int monthNumber(const std::string& text) {
        for (int m = 0; m < 12; ++m)
            if (text == W(kMonths[m])) return m + 1;
        return -1;
    }

    // The path of the previous item of the field at `level` of an axis of `names`, independently of the
    // engine: a calendar field by the calendar (across the years of a year field above it), any other
    // field by the previous value in display order; nullopt when there is none.
    std::optional<Path> previous(const std::vector<std::string>& names, const Path& p, size_t level) const {
        const std::string& name = names[level];
        Path out = p;
        if (name == "Month" || name == "Quarter" || name == "Year") {
            // The number of levels stands for "no year above this field"; the loop looks only at
            // levels outside the given one, as a year nested inside a month cannot carry it over.
            size_t yearLevel = names.size();
            for (size_t k = 0; k < level; ++k)
                if (names[k] == "Year") yearLevel = k;
            if (name == "Year") {
                out[level] = std::to_string(std::stoi(p[level]) - 1);
            } else {
                const int per = name == "Month" ? 12 : 4;
                // A month's number comes from its name, a quarter's from the last character of its
                // text.
                int number = name == "Month" ? monthNumber(p[level]) : p[level].back() - '0';
                if (number > 1) {
                    --number;
                } else if (yearLevel < names.size()) {
                    // The first item of a year is preceded by the last of the year before: January
                    // 2024 gives December 2023, "Кв1" of 2024 gives "Кв4" of 2023. Both levels of
                    // the path change together.
                    number = per;
                    out[yearLevel] = std::to_string(std::stoi(p[yearLevel]) - 1);
                } else {
                    // Without a year above, January stands for the Januaries of all years
                    // together, so no December comes before it.
                    return std::nullopt;
                }
                out[level] = name == "Month" ? W(kMonths[number - 1]) : W("Кв") + std::to_string(number);
            }
        } else {
            // Only values under the same parent are looked at, so the first counterparty of a
            // group has no previous one in the group above.
            const auto list = siblings(names, Path(p.begin(), p.begin() + static_cast<long>(level)));
            auto at = std::find(list.begin(), list.end(), p[level]);
            // The first value has nothing before it, and a value not found has no place in the
            // list; either way at - 1 must not be read.
            if (at == list.begin() || at == list.end()) return std::nullopt;
            out[level] = *(at - 1);
        }
        // The levels below the changed one are kept, and the whole path must have records. With G
        // as the base, "Розница" / "Клиент 10" leads to a "Клиент 10" in another group, which does
        // not exist, so that cell has no base. A calendar gap ends the same way.
        if (!exists(names, out, true, {}, {})) return std::nullopt;
        return out;
    }
};

// What a cell should show, worked out from the records.
struct Expect {
    // An empty cell is the default: a branch that finds no base leaves this untouched, and the
    // engine must then show nothing.
    bool shown = false;
    double value = 0;
};

// For each layout and display kind, compares every cell of the grid with its expected value,
// totals included, in three ways: whether it is shown, its number and its text.
TEST_F(Analysis, ShowValuesAsMatchesSumsOfTheRecords) {
    // No record belongs to the comparison period, so sum() with its default period covers all 602
    // records.
    fillRows(company(600, 11, false));
    struct Case {
        std::vector<std::string> rows, cols;
        std::string data;
        ShowAs kind;
        std::string base;  // the base field of a difference or running total
    } cases[] = {
        {{"G", "K"}, {"Year"}, "SR1", ShowAs::PercentOfGrandTotal, ""},
        {{"G", "K"}, {"Year"}, "SR1", ShowAs::PercentOfRowTotal, ""},
        {{"G", "K"}, {"Year", "Month"}, "SR1", ShowAs::PercentOfColumnTotal, ""},
        {{"G", "K"}, {"Year"}, "Profit", ShowAs::PercentOfParentRow, ""},
        {{"G"}, {"Year", "Quarter"}, "CNT", ShowAs::PercentOfParentColumn, ""},
        {{"Year", "Month"}, {"G"}, "SR1", ShowAs::Difference, "Month"},           // across the years
        {{"Month"}, {"G"}, "SR1", ShowAs::Difference, "Month"},                   // January has none
        {{"G"}, {"Year", "Quarter"}, "SR2", ShowAs::PercentDifference, "Quarter"},
        {{"G", "K"}, {"Year"}, "SR1", ShowAs::Difference, "Year"},
        {{"G", "K"}, {}, "SR1", ShowAs::Difference, "K"},                          // in display order
        {{"G", "K"}, {"Year"}, "SR1", ShowAs::PercentDifference, "G"},             // deeper groups follow
        {{"Year", "Month"}, {"G"}, "SR1", ShowAs::RunningTotal, "Month"},          // within each year
        {{"G"}, {"Month"}, "Profit", ShowAs::RunningTotal, "Month"},
        {{"G", "K"}, {"Year"}, "CNT", ShowAs::RunningTotal, "G"},
        {{"G"}, {"Year"}, "SR1", ShowAs::Difference, "K"},                         // the base on no axis
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data + " as " + U(ShowAsText(c.kind)) + " along " + c.base + " rows " + std::to_string(c.rows.size()));
        layout(c.rows, c.cols, {c.data});
        engine->SetShowAs(pf.at(c.data), c.kind, c.base.empty() ? -1 : pf.at(c.base));
        const PivotResult& r = engine->Result();
        ASSERT_EQ(r.DataFields().size(), 1u);
        // 0 when the base field is on the rows, 1 on the columns, -1 when it is on neither or the
        // kind needs none. baseLevel means something only for the first two.
        int baseAxis = -1;
        size_t baseLevel = 0;
        for (size_t k = 0; k < c.rows.size(); ++k)
            if (c.rows[k] == c.base) baseAxis = 0, baseLevel = k;
        for (size_t k = 0; k < c.cols.size(); ++k)
            if (c.cols[k] == c.base) baseAxis = 1, baseLevel = k;
        size_t shownCells = 0;
        // Both loops start at node 0, so the grand total and the totals of each row and column are
        // checked like any other cell.
        for (int rn = 0; rn < r.NodeCount(Axis::Rows); ++rn)
            for (int cn = 0; cn < r.NodeCount(Axis::Columns); ++cn) {
                const Path rp = path(r, Axis::Rows, rn), cp = path(r, Axis::Columns, cn);
                auto S = [&](const Path& a, const Path& b) { return sum(c.data, c.rows, c.cols, a, b); };
                const std::optional<double> own = S(rp, cp);
                Expect e;
                // A cell without records of its own stays empty whatever the kind. A month without
                // sales shows no running total, and no difference either, even if the month before
                // had sales.
                if (own) {
                    // A missing base and a base of 0 both leave the cell empty; nothing is divided
                    // by zero.
                    auto share = [&](std::optional<double> base) {
                        if (base && *base != 0) e = {true, *own / *base};
                    };
                    // The top total has no parent and is its own base here, so it shows 100%
                    // unless it is 0. The same holds for colUp.
                    const Path rowUp = rp.empty() ? rp : Path(rp.begin(), rp.end() - 1);
                    const Path colUp = cp.empty() ? cp : Path(cp.begin(), cp.end() - 1);
                    const Path& along = baseAxis == 0 ? rp : cp;
                    const auto& names = baseAxis == 0 ? c.rows : c.cols;
                    // Takes the sum at another place along the base axis while the other axis
                    // stays at the current cell.
                    auto with = [&](const Path& p) { return baseAxis == 0 ? S(p, cp) : S(rp, p); };
                    switch (c.kind) {
                        case ShowAs::Value: e = {true, *own}; break;
                        case ShowAs::PercentOfGrandTotal: share(S({}, {})); break;
                        // The base is the same row over all columns; for the column total below it
                        // is the same column over all rows.
                        case ShowAs::PercentOfRowTotal: share(S(rp, {})); break;
                        case ShowAs::PercentOfColumnTotal: share(S({}, cp)); break;
                        case ShowAs::PercentOfParentRow: share(S(rowUp, cp)); break;
                        case ShowAs::PercentOfParentColumn: share(S(rp, colUp)); break;
                        case ShowAs::Difference:
                        case ShowAs::PercentDifference: {
                            // A node above the base level, the total for one, covers many items of
                            // the base field, so there is no single item before it.
                            if (baseAxis < 0 || along.size() <= baseLevel) break;
                            const auto before = previous(names, along, baseLevel);
                            if (!before) break;
                            const std::optional<double> base = with(*before);
                            // The previous item is on the axis but may have no records in this
                            // cell. A plain difference counts it as 0 and shows the cell's own
                            // value; a percentage has no base then and stays empty. Dividing by
                            // the absolute value keeps the sign of the change: from -100 to -50 is
                            // +50%.
                            if (c.kind == ShowAs::Difference) e = {true, *own - base.value_or(0)};
                            else if (base && *base != 0) e = {true, (*own - *base) / std::abs(*base)};
                            break;
                        }
                        case ShowAs::RunningTotal: {
                            if (baseAxis < 0) break;
                            // Above the base level the sum already covers every item, so the
                            // running total there is the plain value.
                            if (along.size() <= baseLevel) {
                                e = {true, *own};
                                break;
                            }
                            double running = 0;
                            // Adds from the first item under the same parent up to the current
                            // one, so the sum starts afresh in each year. With 10 in January,
                            // nothing in February and 5 in March, March shows 15: the empty month
                            // adds 0.
                            for (const std::string& v : siblings(names, Path(along.begin(), along.begin() + static_cast<long>(baseLevel)))) {
                                Path p = along;
                                p[baseLevel] = v;
                                running += with(p).value_or(0);
                                if (v == along[baseLevel]) break;
                            }
                            e = {true, running};
                            break;
                        }
                    }
                }
                double got = 0;
                // Returns whether the cell has anything to show and puts the number into got,
                // which is compared only when the cell is shown.
                const bool shown = r.Shown(0, rn, cn, got);
                ASSERT_EQ(shown, e.shown) << "cell " << U(r.NodeText(Axis::Rows, rn)) << " / " << U(r.NodeText(Axis::Columns, cn));
                if (!shown) {
                    EXPECT_EQ(r.BaseText(0, rn, cn), "");
                    continue;
                }
                ++shownCells;
                // The tolerance grows with the value, because the engine and sum() may add the
                // doubles in a different order; below 1 it stays at 1e-6.
                EXPECT_NEAR(got, e.value, 1e-6 * std::max(1.0, std::abs(e.value)));
                const std::string text = r.BaseText(0, rn, cn);
                if (ShowAsPercent(c.kind)) {
                    // The value is a fraction and only the text is in percent: 0.1234 reads
                    // "12,34%".
                    EXPECT_EQ(text, FormatFixed(e.value * 100, 2, ',') + "%");
                    EXPECT_EQ(r.Pattern(0), "0.00%");
                } else {
                    EXPECT_EQ(text, FormatFixed(e.value, c.data == "CNT" ? 0 : 2, ','));
                }
            }
        // Guards against a case that passes because every cell is empty on both sides. Only the
        // case whose base field is on no axis may be blank throughout.
        if (baseAxis >= 0 || c.base.empty()) {
            EXPECT_GT(shownCells, 3u);
        }
        // The next case may show another measure, and this one must not keep its display kind.
        engine->SetShowAs(pf.at(c.data), ShowAs::Value);
    }
}

// Records that add up to 0 and items with nothing before them both give a blank cell, each for its
// own reason.
TEST_F(Analysis, NoBaseMeansAnEmptyCell) {
    fillRows(company(200, 3, false));
    layout({"G", "K"}, {}, {"SR1"});
    engine->SetShowAs(pf.at("SR1"), ShowAs::PercentOfRowTotal);
    const PivotResult& r = engine->Result();
    int netZero = -1;
    for (int n = 0; n < r.NodeCount(Axis::Rows); ++n)
        if (r.NodeText(Axis::Rows, n) == W("Клиент 99")) netZero = n;
    // Node 0 is the total, so a counterparty that was found has a greater number, and -1 fails
    // here too.
    ASSERT_GT(netZero, 0);
    double v = 0;
    // The cell does have records, so the blank checked next comes from the zero base and not from
    // missing data.
    EXPECT_TRUE(r.HasRecords(netZero, 0));
    EXPECT_FALSE(r.Shown(0, netZero, 0, v));  // a row total of 0: no share, not 0 nor an error
    EXPECT_EQ(r.CellText(netZero, 0, 0), "");
    // the first item of a difference has nothing before it
    engine->SetShowAs(pf.at("SR1"), ShowAs::Difference, pf.at("G"));
    // The result is asked for again after the display kind has changed, before any cell is read.
    const PivotResult& d = engine->Result();
    // Children come in display order, so this is the first group, the one with no group before it.
    const int first = d.Children(Axis::Rows, 0)[0];
    EXPECT_FALSE(d.Shown(0, first, 0, v));
    EXPECT_FALSE(d.Shown(0, 0, 0, v));  // nor has the grand total
}

// Each measure can bring columns of its own for the comparison period. Every part is checked in
// every cell, then the plain total with and without the period on an axis.
TEST_F(Analysis, ComparisonPartsBesideTheCurrentPeriod) {
    fillRows(company(500, 5, true));
    const uint8_t all = kCompareValue | kCompareChange | kCompareChangePercent;
    engine->SetCompareParts(pf.at("SR1"), all);
    // SR1 has its main column and three parts, CNT its main column and one, which makes the six
    // data fields expected below, in the order in which the measures were placed.
    engine->SetCompareParts(pf.at("CNT"), kCompareChange);
    struct Case {
        std::vector<std::string> rows, cols;
    } cases[] = {{{"G", "K"}, {}}, {{"G"}, {"Month"}}, {{}, {"Quarter"}}};
    for (const Case& c : cases) {
        layout(c.rows, c.cols, {"SR1", "CNT"});
        const PivotResult& r = engine->Result();
        ASSERT_TRUE(r.Comparing());
        ASSERT_EQ(r.DataFields().size(), 6u);
        const DataPart parts[] = {DataPart::Main, DataPart::Comparison, DataPart::Change, DataPart::ChangePercent,
                                  DataPart::Main, DataPart::Change};
        for (int p = 0; p < 6; ++p) EXPECT_EQ(r.Part(p), parts[p]);
        EXPECT_EQ(U(r.DataCaption(1)), "SR1, сравнение");
        EXPECT_EQ(U(r.DataCaption(3)), "SR1, изменение %");
        for (int rn = 0; rn < r.NodeCount(Axis::Rows); ++rn)
            for (int cn = 0; cn < r.NodeCount(Axis::Columns); ++cn) {
                const Path rp = path(r, Axis::Rows, rn), cp = path(r, Axis::Columns, cn);
                for (int p = 0; p < 6; ++p) {
                    const std::string m = p < 4 ? "SR1" : "CNT";
                    // The two periods are summed apart over the same paths, so a cell may have
                    // records in one, in both or in neither.
                    const auto cur = sum(m, c.rows, c.cols, rp, cp, false), cmp = sum(m, c.rows, c.cols, rp, cp, true);
                    Expect e;
                    switch (parts[p]) {
                        case DataPart::Main:
                            if (cur) e = {true, *cur};
                            break;
                        case DataPart::Comparison:
                            if (cmp) e = {true, *cmp};
                            break;
                        case DataPart::Change:
                            // One period is enough; the missing one counts as 0. With nothing now
                            // and 80 in the comparison the change is -80.
                            if (cur || cmp) e = {true, cur.value_or(0) - cmp.value_or(0)};
                            break;
                        case DataPart::ChangePercent:
                            // Needs a comparison sum other than 0 but no current records: nothing
                            // now against 80 gives (0 - 80) / 80, that is -100%. An item new in
                            // the current period has a change but no percentage.
                            if (cmp && *cmp != 0) e = {true, (cur.value_or(0) - *cmp) / std::abs(*cmp)};
                            break;
                    }
                    double got = 0;
                    ASSERT_EQ(r.Shown(p, rn, cn, got), e.shown) << p << " " << rn << "," << cn;
                    if (e.shown) {
                        EXPECT_NEAR(got, e.value, 1e-6 * std::max(1.0, std::abs(e.value)));
                    }
                }
            }
    }
    // a record of the comparison is not the current period's: the plain sums and shares leave it out
    layout({"G"}, {}, {"SR1"});
    // Empty paths take in every record of the current period, those of 2024.
    const auto total = sum("SR1", {}, {}, {}, {});
    EXPECT_NEAR(engine->Result().Value(0, 0, 0), *total, 1e-6);
    // with "Период" on an axis the user splits the periods: every record counts where it falls
    layout({"PER"}, {}, {"SR1"});
    // The comparison stops although its parts are still set on both measures, and the records of
    // 2023 then count in the total like the others.
    const PivotResult& split = engine->Result();
    EXPECT_FALSE(split.Comparing());
    EXPECT_NEAR(split.Value(0, 0, 0), *total + *sum("SR1", {}, {}, {}, {}, true), 1e-6);
}

TEST_F(Analysis, ComparisonPeriodWithoutDataLeavesItsPartsEmpty) {
    fillRows(company(200, 9, false));  // every record the current period's
    engine->SetCompareParts(pf.at("SR1"), kCompareValue | kCompareChange | kCompareChangePercent);
    layout({"G"}, {}, {"SR1"});
    const PivotResult& r = engine->Result();
    // The parts are asked for, yet with no record marked as the comparison's the engine does not
    // compare. The four columns remain, and only the main one has texts.
    EXPECT_FALSE(r.Comparing());
    ASSERT_EQ(r.DataFields().size(), 4u);
    for (int rn = 0; rn < r.NodeCount(Axis::Rows); ++rn) {
        EXPECT_NE(r.BaseText(0, rn, 0), "");
        for (int p = 1; p < 4; ++p) EXPECT_EQ(r.BaseText(p, rn, 0), "") << p;
    }
}

// The first or last N of each group against the ranking worked out here.
TEST_F(Analysis, FirstAndLastNWithinEachGroup) {
    auto rows = company(700, 21, false);
    // ties at the boundary: "Клиент 30" and "Клиент 31" of "Сеть" bring the same revenue
    for (Row& r : rows)
        if (r.g == "Сеть" && (r.k == "Клиент 30" || r.k == "Клиент 31")) r.sr1 = 0;
    // The earlier revenue of these two was set to 0, so both total exactly 100000 and tie without
    // any rounding.
    rows.push_back({2024, 1, "Сеть", "Клиент 30", 100000, 0, false});
    rows.push_back({2024, 1, "Сеть", "Клиент 31", 100000, 0, false});
    fillRows(rows);
    struct Case {
        std::vector<std::string> rows, cols;
        std::string field, by;
        int n;
        bool bottom, others;
    } cases[] = {
        {{"G", "K"}, {}, "K", "SR1", 1, false, false},
        {{"G", "K"}, {"Year"}, "K", "SR1", 2, false, true},
        {{"G", "K"}, {}, "K", "Profit", 2, true, true},
        {{"G", "K"}, {}, "G", "CNT", 2, false, true},
        {{"K"}, {"G"}, "K", "SR1", 5, false, true},
        {{"Year"}, {"G", "K"}, "K", "SR2", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + " first " + std::to_string(c.n) + " by " + c.by);
        layout(c.rows, c.cols, {"SR1"});
        // The limit, the end to keep, the ranking measure and whether the rest is gathered. The
        // ranking field need not be the one displayed: the grid shows SR1 throughout.
        engine->SetTopN(pf.at(c.field), TopN{c.n, c.bottom, pf.at(c.by), c.others});
        const PivotResult& r = engine->Result();
        const bool onRows = std::find(c.rows.begin(), c.rows.end(), c.field) != c.rows.end();
        const Axis axis = onRows ? Axis::Rows : Axis::Columns;
        const auto& names = onRows ? c.rows : c.cols;
        const size_t level = static_cast<size_t>(std::find(names.begin(), names.end(), c.field) - names.begin());
        size_t parents = 0;
        for (int n = 0; n < r.NodeCount(axis); ++n) {
            // Levels count from 0 and the root is at -1. For a field on the outermost level only
            // the root passes; for K under G, each group does and is ranked by itself.
            if (r.Node(axis, n).level != static_cast<int>(level) - 1) continue;
            ++parents;
            const Path parent = path(r, axis, n);
            // every value of the group ranked by its total of the ranking field's current records
            std::vector<std::pair<std::string, double>> ranked;
            // Ranks by the total over the whole other axis: with G on the columns, a counterparty
            // is kept or dropped for all of them at once.
            for (const std::string& v : siblings(names, parent)) {
                Path p = parent;
                p.push_back(v);
                double total = 0;
                for (size_t rec = 0; rec < md.RecordCount(); ++rec)
                    if (prefix(p, tuple(names, rec))) total += measure(c.by, rec);
                ranked.emplace_back(v, total);
            }
            // A stable sort leaves equal totals in display order, the order siblings() gave them
            // in.
            std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
                return c.bottom ? a.second < b.second : a.second > b.second;
            });
            // The loop after this line extends the limit over ties: with totals 9, 7, 7, 3 and a
            // limit of 2 it keeps three. It reads the last kept element, so at least one must be
            // kept; that holds as each n is 1 or more and each parent has a value under it.
            size_t keep = std::min<size_t>(ranked.size(), static_cast<size_t>(c.n));
            while (keep < ranked.size() && ranked[keep].second == ranked[keep - 1].second) ++keep;
            std::vector<std::string> want;
            for (size_t i = 0; i < keep; ++i) want.push_back(ranked[i].first);
            // The row for the rest appears only when something was left out; ties may have used up
            // the whole group.
            if (c.others && keep < ranked.size()) want.push_back(W("Прочие"));
            std::vector<std::string> got;
            for (int child : r.Children(axis, n)) got.push_back(r.NodeText(axis, child));
            ASSERT_EQ(got, want) << U(parent.empty() ? "" : parent.back());
            // the group's total stays whole; "Прочие" holds the rest
            auto total = [&](const Path& p) {
                double s = 0;
                for (size_t rec = 0; rec < md.RecordCount(); ++rec)
                    if (prefix(p, tuple(names, rec))) s += md.Number(fSR1, rec);
                return s;
            };
            // The node goes in the place of its own axis, and 0, the total, in the other.
            const double value = onRows ? r.Value(0, n, 0) : r.Value(0, 0, n);
            EXPECT_NEAR(value, total(parent), 1e-6);
            if (c.others && keep < ranked.size()) {
                double rest = 0;
                for (size_t i = keep; i < ranked.size(); ++i) {
                    Path p = parent;
                    p.push_back(ranked[i].first);
                    rest += total(p);
                }
                // The gathered row comes last, after the kept values, whatever its sum.
                const int others = r.Children(axis, n).back();
                // It has nothing beneath it even when the limit is on G and the counterparties of
                // the dropped groups would be a level below.
                EXPECT_EQ(r.Node(axis, others).childCount, 0);
                EXPECT_NEAR(onRows ? r.Value(0, others, 0) : r.Value(0, 0, others), rest, 1e-6);
                EXPECT_EQ(r.Records(onRows ? others : 0, onRows ? 0 : others).size() > 0, true);
            }
        }
        // Without a matching level the loop would check nothing and the case would pass unnoticed.
        EXPECT_GT(parents, 0u);
        // Lifts the limit, as the next case may rank another field and must start from all values.
        engine->SetTopN(pf.at(c.field), TopN{});
    }
    // the tie: asking for the first one of "Сеть" shows both equal counterparties
    layout({"G", "K"}, {}, {"SR1"});
    engine->SetTopN(pf.at("K"), TopN{1, false, pf.at("SR1"), false});
    const PivotResult& r = engine->Result();
    for (int n : r.Children(Axis::Rows, 0))
        if (r.NodeText(Axis::Rows, n) == W("Сеть")) {
            // A limit of one gives two rows, since the second equals the first, and they stand in
            // display order.
            ASSERT_EQ(r.Children(Axis::Rows, n).size(), 2u);
            EXPECT_EQ(r.NodeText(Axis::Rows, r.Children(Axis::Rows, n)[0]), W("Клиент 30"));
            EXPECT_EQ(r.NodeText(Axis::Rows, r.Children(Axis::Rows, n)[1]), W("Клиент 31"));
        }
}

// ABC classes at their limits: items of 50, 30, 10, 5, 3 and 2 % of the revenue; A while the items before
// make less than 80 %, B while less than 95 %.
TEST_F(Analysis, AbcClassesAtTheirLimits) {
    // The current revenue adds up to 100, so each figure is also its share in percent. The rows
    // are not in order of size, so the classes depend on the engine's own ranking.
    std::vector<Row> rows = {
        {2024, 1, "Опт", "Бета", 30, 40}, {2024, 2, "Опт", "Альфа", 50, 10}, {2024, 3, "Опт", "Гамма", 10, 1},
        {2024, 4, "Опт", "Дельта", 5, 1}, {2024, 5, "Опт", "Эпсилон", 2, 0}, {2024, 6, "Опт", "Дзета", 3, 0},
        {2024, 7, "Опт", "Минус", -7, 0}, {2024, 7, "Опт", "Минус", 7, 0},  // a total of 0: C
        {2023, 7, "Опт", "Старый", 1000, 0, true},                          // the comparison's: not counted
    };
    fillRows(rows);
    struct Case {
        std::string field;
        AbcLimits limits;
        std::map<std::string, std::string> classes;  // item -> class
    } cases[] = {
        {"AbcK", {80, 95}, {{"Альфа", "A"}, {"Бета", "A"}, {"Гамма", "B"}, {"Дельта", "B"}, {"Дзета", "C"}, {"Эпсилон", "C"}, {"Минус", "C"}, {"Старый", "C"}}},
        {"AbcK", {50, 90}, {{"Альфа", "A"}, {"Бета", "B"}, {"Гамма", "B"}, {"Дельта", "C"}, {"Дзета", "C"}, {"Эпсилон", "C"}}},
        {"AbcK", {50.5, 98}, {{"Альфа", "A"}, {"Бета", "A"}, {"Гамма", "B"}, {"Дельта", "B"}, {"Дзета", "B"}, {"Эпсилон", "C"}}},
        // profit: Альфа 40, Гамма 9, Дельта 4, Дзета 3, Эпсилон 2 of 58; Бета loses
        {"AbcKP", {80, 95}, {{"Альфа", "A"}, {"Гамма", "A"}, {"Дельта", "B"}, {"Дзета", "B"}, {"Эпсилон", "C"}, {"Бета", "C"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->SetAbcLimits(c.limits));
        // The class is the outer level and the item the inner one, so the parent of an item's node
        // is its class.
        layout({c.field, "K"}, {}, {"SR1"});
        const PivotResult& r = engine->Result();
        std::map<std::string, std::string> got;
        // Leaves out the root and the class rows at level 0; what remains are the counterparties.
        for (int n = 1; n < r.NodeCount(Axis::Rows); ++n)
            if (r.Node(Axis::Rows, n).level == 1)
                got[U(r.NodeText(Axis::Rows, n))] = U(r.NodeText(Axis::Rows, r.Node(Axis::Rows, n).parent));
        // An item's class depends on the share gathered before it. With limits 80 and 95: "Бета"
        // has 50 before it, A; "Гамма" exactly 80, no longer below the limit, B; "Дельта" 90, B;
        // "Дзета" exactly 95, C. By profit, "Гамма" has 40 of 58 before it, 69%, A; "Дельта" 49 of
        // 58, 84%, B; "Эпсилон" 56 of 58, 97%, C.
        for (const auto& [item, cls] : c.classes) EXPECT_EQ(got[item], cls) << c.field << " " << item << " " << c.limits.a;
        // usable as a filter like any field
        engine->SetHiddenTexts(pf.at(c.field), std::vector<std::string>{"B", "C"});
        // With B and C hidden, the total must be the SR1 of the A items alone: 80 for the first
        // limits, 50 for the second. For the classes by profit it is still revenue that is added,
        // 50 + 10 = 60.
        double a = 0;
        for (const auto& [item, cls] : c.classes)
            if (cls == "A") a += *sum("SR1", {"K"}, {}, {W(item)}, {});
        EXPECT_NEAR(engine->Result().Value(0, 0, 0), a, 1e-9);
        // The next case may use the same field with other limits and needs all its classes
        // visible.
        engine->ClearFilter(pf.at(c.field));
    }
    // Limits are refused when they are out of order, when the first is 0 and when the second is
    // above 100.
    EXPECT_FALSE(engine->SetAbcLimits({95, 80}));
    EXPECT_FALSE(engine->SetAbcLimits({0, 80}));
    EXPECT_FALSE(engine->SetAbcLimits({80, 101}));
}

TEST_F(Analysis, NegativeValuesWarnAndThresholdsFillTheFirstRuleTheyPass) {
    // Profits of -50, 200 and 900 and revenues of 100, 300 and 1000, which add up to 1400.
    fillRows({{2024, 1, "Опт", "А", 100, 150}, {2024, 1, "Опт", "Б", 300, 100}, {2024, 1, "Опт", "В", 1000, 100}});
    layout({"K"}, {}, {"Profit", "SR1"});
    engine->SetWarnNegative(pf.at("Profit"), true);
    // The first rule that holds decides: 100 is below both 200 and 500 and takes the colour of the
    // rule for 200, which stands earlier; 300 passes only the last rule.
    engine->SetThresholds(pf.at("SR1"), {{ThresholdOp::GreaterOrEqual, 1000, 0xCCFFCC}, {ThresholdOp::Less, 200, 0xFF99CC},
                                         {ThresholdOp::Less, 500, 0xFFFF99}});
    const PivotResult& r = engine->Result();
    const auto kids = r.Children(Axis::Rows, 0);
    // The children come in alphabetical order, the order of the expected looks below.
    ASSERT_EQ(kids.size(), 3u);
    struct Want {
        bool warning;
        bool filled;
        uint32_t fill;
    } want[] = {{true, true, 0xFF99CC}, {false, true, 0xFFFF99}, {false, true, 0xCCFFCC}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.Look(0, kids[i], 0, "").warning, want[i].warning) << i;
        const CellLook sr1 = r.Look(1, kids[i], 0, "");
        EXPECT_EQ(sr1.filled, want[i].filled) << i;
        EXPECT_EQ(sr1.fill, want[i].fill) << i;
        // The warning was switched on for Profit only, so SR1 carries none even in the row where
        // the profit is below zero.
        EXPECT_FALSE(sr1.warning);
    }
    // a percentage is compared in percent
    engine->SetShowAs(pf.at("SR1"), ShowAs::PercentOfGrandTotal);
    // The cell holds a fraction, 0.71, while the limit is written as the reader sees it, 50 for
    // 50%. Compared with the bare fraction, no cell would pass.
    engine->SetThresholds(pf.at("SR1"), {{ThresholdOp::Greater, 50, 0x99CCFF}});
    const PivotResult& p = engine->Result();
    EXPECT_TRUE(p.Look(1, p.Children(Axis::Rows, 0)[2], 0, "").filled);   // 1000 of 1400: 71 %
    EXPECT_FALSE(p.Look(1, p.Children(Axis::Rows, 0)[1], 0, "").filled);  // 21 %
}

}  // namespace
}  // namespace kv::olap
