// The third stage: the FIFO cost of every outgoing line of goods type "Прочее", taken from the oldest
// batches of its good.
#include <chrono>
#include <cstddef>
#include <string>

#include "calc/calc_internal.h"
#include "store/text1251.h"

namespace kv {

FifoSummary CalcFifo(IHost& host, Store& store, CalcState& state) {
    using namespace calc;
    const std::string stageText = W("Расчет себестоимости FIFO / ") + NowText();
    host.ps(stageText);
    host.log(W("Начало сотрировок: ") + NowText());
    SortByGoods(store, state);
    const auto walkStart = std::chrono::steady_clock::now();
    host.log(W("Результат сотрировки CompareIDT: ") + NowText());

    const Dictionaries& dict = store.dict;
    const std::vector<TMovement*>& work = state.work;
    // Beside the list: each line's good and what the walk asks of it, read without touching the record.
    const std::vector<GoodsKeyEntry>& keys = state.scratch->goodsKeys;
    const size_t count = work.size();

    FifoSummary summary;
    int current = -1;       // the good of the walk state, none at first
    size_t start = 0;       // first position at which a batch of the current good may still hold stock
    bool shortage = false;  // a shortage of the current good has been logged
    // Once a walk has gone through the end of its good with need left, every batch from start on is
    // empty, and each later outgoing line of the good would walk the same lines and find nothing. Such a
    // line is then costed at once, counting the passes its walk would make.
    bool exhausted = false;
    uint64_t exhaustedPasses = 0;

    // The texts of the messages, converted once.
    const std::string lateFrom = W("Поступление от "), lateBelow = W(" ниже ") + W(" от "), lateGood = W(" для товара ");
    const std::string shortFor = W("Для реализации "), shortItems = W(" позиций от "), shortGood = W(" нет товара ");

    // The lines are visited in goods order, which is no order in memory: each record is asked for ahead
    // of its turn.
    constexpr size_t kAhead = 16;
    for (size_t j = 0; j < count; ++j) {
        if (j + kAhead < count && (keys[j + kAhead].good & kWalkLine)) {
            const char* ahead = reinterpret_cast<const char*>(work[j + kAhead]);
            PrefetchForWrite(ahead + offsetof(TMovement, OKS));
            PrefetchForWrite(ahead + offsetof(TMovement, SR2));
        }
        const uint64_t line = keys[j].good;
        if (!(line & kWalkLine)) continue;
        if (GoodOf(keys[j]) != current) {
            current = GoodOf(keys[j]);
            start = j;
            shortage = false;
            exhausted = false;
        }
        if (line & kOutgoing) {
            // The line itself is read only for its messages: the need travels in its key.
            TMovement& L = *work[j];
            long double cost = 0;
            long double need = NeedOf(keys[j]);
            if (exhausted) {
                summary.passes += exhaustedPasses;
            } else {
                uint64_t sinceStart = 0;  // passes counted from the current start on
                for (size_t k = start; k < count; ++k) {
                    const uint64_t batch = keys[k].good;
                    if (!(batch & kProchee)) continue;
                    ++summary.passes;
                    ++sinceStart;
                    if (GoodOf(keys[k]) != current) break;
                    if (!(batch & kStock)) continue;  // held no stock, so holds none now
                    TMovement& B = *work[k];
                    if (B.OKS <= 0) continue;
                    if (k > j)
                        host.log(lateFrom + DateToStr(B.DT) + lateBelow + DateToStr(L.DT) + lateGood +
                                 dict.LargeText(9, B.IDT));
                    if (need < B.OKS) {
                        // The batch covers the rest.
                        const long double part = B.OSS / static_cast<long double>(B.OKS) * need;
                        B.OKS = static_cast<float>(B.OKS - need);
                        B.OSS = static_cast<float>(B.OSS - part);
                        cost += part;
                        start = k;
                        need = 0;
                        break;
                    }
                    // The batch is used up.
                    cost += B.OSS;
                    need -= B.OKS;
                    B.OKS = 0;
                    B.OSS = 0;
                    start = k + 1;
                    sinceStart = 0;
                    need = RoundQuantity(need);
                    if (need == 0) break;
                }
                if (need > 0) {
                    exhausted = true;
                    exhaustedPasses = sinceStart;
                }
            }
            L.SR2 = static_cast<float>(cost);
            if (need > 0 && !shortage) {
                shortage = true;
                host.log(shortFor + FormatFixedWidth(need, 10, 2) + shortItems + DateToStr(L.DT) + shortGood +
                         dict.LargeText(9, L.IDT) + " / " + dict.SmallText(9, L.R1));
            }
        }
        if (line & kNegativeOut) work[j]->SR2 = work[j]->SS2;
    }

    const double elapsedDays =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count() / 86400.0;
    host.log(W("Движений: ") + std::to_string(count) + W(", Проходов: ") + std::to_string(summary.passes) +
             W(", Время Fifo: ") + TimeToStr(elapsedDays));
    host.ps(stageText + W(" / Счет:") + NowText());
    return summary;
}

}  // namespace kv
