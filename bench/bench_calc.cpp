// The cost calculation on a generated history of 2,000,000 movements, stage by stage, and on one good
// with 100,000 lines and many small sales.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "calc/calculate.h"
#include "store/text1251.h"

namespace kv {
namespace {

// A window that shows nothing: the calculation's texts go nowhere.
class QuietHost : public IHost {
public:
    bool noNds = false, dopRaschod = true;
    void ps(std::string_view) override {}
    void showImportDate(std::string_view) override {}
    void log(std::string_view) override { ++logLines; }
    void clearLog() override {}
    // Answers at once, so a question from the calculation cannot stop a run.
    MsgResult message(std::string_view, std::string_view, MsgIcon, MsgButtons) override { return MsgResult::Ok; }
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    // Two boxes can be set through the fields above; any other box reads as unchecked.
    bool checked(Check box) const override { return box == Check::NoNDS ? noNds : box == Check::DopRaschod && dopRaschod; }
    std::optional<TDateTime> period(Period) const override { return std::nullopt; }
    long logLines = 0;
};

// Appends movements to a store, with names through its dictionaries.
class Generator {
public:
    // The table is opened to its capacity at the start, so add writes rows by index without
    // growing it. finish must follow the last add to cut off the rows not used.
    explicit Generator(Store& store) : store_(store) { store_.table.SizeToCapacity(); }
    uint8_t small(int number, const char* utf8) { return store_.dict.SmallDictCode(number, W(utf8)); }
    uint16_t good(int number) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "A%05d", number);
        return store_.dict.LargeDictCode(9, buf);
    }
    // Numbers the row, sets time, type and document key, and returns it for the caller to fill in
    // the rest. DD is the time cut to the whole day: 44197.75 gives 44197. The count is not
    // compared with the table's capacity here, so the caller has to stay within it.
    TMovement& add(double dt, uint8_t type, const char* docKey) {
        TMovement& m = store_.table[count_];
        m.RecNo = static_cast<int32_t>(count_);
        m.DT = dt;
        m.DD = static_cast<double>(static_cast<long long>(dt));
        m.R1 = type;
        m.DocKey.assign(docKey);
        ++count_;
        return m;
    }
    void finish() { store_.table.CutToCount(count_); }
    size_t count() const { return count_; }

private:
    Store& store_;
    size_t count_ = 0;
};

// A trading history over three years: documents of about five lines in time order; receipts, sales,
// returns, cash-register reports, write-offs, expense documents on earlier receipts, payments; a few
// lines in transit or by the excluded authors.
// With scrambled keys the document keys follow no order of the table, as keys handed out by another
// system may not.
std::unique_ptr<Store> MakeHistory(size_t movements, bool scrambledKeys) {
    auto store = std::make_unique<Store>();
    Generator g(*store);
    // The fixed seed gives the same history on each run, so timings can be compared. Values are
    // taken with % rather than through the standard distributions, whose results differ between
    // libraries.
    std::mt19937 rng(20240521);
    const uint8_t sale = g.small(9, "Реализация"), receipt = g.small(9, "Поступление ТМЦ"),
                  back = g.small(9, "Возврат от покупателя"), kkm = g.small(9, "Отчет ККМ"),
                  writeOff = g.small(9, "Списание ТМЦ"), expense = g.small(9, "Поступление (доп. расходы по ТМЦ)"),
                  payment = g.small(9, "Оплата");
    const uint8_t prochee = g.small(85, "Прочее"), services = g.small(85, "Услуги");
    uint8_t places[6];
    const char* placeNames[] = {"Основной склад", "Склад 2", "Магазин 1", "Магазин 2", "Магазин 3", "ТОВАРЫ В ПУТИ"};
    for (int i = 0; i < 6; ++i) places[i] = g.small(35, placeNames[i]);
    uint8_t authors[12];
    for (int i = 0; i < 10; ++i) authors[i] = g.small(74, ("Менеджер " + std::to_string(i)).c_str());
    authors[10] = g.small(74, "Robot");
    authors[11] = g.small(74, "ВНУТРИ");
    const int goodsCount = 20000;
    // The returned codes are not kept: the rows below write the number itself into IDT. All 20,000
    // numbers fit its 16 bits.
    for (int i = 0; i < goodsCount; ++i) g.good(i);

    const double first = *EncodeDate(2021, 1, 1), days = 3 * 365;
    std::vector<uint32_t> receipts;  // document numbers of the receipts so far
    receipts.reserve(movements / 10);
    char key[16], baseKey[16];
    uint32_t docNo = 0;
    // The modulus is prime and no document number here reaches it, so different numbers keep
    // different keys, and a result has at most ten digits, as the key format expects. Scrambled, 1
    // becomes 654435747 and 2 becomes 308871487, so the second document sorts before the first.
    auto keyOf = [scrambledKeys](uint32_t number) {
        return scrambledKeys ? static_cast<uint32_t>(number * 2654435761ull % 1000000007ull) : number;
    };
    // the opening balance of every good
    const uint8_t opening = g.small(9, "Ввод остатков ТМЦ");
    for (int i = 0; i < goodsCount; ++i) {
        // Eight goods share one opening document: goods 0 to 7 get document 1, goods 8 to 15
        // document 2, and so on.
        if (i % 8 == 0) std::snprintf(key, sizeof key, "A%010u", keyOf(++docNo));
        TMovement& m = g.add(first, opening, key);
        m.H = places[0];
        m.MGR1 = authors[0];
        m.IDT = static_cast<uint16_t>(i);
        m.IDT2 = prochee;
        // about a twentieth of what the good sells over the history
        const double share = (std::sqrt(i + 1.0) - std::sqrt(static_cast<double>(i))) / std::sqrt(goodsCount * 1.0);
        // share is the chance that a later line falls on good i, as it follows from the r * r draw
        // below. Good 0 has about 0.00707 and opens with 2888 pieces, good 19999 has about
        // 0.000025 and opens with 70.
        m.KS1 = static_cast<float>(60 + static_cast<int>(share * 400000));
        // The same price per piece as later receipts use, 10 plus the good's number modulo 500.
        m.SS1 = m.KS1 * (10.0f + static_cast<float>(i % 500));
    }
    while (g.count() < movements) {
        ++docNo;
        std::snprintf(key, sizeof key, "A%010u", keyOf(docNo));
        // Time advances with the share of rows already written, so the history fills its 1095 days
        // whatever its size. The random part is below 0.01 day, about 14 minutes; in a large
        // history that exceeds the step between documents, so near neighbours may swap in time.
        const double dt = first + days * static_cast<double>(g.count()) / static_cast<double>(movements) +
                          (rng() % 1000) / 100000.0;
        const unsigned kind = rng() % 100;
        // Out of 100 documents, on average 12 are receipts, 72 sales, 3 returns, 3 cash-register
        // reports, 1 a write-off, 3 expenses and 6 payments.
        uint8_t type = kind < 12 ? receipt : kind < 84 ? sale : kind < 87 ? back : kind < 90 ? kkm
                     : kind < 91 ? writeOff : kind < 94 ? expense : payment;
        // An expense needs an earlier receipt to refer to. This also keeps the choice of a base
        // document below from dividing by zero.
        if (type == expense && receipts.empty()) type = sale;
        // One document in a hundred goes to the last place, goods in transit; the others spread
        // over the first five. The next line picks the two special authors, 10 and 11, at the same
        // rate.
        const uint8_t place = places[rng() % 100 == 0 ? 5 : rng() % 5];
        const uint8_t author = authors[rng() % 100 == 0 ? 10 + rng() % 2 : rng() % 10];
        const size_t lines = 1 + rng() % 9;
        // The base is one of the latest 500 receipts, or of all while there are fewer: with 800
        // receipts the index runs from 300 to 799. The key is made by keyOf again, so it equals
        // the receipt's own key, scrambled or not.
        if (type == expense)
            std::snprintf(baseKey, sizeof baseKey, "A%010u",
                          keyOf(receipts[receipts.size() - 1 - rng() % std::min<size_t>(receipts.size(), 500)]));
        if (type == receipt) receipts.push_back(docNo);
        // The second condition cuts the last document short, so the table ends at exactly the
        // number of movements asked for.
        for (size_t l = 0; l < lines && g.count() < movements; ++l) {
            TMovement& m = g.add(dt, type, key);
            m.H = place;
            m.MGR1 = author;
            const double r = static_cast<double>(rng() % 10000) / 10000.0;
            // r stays below 1, so the result stays below goodsCount. Squaring favours low numbers:
            // r = 0.5 gives good 5000, so half of the lines fall on the first quarter of the
            // goods.
            m.IDT = static_cast<uint16_t>(r * r * goodsCount);  // popular goods sell more
            m.IDT2 = rng() % 10 ? prochee : services;
            m.NDS = rng() % 3 ? 20 : 10;
            const float price = 10.0f + static_cast<float>(m.IDT % 500);
            if (type == receipt) {
                m.KS1 = static_cast<float>(20 + rng() % 200);
                m.SS1 = m.KS1 * price;
                // About four receipt lines in five draw an EV, while only one in four draws an EO.
                m.EV = rng() % 5 ? static_cast<float>(rng() % 400) : 0.0f;
                m.EO = rng() % 4 ? 0.0f : static_cast<float>(rng() % 100) / 100.0f;
            } else if (type == expense) {
                // An expense line carries a sum and no quantity; BaseDocKey ties it to the receipt
                // it belongs to.
                m.SS1 = static_cast<float>(100 + rng() % 5000);
                m.IDT2 = services;
                m.BaseDocKey.assign(baseKey);
            } else if (type == back) {
                // Returns are stored as negative sales: the quantity is below zero, and the sum
                // follows its sign.
                m.KS2 = -static_cast<float>(1 + rng() % 3);
                m.SS2 = m.KS2 * price * 1.3f;
            } else if (type == payment) {
                m.SD1 = static_cast<float>(rng() % 100000);
            } else {
                // Sales, cash-register reports and write-offs share this branch. The quantity is 1
                // to 8, with a half added in one line of four, so fractional amounts are covered
                // too.
                m.KS2 = static_cast<float>(1 + rng() % 8) + (rng() % 4 == 0 ? 0.5f : 0.0f);
                m.SS2 = m.KS2 * price * 1.3f;
                m.SR1 = m.SS2;
            }
        }
    }
    g.finish();
    return store;
}

// One good of 100,000 lines: receipts of 1,000 now and then, small sales in between. When short, the
// receipts stop at the middle and the second half of the sales finds no stock.
std::unique_ptr<Store> MakeOneGood(bool runsShort) {
    auto store = std::make_unique<Store>();
    Generator g(*store);
    const uint8_t sale = g.small(9, "Реализация"), receipt = g.small(9, "Поступление ТМЦ");
    const uint8_t prochee = g.small(85, "Прочее");
    g.small(35, "Основной склад");
    g.small(74, "Менеджер");
    const uint16_t good = g.good(1);
    const size_t lines = 100000;
    const double first = *EncodeDate(2022, 1, 1);
    char key[16];
    for (size_t i = 0; i < lines; ++i) {
        // Between two receipts lie 399 sales of 2.5, or 997.5 pieces, so each receipt of 1,000
        // covers them with 2.5 to spare. When short, the 125 receipts of the first half leave
        // 312.5 pieces, enough for 125 more sales.
        const bool isReceipt = i % 400 == 0 && !(runsShort && i >= lines / 2);
        std::snprintf(key, sizeof key, "A%09zu", i / 4);
        TMovement& m = g.add(first + static_cast<double>(i) / 100.0, isReceipt ? receipt : sale, key);
        m.IDT = good;
        m.IDT2 = prochee;
        if (isReceipt) {
            m.KS1 = 1000;
            m.SS1 = 50000;
        } else {
            m.KS2 = 2.5f;
            m.SS2 = 300;
        }
    }
    g.finish();
    return store;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Builds each of the two histories at its first use and keeps it for the rest of the program. The
// benchmarks share them, so the costly generation happens once per kind and outside the timed
// loops.
Store& History(bool scrambledKeys = false) {
    static std::unique_ptr<Store> stores[2];
    std::unique_ptr<Store>& store = stores[scrambledKeys];
    if (!store) store = MakeHistory(2'000'000, scrambledKeys);
    return *store;
}

// Every run after the first finds the working list and the key arrays with their room; the first run
// also pays for touching that memory (first_ms).
void BM_DBCalculate(benchmark::State& st) {
    Store& store = History();
    QuietHost host;
    CalcState calc;
    // Timed by hand before the loop, since the benchmark's own figures cover only the loop.
    const auto t = std::chrono::steady_clock::now();
    DBCalculate(host, "", store, calc);
    st.counters["first_ms"] = Seconds(t) * 1000;
    // Read before the loop, so it counts the lines of one calculation and does not grow with the
    // number of iterations.
    st.counters["log_lines"] = static_cast<double>(host.logLines);
    for (auto _ : st) {
        DBCalculate(host, "", store, calc);
        benchmark::DoNotOptimize(calc.work.data());
    }
    st.counters["movements"] = static_cast<double>(store.table.count());
    st.counters["kept"] = static_cast<double>(calc.work.size());
}
// Rated by elapsed time, not by the processor time of the main thread.
BENCHMARK(BM_DBCalculate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three stages timed one by one: preparation, allocation with its sort, FIFO with its sort.
void BM_CalcStages(benchmark::State& st) {
    Store& store = History(st.range(0) != 0);
    QuietHost host;
    CalcState calc;
    double prep = 0, alloc = 0, fifo = 0;
    FifoSummary summary;
    // An untimed full run, so that the loop finds the memory of calc already in use.
    DBCalculate(host, "", store, calc);
    for (auto _ : st) {
        auto t = std::chrono::steady_clock::now();
        // The stages run in this order on the same calc, and each iteration starts over with the
        // preparation. The clock is read anew before each stage, so a stage is charged with its
        // own time alone.
        CalcPreparation(host, store, calc);
        prep += Seconds(t);
        t = std::chrono::steady_clock::now();
        CalcAdditionalExpenses(host, store, calc);
        alloc += Seconds(t);
        t = std::chrono::steady_clock::now();
        summary = CalcFifo(host, store, calc);
        fifo += Seconds(t);
    }
    using benchmark::Counter;
    // The sums are in seconds over all iterations; kAvgIterations divides them, which gives
    // milliseconds per iteration.
    st.counters["prep_ms"] = Counter(prep * 1000, Counter::kAvgIterations);
    st.counters["alloc_ms"] = Counter(alloc * 1000, Counter::kAvgIterations);
    st.counters["fifo_ms"] = Counter(fifo * 1000, Counter::kAvgIterations);
    // Taken from the last iteration's summary, not added up.
    st.counters["passes"] = static_cast<double>(summary.passes);
}
BENCHMARK(BM_CalcStages)->Arg(0)->Arg(1)->ArgName("scrambled_keys")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneGood(benchmark::State& st) {
    const bool runsShort = st.range(0) != 0;
    std::unique_ptr<Store> store = MakeOneGood(runsShort);
    QuietHost host;
    CalcState calc;
    FifoSummary summary;
    double fifo = 0;
    DBCalculate(host, "", *store, calc);
    for (auto _ : st) {
        // FIFO needs a fresh preparation and allocation each time. Both count in the benchmark's
        // own time, so fifo_ms is the figure that shows FIFO alone.
        CalcPreparation(host, *store, calc);
        CalcAdditionalExpenses(host, *store, calc);
        const auto t = std::chrono::steady_clock::now();
        summary = CalcFifo(host, *store, calc);
        fifo += Seconds(t);
    }
    st.counters["fifo_ms"] = benchmark::Counter(fifo * 1000, benchmark::Counter::kAvgIterations);
    st.counters["passes"] = static_cast<double>(summary.passes);
}
// Argument 0 runs with enough stock throughout, 1 with receipts that stop halfway.
BENCHMARK(BM_OneGood)->Arg(0)->Arg(1)->ArgName("short")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
