/*
 * Turns a pivot layout into aggregate queries on a ClickHouse server and writes the answers into a
 * TMemData table, one record per group. A layout is first reduced to keys and sums; the loader
 * builds SQL from them, merges the answer's lines by key and then fills the table. A second path
 * turns a cell of the pivot result, with the hidden filter values, into conditions and fetches the
 * single records behind it. Both paths share the same WHERE clause and the same key expressions.
 * The readers find columns by position, so a change to a select list must be matched where its
 * answer is read.
 */
#include "server/analysis.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <bit>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "olap/company.h"
#include "olap/fill.h"
#include "server/publication_texts.h"
#include "server/schema.h"
#include "server/tsv.h"
#include "store/error.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

// TDateTime counts days from 30.12.1899, so 2.0 is 01.01.1900.
constexpr TDateTime kDate1900 = 2.0;
// The same count reaches 01.01.1970 at 25569, so subtracting it turns a TDateTime day into a
// ClickHouse Date number: 25600 becomes 31.
constexpr int64_t kUnixEpochDays = 25569;

using olap::FieldType;

bool isMoney(std::string_view field) {
    // The fields that are divided by 1000 in thousands. OSD is absent because valueOf builds it
    // from its two terms before it asks here.
    static const std::set<std::string_view> money{"SS1", "SS2", "OSS", "SR1", "SR2", "SR3", "SD1", "SD2"};
    return money.count(field) > 0;
}
bool isNet(std::string_view field) {
    const auto& net = NetFields();
    return std::find(net.begin(), net.end(), field) != net.end();
}

// A record's value of a Float field of MD in the query's modes, as a local fill writes it: without VAT
// the sums of that calculation, in thousands each 32-bit sum divided and rounded to 32 bits.
std::string valueOf(const std::string& field, const AnalysisQuery& q) {
    // Each term is rounded to 32 bits before the subtraction. Dividing a finished difference
    // instead could give other last digits. This case must come first, as OSD would otherwise fall
    // through to the undivided column.
    if (field == "OSD" && q.thousands) return "(toFloat64(toFloat32(SD2 / 1000)) - toFloat64(toFloat32(SD1 / 1000)))";
    const std::string base = q.noVat && isNet(field) ? NetColumn(field) : field;
    if (q.thousands && isMoney(field)) return "toFloat64(toFloat32(" + base + " / 1000))";
    // Widened in SQL rather than after parsing: a 32-bit 0.1 printed as "0.1" would be read as the
    // double 0.1, not as the widened 0.10000000149.
    return "toFloat64(" + base + ")";
}

// The columns a grouping key selects, in the order LoadGroups reads them back; by `codes` a text's code in
// its publication, and the company none (the publication gives it).
std::string keySql(const GroupKey& key, const olap::TMemData& MD, const AnalysisQuery& q, bool codes = false) {
    // An empty string means the key takes no column, and groupsSql has to skip it or a stray comma
    // would break the query.
    if (key.field == olap::kCompanyDataField) return codes ? "" : "company";
    const int f = MD.FieldIndex(key.field);
    switch (MD.Field(f).type) {
        case FieldType::String: return codes ? CodeColumn(key.field) : key.field;
        case FieldType::Date: return key.form == KeyForm::MonthStart ? "toUInt16(toStartOfMonth(DD))" : "toUInt16(DD)";
        // A full date-time gives two expressions in one string. The text serves in SELECT and in
        // GROUP BY alike, but a reader has to step over two columns for it.
        case FieldType::DateTime: return key.form == KeyForm::YearStart ? "toUInt16(DTY)" : "toUInt32(DT), DTms";
        case FieldType::Float: return valueOf(key.field, q);
        default: return key.field;
    }
}

double number(std::string_view text) {
    double value = 0;
    // On text that is no number from_chars leaves the value as it was, so the result is 0 and no
    // error is raised.
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (text == "inf" || text == "nan" || text == "-inf") return std::strtod(std::string(text).c_str(), nullptr);
    return value;
}
int64_t integer(std::string_view text) {
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// A date value of a server's day number; 0 is 01.01.1900.
TDateTime dayValue(int64_t day) { return day == 0 ? kDate1900 : static_cast<TDateTime>(day + kUnixEpochDays); }
// A date-time value of a server's seconds and milliseconds, as the import encodes a date and a time.
TDateTime timeValue(int64_t seconds, int64_t ms) {
    // Example: 90061 seconds are day 1 and a rest of 3661, which gives 02.01.1970 01:01:01.
    // Seconds below 86400 fall on day 0 and so land on 01.01.1900 with their time kept.
    const int64_t day = seconds / 86400, rest = seconds % 86400;
    // The result is dereferenced unchecked, so seconds must not be negative and ms must lie in 0
    // to 999.
    const TDateTime time = *EncodeTime(static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                                       static_cast<int>(rest % 60), static_cast<int>(ms));
    return dayValue(day) + time;
}
int64_t serverDay(TDateTime value) {
    // The inverse of dayValue: a moment within 01.01.1900 is day 0 whatever its time. Other dates
    // before 1970 come out negative and equal no unsigned day number on the server.
    if (value >= kDate1900 && value < kDate1900 + 1) return 0;
    return static_cast<int64_t>(std::floor(value)) - kUnixEpochDays;
}

// The part of a WHERE clause that picks the publications in force of the companies asked for, and the period.
// `byNumber` picks them by their numbers alone, which publications with texts by codes have to themselves.
std::string whereSql(ClickHouse& ch, const AnalysisQuery& q, bool byNumber = false) {
    // The returned text has no WHERE of its own and ends in a complete condition, so callers can
    // append further " AND ..." parts. An empty company list means no restriction by company.
    const Connection& c = ch.connection();
    std::string companies;
    for (const std::string& name : q.companies) companies += (companies.empty() ? "" : ", ") + SqlString(U(name));
    // The highest number among a company's finished publications is the one in force, so rows of a
    // publication in another state or of an earlier one are left out. The text ends with the
    // bracket that closes the subquery opened below.
    const std::string inForce = " FROM " + Table(c, kPublicationsTable) + " WHERE state = 'done'" +
                                (companies.empty() ? "" : " AND company IN (" + companies + ")") + " GROUP BY company)";
    // With GLOBAL the subquery runs once and its result is sent to the servers that hold the rows.
    // The pair of company and number is needed where two companies may share a number: otherwise
    // the current number of one could also admit an old publication of the other.
    std::string where = byNumber ? "pub GLOBAL IN (SELECT max(pub)" + inForce
                                 : "(company, pub) GLOBAL IN (SELECT company, max(pub)" + inForce;
    // The pair already limits the companies, so this repeats the condition on the table's own
    // column without changing the result.
    if (!companies.empty() && !byNumber) where += " AND company IN (" + companies + ")";
    // a day of 0 stands for 01.01.1900, before every other day
    if (q.from && *q.from > kDate1900)
        where += " AND toUInt16(DD) >= " + std::to_string(std::max<int64_t>(1, static_cast<int64_t>(std::ceil(*q.from)) - kUnixEpochDays));
    // Ends are rounded down and starts up, to whole days. An end before 01.01.1900 selects
    // nothing, and one before 02.01.1970 leaves just the rows of day 0. A later end such as
    // 25600.75 becomes day 31 and still includes day 0, unless a start after 01.01.1900 has
    // demanded a day of at least 1.
    if (q.to) {
        if (*q.to < kDate1900)
            where += " AND 0";
        else if (std::floor(*q.to) - kUnixEpochDays < 1)
            where += " AND toUInt16(DD) = 0";
        else
            where += " AND toUInt16(DD) <= " + std::to_string(static_cast<int64_t>(std::floor(*q.to)) - kUnixEpochDays);
    }
    return where;
}

// A company asked for that has no publication in force is an error: its figures would be missing.
void checkCompanies(ClickHouse& ch, const AnalysisQuery& q) {
    // An empty list asks for whatever is published, so no name can be missing and the query for
    // the names is saved.
    if (q.companies.empty()) return;
    const std::vector<std::string> published = PublishedCompanies(ch);
    for (const std::string& name : q.companies)
        if (std::find(published.begin(), published.end(), name) == published.end())
            throw RunError(W("Предприятие \"") + name + W("\" не опубликовано на сервере ") + W(ch.connection().servers[0]));
}

// The SQL condition of one cell condition.
std::string conditionSql(const CellCondition& c, const olap::TMemData& MD) {
    const std::string text = U(c.text);
    std::string sql;
    if (c.field == olap::kCompanyDataField) {
        sql = "company = " + SqlString(text);
    } else {
        const int f = MD.FieldIndex(c.field);
        const FieldType type = MD.Field(f).type;
        // Finds the number behind a displayed date part by formatting each candidate until one
        // gives the cell's text, so it follows whatever wording DateGroupText uses. With no match
        // it returns -1, which equals no date part: a plain condition then selects nothing, and a
        // hiding one excludes nothing.
        auto groupValue = [&](int first, int last) {
            for (int v = first; v <= last; ++v)
                if (olap::DateGroupText(c.group, v) == c.text) return v;
            return -1;
        };
        if (type == FieldType::String) {
            sql = c.field + " = " + SqlString(text);
        } else if (type == FieldType::Date || type == FieldType::DateTime) {
            const std::string date = type == FieldType::Date ? "DD" : "toDate(DT)";
            switch (c.group) {
                case olap::DateGroup::Year:
                    // The year of a date-time comes from DTY, the column that the YearStart key
                    // groups by, while the other parts are taken from DT.
                    sql = type == FieldType::DateTime ? "toYear(DTY) = " + std::to_string(groupValue(1, 9999))
                                                      : "toYear(DD) = " + std::to_string(groupValue(1, 9999));
                    break;
                case olap::DateGroup::Month: sql = "toMonth(" + date + ") = " + std::to_string(groupValue(1, 12)); break;
                case olap::DateGroup::WeekOfYear: sql = "toISOWeek(" + date + ") = " + std::to_string(groupValue(1, 53)); break;
                case olap::DateGroup::DayOfWeek: sql = "toDayOfWeek(" + date + ") = " + std::to_string(groupValue(1, 7)); break;
                case olap::DateGroup::None:
                    if (type == FieldType::Date) {
                        const auto day = StrToDate(c.text);
                        // Text that is no date becomes -1 and matches no row.
                        sql = "toUInt16(DD) = " + std::to_string(day ? serverDay(*day) : -1);
                    } else {
                        const auto moment = StrToDateTime(c.text);
                        // Decoding 0 when the text did not parse keeps this call valid; its result
                        // is then unused, as -1 is written.
                        const ClockTime t = DecodeTime(moment.value_or(0));
                        // Compares whole seconds and leaves DTms out, so records that differ only
                        // in milliseconds match together. 02.01.1970 01:01:01 gives 86400 + 3600 +
                        // 60 + 1 = 90061.
                        sql = "toUInt32(DT) = " +
                              std::to_string(moment ? serverDay(*moment) * 86400 + t.hour * 3600 + t.minute * 60 + t.second : -1);
                    }
                    break;
            }
        } else {
            std::string value = c.text;
            // The cell shows a decimal comma, while SQL would read it as a separator: "12,5" has
            // to become 12.5. An empty cell stands for 0.
            std::replace(value.begin(), value.end(), ',', '.');
            sql = c.field + " = " + (value.empty() ? std::string("0") : value);
        }
    }
    return c.hide ? "NOT (" + sql + ")" : sql;
}

}  // namespace

// Collects the fields on which the layout depends, marks per MD field what is needed of it, and
// reads the marks out in MD's field order. Fields used twice merge, and the order of areas in the
// layout has no effect on the result.
Grouping LayoutGrouping(const olap::PivotEngine& engine, std::span<const int> extra) {
    const olap::TMemData& MD = engine.Data();
    std::vector<int> fields = engine.AreaFields(olap::Area::Row);
    for (int f : engine.AreaFields(olap::Area::Column)) fields.push_back(f);
    // A filter has to tell its values apart in the loaded records, so a filtered field becomes a
    // key even when it stands in no row or column.
    for (int f = 0; f < engine.FieldCount(); ++f)
        if (engine.Filtered(f)) fields.push_back(f);
    for (int f : extra) fields.push_back(f);
    // per MD field the finest form asked for
    std::vector<int> form(static_cast<size_t>(MD.FieldCount()), -1);
    // Flags by MD field index, set from several places below, so that a sum wanted twice is still
    // asked for once.
    std::vector<uint8_t> summed(static_cast<size_t>(MD.FieldCount()), 0);
    const int period = MD.FieldIndex(olap::kPeriodField);
    for (int f : fields) {
        const olap::PivotField& p = engine.Field(f);
        // Fields without a column in MD give no key. What a margin needs is handled with the data
        // area further down.
        if (p.dataField < 0 || p.dataField >= MD.FieldCount()) continue;
        // the server holds no comparison period: "Период" is "Текущий" in every group
        if (p.dataField == period) continue;
        // the classes of an ABC field come from each item's sums over every record
        if (p.abc.measure >= 0) summed[static_cast<size_t>(p.abc.measure)] = 1;
        if (p.abc.minus >= 0) summed[static_cast<size_t>(p.abc.minus)] = 1;
        const FieldType type = MD.Field(p.dataField).type;
        // Only two date parts have a coarse form: the month of a Date and the year of a DateTime.
        // The other parts, such as the week, need the full value.
        KeyForm k = KeyForm::Value;
        if (type == FieldType::Date && p.dateGroup == olap::DateGroup::Month) k = KeyForm::MonthStart;
        if (type == FieldType::DateTime && p.dateGroup == olap::DateGroup::Year) k = KeyForm::YearStart;
        int& have = form[static_cast<size_t>(p.dataField)];
        // The full value replaces a coarse form, never the reverse: a date used both by month and
        // by day ends as Value. Two different coarse forms cannot meet, since each field type has
        // just one.
        if (have < 0 || k == KeyForm::Value) have = static_cast<int>(k);
    }
    Grouping g;
    for (int f = 0; f < MD.FieldCount(); ++f)
        if (form[static_cast<size_t>(f)] >= 0)
            g.keys.push_back({MD.Field(f).name, static_cast<KeyForm>(form[static_cast<size_t>(f)])});
    // the sums shown (with what a difference field subtracts); the margin comes from revenue and cost, which
    // it reads from MD when they are not shown
    for (int f : engine.AreaFields(olap::Area::Data)) {
        const olap::PivotField& p = engine.Field(f);
        // Fields of other types in the data area are not summed; the row count comes with each
        // group anyway.
        if (p.dataField >= 0 && p.dataField < MD.FieldCount() && MD.Field(p.dataField).type == FieldType::Float)
            summed[static_cast<size_t>(p.dataField)] = 1;
        // A difference is computed from the two sums, so the subtracted field has to be loaded
        // even if it is not shown.
        if (p.minusField >= 0 && p.minusField < MD.FieldCount()) summed[static_cast<size_t>(p.minusField)] = 1;
        if (p.dataField == olap::kUnboundField)
            for (const char* name : {"SR1", "SR2"}) summed[static_cast<size_t>(MD.FieldIndex(name))] = 1;
    }
    // The row count is left out of the sums because groupsSql adds count() to the query itself.
    for (int f = 0; f < MD.FieldCount(); ++f)
        if (summed[static_cast<size_t>(f)] && MD.Field(f).name != olap::kRowCountDataField) g.sums.push_back(MD.Field(f).name);
    return g;
}

// Tells whether records already loaded under one grouping can be regrouped for another. Extra keys
// do no harm, as finer groups add up: a date by Value serves a need by MonthStart, but not the
// other way round. Only the groupings are compared, so a difference in companies, period or modes
// has to be noticed by the caller.
bool Covers(const Grouping& have, const Grouping& need) {
    for (const GroupKey& k : need.keys) {
        bool found = false;
        for (const GroupKey& h : have.keys)
            if (h.field == k.field && (h.form == k.form || h.form == KeyForm::Value)) found = true;
        if (!found) return false;
    }
    // a key's own value serves as its sum only when it is no key of the layout shown
    for (const std::string& f : need.sums)
        if (std::find(have.sums.begin(), have.sums.end(), f) == have.sums.end()) return false;
    return true;
}

// DISTINCT is needed because a company has a row for each of its publications. The names are
// converted back before sorting, so the order follows the Russian comparison and not the server's
// bytes.
std::vector<std::string> PublishedCompanies(ClickHouse& ch) {
    const std::string text = ch.Select(0, "SELECT DISTINCT company FROM " + Table(ch.connection(), kPublicationsTable) +
                                              " WHERE state = 'done'");
    std::vector<std::string> names;
    ForEachTsvLine(text, [&](const std::vector<std::string_view>& f) { names.push_back(W(TsvUnescape(f[0]))); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return olap::CompareRussian(a, b) < 0; });
    return names;
}

namespace {

// The query of a layout's groups: by the publication and the codes of its texts, or by the texts.
std::string groupsSql(ClickHouse& ch, const AnalysisQuery& q, const std::vector<GroupKey>& keys,
                      const std::vector<int>& sums, const olap::TMemData& MD, bool codes) {
    // The column order is the contract with LoadGroups: the publication when asked by codes, the
    // keys, the sums, and three totals. Each key expression is repeated in GROUP BY exactly as
    // selected.
    std::string select = codes ? "pub, " : "", group = codes ? "pub" : "";
    for (const GroupKey& k : keys) {
        const std::string sql = keySql(k, MD, q, codes);
        if (sql.empty()) continue;
        select += sql + ", ";
        group += (group.empty() ? "" : ", ") + sql;
    }
    for (int f : sums) select += "sum(" + valueOf(MD.Field(f).name, q) + "), ";
    // The totals are taken from the plain columns, so they stay in full units even when the sums
    // are in thousands.
    select += "count(), sum(" + std::string(q.noVat ? "RevPn" : "RevP") + "), sum(toFloat64(" +
              (q.noVat ? NetColumn("SR2") : std::string("SR2")) + "))";
    // Without keys or codes there is no GROUP BY, and the server answers with one line of totals
    // even when no row matches.
    return "SELECT " + select + " FROM " + Table(ch.connection(), kAllRowsTable) + " WHERE " + whereSql(ch, q, codes) +
           (group.empty() ? "" : " GROUP BY " + group);
}

// The distinct publications of an answer whose lines begin with one, in the order they come.
std::vector<uint64_t> answerPublications(std::string_view answer) {
    // The order matters: the position of a number here is also its position in the texts that
    // LoadGroups reads for these publications.
    std::vector<uint64_t> pubs;
    std::unordered_set<uint64_t> seen;
    for (size_t at = 0; at < answer.size();) {
        uint64_t pub = 0;
        // Parsing stops at the tab or line end after the first column, so the rest of the line
        // need not be split.
        std::from_chars(answer.data() + at, answer.data() + answer.size(), pub);
        if (seen.insert(pub).second) pubs.push_back(pub);
        const size_t end = answer.find('\n', at);
        at = end == std::string_view::npos ? answer.size() : end + 1;
    }
    return pubs;
}

}  // namespace

// Works in two stages: the whole answer is parsed and merged in local vectors, and then MD's
// records are replaced. Each key field must exist in MD, as its index is used unchecked, whereas
// an unknown sum is skipped. Throws when a company is not published or when the answer does not
// have the expected shape.
AnalysisTotals LoadGroups(ClickHouse& ch, const AnalysisQuery& q, const Grouping& grouping, olap::TMemData& MD,
                          PublicationTexts& kept) {
    const std::vector<GroupKey>& keys = grouping.keys;
    olap::DefineGroupedDataSetFields(MD);
    checkCompanies(ch, q);
    std::vector<int> sums;
    for (const std::string& name : grouping.sums) {
        const int f = MD.FieldIndex(name);
        // This filter fixes the number of sums for both the query and the reader, which use the
        // same vector.
        if (f < 0 || MD.Field(f).type != FieldType::Float || name == olap::kRowCountDataField) continue;
        sums.push_back(f);
    }
    // How one key appears in an answer line, worked out once so that the loop over the lines needs
    // no lookups by name.
    struct KeyColumn {
        int field;
        FieldType type;
        bool twoColumns;  // a date-time as its seconds and milliseconds
        bool company;     // "Предприятие"
        int text;         // a text field other than the company: its place in textFields; else -1
    };
    std::vector<KeyColumn> keyColumns;
    std::vector<std::string> textFields;
    bool anyText = false;
    for (const GroupKey& k : keys) {
        const int f = MD.FieldIndex(k.field);
        const FieldType type = MD.Field(f).type;
        const bool company = k.field == olap::kCompanyDataField;
        const bool text = type == FieldType::String && !company;
        keyColumns.push_back({f, type, type == FieldType::DateTime && k.form == KeyForm::Value, company,
                              text ? static_cast<int>(textFields.size()) : -1});
        if (text) textFields.push_back(k.field);
        // The company counts here too: a grouping by company alone also goes by codes and takes
        // the names from the publications.
        anyText = anyText || type == FieldType::String;
    }

    // A grouping by texts asks for their codes in each publication, so that the servers read no texts, and
    // takes the texts of the codes from what is kept of the publications (read once); a database whose
    // tables or publications hold no codes yet (an older publish made them) is asked by the texts.
    bool codes = anyText && HasTextCodes(ch, kept);
    std::string answer = ch.Select(0, groupsSql(ch, q, keys, sums, MD, codes));
    std::vector<uint64_t> pubs;
    std::vector<TextsOfPublication> pubTexts;
    if (codes) {
        pubs = answerPublications(answer);
        if (ReadTexts(ch, kept, pubs, textFields, pubTexts)) {
            for (const uint64_t pub : pubs) kept.InForce(TextSource(ch.connection()), pub);
        } else {
            // If the texts cannot be had, the same groups are asked for again by text. The flag
            // has to be cleared before the column count below is computed, and the publications
            // emptied, since no texts belong to them.
            codes = false;
            pubs.clear();
            answer = ch.Select(0, groupsSql(ch, q, keys, sums, MD, false));
        }
    }

    // The groups of the answer, those of the same key merged: by codes each publication gives its own
    // groups, and those of several companies with the same texts are one group, as the texts make them.
    const size_t columns = [&] {
        // Example with keys company and full date-time and two sums: by codes 2 + 3 + 1 + 0 + 2 =
        // 8 columns, by texts 2 + 3 + 0 + 1 + 2 = 8. The company's own column is replaced by the
        // publication's.
        size_t n = sums.size() + 3 + (codes ? 1 : 0);
        for (const KeyColumn& k : keyColumns) n += k.company && codes ? 0 : k.twoColumns ? 2 : 1;
        return n;
    }();
    const int companyField = MD.FieldIndex(olap::kCompanyDataField);
    std::unordered_map<uint64_t, size_t> pubIndex;
    std::vector<uint32_t> companyIds;  // per publication
    for (size_t p = 0; p < pubs.size(); ++p) {
        pubIndex.emplace(pubs[p], p);
        // Two publications whose companies have the same name get the same id here, which is what
        // lets their groups merge.
        companyIds.push_back(MD.Intern(companyField, pubTexts[p].company));
    }
    constexpr uint32_t kNoId = UINT32_MAX;
    // Filled lazily: a list gets its size when its field first meets a code, and only codes that
    // occur in the answer are interned into MD.
    std::vector<std::vector<uint32_t>> mdIds(pubs.size() * textFields.size());  // per publication and text field: MD's id of each code
    const size_t width = sums.size() + 1;  // the sums of a group, then its rows
    std::vector<uint64_t> key(keyColumns.size());  // an MD text id or the bits of a value, per key
    std::string keyBytes;
    // Maps key bytes to a group's number in order of first appearance. Group g owns the keys from
    // g * keyColumns.size() and the sums from g * width in the two flat vectors below.
    std::unordered_map<std::string, uint32_t> groups;
    std::vector<uint64_t> groupKeys;
    std::vector<double> groupSums;
    AnalysisTotals totals;
    // The line callback cannot stop the loop, so the first bad line sets this flag, later lines
    // are ignored, and the error is thrown after the loop.
    bool malformed = false;
    ForEachTsvLine(answer, [&](const std::vector<std::string_view>& v) {
        if (malformed || v.size() != columns) {
            malformed = true;
            return;
        }
        // The cursor runs through the line from left to right; each case below must advance it by
        // exactly the columns its key takes.
        size_t at = 0, p = 0;
        if (codes) {
            const auto found = pubIndex.find(static_cast<uint64_t>(integer(v[at++])));
            if (found == pubIndex.end()) {
                malformed = true;
                return;
            }
            p = found->second;
        }
        for (size_t i = 0; i < keyColumns.size(); ++i) {
            const KeyColumn& k = keyColumns[i];
            if (k.company && codes) {
                // Nothing was selected for the company, so the cursor stays where it is.
                key[i] = companyIds[p];
                continue;
            }
            double value = 0;
            switch (k.type) {
                case FieldType::String:
                    if (codes) {
                        const std::vector<std::string>& texts = *pubTexts[p].fields[static_cast<size_t>(k.text)];
                        std::vector<uint32_t>& ids = mdIds[p * textFields.size() + static_cast<size_t>(k.text)];
                        const int64_t code = integer(v[at]);
                        // A code is a zero-based position in the publication's list of texts, so
                        // one outside the list means that the answer and the texts do not belong
                        // together.
                        if (code < 0 || static_cast<size_t>(code) >= texts.size()) {
                            malformed = true;
                            return;
                        }
                        if (ids.empty()) ids.assign(texts.size(), kNoId);
                        uint32_t& id = ids[static_cast<size_t>(code)];
                        if (id == kNoId) id = MD.Intern(k.field, texts[static_cast<size_t>(code)]);
                        key[i] = id;
                    } else {
                        key[i] = MD.Intern(k.field, W(TsvUnescape(v[at])));
                    }
                    ++at;
                    // A text id goes into the key as a plain integer, so this skips the conversion
                    // of a double's bits below.
                    continue;
                case FieldType::Date: value = dayValue(integer(v[at])); break;
                case FieldType::DateTime:
                    value = k.twoColumns ? timeValue(integer(v[at]), integer(v[at + 1])) : dayValue(integer(v[at]));
                    if (k.twoColumns) ++at;
                    break;
                case FieldType::Float: value = number(v[at]); break;
                case FieldType::Int16:
                case FieldType::UInt16: value = static_cast<double>(integer(v[at])); break;
            }
            // Keys are compared by bits, not as numbers: a nan finds its own group again, while
            // 0.0 and -0.0 stay apart.
            key[i] = std::bit_cast<uint64_t>(value);
            ++at;
        }
        // Each key takes eight bytes, so the strings have equal length and need no separators.
        // Without keys the string is empty and the lines fall into one group.
        keyBytes.assign(reinterpret_cast<const char*>(key.data()), key.size() * sizeof(uint64_t));
        // The size is read before the insertion, so a new group gets the next free number.
        const auto [group, added] = groups.try_emplace(keyBytes, static_cast<uint32_t>(groups.size()));
        if (added) {
            groupKeys.insert(groupKeys.end(), key.begin(), key.end());
            groupSums.resize(groupSums.size() + width, 0.0);
        }
        // The pointer is taken after the resize above, which may have moved the vector.
        double* sum = groupSums.data() + static_cast<size_t>(group->second) * width;
        for (size_t j = 0; j < sums.size(); ++j) sum[j] += number(v[at++]);
        const uint64_t rows = static_cast<uint64_t>(integer(v[at]));
        sum[sums.size()] += static_cast<double>(rows);
        totals.rows += rows;
        totals.revenue += number(v[at + 1]);
        totals.cost += number(v[at + 2]);
    });
    if (malformed)
        throw ServerError(ServerError::Kind::Answer,
                          W("Сервер ") + W(ch.connection().servers[0]) + W(": ответ не того вида, что запрошен"));

    // the records, one per group
    const int rowsField = MD.FieldIndex(olap::kRowCountDataField);
    // A field can be both key and sum. The record then keeps the key's value: a group of three
    // rows with the value 5 stores 5, not 15.
    std::vector<uint8_t> sumIsKey;
    for (int f : sums)
        sumIsKey.push_back(std::any_of(keyColumns.begin(), keyColumns.end(), [&](const KeyColumn& k) { return k.field == f; }));
    MD.DisableControls();
    // Switches the controls back on when the function is left, also by an exception while the
    // records are written.
    struct Enable {
        olap::TMemData& md;
        ~Enable() { md.EnableControls(); }
    } enable{MD};
    MD.Open();
    if (MD.RecordCount() > 0) MD.DeleteAll();
    // The id of the empty text per field, looked up once instead of for each record.
    std::vector<uint32_t> emptyIds(static_cast<size_t>(MD.FieldCount()), 0);
    for (int f = 0; f < MD.FieldCount(); ++f)
        if (MD.Field(f).type == FieldType::String) emptyIds[static_cast<size_t>(f)] = MD.Intern(f, "");
    // every group is of the period of analysis, as a local fill without a comparison writes it
    if (const int period = MD.FieldIndex(olap::kPeriodField); period >= 0)
        emptyIds[static_cast<size_t>(period)] = MD.Intern(period, W("Текущий"));
    for (size_t g = 0; g < groups.size(); ++g) {
        MD.Append();
        // All text fields get their default first, and the keys then overwrite their own. The
        // order cannot be swapped.
        for (int f = 0; f < MD.FieldCount(); ++f)
            if (MD.Field(f).type == FieldType::String) MD.SetTextId(f, emptyIds[static_cast<size_t>(f)]);
        const uint64_t* values = groupKeys.data() + g * keyColumns.size();
        for (size_t i = 0; i < keyColumns.size(); ++i) {
            const KeyColumn& k = keyColumns[i];
            const double value = std::bit_cast<double>(values[i]);
            switch (k.type) {
                case FieldType::String: MD.SetTextId(k.field, static_cast<uint32_t>(values[i])); break;
                case FieldType::Date:
                case FieldType::DateTime: MD.SetField(k.field, olap::Value::DateTime(value)); break;
                default: MD.SetField(k.field, olap::Value::Float(value)); break;
            }
        }
        const double* sum = groupSums.data() + g * width;
        for (size_t j = 0; j < sums.size(); ++j)
            if (!sumIsKey[j]) MD.SetField(sums[j], olap::Value::Float(sum[j]));
        MD.SetField(rowsField, olap::Value::Float(sum[sums.size()]));
        MD.Post();
    }
    return totals;
}

// Describes one cell as conditions for LoadRecords: equalities from its place on both axes, then
// exclusions from the filters. A value is carried as the displayed text, which conditionSql has to
// translate back.
std::vector<CellCondition> CellConditions(const olap::PivotEngine& engine, const olap::PivotResult& result,
                                          int rowNode, int colNode) {
    const olap::TMemData& MD = engine.Data();
    std::vector<CellCondition> conditions;
    auto path = [&](olap::Axis axis, int node) {
        // Climbs from the node through its parents and stops at 0, so a grand total adds no
        // conditions and a nested node adds one for each level.
        for (; node > 0; node = result.Node(axis, node).parent) {
            const olap::PivotField& f = engine.Field(result.Node(axis, node).field);
            if (f.dataField < 0) continue;
            conditions.push_back({MD.Field(f.dataField).name, f.dateGroup, result.NodeText(axis, node), false});
        }
    };
    path(olap::Axis::Rows, rowNode);
    path(olap::Axis::Columns, colNode);
    for (int f = 0; f < engine.FieldCount(); ++f) {
        const olap::PivotField& p = engine.Field(f);
        if (!engine.Filtered(f) || p.dataField < 0) continue;
        // Hidden values become exclusions, so the records fetched leave out what the filter hides.
        for (const std::string& text : engine.HiddenTexts(f))
            conditions.push_back({MD.Field(p.dataField).name, p.dateGroup, text, true});
    }
    return conditions;
}

// Fetches single records and returns true when they all fit within the limit. It asks for one row
// more than it keeps: with a limit of 1000, an answer of 1001 lines fills 1000 records and returns
// false.
bool LoadRecords(ClickHouse& ch, const AnalysisQuery& q, const std::vector<CellCondition>& conditions, size_t limit,
                 olap::TMemData& records) {
    olap::DefineGroupedDataSetFields(records);
    checkCompanies(ch, q);
    std::vector<GroupKey> keys;
    std::string where = whereSql(ch, q);
    for (const CellCondition& c : conditions) where += " AND " + conditionSql(c, records);
    // every field the server holds ("Период" it does not: its records are all of the period of analysis)
    for (int f = 0; f < records.FieldCount(); ++f) {
        const std::string& name = records.Field(f).name;
        if (name != olap::kRowCountDataField && name != olap::kPeriodField) keys.push_back({name, KeyForm::Value});
    }
    std::string select;
    // Asked by texts and not by codes, so each key has at least one column and the company is read
    // like other texts.
    for (const GroupKey& k : keys) select += (select.empty() ? "" : ", ") + keySql(k, records, q);
    select += ", 1, 0, 0";  // one row each, and the totals' places
    // The order decides which records survive the limit: those first by company, then time, then
    // NN.
    const std::string answer = ch.Select(0, "SELECT " + select + " FROM " + Table(ch.connection(), kAllRowsTable) +
                                                " WHERE " + where + " ORDER BY company, DT, NN LIMIT " + std::to_string(limit + 1));
    size_t lines = 0;
    // Tabs and line breaks inside values arrive escaped, so each raw line break ends one row.
    for (char c : answer) lines += c == '\n';
    records.DisableControls();
    records.Open();
    if (records.RecordCount() > 0) records.DeleteAll();
    const int rowsField = records.FieldIndex(olap::kRowCountDataField);
    const int period = records.FieldIndex(olap::kPeriodField);
    const uint32_t current = period >= 0 ? records.Intern(period, W("Текущий")) : 0;
    size_t taken = 0;
    ForEachTsvLine(answer, [&](const std::vector<std::string_view>& v) {
        // Drops the extra row, which is fetched only to show that there are more.
        if (taken == limit) return;
        ++taken;
        records.Append();
        size_t at = 0;
        // Walks the keys in the order in which they were selected.
        for (const GroupKey& k : keys) {
            const int f = records.FieldIndex(k.field);
            switch (records.Field(f).type) {
                case FieldType::String: records.SetTextId(f, records.Intern(f, W(TsvUnescape(v[at])))); break;
                case FieldType::Date: records.SetField(f, olap::Value::DateTime(dayValue(integer(v[at])))); break;
                case FieldType::DateTime:
                    records.SetField(f, olap::Value::DateTime(timeValue(integer(v[at]), integer(v[at + 1]))));
                    // The milliseconds are a second column, passed over in addition to the step at
                    // the end of the loop.
                    ++at;
                    break;
                case FieldType::Float: records.SetField(f, olap::Value::Float(number(v[at]))); break;
                default: records.SetField(f, olap::Value::Float(static_cast<double>(integer(v[at])))); break;
            }
            ++at;
        }
        // Each record counts as one row, so row counts over these records work as they do over
        // groups.
        records.SetField(rowsField, olap::Value::Float(1));
        if (period >= 0) records.SetTextId(period, current);
        records.Post();
    });
    records.EnableControls();
    return lines <= limit;
}

}  // namespace kv::server
