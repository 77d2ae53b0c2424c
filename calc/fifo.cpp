// The third stage: the FIFO cost of every outgoing line of goods type "Прочее", taken from the oldest
// batches of its good.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "calc/calc_internal.h"
#include "store/text1251.h"

namespace kv {
namespace {

using namespace calc;

// The texts of the messages, converted once.
struct FifoTexts {
    std::string lateFrom = W("Поступление от "), lateBelow = W(" ниже ") + W(" от "), lateGood = W(" для товара ");
    std::string shortFor = W("Для реализации "), shortItems = W(" позиций от "), shortGood = W(" нет товара ");
};

// Walks the positions [from, to) of the working list, which begin with a good's first line and end with
// a good's last; the walks may look past `to` at the first line of the next good. Every log line goes to
// log(text). Returns the passes.
template <class Log>
uint64_t Walk(const Dictionaries& dict, const UninitializedVector<TMovement*>& work,
              const UninitializedVector<GoodsKeyEntry>& keys, size_t from, size_t to, const FifoTexts& texts,
              Log&& log) {
    const size_t count = work.size();
    uint64_t passes = 0;
    int current = -1;       // the good of the walk state, none at first
    size_t start = 0;       // first position at which a batch of the current good may still hold stock
    bool shortage = false;  // a shortage of the current good has been logged
    // Once a walk has gone through the end of its good with need left, every batch from start on is
    // empty, and each later outgoing line of the good would walk the same lines and find nothing. Such a
    // line is then costed at once, counting the passes its walk would make.
    bool exhausted = false;
    uint64_t exhaustedPasses = 0;

    // The lines are visited in goods order, which is no order in memory: each record is asked for ahead
    // of its turn.
    constexpr size_t kAhead = 16;
    for (size_t j = from; j < to; ++j) {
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
                passes += exhaustedPasses;
            } else {
                uint64_t sinceStart = 0;  // passes counted from the current start on
                for (size_t k = start; k < count; ++k) {
                    const uint64_t batch = keys[k].good;
                    if (!(batch & kProchee)) continue;
                    ++passes;
                    ++sinceStart;
                    if (GoodOf(keys[k]) != current) break;
                    if (!(batch & kStock)) continue;  // held no stock, so holds none now
                    TMovement& B = *work[k];
                    if (B.OKS <= 0) continue;
                    if (k > j)
                        log(texts.lateFrom + DateToStr(B.DT) + texts.lateBelow + DateToStr(L.DT) + texts.lateGood +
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
                log(texts.shortFor + FormatFixedWidth(need, 10, 2) + texts.shortItems + DateToStr(L.DT) +
                    texts.shortGood + dict.LargeText(9, L.IDT) + " / " + dict.SmallText(9, L.R1));
            }
        }
        if (line & kNegativeOut) work[j]->SR2 = work[j]->SS2;
    }
    return passes;
}

// Lines of the working list per piece of the walk on several threads, before the piece is stretched to
// the end of its last good.
constexpr size_t kWalkGrain = size_t{1} << 15;

}  // namespace

FifoSummary CalcFifo(IHost& host, Store& store, CalcState& state) {
    const std::string stageText = W("Расчет себестоимости FIFO / ") + NowText();
    host.ps(stageText);
    host.log(W("Начало сотрировок: ") + NowText());
    SortByGoods(store, state);
    const auto walkStart = std::chrono::steady_clock::now();
    host.log(W("Результат сотрировки CompareIDT: ") + NowText());

    const Dictionaries& dict = store.dict;
    const auto& work = state.work;
    // Beside the list: each line's good and what the walk asks of it, read without touching the record.
    const auto& keys = state.scratch->goodsKeys;
    const size_t count = work.size();
    const FifoTexts texts;

    FifoSummary summary;
    const size_t pieces = PieceCount(count, kWalkGrain);
    if (ThreadCount() > 1 && pieces > 1) {
        // The goods share no batches, so pieces that begin at a good's first line are walked on their own;
        // their log lines are written in list order afterwards.
        std::vector<size_t> bounds(pieces + 1, count);
        for (size_t p = 0; p < pieces; ++p) {
            size_t at = std::max(PieceBegin(p, count, kWalkGrain), p == 0 ? 0 : bounds[p - 1]);
            while (at > 0 && at < count && GoodOf(keys[at]) == GoodOf(keys[at - 1])) ++at;
            bounds[p] = at;
        }
        std::vector<uint64_t> passes(pieces, 0);
        std::vector<std::vector<std::string>> logs(pieces);
        ParallelFor(pieces, [&](size_t p) {
            if (bounds[p] >= bounds[p + 1]) return;
            passes[p] = Walk(dict, work, keys, bounds[p], bounds[p + 1], texts,
                             [&](std::string line) { logs[p].push_back(std::move(line)); });
        });
        for (size_t p = 0; p < pieces; ++p) {
            summary.passes += passes[p];
            for (const std::string& line : logs[p]) host.log(line);
        }
    } else {
        summary.passes = Walk(dict, work, keys, 0, count, texts, [&](const std::string& line) { host.log(line); });
    }

    const double elapsedDays =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - walkStart).count() / 86400.0;
    host.log(W("Движений: ") + std::to_string(count) + W(", Проходов: ") + std::to_string(summary.passes) +
             W(", Время Fifo: ") + TimeToStr(elapsedDays));
    if (ThreadCount() > 1) UninitializedVector<GoodsKeyEntry>().swap(state.scratch->goodsKeys);  // as the DocKeys
    host.ps(stageText + W(" / Счет:") + NowText());
    return summary;
}

}  // namespace kv
