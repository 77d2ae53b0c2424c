/*
 * Fills MD from the store twice, without VAT and then with it, and loads the records into a
 * cluster as one numbered publication. The first fill leaves only the columns of the sums that
 * differ; the second gives the rows, to which recordTotals adds the VAT rate and the revenue. A
 * RowFormatter turns record numbers into TabSeparated lines, and several threads send them through
 * the Distributed table. The publications table holds the state: a 'started' line goes in before
 * the rows, and a 'done' line only once the server has counted as many rows as there are records.
 * Older partitions are dropped after that, so the earlier publication stays whole until then.
 */
#include "server/publish.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "olap/fill.h"
#include "olap/memdata.h"
#include "server/schema.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::server {
namespace {

constexpr TDateTime kDate1900 = 2.0;        // 01.01.1900, the date of a value that was no date
constexpr int64_t kUnixEpochDays = 25569;   // 01.01.1970
// 4294967296 seconds / 86400 = 49710.27 days, so the 32-bit seconds of a DateTime run out during
// this day. checkDates therefore admits only days below it.
constexpr int64_t kLastServerDay = 49710;   // 07.02.2106, the last day a server's Date holds, from 1970

// The host of a fill for the publication: the whole history, the box "Без учета НДС" as given and
// "Показывать в тыс.руб" unchecked; everything else goes to the real host.
class PublishHost : public IHost {
public:
    PublishHost(IHost& host, bool noVat) : host_(host), noVat_(noVat) {}
    void ps(std::string_view text) override { host_.ps(text); }
    void showImportDate(std::string_view text) override { host_.showImportDate(text); }
    void log(std::string_view line) override { host_.log(line); }
    void clearLog() override { host_.clearLog(); }
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon, MsgButtons buttons) override {
        return host_.message(text, caption, icon, buttons);
    }
    void setCursor(Cursor cursor) override { host_.setCursor(cursor); }
    void pump() override { host_.pump(); }
    bool starting() const override { return false; }
    // Only these two boxes are fixed; the others, the allocation of the additional expenses among
    // them, are answered by the real host.
    bool checked(Check box) const override {
        return box == Check::NoNDS ? noVat_ : box == Check::FormatDisplay ? false : host_.checked(box);
    }
    std::optional<TDateTime> period(Period) const override { return std::nullopt; }

private:
    IHost& host_;
    bool noVat_;
};

// What a record adds to the totals line, and its VAT rate, found by walking the working list as the fill
// does: a movement with a document key starts a record, one without joins the record before.
struct RecordTotals {
    // Each vector is indexed by the record's number in MD and has one element per record.
    std::vector<double> revenue, revenueNet;
    std::vector<uint8_t> rate;
};

// Reads calc.work as the last fill left it, so it must run after the fill whose records it
// describes. A number of records other than `records` throws, since the totals would then be
// paired with the wrong rows.
RecordTotals recordTotals(const CalcState& calc, size_t records) {
    RecordTotals t;
    t.revenue.assign(records, 0);
    t.revenueNet.assign(records, 0);
    t.rate.assign(records, 0);
    long double revenue = 0, revenueNet = 0;  // of the record being built
    int64_t record = -1;
    // Stores the sums of the record being built. It runs when the next key appears and once more
    // after the loop, because no key follows the last record; before the first record it does
    // nothing.
    auto close = [&] {
        if (record < 0) return;
        t.revenue[static_cast<size_t>(record)] = static_cast<double>(revenue);
        t.revenueNet[static_cast<size_t>(record)] = static_cast<double>(revenueNet);
    };
    for (const TMovement* m : calc.work) {
        if (!m->DocKey.empty()) {
            close();
            // movements without a key ahead of the first record count with it
            if (record >= 0) revenue = revenueNet = 0;
            // record starts at -1, so the first key makes it 0. The check comes before any write
            // at the new index, which keeps the writes inside the vectors.
            if (static_cast<size_t>(++record) >= records) throw std::logic_error("the fill made fewer records");
        }
        if (m->IDT2 == calc.codes.prochee) {
            revenue += m->SR1;
            // Each movement is divided by its own rate before summing, as one record may mix
            // rates: SR1 of 120 at NDS 20 adds 100.
            revenueNet += m->SR1 / (1.0L + m->NDS / 100.0L);
        }
        // Overwritten by each movement, so the record keeps the rate of its last one.
        if (record >= 0) t.rate[static_cast<size_t>(record)] = m->NDS;
    }
    close();
    if (static_cast<size_t>(record + 1) != records) throw std::logic_error("the fill made more records");
    return t;
}

// A text as a TabSeparated field: UTF-8 with the tab, the line break and the backslash escaped.
std::string tsvText(std::string_view text1251) {
    std::string out;
    // Escaping byte by byte is enough: in UTF-8 the bytes of a multibyte character are all 0x80 or
    // above and cannot be taken for a tab or a backslash.
    for (const char c : U(text1251)) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

// std::to_chars writes the shortest text that reads back as the same double, with a point whatever
// the locale is.
void appendNumber(std::string& out, double value) {
    char text[40];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? end : text);
}
void appendFloat(std::string& out, float value) {
    char text[40];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, ec == std::errc() ? end : text);
}
// An int64_t takes at most 20 characters with its sign, so the buffer cannot be too short and ec
// needs no check.
void appendInt(std::string& out, int64_t value) {
    char text[24];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    out.append(text, end);
}

// Days since 1970 of a date value; 0 for 01.01.1900.
int64_t serverDay(TDateTime value) {
    if (value == kDate1900 || (value >= kDate1900 && value < kDate1900 + 1)) return 0;
    return static_cast<int64_t>(std::floor(value)) - kUnixEpochDays;
}
// Day 0 is written as the empty date. Otherwise the day goes back to a TDateTime: 19723 + 25569 =
// 45292, written as 2024-01-01.
void appendDay(std::string& out, int64_t day) {
    if (day == 0) {
        out += "0000-00-00";
        return;
    }
    const CivilDate d = DecodeDate(static_cast<double>(day + kUnixEpochDays));
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    out += text;
}

// The rows of the publication as TabSeparated lines.
class RowFormatter {
public:
    // Prepares what the rows share: the company and number as a ready prefix, a part for each
    // remaining column, and every distinct text escaped once instead of once per row. MD, net and
    // totals are held by reference and must outlive the formatter.
    RowFormatter(const olap::TMemData& MD, const std::vector<std::vector<float>>& net, const RecordTotals& totals,
                 std::string company, uint64_t publication)
        : MD_(MD), net_(net), totals_(totals), prefix_(tsvText(company) + "\t" + std::to_string(publication)) {
        const auto& columns = DataSetColumns();
        size_t netIndex = 0;
        for (const DataSetColumn& c : columns) {
            Part p{c.source, c.field.empty() ? -1 : MD.FieldIndex(c.field), 0};
            // The Net columns are numbered in the order met, which is the order of NetFields;
            // Publish fills `net` in that same order, and the two must stay alike.
            if (c.source == Source::Net) p.net = netIndex++;
            // The prefix already carries these two, so they must remain the first columns of
            // DataSetColumns.
            if (c.source != Source::Company && c.source != Source::Publication) parts_.push_back(p);
        }
        texts_.resize(static_cast<size_t>(MD.FieldCount()));
        std::vector<int> textFields;
        for (const Part& p : parts_)
            if (p.source == Source::Text) textFields.push_back(p.field);
        // Each index fills the vector of its own field, and texts_ was given its size beforehand,
        // so the parallel work needs no lock.
        ParallelFor(textFields.size(), [&](size_t i) {
            const int f = textFields[i];
            auto& texts = texts_[static_cast<size_t>(f)];
            texts.resize(MD.TextCount(f));
            for (uint32_t id = 0; id < texts.size(); ++id) texts[id] = tsvText(MD.TextOf(f, id));
        });
    }

    // Changes nothing but `out`, so several threads may format different records at once, each
    // into its own string.
    void append(std::string& out, size_t r) const {
        out += prefix_;
        for (const Part& p : parts_) {
            out += '\t';
            switch (p.source) {
                case Source::Day: appendDay(out, serverDay(MD_.Number(p.field, r))); break;
                case Source::Time: {
                    const TDateTime dt = MD_.Number(p.field, r);
                    const ClockTime t = DecodeTime(dt);
                    // Seconds since 1970: day 1 at 01:00:05 gives 86400 + 3600 + 5 = 90005. A
                    // value on 01.01.1900 counts as day 0 and leaves only its time of day.
                    appendInt(out, serverDay(dt) * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
                    break;
                }
                case Source::TimeMs: appendInt(out, DecodeTime(MD_.Number(p.field, r)).msec); break;
                case Source::YearStart: {
                    const TDateTime dt = MD_.Number(p.field, r);
                    const int64_t day = serverDay(dt);
                    // Day 0 is kept apart because 1 January 1900 would come out as 2 - 25569 =
                    // -25567, which is no server date.
                    appendDay(out, day == 0 ? 0 : static_cast<int64_t>(*EncodeDate(DecodeDate(dt).year, 1, 1)) - kUnixEpochDays);
                    break;
                }
                case Source::Text: out += texts_[static_cast<size_t>(p.field)][MD_.TextId(p.field, r)]; break;
                case Source::Number: appendNumber(out, MD_.Number(p.field, r)); break;
                case Source::Integer: appendInt(out, static_cast<int64_t>(MD_.Number(p.field, r))); break;
                case Source::Net: appendFloat(out, net_[p.net][r]); break;
                case Source::Rate: appendInt(out, totals_.rate[r]); break;
                case Source::Revenue: appendNumber(out, totals_.revenue[r]); break;
                case Source::RevenueNet: appendNumber(out, totals_.revenueNet[r]); break;
                // The constructor leaves these out of parts_, the prefix having written them
                // already.
                case Source::Company:
                case Source::Publication: break;
            }
        }
        out += '\n';
    }

private:
    struct Part {
        Source source;
        int field;
        size_t net;
    };
    const olap::TMemData& MD_;
    const std::vector<std::vector<float>>& net_;
    const RecordTotals& totals_;
    std::string prefix_;
    std::vector<Part> parts_;
    std::vector<std::vector<std::string>> texts_;  // per String field: each text id as a TSV field
};

// A date a server cannot hold refuses the publication, naming the record's document.
void checkDates(const olap::TMemData& MD) {
    const int dd = MD.FieldIndex("DD"), dt = MD.FieldIndex("DT"), nn = MD.FieldIndex("NN"), r1 = MD.FieldIndex("R1");
    for (size_t r = 0; r < MD.RecordCount(); ++r)
        for (const int f : {dd, dt}) {
            const TDateTime value = MD.Number(f, r);
            const int64_t day = serverDay(value);
            // serverDay gives 0 for 01.01.1970 too; testing the value itself lets only 01.01.1900
            // through.
            if (day == 0 && value >= kDate1900 && value < kDate1900 + 1) continue;
            if (day > 0 && day < kLastServerDay) continue;
            throw RunError(W("Дата ") + DateToStr(value) + W(" документа \"") + MD.TextOf(r1, MD.TextId(r1, r)) +
                           W("\" № ") + MD.TextOf(nn, MD.TextId(nn, r)) +
                           W(" не помещается в дату сервера (с 02.01.1970 по 06.02.2106): публикация не выполнена"));
        }
}

// The number of a new publication: above every number the head has given, near the server's clock.
uint64_t newPublication(ClickHouse& ch) {
    const std::string table = Table(ch.connection(), kPublicationsTable);
    // At clock second 1700000000 the base is 1700000000000, or the greatest number plus one if
    // that is larger, and 0 to 999 is added. On an empty table max gives 0 and the clock decides.
    // The random part makes equal numbers unlikely when two publishers ask at the same moment.
    const std::string text = ch.Select(0, "SELECT greatest(toUInt64(now()) * 1000, (SELECT max(pub) FROM " + table +
                                              ") + 1) + rand() % 1000");
    return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

PublishResult Publish(IHost& host, const std::string& folder, Store& store, CalcState& calc, ClickHouse& ch,
                      const std::string& company1251) {
    const Connection& connection = ch.connection();
    const std::string company = U(company1251);
    // first the server, so that an unreachable one costs no calculation
    host.ps(W("Публикация: подготовка таблиц на сервере..."));
    CreateTables(ch);

    // the calculation and the fill without VAT: the sums that differ are kept
    std::vector<std::vector<float>> net;
    {
        // The block frees the first MD before the second fill, so that two whole data sets are not
        // in memory together.
        PublishHost noVat(host, true);
        olap::TMemData MD;
        olap::DefineDataSetFields(MD);
        olap::OLAPRefresh(noVat, folder, store, calc, MD, nullptr);
        if (calc.work.empty()) throw RunError(W("Нет данных для публикации"));
        for (const std::string& f : NetFields()) {
            const int field = MD.FieldIndex(f);
            std::vector<float> column(MD.RecordCount());
            for (size_t r = 0; r < column.size(); ++r) column[r] = static_cast<float>(MD.Number(field, r));
            net.push_back(std::move(column));
        }
    }
    PublishHost withVat(host, false);
    olap::TMemData MD;
    olap::DefineDataSetFields(MD);
    olap::OLAPRefresh(withVat, folder, store, calc, MD, nullptr);
    const size_t records = MD.RecordCount();
    // net is joined to MD by record number alone, so both fills must give the same number of
    // records.
    if (calc.work.empty() || records != net.front().size())
        throw RunError(W("Расчеты с НДС и без НДС дали разное число записей: публикация не выполнена"));
    checkDates(MD);
    const RecordTotals totals = recordTotals(calc, records);

    const std::string publications = Table(connection, kPublicationsTable);
    const uint64_t pub = newPublication(ch);
    const std::string head = SqlString(company) + ", " + std::to_string(pub);
    // Written before any row, so that newPublication counts this number as taken. The state
    // 'started' is ignored by inForce, so the line puts nothing in force.
    ch.Execute(0, "INSERT INTO " + publications + " SELECT " + head + ", 'started', " + std::to_string(records) +
                      ", now(), " + SqlString(U(folder)));

    // the rows, in several streams at once, each through the Distributed table of a server in turn
    const RowFormatter rows(MD, net, totals, company1251, pub);
    // One stream per 65536 records begun, at most 8 and no more than ThreadCount(): 200000 records
    // allow 4. The lower bound of 1 matters for zero records.
    const size_t streams = std::max<size_t>(1, std::min<size_t>({ThreadCount(), 8, (records + 65535) / 65536}));
    std::atomic<size_t> sent{0}, finished{0};
    std::vector<std::exception_ptr> failures(streams);
    std::vector<std::thread> threads;
    const std::string allRows = Table(connection, kAllRowsTable);
    const std::string columns = ColumnList();
    for (size_t s = 0; s < streams; ++s) {
        threads.emplace_back([&, s] {
            size_t next = PieceBegin(s, records, (records + streams - 1) / streams);
            const size_t end = std::min(records, PieceBegin(s + 1, records, (records + streams - 1) / streams));
            std::string pending;
            size_t offset = 0;
            // Hands out the stream's text on request: it formats until the buffer can be filled or
            // the piece ends, then copies. Text that does not fit waits in `pending` for the next
            // call, and 0 comes back once all is sent.
            auto source = [&](char* buffer, size_t size) -> size_t {
                while (pending.size() - offset < size && next < end) {
                    // The part already copied is cut off before more is added, so `pending` does
                    // not grow to the size of the whole piece.
                    if (offset > 0) {
                        pending.erase(0, offset);
                        offset = 0;
                    }
                    for (size_t k = 0; k < 256 && next < end; ++k) rows.append(pending, next++);
                    // Counts whole batches even when the last is shorter, so the progress loop
                    // limits the sum to `records`.
                    sent.fetch_add(256, std::memory_order_relaxed);
                }
                const size_t n = std::min(size, pending.size() - offset);
                std::memcpy(buffer, pending.data() + offset, n);
                offset += n;
                return n;
            };
            try {
                // Four streams on three servers begin at servers 0, 1, 2 and 0.
                ch.Insert(s % ch.ServerCount(), allRows, columns, source, kInsertBlockRows);
            } catch (...) {
                // An exception leaving a thread's function would end the program; each stream
                // keeps its own in its own slot.
                failures[s] = std::current_exception();
            }
            // Reached after a failure as well, since otherwise the progress loop would wait
            // forever.
            finished.fetch_add(1);
        });
    }
    // the progress from the calling thread, which alone may speak to the host
    const std::string stage = W("Публикация на сервере... ");
    while (finished.load() < streams) {
        const size_t done = std::min(sent.load(std::memory_order_relaxed), records);
        host.ps(stage + std::to_string(records ? done * 100 / records : 100) + "%");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // All threads are joined before any failure is thrown again: destroying a joinable std::thread
    // ends the program, and the threads use locals of this function.
    for (auto& t : threads) t.join();
    for (auto& f : failures)
        if (f) std::rethrow_exception(f);

    // whole only when every row arrived: then the line that puts it in force
    host.ps(W("Публикация: проверка на сервере..."));
    const std::string counted =
        ch.Select(0, "SELECT count() FROM " + allRows + " WHERE company = " + SqlString(company) + " AND pub = " +
                         std::to_string(pub));
    // The greatest number with a 'done' line for the company, or 0 when it has none.
    auto inForce = [&] {
        const std::string current = ch.Select(0, "SELECT max(pub) FROM " + publications + " WHERE company = " +
                                                     SqlString(company) + " AND state = 'done'");
        return std::strtoull(current.c_str(), nullptr, 10);
    };
    PublishResult result;
    result.publication = pub;
    result.rows = records;
    if (std::strtoull(counted.c_str(), nullptr, 10) != records && inForce() > pub) {
        // a later publication of the company became whole meanwhile and took this one's rows away
        result.superseded = true;
        return result;
    }
    // Leaves before the 'done' line is written, so the incomplete rows never come into force.
    if (std::strtoull(counted.c_str(), nullptr, 10) != records)
        throw ServerError(ServerError::Kind::Answer,
                          W("Сервер ") + W(connection.servers[0]) + W(": публикация пришла не целиком (записей ") +
                              std::to_string(std::strtoull(counted.c_str(), nullptr, 10)) + W(" из ") +
                              std::to_string(records) + W("); в силе остается прежняя"));
    ch.Execute(0, "INSERT INTO " + publications + " SELECT " + head + ", 'done', " + std::to_string(records) +
                      ", now(), " + SqlString(U(folder)));

    // Asked again, because a later publication may have become whole since; the clearing below
    // must go by the one really in force.
    const uint64_t current = inForce();
    result.superseded = current != pub;

    // the rows of earlier publications, and of those that never became whole, go
    host.ps(W("Публикация: удаление прежних публикаций..."));
    for (size_t s = 0; s < ch.ServerCount(); ++s) {
        // Each server is asked for its own part of dataset, as a partition is dropped per server.
        // Numbers above `current` are left alone: they may belong to publications still being
        // sent.
        const std::string old = ch.Select(s, "SELECT DISTINCT pub FROM " + Table(connection, kRowsTable) +
                                                 " WHERE company = " + SqlString(company) + " AND pub < " +
                                                 std::to_string(current));
        // The answer holds one number per line; the last may lack its line break, and then `end`
        // is npos and the rest of the text is taken.
        for (size_t at = 0; at < old.size();) {
            const size_t end = old.find('\n', at);
            const std::string number = old.substr(at, end - at);
            // The pair must match PARTITION BY (company, pub) in CreateTables.
            ch.Execute(s, "ALTER TABLE " + Table(connection, kRowsTable) + " DROP PARTITION (" + SqlString(company) +
                              ", " + number + ")");
            at = end == std::string::npos ? old.size() : end + 1;
        }
    }
    return result;
}

}  // namespace kv::server
