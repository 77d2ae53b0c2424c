#pragma once
// What the three stages of the calculation share: the document-type lookup, the sort keys and the
// arrays kept between runs.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calculate.h"
#include "store/regional.h"

namespace kv::calc {

// Per document-type code: which of the stages treat its lines.
enum DocTypeFlag : uint8_t {
    kPrepared = 1,  // one of the ten types that the preparation clears, seeds and rounds
    kFifo = 2,      // one of the nine types whose lines take part in the FIFO walk
    kExpense = 4,   // "Поступление (доп. расходы по ТМЦ)"
};

using DocTypeTable = std::array<uint8_t, 256>;

// The flags of every one-byte code; a code of -1 (a name that found no room) marks nothing.
DocTypeTable MakeDocTypeTable(const CalcCodes& codes);

// Current time in the long time format, for status texts and log lines.
inline std::string NowText() { return TimeToStr(Now()); }

// Asks the processor to bring the cache line of p in for writing; a hint only.
inline void PrefetchForWrite(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p, 1);
#else
    (void)p;
#endif
}

// Quantities rounded to the nearest thousandth, an exact half to the even neighbour.
inline long double RoundQuantity(long double value) { return RoundThousandth(value); }

// The key of the DocKey order: hi holds the first 8 bytes, lo the last 3, the length and the table
// index, so that comparing hi, then lo gives the byte order of the keys with a prefix first, and equal
// keys in table order.
struct DocKeyEntry {
    uint64_t hi, lo;
};
DocKeyEntry TextSortKey(std::string_view key, uint32_t index);
inline DocKeyEntry DocSortKey(const TMovement& m, uint32_t index) { return TextSortKey(m.DocKey.view(), index); }
// Same DocKey: all but the index agree.
inline bool SameDocKey(const DocKeyEntry& a, const DocKeyEntry& b) {
    return a.hi == b.hi && (a.lo >> 32) == (b.lo >> 32);
}
// a's DocKey sorts before b's.
inline bool DocKeyBefore(const DocKeyEntry& a, const DocKeyEntry& b) {
    return a.hi != b.hi ? a.hi < b.hi : (a.lo >> 32) < (b.lo >> 32);
}

// The key of the goods order: good holds IDT in its low 16 bits and, above them, what the FIFO walk asks
// of the line, with its need (a float) in the high 32 bits; date is DT mapped to an unsigned number;
// recIndex is RecNo, then the table index. The order is IDT, date, recIndex.
struct GoodsKeyEntry {
    uint64_t good, date, recIndex;
};
enum GoodsKeyFlag : uint64_t {
    kWalkLine = 1u << 16,     // a FIFO line: one of the nine types and of goods type "Прочее"
    kProchee = 1u << 17,      // of goods type "Прочее"
    kOutgoing = 1u << 18,     // KS2 > 0 or KS1 < 0
    kNegativeOut = 1u << 19,  // KS2 < 0
    kStock = 1u << 20,        // OKS > 0 when the walk begins; stock only ever decreases
};
inline uint16_t GoodOf(const GoodsKeyEntry& key) { return static_cast<uint16_t>(key.good); }
// The need of an outgoing line: KS2 when it is positive, else -KS1.
inline float NeedOf(const GoodsKeyEntry& key) { return std::bit_cast<float>(static_cast<uint32_t>(key.good >> 32)); }

// A double's bits mapped so that unsigned order is numeric order; -0 counts as +0, as in CompareIDT.
inline uint64_t OrderedBits(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value == 0 ? 0.0 : value);
    return bits >> 63 ? ~bits : bits | 1ull << 63;
}

// The goods key of a prepared movement (quantities rounded, batch seeded).
GoodsKeyEntry GoodsSortKey(const TMovement& m, uint32_t index, const DocTypeTable& types, int prochee);

}  // namespace kv::calc

namespace kv {

// Taken by the preparation from each movement it reads, in table order, for the stages after it. The
// arrays are filled by the threads that compute them, so that those touch their pages first.
struct CalcScratch {
    UninitializedVector<calc::DocKeyEntry> docKeys;      // of the working list; in CompareDOC order after its sort
    UninitializedVector<calc::DocKeyEntry> docSpare;     // the other half of the DocKey sort
    UninitializedVector<calc::GoodsKeyEntry> goodsKeys;  // of the working list; in CompareIDT order after its sort
    UninitializedVector<calc::GoodsKeyEntry> spare;      // the other half of the goods sort
    std::vector<uint32_t> goodEnds;                      // per IDT, during the goods sort
    std::vector<uint32_t> goodsAt;                       // per piece and IDT, during the goods sort on threads
    UninitializedVector<uint32_t> expenseLines;          // table indices of the lines of the expense type
};

}  // namespace kv

namespace kv::calc {

// Sorts the working list by CompareDOC through the DocKey keys, which end up in the new list order.
void SortByDocKey(Store& store, CalcState& state);
// Sorts the working list by CompareIDT through the goods keys, which end up in the new list order.
void SortByGoods(Store& store, CalcState& state);

}  // namespace kv::calc
