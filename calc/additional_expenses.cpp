// The second stage: every line of "Поступление (доп. расходы по ТМЦ)" in the movement table is spread
// over the lines of its base document in the working list, by weight or volume, or by sum.
#include <string>

#include "calc/calc_internal.h"
#include "store/text1251.h"

namespace kv {
namespace {

// The measure of a receiving line: its volume, or its weight at 200 kg to the cubic metre when the weight
// is the larger one; a line with neither has none. Fills a missing volume from the weight.
bool Measure(TMovement& r, long double& measure) {
    if (r.EO != 0) {
        measure = 1000.0L * r.EV / r.EO <= 0.4L ? static_cast<long double>(r.EO) : r.EV / 200.0L;
        return true;
    }
    if (r.EV != 0) {
        measure = r.EV / 200.0L;
        r.EO = static_cast<float>(measure);
        return true;
    }
    return false;
}

}  // namespace

void CalcAdditionalExpenses(IHost& host, Store& store, CalcState& state) {
    using namespace calc;
    host.ps(W("Расчет доп.расходов / ") + NowText());
    host.log(W("Начало сортировки: ") + NowText());
    SortByDocKey(store, state);
    host.log(W("Результат сортировки CompareDOC: ") + NowText());
    host.log(W("Доп.расходы: ") + NowText());

    const bool byMeasure = host.checked(Check::DopRaschod);
    long double total = 0;

    const auto& work = state.work;
    const auto& keys = state.scratch->docKeys;  // the DocKeys of the list, in list order
    const int64_t count = static_cast<int64_t>(work.size());
    const TMovement* const rows = store.table.data();

    // The lines of the expense type, in table order, as the preparation found them.
    for (const uint32_t expenseLine : state.scratch->expenseLines) {
        const TMovement& e = rows[expenseLine];
        const long double amount = e.SS1;

        // The base document: binary search of the list with the lower middle.
        const DocKeyEntry wanted = TextSortKey(e.BaseDocKey.view(), 0);
        int64_t lo = 0, hi = count - 1, mid = 0;
        bool found = false;
        while (lo <= hi && !found) {
            mid = lo + (hi - lo) / 2;
            if (SameDocKey(wanted, keys[mid]))
                found = true;
            else if (DocKeyBefore(wanted, keys[mid]))
                hi = mid - 1;
            else
                lo = mid + 1;
        }
        if (!found) {
            host.log(W("Документ ") + std::string(e.BaseDocKey.view()) + W(" не найден!"));
            continue;
        }
        // The receiving lines: the whole run of lines of that document around mid.
        int64_t first = mid, last = mid;
        while (first > 0 && SameDocKey(keys[first - 1], wanted)) --first;
        while (last + 1 < count && SameDocKey(keys[last + 1], wanted)) ++last;

        long double sumS = 0, sumW = 0, measure = 0;
        bool fallBack = false;
        for (int64_t p = first; p <= last; ++p) {
            TMovement& r = *work[p];
            sumS += r.SS1;
            if (byMeasure) {
                if (Measure(r, measure))
                    sumW += measure;
                else
                    fallBack = true;
            }
        }
        if (sumW == 0) fallBack = true;
        if (sumS <= 0) continue;

        for (int64_t p = first; p <= last; ++p) {
            TMovement& r = *work[p];
            long double share;
            if (fallBack || !byMeasure) {
                share = r.SS1 / sumS * amount;
            } else {
                Measure(r, measure);
                share = measure / sumW * amount;
            }
            if (host.checked(Check::NoNDS)) share = share / (1.0L + e.NDS / 100.0L);
            r.OSS = static_cast<float>(r.OSS + share);
            r.SR3 = static_cast<float>(r.SR3 + share);
            total += share;
        }
    }

    host.log(W("Всего доп.расходов: ") + FormatFixedWidth(total, 10, 2) + " " + NowText());
    // On several threads the keys go now, so that the fill's peak does not stand on them; the next
    // preparation makes them again, touching them on its threads.
    if (ThreadCount() > 1) UninitializedVector<DocKeyEntry>().swap(state.scratch->docKeys);
}

}  // namespace kv
