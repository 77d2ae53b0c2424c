#pragma once
// Helpers shared by the three stages of the calculation.

#include <algorithm>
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

// The sort key by DocKey: the key's bytes, zero-padded, then its length, so that comparing the words in
// turn gives the byte order with a prefix first; the table index keeps equal keys in list order.
inline CalcSortKey TextSortKey(std::string_view key, uint32_t index) {
    unsigned char bytes[11] = {};
    for (size_t i = 0; i < key.size(); ++i) bytes[i] = static_cast<unsigned char>(key[i]);
    uint64_t hi = 0;
    for (int i = 0; i < 8; ++i) hi = hi << 8 | bytes[i];
    const uint64_t lo = static_cast<uint64_t>(bytes[8]) << 56 | static_cast<uint64_t>(bytes[9]) << 48 |
                        static_cast<uint64_t>(bytes[10]) << 40 | static_cast<uint64_t>(key.size()) << 32;
    return {hi, lo, index};
}
inline CalcSortKey DocSortKey(const TMovement& m, uint32_t index) { return TextSortKey(m.DocKey.view(), index); }

// Same DocKey: the first two words agree.
inline bool SameDocKey(const CalcSortKey& a, const CalcSortKey& b) { return a.k0 == b.k0 && a.k1 == b.k1; }
// a's DocKey sorts before b's.
inline bool DocKeyBefore(const CalcSortKey& a, const CalcSortKey& b) {
    return a.k0 != b.k0 ? a.k0 < b.k0 : a.k1 < b.k1;
}

// A double's bits mapped so that unsigned order is numeric order; -0 counts as +0, as in CompareIDT.
inline uint64_t OrderedBits(double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value == 0 ? 0.0 : value);
    return bits >> 63 ? ~bits : bits | 1ull << 63;
}

// The sort key by IDT, DT and RecNo, then the table index.
inline CalcSortKey IdtSortKey(const TMovement& m, uint32_t index) {
    return {m.IDT, OrderedBits(m.DT), static_cast<uint64_t>(static_cast<uint32_t>(m.RecNo)) << 32 | index};
}

inline bool KeyLess(const CalcSortKey& a, const CalcSortKey& b) {
    if (a.k0 != b.k0) return a.k0 < b.k0;
    if (a.k1 != b.k1) return a.k1 < b.k1;
    return a.k2 < b.k2;
}

inline uint32_t KeyIndex(const CalcSortKey& key) { return static_cast<uint32_t>(key.k2); }

}  // namespace kv::calc

namespace kv::calc {

// Sorts the working list by the keys that makeKey gives (a movement and its table index), through the key
// array of the state; the keys stay in the new list order for the caller.
template <class MakeKey>
void SortWork(Store& store, CalcState& state, MakeKey makeKey) {
    std::vector<TMovement*>& work = state.work;
    std::vector<CalcSortKey>& keys = state.sortKeys;
    TMovement* const base = store.table.data();
    keys.clear();
    keys.reserve(store.table.count());
    for (TMovement* m : work) keys.push_back(makeKey(*m, static_cast<uint32_t>(m - base)));
    std::sort(keys.begin(), keys.end(), KeyLess);
    for (size_t i = 0; i < keys.size(); ++i) work[i] = base + KeyIndex(keys[i]);
}

}  // namespace kv::calc
